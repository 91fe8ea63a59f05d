#pragma once
// The real clock: the system's local time and its offset from UTC, and the computer's name.
// Windows only.
#include "platform/clock.h"

class TWin32Clock final : public TClock {
 public:
  TLocalTime Now() const override;
  std::string ComputerName() const override;
};
