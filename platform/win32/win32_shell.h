#pragma once
// The real shell launcher. Built only for Windows.
#include "platform/shell.h"
#include "platform/win32/windows_api.h"

class TWin32Shell final : public TShell {
 public:
  // The window that owns what the shell shows (its error boxes), the main form's.
  void SetOwner(HWND owner) { owner_ = owner; }

  TLaunchResult Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                        int show) override;
  std::string SystemFolder() const override;
  std::unique_ptr<TCheckedProgram> CheckProgram(std::string_view path) override;

 private:
  HWND owner_ = nullptr;
};
