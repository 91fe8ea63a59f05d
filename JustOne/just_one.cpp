#include "JustOne/just_one.h"

TXJustOne::TXJustOne(TApplication& application) : application_(application) {}

// The lock handle, when the start step asked for one, goes with the guard.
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

  // A second start step in this process finds the lock it holds itself; the earlier handle is
  // closed only once the new one is open, so that the lock stays in existence.
  TLockPtr earlier = std::move(mutex_handle_);
  TNamedLock lock = SingleInstance().CreateNamedLock(lock_name_);
  mutex_handle_ = std::move(lock.lock);
  earlier.reset();
  if (lock.already_existed || !mutex_handle_) AlreadyExistSteps();
}

void TXJustOne::AlreadyExistSteps() {
  if (already_exist_) already_exist_(*this);
  if (switch_to_previous_) {
    // Emptied first, so that the search below meets the earlier copy's window, not this one.
    application_.SetTitle("");
    TSingleInstance& desktop = SingleInstance();
    if (const auto window = desktop.FindWindowByText(lock_name_)) {
      if (desktop.IsMinimized(*window)) {
        desktop.Restore(*window);
      } else {
        desktop.BringToTop(*window);
      }
      desktop.SetForeground(*window);
    }
  }
  application_.SetShowMainForm(false);
  application_.Terminate();
}
