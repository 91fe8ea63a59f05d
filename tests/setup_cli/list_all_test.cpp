// list /all: after the registry's startup entries and the windows, every item of the two Startup
// folders, every task that starts at logon or boot and every service that starts by itself, each
// in the columns where it means what it means for a startup entry. A source that fails or hangs
// is named and left out; the others are still printed.
#include <nlohmann/json.hpp>

#include "platform/memory/memory_autostart_services.h"
#include "platform/memory/memory_scheduled_tasks.h"
#include "platform/memory/memory_startup_folders.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/inventory.h"
#include "tests/setup_cli/cli_fixture.h"
#include "tests/support/release_gate.h"

namespace {

constexpr char kApprovedFolder[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";
constexpr char16_t kUserFolder[] = u"C:\\Users\\op\\Start Menu\\Programs\\Startup";
constexpr char16_t kCommonFolder[] = u"C:\\ProgramData\\Start Menu\\Programs\\Startup";

// A Task Scheduler that hangs until the test lets it answer.
class THungTasks final : public TScheduledTasks {
 public:
  TScheduledTaskList Read() const override {
    gate_.Wait();
    return {};
  }
  TSystemError SetEnabled(std::string_view, bool) override { return {}; }
  void Release() { gate_.Release(); }

 private:
  TReleaseGate gate_;
};

class ListAllTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    sources_.folders.AddFolder(TStartupFolder::CurrentUser, kUserFolder);
    sources_.folders.AddFolder(TStartupFolder::AllUsers, kCommonFolder);
  }

  // The rows of the other sources, read now.
  TOtherSourceRows Read(std::chrono::milliseconds bound = kSourceReadBound) {
    TOtherSources sources(bound);
    return sources.Collect();
  }

  static TInventoryRow Row(std::initializer_list<std::pair<std::string TInventoryRow::*, std::string>> fields) {
    TInventoryRow row;
    for (const auto& [column, text] : fields) row.*column = text;
    return row;
  }
};

// The text fields the other sources fill, as the cases name them.
constexpr auto kKind = &TInventoryRow::kind;
constexpr auto kRow = &TInventoryRow::row;
constexpr auto kKey = &TInventoryRow::key;
constexpr auto kValue = &TInventoryRow::value;
constexpr auto kType = &TInventoryRow::type;
constexpr auto kApproved = &TInventoryRow::startup_approved;
constexpr auto kProgram = &TInventoryRow::program;
constexpr auto kArguments = &TInventoryRow::arguments;

