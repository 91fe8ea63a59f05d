// clean and undo over the in-memory services: the dry run, the backup before every deletion, the
// processes that must never be ended, and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reversible_clean/registry_export.h"
#include "setup_cli/cli_clean.h"
#include "tests/setup_cli/cli_fixture.h"
#include "tests/support/forwarding_files.h"

namespace {

using namespace std::string_literals;

const std::string kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
// The time, then the random source's first eight bytes (the test source counts from 0).
constexpr char kBackup[] = "D:\\Orvella\\startup-backup-20261215-090807-0001020304050607.reg";
constexpr char kLog[] = "D:\\Orvella\\orvella-setup.log";
// How a backup names the caller's own hive: by the caller's SID (the in-memory caller's).
const std::string kCallerHive = "HKEY_USERS\\S-1-5-21-1000-1000-1000-1001\\";

// The view is part of the place: under HKEY_LOCAL_MACHINE the 32-bit and the 64-bit Run key are
// two keys with values of their own.
struct TKeyPlace {
  TRootKey root;
  std::string path;
  TRegistryView view;
};

// Every value of the keys the scenario uses, as the registry holds them.
std::vector<std::string> Dump(const std::vector<TKeyPlace>& keys) {
  std::vector<std::string> values;
  for (const TKeyPlace& place : keys) {
    auto key = Registry().OpenKey(place.root, place.path, TKeyAccess::Read, place.view);
    if (!key.Ok()) continue;
    for (const auto& [name, value, unread] : key.value->Values().value) {
      values.push_back(place.path + "|" + name + "|" + std::to_string(value.type) + "|" + value.data);
    }
  }
  std::sort(values.begin(), values.end());
  return values;
}

// The steps a run printed, without what the clean adds to each (": done", ": failed, ...").
TLines Steps(const std::string& output) {
  TLines steps;
  for (std::string line : CrLfLines(output)) {
    // These lines speak of the run as a whole and differ between a dry run and a clean, so they
    // are no steps.
    if (line.starts_with("Dry run") || line.starts_with("Backed up") || line.starts_with("To put")) continue;
    for (const char* suffix : {": done", ": failed"}) {
      // Cuts from the last suffix to the end, which takes the reason after ": failed" along. "End
      // TOOL.EXE (process 7): done" becomes "End TOOL.EXE (process 7)", as the dry run prints it.
      if (const auto at = line.rfind(suffix); at != std::string::npos) line.resize(at);
    }
    steps.push_back(line);
  }
  return steps;
}

// Seven startup values and four processes. With the keep list of SetUp, four values go (Tool, Me,
// Narrow, Deep) and three stay: Kept is on the list, Script is a .vbs, and Orv is protected
// without being listed. The counts 4 and 3 in the tests come from here, so a value added to SetUp
// changes them.
class CleanTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    files_.PutFile(kKeep, "c:\\kept.exe\r\n");
    // The s suffix makes the written \0 a byte of the data, as REG_SZ values usually hold it.
    // "Narrow" below has none, so backup and undo have to bring back both forms unchanged.
    Put(TRootKey::CurrentUser, kRunKey, "Kept", kRegSz, "C:\\Kept.exe\0"s);
    Put(TRootKey::CurrentUser, kRunKey, "Tool", kRegSz, "C:\\Tools\\Tool.exe /bg\0"s);
    Put(TRootKey::CurrentUser, kRunKey, "Script", kRegSz, "c:\\run.vbs\0"s);
    Put(TRootKey::CurrentUser, kRunKey, "Orv", kRegSz, "c:\\Orvella\\x.exe\0"s);
    Put(TRootKey::CurrentUser, kRunKey, "Me", kRegSz, "c:\\cli\\setupcli.exe\0"s);
    Put(TRootKey::LocalMachine, kRunKey, "Narrow", kRegExpandSz, "%windir%\\narrow.exe"s, TRegistryView::Only32Bit);
    // Lies one key below RunServices, which shows that a clean also goes into subkeys.
    Put(TRootKey::LocalMachine, kRunServices + "\\Sub", "Deep", kRegSz, "\"c:\\deep.exe\" -x\0"s,
        TRegistryView::Only64Bit);

