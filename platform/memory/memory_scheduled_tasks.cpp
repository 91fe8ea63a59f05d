/*
 * Keeps a tree of task folders and lists from it the tasks that start at logon or at boot. The
 * calls that set up the tree create the folders they name, while lookups leave it unchanged; both
 * go through Walk. Read goes down the tree depth first and turns refused folders, damaged tasks
 * and the limits on depth and number into counts and flags of the answer. An unavailable service
 * fails Read and SetEnabled before they look at the tree.
 */
#include "platform/memory/memory_scheduled_tasks.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

// One folder with its tasks and subfolders. tasks and damaged share their indexes, so a task must
// be added to both, as AddTask does.
struct TMemoryScheduledTasks::TFolder {
  std::string name;
  bool refused = false;
  std::vector<TMemoryTask> tasks;
  std::vector<bool> damaged;  // beside tasks
  std::vector<std::unique_ptr<TFolder>> folders;
};

TMemoryScheduledTasks::TMemoryScheduledTasks() : root_(std::make_unique<TFolder>()) {}
TMemoryScheduledTasks::~TMemoryScheduledTasks() = default;

// Matches names whatever the letter case and skips empty ones, so \A\\B and a\b reach the same
// folder and an empty path is the root. A missing folder is made with the spelling given, or ends
// the walk with null if make is false.
TMemoryScheduledTasks::TFolder* TMemoryScheduledTasks::Walk(std::string_view path, bool make) const {
  TFolder* folder = root_.get();
  while (!path.empty()) {
    const std::size_t separator = path.find('\\');
    const std::string_view name = path.substr(0, separator);
    path = separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
    if (name.empty()) continue;
    auto found = std::find_if(folder->folders.begin(), folder->folders.end(),
                              [&](const auto& child) { return EqualsIgnoreCase(child->name, name); });
    if (found == folder->folders.end()) {
      if (!make) return nullptr;
      folder->folders.push_back(std::make_unique<TFolder>());
      folder->folders.back()->name = std::string(name);
      found = std::prev(folder->folders.end());
    }
    folder = found->get();
  }
  return folder;
}

// Walk returns null only when it may not make folders, so the reference is always valid.
TMemoryScheduledTasks::TFolder& TMemoryScheduledTasks::Folder(std::string_view path) { return *Walk(path, true); }

TMemoryScheduledTasks::TFolder* TMemoryScheduledTasks::FindFolder(std::string_view path) const {
  return Walk(path, false);
}

void TMemoryScheduledTasks::AddFolder(std::string_view path) { Folder(path); }

void TMemoryScheduledTasks::AddTask(std::string_view folder, TMemoryTask task) {
  TFolder& place = Folder(folder);
  place.tasks.push_back(std::move(task));
  place.damaged.push_back(false);
}

void TMemoryScheduledTasks::RefuseFolder(std::string_view path) { Folder(path).refused = true; }

void TMemoryScheduledTasks::DamageTask(std::string_view folder, std::string_view name) {
  TFolder& place = Folder(folder);
  for (std::size_t i = 0; i < place.tasks.size(); ++i) {
    // Goes on after a match, so every task of that name is marked; one added later is not.
    if (EqualsIgnoreCase(place.tasks[i].name, name)) place.damaged[i] = true;
  }
}

// Zero stands for an available service, so passing it ends the failure.
void TMemoryScheduledTasks::MakeUnavailable(std::int32_t code) { unavailable_ = code; }

TScheduledTaskList TMemoryScheduledTasks::Read() const {
  TScheduledTaskList answer;
  if (unavailable_ != 0) {
    answer.error = {unavailable_, "ITaskService::Connect"};
    return answer;
  }
  // Shared by reference through the whole recursion: the limit holds for all folders together.
  std::uint32_t visited = 0;
  ReadFolder(*root_, "", 0, answer, visited);
  return answer;
}

