#pragma once
// The startup list read ahead. The form's first activation fills the startup list; most of that
// is waiting for the registry and for other processes' windows, and none of it needs the form. So
// the scanner's rows and the other processes' windows (with a process snapshot) are read on
// threads of their own while the form is made and shown, and put together at the first activation
// with one enumeration of the windows there then: the rows are the windows present at
// activation, in their order then, with the texts read during start-up.
//
// The readers are this object's threads and use the platform services: the object joins them when
// it goes, so it must go before the services do (a form closed before its first activation never
// asks for the rows, and its readers may still be reading then).
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct TStartupListReadAhead;

class TStartupListPrefetch {
 public:
  // Rows waits at most this long for a reader: the registry and other processes' windows answer
  // in milliseconds; what has not come by then is read by Rows itself.
  static constexpr std::chrono::seconds kReaderBound{10};

  TStartupListPrefetch();
  // Waits for the readers that still run; one that has not begun reading does not begin.
  ~TStartupListPrefetch();
  TStartupListPrefetch(const TStartupListPrefetch&) = delete;
  TStartupListPrefetch& operator=(const TStartupListPrefetch&) = delete;

  // Starts the readers. A reader that cannot be started leaves its part to Rows. Once only.
  void Start();
  // The startup list as StartupListRows gives it, from what the readers delivered; what they did
  // not deliver (they were never started, failed, or are late) is read here. The readers are used
  // once: a second call reads everything afresh.
  std::vector<std::string> Rows();

 private:
  void Join();

  // What the readers deliver; it outlives them, since they are joined before it goes.
  std::unique_ptr<TStartupListReadAhead> read_ahead_;
  bool started_ = false;
  bool used_ = false;
  std::jthread windows_reader_;
  std::jthread startup_reader_;
};
