// What the inventory relies on from the Task Scheduler, checked on every implementation: the
// in-memory scheduler natively, and under Wine the real one, with tasks the test registers in a
// folder of its own (named with the test's process id) and deletes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memory_scheduled_tasks.h"
#include "platform/scheduled_tasks.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/com_object.h"

#include <taskschd.h>

#include "platform/text.h"
#include "platform/win32/win32_scheduled_tasks.h"
#endif

namespace {

// A task as a test registers it. The folder is below the test's own folder ("" is that folder).
struct TTaskSetup {
  std::string folder;
  TMemoryTask task;
  bool hidden = false;
};

// A scheduler and a way to put tasks into it. Each way answers "" when done, else why it cannot
// be done on this implementation (the case is then skipped with that reason).
class TTasksDriver {
 public:
  virtual ~TTasksDriver() = default;
  virtual TScheduledTasks& tasks() = 0;
  // The test's own folder, "\Orvella contract <pid>".
  std::string Root() const { return "\\Orvella contract " + std::to_string(CurrentProcessId()); }
  virtual std::string Register(const TTaskSetup& setup) = 0;
  virtual std::string AddFolder(const std::string& folder) = 0;
  virtual std::string RefuseFolder(const std::string& folder) = 0;
  virtual std::string DamageTask(const std::string& folder, const std::string& name) = 0;
  virtual std::string MakeUnavailable() = 0;
  // Registers this many logon tasks in the folder; "" when done, else why not.
  virtual std::string RegisterMany(const std::string& folder, std::uint32_t count) = 0;
};

class TMemoryTasksDriver final : public TTasksDriver {
 public:
  TScheduledTasks& tasks() override { return tasks_; }
  std::string Register(const TTaskSetup& setup) override {
    tasks_.AddTask(Root() + "\\" + setup.folder, setup.task);
    return "";
  }
  std::string AddFolder(const std::string& folder) override {
    tasks_.AddFolder(Root() + "\\" + folder);
    return "";
  }
  std::string RefuseFolder(const std::string& folder) override {
    tasks_.RefuseFolder(Root() + "\\" + folder);
    return "";
  }
  std::string DamageTask(const std::string& folder, const std::string& name) override {
    tasks_.DamageTask(Root() + "\\" + folder, name);
    return "";
  }
  std::string MakeUnavailable() override {
    tasks_.MakeUnavailable(1060);  // ERROR_SERVICE_DOES_NOT_EXIST
    return "";
  }
  std::string RegisterMany(const std::string& folder, std::uint32_t count) override {
    for (std::uint32_t i = 0; i < count; ++i) {
      tasks_.AddTask(Root() + "\\" + folder, {"Many " + std::to_string(i), true, {TTaskTriggerKind::Logon}, {}});
    }
    return "";
  }

 private:
  TMemoryScheduledTasks tasks_;
};

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

VARIANT Empty() {
  VARIANT none;
  ::VariantInit(&none);
  return none;
}

// Not declared by mingw-w64: the action that starts a COM object. (COM interfaces have no virtual
// destructor; they are released, never deleted.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
MIDL_INTERFACE("6d2fd252-75c5-4f66-90ba-2a7d8cc3039f")
IComHandlerAction : public IAction {
  virtual HRESULT STDMETHODCALLTYPE get_ClassId(BSTR * id) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ClassId(BSTR id) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Data(BSTR * data) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Data(BSTR data) = 0;
};
#pragma GCC diagnostic pop
constexpr IID kIidComHandlerAction = {0x6d2fd252, 0x75c5, 0x4f66, {0x90, 0xba, 0x2a, 0x7d, 0x8c, 0xc3, 0x03, 0x9f}};

std::string Failure(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(result));
  return std::string("under Wine ") + what + " fails (" + code + ")";
}

