#pragma once
// The process viewer: one snapshot of the desktop's top-level windows, with the thread, process
// and executable file behind each; and the lookup and termination of programs by file name.
//
// The snapshot is module state, empty at start, replaced whole by every refresh. It is kept in
// two forms that describe the same windows row by row: ProcessList, and seven parallel text lists
// whose handles and ids are unsigned 32-bit decimal text and whose executable names are
// upper-cased (ASCII letters only). The module state is the user-interface thread's: everything
// here runs there, except PrefetchWindows, which touches no module state and may run on a thread
// of its own (the form's start-up readers, which the form joins before the services go). Nothing
// is raised or shown, failure comes back as false.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"
#include "platform/top_level_windows.h"

struct TProcessInfo {
  std::string ExeName;  // upper-cased; empty when the owning process was not in the snapshot
  std::string Caption;  // at most kMaxWindowText bytes, whole characters
  bool Visible = false;
  std::uint32_t Handle = 0;
  std::string ClassName;  // at most kMaxWindowText bytes, whole characters
  std::uint32_t ThreadId = 0;
  std::uint32_t ProcessId = 0;

  friend bool operator==(const TProcessInfo&, const TProcessInfo&) = default;
};

// The longest window text and class name a row keeps, in bytes; longer ones are cut after the
// last whole character that fits.
inline constexpr std::size_t kMaxWindowText = 254;

// The rows of the last refresh, in the platform's window order.
const std::vector<TProcessInfo>& ProcessList();

// The seven text lists of the last refresh; entry i of each describes ProcessList()[i].
const std::vector<std::string>& ExeNameList();
const std::vector<std::string>& CaptionList();
const std::vector<std::string>& VisibleList();  // "1" or "0"
const std::vector<std::string>& HandleList();
const std::vector<std::string>& ClassNameList();
const std::vector<std::string>& ThreadIdList();
const std::vector<std::string>& ProcessIdList();

// Rebuilds the lists and ProcessList from the windows and processes that exist now: one window
// enumeration, then one process snapshot for all windows.
void RefreshProcessList();

// Other processes' windows and a process snapshot, read ahead of a refresh.
struct TWindowPrefetch {
  std::vector<TWindowInfo> windows;  // in the desktop's order when they were read
  std::vector<TProcessEntry> processes;
};

// Reads every top-level window of other processes, then takes a process snapshot. It touches no
// module state and never asks the program's own windows anything, so it may run on a thread of
// its own while the user-interface thread makes and shows the form.
TWindowPrefetch PrefetchWindows();

// Rebuilds the lists as RefreshProcessList does, from one enumeration now: the rows are the
// windows there now, in their order now. A window read ahead takes the data read then; a window
// that was not (a new one, and the program's own) is read now. When the prefetched snapshot lacks
// the process of a window read now, a fresh snapshot serves all windows.
void RefreshProcessList(const TWindowPrefetch& prefetch);

// Appends one window to the seven lists, its executable name as given (the refresh upper-cases
// it). Answers true: the enumeration goes on.
bool AddWindowRow(const TWindowInfo& window, std::string_view exeName);

// The executable file name of the process that owns the window, as the process snapshot reports
// it; empty when the window or its process is not found. Takes a snapshot of its own.
std::string GetWindowExeName(std::uint32_t window);

// The key a program name or path is looked up by: its file-name part (after the last "\", "/" or
// ":"), without quotation marks, upper-cased.
std::string ProgramKey(std::string_view name);
// Whether an executable name (upper-cased) is the program of the key: equal to it, or ending
// with "\" and the key. An empty key or name matches nothing.
bool ExeNameMatches(std::string_view exeName, std::string_view key);
// The same as the system matches file names (the process service's FileNamesEqual): letter case
// ignored in every alphabet, so that "тест.EXE" is the program of the key "ТЕСТ.EXE". The
// administrator's clean and check find a program's processes by it; the scanner's own clean keeps
// ExeNameMatches.
bool ExeNameMatchesFile(std::string_view exeName, std::string_view key);

// Whether a top-level window of a fresh snapshot belongs to the program.
bool IsProgramRunning(std::string_view name);

// Ends the process with exit code 0 and waits for it (at most kTerminationWaitMs, keeping the
// thread's messages flowing). True when it has exited or no longer exists; false when it could
// not be opened or terminated, or still runs at the bound.
bool TerminateProcessById(std::uint32_t processId);

// Ends the process of the program's first window, or, with allInstances, one process per pass
// until no window of the program is left. False when a termination was not confirmed, or when
// kMaxTerminationPasses passes did not end the program. An empty name answers false; a program
// that does not run answers true.
bool TerminateProgram(std::string_view name, bool allInstances);

// How long a termination is waited for: the system ends a process in milliseconds; one that has
// not gone after seconds is not going.
inline constexpr int kTerminationWaitMs = 5000;
// At most this many processes are ended for one program: far more instances than a workstation
// runs of anything, yet a bound for a program that something restarts after every termination.
inline constexpr int kMaxTerminationPasses = 64;
