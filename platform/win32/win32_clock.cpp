/*
 * Reads the system's local time and drops its weekday and milliseconds.
 */
#include "platform/win32/win32_clock.h"

#include "platform/win32/windows_api.h"

TLocalTime TWin32Clock::Now() const {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}
