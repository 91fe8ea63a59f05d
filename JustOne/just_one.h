#pragma once
// TXJustOne, the single-instance guard. Switched on, it creates a system-wide named lock; when
// the lock exists already, another copy of the program runs: the guard tells its owner, brings
// that copy's window to the front and ends this one before it shows anything.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/application.h"
#include "platform/single_instance.h"

// Longer names are cut to this length, for the lock and for the window search alike.
inline constexpr std::size_t kMaxLockNameLength = 256;

class TXJustOne {
 public:
  using TNotifyEvent = std::function<void(TXJustOne& sender)>;

  // Off, switching to the earlier copy, no handler, no title of its own.
  explicit TXJustOne(TApplication& application);
  // Closes the lock handle, when the start step asked for one.
  ~TXJustOne();
  TXJustOne(const TXJustOne&) = delete;
  TXJustOne& operator=(const TXJustOne&) = delete;

  bool SwitchToPrevious() const { return switch_to_previous_; }
  void SetSwitchToPrevious(bool value) { switch_to_previous_ = value; }
  // Raised when the lock exists already or cannot be created.
  void SetAlreadyExist(TNotifyEvent handler) { already_exist_ = std::move(handler); }
  // The lock's name; empty or beginning with a blank means the application title.
  const std::string& ApplicationTitle() const { return application_title_; }
  void SetApplicationTitle(std::string title) { application_title_ = std::move(title); }
  bool Enabled() const { return enabled_; }
  // A change of value runs the start step; the value already there changes nothing.
  void SetEnabled(bool value);

  // The start step: does nothing while the guard is off.
  void Loaded();

  // The name the start step used last; empty before.
  const std::string& LockName() const { return lock_name_; }

 private:
  void AlreadyExistSteps();

  TApplication& application_;
  bool switch_to_previous_ = true;
  TNotifyEvent already_exist_;
  std::string application_title_;
  bool enabled_ = false;
  TLockPtr mutex_handle_;  // none when there is none, or its creation failed
  std::string lock_name_;
};