class TWin32TasksDriver final : public TTasksDriver {
 public:
  TWin32TasksDriver() {
    if (!com_.Ready()) return;
    if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  service_.put_void())) ||
        FAILED(service_->Connect(Empty(), Empty(), Empty(), Empty()))) {
      service_.reset();
    }
  }
  ~TWin32TasksDriver() override {
    if (!service_) return;
    for (auto task = registered_.rbegin(); task != registered_.rend(); ++task) {
      TComObject<ITaskFolder> folder;
      if (SUCCEEDED(service_->GetFolder(TBstr(Wide(task->first)).get(), folder.put()))) {
        folder->DeleteTask(TBstr(Wide(task->second)).get(), 0);
      }
    }
    TComObject<ITaskFolder> root;
    if (FAILED(service_->GetFolder(TBstr(L"\\").get(), root.put()))) return;
    std::sort(folders_.begin(), folders_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders_) root->DeleteFolder(TBstr(Wide(folder)).get(), 0);
  }

  TScheduledTasks& tasks() override { return tasks_; }

  std::string Register(const TTaskSetup& setup) override {
    if (!service_) return "under Wine the Task Scheduler cannot be connected to";
    std::string folder_path = Root();
    if (!setup.folder.empty()) folder_path.append("\\").append(setup.folder);
    TComObject<ITaskFolder> folder;
    if (std::string why = MakeFolder(folder_path, folder); !why.empty()) return why;
    TComObject<ITaskDefinition> definition;
    HRESULT result = service_->NewTask(0, definition.put());
    if (FAILED(result)) return Failure("ITaskService::NewTask", result);
    TComObject<ITaskSettings> settings;
    if (SUCCEEDED(definition->get_Settings(settings.put()))) {
      settings->put_Enabled(setup.task.enabled ? VARIANT_TRUE : VARIANT_FALSE);
      if (setup.hidden) {
        result = settings->put_Hidden(VARIANT_TRUE);
        if (FAILED(result)) return Failure("ITaskSettings::put_Hidden", result);
      }
    }
    TComObject<ITriggerCollection> triggers;
    result = definition->get_Triggers(triggers.put());
    if (FAILED(result)) return Failure("ITaskDefinition::get_Triggers", result);
    for (const TTaskTriggerKind kind : setup.task.triggers) {
      const TASK_TRIGGER_TYPE2 type = kind == TTaskTriggerKind::Logon  ? TASK_TRIGGER_LOGON
                                      : kind == TTaskTriggerKind::Boot ? TASK_TRIGGER_BOOT
                                      : kind == TTaskTriggerKind::Time ? TASK_TRIGGER_DAILY
                                                                       : TASK_TRIGGER_IDLE;
      TComObject<ITrigger> trigger;
      result = triggers->Create(type, trigger.put());
      if (result == E_NOTIMPL) {
        return "Wine's Task Scheduler makes no trigger of this kind (ITriggerCollection::Create answers E_NOTIMPL), "
               "and reads no trigger back from a registered task";
      }
      if (FAILED(result)) return Failure("ITriggerCollection::Create", result);
      if (type == TASK_TRIGGER_DAILY) trigger->put_StartBoundary(TBstr(L"2030-01-01T08:00:00").get());
    }
    TComObject<IActionCollection> actions;
    result = definition->get_Actions(actions.put());
    if (FAILED(result)) return Failure("ITaskDefinition::get_Actions", result);
    for (const TMemoryTaskAction& wanted : setup.task.actions) {
      TComObject<IAction> action;
      result = actions->Create(wanted.exec ? TASK_ACTION_EXEC : TASK_ACTION_COM_HANDLER, action.put());
      if (FAILED(result)) return Failure("IActionCollection::Create", result);
      if (wanted.exec) {
        TComObject<IExecAction> exec;
        result = action->QueryInterface(IID_IExecAction, exec.put_void());
        if (FAILED(result)) return Failure("IExecAction", result);
        exec->put_Path(TBstr(Wide(wanted.path)).get());
        if (!wanted.arguments.empty()) exec->put_Arguments(TBstr(Wide(wanted.arguments)).get());
      } else {
        TComObject<IComHandlerAction> handler;
        result = action->QueryInterface(kIidComHandlerAction, handler.put_void());
        if (FAILED(result)) return Failure("IComHandlerAction", result);
        handler->put_ClassId(TBstr(L"{0f87369f-a4e5-4cfc-bd3e-73e6154572dd}").get());
      }
    }
    TComObject<IRegisteredTask> registered;
    result = folder->RegisterTaskDefinition(TBstr(Wide(setup.task.name)).get(), definition.get(), TASK_CREATE_OR_UPDATE,
                                            Empty(), Empty(), TASK_LOGON_INTERACTIVE_TOKEN, Empty(),
                                            registered.put());
    if (FAILED(result)) return Failure("ITaskFolder::RegisterTaskDefinition", result);
    registered_.emplace_back(folder_path, setup.task.name);
    return "";
  }

  std::string AddFolder(const std::string& folder) override {
    if (!service_) return "under Wine the Task Scheduler cannot be connected to";
    TComObject<ITaskFolder> made;
    return MakeFolder(Root() + "\\" + folder, made);
  }
  std::string RefuseFolder(const std::string&) override {
    return "a task folder that refuses its reader cannot be made by a test and removed again";
  }
  std::string DamageTask(const std::string&, const std::string&) override {
    return "a damaged task cannot be made through the Task Scheduler";
  }
  std::string RegisterMany(const std::string&, std::uint32_t) override {
    return "registering a hundred thousand tasks is no test";
  }
  std::string MakeUnavailable() override {
    return "Wine's scheduler service cannot be stopped (its control answers: invalid service control), and taking "
           "it away would take it from the tests running beside";
  }

 private:
  std::string MakeFolder(const std::string& path, TComObject<ITaskFolder>& folder) {
    TComObject<ITaskFolder> root;
    HRESULT result = service_->GetFolder(TBstr(L"\\").get(), root.put());
    if (FAILED(result)) return Failure("ITaskService::GetFolder", result);
    // Each folder on the way, from the top.
    for (std::size_t end = path.find('\\', 1);; end = path.find('\\', end + 1)) {
      const std::string part = path.substr(0, end);
      if (std::find(folders_.begin(), folders_.end(), part) == folders_.end()) {
        TComObject<ITaskFolder> made;
        result = root->CreateFolder(TBstr(Wide(part)).get(), Empty(), made.put());
        if (FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS)) {
          return Failure("ITaskFolder::CreateFolder", result);
        }
        folders_.push_back(part);
      }
      if (end == std::string::npos) break;
    }
    result = service_->GetFolder(TBstr(Wide(path)).get(), folder.put());
    return FAILED(result) ? Failure("ITaskService::GetFolder", result) : "";
  }

  TComOnThisThread com_;
  TComObject<ITaskService> service_;
  TWin32ScheduledTasks tasks_;
  std::vector<std::pair<std::string, std::string>> registered_;  // folder, name
  std::vector<std::string> folders_;
};
#endif

