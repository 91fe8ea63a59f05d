#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

std::string IsoLocalTime(const TLocalTime& time) {
  const int offset = std::abs(time.utc_offset_minutes);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second, time.utc_offset_minutes < 0 ? '-' : '+', offset / 60,
                offset % 60);
  return text;
}

std::string IsoUtcTime(const TLocalTime& time) {
  using namespace std::chrono;
  // The calendar's own arithmetic: an offset may move the moment into another day, month or year.
  const sys_seconds local_as_utc =
      sys_days{year{time.year} / month{static_cast<unsigned>(time.month)} / day{static_cast<unsigned>(time.day)}} +
      hours{time.hour} + minutes{time.minute} + seconds{time.second};
  const sys_seconds utc = local_as_utc - minutes{time.utc_offset_minutes};
  const sys_days date = floor<days>(utc);
  const year_month_day ymd{date};
  const hh_mm_ss clock{utc - date};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string CompactLocalTime(const TLocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}