    tool_ = desktop_.AddProcess("Tool.exe");
    desktop_.SetImagePath(tool_, "C:\\Tools\\Tool.exe");
    // Has the same path as tool_ but for upper and lower case, so its logon session alone decides
    // that it is left running.
    tool_elsewhere_ = desktop_.AddProcess("TOOL.EXE");
    desktop_.SetImagePath(tool_elsewhere_, "C:\\TOOLS\\TOOL.EXE");
    // Gets no image path, unlike the others, and is still found as the program of "Deep".
    deep_ = desktop_.AddProcess("deep.exe");
    me_ = desktop_.AddProcess("setupcli.exe");
    desktop_.SetImagePath(me_, "C:\\cli\\setupcli.exe");
    for (std::uint32_t process : {tool_, tool_elsewhere_, deep_, me_}) desktop_.AddWindow(process, "w");
    // The protections need the ids that AddProcess returned, so they come last. Together with the
    // own process they give the three reasons for leaving a program running; tool_ has none of
    // them and is the one that may be ended.
    desktop_.SetProtection(tool_elsewhere_, TProcessProtection::OtherSession);
    desktop_.SetProtection(deep_, TProcessProtection::Critical);
    desktop_.SetOwnProcess(me_);
  }

  void Put(TRootKey root, const std::string& path, const std::string& name, std::uint32_t type,
           const std::string& data, TRegistryView view = TRegistryView::Native) {
    PutRegistryValue(registry_, root, path, name, type, data, view);
  }

  // Reads the three places SetUp fills. A value put anywhere else, such as the 64-bit Run key of
  // the machine, does not show up here and has to be looked for by itself.
  std::vector<std::string> Startup() const {
    return Dump({{TRootKey::CurrentUser, kRunKey, TRegistryView::Only64Bit},
                 {TRootKey::LocalMachine, kRunKey, TRegistryView::Only32Bit},
                 {TRootKey::LocalMachine, kRunServices + "\\Sub", TRegistryView::Only64Bit}});
  }

  std::uint32_t tool_ = 0;
  std::uint32_t tool_elsewhere_ = 0;
  std::uint32_t deep_ = 0;
  std::uint32_t me_ = 0;
};

TEST_F(CleanTest, TheDryRunShowsWhatTheCleanDoesAndUndoPutsEverythingBack) {
  const std::vector<std::string> before = Startup();
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done) << output_.err;
  const TLines shown = Steps(output_.out);
  EXPECT_EQ(Startup(), before) << "a dry run changes nothing";
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
  EXPECT_FALSE(files_.FileExists(kBackup));
  const std::string user_run = "HKEY_CURRENT_USER\\" + std::string(kRunKey);
  EXPECT_EQ(shown, (TLines{
                       "End TOOL.EXE (process " + std::to_string(tool_) + ")",
                       "Leave TOOL.EXE (process " + std::to_string(tool_elsewhere_) +
                           ") running: it runs in another logon session",
                       "Delete " + user_run + " (64-bit view) \"Tool\" = C:\\Tools\\Tool.exe /bg",
                       "Leave SETUPCLI.EXE (process " + std::to_string(me_) + ") running: it is this program",
                       "Delete " + user_run + " (64-bit view) \"Me\" = c:\\cli\\setupcli.exe",
                       "Delete HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run "
                       "(32-bit view) \"Narrow\" = %windir%\\narrow.exe",
                       "Leave DEEP.EXE (process " + std::to_string(deep_) + ") running: the system marks it critical",
                       "Delete HKEY_LOCAL_MACHINE\\" + kRunServices + "\\Sub (64-bit view) \"Deep\" = \"c:\\deep.exe\" -x",
                   }));

  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  EXPECT_EQ(Steps(output_.out), shown) << "the clean does what the dry run showed";
  EXPECT_EQ(desktop_.TerminatedProcesses(), std::vector<std::uint32_t>{tool_});
  const std::vector<std::string> after = Startup();
  ASSERT_EQ(after.size(), 3u);
  for (const char* stays : {"|Kept|", "|Script|", "|Orv|"}) {
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const auto& v) { return v.find(stays) != v.npos; }))
        << stays;
  }

  // The backup holds every deleted value, byte for byte, and undo puts them back.
  const auto backup = files_.Contents(kBackup);
  ASSERT_TRUE(backup.has_value());
  const TRegImport read = ParseRegExport(*backup);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.values.size(), 4u);
  const auto log = files_.Contents(kLog);
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("2026-12-15T09:08:07+01:00 clean Backed up 4 startup values to " + std::string(kBackup)),
            std::string::npos) << *log;
  EXPECT_NE(log->find(" clean End TOOL.EXE (process " + std::to_string(tool_) + "): done\r\n"), std::string::npos);
  EXPECT_TRUE(log->ends_with(" clean Exit code 0: done\r\n")) << *log;

  ASSERT_EQ(Run({"undo", kBackup}), TExitCode::Done) << output_.err;
  EXPECT_EQ(Startup(), before);
  EXPECT_EQ(CrLfLines(output_.out).size(), 4u);
  EXPECT_NE(files_.Contents(kLog)->find(" undo Restored "), std::string::npos);
}