struct TTasksUnderTest {
  std::string name;
  std::function<std::unique_ptr<TTasksDriver>()> make;
};

void PrintTo(const TTasksUnderTest& tasks, std::ostream* out) { *out << tasks.name; }

std::vector<TTasksUnderTest> TasksUnderTest() {
  std::vector<TTasksUnderTest> all;
  all.push_back({"Memory", [] { return std::make_unique<TMemoryTasksDriver>(); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32TasksDriver>(); }});
#endif
  return all;
}

class ScheduledTasksContract : public ::testing::TestWithParam<TTasksUnderTest> {
 protected:
  void SetUp() override { driver_ = GetParam().make(); }

  void Register(const TTaskSetup& setup) {
    const std::string why = driver_->Register(setup);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  // The tasks of the test's own folder, of a read that must succeed.
  std::vector<TScheduledTask> OwnTasks(const TScheduledTaskList& answer) const {
    EXPECT_TRUE(answer.Ok()) << answer.error.operation << " " << answer.error.code;
    std::vector<TScheduledTask> own;
    for (const TScheduledTask& task : answer.tasks) {
      if (task.path.rfind(driver_->Root() + "\\", 0) == 0) own.push_back(task);
    }
    return own;
  }
  std::optional<TScheduledTask> Find(const std::string& path) const {
    for (const TScheduledTask& task : OwnTasks(driver_->tasks().Read())) {
      if (task.path == driver_->Root() + path) return task;
    }
    return std::nullopt;
  }

  std::unique_ptr<TTasksDriver> driver_;
};

const std::string kBlankPath = "C:\\Program Files\\Orvella Test\\up date.exe";
const std::string kQuotedArguments = "/run \"C:\\Data Folder\\a b.txt\" --name='x y'  \"\"";

TMemoryTask Task(std::string name, std::vector<TTaskTriggerKind> triggers, bool enabled = true) {
  return {std::move(name), enabled, std::move(triggers), {{true, kBlankPath, kQuotedArguments}}};
}

// Which tasks are listed, by their triggers.
struct TTriggerCase {
  const char* name;
  std::vector<TTaskTriggerKind> triggers;
  bool listed;
  bool at_logon;
  bool at_boot;
};

TEST_P(ScheduledTasksContract, ATaskIsListedByItsTriggers) {
  const std::vector<TTriggerCase> cases = {
      {"Logon", {TTaskTriggerKind::Logon}, true, true, false},
      {"Boot", {TTaskTriggerKind::Boot}, true, false, true},
      {"TimeOnly", {TTaskTriggerKind::Time}, false, false, false},
      {"IdleOnly", {TTaskTriggerKind::Other}, false, false, false},
      {"TimeAndLogon", {TTaskTriggerKind::Time, TTaskTriggerKind::Logon}, true, true, false},
      {"BootAndLogon", {TTaskTriggerKind::Boot, TTaskTriggerKind::Logon}, true, true, true},
      {"NoTrigger", {}, false, false, false},
  };
  // The rows this implementation can make are checked; the others are named in the skip.
  std::string not_made;
  std::vector<const TTriggerCase*> made;
  for (const TTriggerCase& each : cases) {
    const std::string why = driver_->Register({"", Task(each.name, each.triggers)});
    if (why.empty()) {
      made.push_back(&each);
    } else {
      not_made += std::string(each.name) + ": " + why + "; ";
    }
  }
  const std::vector<TScheduledTask> own = OwnTasks(driver_->tasks().Read());
  for (const TTriggerCase* each : made) {
    SCOPED_TRACE(each->name);
    const auto task = std::find_if(own.begin(), own.end(),
                                   [&](const auto& t) { return t.path == driver_->Root() + "\\" + each->name; });
    ASSERT_EQ(task != own.end(), each->listed);
    if (task == own.end()) continue;
    EXPECT_EQ(task->at_logon, each->at_logon);
    EXPECT_EQ(task->at_boot, each->at_boot);
  }
  if (!not_made.empty()) GTEST_SKIP() << "rows not made here: " << not_made;
}

TEST_P(ScheduledTasksContract, ALogonTaskComesWithEachProgramAndItsArgumentsAsWritten) {
  TMemoryTask task = Task("Updater", {TTaskTriggerKind::Logon});
  task.actions.push_back({true, "%SystemRoot%\\notepad.exe", ""});
  Register({"", task});
  if (IsSkipped()) return;
  const std::optional<TScheduledTask> listed = Find("\\Updater");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->enabled);
  const std::vector<TTaskProgram> expected = {{kBlankPath, kQuotedArguments}, {"%SystemRoot%\\notepad.exe", ""}};
  EXPECT_EQ(listed->programs, expected);
  EXPECT_EQ(listed->other_actions, 0u);
}

