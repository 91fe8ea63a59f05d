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
#include "platform/win32/win32_scheduled_tasks.h"
#include "tests/support/task_registrar.h"
#endif

namespace {

// A task as a test registers it. The folder is below the test's own folder ("" is that folder).
struct TTaskSetup {
  std::string folder;
  TMemoryTask task;
  // Only the Win32 driver passes this on, to its registrar; the in-memory driver registers the
  // task without it.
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
  // The state of a task of the test's folder ("\Sub\Name"), read back by its name, whatever its
  // triggers; none where it cannot be read.
  virtual std::optional<bool> EnabledOf(const std::string& path) = 0;
  // Whether a task's new state is kept: not by Wine 8, whose IRegisteredTask::put_Enabled answers
  // success and changes nothing.
  virtual bool KeepsANewState() const { return true; }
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
  std::optional<bool> EnabledOf(const std::string& path) override { return tasks_.Enabled(Root() + path); }

 private:
  TMemoryScheduledTasks tasks_;
};

#ifdef _WIN32
class TWin32TasksDriver final : public TTasksDriver {
 public:
  TScheduledTasks& tasks() override { return tasks_; }

  std::string Register(const TTaskSetup& setup) override {
    std::string folder_path = Root();
    if (!setup.folder.empty()) folder_path.append("\\").append(setup.folder);
    return registrar_.Register(folder_path, setup.task, setup.hidden);
  }
  std::string AddFolder(const std::string& folder) override { return registrar_.MakeFolder(Root() + "\\" + folder); }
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
  std::optional<bool> EnabledOf(const std::string& path) override {
    const std::string full = Root() + path;
    const std::size_t last = full.rfind('\\');
    return registrar_.Enabled(full.substr(0, last), full.substr(last + 1));
  }
  bool KeepsANewState() const override {
    return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr;
  }

 private:
  // Declared before tasks_, so it is destroyed after it: members go in reverse order of
  // declaration.
  TTaskRegistrar registrar_;
  TWin32ScheduledTasks tasks_;
};
#endif

// One implementation to run the contract against. It holds a factory instead of a driver because
// test parameters are copied and a driver held by unique_ptr cannot be.
struct TTasksUnderTest {
  std::string name;
  std::function<std::unique_ptr<TTasksDriver>()> make;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const TTasksUnderTest& tasks, std::ostream* out) { *out << tasks.name; }

// Called when the suite is instantiated, before any test runs, so it only lists factories. The
// names become test name suffixes and therefore have to be unique and made of letters, digits or
// underscores.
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
  // GoogleTest makes a new fixture for each test, so every test starts with a driver of its own
  // and an in-memory scheduler that no other test has filled.
  void SetUp() override { driver_ = GetParam().make(); }

  // GTEST_SKIP returns from this helper only, not from the test that called it. A test must
  // therefore check IsSkipped() itself before it relies on the task; one check after several calls
  // is enough, since the skip stays recorded.
  void Register(const TTaskSetup& setup) {
    const std::string why = driver_->Register(setup);
    if (!why.empty()) GTEST_SKIP() << why;
  }
  // The tasks of the test's own folder, of a read that must succeed.
  std::vector<TScheduledTask> OwnTasks(const TScheduledTaskList& answer) const {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void. After a failed read the filter below still runs on whatever tasks the answer holds.
    EXPECT_TRUE(answer.Ok()) << answer.error.operation << " " << answer.error.code;
    std::vector<TScheduledTask> own;
    for (const TScheduledTask& task : answer.tasks) {
      // rfind with position 0 tests for a prefix. The closing backslash matters: without it, the
      // folder of process 12 would also claim "\Orvella contract 123\Task", left by or belonging
      // to a test run beside this one.
      if (task.path.rfind(driver_->Root() + "\\", 0) == 0) own.push_back(task);
    }
    return own;
  }
  // Takes the path below the test's own folder with its leading backslash, such as
  // "\Sub\Deeper\Boot task". Each call reads the scheduler anew, so it sees what was registered up
  // to then.
  std::optional<TScheduledTask> Find(const std::string& path) const {
    for (const TScheduledTask& task : OwnTasks(driver_->tasks().Read())) {
      if (task.path == driver_->Root() + path) return task;
    }
    return std::nullopt;
  }

