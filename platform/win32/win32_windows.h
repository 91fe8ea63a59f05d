#pragma once
// The real window service, over the desktop's window enumeration and the ANSI window functions.
// Built only for Windows.
#include "platform/top_level_windows.h"

class TWin32Windows final : public TWindows {
 public:
  std::vector<TWindowInfo> TopLevelWindows() override;
  std::vector<std::uint32_t> TopLevelHandles() override;
  std::vector<TWindowInfo> ReadTopLevelWindows(const std::vector<std::uint32_t>& handles,
                                               TWindowOwners owners) override;
  std::optional<TWindowInfo> ReadWindow(std::uint32_t handle) override;
};
