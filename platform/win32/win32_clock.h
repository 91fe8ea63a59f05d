#pragma once
// The real clock: the system's local time. Windows only.
#include "platform/clock.h"

class TWin32Clock final : public TClock {
 public:
  TLocalTime Now() const override;
};
