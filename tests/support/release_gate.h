#pragma once
// A call that answers only when the test lets it, as a service that hangs does. A mutex and a
// condition, not a std::latch: under Wine the latch of this standard library now and then missed
// a release that came before its wait, and the reader hung for good.
#include <condition_variable>
#include <mutex>

class TReleaseGate {
 public:
  void Wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
};
