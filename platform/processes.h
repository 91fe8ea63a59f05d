#pragma once
// The process service: a snapshot of the running processes, and ending one of them.
//
// Contract, held by every implementation and pinned by tests/contract/desktop_contract_test.cpp:
// - Snapshot lists every process with its id and executable file name (the bare name, in the
//   case it was started with). It is empty when no snapshot can be taken; that is not an error
//   the caller can act on, so it is not reported as one.
// - OpenProcess asks for the rights to terminate the process, to wait for it and to ask its name and
//   protection, no more. An id that names no process fails with kErrorInvalidParameter (its kind:
//   not found); a process the caller may not touch fails with kErrorAccessDenied. A process that has
//   exited may still open for a short while, already signalled: "has it exited" is answered by
//   waiting, never by opening.
// - An open process is that process until its owner lets it go: the system gives its id to no other
//   process meanwhile, so whatever is asked of it (its image, its protection, its end) is about the
//   process that was checked. An id written down earlier may name another process by now.
// - Terminate asks the system to end the process with the exit code; the end comes
//   asynchronously. WaitForExit answers whether it has come, waiting at most the bound and
//   dispatching the calling thread's window messages meanwhile, so that a form stays responsive.
// - Protection tells the calling process itself, a process of another logon session and one the
//   system marks critical apart; a system that has no such mark has no critical processes.
// - ImagePath is the full path of the executable file as the system names it ("C:\Program
//   Files\Tool\tool.exe"), or empty when it cannot be read.
// - FileIdentity tells a file by what the file system knows it as (its volume and its id there),
//   however a path spells it: ".\", "..\", "/", a short name and letter case all name the same file.
//   Only a full path on a local drive ("C:\...", "C:/...") is opened, one name at a time, each as
//   itself: a link at its end is the link, never its target, and a folder on the way that is a link
//   (a junction, a symbolic link, a mount point) fails the call unfollowed (the in-memory desktop
//   has no links; only real Windows can show them: Wine shows none); a device or a stream is
//   refused. A share, a network drive or a device path ("\\server\...", "\\.\...") fails with
//   kErrorBadPathname unopened: opening it would hand the caller's credentials to whoever serves
//   it. A path that names no file fails with kErrorFileNotFound or kErrorPathNotFound.
//   ImageIdentity is FileIdentity of the process's ImagePath.
// - FileNamesEqual tells whether two file names (or paths) are one name to the system, as it
//   matches a file's name in a folder: ordinal, letter case ignored in every alphabet, each UTF-16
//   unit upper-cased on its own by the system's table (so "ТЕСТ.EXE" is "тест.exe"); no locale's
//   rule (the Turkish dotless i is its own letter), no expansion ("ß" is not "SS"), no pair outside
//   the basic plane folded. A name whose bytes are no text (see FileNameUnits) equals only itself,
//   byte for byte.
// - A failed call leaves everything as it was.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_service.h"
#include "platform/system_error.h"


struct TProcessEntry {
  std::uint32_t process_id = 0;
  std::string exe_name;

  friend bool operator==(const TProcessEntry&, const TProcessEntry&) = default;
};

// A file as the file system knows it: two paths name one file exactly when their identities are equal.
struct TFileIdentity {
  std::uint64_t volume = 0;   // the volume's serial number
  std::uint64_t id_low = 0;   // the file's id on the volume (128 bits where the file system has them)
  std::uint64_t id_high = 0;

  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

struct [[nodiscard]] TFileIdentityResult {
  TFileIdentity identity;
  std::string name;  // the file's own name, as the file system keeps it (a short name's long form); may be empty
  TSystemError error;

  bool Ok() const { return !error.Failed(); }
};

enum class TExitWait {
  Exited,        // the process has ended
  StillRunning,  // it still runs at the bound
  Failed,        // the wait itself failed; nothing is known
};

// Why a process must be left running, whoever asks to end it.
enum class TProcessProtection {
  None,          // nothing keeps it from being ended
  Self,          // the process asking
  OtherSession,  // it runs in another logon session than the process asking
  Critical,      // the system marks it critical: ending it stops the system
  Unknown,       // it could not be checked (refused, or gone meanwhile)
};

// An open process; the handle is released when its owner goes away.
class TProcess {
 public:
  virtual ~TProcess() = default;
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  virtual std::uint32_t Id() const = 0;
  virtual TSystemError Terminate(std::uint32_t exit_code) = 0;
  virtual TExitWait WaitForExit(std::chrono::milliseconds bound) = 0;
  virtual TProcessProtection Protection() = 0;
  virtual std::optional<std::string> ImagePath() = 0;
  virtual TFileIdentityResult ImageIdentity() = 0;

 protected:
  TProcess() = default;
};

using TProcessPtr = std::unique_ptr<TProcess>;

struct [[nodiscard]] TOpenProcessResult {
  TProcessPtr process;  // null when the open failed
  TSystemError error;

  bool Ok() const { return !error.Failed(); }
};


class TProcesses {
 public:
  virtual ~TProcesses() = default;

  virtual std::vector<TProcessEntry> Snapshot() = 0;
  virtual TOpenProcessResult OpenProcess(std::uint32_t process_id) = 0;
  virtual TFileIdentityResult FileIdentity(std::string_view path) = 0;
  virtual bool FileNamesEqual(std::string_view a, std::string_view b) = 0;
};

// The process service the modules use. The program installs the Win32 one at start; tests
// install an in-memory desktop (see TScopedDesktop in tests/support/desktop_fixture.h).
inline TProcesses& Processes() { return TInstalledService<TProcesses>::Get("process service"); }
// Returns the service that was installed before.
inline TProcesses* InstallProcesses(TProcesses* processes) { return TInstalledService<TProcesses>::Install(processes); }
