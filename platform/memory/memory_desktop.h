#pragma once
// An in-memory desktop: a table of processes and their top-level windows that behaves as the
// real window and process services do for every operation the modules use (see
// platform/top_level_windows.h and platform/processes.h). Windows are listed in the order they were added;
// processes too.
//
// Beyond the real services it lets a test shape the table: a window whose process is not in the
// process table, a process that cannot be opened, one that refuses termination, one that
// survives it, one that something restarts at once; and it records which processes were ended.
// Reads may run on several threads at once; a change of the table must not run beside them.
#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "platform/top_level_windows.h"

class TMemoryDesktop final : public TWindows, public TProcesses {
 public:
  // How a process answers an attempt to end it.
  enum class TEnding {
    Normal,             // ends at once: leaves the snapshot, its windows go
    DenyOpen,           // OpenProcess fails with kErrorAccessDenied
    RefuseTermination,  // opens, but Terminate fails with kErrorAccessDenied; it keeps running
    Survive,            // Terminate succeeds, yet the process never exits
    Restart,            // ends, and a new process of the same name and windows starts at once
  };

  TMemoryDesktop();
  ~TMemoryDesktop() override;

  // Adds a running process; ids are the caller's choice. A second process of the same id
  // replaces the first.
  void AddProcess(std::uint32_t process_id, std::string exe_name, TEnding ending = TEnding::Normal);
  // Adds a process under a fresh id and answers it.
  std::uint32_t AddProcess(std::string exe_name, TEnding ending = TEnding::Normal);
  void SetEnding(std::uint32_t process_id, TEnding ending);
  // What keeps a process from being ended; None unless set. The caller's own process (see
  // SetOwnProcess) is always Self.
  void SetProtection(std::uint32_t process_id, TProcessProtection protection);
  // The full path its image has; "C:\<exe name>" unless set, empty for one that cannot be read.
  void SetImagePath(std::uint32_t process_id, std::string image_path);

  // The files FileIdentity and ImageIdentity tell apart: each process's image, and each file named
  // here, one per spelling as the system resolves it ("C:\X\.\A.EXE" is "c:/x/a.exe", letter case
  // ignored in every alphabet, as FileNamesEqual ignores it); any other
  // path is not there. The alias is another name of the file (a short name, a hard link; the file
  // itself for a file of no process); a file refused cannot be opened, with the code.
  void AddFileName(std::string_view alias, std::string_view file);
  void RefuseFile(std::string_view path, std::int32_t code);

  // Adds a top-level window at the end of the window order and answers its handle: the given one,
  // or a fresh one when it is 0. Its process need not be in the process table (one that ended
  // before the snapshot). A thread id of 0 becomes one of the process's own.
  std::uint32_t AddWindow(TWindowInfo window);
  // Shorthand for a visible window of a process.
  std::uint32_t AddWindow(std::uint32_t process_id, std::string text, std::string class_name = "TestClass",
                          bool visible = true);
  void RemoveWindow(std::uint32_t handle);

  // The process that stands for the caller's own: a read of other processes' windows leaves its
  // windows out, and it must never be ended. None at first.
  void SetOwnProcess(std::uint32_t process_id) { own_process_ = process_id; }

  bool IsRunning(std::uint32_t process_id) const;
  bool WasTerminated(std::uint32_t process_id) const;
  // Every process ended through Terminate, in order.
  const std::vector<std::uint32_t>& TerminatedProcesses() const { return terminated_; }
  // How many process snapshots were taken.
  int SnapshotCount() const { return snapshots_.load(); }

  // TWindows
  std::vector<TWindowInfo> TopLevelWindows() override;
  std::vector<std::uint32_t> TopLevelHandles() override;
  std::vector<TWindowInfo> ReadTopLevelWindows(const std::vector<std::uint32_t>& handles,
                                               TWindowOwners owners) override;
  std::optional<TWindowInfo> ReadWindow(std::uint32_t handle) override;

  // TProcesses
  std::vector<TProcessEntry> Snapshot() override;
  TOpenProcessResult OpenProcess(std::uint32_t process_id) override;
  TFileIdentityResult FileIdentity(std::string_view path) override;
  bool FileNamesEqual(std::string_view a, std::string_view b) override;

  struct TProcessRecord {
    std::string exe_name;
    TEnding ending = TEnding::Normal;
    bool running = true;
    bool terminate_requested = false;
    TProcessProtection protection = TProcessProtection::None;
    std::string image_path;
    std::uint64_t serial = 0;  // tells a process from a later one given the same id
  };

  // Called by the open-process objects this desktop hands out, for the process they opened.
  TSystemError TerminateRecord(std::uint32_t process_id, std::uint64_t serial, std::uint32_t exit_code);
  TExitWait WaitRecord(std::uint32_t process_id, std::uint64_t serial) const;
  TProcessProtection ProtectionRecord(std::uint32_t process_id, std::uint64_t serial) const;
  std::optional<std::string> ImagePathRecord(std::uint32_t process_id, std::uint64_t serial) const;
  TFileIdentityResult ImageIdentityRecord(std::uint32_t process_id, std::uint64_t serial);

 private:
  // The process still runs as the one opened; null when it ended or its id went to another.
  TProcessRecord* Live(std::uint32_t process_id, std::uint64_t serial);
  const TProcessRecord* Live(std::uint32_t process_id, std::uint64_t serial) const;

  void End(std::uint32_t process_id);

  std::vector<std::uint32_t> process_order_;
  std::map<std::uint32_t, TProcessRecord> processes_;
  std::vector<TWindowInfo> windows_;
  std::map<std::string, std::string> file_names_;  // a folded alias, and the file's path as given
  std::map<std::string, std::int32_t> refused_files_;  // folded
  std::vector<std::uint32_t> terminated_;
  std::uint32_t next_process_id_ = 1000;
  std::uint64_t serials_ = 0;
  std::uint32_t next_handle_ = 0x10000;
  std::optional<std::uint32_t> own_process_;
  std::atomic<int> snapshots_ = 0;
};
