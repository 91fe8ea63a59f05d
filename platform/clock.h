#pragma once
// The clock service: the local time with its offset from UTC, for the names of backup files, the
// lines of the change log and the stamp of an inventory; and the name of the workstation it runs
// on, which a collector joins the inventories of many workstations by. Installed like the other
// services, so that a test can set both.
#include <string>
#include <utility>

#include "platform/installed_service.h"

struct TLocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;  // the local time minus UTC: +60 in Paris in winter, -300 in New York

  friend bool operator==(const TLocalTime&, const TLocalTime&) = default;
};

// "2026-12-15T13:05:07+01:00": ISO 8601, local time with its offset from UTC.
std::string IsoLocalTime(const TLocalTime& time);
// "2026-12-15T12:05:07Z": ISO 8601, the same moment in UTC.
std::string IsoUtcTime(const TLocalTime& time);
// "20261215-130507", for file names.
std::string CompactLocalTime(const TLocalTime& time);

class TClock {
 public:
  virtual ~TClock() = default;
  virtual TLocalTime Now() const = 0;
  // The workstation's name as %COMPUTERNAME% gives it; empty when the system does not say.
  virtual std::string ComputerName() const = 0;
};

// A clock that shows the time it was set to, on a workstation of the name it was given.
class TFixedClock final : public TClock {
 public:
  explicit TFixedClock(TLocalTime time = {2026, 1, 2, 3, 4, 5}, std::string computer_name = "WS-0001")
      : time_(time), computer_name_(std::move(computer_name)) {}
  TLocalTime Now() const override { return time_; }
  std::string ComputerName() const override { return computer_name_; }
  void Set(TLocalTime time) { time_ = time; }
  void SetComputerName(std::string name) { computer_name_ = std::move(name); }

 private:
  TLocalTime time_;
  std::string computer_name_;
};

inline TClock& Clock() { return TInstalledService<TClock>::Get("clock"); }
inline TClock* InstallClock(TClock* clock) { return TInstalledService<TClock>::Install(clock); }
