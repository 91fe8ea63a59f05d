#include "JustOne/just_one.h"

TXJustOne::TXJustOne(TApplication& application) : application_(application) {}

TXJustOne::~TXJustOne() {
  if (mutex_held_ && mutex_handle_ != 0) SingleInstance().CloseNamedLock(mutex_handle_);
}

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

  const TLockHandle earlier = mutex_held_ ? mutex_handle_ : 0;
  mutex_held_ = false;
  const TNamedLock lock = SingleInstance().CreateNamedLock(lock_name_);
  mutex_handle_ = lock.handle;
  // A second start step in this process finds the lock it holds itself; the earlier handle is
  // closed only now, so that the lock stays in existence, and is not leaked.
  if (earlier != 0) SingleInstance().CloseNamedLock(earlier);
  if (lock.already_existed || mutex_handle_ == 0) AlreadyExistSteps();
  mutex_held_ = true;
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