// Undo names each value as the backup does, view and all (the caller's own keys by the caller's
// SID, so that another administrator's undo puts them back here); a value that is back already is
// said to be, and is no change for the log; the log gets what undo printed, reasons included.
TEST_F(CleanTest, UndoNamesTheViewSaysWhatIsBackAlreadyAndLogsWhatItPrints) {
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  Put(TRootKey::CurrentUser, kRunKey, "Tool", kRegSz, "c:\\made\\again.exe\0"s);
  files_.RemoveFile(kLog);

  const std::string user_run = kCallerHive + std::string(kRunKey) + " (64-bit view) ";
  const std::string values[] = {
      user_run + "\"Me\"",
      "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run (32-bit view) \"Narrow\"",
      "HKEY_LOCAL_MACHINE\\" + kRunServices + "\\Sub (64-bit view) \"Deep\"",
  };
  const std::string not_restored =
      "Not restored: " + user_run + "\"Tool\" (a value of the name holds other data now, and stays)";
  const std::string stamp = "2026-12-15T09:08:07+01:00 undo ";
  EXPECT_EQ(Run({"undo", kBackup}), TExitCode::Incomplete);
  EXPECT_EQ(CrLfLines(output_.out), (TLines{"Restored " + values[0], "Restored " + values[1], "Restored " + values[2]}));
  EXPECT_EQ(output_.err, not_restored + "\r\n");
  EXPECT_EQ(CrLfLines(*files_.Contents(kLog)),
            (TLines{stamp + not_restored, stamp + "Restored " + values[0], stamp + "Restored " + values[1],
                    stamp + "Restored " + values[2], stamp + "Exit code 6: finished, but a step could not be done"}));

  files_.RemoveFile(kLog);
  EXPECT_EQ(Run({"undo", kBackup}), TExitCode::Incomplete);
  for (const std::string& value : values) {
    EXPECT_NE(output_.out.find("Already there: " + value + " holds the backed-up data\r\n"), std::string::npos)
        << output_.out;
  }
  EXPECT_EQ(output_.out.find("Restored"), std::string::npos) << output_.out;
  EXPECT_EQ(CrLfLines(*files_.Contents(kLog)),
            (TLines{stamp + not_restored, stamp + "Exit code 6: finished, but a step could not be done"}));
}

TEST_F(CleanTest, WithoutAKeepListNothingIsCleanedAndAnEmptyOneIsObeyed) {
  const std::vector<std::string> before = Startup();
  // A missing list must not count as an empty one, or the clean would delete everything the list
  // was meant to keep.
  EXPECT_EQ(Run({"clean", "/keep", "E:\\none.txt"}), TExitCode::FileError);
  EXPECT_NE(output_.err.find("a clean needs the whole keep list"), std::string::npos) << output_.err;
  files_.LockForReading(kKeep);
  EXPECT_EQ(Run({"clean"}), TExitCode::FileError);
  EXPECT_EQ(Startup(), before);
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());

  // A list read in part would delete what its unread rows keep.
  files_.ReleaseLock(kKeep);
  // The length is given because the text would otherwise end at the NUL: 14 bytes for the first
  // row, 1 for the NUL and 13 for the second make 28.
  files_.PutFile(kKeep, std::string("c:\\other.exe\r\n\0c:\\kept.exe\r\n", 28));
  EXPECT_EQ(Run({"clean"}), TExitCode::FileError);
  EXPECT_NE(output_.err.find("holds a NUL character"), std::string::npos) << output_.err;
  EXPECT_EQ(Startup(), before);

  // An empty file can be read whole, so it is a valid list that keeps nothing. Now "Kept" goes as
  // well, and of the seven values Script and Orv remain.
  files_.PutFile(kKeep, "");
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  EXPECT_EQ(Startup().size(), 2u) << "an empty keep list keeps only the protected and the scripts";
}

// The files of the workstation, with a hook that runs when a file is read: what another program
// does at that very moment.
class TFilesWithReadHook final : public TForwardingFiles {
 public:
  TFilesWithReadHook(TFiles& files, std::function<void(std::string_view path)> on_read)
      : TForwardingFiles(files), on_read_(std::move(on_read)) {}
  TFileRead ReadWholeFile(std::string_view path, std::uint64_t max_bytes) const override {
    on_read_(path);
    return TForwardingFiles::ReadWholeFile(path, max_bytes);
  }

 private:
  std::function<void(std::string_view)> on_read_;
};

// The clean read keep.ini before it took the lock: a setup /keep that ran in between saved its new
// list, and the clean then deleted by the old one what the new one kept.
TEST_F(CleanTest, TheCleanHoldsTheLockBeforeItReadsTheKeepList) {
  files_.AddFolder("E:\\deploy");
  files_.PutFile(kRows, "c:\\kept.exe\r\nc:\\tools\\tool.exe /bg\r\n");
  std::optional<TExitCode> setup_meanwhile;
  TCapturedOutput setup_output;
  TFilesWithReadHook hooked(files_, [&](std::string_view path) {
    if (path != kKeep || setup_meanwhile) return;
    setup_meanwhile = RunCommandLine({"setup", "/server", "s", "/port", "1", "/keep", kRows, "/norun"}, setup_output);
  });
  const TScopedService<TFiles, &InstallFiles> installed(hooked);
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  ASSERT_TRUE(setup_meanwhile.has_value());
  EXPECT_EQ(*setup_meanwhile, TExitCode::FormOpen) << setup_output.out;
  EXPECT_EQ(*files_.Contents(kKeep), "c:\\kept.exe\r\n") << "the setup saved nothing meanwhile";

  // Once the clean is over, the setup runs, and the next clean goes by its list.
  ASSERT_EQ(RunCommandLine({"setup", "/server", "s", "/port", "1", "/keep", kRows, "/norun"}, setup_output),
            TExitCode::Done);
  Put(TRootKey::CurrentUser, kRunKey, "Tool", kRegSz, "C:\\Tools\\Tool.exe /bg\0"s);
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::CurrentUser, kRunKey, "Tool"));
}

