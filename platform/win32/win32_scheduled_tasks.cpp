/*
 * Lists the scheduled tasks that start at logon or at boot, and switches a single task on or off,
 * through the Task Scheduler's COM interfaces. Both entry points set up COM on the calling thread,
 * then connect to the service, then work from a folder object. Reading walks the folder tree from
 * the root and gathers tasks, counts of what was skipped and the cut-short mark in one shared
 * answer. A failure to connect or to get the root folder ends the read with an error, while a task
 * that cannot be read is only counted.
 */
#include "platform/win32/win32_scheduled_tasks.h"

#include "platform/win32/com_object.h"

#include <taskschd.h>

#include <string>
#include <utility>

#include "platform/text.h"

namespace {

TSystemError ErrorOf(HRESULT result, const char* operation) {
  return {ErrorCodeOf(result), operation};
}

std::string Ansi(const TBstr& text) { return WideToAnsi(text.Text()); }

// One walk over the folder tree. It writes into the caller's answer through a reference, so that
// answer must outlive it, and its count of visited tasks runs across all folders.
class TTaskWalk {
 public:
  explicit TTaskWalk(TScheduledTaskList& answer) : answer_(answer) {}

  // The folder's tasks, then its subfolders, each in turn. Recursion is bounded by the depth.
  void ReadFolder(ITaskFolder* folder, int depth) {
    if (answer_.cut_short) return;
    bool readable = ReadTasks(folder);
    if (answer_.cut_short) return;
    TComObject<ITaskFolderCollection> folders;
    LONG count = 0;
    if (FAILED(folder->GetFolders(0, folders.put())) || !folders || FAILED(folders->get_Count(&count))) {
      if (readable) ++answer_.skipped_folders;
      return;
    }
    if (!readable) ++answer_.skipped_folders;
    // The scheduler's collections count from 1, so the last index is the count itself.
    for (LONG i = 1; i <= count && !answer_.cut_short; ++i) {
      TComObject<ITaskFolder> subfolder;
      if (FAILED(folders->get_Item(Index(i), subfolder.put())) || !subfolder) {
        ++answer_.skipped_folders;
        continue;
      }
      // The root has depth 0. A folder at the limit still has its own tasks read, but each of its
      // subfolders is counted as skipped without being entered.
      if (depth >= kMaxTaskFolderDepth) {
        ++answer_.skipped_folders;
        continue;
      }
      ReadFolder(subfolder.get(), depth + 1);
    }
  }

 private:
  // The folder and task collections take their index as a VARIANT, the trigger and action
  // collections as a plain LONG. A VT_I4 owns no memory, so nobody has to clear it.
  static VARIANT Index(LONG i) {
    VARIANT index;
    ::VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    return index;
  }

  // Whether the folder's tasks could be listed.
  bool ReadTasks(ITaskFolder* folder) {
    TComObject<IRegisteredTaskCollection> tasks;
    LONG count = 0;
    if (FAILED(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.put())) || !tasks || FAILED(tasks->get_Count(&count))) {
      return false;
    }
    for (LONG i = 1; i <= count; ++i) {
      // Checked before the task is counted, so a system with exactly the limit is read whole and
      // only one more task cuts the answer short. Tasks without a logon or boot trigger use up the
      // limit too.
      if (visited_ >= kMaxTasksVisited) {
        answer_.cut_short = true;
        return true;
      }
      ++visited_;
      TComObject<IRegisteredTask> task;
      if (FAILED(tasks->get_Item(Index(i), task.put())) || !task) {
        ++answer_.skipped_tasks;
        continue;
      }
      ReadTask(task.get());
    }
    return true;
  }

  // Triggers come first: a task with no active logon or boot trigger is dropped before its actions
  // are asked for, and adds nothing to the answer.
  void ReadTask(IRegisteredTask* task) {
    TComObject<ITaskDefinition> definition;
    TComObject<ITriggerCollection> triggers;
    LONG trigger_count = 0;
    if (FAILED(task->get_Definition(definition.put())) || !definition ||
        FAILED(definition->get_Triggers(triggers.put())) || !triggers || FAILED(triggers->get_Count(&trigger_count))) {
      ++answer_.skipped_tasks;
      return;
    }
    TScheduledTask listed;
    for (LONG i = 1; i <= trigger_count; ++i) {
      TComObject<ITrigger> trigger;
      TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
      if (FAILED(triggers->get_Item(i, trigger.put())) || !trigger || FAILED(trigger->get_Type(&type))) continue;
      if (type != TASK_TRIGGER_LOGON && type != TASK_TRIGGER_BOOT) continue;
      // A switched-off trigger starts nothing. One whose state cannot be read counts as on: a
      // task that may start at logon is listed rather than hidden.
      VARIANT_BOOL enabled = VARIANT_TRUE;
      if (FAILED(trigger->get_Enabled(&enabled))) enabled = VARIANT_TRUE;
      if (enabled == VARIANT_FALSE) continue;
      listed.at_logon = listed.at_logon || type == TASK_TRIGGER_LOGON;
      listed.at_boot = listed.at_boot || type == TASK_TRIGGER_BOOT;
    }
    if (!listed.at_logon && !listed.at_boot) return;

    TComObject<IActionCollection> actions;
    LONG action_count = 0;
    TBstr path;
    // The task's own switch, apart from those of its triggers. A task that is switched off is
    // still listed, with its state.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (FAILED(definition->get_Actions(actions.put())) || !actions || FAILED(actions->get_Count(&action_count)) ||
        FAILED(task->get_Path(path.put())) || FAILED(task->get_Enabled(&enabled))) {
      ++answer_.skipped_tasks;
      return;
    }
    listed.path = Ansi(path);
    listed.enabled = enabled != VARIANT_FALSE;
    for (LONG i = 1; i <= action_count; ++i) {
      TComObject<IAction> action;
      TASK_ACTION_TYPE type = TASK_ACTION_EXEC;
      TComObject<IExecAction> exec;
      TBstr program;
      TBstr arguments;
      // Whatever does not yield a program and its arguments is counted instead: two programs and
      // one COM handler give two entries and one other action. A task with no program at all is
      // still listed.
      if (FAILED(actions->get_Item(i, action.put())) || !action || FAILED(action->get_Type(&type)) ||
          type != TASK_ACTION_EXEC || FAILED(action->QueryInterface(IID_IExecAction, exec.put_void())) || !exec ||
          FAILED(exec->get_Path(program.put())) || FAILED(exec->get_Arguments(arguments.put()))) {
        ++listed.other_actions;
        continue;
      }
      listed.programs.push_back({Ansi(program), Ansi(arguments)});
    }
    answer_.tasks.push_back(std::move(listed));
  }

  TScheduledTaskList& answer_;
  std::uint32_t visited_ = 0;
};

}  // namespace

