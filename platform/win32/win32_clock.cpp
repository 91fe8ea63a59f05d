#include "platform/win32/win32_clock.h"

#include <cmath>

#include "platform/win32/windows_api.h"

namespace {

long long FileTimeOf(const SYSTEMTIME& time) {
  FILETIME file{};
  if (!::SystemTimeToFileTime(&time, &file)) return 0;
  return static_cast<long long>((static_cast<unsigned long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

}  // namespace

TLocalTime TWin32Clock::Now() const {
  // One moment, read once in UTC and turned into local time by the time zone's rules for that
  // date: the offset is the difference of the two, daylight saving time included.
  SYSTEMTIME utc{};
  ::GetSystemTime(&utc);
  SYSTEMTIME local{};
  int offset = 0;
  if (::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    constexpr double kFileTimeUnitsPerMinute = 60.0 * 10'000'000.0;
    offset = static_cast<int>(std::lround(static_cast<double>(FileTimeOf(local) - FileTimeOf(utc)) /
                                          kFileTimeUnitsPerMinute));
  } else {
    local = utc;  // no time zone to be had: UTC, said as such
  }
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, offset};
}

std::string TWin32Clock::ComputerName() const {
  char name[MAX_COMPUTERNAME_LENGTH * 3 + 1] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}