// keep.ini in an install folder that ordinary users may write: an empty list planted there made an
// elevated clean delete every entry that is not protected.
TEST_F(CleanTest, AKeepIniThatOthersCouldHaveWrittenIsRefusedAndAKeepFileIsNot) {
  const std::vector<std::string> before = Startup();
  files_.PutFile(kKeep, "");
  files_.SetOthersMayChange(kKeep, true);
  const std::string refusal =
      "\"D:\\Orvella\\keep.ini\" could have been written by others than the administrators and the system, so a "
      "clean does not go by it: let only administrators change the file (and the install folder), or name a keep "
      "list with /keep.";
  for (const TArgs& arguments : {TArgs{"clean"}, TArgs{"clean", "/dryrun"}}) {
    SCOPED_TRACE(arguments.back());
    EXPECT_EQ(Run(arguments), TExitCode::FileError);
    EXPECT_EQ(CrLfLines(output_.err), (TLines{refusal, "Nothing was cleaned."}));
    EXPECT_EQ(output_.out, "");
    EXPECT_EQ(Startup(), before);
    EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
    EXPECT_FALSE(files_.FileExists(kBackup));
  }
  // The administrator's own choice of list, that very file included.
  ASSERT_EQ(Run({"clean", "/dryrun", "/keep", kKeep}), TExitCode::Done) << output_.err;
  EXPECT_NE(output_.out.find("\"Kept\""), std::string::npos) << "the empty list is obeyed";
  files_.SetOthersMayChange(kKeep, false);
  EXPECT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done) << output_.err;
}

// The same, with keep.ini a link that whoever may write the install folder made to an empty file
// only the administrators may change: the file is trusted, the path to it is not.
TEST_F(CleanTest, AKeepIniReachedThroughALinkIsRefusedAndAKeepFileIsNot) {
  const std::vector<std::string> before = Startup();
  files_.PutFile("D:\\Admins\\empty.txt", "");
  files_.PutLink(kKeep, "D:\\Admins\\empty.txt");
  for (const TArgs& arguments : {TArgs{"clean"}, TArgs{"clean", "/dryrun"}}) {
    SCOPED_TRACE(arguments.back());
    EXPECT_EQ(Run(arguments), TExitCode::FileError);
    EXPECT_NE(output_.err.find("could have been written by others than the administrators"), std::string::npos)
        << output_.err;
    EXPECT_EQ(Startup(), before);
  }
  EXPECT_EQ(Run({"check"}), TExitCode::Differs);
  EXPECT_EQ(Run({"clean", "/dryrun", "/keep", kKeep}), TExitCode::Done) << output_.err;
}

// Nothing is ever deleted that the backup does not hold.
TEST_F(CleanTest, ABackupThatCannotBeWrittenDeletesAndEndsNothing) {
  const std::vector<std::string> before = Startup();
  // The 5 is the Windows error for denied access. The backup is written before the first process
  // is ended, so a refusal here stops the run while everything is still in place.
  files_.RefuseWrites(kDir, 5);
  EXPECT_EQ(Run({"clean"}), TExitCode::FileError);
  EXPECT_NE(output_.err.find("Nothing was deleted"), std::string::npos) << output_.err;
  EXPECT_EQ(Startup(), before);
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
}

TEST_F(CleanTest, TwoCleansInOneSecondKeepTwoBackups) {
  ASSERT_EQ(Run({"clean"}), TExitCode::Done);
  Put(TRootKey::CurrentUser, kRunKey, "Again", kRegSz, "c:\\again.exe\0"s);
  ASSERT_EQ(Run({"clean"}), TExitCode::Done);
  const auto first = files_.Contents(kBackup);
  const auto second = files_.Contents("D:\\Orvella\\startup-backup-20261215-090807-08090a0b0c0d0e0f.reg");
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(ParseRegExport(*first).values.size(), 4u);
  EXPECT_EQ(ParseRegExport(*second).values.size(), 1u);
}

TEST_F(CleanTest, AValueThatCannotBeDeletedStaysAndTheCleanSaysSo) {
  // The key can still be read, so "Deep" is found and backed up; only its deletion fails.
  registry_.DenyAccess(TRootKey::LocalMachine, kRunServices + "\\Sub", TKeyAccess::Write);
  EXPECT_EQ(Run({"clean"}), TExitCode::Incomplete);
  EXPECT_NE(output_.out.find("\"Deep\" = \"c:\\deep.exe\" -x: failed"), std::string::npos) << output_.out;
  // Three of the seven are gone: one failed deletion does not stop the others.
  EXPECT_EQ(Startup().size(), 4u);
  // Still four, "Deep" included, because the backup was complete before the first deletion was
  // tried.
  EXPECT_EQ(ParseRegExport(*files_.Contents(kBackup)).values.size(), 4u);
}

