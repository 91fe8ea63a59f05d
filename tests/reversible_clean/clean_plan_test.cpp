// The clean's plan over an in-memory workstation: which values it deletes and which it leaves, and
// which processes it will end, each checked on the handle it holds.
#include "reversible_clean/clean_plan.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/memory_workstation.h"

namespace {

using namespace std::string_literals;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunOnceEx = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnceEx";
const std::string kService = "System\\CurrentControlSet\\Services\\Spooler";

class CleanPlan : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  void Put(TRootKey root, const std::string& path, const std::string& name, const std::string& text) {
    PutRegistryText(registry_, root, path, name, text);
  }

  // A running program with a window, started from the image.
  std::uint32_t Run(const std::string& image) {
    const std::string exe = image.substr(image.rfind('\\') + 1);
    const std::uint32_t process = desktop_.AddProcess(exe);
    desktop_.SetImagePath(process, image);
    desktop_.AddWindow(process, exe);
    return process;
  }

  std::vector<TCleanTarget> Plan(const std::map<std::string, std::string>& environment = {}) {
    return PlanStartupClean({}, [environment](std::string_view name) -> std::optional<std::string> {
      const auto found = environment.find(std::string(name));
      if (found == environment.end()) return std::nullopt;
      return found->second;
    });
  }

  static std::vector<std::uint32_t> Ids(const TCleanTarget& target) {
    std::vector<std::uint32_t> ids;
    for (const TCleanProcess& process : target.processes) ids.push_back(process.process_id);
    return ids;
  }
};

// Two entries naming one program must not end one process twice, nor wait for it twice.
TEST_F(CleanPlan, AProcessIsListedWithTheFirstValueThatNamesItsProgramOnly) {
  const std::uint32_t updater = Run("C:\\Tools\\updater.exe");
  Put(TRootKey::CurrentUser, kRun, "Updater", "C:\\Tools\\updater.exe");
  Put(TRootKey::LocalMachine, kRun, "Updater", "c:\\tools\\UPDATER.EXE /silent");
  const std::vector<TCleanTarget> plan = Plan();
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(Ids(plan[0]), std::vector<std::uint32_t>{updater});
  EXPECT_TRUE(plan[0].processes[0].process) << "held from the check on";
  EXPECT_TRUE(plan[1].processes.empty());
}

// A process of another folder's file of the same name is that other entry's to end; so it is when
// the first entry's file cannot be compared with it (it does not take the process the other's is).
TEST_F(CleanPlan, AProcessIsListedWithTheValueWhoseFileItRuns) {
  for (const bool first_refused : {false, true}) {
    SCOPED_TRACE(first_refused ? "the first value's file refused" : "both files there");
    TMemoryDesktop desktop;
    TScopedDesktop installed(desktop);
    desktop.AddFileName("C:\\A\\tool.exe", "C:\\A\\tool.exe");
    if (first_refused) desktop.RefuseFile("C:\\A\\tool.exe", kErrorAccessDenied);
    const std::uint32_t b = desktop.AddProcess("tool.exe");
    desktop.SetImagePath(b, "C:\\B\\tool.exe");
    desktop.AddWindow(b, "tool");
    Put(TRootKey::CurrentUser, kRun, "A", "C:\\A\\tool.exe");
    Put(TRootKey::LocalMachine, kRun, "B", "C:\\B\\tool.exe");
    const std::vector<TCleanTarget> plan = Plan();
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_TRUE(plan[0].processes.empty());
    EXPECT_EQ(Ids(plan[1]), std::vector<std::uint32_t>{b});
    EXPECT_TRUE(plan[1].processes[0].process) << "held, to be ended";
  }
}

struct TImageCase {
  const char* label;
  std::string command;
  std::string image;
  bool ended;
};