TEST_F(ListAllTest, EachKindFillsTheColumnsWhereTheyMeanWhatTheyMeanForAStartupEntry) {
  sources_.folders.PutShortcut(TStartupFolder::CurrentUser, u"Sync.lnk", u"C:\\Program Files\\Sync\\Sync.EXE",
                               u"/tray \"x y\"");
  sources_.folders.PutFile(TStartupFolder::AllUsers, u"notes.bat");
  sources_.tasks.AddTask("\\Vendor", {"Updater",
                                      true,
                                      {TTaskTriggerKind::Logon},
                                      {{true, "%ProgramFiles%\\U\\up.exe", "/q"}, {true, "c:\\u\\two.exe", ""}}});
  sources_.tasks.AddTask(
      "\\", {"AtBoot", false, {TTaskTriggerKind::Boot, TTaskTriggerKind::Logon}, {{true, "\"c:\\b b\\b.exe\"", "-x"}}});
  sources_.tasks.AddTask("\\", {"Handler", true, {TTaskTriggerKind::Logon}, {{false, "", ""}}});
  sources_.tasks.AddTask("\\", {"Nightly", true, {TTaskTriggerKind::Time}, {{true, "c:\\n.exe", ""}}});
  // Its only logon trigger is switched off: it starts nothing, and gives no row.
  sources_.tasks.AddTask("\\", {"SwitchedOff", true, {{TTaskTriggerKind::Logon, false}}, {{true, "c:\\off.exe", ""}}});
  sources_.services.AddService({"Agent", "The agent", "\"C:\\Agent\\agent.exe\" -service", kServiceAutoStart});
  sources_.services.AddService({"Later", "", "C:\\later.exe", kServiceAutoStart, true});
  sources_.services.AddService({"Manual", "", "C:\\manual.exe", kServiceDemandStart});
  sources_.services.AddService({"Plain", "", "C:\\Program Files\\P\\p.exe -k x", kServiceAutoStart});

  const TOtherSourceRows read = Read();
  const std::string user_folder = "C:\\Users\\op\\Start Menu\\Programs\\Startup";
  const std::string services = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";
  const std::vector<TInventoryRow> expected = {
      Row({{kKind, "folder"},
           {kRow, "\"c:\\program files\\sync\\sync.exe\" /tray \"x y\""},
           {kKey, user_folder},
           {kValue, "Sync.lnk"},
           {kType, "shortcut"},
           {kProgram, "C:\\Program Files\\Sync\\Sync.EXE"},
           {kArguments, "/tray \"x y\""}}),
      // Quoted where it has a blank, with arguments or without: one rule for every program.
      Row({{kKind, "folder"},
           {kRow, "\"c:\\programdata\\start menu\\programs\\startup\\notes.bat\""},
           {kKey, "C:\\ProgramData\\Start Menu\\Programs\\Startup"},
           {kValue, "notes.bat"},
           {kType, "file"},
           {kProgram, "C:\\ProgramData\\Start Menu\\Programs\\Startup\\notes.bat"}}),
      // A quoted program stays as the task keeps it; a task that starts no program still shows.
      Row({{kKind, "task"},
           {kRow, "\"c:\\b b\\b.exe\" -x"},
           {kKey, "\\AtBoot"},
           {kType, "logon+boot"},
           {kApproved, "disabled"},
           {kProgram, "\"c:\\b b\\b.exe\""},
           {kArguments, "-x"}}),
      Row({{kKind, "task"}, {kKey, "\\Handler"}, {kType, "logon"}, {kApproved, "enabled"}}),
      Row({{kKind, "task"},
           {kRow, "%programfiles%\\u\\up.exe /q"},
           {kKey, "\\Vendor\\Updater"},
           {kType, "logon"},
           {kApproved, "enabled"},
           {kProgram, "%ProgramFiles%\\U\\up.exe"},
           {kArguments, "/q"}}),
      Row({{kKind, "task"},
           {kRow, "c:\\u\\two.exe"},
           {kKey, "\\Vendor\\Updater"},
           {kType, "logon"},
           {kApproved, "enabled"},
           {kProgram, "c:\\u\\two.exe"}}),
      Row({{kKind, "service"},
           {kRow, "\"c:\\agent\\agent.exe\" -service"},
           {kKey, services + "Agent"},
           {kValue, "Agent"},
           {kType, "auto"},
           {kProgram, "\"C:\\Agent\\agent.exe\" -service"}}),
      Row({{kKind, "service"},
           {kRow, "c:\\later.exe"},
           {kKey, services + "Later"},
           {kValue, "Later"},
           {kType, "delayed-auto"},
           {kProgram, "C:\\later.exe"}}),
      // The service manager's one command line is taken as it is: quoting it would make it another.
      Row({{kKind, "service"},
           {kRow, "c:\\program files\\p\\p.exe -k x"},
           {kKey, services + "Plain"},
           {kValue, "Plain"},
           {kType, "auto"},
           {kProgram, "C:\\Program Files\\P\\p.exe -k x"}}),
  };
  EXPECT_EQ(read.rows, expected);
  EXPECT_EQ(read.left_out, std::vector<TLeftOut>{});
}

