#pragma once
// A read of one source on a thread of its own, waited for until a deadline. The Task Scheduler and
// the service manager answer across processes with no time bound, and a Startup folder may lie on
// a network share: one that hangs must not hold up the others, nor the inventory.
//
// A reader that does not answer in time stays blocked in its call, which nothing can stop or
// cancel; its thread can then be joined only when it answers. So its owner must not go (the
// destructor joins) before the reader answers or the process ends: see
// TCliOutput::EndWithReadersBlocked.
//
// A reader whose thread cannot be started (the system refuses one, or memory runs out) never
// throws out of its making: the sources made before it would be joined in the unwinding, and one
// of them may be blocked. It answers at once, with that failure.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Starts a reader's thread; a test gives one that fails as the system may (std::system_error).
using TStartThread = std::function<std::jthread(std::function<void()> work)>;
inline std::jthread StartThread(std::function<void()> work) { return std::jthread(std::move(work)); }

template <class T>
class TBoundedRead {
 public:
  explicit TBoundedRead(std::function<T()> read, const TStartThread& start = StartThread) {
    try {
      state_ = std::make_shared<TState>();
      reader_ = start([state = state_, read = std::move(read)] {
        std::optional<T> value;
        std::exception_ptr failure;
        try {
          value.emplace(read());
        } catch (...) {
          failure = std::current_exception();
        }
        const std::lock_guard lock(state->mutex);
        state->value = std::move(value);
        state->failure = failure;
        state->answered = true;
        state->changed.notify_all();
      });
    } catch (...) {
      not_started_ = std::current_exception();
    }
  }

  TBoundedRead(const TBoundedRead&) = delete;
  TBoundedRead& operator=(const TBoundedRead&) = delete;

  // The answer, handed over when it comes before the deadline (it may be large: it is moved, not
  // copied, so ask once); a reader that threw, or could not be started, throws here.
  std::optional<T> WaitUntil(std::chrono::steady_clock::time_point deadline) {
    if (not_started_) std::rethrow_exception(not_started_);
    std::unique_lock lock(state_->mutex);
    if (!state_->changed.wait_until(lock, deadline, [&] { return state_->answered; })) return std::nullopt;
    if (state_->failure) std::rethrow_exception(state_->failure);
    return std::move(state_->value);
  }

  // Whether the reader's thread was started.
  bool Started() const { return !not_started_; }

  // Whether the reader is still in its call.
  bool Blocked() const {
    if (not_started_) return false;
    const std::lock_guard lock(state_->mutex);
    return !state_->answered;
  }

 private:
  // Shared with the reader, which writes it when it answers.
  struct TState {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    std::optional<T> value;
    std::exception_ptr failure;
  };

  std::shared_ptr<TState> state_;
  std::exception_ptr not_started_;  // why the reader's thread could not be started
  std::jthread reader_;
};