TEST_F(CleanPlan, ACommandWithAFullPathEndsOnlyProcessesOfThatFile) {
  const TImageCase cases[] = {
      {"the same file", "\"C:\\Tools\\tool.exe\" /tray", "C:\\Tools\\TOOL.EXE", true},
      {"another folder", "C:\\Tools\\tool.exe", "C:\\Users\\Public\\tool.exe", false},
      {"environment expanded", "%ProgramFiles%\\Tool\\tool.exe", "C:\\Program Files\\Tool\\tool.exe", true},
      {"unset variable: no full path, by file name", "%Nowhere%\\tool.exe", "C:\\Nowhere\\tool.exe", true},
      {"a share", "\\\\server\\apps\\tool.exe", "\\\\server\\apps\\tool.exe", true},
      {"no folder: by file name", "tool.exe -q", "C:\\Anywhere\\tool.exe", true},
      {"a relative folder: by file name", "bin\\tool.exe", "D:\\bin\\tool.exe", true},
      // Before, these spellings of the running file were taken for another file's: Delete only.
      {"a \".\" in the path", "C:\\Tools\\.\\tool.exe", "C:\\Tools\\tool.exe", true},
      {"forward slashes", "C:/Tools/tool.exe", "C:\\Tools\\tool.exe", true},
      {"a \"..\" and doubled separators", "c:\\tools\\sub\\..\\\\TOOL.EXE", "C:\\Tools\\tool.exe", true},
      {"a share, spelt otherwise", "//server/apps/./tool.exe", "\\\\SERVER\\apps\\tool.exe", true},
      {"another folder's file, spelt alike", "C:/Tools/../Other/tool.exe", "C:\\Tools\\tool.exe", false},
  };
  for (const TImageCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryDesktop desktop;
    TScopedDesktop installed(desktop);
    const std::uint32_t process = desktop.AddProcess("tool.exe");
    desktop.SetImagePath(process, c.image);
    desktop.AddWindow(process, "tool");
    Put(TRootKey::CurrentUser, kRun, "Tool", c.command);
    const std::vector<TCleanTarget> plan = Plan({{"ProgramFiles", "C:\\Program Files"}});
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].processes.size(), c.ended ? 1u : 0u);
  }
}

