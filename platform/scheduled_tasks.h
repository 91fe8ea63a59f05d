#pragma once
// The scheduled-task service: every task the Task Scheduler holds that starts at logon or at boot,
// with the programs it starts.
//
// Contract, held by every implementation and pinned by tests/contract/scheduled_tasks_contract_test.cpp:
// - Read walks every task folder from the root ("\") down, hidden tasks included, and answers each
//   task that has at least one logon or boot trigger that is switched on; a task with other
//   triggers only (a time, an event, idle), or whose logon and boot triggers are all switched off
//   (ITrigger::get_Enabled false), is left out: such a trigger starts nothing. at_logon and at_boot
//   count switched-on triggers only; a task's own state (enabled) is apart from its triggers'. Within a folder its tasks come first, in the scheduler's order, then
//   its subfolders, each walked in turn.
// - A task's path is its folder's path and its name ("\Folder\Name", "\Name" at the root), as the
//   scheduler spells it.
// - Each exec action is listed with its program path and its arguments exactly as the task keeps
//   them (unexpanded, quotes and blanks as written); an action of another kind (a COM handler, a
//   mail, a message) is only counted.
// - A scheduler that is missing, not running or refuses the caller fails the whole read, with the
//   code and the call that failed (a refusal is of the kind access denied); the answer then holds
//   no task. A folder whose tasks or subfolders cannot be listed counts once as skipped, and what
//   of it can be listed is still walked (a folder refusing its reader shows nothing below it);
//   a task whose definition cannot be read is skipped and counted too; the walk goes on. (Wine 8
//   lists no folder's tasks: every folder counts as skipped there, and no task is seen.)
// - The walk is bounded: folders deeper than kMaxTaskFolderDepth below the root are not read
//   (counted as skipped), and after kMaxTasksVisited tasks (listed or not) the walk stops and the
//   answer says it was cut short. Texts are kept whole, whatever their length.
// - Texts are UTF-8 (the programs' text; see platform/text.h), exactly as the system keeps them.
// - Read may be called from any thread. The Win32 one initialises COM (apartment-threaded) on the
//   calling thread for the call when it is not initialised yet, and undoes it before answering.
//   It calls the scheduler service across processes with no time bound of its own: a scheduler
//   that hangs holds the calling thread until it answers (cancelling the call does not free it
//   under Wine), so a caller that must answer in time reads on a worker thread.
// - SetEnabled switches one task's own state (what `enabled` reads back), the task named by its
//   path as Read spells it (letter case aside); its triggers and actions stay as they are, and a
//   task in that state already is left so, without an error. A path that names no task (or a
//   folder), or a name with a NUL, is NotFound; a task the caller may not change is AccessDenied;
//   a scheduler that cannot be reached fails as Read does. Nothing else is changed in any case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_service.h"
#include "platform/system_error.h"

inline constexpr int kMaxTaskFolderDepth = 32;
inline constexpr std::uint32_t kMaxTasksVisited = 100000;

struct TTaskProgram {
  std::string path;       // the program, as the exec action keeps it (may hold %variables%)
  std::string arguments;  // empty when the action has none

  friend bool operator==(const TTaskProgram&, const TTaskProgram&) = default;
};

struct TScheduledTask {
  std::string path;  // "\Folder\Name"
  bool enabled = false;
  bool at_logon = false;  // it has a logon trigger that is switched on
  bool at_boot = false;   // it has a boot trigger that is switched on
  std::vector<TTaskProgram> programs;  // the exec actions, in the task's order
  std::uint32_t other_actions = 0;     // actions of other kinds, not listed

  friend bool operator==(const TScheduledTask&, const TScheduledTask&) = default;
};

struct [[nodiscard]] TScheduledTaskList {
  std::vector<TScheduledTask> tasks;
  std::uint32_t skipped_folders = 0;  // unreadable, or deeper than the bound
  std::uint32_t skipped_tasks = 0;    // their definition could not be read
  bool cut_short = false;             // kMaxTasksVisited was reached
  TSystemError error;          // the whole read failed

  bool Ok() const { return !error.Failed(); }
};

class TScheduledTasks {
 public:
  virtual ~TScheduledTasks() = default;

  virtual TScheduledTaskList Read() const = 0;
  virtual TSystemError SetEnabled(std::string_view path, bool enabled) = 0;
};

inline TScheduledTasks& ScheduledTasks() { return TInstalledService<TScheduledTasks>::Get("scheduled-task service"); }
// Returns the service that was installed before.
inline TScheduledTasks* InstallScheduledTasks(TScheduledTasks* tasks) {
  return TInstalledService<TScheduledTasks>::Install(tasks);
}