TEST_P(ScheduledTasksContract, ADisabledBootTaskInASubfolderIsListedAsDisabled) {
  Register({"Sub\\Deeper", Task("Boot task", {TTaskTriggerKind::Boot}, false)});
  if (IsSkipped()) return;
  const std::optional<TScheduledTask> listed = Find("\\Sub\\Deeper\\Boot task");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->enabled);
  EXPECT_TRUE(listed->at_boot);
  EXPECT_FALSE(listed->at_logon);
}

TEST_P(ScheduledTasksContract, AFoldersTasksComeBeforeItsSubfolders) {
  Register({"Sub", Task("Below", {TTaskTriggerKind::Logon})});
  Register({"", Task("Above", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  const std::vector<TScheduledTask> own = OwnTasks(driver_->tasks().Read());
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].path, driver_->Root() + "\\Above");
  EXPECT_EQ(own[1].path, driver_->Root() + "\\Sub\\Below");
}

TEST_P(ScheduledTasksContract, AHiddenTaskIsListed) {
  Register({"", Task("Hidden", {TTaskTriggerKind::Logon}), true});
  if (IsSkipped()) return;
  EXPECT_TRUE(Find("\\Hidden"));
}

TEST_P(ScheduledTasksContract, AnActionOfAnotherKindIsCountedNotListed) {
  TMemoryTask task = Task("Handler", {TTaskTriggerKind::Logon});
  task.actions.insert(task.actions.begin(), TMemoryTaskAction{false, "", ""});
  Register({"", task});
  if (IsSkipped()) return;
  const std::optional<TScheduledTask> listed = Find("\\Handler");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->other_actions, 1u);
  const std::vector<TTaskProgram> expected = {{kBlankPath, kQuotedArguments}};
  EXPECT_EQ(listed->programs, expected);
}

