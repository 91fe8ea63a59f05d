#pragma once
// TXJustOne, the single-instance guard. Switched on, it takes the workstation's lock (see
// JustOne/workstation_lock.h) under its name; when someone else holds it, the guard tells its
// owner and ends this copy before it shows anything: a copy of the program in this logon session
// is brought to the front without a word; a holder elsewhere on the machine (the command line
// changing the workstation, a form in another session) is reported to the owner, which says why.
// A copy that does not open lets go of every mark it made before it tells its owner anything: a
// box that waits for its OK must not keep the workstation's lock. While the box says why, the copy
// keeps one mark of its own (BoxMarkName), in this logon session, which no command looks at: a
// later copy of this session that finds it brings a window of the name (that box) to the front
// and ends without a word, whether the workstation is still being changed or free again by now.
// The mark only sends a copy to look: without a window of the name the copy goes on as if there
// were none, so whoever makes the name first can at worst have a copy bring a window to the front.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "JustOne/workstation_lock.h"
#include "platform/application.h"
#include "platform/single_instance.h"

// Longer names are cut to this length, for the lock and for the window search alike.
inline constexpr std::size_t kMaxLockNameLength = 256;

// The mark of a copy whose box says why it did not open, in this logon session's namespace; it is
// none of the workstation lock's names, so no command waits on it.
std::string BoxMarkName(std::string_view lock_name);

class TXJustOne {
 public:
  using TNotifyEvent = std::function<void(TXJustOne& sender)>;

  // Off, switching to the earlier copy, no handler, no title of its own.
  explicit TXJustOne(TApplication& application);
  // Lets the lock go, when the start step took one and kept it.
  ~TXJustOne();
  TXJustOne(const TXJustOne&) = delete;
  TXJustOne& operator=(const TXJustOne&) = delete;

  bool SwitchToPrevious() const { return switch_to_previous_; }
  void SetSwitchToPrevious(bool value) { switch_to_previous_ = value; }
  // Raised when someone else holds the lock, or it cannot be created: this copy ends.
  void SetAlreadyExist(TNotifyEvent handler) { already_exist_ = std::move(handler); }
  // Raised after AlreadyExist, before the end is asked for, when the holder is not a copy in this
  // logon session that could be brought to the front: the workstation is being changed elsewhere.
  // The handler may wait (a box that waits for OK): meanwhile this copy holds the box mark and
  // nothing else, and the application window's title is empty, so that a later copy finds the box.
  void SetHeldElsewhere(TNotifyEvent handler) { held_elsewhere_ = std::move(handler); }
  // The lock's name; empty or beginning with a blank means the application title.
  const std::string& ApplicationTitle() const { return application_title_; }
  void SetApplicationTitle(std::string title) { application_title_ = std::move(title); }
  bool Enabled() const { return enabled_; }
  // A change of value runs the start step; the value already there changes nothing.
  void SetEnabled(bool value);

  // The start step: does nothing while the guard is off.
  void Loaded();
  // Lets the lock go now, before the copy ends: its work on the workstation is done, and what is
  // left (a box waiting for OK) must not keep a command from running.
  void LetGo() { lock_.reset(); }

  // The name the start step used last; empty before.
  const std::string& LockName() const { return lock_name_; }

 private:
  // Where the holder that keeps this copy from opening is, as the lock told before it went.
  struct THolder {
    bool in_this_session = false;
    bool on_the_machine = false;
  };
  void AlreadyExistSteps(const THolder& holder);
  // A box of another copy of this session is up: it is brought to the front (when the guard
  // switches to the earlier copy) and this copy ends. False, with nothing done, when there is none.
  bool MetABoxOfAnotherCopy(const TNamedLock& box_mark);
  void End();
  // Brings the earlier copy's window to the front; false when there is no window of the name.
  bool SwitchToEarlierCopy();
  // The window of the name, this copy's own application window left out: its title is emptied
  // first, and given back when no other window has the name.
  std::optional<TWindowHandle> FindEarlierCopy();
  void BringToFront(TWindowHandle window);

  TApplication& application_;
  bool switch_to_previous_ = true;
  TNotifyEvent already_exist_;
  TNotifyEvent held_elsewhere_;
  std::string application_title_;
  bool enabled_ = false;
  std::unique_ptr<TWorkstationLock> lock_;  // none before the start step, nor after one that found a holder
  std::string lock_name_;
};
