#include "setup_form/startup_list_prefetch.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_scan.h"
#include "setup_form/workstation.h"

struct TStartupListReadAhead {
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;  // readers that have not delivered yet
  std::optional<std::vector<std::string>> startup_rows;
  std::optional<TWindowPrefetch> windows;
};

namespace {

// Runs `read` on a thread of its own; the thread puts what it read into `slot`. Nothing it throws
// leaves it: the slot then stays empty, and Rows reads that part itself.
template <class T, class Read>
void StartReader(const std::shared_ptr<TStartupListReadAhead>& read_ahead,
                 std::optional<T> TStartupListReadAhead::*slot, Read read) {
  {
    const std::lock_guard<std::mutex> lock(read_ahead->mutex);
    ++read_ahead->running;
  }
  try {
    std::thread([read_ahead, slot, read] {
      std::optional<T> result;
      try {
        result = read();
      } catch (...) {
        result.reset();
      }
      const std::lock_guard<std::mutex> lock(read_ahead->mutex);
      read_ahead.get()->*slot = std::move(result);
      --read_ahead->running;
      read_ahead->finished.notify_all();
    }).detach();
  } catch (...) {
    // No thread to be had: Rows reads this part on the form's thread.
    const std::lock_guard<std::mutex> lock(read_ahead->mutex);
    --read_ahead->running;
  }
}

}  // namespace

void TStartupListPrefetch::Start() {
  if (read_ahead_) return;
  try {
    read_ahead_ = std::make_shared<TStartupListReadAhead>();
  } catch (const std::bad_alloc&) {
    return;  // Rows reads everything
  }
  // The windows first: theirs is the longer read.
  StartReader(read_ahead_, &TStartupListReadAhead::windows, [] { return PrefetchWindows(); });
  StartReader(read_ahead_, &TStartupListReadAhead::startup_rows, [] { return ScanStartupEntries(nullptr, false); });
}

std::vector<std::string> TStartupListPrefetch::Rows() {
  std::optional<std::vector<std::string>> startup_rows;
  std::optional<TWindowPrefetch> windows;
  if (read_ahead_) {
    std::unique_lock<std::mutex> lock(read_ahead_->mutex);
    read_ahead_->finished.wait_for(lock, kReaderBound, [&] { return read_ahead_->running == 0; });
    startup_rows.swap(read_ahead_->startup_rows);
    windows.swap(read_ahead_->windows);
    lock.unlock();
    read_ahead_.reset();
  }
  std::vector<std::string> rows = startup_rows ? std::move(*startup_rows) : ScanStartupEntries(nullptr, false);
  if (windows) {
    RefreshProcessList(*windows);
  } else {
    RefreshProcessList();
  }
  AppendWindowRows(rows);
  return rows;
}
