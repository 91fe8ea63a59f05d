#pragma once
// The shell service: starts a file with its default action, as the Windows shell does, without
// waiting for it.
//
// Contract, pinned by tests/contract/shell_contract_test.cpp:
// - Execute answers whether the file was started, with the shell's code (for a file that does
//   not exist: not started, kErrorFileNotFound). Texts are passed whole, whatever their length;
//   a text with a NUL inside, which the system would cut there, starts nothing (a file:
//   kErrorFileNotFound; parameters or a folder, here and in Start: kErrorInvalidParameter).
// - SystemFolder is the Windows system folder, without a trailing "\".
// - CheckProgram answers whether only the system, the Administrators group and TrustedInstaller
//   (and, where the system lets another account change its own programs, that account: the owner
//   of the system folder) can change a program file and every folder above it up to its drive's
//   root: the owner of each, and every allowing entry of its access list, inherited ones included.
//   For the file, writing, appending, writing attributes, deleting and changing its access list or
//   owner count; for its folder also adding a file or a subfolder and deleting what is in it (a file
//   planted beside a program is loaded by it); for the folders above, what renames, deletes or
//   replaces the way down. The user this process runs as is not trusted for being it: an elevated
//   administrator's other programs run as the same user without elevation. A link or another reparse
//   point on the way, a path that is not a plain full path on a fixed disk, and whatever cannot be
//   read count as changeable (CannotTell). While the answer lives, the file and the folders stay
//   open, shared for reading only (the folders also for writing): nobody can rename, replace or
//   delete them, nor write the file, between the check and the start. Start starts the checked file
//   by its checked path, with no file association or search, and only when it was trusted.
#include <cstdint>
#include <memory>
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
// A checked program that was not trusted, and so not started.
inline constexpr TLaunchResult kProgramRefused{false, kErrorAccessDenied};

enum class TProgramTrust {
  Trusted,          // only the trusted accounts can change the file and the folders above it
  Missing,          // there is no such file (any more)
  OthersMayChange,  // another account can change the file or a folder above it
  CannotTell,       // something on the way could not be read or is not plain: counted as changeable
};

struct TProgramCheck {
  TProgramTrust trust = TProgramTrust::CannotTell;
  // The file or folder that decided, as a full path ("C:\" for a drive's root); empty when trusted.
  std::string place;
  // Why, in words that follow the place: "others than the administrators may change it: ...".
  std::string reason;
};

// A program file as CheckProgram found it, held as it was checked for as long as this lives.
class TCheckedProgram {
 public:
  virtual ~TCheckedProgram() = default;
  virtual const TProgramCheck& Check() const = 0;
  // Starts the checked file, without waiting for it; kProgramRefused unless it was trusted.
  virtual TLaunchResult Start(std::string_view parameters, std::string_view directory, int show) = 0;
};

class TShell {
 public:
  virtual ~TShell() = default;

  virtual TLaunchResult Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                int show) = 0;
  virtual std::string SystemFolder() const = 0;
  virtual std::unique_ptr<TCheckedProgram> CheckProgram(std::string_view path) = 0;
};

inline TShell& Shell() { return TInstalledService<TShell>::Get("shell service"); }
inline TShell* InstallShell(TShell* shell) { return TInstalledService<TShell>::Install(shell); }