namespace {

// The scheduler connected to as this process's user; the error of the call that failed otherwise.
TSystemError Connect(TComObject<ITaskService>& service) {
  HRESULT result = ::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                      service.put_void());
  if (FAILED(result) || !service) {
    // A call that succeeds but hands back no object needs a failing code of its own, or the error
    // would carry a success.
    return ErrorOf(FAILED(result) ? result : E_NOINTERFACE, "CoCreateInstance(TaskScheduler)");
  }
  // Four empty variants stand for server, user, domain and password: the local machine, with the
  // caller's own token.
  VARIANT none;
  ::VariantInit(&none);
  result = service->Connect(none, none, none, none);
  if (FAILED(result)) return ErrorOf(result, "ITaskService::Connect");
  return {};
}

std::wstring WideOf(std::string_view text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

}  // namespace

TScheduledTaskList TWin32ScheduledTasks::Read() const {
  TScheduledTaskList answer;
  // Declared before the interface pointers, so it is destroyed after they have released their
  // objects.
  const TComOnThisThread com;
  if (!com.Ready()) {
    answer.error = ErrorOf(com.Result(), "CoInitializeEx");
    return answer;
  }
  TComObject<ITaskService> service;
  answer.error = Connect(service);
  if (answer.error.Failed()) return answer;
  TComObject<ITaskFolder> root;
  const TBstr root_path(L"\\");
  const HRESULT result = service->GetFolder(root_path.get(), root.put());
  if (FAILED(result) || !root) {
    answer.error = ErrorOf(FAILED(result) ? result : E_POINTER, "ITaskService::GetFolder");
    return answer;
  }
  TTaskWalk(answer).ReadFolder(root.get(), 0);
  return answer;
}

TSystemError TWin32ScheduledTasks::SetEnabled(std::string_view path, bool enabled) {
  // The folder, then the task by its bare name in it: a name is never taken as a path of its own.
  const std::size_t last = path.rfind('\\');
  const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
  // A path without a backslash, one that ends in a backslash or one with a NUL inside is answered
  // as not found before COM is touched.
  if (last == std::string_view::npos || name.empty() || path.find('\0') != std::string_view::npos) {
    return {kErrorFileNotFound, "ITaskFolder::GetTask", TErrorKind::NotFound};
  }
  const TComOnThisThread com;
  if (!com.Ready()) return ErrorOf(com.Result(), "CoInitializeEx");
  TComObject<ITaskService> service;
  if (const TSystemError error = Connect(service); error.Failed()) return error;
  // For "\A\B" the last backslash is at 2, giving folder "\A" and task "B". For "\B" it is at 0,
  // where the part before it would be empty, so the root is named outright.
  const std::string_view folder_path = last == 0 ? std::string_view("\\") : path.substr(0, last);
  TComObject<ITaskFolder> folder;
  HRESULT result = service->GetFolder(TBstr(WideOf(folder_path)).get(), folder.put());
  if (FAILED(result) || !folder) {
    return ErrorOf(FAILED(result) ? result : E_POINTER, "ITaskService::GetFolder");
  }
  TComObject<IRegisteredTask> task;
  result = folder->GetTask(TBstr(WideOf(name)).get(), task.put());
  if (FAILED(result) || !task) return ErrorOf(FAILED(result) ? result : E_POINTER, "ITaskFolder::GetTask");
  VARIANT_BOOL now = VARIANT_FALSE;
  // A task already in the wanted state is not written to, so this succeeds even without the right
  // to change it. If the state cannot be read, the change is tried anyway.
  if (SUCCEEDED(task->get_Enabled(&now)) && (now != VARIANT_FALSE) == enabled) return {};
  result = task->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(result)) return ErrorOf(result, "IRegisteredTask::put_Enabled");
  // Only a state the scheduler reads back counts: Wine 8 answers the change with success and keeps
  // nothing, and a task said to be off that still starts is worse than a refusal.
  TComObject<IRegisteredTask> again;
  // Starts as the opposite of what is wanted, so a read that reports success without filling it in
  // does not pass for a kept change.
  VARIANT_BOOL kept = enabled ? VARIANT_FALSE : VARIANT_TRUE;
  result = folder->GetTask(TBstr(WideOf(name)).get(), again.put());
  if (FAILED(result) || !again || FAILED(again->get_Enabled(&kept)) || (kept != VARIANT_FALSE) != enabled) {
    return {kErrorNotSupported, "IRegisteredTask::put_Enabled (the scheduler did not keep the new state)"};
  }
  return {};
}
