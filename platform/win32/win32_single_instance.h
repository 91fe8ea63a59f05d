#pragma once
// Named mutexes (plain, and in the administrators' private namespace) and the top-level window
// operations, through the Windows API. Windows only.
#include <string_view>

#include "platform/single_instance.h"

// A mutex named `mutex_name` in the administrators' private namespace of the boundary and alias
// given (see CreateAdministratorsLock), made or opened, with whether it existed already. Empty
// where the system offers no such namespace; access denied for a caller who is no administrator.
// Another part of the program keeps its own marks apart from the lock's under an alias of its own.
std::optional<TNamedLock> CreateAdministratorsMutex(std::wstring_view boundary_name, std::wstring_view alias,
                                                    std::wstring_view mutex_name);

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