// Explorer keeps its switch for the user's folder in the user's hive and for the all-users folder
// in the machine's: a value of the same name in the other hive decides nothing.
TEST_F(ListAllTest, ExplorersVerdictOnAFolderItemComesFromTheFoldersOwnHive) {
  sources_.folders.PutFile(TStartupFolder::CurrentUser, u"off.bat");
  sources_.folders.PutFile(TStartupFolder::CurrentUser, u"on.bat");
  sources_.folders.PutFile(TStartupFolder::CurrentUser, u"unset.bat");
  sources_.folders.PutFile(TStartupFolder::AllUsers, u"shared.bat");
  sources_.folders.PutFile(TStartupFolder::CurrentUser, u"\u65e5.exe");
  const auto flags = [&](TRootKey root, const char* name, char first) {
    PutRegistryValue(registry_, root, kApprovedFolder, name, kRegBinary, std::string{first, 0, 0},
                     TRegistryView::Only64Bit);
  };
  flags(TRootKey::CurrentUser, "off.bat", 0x03);
  flags(TRootKey::CurrentUser, "on.bat", 0x02);
  flags(TRootKey::CurrentUser, "shared.bat", 0x03);
  flags(TRootKey::LocalMachine, "unset.bat", 0x03);
  // Its switch is looked up by its exact name; a value named as a lossy spelling would be ("?.exe")
  // is another file's.
  flags(TRootKey::CurrentUser, "\xE6\x97\xA5.exe", 0x03);
  flags(TRootKey::CurrentUser, "?.exe", 0x02);

  std::vector<std::pair<std::string, std::string>> verdicts;
  for (const TInventoryRow& row : Read().rows) verdicts.emplace_back(row.value, row.startup_approved);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"off.bat", "disabled"}, {"on.bat", "enabled"}, {"unset.bat", ""}, {"\xE6\x97\xA5.exe", "disabled"},
      {"shared.bat", ""}};
  EXPECT_EQ(verdicts, expected);
}