// A name the backup format cannot hold: the dry run said "Delete", the clean left it.
TEST_F(CleanTest, AValueTheBackupCannotHoldIsLeftWithItsProgramAndTheDryRunSaysSo) {
  Put(TRootKey::CurrentUser, kRunKey, "two\nlines", kRegSz, "c:\\tools\\tool.exe\0"s);
  const std::string left = "Leave HKEY_CURRENT_USER\\" + std::string(kRunKey) +
                           " (64-bit view) \"two<LF>lines\" and its program: its name cannot be written to a backup file";
  // The dry run ends as the clean will: an entry left is work a clean leaves undone.
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Incomplete);
  EXPECT_NE(output_.out.find(left + "\r\n"), std::string::npos) << output_.out;
  EXPECT_EQ(Run({"clean"}), TExitCode::Incomplete);
  EXPECT_NE(output_.out.find(left + "\r\n"), std::string::npos) << output_.out;
  auto key = Registry().OpenKey(TRootKey::CurrentUser, kRunKey, TKeyAccess::Read);
  EXPECT_TRUE(key.value->ValueExists("two\nlines"));
  EXPECT_EQ(ParseRegExport(*files_.Contents(kBackup)).values.size(), 4u) << "the others are backed up and deleted";
}

TEST_F(CleanTest, WhileTheFormIsOpenOnlyTheDryRunRuns) {
  // Stands in for the open form, which holds a lock named after its title. The dry run goes ahead
  // because it only reads.
  TNamedLock form = system_.CreateNamedLock(std::string(kApplicationTitle));
  EXPECT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done);
  EXPECT_EQ(Run({"clean"}), TExitCode::FormOpen);
  // The missing file decides the answer here, not the open form.
  EXPECT_EQ(Run({"undo", kBackup}), TExitCode::FileError) << "no backup yet";
  form.lock.reset();
  EXPECT_FALSE(files_.FileExists(kBackup));
}

// undo runs with administrator rights: a planted "backup" must not set a service, or anything but
// a value of a key a clean takes values from.
TEST_F(CleanTest, UndoPutsBackOnlyStartupEntriesAsText) {
  const std::string run = "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n";
  const std::pair<std::string, bool> cases[] = {
      {run + "\"a\"=\"c:\\\\a.exe\"\r\n", true},
      {"[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\Sub]\r\n\"a\"=hex(2):61,00\r\n",
       true},
      {"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\evil]\r\n\"ImagePath\"=\"c:\\\\e.exe\"\r\n", false},
      // A debugger of an image is a catalogue place that clean /strict /all takes, so undo puts it
      // back; the Image File Execution Options key itself is none.
      {"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\"
       "notepad.exe]\r\n\"Debugger\"=\"c:\\\\e.exe\"\r\n",
       true},
      {"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options]\r\n"
       "\"Debugger\"=\"c:\\\\e.exe\"\r\n",
       false},
      {run + "\"n\"=dword:00000001\r\n", false},
      {"[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\a\\b]\r\n\"a\"=\"x.exe\"\r\n", false},
      // The open command of every .exe, and a service's image path: startup locations, yet not
      // what a backup may set.
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\exefile\\shell\\open\\command]\r\n@=\"c:\\\\evil\\\\hook.exe\"\r\n",
       false},
      {"[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\services\\VxD]\r\n\"a\"=\"c:\\\\e.exe\"\r\n", false},
  };
  for (const auto& [body, restored] : cases) {
    SCOPED_TRACE(body);
    files_.PutFile("E:\\b.reg", "REGEDIT4\r\n\r\n" + run + "\"first\"=\"c:\\\\f.exe\"\r\n\r\n" + body);
    EXPECT_EQ(Run({"undo", "E:\\b.reg"}), restored ? TExitCode::Done : TExitCode::FileError) << output_.err;
    auto key = Registry().OpenKey(TRootKey::CurrentUser, kRunKey, TKeyAccess::ReadWrite);
    EXPECT_EQ(key.value->ValueExists("first"), restored) << "all or nothing";
    static_cast<void>(key.value->DeleteValue("first"));  // gone already where nothing was restored
  }
}

TEST_F(CleanTest, UndoRefusesABackupItCannotReadWhole) {
  // The bad hex digits are on the fourth line: header, key, "a", then "c". The message has to name
  // that line.
  files_.PutFile("E:\\broken.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"a\"=\"b\"\r\n\"c\"=hex:zz\r\n");
  EXPECT_EQ(Run({"undo", "E:\\broken.reg"}), TExitCode::FileError);
  EXPECT_NE(output_.err.find("line 4"), std::string::npos) << output_.err;
  auto key = Registry().OpenKey(TRootKey::CurrentUser, "Software\\X", TKeyAccess::Read);
  EXPECT_FALSE(key.Ok()) << "nothing half-read is put back";
  EXPECT_EQ(Run({"undo", "E:\\none.reg"}), TExitCode::FileError);
}

// Before, two values naming one program printed "End UPDATER.EXE (process N): done" twice, and the
// second end opened the id anew after the process had gone.
TEST_F(CleanTest, AProgramTwoValuesNameIsEndedOnce) {
  // Differs from the user's "Tool" in root, case and arguments, but both lead to the process
  // tool_.
  Put(TRootKey::LocalMachine, kRunKey, "Tool", kRegSz, "c:\\tools\\tool.exe\0"s, TRegistryView::Only64Bit);
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  const TLines lines = CrLfLines(output_.out);
  const std::string end = "End TOOL.EXE (process " + std::to_string(tool_) + "): done";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), end), 1) << output_.out;
  EXPECT_EQ(desktop_.TerminatedProcesses(), std::vector<std::uint32_t>{tool_});
  // The second value is deleted although its program had been dealt with before. Startup() does
  // not read this key, hence the direct question.
  EXPECT_FALSE(RegistryValueExists(registry_, TRootKey::LocalMachine, kRunKey, "Tool", TRegistryView::Only64Bit));
}

