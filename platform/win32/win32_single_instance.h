#pragma once
// Named mutexes and the top-level window operations, through the Windows API. Windows only.
#include "platform/single_instance.h"

class TWin32SingleInstance final : public TSingleInstance {
 public:
  TNamedLock CreateNamedLock(std::string_view name) override;
  std::optional<TTopWindow> FindWindowByText(std::string_view text) const override;
  bool IsMinimized(TTopWindow window) const override;
  void Restore(TTopWindow window) override;
  void BringToTop(TTopWindow window) override;
  void SetForeground(TTopWindow window) override;
};