TEST_P(ScheduledTasksContract, A32KiBProgramPathIsKeptWhole) {
  const std::string path = "C:\\" + std::string(32 * 1024, 'p') + ".exe";
  Register({"", {"Long", true, {TTaskTriggerKind::Logon}, {{true, path, std::string(8000, 'a')}}}});
  if (IsSkipped()) return;
  const std::optional<TScheduledTask> listed = Find("\\Long");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->programs.size(), 1u);
  EXPECT_EQ(listed->programs[0].path, path);
  EXPECT_EQ(listed->programs[0].arguments.size(), 8000u);
}

// The folders below the test's own one (which is one level below the root) down to a depth.
std::string FolderAtDepth(int depth) {
  std::string folder = "d";
  for (int level = 3; level <= depth; ++level) folder.append("\\d");
  return folder;
}

TEST_P(ScheduledTasksContract, FoldersBeyondTheDepthBoundAreSkippedAndCounted) {
  if (const std::string why = driver_->AddFolder(FolderAtDepth(kMaxTaskFolderDepth)); !why.empty()) GTEST_SKIP() << why;
  const TScheduledTaskList at_bound = driver_->tasks().Read();
  ASSERT_TRUE(at_bound.Ok()) << at_bound.error.operation << " " << at_bound.error.code;
  if (const std::string why = driver_->AddFolder(FolderAtDepth(kMaxTaskFolderDepth + 3)); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const TScheduledTaskList beyond = driver_->tasks().Read();
  ASSERT_TRUE(beyond.Ok()) << beyond.error.operation << " " << beyond.error.code;
  // The folder just beyond the bound counts once; what lies below it is not even seen.
  EXPECT_EQ(beyond.skipped_folders, at_bound.skipped_folders + 1);
}

TEST_P(ScheduledTasksContract, ATaskAtTheDepthBoundIsListedOneBelowIsNot) {
  Register({FolderAtDepth(kMaxTaskFolderDepth), Task("At the bound", {TTaskTriggerKind::Logon})});
  Register({FolderAtDepth(kMaxTaskFolderDepth + 1), Task("Beyond", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  const std::vector<TScheduledTask> own = OwnTasks(driver_->tasks().Read());
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].path, driver_->Root() + "\\" + FolderAtDepth(kMaxTaskFolderDepth) + "\\At the bound");
}

TEST_P(ScheduledTasksContract, AnUnreadableFolderIsSkippedAndCountedAndTheRestIsRead) {
  Register({"Closed", Task("Inside", {TTaskTriggerKind::Logon})});
  Register({"Open", Task("Readable", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  const TScheduledTaskList before = driver_->tasks().Read();
  if (const std::string why = driver_->RefuseFolder("Closed"); !why.empty()) GTEST_SKIP() << why;
  const TScheduledTaskList answer = driver_->tasks().Read();
  const std::vector<TScheduledTask> own = OwnTasks(answer);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].path, driver_->Root() + "\\Open\\Readable");
  EXPECT_EQ(answer.skipped_folders, before.skipped_folders + 1);
}

TEST_P(ScheduledTasksContract, ATaskWhoseDefinitionCannotBeReadIsSkippedAndCounted) {
  Register({"", Task("Damaged", {TTaskTriggerKind::Logon})});
  Register({"", Task("Whole", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  const TScheduledTaskList before = driver_->tasks().Read();
  if (const std::string why = driver_->DamageTask("", "Damaged"); !why.empty()) GTEST_SKIP() << why;
  const TScheduledTaskList answer = driver_->tasks().Read();
  const std::vector<TScheduledTask> own = OwnTasks(answer);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].path, driver_->Root() + "\\Whole");
  EXPECT_EQ(answer.skipped_tasks, before.skipped_tasks + 1);
}

TEST_P(ScheduledTasksContract, AnUnavailableSchedulerFailsTheWholeRead) {
  Register({"", Task("Any", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  if (const std::string why = driver_->MakeUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const TScheduledTaskList answer = driver_->tasks().Read();
  EXPECT_FALSE(answer.Ok());
  EXPECT_TRUE(answer.tasks.empty());
  EXPECT_NE(std::string(answer.error.operation), "");
}

TEST_P(ScheduledTasksContract, TheWalkStopsAtTheTaskBoundAndSaysSo) {
  Register({"A", Task("First", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  if (const std::string why = driver_->RegisterMany("B", kMaxTasksVisited); !why.empty()) GTEST_SKIP() << why;
  Register({"C", Task("After the bound", {TTaskTriggerKind::Logon})});
  const TScheduledTaskList answer = driver_->tasks().Read();
  EXPECT_TRUE(answer.cut_short);
  const std::vector<TScheduledTask> own = OwnTasks(answer);
  ASSERT_EQ(own.size(), kMaxTasksVisited);
  EXPECT_EQ(own.front().path, driver_->Root() + "\\A\\First");
  EXPECT_NE(own.back().path, driver_->Root() + "\\C\\After the bound");
}

TEST_P(ScheduledTasksContract, AReadFromAThreadOfItsOwnAnswersTheSame) {
  Register({"", Task("Threaded", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  std::vector<TScheduledTask> on_worker;
  {
    std::jthread worker([&] { on_worker = OwnTasks(driver_->tasks().Read()); });
  }
  EXPECT_EQ(on_worker, OwnTasks(driver_->tasks().Read()));
  ASSERT_EQ(on_worker.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Every, ScheduledTasksContract, ::testing::ValuesIn(TasksUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

#ifdef _WIN32
// A read leaves the calling thread's COM as it found it: a thread without COM has none after.
TEST(Win32ScheduledTasks, AReadUninitialisesTheComItInitialised) {
  std::jthread worker([] {
    const TScheduledTaskList answer = TWin32ScheduledTasks().Read();
    (void)answer.Ok();
    // A thread still in the apartment the read made would be refused a change of model.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(result, S_OK);
    if (SUCCEEDED(result)) ::CoUninitialize();
  });
}

// A thread already in the multithreaded apartment keeps it, and the read works there.
TEST(Win32ScheduledTasks, AReadWorksOnAThreadInTheMultithreadedApartment) {
  std::jthread worker([] {
    ASSERT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    const TScheduledTaskList answer = TWin32ScheduledTasks().Read();
    EXPECT_TRUE(answer.Ok()) << answer.error.operation << " " << answer.error.code;
    // Still multithreaded: asking for it again is answered "already".
    EXPECT_EQ(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    ::CoUninitialize();
    ::CoUninitialize();
  });
}
#endif

}  // namespace