// Half of a surrogate pair in a name is no character: the name was read as its U+FFFD twin's, and
// the clean deleted the twin, a kept entry, and left the other starting. Each is acted on by its own
// units, the step lines tell them apart, and undo gives the name back exactly. A bidirectional
// control in a name is written out, so that the line reads in order.
TEST_F(CleanTest, ANameWithHalfASurrogatePairIsActedOnByItsOwnUnits) {
  files_.PutFile(kKeep, "c:\\kept.exe\r\nc:\\acc\\bin\\acckept.exe\r\n");
  Put(TRootKey::CurrentUser, kRunKey, "Acc\xED\xA0\x80", kRegSz, "c:\\acc\\bin\\accevil.exe\0"s);
  Put(TRootKey::CurrentUser, kRunKey, "Acc\xEF\xBF\xBD", kRegSz, "c:\\acc\\bin\\acckept.exe\0"s);
  Put(TRootKey::CurrentUser, kRunKey, "r\xE2\x80\xAEtxt", kRegSz, "c:\\r.exe\0"s);
  const std::vector<std::string> before = Startup();
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err << output_.out;
  EXPECT_NE(output_.out.find("\"Acc<U+D800>\" = c:\\acc\\bin\\accevil.exe: done"),
            std::string::npos) << output_.out;
  EXPECT_NE(output_.out.find("\"r<U+202E>txt\""), std::string::npos) << output_.out;
  EXPECT_EQ(output_.out.find("\xE2\x80\xAE"), std::string::npos) << output_.out;
  const std::vector<std::string> after = Startup();
  const auto holds = [&](const std::string& name) {
    return std::any_of(after.begin(), after.end(), [&](const std::string& row) { return row.find("|" + name + "|") != std::string::npos; });
  };
  EXPECT_TRUE(holds("Acc\xEF\xBF\xBD")) << "the kept twin stays";
  EXPECT_FALSE(holds("Acc\xED\xA0\x80"));
  const auto log = files_.Contents(kLog);
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("\"Acc<U+D800>\""), std::string::npos) << *log;
  ASSERT_EQ(Run({"undo", kBackup}), TExitCode::Done) << output_.err << output_.out;
  EXPECT_EQ(Startup(), before) << "undo gives back the very names";
}

// A value's name or data is anybody's text: with a line end in it, it printed a step of its own.
TEST_F(CleanTest, EveryStepIsOneLineWhateverTheValueHolds) {
  // Control characters without a line end do not stop the deletion; they are only printed by name.
  // "y" and "z" hold line ends, one in its name and one in its command, and are left with their
  // programs.
  Put(TRootKey::CurrentUser, kRunKey, "x", kRegSz, "c:\\a.exe\x1b[2J\x01\0"s);
  Put(TRootKey::CurrentUser, kRunKey, "y\r\nEnd FAKE.EXE (process 1): done", kRegSz, "c:\\b.exe\0"s);
  Put(TRootKey::CurrentUser, kRunKey, "z", kRegSz, "c:\\c.exe\r\nEnd FAKE.EXE (process 2): done\0"s);
  // The dry run goes first, while all three values are still there for both runs to print.
  for (const TArgs& args : {TArgs{"clean", "/dryrun"}, TArgs{"clean"}}) {
    Run(args);
    for (const std::string& line : CrLfLines(output_.out)) {
      EXPECT_FALSE(line.starts_with("End FAKE")) << line;
      // The check above catches a forged step after a full line end; this one catches a single CR,
      // LF or escape character inside a line.
      EXPECT_EQ(line.find_first_of("\r\n\x1b"), std::string::npos) << line;
    }
    for (const char* shown : {"\"x\" = c:\\a.exe<ESC>[2J<0x01>", "\"y<CR><LF>End FAKE.EXE (process 1): done\" and its program",
                              "\"z\" and its program: its command holds a line end"}) {
      EXPECT_NE(output_.out.find(shown), std::string::npos) << shown << "\n" << output_.out;
    }
  }
  const auto log = files_.Contents(kLog);
  ASSERT_TRUE(log.has_value());
  // The forged text may stand in the log as part of a line, but must not begin one.
  EXPECT_EQ(log->find("\nEnd FAKE"), std::string::npos) << *log;
}

