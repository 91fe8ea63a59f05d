#pragma once
// The shell service: starts a file with its default action, as the Windows shell does, without
// waiting for it.
//
// Contract, pinned by tests/contract/shell_contract_test.cpp:
// - Execute answers whether the file was started, with the shell's code (for a file that does
//   not exist: not started, kErrorFileNotFound). Texts are passed whole, whatever their length.
// - SystemFolder is the Windows system folder, without a trailing "\".
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/installed_service.h"
#include "platform/system_error.h"

// Show commands, with the codes the Windows API uses.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowShow = 5;  // SW_SHOW: activated, in its current size and position

// What the shell answered: whether the file was started, and the shell's own code, kept for
// messages (the shell's codes for a missing file or path and refused access are the system's).
// Not a TSystemError: the shell answers in a code space of its own (a value above 32 is success,
// and 0, 8, 26 to 32 are its own errors, no system codes), and a launch is one call.
struct TLaunchResult {
  bool started = false;
  std::intptr_t code = 0;

  TErrorKind Kind() const { return started ? TErrorKind::None : ErrorKindOf(static_cast<std::int32_t>(code)); }
  friend bool operator==(const TLaunchResult&, const TLaunchResult&) = default;
};

inline constexpr TLaunchResult kFileNotStarted{false, kErrorFileNotFound};

class TShell {
 public:
  virtual ~TShell() = default;

  virtual TLaunchResult Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                int show) = 0;
  virtual std::string SystemFolder() const = 0;
};

inline TShell& Shell() { return TInstalledService<TShell>::Get("shell service"); }
inline TShell* InstallShell(TShell* shell) { return TInstalledService<TShell>::Install(shell); }