  std::unique_ptr<TTasksDriver> driver_;
};

// Blanks in both the folder and the file name show up a reader that splits a program path at
// blanks.
const std::string kBlankPath = "C:\\Program Files\\Orvella Test\\up date.exe";
// Double and single quotes, two blanks in a row and an empty quoted argument: any trimming,
// splitting or requoting on the way would change this string and fail the comparison.
const std::string kQuotedArguments = "/run \"C:\\Data Folder\\a b.txt\" --name='x y'  \"\"";

TMemoryTask Task(std::string name, std::vector<TMemoryTrigger> triggers, bool enabled = true) {
  return {std::move(name), enabled, std::move(triggers), {{true, kBlankPath, kQuotedArguments}}};
}

// Which tasks are listed, by their triggers.
struct TTriggerCase {
  const char* name;
  std::vector<TMemoryTrigger> triggers;
  bool listed;
  bool at_logon;
  bool at_boot;
};

constexpr bool kOff = false;  // a trigger the task has, switched off

TEST_P(ScheduledTasksContract, ATaskIsListedByItsTriggers) {
  const std::vector<TTriggerCase> cases = {
      {"Logon", {TTaskTriggerKind::Logon}, true, true, false},
      {"Boot", {TTaskTriggerKind::Boot}, true, false, true},
      {"TimeOnly", {TTaskTriggerKind::Time}, false, false, false},
      {"IdleOnly", {TTaskTriggerKind::Other}, false, false, false},
      {"TimeAndLogon", {TTaskTriggerKind::Time, TTaskTriggerKind::Logon}, true, true, false},
      {"BootAndLogon", {TTaskTriggerKind::Boot, TTaskTriggerKind::Logon}, true, true, true},
      {"NoTrigger", {}, false, false, false},
      // A switched-off trigger starts nothing: it neither lists the task nor names when it starts.
      {"LogonSwitchedOff", {{TTaskTriggerKind::Logon, kOff}}, false, false, false},
      {"BootSwitchedOff", {{TTaskTriggerKind::Boot, kOff}}, false, false, false},
      {"BootOnLogonOff", {TTaskTriggerKind::Boot, {TTaskTriggerKind::Logon, kOff}}, true, false, true},
      {"LogonOffAndOn", {{TTaskTriggerKind::Logon, kOff}, TTaskTriggerKind::Logon}, true, true, false},
      {"TimeOnBootOff", {TTaskTriggerKind::Time, {TTaskTriggerKind::Boot, kOff}}, false, false, false},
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
  // The environment variable must come back unexpanded and the missing arguments as "", which the
  // comparison below checks along with the order of the two actions.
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
  // Registered before the task above it on purpose: a reader that answered in order of
  // registration would give "Below" first and fail.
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
  // Put in front of the program, so the reader has to get past the foreign action and still list
  // what follows it.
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
  // 3 + 32768 + 4 = 32775 characters, just over 32 KiB, so a reader with a fixed buffer of that
  // size would cut the ".exe" off.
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
  // The test's own folder is level 1 and the first "d" is level 2, so the loop starts at 3. Depth
  // 2 gives "d" and depth 4 gives "d\d\d"; a depth below 2 also gives "d".
  for (int level = 3; level <= depth; ++level) folder.append("\\d");
  return folder;
}

TEST_P(ScheduledTasksContract, FoldersBeyondTheDepthBoundAreSkippedAndCounted) {
  if (const std::string why = driver_->AddFolder(FolderAtDepth(kMaxTaskFolderDepth)); !why.empty()) GTEST_SKIP() << why;
  // The baseline. A real scheduler may hold folders of its own that a read skips, so the test
  // compares the two counts instead of expecting a fixed number.
  const TScheduledTaskList at_bound = driver_->tasks().Read();
  ASSERT_TRUE(at_bound.Ok()) << at_bound.error.operation << " " << at_bound.error.code;
  // Reaches three levels past the bound, yet the count may rise by one only. A walk that went on
  // below the first folder it skips would add more.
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
  // One "\d" longer than the folder above, so it lies directly inside it, and the two tasks differ
  // only in which side of the bound they are on.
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
  // Read while "Closed" is still open to its reader, so that the difference of one further down
  // comes from the refusal alone.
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
  // Damaged only after the baseline read, in which the task was still whole. Its neighbour in the
  // same folder must survive, which shows that one bad definition does not cost the rest of the
  // folder.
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
  // Not passed through OwnTasks, which expects a successful read. Unlike a refused folder or a
  // damaged task, this failure is not counted and stepped over: the answer has no tasks and names
  // the operation that failed.
  const TScheduledTaskList answer = driver_->tasks().Read();
  EXPECT_FALSE(answer.Ok());
  EXPECT_TRUE(answer.tasks.empty());
  EXPECT_NE(std::string(answer.error.operation), "");
}

TEST_P(ScheduledTasksContract, TheWalkStopsAtTheTaskBoundAndSaysSo) {
  Register({"A", Task("First", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  // With N for the bound, "First" and these N tasks make N + 1, so the walk has to stop inside
  // "B", one task short of its end, before it gets to "C".
  if (const std::string why = driver_->RegisterMany("B", kMaxTasksVisited); !why.empty()) GTEST_SKIP() << why;
  Register({"C", Task("After the bound", {TTaskTriggerKind::Logon})});
  const TScheduledTaskList answer = driver_->tasks().Read();
  EXPECT_TRUE(answer.cut_short);
  const std::vector<TScheduledTask> own = OwnTasks(answer);
  // "First" and N - 1 tasks of "B". The sum only works out if no task from outside the test's
  // folder is visited before the bound is reached.
  ASSERT_EQ(own.size(), kMaxTasksVisited);
  EXPECT_EQ(own.front().path, driver_->Root() + "\\A\\First");
  EXPECT_NE(own.back().path, driver_->Root() + "\\C\\After the bound");
}

// A task switched by its path, whatever its triggers (the Task Scheduler of Wine makes no logon
// trigger, so these tasks have none: the state is read back by the task's name).
struct TSwitchCase {
  const char* name;
  bool registered_enabled;
  const char* path;  // as given to SetEnabled, below the test's folder; "" names none
  bool switch_to;
  TErrorKind error;
  bool enabled_after;
};

TEST_P(ScheduledTasksContract, SetEnabledSwitchesTheNamedTaskOnly) {
  const std::vector<TSwitchCase> cases = {
      {"Off", true, "\\Sub\\Off", false, TErrorKind::None, false},
      {"On", false, "\\Sub\\On", true, TErrorKind::None, true},
      {"Already off", false, "\\Sub\\Already off", false, TErrorKind::None, false},
      {"Letter case", true, "\\SUB\\LETTER CASE", false, TErrorKind::None, false},
      {"Other name", true, "\\Sub\\Other nam", false, TErrorKind::NotFound, true},
      {"No folder", true, "\\Nowhere\\No folder", false, TErrorKind::NotFound, true},
      {"The folder", true, "\\Sub", false, TErrorKind::NotFound, true},
      {"Trailing", true, "\\Sub\\Trailing\\", false, TErrorKind::NotFound, true},
  };
  for (const TSwitchCase& each : cases) {
    TMemoryTask task = Task(each.name, {}, each.registered_enabled);
    Register({"Sub", task});
    if (IsSkipped()) return;
  }
  // A task beside them that is never named keeps its state throughout.
  Register({"Sub", Task("Bystander", {}, true)});
  for (const TSwitchCase& each : cases) {
    SCOPED_TRACE(each.name);
    const TSystemError error = driver_->tasks().SetEnabled(driver_->Root() + each.path, each.switch_to);
    const std::optional<bool> after = driver_->EnabledOf(std::string("\\Sub\\") + each.name);
    ASSERT_TRUE(after);
    const bool a_change = each.error == TErrorKind::None && each.registered_enabled != each.switch_to;
    if (a_change && !driver_->KeepsANewState()) {
      // A change the scheduler does not keep is an error, never a success.
      EXPECT_TRUE(error.Failed());
      EXPECT_EQ(*after, each.registered_enabled);
      continue;
    }
    EXPECT_EQ(error.Kind(), each.error) << error.operation << " " << error.code;
    EXPECT_EQ(*after, each.enabled_after);
  }
  EXPECT_EQ(driver_->EnabledOf("\\Sub\\Bystander"), std::optional<bool>(true));
}

TEST_P(ScheduledTasksContract, SetEnabledKeepsTheTriggersAndListsTheNewState) {
  Register({"", Task("Listed", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  ASSERT_FALSE(driver_->tasks().SetEnabled(driver_->Root() + "\\Listed", false).Failed());
  const std::optional<TScheduledTask> listed = Find("\\Listed");
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->enabled);
  EXPECT_TRUE(listed->at_logon);
}

TEST_P(ScheduledTasksContract, SetEnabledOnAnUnavailableSchedulerFails) {
  Register({"", Task("Any", {})});
  if (IsSkipped()) return;
  if (const std::string why = driver_->MakeUnavailable(); !why.empty()) GTEST_SKIP() << why;
  EXPECT_TRUE(driver_->tasks().SetEnabled(driver_->Root() + "\\Any", false).Failed());
}

TEST_P(ScheduledTasksContract, AReadFromAThreadOfItsOwnAnswersTheSame) {
  Register({"", Task("Threaded", {TTaskTriggerKind::Logon})});
  if (IsSkipped()) return;
  std::vector<TScheduledTask> on_worker;
  {
    // The jthread joins when the inner block ends, so on_worker is complete before the main thread
    // reads it and needs no lock.
    std::jthread worker([&] { on_worker = OwnTasks(driver_->tasks().Read()); });
  }
  EXPECT_EQ(on_worker, OwnTasks(driver_->tasks().Read()));
  // Two empty answers would also compare equal; this makes sure the task was really found.
  ASSERT_EQ(on_worker.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Every, ScheduledTasksContract, ::testing::ValuesIn(TasksUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

#ifdef _WIN32
// A read leaves the calling thread's COM as it found it: a thread without COM has none after.
TEST(Win32ScheduledTasks, AReadUninitialisesTheComItInitialised) {
  // A new thread has no COM state of its own yet, whatever the main thread has done. Its
  // destructor joins at the end of the test, so the expectations inside still count for this test.
  std::jthread worker([] {
    const TScheduledTaskList answer = TWin32ScheduledTasks().Read();
    (void)answer.Ok();
    // A thread still in the apartment the read made would be refused a change of model.
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_OK means the thread had no COM before this call. S_FALSE would mean an initialisation in
    // the same model was left behind.
    EXPECT_EQ(result, S_OK);
    // Only a successful CoInitializeEx may be balanced by CoUninitialize.
    if (SUCCEEDED(result)) ::CoUninitialize();
  });
}

// A thread already in the multithreaded apartment keeps it, and the read works there.
TEST(Win32ScheduledTasks, AReadWorksOnAThreadInTheMultithreadedApartment) {
  std::jthread worker([] {
    // A failure here returns from the lambda only. This call and the repeated one below both
    // succeed, with S_OK and S_FALSE, and each needs its own CoUninitialize, hence the two at the
    // end.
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