// Before, with C:\Tools\Tool.exe running, an entry "C:\Tools\.\Tool.exe" got "Delete" only, and the
// program ran on after a clean that said it had done everything. A process of the name that cannot
// be matched is named, left running, and the dry run and the clean both end with 6.
TEST_F(CleanTest, AProgramIsFoundHoweverItsPathIsSpeltAndOneThatCannotBeMatchedIsNamed) {
  Put(TRootKey::CurrentUser, kRunKey, "Tool", kRegSz, "C:/Tools/./Tool.exe /bg\0"s);
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done) << output_.out;
  EXPECT_NE(output_.out.find("End TOOL.EXE (process " + std::to_string(tool_) + ")\r\n"), std::string::npos)
      << output_.out;

  desktop_.RefuseFile("C:\\Tools\\Tool.exe", kErrorAccessDenied);
  Put(TRootKey::CurrentUser, kRunKey, "Tool", kRegSz, "C:\\Tools\\..\\Tools\\Tool.exe /bg\0"s);
  desktop_.SetImagePath(tool_, "D:\\Elsewhere\\Tool.exe");
  const std::string left = "Leave TOOL.EXE (process " + std::to_string(tool_) +
                           ") running: it could not be matched with the entry's program: c:\\tools\\..\\tools\\tool.exe "
                           "cannot be opened to compare it (system error 5)";
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Incomplete) << output_.out;
  EXPECT_NE(output_.out.find(left + "\r\n"), std::string::npos) << output_.out;
  ASSERT_EQ(Run({"clean"}), TExitCode::Incomplete) << output_.out;
  EXPECT_NE(output_.out.find(left + "\r\n"), std::string::npos) << output_.out;
  EXPECT_TRUE(desktop_.IsRunning(tool_));
  EXPECT_FALSE(RegistryValueExists(registry_, TRootKey::CurrentUser, kRunKey, "Tool")) << "its entry still goes";
}

// Before, a '"' in a value's name was printed as it is: a crafted name made a Delete line read as
// another value's ("Tool" = C:\Tools\Tool.exe), in the dry run, the clean, check, undo and the log.
TEST_F(CleanTest, AValuesNameIsQuotedSoThatALineReadsBackAsOneKeyAndOneName) {
  const std::string user_run = "HKEY_CURRENT_USER\\" + std::string(kRunKey);
  Put(TRootKey::CurrentUser, kRunKey, "Tool\" = C:\\Tools\\Tool.exe /bg", kRegSz, "c:\\evil.exe\0"s);
  Put(TRootKey::CurrentUser, kRunKey, "a\\\"", kRegSz, "c:\\b.exe\0"s);
  PutRegistryText(registry_, TRootKey::CurrentUser, std::string(kRunKey) + "\\x\"y", "z", "c:\\z.exe");
  const std::vector<std::string> shown = {
      "Delete " + user_run + " (64-bit view) \"Tool\\\" = C:\\\\Tools\\\\Tool.exe /bg\" = c:\\evil.exe",
      "Delete " + user_run + " (64-bit view) \"a\\\\\\\"\" = c:\\b.exe",
      "Delete " + user_run + "\\x\\\"y (64-bit view) \"z\" = c:\\z.exe",
  };
  const auto printed = [&](const std::string& text) {
    for (const std::string& line : shown) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  };
  ASSERT_EQ(Run({"check"}), TExitCode::Differs);
  printed(output_.out);
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done);
  printed(output_.out);
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  printed(output_.out);
  printed(*files_.Contents(kLog));
  ASSERT_EQ(Run({"undo", kBackup}), TExitCode::Done) << output_.err;
  const std::string backed_up = kCallerHive + std::string(kRunKey);
  EXPECT_NE(output_.out.find("Restored " + backed_up + " (64-bit view) \"Tool\\\" = C:\\\\Tools\\\\Tool.exe /bg\"\r\n"),
            std::string::npos)
      << output_.out;
  EXPECT_NE(output_.out.find("Restored " + backed_up + "\\x\\\"y (64-bit view) \"z\"\r\n"), std::string::npos) << output_.out;
}

// A deployment tool collecting "list /csv" must not take a cut inventory for the whole one.
TEST_F(CleanTest, OutputThatCannotBeWrittenIsAnErrorOfItsOwn) {
  output_ = {};
  output_.out_fails = true;
  // Calls RunCommandLine itself, with an output_ whose out_fails was set just before.
  EXPECT_EQ(RunCommandLine({"list", "/csv"}, output_), TExitCode::OutputFailed);
  EXPECT_NE(output_.err.find("the output could not be written whole"), std::string::npos) << output_.err;
  output_ = {};
  // The same command with a working output is Done, so the error above came from the writing
  // alone.
  EXPECT_EQ(RunCommandLine({"list", "/csv"}, output_), TExitCode::Done);
}

// The renderer's own words for each way a step of the clean can fail: the core says only which.
TEST(CleanRenderer, SaysWhyAStepFailed) {
  struct TCase {
    TStepOutcome outcome;
    std::string text;
  };
  const TCase cases[] = {
      {{.why_not = TStepFailure::KeyNotOpened, .code = 5}, "the key cannot be opened (system error 5)"},
      {{.why_not = TStepFailure::KeyIsLink}, "the key is a registry link now and stays"},
      {{.why_not = TStepFailure::Changed}, "it changed after the backup and stays"},
      {{.why_not = TStepFailure::SystemError, .code = 1314}, "system error 1314"},
      {{.why_not = TStepFailure::ProcessNotOpened}, "it could not be opened"},
      {{.why_not = TStepFailure::EndNotConfirmed}, "its end could not be confirmed"},
      {{.why_not = TStepFailure::EntryStays}, "its entry stays"},
  };
  for (const TCase& c : cases) EXPECT_EQ(StepFailureText(c.outcome), c.text);
}

