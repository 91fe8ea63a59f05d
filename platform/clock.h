#pragma once
// The clock service: the local time, for the names of backup files and the lines of the change
// log. Installed like the other services, so that a test can set the time.
#include <string>

#include "platform/installed_service.h"

struct TLocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  friend bool operator==(const TLocalTime&, const TLocalTime&) = default;
};

// "2026-12-15T13:05:07": ISO 8601, local time.
std::string IsoLocalTime(const TLocalTime& time);
// "20261215-130507", for file names.
std::string CompactLocalTime(const TLocalTime& time);

class TClock {
 public:
  virtual ~TClock() = default;
  virtual TLocalTime Now() const = 0;
};

// A clock that shows the time it was set to.
class TFixedClock final : public TClock {
 public:
  explicit TFixedClock(TLocalTime time = {2026, 1, 2, 3, 4, 5}) : time_(time) {}
  TLocalTime Now() const override { return time_; }
  void Set(TLocalTime time) { time_ = time; }

 private:
  TLocalTime time_;
};

inline TClock& Clock() { return TInstalledService<TClock>::Get("clock"); }
inline TClock* InstallClock(TClock* clock) { return TInstalledService<TClock>::Install(clock); }
