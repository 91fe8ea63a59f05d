/*
 * Turns a local time into zero-padded text, largest unit first, so that for four-digit years
 * sorting the texts as strings sorts them by time.
 */
#include "platform/clock.h"

#include <cstdio>

std::string IsoLocalTime(const TLocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}

std::string CompactLocalTime(const TLocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return text;
}