// The renderer's words for a process of the program's name that could not be matched with it.
TEST(CleanRenderer, SaysWhyAProcessCouldNotBeMatched) {
  EXPECT_EQ(UnmatchedText({TUnmatchedBecause::ProgramNotOpened, "c:\\tools\\tool.exe", 5}),
            "c:\\tools\\tool.exe cannot be opened to compare it (system error 5)");
  EXPECT_EQ(UnmatchedText({TUnmatchedBecause::ImageNotOpened, "D:\\Other\\tool.exe", 5}),
            "its file D:\\Other\\tool.exe cannot be opened to compare it (system error 5)");
  EXPECT_EQ(UnmatchedText({TUnmatchedBecause::ProgramOnShare, "\\\\server\\apps\\tool.exe"}),
            "\\\\server\\apps\\tool.exe is on a share or a device, which is not opened to compare it");
}

// The renderer's words for a backup that could not be made.
TEST(CleanRenderer, SaysWhyNoBackupWasMade) {
  struct TCase {
    TBackupError error;
    std::string text;
  };
  const TCase cases[] = {
      {{.refusal = TBackupRefusal::NoRandom, .code = -1073741823},
       "the system's random number generator failed (system error -1073741823), and a backup's name must be one "
       "nobody can foresee"},
      {{.refusal = TBackupRefusal::OthersMayChange},
       "others than the administrators could change it where it was made (its folder keeps no access list that "
       "restricts it), and undo refuses such a file"},
      {{.refusal = TBackupRefusal::CopyNotAsWritten, .item = "C:\\Startup\\a.lnk"},
       "the copy of C:\\Startup\\a.lnk does not read back as it was written"},
      {{.refusal = TBackupRefusal::CopyNotMade, .item = "C:\\Startup\\a.lnk", .reason = "Access is denied"},
       "the copy of C:\\Startup\\a.lnk cannot be made: Access is denied"},
      {{.refusal = TBackupRefusal::NotMade, .reason = "Access is denied"}, "Access is denied"},
      {{.refusal = TBackupRefusal::NotReadBack, .reason = "Access is denied"}, "it cannot be read back: Access is denied"},
      {{.refusal = TBackupRefusal::TooLarge}, "the values are more than a backup holds"},
      {{.refusal = TBackupRefusal::EveryNameTaken}, "every name for it is taken"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BackupErrorText(c.error), c.text);
}

// The renderer's words for a file undo refuses as a backup.
TEST(CleanRenderer, SaysWhyUndoRefusesABackup) {
  const std::string cut_off = "): the clean that wrote it was stopped before it deleted anything by it";
  struct TCase {
    TBackupReadError error;
    std::string text;
  };
  const TCase cases[] = {
      {{.refusal = TBackupReadRefusal::OthersMayChange},
       "others than the administrators could have written or changed it"},
      {{.refusal = TBackupReadRefusal::TooLarge}, "it is larger than 64 MiB, which no backup is"},
      {{.refusal = TBackupReadRefusal::NotOpened, .reason = "The system cannot find the file specified"},
       "it cannot be opened: The system cannot find the file specified"},
      {{.refusal = TBackupReadRefusal::CutOff, .cut = TBackupCut::Empty},
       "it was cut off while it was written (it is empty" + cut_off},
      {{.refusal = TBackupReadRefusal::CutOff, .cut = TBackupCut::InsideLine},
       "it was cut off while it was written (it ends inside a line" + cut_off},
      {{.refusal = TBackupReadRefusal::CutOff, .cut = TBackupCut::InsideContinuedValue},
       "it was cut off while it was written (it ends inside a value continued on the next line" + cut_off},
      {{.refusal = TBackupReadRefusal::NotRead, .detail = "line 3: a key deletion"},
       "it cannot be read, line 3: a key deletion"},
      {{.refusal = TBackupReadRefusal::NotUndoable, .key = "HKEY_LOCAL_MACHINE\\SYSTEM\\x", .name = "ImagePath"},
       "it holds HKEY_LOCAL_MACHINE\\SYSTEM\\x \"ImagePath\", which is no startup entry a clean deletes"},
      {{.refusal = TBackupReadRefusal::CopyNotOwn, .path = "other.reg.item-1"},
       "it names other.reg.item-1 as a moved file's copy, which is not one of its own"},
      {{.refusal = TBackupReadRefusal::NotStartupItem, .path = "C:\\Windows\\x.exe"},
       "it names C:\\Windows\\x.exe as a moved file, which is no item of a Startup folder"},
      {{.refusal = TBackupReadRefusal::RewrittenNotHeld, .key = "HKEY_LOCAL_MACHINE\\S", .name = "BootExecute"},
       "it notes HKEY_LOCAL_MACHINE\\S \"BootExecute\" as rewritten, which is no value it holds"},
  };
  for (const TCase& c : cases) EXPECT_EQ(BackupReadErrorText(c.error), c.text);
}

}  // namespace
