#pragma once
// The real service-manager service. Built only for Windows.
#include "platform/autostart_services.h"

class TWin32AutostartServices final : public TAutostartServices {
 public:
  TAutostartServiceList Read() const override;
};
