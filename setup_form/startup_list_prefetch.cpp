#include "setup_form/startup_list_prefetch.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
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

// Runs `read` on a thread that `reader` then owns; the thread puts what it read into `slot`.
// Nothing it throws leaves it: the slot then stays empty, and Rows reads that part itself.
template <class T, class Read>
void StartReader(std::jthread& reader, TStartupListReadAhead& read_ahead,
                 std::optional<T> TStartupListReadAhead::*slot, Read read) {
  {
    const std::lock_guard<std::mutex> lock(read_ahead.mutex);
    ++read_ahead.running;
  }
  try {
    reader = std::jthread([&read_ahead, slot, read](std::stop_token stop) {
      std::optional<T> result;
      if (!stop.stop_requested()) {
        try {
          result = read();
        } catch (...) {
          result.reset();
        }
      }
      const std::lock_guard<std::mutex> lock(read_ahead.mutex);
      read_ahead.*slot = std::move(result);
      --read_ahead.running;
      read_ahead.finished.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread to be had: Rows reads this part on the form's thread.
    const std::lock_guard<std::mutex> lock(read_ahead.mutex);
    --read_ahead.running;
  }
}

}  // namespace

TStartupListPrefetch::TStartupListPrefetch() = default;

TStartupListPrefetch::~TStartupListPrefetch() { Join(); }

void TStartupListPrefetch::Join() {
  for (std::jthread* reader : {&windows_reader_, &startup_reader_}) {
    if (!reader->joinable()) continue;
    reader->request_stop();
    reader->join();
  }
}

void TStartupListPrefetch::Start() {
  if (started_) return;
  started_ = true;
  try {
    read_ahead_ = std::make_unique<TStartupListReadAhead>();
  } catch (const std::bad_alloc&) {
    return;  // Rows reads everything
  }
  // The windows first: theirs is the longer read.
  StartReader(windows_reader_, *read_ahead_, &TStartupListReadAhead::windows, [] { return PrefetchWindows(); });
  StartReader(startup_reader_, *read_ahead_, &TStartupListReadAhead::startup_rows,
              [] { return ScanStartupEntries(nullptr, false); });
}

std::vector<std::string> TStartupListPrefetch::Rows() {
  std::optional<std::vector<std::string>> startup_rows;
  std::optional<TWindowPrefetch> windows;
  if (read_ahead_ && !used_) {
    used_ = true;
    std::unique_lock<std::mutex> lock(read_ahead_->mutex);
    // A reader late beyond the bound goes on; its part is read here, and it is joined at the end.
    read_ahead_->finished.wait_for(lock, kReaderBound, [&] { return read_ahead_->running == 0; });
    startup_rows.swap(read_ahead_->startup_rows);
    windows.swap(read_ahead_->windows);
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
