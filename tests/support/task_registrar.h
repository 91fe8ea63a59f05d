#pragma once
// Tasks registered in the real Task Scheduler for a test, with the folders they need, deleted
// again (tasks first, then the folders it made, deepest first) when the registrar goes. Windows
// only; COM is initialised on the making thread for the registrar's life.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory/memory_scheduled_tasks.h"
#include "platform/win32/com_object.h"

#include <taskschd.h>

class TTaskRegistrar {
 public:
  TTaskRegistrar();
  ~TTaskRegistrar();
  TTaskRegistrar(const TTaskRegistrar&) = delete;
  TTaskRegistrar& operator=(const TTaskRegistrar&) = delete;

  // Each answers "" when done, else why it cannot be done on this system (Wine makes no logon or
  // boot trigger, for one).
  // Registers the task in the folder ("\A\B"), made with the folders above it where missing.
  std::string Register(const std::string& folder_path, const TMemoryTask& task, bool hidden = false);
  std::string MakeFolder(const std::string& path);
  // The registered task's own state as the scheduler reads it back by its folder and name; none
  // where it cannot be read.
  std::optional<bool> Enabled(const std::string& folder_path, const std::string& name);

 private:
  std::string MakeFolder(const std::string& path, TComObject<ITaskFolder>& folder);

  TComOnThisThread com_;
  TComObject<ITaskService> service_;
  std::vector<std::pair<std::string, std::string>> registered_;  // folder, name
  std::vector<std::string> folders_;
};
