#pragma once
// Named mutexes (plain, and in the administrators' private namespace) and the top-level window
// operations, through the Windows API. Windows only.
#include "platform/single_instance.h"

class TWin32SingleInstance final : public TSingleInstance {
 public:
  TNamedLock CreateNamedLock(std::string_view name) override;
  std::optional<TNamedLock> CreateAdministratorsLock(std::string_view name) override;
  std::optional<TWindowHandle> FindWindowByText(std::string_view text) const override;
  bool IsMinimized(TWindowHandle window) const override;
  void Restore(TWindowHandle window) override;
  void BringToTop(TWindowHandle window) override;
  void SetForeground(TWindowHandle window) override;
};
