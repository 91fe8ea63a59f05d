#pragma once
// An in-memory Task Scheduler that answers as the real one does (see platform/scheduled_tasks.h):
// a tree of folders, each holding tasks with their triggers and actions. Folder and task names
// are matched without regard to ASCII letter case, as the scheduler does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scheduled_tasks.h"

enum class TTaskTriggerKind {
  Logon,
  Boot,
  Time,   // a time, a day, a week, a month
  Other,  // an event, idle, registration, a session change
};

// A task's trigger: of a kind, switched on or off (ITrigger::get_Enabled). A kind alone is a
// trigger that is switched on.
struct TMemoryTrigger {
  TMemoryTrigger(TTaskTriggerKind trigger_kind, bool switched_on = true) : kind(trigger_kind), enabled(switched_on) {}
  TTaskTriggerKind kind;
  bool enabled;
};

struct TMemoryTaskAction {
  bool exec = true;  // else a COM handler, a mail or a message
  std::string path;
  std::string arguments;
};

struct TMemoryTask {
  std::string name;
  bool enabled = true;
  std::vector<TMemoryTrigger> triggers;
  std::vector<TMemoryTaskAction> actions;
};

class TMemoryScheduledTasks final : public TScheduledTasks {
 public:
  TMemoryScheduledTasks();
  ~TMemoryScheduledTasks() override;

  // Makes the folder ("\A\B") and the folders above it; the root "\" is always there.
  void AddFolder(std::string_view path);
  // Puts a task in the folder (made when missing), after the tasks already there.
  void AddTask(std::string_view folder, TMemoryTask task);
  // From now on the folder's tasks and subfolders cannot be read, as when its access list
  // refuses the caller.
  void RefuseFolder(std::string_view path);
  // From now on the task's definition cannot be read (a damaged task).
  void DamageTask(std::string_view folder, std::string_view name);
  // From now on the scheduler fails every read with this code, as a missing or stopped one does.
  void MakeUnavailable(std::int32_t code);

  // The task's own state, as the scheduler would read it back whatever its triggers; none where
  // the path names no task.
  std::optional<bool> Enabled(std::string_view path) const;

  TScheduledTaskList Read() const override;
  TSystemError SetEnabled(std::string_view path, bool enabled) override;

 private:
  struct TFolder;
  TFolder& Folder(std::string_view path);
  // The folder of that path, none where one of its folders is not there (nothing is made).
  TFolder* FindFolder(std::string_view path) const;
  // The folder of that path, its folders made on the way when make says so, else none where one is missing.
  TFolder* Walk(std::string_view path, bool make) const;
  void ReadFolder(const TFolder& folder, const std::string& path, int depth, TScheduledTaskList& answer,
                  std::uint32_t& visited) const;

  std::unique_ptr<TFolder> root_;
  std::int32_t unavailable_ = 0;
};