// Looks at the stored state directly, so it answers even while the service is unavailable or the
// folder refused. The path needs a backslash: \A\Job is split into folder \A and name Job.
std::optional<bool> TMemoryScheduledTasks::Enabled(std::string_view path) const {
  const std::size_t last = path.rfind('\\');
  if (last == std::string_view::npos) return std::nullopt;
  const TFolder* folder = FindFolder(path.substr(0, last));
  if (folder == nullptr) return std::nullopt;
  for (const TMemoryTask& task : folder->tasks) {
    if (EqualsIgnoreCase(task.name, path.substr(last + 1))) return task.enabled;
  }
  return std::nullopt;
}

TSystemError TMemoryScheduledTasks::SetEnabled(std::string_view path, bool enabled) {
  if (unavailable_ != 0) return {unavailable_, "ITaskService::Connect"};
  const std::size_t last = path.rfind('\\');
  const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  // \Job leaves an empty folder path, which is the root. A path with no backslash, or ending in
  // one, names no task.
  if (last == std::string_view::npos || name.empty() || name.find('\0') != std::string_view::npos) {
    return {kErrorFileNotFound, "ITaskFolder::GetTask"};
  }
  TFolder* folder = FindFolder(path.substr(0, last));
  if (folder == nullptr) return {kErrorFileNotFound, "ITaskService::GetFolder"};
  // Tested before the name is looked up, so even a task that is not there gives access denied in a
  // refused folder.
  if (folder->refused) return {kErrorAccessDenied, "ITaskFolder::GetTask"};
  for (TMemoryTask& task : folder->tasks) {
    if (!EqualsIgnoreCase(task.name, name)) continue;
    task.enabled = enabled;
    return {};
  }
  return {kErrorFileNotFound, "ITaskFolder::GetTask"};
}

// Lists a folder's own tasks before those of its subfolders. The root's path is empty, which gives
// \Job there and \A\Job one level down.
void TMemoryScheduledTasks::ReadFolder(const TFolder& folder, const std::string& path, int depth,
                                       TScheduledTaskList& answer, std::uint32_t& visited) const {
  // Counted once, however many tasks and folders lie below it.
  if (folder.refused) {
    ++answer.skipped_folders;
    return;
  }
  for (std::size_t i = 0; i < folder.tasks.size(); ++i) {
    // Tested before counting, so exactly kMaxTasksVisited tasks are still a full listing and one
    // more cuts it short. Damaged tasks and those with other triggers count as well.
    if (visited >= kMaxTasksVisited) {
      answer.cut_short = true;
      return;
    }
    ++visited;
    if (folder.damaged[i]) {
      ++answer.skipped_tasks;
      continue;
    }
    const TMemoryTask& task = folder.tasks[i];
    TScheduledTask listed;
    listed.path = path + "\\" + task.name;
    listed.enabled = task.enabled;
    for (const TMemoryTrigger& trigger : task.triggers) {
      // A switched-off trigger is kept with the task but starts nothing.
      if (!trigger.enabled) continue;
      listed.at_logon = listed.at_logon || trigger.kind == TTaskTriggerKind::Logon;
      listed.at_boot = listed.at_boot || trigger.kind == TTaskTriggerKind::Boot;
    }
    // A task with neither trigger is left out without being counted as skipped.
    if (!listed.at_logon && !listed.at_boot) continue;
    for (const TMemoryTaskAction& action : task.actions) {
      if (action.exec) {
        listed.programs.push_back({action.path, action.arguments});
      } else {
        ++listed.other_actions;
      }
    }
    answer.tasks.push_back(std::move(listed));
  }
  for (const auto& child : folder.folders) {
    // Once a subfolder has hit the limit, each level above stops here too.
    if (answer.cut_short) return;
    // The root has depth 0, so folders up to kMaxTaskFolderDepth levels below it are read. A
    // deeper one is counted once and not entered.
    if (depth >= kMaxTaskFolderDepth) {
      ++answer.skipped_folders;
      continue;
    }
    ReadFolder(*child, path + "\\" + child->name, depth + 1, answer, visited);
  }
}