// Letters outside ASCII were matched by their bytes: the entry "C:\Программы\ТЕСТ.exe" went,
// while the "тест.exe" it started ran on. Names and paths match as the system matches them.
TEST_F(CleanPlan, AProgramInAnyAlphabetIsFoundWhateverTheCaseOfItsLetters) {
  struct TCase {
    const char* label;
    std::string command;
    std::string exe;  // as the snapshot names it
    std::string image;
    bool ended;
  };
  const TCase cases[] = {
      {"a full path", "C:\\Программы\\ТЕСТ.exe", "тест.exe", "C:\\программы\\тест.exe", true},
      {"a full path, spelt otherwise", "c:/ПРОГРАММЫ/./Тест.EXE /q", "ТЕСТ.EXE", "C:\\Программы\\тест.exe", true},
      {"a bare name", "ΑΒΓ.EXE /tray", "αβγ.exe", "D:\\Εργαλεία\\αβγ.exe", true},
      {"a share", "\\\\server\\ÜBER\\ÄPP.exe", "äpp.exe", "\\\\SERVER\\über\\äpp.exe", true},
      {"another folder", "C:\\Программы\\ТЕСТ.exe", "тест.exe", "C:\\Другие\\тест.exe", false},
      {"the dotless i is its own letter", "C:\\Tools\\ındır.exe", "INDIR.EXE", "C:\\Tools\\INDIR.EXE", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryDesktop desktop;
    TScopedDesktop installed(desktop);
    const std::uint32_t process = desktop.AddProcess(c.exe);
    desktop.SetImagePath(process, c.image);
    desktop.AddWindow(process, "program");
    Put(TRootKey::CurrentUser, kRun, "Program", c.command);
    const std::vector<TCleanTarget> plan = Plan();
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(Ids(plan[0]), c.ended ? std::vector<std::uint32_t>{process} : std::vector<std::uint32_t>{});
    if (c.ended) {
      EXPECT_TRUE(plan[0].processes[0].process) << "held from the check on";
    }
  }
}

// A short name and a hard link are other names of one file: the files, not the names, tell.
TEST_F(CleanPlan, AFullPathIsComparedWithTheImageAsAFile) {
  desktop_.AddFileName("C:\\PROGRA~1\\Tool\\TOOLSE~1.EXE", "C:\\Program Files\\Tool\\toolsetup.exe");
  desktop_.AddFileName("D:\\links\\other.exe", "C:\\Program Files\\Tool\\toolsetup.exe");
  const std::uint32_t long_named = Run("C:\\Program Files\\Tool\\toolsetup.exe");
  // Started by its short name: the snapshot shows that name.
  const std::uint32_t short_named = desktop_.AddProcess("TOOLSE~1.EXE");
  desktop_.SetImagePath(short_named, "C:\\PROGRA~1\\Tool\\TOOLSE~1.EXE");
  desktop_.AddWindow(short_named, "short");
  Put(TRootKey::CurrentUser, kRun, "Short", "C:\\PROGRA~1\\Tool\\TOOLSE~1.EXE /q");
  std::vector<TCleanTarget> plan = Plan();
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(Ids(plan[0]), (std::vector<std::uint32_t>{long_named, short_named}));
  for (const TCleanProcess& process : plan[0].processes) EXPECT_TRUE(process.process) << process.process_id;

  Put(TRootKey::CurrentUser, kRun, "Short", "C:\\Program Files\\Tool\\toolsetup.exe");
  PutRegistryText(registry_, TRootKey::LocalMachine, kRun, "Link", "D:\\links\\other.exe");
  plan = Plan();
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(Ids(plan[0]), (std::vector<std::uint32_t>{long_named, short_named}));
  EXPECT_TRUE(plan[1].processes.empty()) << "a process is listed with the first value whose file it runs";
}

struct TUntoldCase {
  const char* label;
  std::string command;
  std::function<void(TMemoryDesktop&, std::uint32_t process)> shape;
  bool listed;
  std::optional<TUnmatched> unmatched;  // why, for a process listed and left
};

// Where the files cannot be compared, a process of the program's name is named and left running,
// never passed over while its entry goes.
TEST_F(CleanPlan, AProcessOfTheProgramsNameThatCannotBeMatchedIsNamedAndLeft) {
  const TUntoldCase cases[] = {
      {"the value's file is refused", "C:\\Tools\\tool.exe",
       [](TMemoryDesktop& desktop, std::uint32_t) { desktop.RefuseFile("C:\\Tools\\tool.exe", kErrorAccessDenied); },
       true, TUnmatched{TUnmatchedBecause::ProgramNotOpened, "c:\\tools\\tool.exe", 5}},
      {"the process's file is refused", "C:\\Tools\\tool.exe",
       [](TMemoryDesktop& desktop, std::uint32_t) {
         desktop.AddFileName("C:\\Tools\\tool.exe", "C:\\Tools\\tool.exe");
         desktop.RefuseFile("D:\\Other\\tool.exe", kErrorAccessDenied);
       },
       true, TUnmatched{TUnmatchedBecause::ImageNotOpened, "D:\\Other\\tool.exe", 5}},
      {"the process's file is refused, its path spelt as the value's", "D:/Other/./tool.exe",
       [](TMemoryDesktop& desktop, std::uint32_t) { desktop.RefuseFile("D:\\Other\\tool.exe", kErrorAccessDenied); },
       true, std::nullopt},
      {"no file where the value points", "C:\\Gone\\tool.exe",
       [](TMemoryDesktop& desktop, std::uint32_t) { desktop.RefuseFile("C:\\Gone\\tool.exe", kErrorFileNotFound); },
       false, std::nullopt},
      {"a share's path, spelt otherwise", "\\\\server\\apps\\tool.exe", [](TMemoryDesktop&, std::uint32_t) {}, true,
       TUnmatched{TUnmatchedBecause::ProgramOnShare, "\\\\server\\apps\\tool.exe"}},
      {"the process cannot be opened", "C:\\Tools\\tool.exe",
       [](TMemoryDesktop& desktop, std::uint32_t process) {
         desktop.SetEnding(process, TMemoryDesktop::TEnding::DenyOpen);
       },
       true, std::nullopt},
  };
  for (const TUntoldCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryDesktop desktop;
    TScopedDesktop installed(desktop);
    const std::uint32_t process = desktop.AddProcess("tool.exe");
    desktop.SetImagePath(process, "D:\\Other\\tool.exe");
    desktop.AddWindow(process, "tool");
    c.shape(desktop, process);
    Put(TRootKey::CurrentUser, kRun, "Tool", c.command);
    const std::vector<TCleanTarget> plan = Plan();
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_EQ(plan[0].processes.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    const TCleanProcess& listed = plan[0].processes[0];
    EXPECT_EQ(listed.unmatched, c.unmatched);
    // A process spelt as the value's is its program, and is to be ended.
    const bool matched = !c.unmatched && std::string(c.label).find("spelt") != std::string::npos;
    EXPECT_EQ(listed.protection, matched ? TProcessProtection::None : TProcessProtection::Unknown);
    EXPECT_EQ(listed.process != nullptr, matched);
  }
}

// The window's process id was taken from a snapshot: by the time it is opened it may be another
// program's, and the handle, not the snapshot, says whose.
TEST_F(CleanPlan, AProcessIsCheckedOnItsHandle) {
  const std::uint32_t impostor = desktop_.AddProcess("tool.exe");
  desktop_.AddWindow(impostor, "tool");
  desktop_.SetImagePath(impostor, "C:\\Windows\\System32\\lsass.exe");
  const std::uint32_t other_session = Run("C:\\Tools\\tool.exe");
  desktop_.SetProtection(other_session, TProcessProtection::OtherSession);
  const std::uint32_t unreadable = Run("C:\\Tools\\tool.exe");
  desktop_.SetImagePath(unreadable, "");
  Put(TRootKey::CurrentUser, kRun, "Tool", "tool.exe");
  const std::vector<TCleanTarget> plan = Plan();
  ASSERT_EQ(plan.size(), 1u);
  ASSERT_EQ(Ids(plan[0]), (std::vector<std::uint32_t>{other_session, unreadable}));
  EXPECT_EQ(plan[0].processes[0].protection, TProcessProtection::OtherSession);
  EXPECT_EQ(plan[0].processes[1].protection, TProcessProtection::Unknown);
  for (const TCleanProcess& process : plan[0].processes) EXPECT_FALSE(process.process) << "a process left is not held";
}

struct TLeftCase {
  const char* label;
  TRootKey root;
  std::string path;
  TLeaveReason left_because;
};

TEST_F(CleanPlan, ValuesUndoCouldNotPutBackAreLeftWithTheirProgram) {
  const TLeftCase cases[] = {
      {"a file type's open command", TRootKey::LocalMachine, "SOFTWARE\\Classes\\exefile\\shell\\open\\command",
       TLeaveReason::NotUndoKey},
      {"a driver list", TRootKey::LocalMachine, "System\\CurrentControlSet\\Control\\VMM32Files",
       TLeaveReason::NotUndoKey},
      {"a driver key", TRootKey::LocalMachine, "System\\CurrentControlSet\\services\\VxD\\Sub",
       TLeaveReason::NotUndoKey},
  };
  for (const TLeftCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryRegistry registry;
    TScopedRegistry installed(registry);
    PutRegistryText(registry, c.root, c.path, "x", "c:\\x\\x.exe");
    Run("c:\\x\\x.exe");
    const std::vector<TCleanTarget> plan = Plan();
    ASSERT_EQ(plan.size(), 1u);
    ASSERT_TRUE(plan[0].left_because.has_value());
    EXPECT_EQ(plan[0].left_because->reason, c.left_because);
    EXPECT_TRUE(plan[0].processes.empty());
  }
}

// An ordinary user writes HKCU: a link there to a service's key must not make the clean delete
// the service's ImagePath.
TEST_F(CleanPlan, AStartupKeyThatIsARegistryLinkIsLeftAndNamed) {
  Put(TRootKey::LocalMachine, kService, "ImagePath", "c:\\windows\\system32\\spoolsv.exe");
  registry_.AddLink(TRootKey::CurrentUser, kRunOnceEx, TRootKey::LocalMachine, kService);
  Put(TRootKey::CurrentUser, kRun + "\\Sub", "v", "c:\\sub.exe");
  registry_.AddLink(TRootKey::CurrentUser, kRun + "\\Linked", TRootKey::LocalMachine, kService);
  const std::vector<TCleanTarget> plan = Plan();
  std::vector<std::string> left;
  for (const TCleanTarget& target : plan) {
    // Key names as the locations spell them ("SOFTWARE\\..."), letter case aside.
    if (target.left_because) {
      EXPECT_EQ(target.left_because->reason, TLeaveReason::RegistryLink);
      left.push_back(ToLowerAscii(target.entry.path + ": " + target.left_because->asked_key + " -> " + target.entry.key));
    }
  }
  const std::string service = "HKEY_LOCAL_MACHINE\\" + kService;
  EXPECT_EQ(left, (std::vector<std::string>{
                      ToLowerAscii(kRun + "\\Linked: HKEY_CURRENT_USER\\" + kRun + "\\Linked -> " + service),
                      ToLowerAscii(kRunOnceEx + ": HKEY_CURRENT_USER\\" + kRunOnceEx + " -> " + service),
                  }));
  ASSERT_EQ(plan.size(), 3u) << "the real subkey's value is cleaned";
}

// keep.ini holds one row per line: a command with a line end, kept on the form, read back as two
// other rows, and the next clean deleted the entry the operator had kept.
TEST_F(CleanPlan, ACommandWithALineEndIsLeftWithItsProgram) {
  for (const char* command : {"c:\\t\\one.exe\nc:\\kept.exe", "c:\\t\\cr.exe\rx"}) {
    TMemoryRegistry registry;
    TScopedRegistry installed(registry);
    PutRegistryText(registry, TRootKey::CurrentUser, kRun, "Split", command);
    const std::vector<TCleanTarget> plan = Plan();
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].left_because, (TLeftBecause{TLeaveReason::LineEnd, 0, {}}));
  }
}

TEST(EnvironmentReferences, AreExpandedAsTheSystemExpandsThem) {
  const TEnvironment environment = [](std::string_view name) -> std::optional<std::string> {
    if (name == "A") return "alpha";
    if (name == "EMPTY") return "";
    return std::nullopt;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"%A%\\x.exe", "alpha\\x.exe"},     {"%A%%A%", "alphaalpha"},        {"%unset%\\x", "%unset%\\x"},
      {"100% sure %A%", "100% sure alpha"}, {"%%A%", "%alpha"},           {"%A", "%A"},
      {"%EMPTY%x", "x"},                  {"", ""},
  };
  for (const auto& [text, expanded] : cases) EXPECT_EQ(ExpandEnvironmentReferences(text, environment), expanded) << text;
}

}  // namespace
