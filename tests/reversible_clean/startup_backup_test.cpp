// The backup before a clean and what undo takes back from it: only text values of the Run keys,
// only from a file nobody but the administrators could have written, never through a link.
#include "reversible_clean/startup_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reversible_clean/undo_clean.h"
#include "tests/support/forwarding_files.h"
#include "tests/support/memory_workstation.h"

namespace {

using namespace std::string_literals;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Registry calls take the root apart from the path, so they use kRun; exported values carry the
// root's name in the key text, so they use this.
const std::string kUserRun = "HKEY_CURRENT_USER\\" + kRun;
const std::string kIfeo = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\x.exe";

TEST(UndoKeys, AreTheRunKeysAndTheirDirectSubkeysInEitherView) {
  struct TCase {
    TRootKey root;
    std::string path;
    bool undoable;
  };
  const std::string version = "Software\\Microsoft\\Windows\\CurrentVersion\\";
  const TCase cases[] = {
      {TRootKey::CurrentUser, version + "Run", true},
      {TRootKey::CurrentUser, "SOFTWARE\\microsoft\\windows\\currentversion\\runonce", true},
      {TRootKey::LocalMachine, version + "RunOnceEx\\0001", true},
      {TRootKey::LocalMachine, "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {TRootKey::LocalMachine, version + "RunServicesOnce", true},
      {TRootKey::LocalMachine, version + "RunServices-", true},
      {TRootKey::CurrentUser, version + "Run-", true},
      {TRootKey::CurrentUser, version + "Run\\a\\b", false},
      {TRootKey::CurrentUser, version + "Runner", false},
      {TRootKey::LocalMachine, "SOFTWARE\\Classes\\exefile\\shell\\open\\command", false},
      {TRootKey::LocalMachine, "System\\CurrentControlSet\\services\\VxD", false},
      {TRootKey::LocalMachine, "System\\CurrentControlSet\\Control\\VMM32Files", false},
      {TRootKey::LocalMachine, "System\\CurrentControlSet\\Services\\evil", false},
      // A catalogue place's key, where a value of its own names what starts, and its 32-bit view's.
      {TRootKey::LocalMachine, kIfeo, true},
      {TRootKey::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options", false},
      {TRootKey::LocalMachine, "Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
                               "Options\\x.exe", true},
      {TRootKey::LocalMachine, kIfeo + std::string("\\deeper"), false},
      {TRootKey::LocalMachine, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", true},
      {TRootKey::CurrentUser, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", false},
      // A place whose key's own name is what starts is no value a backup gives back.
      {TRootKey::LocalMachine, version + "Explorer\\Browser Helper Objects\\{1}", false},
      {TRootKey::Users, version + "Run", false},
      // A user's hive: a well-formed user's SID, then the current user's own keys.
      {TRootKey::Users, "S-1-5-21-1-2-3-1001\\" + version + "Run", true},
      {TRootKey::Users, "S-1-12-1-1-2-3-4\\" + version + "RunOnce\\sub", true},
      {TRootKey::Users, ".DEFAULT\\" + version + "Run", false},
      {TRootKey::Users, "S-1-5-18\\" + version + "Run", false},
      {TRootKey::Users, "S-1-5-20\\" + version + "Run", false},
      {TRootKey::Users, "S-1-5-21-1-2-3-1001_Classes\\" + version + "Run", false},
      {TRootKey::Users, "S-1-5-21-1-2-3-1001\\SOFTWARE\\Classes\\exefile\\shell\\open\\command", true},
      {TRootKey::Users, ".DEFAULT\\SOFTWARE\\Classes\\exefile\\shell\\open\\command", false},
      {TRootKey::Users, "S-1-5-21-1-2-3-1001\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", true},
      {TRootKey::Users, "OrvellaSetup_S-1-5-21-1-2-3-1001\\" + version + "Run", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsUndoKey(c.root, c.path), c.undoable) << c.path;
}

TEST(UndoKeys, OnlyAValueABackupGivesBackExactlyMayBeDeleted) {
  // A value must be text, sit under an undo key and have a name the export format can write. The
  // number is refused although that format can carry it, and the name with a line end although its
  // type and key are fine. Text without a closing NUL still counts as exact.
  const std::pair<TExportedValue, bool> cases[] = {
      {{kUserRun, "a", {kRegSz, "c:\\a.exe\0"s}}, true},
      {{kUserRun, "", {kRegExpandSz, "%x%\\a.exe"s}}, true},
      {{kUserRun, "two\r\nlines", {kRegSz, "a.exe\0"s}}, false},
      {{kUserRun, "n", {kRegDword, "\1\0\0\0"s}}, false},
      {{"", "a", {kRegSz, "a.exe\0"s}}, false},  // a key whose name could not be read
      {{"[]", "a", {kRegSz, "a.exe\0"s}}, false},
      {{"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\exefile\\shell\\open\\command", "", {kRegSz, "a.exe\0"s}}, false},
  };
  for (const auto& [value, exact] : cases) EXPECT_EQ(BackupRestoresExactly(value), exact) << value.key << value.name;
}

class StartupBackup : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  void SetUp() override {
    // The fixed time makes file names predictable: 9:08:07 on 2026-12-15 becomes 20261215-090807,
    // each part padded with zeros.
    clock_.Set({2026, 12, 15, 9, 8, 7});
    files_.AddFolder("D:\\Orvella");
  }

  // The second value has a subkey, an empty name and no closing NUL, so a round trip that
  // normalised one of these would show.
  const std::vector<TExportedValue> values_ = {{kUserRun, "Tool", {kRegSz, "c:\\tool.exe\0"s}},
                                                {kUserRun + "\\Sub", "", {kRegExpandSz, "%x%\\y.exe"s}}};
};

TEST_F(StartupBackup, IsWrittenToANewFileAndReadBackForUndo) {
  const TBackupWrite first = WriteBackup("D:\\Orvella\\", values_);
  ASSERT_TRUE(first.Ok()) << static_cast<int>(first.error->refusal);
  // The time for people, then eight bytes of the random source (the test's counts from 0).
  EXPECT_EQ(first.path, "D:\\Orvella\\startup-backup-20261215-090807-0001020304050607.reg");
  const TBackupWrite second = WriteBackup("D:\\Orvella\\", values_);
  EXPECT_EQ(second.path, "D:\\Orvella\\startup-backup-20261215-090807-08090a0b0c0d0e0f.reg")
      << "an earlier backup stays";
  const TBackupRead read = ReadBackup(first.path);
  ASSERT_FALSE(read.refused) << static_cast<int>(read.refused->refusal);
  EXPECT_EQ(read.values, values_);
}

// Files planted under every name the time alone would give (and its old "-2" ... "-100") take
// nothing from the next clean: its name holds a part nobody knew.
TEST_F(StartupBackup, FilesPlantedUnderTheNextSecondsNamesDoNotStopIt) {
  const std::string stem = "D:\\Orvella\\startup-backup-20261215-09080";
  for (int second = 7; second <= 9; ++second) {
    files_.PutFile(stem + std::to_string(second) + ".reg", "planted");
    for (int n = 2; n <= 100; ++n) files_.PutFile(stem + std::to_string(second) + "-" + std::to_string(n) + ".reg", "");
  }
  const TBackupWrite written = WriteBackup("D:\\Orvella\\", values_);
  ASSERT_TRUE(written.Ok()) << static_cast<int>(written.error->refusal);
  EXPECT_EQ(ReadBackup(written.path).values, values_);
}

// A name taken anyway (the random source repeated itself) gets fresh random digits, a few times,
// then no backup: never a file written over, never an endless loop.
TEST_F(StartupBackup, ANameTakenGetsFreshDigitsAndAGeneratorThatFailsGivesNoBackup) {
  const std::string stem = "D:\\Orvella\\startup-backup-20261215-090807-";
  files_.PutFile(stem + "0001020304050607.reg", "an earlier file");
  const TBackupWrite retried = WriteBackup("D:\\Orvella\\", values_);
  ASSERT_TRUE(retried.Ok()) << static_cast<int>(retried.error->refusal);
  EXPECT_EQ(retried.path, stem + "08090a0b0c0d0e0f.reg");
  EXPECT_EQ(files_.Contents(stem + "0001020304050607.reg"), "an earlier file");

  random_.Fail(-1073741823);  // STATUS_UNSUCCESSFUL
  const TBackupWrite failed = WriteBackup("D:\\Orvella\\", values_);
  EXPECT_FALSE(failed.Ok());
  EXPECT_TRUE(failed.path.empty());
  ASSERT_TRUE(failed.error.has_value());
  EXPECT_EQ(failed.error->refusal, TBackupRefusal::NoRandom);
  EXPECT_EQ(failed.error->code, -1073741823);
}

// A folder whose file system keeps no access lists (FAT, exFAT, some shares): a file made for the
// administrators only reads back as one that anyone could have changed. Only the files whose names
// end as given are so, so that the backup and its items' copies can each be the one.
class TFilesWithoutAccessLists final : public TForwardingFiles {
 public:
  TFilesWithoutAccessLists(TMemoryFiles& files, std::string ending)
      : TForwardingFiles(files), files_(files), ending_(std::move(ending)) {}

  TFileError CreateNewFile(std::string_view path, std::string_view bytes, TFileAccess access) override {
    TFileError made = TForwardingFiles::CreateNewFile(path, bytes, access);
    if (!made.Failed() && path.ends_with(ending_)) files_.SetOthersMayChange(path, true);
    return made;
  }

 private:
  TMemoryFiles& files_;
  std::string ending_;
};

// Before, a backup that read back as one others could have changed was taken as made: the clean
// deleted the values, and undo then refused the only file that held them.
TEST_F(StartupBackup, OneThatUndoWouldRefuseIsNoneAndLeavesNoFileBehind) {
  const std::vector<TStartupItemBackup> items = {{"C:\\Startup\\a.lnk", "shortcut bytes"}};
  struct TCase {
    const char* label;
    std::string ending;  // the files made that others could change
    std::vector<TStartupItemBackup> items;
    TBackupRefusal why;
    std::string item;  // the item named, for a copy
  };
  const TCase cases[] = {
      {"the backup itself", ".reg", {}, TBackupRefusal::OthersMayChange, ""},
      {"the backup, beside an item's copy", ".reg", items, TBackupRefusal::OthersMayChange, ""},
      {"an item's copy", ".item-1", items, TBackupRefusal::CopyNotAsWritten, "C:\\Startup\\a.lnk"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryFiles memory;
    memory.AddFolder("D:\\Orvella");
    TFilesWithoutAccessLists files(memory, c.ending);
    TScopedService<TFiles, &InstallFiles> installed(files);
    const TBackupWrite written = WriteBackup("D:\\Orvella\\", values_, c.items);
    EXPECT_FALSE(written.Ok());
    ASSERT_TRUE(written.error.has_value());
    EXPECT_EQ(written.error->refusal, c.why);
    EXPECT_EQ(written.error->item, c.item);
    EXPECT_EQ(memory.FilePaths(), std::vector<std::string>{}) << "neither the backup nor a copy is left";
  }
}

TEST_F(StartupBackup, UndoRefusesAFileOthersCouldHaveWrittenOrThatIsNoBackup) {
  const std::string backup = WriteBackup("D:\\Orvella\\", values_).path;
  files_.PutFile("E:\\planted.reg", "REGEDIT4\r\n\r\n[" + kUserRun + "]\r\n\"a\"=\"b.exe\"\r\n");
  files_.SetOthersMayChange("E:\\planted.reg", true);
  files_.PutFile("E:\\huge.reg", "REGEDIT4\r\n" + std::string(kMaxBackupBytes, ' '));
  files_.PutFile("E:\\service.reg",
                 "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\x]\r\n\"ImagePath\"=\"e.exe\"\r\n");
  const std::pair<std::string, TBackupReadError> cases[] = {
      {"E:\\planted.reg", {.refusal = TBackupReadRefusal::OthersMayChange}},
      {"E:\\huge.reg", {.refusal = TBackupReadRefusal::TooLarge}},
      {"E:\\service.reg",
       {.refusal = TBackupReadRefusal::NotUndoable,
        .key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\x",
        .name = "ImagePath"}},
  };
  for (const auto& [path, why] : cases) {
    const TBackupRead read = ReadBackup(path);
    ASSERT_TRUE(read.refused.has_value()) << path;
    EXPECT_EQ(*read.refused, why) << static_cast<int>(read.refused->refusal);
    EXPECT_TRUE(read.values.empty());
  }
  const TBackupRead none = ReadBackup("E:\\none.reg");
  ASSERT_TRUE(none.refused.has_value());
  EXPECT_EQ(none.refused->refusal, TBackupReadRefusal::NotOpened);
  EXPECT_TRUE(none.values.empty());
  files_.SetOthersMayChange(backup, true);
  EXPECT_TRUE(ReadBackup(backup).refused.has_value()) << "a backup changed by others is one no longer";
}

// A clean killed while it wrote its backup leaves the file cut off (it deletes nothing before the
// backup is whole). Undo refuses it, wherever the cut: a value cut short would be put back cut short
// where the value is gone meanwhile.
TEST_F(StartupBackup, UndoRefusesABackupCutOffWhileItWasWritten) {
  const std::string long_command = "%ProgramFiles%\\" + std::string(120, 'x') + "\\tool.exe";
  const std::vector<TExportedValue> legacy = {{kUserRun, "Long", {kRegExpandSz, long_command + "\0"s}},
                                              {kUserRun, "Tool", {kRegSz, "c:\\tool.exe\0"s}}};
  const std::vector<TExportedValue> unicode = {{kUserRun, "\xD0\x96", {kRegSz, "c:\\tool.exe\0"s}}};
  const std::string whole_legacy = *files_.Contents(WriteBackup("D:\\Orvella\\", legacy).path);
  const std::string whole_unicode = *files_.Contents(WriteBackup("D:\\Orvella\\", unicode).path);
  ASSERT_TRUE(whole_unicode.starts_with("\xFF\xFE"));
  // Just after the first line of the long value, which the next line continues.
  const std::size_t continued = whole_legacy.find("\\\r\n") + 3;
  ASSERT_NE(continued, std::string::npos + 3);
  const std::pair<std::string, TBackupCut> cases[] = {
      {"", TBackupCut::Empty},
      {whole_legacy.substr(0, continued), TBackupCut::InsideContinuedValue},
      {whole_legacy.substr(0, continued - 9), TBackupCut::InsideLine},
      {whole_legacy.substr(0, whole_legacy.size() - 1), TBackupCut::InsideLine},
      {whole_unicode.substr(0, whole_unicode.size() - 3), TBackupCut::InsideLine},
  };
  for (const auto& [bytes, where] : cases) {
    files_.PutFile("D:\\Orvella\\cut.reg", bytes);
    const TBackupRead read = ReadBackup("D:\\Orvella\\cut.reg");
    ASSERT_TRUE(read.refused.has_value()) << static_cast<int>(where);
    EXPECT_EQ(read.refused->refusal, TBackupReadRefusal::CutOff);
    EXPECT_EQ(read.refused->cut, where);
    EXPECT_TRUE(read.values.empty());
  }
  // Cut where a line ends and no value goes on, it holds whole values only, as a shorter backup would.
  files_.PutFile("D:\\Orvella\\cut.reg", whole_legacy.substr(0, whole_legacy.find("\"Tool\"")));
  const TBackupRead shorter = ReadBackup("D:\\Orvella\\cut.reg");
  ASSERT_FALSE(shorter.refused) << static_cast<int>(shorter.refused->refusal);
  EXPECT_EQ(shorter.values, std::vector<TExportedValue>{legacy[0]});
}

TEST_F(StartupBackup, UndoRestoresIntoTheKeyItNamesAndNeverThroughALink) {
  EXPECT_EQ(RestoreValue(values_[0]).kind, TRestoreOutcome::TKind::Restored);
  EXPECT_EQ(RestoreValue(values_[1]).kind, TRestoreOutcome::TKind::Restored) << "a key that is gone is made again";
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::CurrentUser, kRun + "\\Sub", ""));

  // A value made again since the clean holds what someone wrote later: it is not overwritten.
  PutRegistryText(registry_, TRootKey::CurrentUser, kRun + "\\Sub", "", "c:\\newer.exe");
  EXPECT_EQ(RestoreValue(values_[1]).kind, TRestoreOutcome::TKind::Changed);
  auto sub = Registry().OpenKey(TRootKey::CurrentUser, kRun + "\\Sub", TKeyAccess::Read);
  ASSERT_TRUE(sub.Ok());
  EXPECT_EQ(sub.value->ReadString(""), "c:\\newer.exe");


  // A user makes the Run key a link to where the next program start runs a debugger.
  registry_.AddLink(TRootKey::CurrentUser, kRun, TRootKey::LocalMachine, kIfeo);
  // The link's target exists as a key with a value of its own, so the missing Tool below shows
  // that the link was not followed, not merely that the key was absent.
  PutRegistryText(registry_, TRootKey::LocalMachine, kIfeo, "Other", "x");
  EXPECT_EQ(RestoreValue(values_[0]).kind, TRestoreOutcome::TKind::Link);
  EXPECT_FALSE(RegistryValueExists(registry_, TRootKey::LocalMachine, kIfeo, "Tool"));

  // Run is a link by now and would be refused as such, so the denied write is tried on RunOnce,
  // another key undo accepts.
  registry_.DenyAccess(TRootKey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", TKeyAccess::Write);
  const TRestoreOutcome denied =
      RestoreValue({"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "x", {kRegSz, "x\0"s}});
  EXPECT_EQ(denied.kind, TRestoreOutcome::TKind::AccessDenied);
}

// Before, with the Run key a link to a service's key, undo said "Not restored ... (its key is a
// registry link ...)" and had made the service's subkey "svc": the key below the link was made
// through it before the check.
TEST_F(StartupBackup, UndoMakesNothingThroughALinkOnTheWay) {
  const std::string victim = "System\\CurrentControlSet\\Services\\VictimSvc";
  const std::string version = "Software\\Microsoft\\Windows\\CurrentVersion";
  PutRegistryText(registry_, TRootKey::LocalMachine, victim, "ImagePath", "c:\\victim.exe");
  struct TCase {
    const char* label;
    std::string link;  // below HKEY_CURRENT_USER
    TExportedValue value;
    std::string not_made;  // below HKEY_LOCAL_MACHINE
  };
  const TCase cases[] = {
      {"the Run key a link, its subkey restored", kRun, {kUserRun + "\\svc", "v", {kRegSz, "c:\\x.exe\0"s}},
       victim + "\\svc"},
      {"a key above it a link", version, {kUserRun + "\\svc", "v", {kRegSz, "c:\\x.exe\0"s}}, victim + "\\Run"},
      {"the key itself a link", kRun, {kUserRun, "v", {kRegSz, "c:\\x.exe\0"s}}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryRegistry registry;
    TScopedRegistry installed(registry);
    PutRegistryText(registry, TRootKey::LocalMachine, victim, "ImagePath", "c:\\victim.exe");
    registry.AddLink(TRootKey::CurrentUser, c.link, TRootKey::LocalMachine, victim);
    EXPECT_EQ(RestoreValue(c.value).kind, TRestoreOutcome::TKind::Link);
    if (!c.not_made.empty()) {
      EXPECT_FALSE(Registry().OpenKey(TRootKey::LocalMachine, c.not_made, TKeyAccess::Read).Ok());
    }
    auto target = Registry().OpenKey(TRootKey::LocalMachine, victim, TKeyAccess::Read);
    ASSERT_TRUE(target.Ok());
    EXPECT_EQ(target.value->ValueNames().value, std::vector<std::string>{"ImagePath"});
    EXPECT_EQ(target.value->SubkeyNames().value, std::vector<std::string>{});
  }

  // Keys that are gone are made again on the way, each where the path names it.
  EXPECT_EQ(RestoreValue({"HKEY_CURRENT_USER\\" + version + "\\RunOnce\\Sub", "v", {kRegSz, "c:\\x.exe\0"s}}).kind,
            TRestoreOutcome::TKind::Restored);
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::CurrentUser, version + "\\RunOnce\\Sub", "v"));
}

}  // namespace

namespace {

// A list value a strict clean of everything wrote back without some of its elements: the backup
// holds it as it was and notes what the clean wrote, so that undo writes over exactly that.
TEST_F(StartupBackup, NotesAListWrittenBackAndRefusesANoteOfAValueItDoesNotHold) {
  const std::string session = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  const std::vector<TExportedValue> values = {
      {session, "BootExecute", {kRegMultiSz, "autocheck autochk *\0c:\\x.exe\0\0"s}}};
  const std::vector<TExportedValue> rewritten = {{session, "BootExecute", {kRegMultiSz, "autocheck autochk *\0\0"s}}};
  const TBackupWrite written = WriteBackup("D:\\Orvella\\", values, {}, {}, rewritten);
  ASSERT_TRUE(written.Ok()) << static_cast<int>(written.error->refusal);
  const TBackupRead read = ReadBackup(written.path);
  ASSERT_FALSE(read.refused) << static_cast<int>(read.refused->refusal);
  EXPECT_EQ(read.values, values);
  EXPECT_EQ(read.rewritten, rewritten);

  // A note of a value the backup does not hold would let undo write over anything of that name.
  const std::string other = std::string(kRegExportHeader) + "\r\n[" + kUserRun + "]\r\n\"a\"=\"b.exe\"\r\n\r\n" +
                            FormatBackupNotes({}, {}, rewritten);
  files_.PutFile("D:\\Orvella\\noted.reg", other);
  const TBackupRead refused = ReadBackup("D:\\Orvella\\noted.reg");
  ASSERT_TRUE(refused.refused.has_value());
  EXPECT_EQ(refused.refused->refusal, TBackupReadRefusal::RewrittenNotHeld);
  EXPECT_EQ(refused.refused->key, session);
  EXPECT_EQ(refused.refused->name, "BootExecute");
  // A note that cannot be read refuses the whole file.
  files_.PutFile("D:\\Orvella\\garbled.reg", std::string(kRegExportHeader) + "\r\n; orvella-setup rewritten: zz\r\n");
  EXPECT_TRUE(ReadBackup("D:\\Orvella\\garbled.reg").refused.has_value());
}

}  // namespace
