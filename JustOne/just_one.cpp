#include "JustOne/just_one.h"

// Unprefixed, as the plain lock's name: the logon session's own namespace.
std::string BoxMarkName(std::string_view lock_name) { return std::string(lock_name) + " (waiting for OK)"; }

TXJustOne::TXJustOne(TApplication& application) : application_(application) {}

// The lock, when the start step took one and kept it, goes with the guard.
TXJustOne::~TXJustOne() = default;

void TXJustOne::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  Loaded();
}

void TXJustOne::Loaded() {
  if (!enabled_) return;
  // A title that is empty or begins with a blank is not a name of its own.
  const bool own_name = !application_title_.empty() && application_title_.front() != ' ';
  lock_name_ = (own_name ? application_title_ : application_.Title()).substr(0, kMaxLockNameLength);

  // Looked at before the lock, so that a copy sent to a box takes nothing a command waits on; made
  // here too, so that it is held already should this copy show a box of its own.
  const TNamedLock box_mark = SingleInstance().CreateNamedLock(BoxMarkName(lock_name_));
  if (MetABoxOfAnotherCopy(box_mark)) return;

  // A second start step in this process finds the lock it holds itself; the earlier one is let go
  // only once the new one is taken, so that the lock stays in existence.
  auto lock = std::make_unique<TWorkstationLock>(lock_name_, MachineWideName(lock_name_));
  std::swap(lock_, lock);
  lock.reset();
  if (!lock_->HeldByAnyoneElse()) return;
  // A copy that does not open holds none of the lock's marks while it ends: the box that says why
  // may wait for its OK overnight, and every command meanwhile would take the marks it holds for a
  // form. It keeps the box mark alone, which no command looks at.
  const THolder holder{lock_->NameTakenInThisSession(), lock_->HeldOnTheMachine()};
  lock_.reset();
  AlreadyExistSteps(holder);
}

void TXJustOne::AlreadyExistSteps(const THolder& holder) {
  if (already_exist_) already_exist_(*this);
  // A copy in this session is one whose name is taken here. Brought to the front, it is all the
  // operator needs to see; without a window of the name (a command line in this session, or
  // whatever made the name) the holder may be anywhere.
  const bool copy_in_this_session = holder.in_this_session;
  bool switched = false;
  if (copy_in_this_session && switch_to_previous_) switched = SwitchToEarlierCopy();
  const bool quiet = switched || (copy_in_this_session && !switch_to_previous_);
  if (!quiet && holder.on_the_machine && held_elsewhere_) {
    // The box is then the one window of the name: a search for it must not meet this copy's
    // hidden application window instead.
    application_.SetTitle("");
    held_elsewhere_(*this);
  }
  End();
}

bool TXJustOne::MetABoxOfAnotherCopy(const TNamedLock& box_mark) {
  // Whoever made the mark first, of whatever kind it is: a copy's box may be up.
  if (!HeldByOther(box_mark)) return false;
  const auto box = FindEarlierCopy();
  if (!box) return false;
  if (already_exist_) already_exist_(*this);
  if (switch_to_previous_) BringToFront(*box);
  End();
  return true;
}

void TXJustOne::End() {
  application_.SetShowMainForm(false);
  application_.Terminate();
}

bool TXJustOne::SwitchToEarlierCopy() {
  const auto window = FindEarlierCopy();
  if (!window) return false;
  BringToFront(*window);
  return true;
}

std::optional<TWindowHandle> TXJustOne::FindEarlierCopy() {
  // Emptied first, so that the search below meets the earlier copy's window, not this one.
  const std::string own_title = application_.Title();
  application_.SetTitle("");
  const auto window = SingleInstance().FindWindowByText(lock_name_);
  if (!window) application_.SetTitle(own_title);
  return window;
}

void TXJustOne::BringToFront(TWindowHandle window) {
  TSingleInstance& desktop = SingleInstance();
  if (desktop.IsMinimized(window)) {
    desktop.Restore(window);
  } else {
    desktop.BringToTop(window);
  }
  desktop.SetForeground(window);
}
