#pragma once
// The shell service: starts a file with its default action, as the Windows shell does, without
// waiting for it.
//
// Contract, pinned by tests/contract/shell_contract_test.cpp:
// - Execute returns the shell's result: above 32 when the file was started, 32 or less when not
//   (2 for a file that does not exist). Texts are passed whole, whatever their length.
// - SystemFolder is the Windows system folder, without a trailing "\".
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/installed_service.h"

// Show commands, with the codes the Windows API uses.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowShow = 5;  // SW_SHOW: activated, in its current size and position

inline constexpr std::intptr_t kShellFileNotFound = 2;

class TShell {
 public:
  virtual ~TShell() = default;

  virtual std::intptr_t Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                int show) = 0;
  virtual std::string SystemFolder() const = 0;
};

inline TShell& Shell() { return TInstalledService<TShell>::Get("shell service"); }
inline TShell* InstallShell(TShell* shell) { return TInstalledService<TShell>::Install(shell); }