// Each way a source fails names it once; what could be read of it and of the others is still there.
TEST_F(ListAllTest, WhatCannotBeReadIsNamedOnceAndTheRestIsKept) {
  struct TCase {
    const char* name;
    void (*arrange)(TMemoryOtherSources&);
    TOtherSource source;
    TLeftOutReason reason;
    std::string line;  // as the command line words it
    std::size_t rows;  // of one shortcut, one task and one service, and what the case adds
  };
  const TCase cases[] = {
      {"user folder refused",
       [](TMemoryOtherSources& s) { s.folders.RefuseFolder(TStartupFolder::CurrentUser, kErrorAccessDenied); },
       TOtherSource::CallerFolder, TLeftOutReason::NotRead,
       "Not read: the user's Startup folder \"C:\\Users\\op\\Start Menu\\Programs\\Startup\": access is denied "
       "(system error 5 in FindFirstFileExW).",
       2},
      {"unreadable shortcut",
       [](TMemoryOtherSources& s) { s.folders.PutUnreadableShortcut(TStartupFolder::AllUsers, u"bad.lnk"); },
       TOtherSource::CommonFolder, TLeftOutReason::ShortcutUnreadable,
       "Not read: the shortcut \"C:\\ProgramData\\Start Menu\\Programs\\Startup\\bad.lnk\" in the all-users "
       "Startup folder \"C:\\ProgramData\\Start Menu\\Programs\\Startup\": the shell cannot read it, so what it "
       "starts is not known.",
       4},
      {"no scheduler", [](TMemoryOtherSources& s) { s.tasks.MakeUnavailable(1722); },
       TOtherSource::Tasks, TLeftOutReason::NotRead,
       "Not read: the scheduled tasks: system error 1722 in ITaskService::Connect.", 2},
      {"scheduler gives a COM failure",
       [](TMemoryOtherSources& s) { s.tasks.MakeUnavailable(static_cast<std::int32_t>(0x80040154u)); },
       TOtherSource::Tasks, TLeftOutReason::NotRead,
       "Not read: the scheduled tasks: error 0x80040154 in ITaskService::Connect.", 2},
      {"scheduler not running",
       [](TMemoryOtherSources& s) { s.tasks.MakeUnavailable(static_cast<std::int32_t>(0x80041315u)); },
       TOtherSource::Tasks, TLeftOutReason::NotRead,
       "Not read: the scheduled tasks: the Task Scheduler service is not running (error 0x80041315 in "
       "ITaskService::Connect).",
       2},
      {"task folder refused",
       [](TMemoryOtherSources& s) {
         s.tasks.AddTask("\\Locked", {"Hidden", true, {TTaskTriggerKind::Logon}, {{true, "c:\\h.exe", ""}}});
         s.tasks.RefuseFolder("\\Locked");
       },
       TOtherSource::Tasks, TLeftOutReason::TaskFoldersSkipped,
       "Not read: 1 task folder(s) of the Task Scheduler, with the tasks in them.", 3},
      {"task damaged",
       [](TMemoryOtherSources& s) {
         s.tasks.AddTask("\\", {"Broken", true, {TTaskTriggerKind::Logon}, {}});
         s.tasks.DamageTask("\\", "Broken");
       },
       TOtherSource::Tasks, TLeftOutReason::TasksSkipped,
       "Not read: 1 scheduled task(s) whose definition cannot be read.", 3},
      {"no service manager", [](TMemoryOtherSources& s) { s.services.MakeUnavailable(kErrorAccessDenied); },
       TOtherSource::Services, TLeftOutReason::NotRead,
       "Not read: the services: access is denied (system error 5 in OpenSCManagerW).", 2},
      {"service refuses its configuration",
       [](TMemoryOtherSources& s) {
         s.services.AddService(
             {"Guarded", "", "c:\\g.exe", kServiceAutoStart, false, TServiceKind::Process, kErrorAccessDenied});
       },
       TOtherSource::Services, TLeftOutReason::ServiceNotConfigured,
       "Not read: the configuration of the service \"Guarded\": access is denied (system error 5 in OpenServiceW).", 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryOtherSources sources;
    sources.folders.AddFolder(TStartupFolder::CurrentUser, kUserFolder);
    sources.folders.AddFolder(TStartupFolder::AllUsers, kCommonFolder);
    sources.folders.PutShortcut(TStartupFolder::CurrentUser, u"a.lnk", u"c:\\a.exe", u"");
    sources.tasks.AddTask("\\", {"T", true, {TTaskTriggerKind::Logon}, {{true, "c:\\t.exe", ""}}});
    sources.services.AddService({"S", "", "c:\\s.exe", kServiceAutoStart});
    c.arrange(sources);
    const TOtherSourceRows read = Read();
    ASSERT_EQ(read.left_out.size(), 1u);
    EXPECT_EQ(read.left_out[0].source, c.source);
    EXPECT_EQ(read.left_out[0].reason, c.reason);
    EXPECT_EQ(LeftOutText(read.left_out[0]), c.line);
    EXPECT_EQ(read.rows.size(), c.rows);
  }
}

// A Task Scheduler that never answers costs its bound, not the inventory: the other sources are
// printed, and the program ends with its output written instead of waiting for the reader.
TEST_F(ListAllTest, AHungSourceIsLeftOutAtItsBoundAndTheProgramEndsAroundItsReader) {
  sources_.folders.PutFile(TStartupFolder::CurrentUser, u"a.bat");
  sources_.services.AddService({"S", "", "c:\\s.exe", kServiceAutoStart});
  for (const bool out_fails : {false, true}) {
    SCOPED_TRACE(out_fails ? "output failed" : "output written");
    THungTasks hung;
    const TScopedService<TScheduledTasks, &InstallScheduledTasks> installed{hung};
    output_ = {};
    output_.out_fails = out_fails;
    output_.on_end = [&] { hung.Release(); };  // as the process's end would free it
    const TExitCode code = RunCommandLine({"list", "/all"}, output_, std::chrono::milliseconds(50));
    const TExitCode wanted = out_fails ? TExitCode::OutputFailed : TExitCode::NotReadWhole;
    EXPECT_EQ(code, wanted);
    EXPECT_EQ(output_.ended_with, wanted);
    EXPECT_EQ(output_.out_when_ended, "\"c:\\users\\op\\start menu\\programs\\startup\\a.bat\"\r\nc:\\s.exe\r\n");
    EXPECT_NE(output_.err.find("Not read: the scheduled tasks: no answer within 0.05 seconds.\r\n"), std::string::npos)
        << output_.err;
  }
}

// A failure nobody planned for, thrown while a reader is blocked, left the command line through
// the join on that reader, which never returned.
TEST_F(ListAllTest, AFailureNobodyPlannedForStillEndsAroundABlockedReader) {
  TFailingWindows failing;
  const TScopedService<TWindows, &InstallWindows> installed_windows(failing);
  THungTasks hung;
  const TScopedService<TScheduledTasks, &InstallScheduledTasks> installed{hung};
  output_.on_end = [&] { hung.Release(); };
  EXPECT_EQ(RunCommandLine({"list", "/all"}, output_, std::chrono::milliseconds(50)), TExitCode::Internal);
  EXPECT_EQ(output_.ended_with, TExitCode::Internal);
  EXPECT_NE(output_.err.find("internal error (out of memory)"), std::string::npos) << output_.err;
}

TEST_F(ListAllTest, ASourceThatAnswersInTimeEndsNothing) {
  EXPECT_EQ(Run({"list", "/all"}), TExitCode::Done);
  EXPECT_EQ(output_.ended_with, std::nullopt);
}

// The CSV and JSON Lines of list /all: the startup entries and windows as list /csv has them,
// then the other sources, under a header with two more columns at its end.
TEST_F(ListAllTest, CsvAndJsonCarryTheOtherSourcesAfterTheWindowsWithTwoMoreColumns) {
  WriteRegistryValue(TRootKey::CurrentUser, kRunKey, "tool", Variant::String("c:\\tools\\tool.exe /bg"));
  desktop_.AddWindow(desktop_.AddProcess("App.exe"), "Main", "TMain");
  sources_.folders.PutShortcut(TStartupFolder::CurrentUser, u"Sync.lnk", u"c:\\sync.exe", u"/tray");
  sources_.services.AddService({"Agent", "", "c:\\agent.exe", kServiceAutoStart});

  ASSERT_EQ(Run({"list", "/csv"}), TExitCode::Done);
  const TLines startup_csv = CrLfLines(output_.out);
  ASSERT_EQ(Run({"list", "/all", "/csv"}), TExitCode::Done);
  const TLines csv = CrLfLines(output_.out);
  ASSERT_EQ(csv.size(), startup_csv.size() + 2);
  EXPECT_EQ(csv[0], startup_csv[0] + ",program,arguments,place,technique,system_default");
  // A startup row names its place too: the key's, and whether it is the system's own there.
  EXPECT_EQ(csv[1], startup_csv[1] + ",,,logon.run,T1547.001,0");
  for (std::size_t i = 2; i < startup_csv.size(); ++i) EXPECT_EQ(csv[i], startup_csv[i] + ",,,,,");
  EXPECT_EQ(csv[csv.size() - 2],
            "folder,c:\\sync.exe /tray,C:\\Users\\op\\Start "
            "Menu\\Programs\\Startup,Sync.lnk,,shortcut,,,,,c:\\sync.exe,/tray,,,");
  EXPECT_EQ(csv.back(),
            "service,c:\\agent.exe,HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Agent,Agent,,auto,,,,,c:"
            "\\agent.exe,,,,");

  ASSERT_EQ(Run({"list", "/all", "/json"}), TExitCode::Done);
  const TLines json = CrLfLines(output_.out);
  ASSERT_EQ(json.size(), csv.size() - 1);
  const auto folder = nlohmann::json::parse(json[json.size() - 2]);
  EXPECT_EQ(folder["kind"], "folder");
  EXPECT_EQ(folder["program"], "c:\\sync.exe");
  EXPECT_EQ(folder["arguments"], "/tray");
  EXPECT_TRUE(folder["view"].is_null());
  EXPECT_EQ(nlohmann::json::parse(json[0]).size(), kAllColumnCount + 2 + 3);
  // One workstation, one moment for the whole run, in UTC: the fixture's clock says 09:08:07 at +01:00.
  for (const std::string& line : json) {
    const auto object = nlohmann::json::parse(line);
    ASSERT_TRUE(object.contains("host") && object.contains("collected_at")) << line;
    EXPECT_EQ(object["host"], "WS-0001") << line;
    EXPECT_EQ(object["collected_at"], "2026-12-15T08:08:07Z") << line;
  }

  ASSERT_EQ(Run({"list", "/json"}), TExitCode::Done);
  EXPECT_FALSE(nlohmann::json::parse(CrLfLines(output_.out)[0]).contains("program"))
      << "list without /all is as it was";
}

}  // namespace
