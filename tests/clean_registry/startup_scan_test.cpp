/*
 * Runs the startup scan against an in-memory registry and desktop and checks the rows it returns,
 * the values it deletes and the processes it ends. A case first writes values and perhaps adds
 * processes, then calls the scan with a keep list and a flag: false only lists, true together with
 * a keep list also cleans. The earlier cases pin matching, walking order and registry views in
 * list mode; the later ones pin which entries cleaning removes and what it leaves. The fixture
 * installs fresh fakes for each test, so nothing carries over from one to the next.
 */
#include "clean_registry/startup_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clean_registry/startup_locations.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_registry.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"

namespace {

using TRows = std::vector<std::string>;

const std::string kUserRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kUserRunOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// The same path as the user's Run key; the root passed beside it is what makes it the machine's.
const std::string kMachineRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kMachineRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
const std::string kMachineVxd = "System\\CurrentControlSet\\services\\VxD";
const std::string kUserRunDash = "Software\\Microsoft\\Windows\\CurrentVersion\\Run-";

// For text stored through Value, which writes its bytes as given and adds no terminator.
std::string Sz(const std::string& text) { return text + '\0'; }

class StartupScan : public ::testing::Test {
 protected:
  void Text(TRootKey root, const std::string& path, const std::string& name, const std::string& text,
            TRegistryView view = TRegistryView::Native) {
    PutRegistryText(registry_, root, path, name, text, view);
  }
  // Writes any type with exactly these bytes, for data that is not text or must be malformed as
  // text.
  void Value(TRootKey root, const std::string& path, const std::string& name, std::uint32_t type,
             const std::string& data) {
    PutRegistryValue(registry_, root, path, name, type, data);
  }
  bool Exists(TRootKey root, const std::string& path, const std::string& name,
              TRegistryView view = TRegistryView::Native) {
    return RegistryValueExists(registry_, root, path, name, view);
  }

  // The fakes are declared before the scoped objects built from them, so they are destroyed after
  // them.
  TMemoryRegistry registry_;
  TScopedRegistry installed_registry_{registry_};
  TMemoryDesktop desktop_;
  TScopedDesktop installed_desktop_{desktop_};
};

TEST(StartupTables, HoldTheSixteenLocationsAndTenExtensionsInOrder) {
  EXPECT_EQ(StartupLocations.front().path, "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(StartupLocations[7].path, "\\System\\CurrentControlSet\\Control\\VMM32Files");
  EXPECT_EQ(StartupLocations.back().root, TRootKey::CurrentUser);
  EXPECT_EQ(StartupLocations.back().path, "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run-");
  for (const auto& location : StartupLocations) EXPECT_EQ(location.path.front(), '\\');
  EXPECT_EQ(StartupExtensions[4], ".vb");
  EXPECT_EQ(StartupExtensions[5], ".vbs");
}

// The rows expected for one command; an extension that matches adds a row, so the same text may be
// repeated.
struct TRowCase {
  const char* label;
  std::string data;
  TRows rows;
};

// An extension counts wherever it stands in the text, not just at the end of a name: .scr is found
// in X.SCRAP. Each extension of the table is tried once, so "C:\A.EXE X.VBS" matches .exe, .vb and
// .vbs and gives three equal rows. Only A to Z are lowered; bytes such as 0xC4 stay as they are.
TEST_F(StartupScan, EachMatchingExtensionGivesOneRowOfTheLowerCasedData) {
  const TRowCase cases[] = {
      {"program in capitals with a switch", "C:\\APP\\RUN.EXE /MIN", {"c:\\app\\run.exe /min"}},
      {".exe and .vbs: .exe, .vb, .vbs", "C:\\A.EXE X.VBS", {"c:\\a.exe x.vbs", "c:\\a.exe x.vbs", "c:\\a.exe x.vbs"}},
      {".vb alone", "tool.vb", {"tool.vb"}},
      {".scr at the start of a longer name", "C:\\X.SCRAP", {"c:\\x.scrap"}},
      {"capital extension", "job.CMD", {"job.cmd"}},
      {"letters outside A to Z keep their case", "C:\\\xC4PP\\\xE9X.EXE", {"c:\\\xC4pp\\\xE9x.exe"}},
      {"no extension", "notepad /p", {}},
      {"empty data", "", {}},
      {"control extension", "x.ocx", {"x.ocx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case overwrites the same value, so the scan sees the current command alone.
    Text(TRootKey::CurrentUser, kUserRun, "entry", c.data);
    EXPECT_EQ(ScanStartupEntries(nullptr, false), c.rows);
  }
}

// Values are written roughly from the last location to the first, so the expected order can come
// only from the location table. Inside a key its own values come first, in the order they were
// made here, "second" before "first". Subkeys follow by name: Alpha precedes Zeta although Zeta
// was made earlier.
TEST_F(StartupScan, WalksLocationsInTableOrderOwnValuesBeforeOneLevelOfSubkeys) {
  Text(TRootKey::CurrentUser, kUserRunDash, "last", "16.exe");
  Text(TRootKey::LocalMachine, kMachineVxd, "vxd", "9.exe");
  Text(TRootKey::CurrentUser, kUserRun + "\\Zeta", "z", "1-sub-zeta.exe");
  Text(TRootKey::CurrentUser, kUserRun + "\\Alpha", "a", "1-sub-alpha.exe");
  // Two levels below the location, so it must not appear: the walk goes into subkeys but not into
  // theirs.
  Text(TRootKey::CurrentUser, kUserRun + "\\Alpha\\Deeper", "d", "never.exe");
  Text(TRootKey::CurrentUser, kUserRun, "second", "1-own-b.exe");
  Text(TRootKey::CurrentUser, kUserRun, "first", "1-own-a.exe");
  Text(TRootKey::CurrentUser, kUserRun, "", "1-unnamed.bat");
  Text(TRootKey::CurrentUser, kUserRunOnce, "once", "2.exe");
  EXPECT_EQ(ScanStartupEntries(nullptr, false),
            (TRows{"1-own-b.exe", "1-own-a.exe", "1-unnamed.bat", "1-sub-alpha.exe", "1-sub-zeta.exe", "2.exe",
                   "9.exe", "16.exe"}));
}

TEST_F(StartupScan, NothingToWalkGivesAnEmptyList) { EXPECT_TRUE(ScanStartupEntries(nullptr, false).empty()); }

// Equal rows from different places are not merged, so a row count is no count of distinct
// commands.
TEST_F(StartupScan, TheSameCommandInTwoLocationsGivesARowForEach) {
  Text(TRootKey::CurrentUser, kUserRun, "a", "same.exe");
  Text(TRootKey::LocalMachine, kMachineRun, "a", "same.exe");
  EXPECT_EQ(ScanStartupEntries(nullptr, false), (TRows{"same.exe", "same.exe"}));
}

// A refusal costs just the key it concerns. The locked subkey is left out while its parent's
// values and its sibling remain, and the refused RunOnce location does not keep the walk from
// reaching the machine's keys.
TEST_F(StartupScan, AKeyThatCannotBeOpenedIsPassedOver) {
  Text(TRootKey::CurrentUser, kUserRun, "own", "own.exe");
  Text(TRootKey::CurrentUser, kUserRun + "\\Locked", "x", "locked.exe");
  Text(TRootKey::CurrentUser, kUserRun + "\\Open", "y", "open.exe");
  Text(TRootKey::CurrentUser, kUserRunOnce, "z", "runonce.exe");
  Text(TRootKey::LocalMachine, kMachineRun, "m", "machine.exe");
  registry_.DenyAccess(TRootKey::CurrentUser, kUserRun + "\\Locked", TKeyAccess::Read);
  registry_.DenyAccess(TRootKey::CurrentUser, kUserRunOnce, TKeyAccess::Read);
  EXPECT_EQ(ScanStartupEntries(nullptr, false), (TRows{"own.exe", "open.exe", "machine.exe"}));
}

// A number among the startup values used to end its whole location, hiding every later command.
TEST_F(StartupScan, AValueThatIsNotTextIsPassedOverAndTheWalkGoesOn) {
  Text(TRootKey::CurrentUser, kUserRun, "before", "before.exe");
  // The length is given because the literal would otherwise be cut at its first zero byte.
  Value(TRootKey::CurrentUser, kUserRun, "number", kRegDword, std::string("\1\0\0\0", 4));
  // Holds text with a matching extension, so it is the value's type, not its content, that must
  // keep it out.
  Value(TRootKey::CurrentUser, kUserRun, "blob", kRegBinary, "x.exe");
  // Seven bytes: five letters and the two zeros that end a list of strings. A string list is not
  // taken as text either.
  Value(TRootKey::CurrentUser, kUserRun, "list", kRegMultiSz, std::string("m.exe\0\0", 7));
  Value(TRootKey::CurrentUser, kUserRun, "nothing", kRegBinary, "");
  // Expandable text counts as text, but its variables are not replaced: %WINDIR% is merely
  // lower-cased in the row.
  Value(TRootKey::CurrentUser, kUserRun, "expandable", kRegExpandSz, Sz("%WINDIR%\\E.EXE"));
  Text(TRootKey::CurrentUser, kUserRun, "after", "after.exe");
  Text(TRootKey::CurrentUser, kUserRun + "\\Sub", "sub", "sub.exe");
  EXPECT_EQ(ScanStartupEntries(nullptr, false), (TRows{"before.exe", "%windir%\\e.exe", "after.exe", "sub.exe"}));
}

// Machine keys under Software that have separate 32-bit and 64-bit copies are read twice, the
// 64-bit copy first. The user's Run key and the VxD key under System are one key in both views, so
// reading them twice would double their rows; each must give one.
TEST_F(StartupScan, AMachineLocationIsWalkedInBothViewsSharedKeysOnce) {
  Text(TRootKey::LocalMachine, kMachineRun, "wide", "64.exe", TRegistryView::Only64Bit);
  Text(TRootKey::LocalMachine, kMachineRun, "narrow", "32.exe", TRegistryView::Only32Bit);
  Text(TRootKey::LocalMachine, kMachineRunServices, "orvellaserve", "c:\\orvella\\orvellaserve9x.exe",
       TRegistryView::Only32Bit);
  Text(TRootKey::LocalMachine, kMachineVxd, "shared", "vxd.exe", TRegistryView::Only32Bit);
  Text(TRootKey::CurrentUser, kUserRun, "user", "user.exe", TRegistryView::Only32Bit);
  EXPECT_EQ(ScanStartupEntries(nullptr, false),
            (TRows{"user.exe", "64.exe", "32.exe", "c:\\orvella\\orvellaserve9x.exe", "vxd.exe"}));
}

// Passing a keep list does not turn cleaning on; the flag must be true as well. An empty list
// would spare nothing in clean mode, so both the value and the process would be gone if the flag
// were ignored.
TEST_F(StartupScan, ListModeChangesNothing) {
  const std::uint32_t app = desktop_.AddProcess("APP.EXE");
  desktop_.AddWindow(app, "App");
  Text(TRootKey::CurrentUser, kUserRun, "app", "app.exe");
  const TKeepList keep;
  EXPECT_EQ(ScanStartupEntries(&keep, false), TRows{"app.exe"});
  EXPECT_TRUE(Exists(TRootKey::CurrentUser, kUserRun, "app"));
  EXPECT_TRUE(desktop_.IsRunning(app));
}

// Forgetting the keep list must not wipe every unprotected startup entry.
TEST_F(StartupScan, CleanModeWithoutAKeepListOnlyLists) {
  Text(TRootKey::CurrentUser, kUserRun, "app", "app.exe");
  // A null list differs from an empty one: with an empty list this same entry would be deleted.
  EXPECT_EQ(ScanStartupEntries(nullptr, true), TRows{"app.exe"});
  EXPECT_TRUE(Exists(TRootKey::CurrentUser, kUserRun, "app"));
}

struct TCleanCase {
  const char* label;
  std::string data;
  bool deleted;
};

// An entry goes only when three things hold: its text has neither "orvella" nor "explorer"
// anywhere, it equals no item of the keep list, and it names an .exe. The .bat and .vbs commands
// match as startup entries, and so are listed, but stay for want of a program.
TEST_F(StartupScan, CleanModeDeletesWhatIsNeitherProtectedNorKeptAndNamesAProgram) {
  // Items are compared as written with the lower-cased command. The first matches
  // "C:\kept\TOOL.exe -q" once that is lowered; the second has capitals and therefore can match
  // nothing.
  const TKeepList keep = {"c:\\kept\\tool.exe -q", "C:\\CASE\\TOOL.EXE"};
  const TCleanCase cases[] = {
      {"a plain program", "C:\\Tools\\Tool.exe /q", true},
      {"the product's own entry", "c:\\ORVELLA\\orvellaserve9x.exe", false},
      {"orvella anywhere", "c:\\x\\myorvellatool.exe", false},
      {"explorer inside a longer name", "c:\\apps\\fileexplorer2\\x.exe", false},
      {"equal to a keep-list item", "C:\\kept\\TOOL.exe -q", false},
      {"kept only in other letter case", "c:\\case\\tool.exe", true},
      {"a script, no program", "c:\\jobs\\start.bat", false},
      {"a Visual Basic script", "wscript c:\\x.vbs", false},
  };
  // All values stand in one key before a single scan, so deleting the first during the walk must
  // not make it miss the later one that has to go.
  for (const auto& c : cases) Text(TRootKey::CurrentUser, kUserRun, c.label, c.data);
  ScanStartupEntries(&keep, true);
  for (const auto& c : cases) EXPECT_EQ(!Exists(TRootKey::CurrentUser, kUserRun, c.label), c.deleted) << c.label;
}

// The program's name is taken from a quoted path with a space in its folder and followed by a
// switch. It must match a process name as a whole: MYAPP.EXE ends in APP.EXE and still survives.
// The value here is the unnamed one, which has to be deletable too.
TEST_F(StartupScan, CleanModeEndsEveryInstanceOfARunningProgramAndKeepsItsRows) {
  const std::uint32_t first = desktop_.AddProcess("APP.EXE");
  const std::uint32_t second = desktop_.AddProcess("APP.EXE");
  const std::uint32_t bystander = desktop_.AddProcess("MYAPP.EXE");
  desktop_.AddWindow(first, "one");
  desktop_.AddWindow(second, "two");
  desktop_.AddWindow(bystander, "other");
  Text(TRootKey::CurrentUser, kUserRun, "", "\"C:\\Program Files\\App\\APP.EXE\" /tray");
  const TKeepList keep;
  // The row is recorded although its value is deleted, with the quotes and the switch kept.
  EXPECT_EQ(ScanStartupEntries(&keep, true), TRows{"\"c:\\program files\\app\\app.exe\" /tray"});
  EXPECT_FALSE(desktop_.IsRunning(first));
  EXPECT_FALSE(desktop_.IsRunning(second));
  EXPECT_TRUE(desktop_.IsRunning(bystander));
  EXPECT_FALSE(Exists(TRootKey::CurrentUser, kUserRun, ""));
}

// The command matches .exe, .vb and .vbs, so it gives three rows, yet the cleaning is done once
// for the value. Only the first .exe in the text, a.exe, is ended.
TEST_F(StartupScan, CleanModeEndsOnlyTheFirstOfTwoProgramsAndDeletesTheValueOnce) {
  const std::uint32_t a = desktop_.AddProcess("A.EXE");
  const std::uint32_t b = desktop_.AddProcess("B.EXE");
  desktop_.AddWindow(a, "a");
  desktop_.AddWindow(b, "b");
  Text(TRootKey::CurrentUser, kUserRun, "pair", "c:\\a.exe c:\\b.exe c:\\c.vbs");
  const TKeepList keep;
  // Round brackets make this three copies of one row, not a list of two elements.
  EXPECT_EQ(ScanStartupEntries(&keep, true), TRows(3, "c:\\a.exe c:\\b.exe c:\\c.vbs"));
  EXPECT_EQ(desktop_.TerminatedProcesses(), std::vector<std::uint32_t>{a});
  EXPECT_TRUE(desktop_.IsRunning(b));
  EXPECT_FALSE(Exists(TRootKey::CurrentUser, kUserRun, "pair"));
}

// Deleting the value does not wait on the process: one that refuses to end keeps running, but it
// will not be started from here again.
TEST_F(StartupScan, CleanModeDeletesTheEntryEvenWhenItsProgramWillNotEnd) {
  const std::uint32_t stubborn = desktop_.AddProcess("STUBBORN.EXE", TMemoryDesktop::TEnding::RefuseTermination);
  desktop_.AddWindow(stubborn, "s");
  Text(TRootKey::CurrentUser, kUserRun, "stubborn", "stubborn.exe");
  const TKeepList keep;
  ScanStartupEntries(&keep, true);
  EXPECT_TRUE(desktop_.IsRunning(stubborn));
  EXPECT_FALSE(Exists(TRootKey::CurrentUser, kUserRun, "stubborn"));
}

// Both machine values are called "entry" and differ only in view. Deleting by name through the
// wrong view would remove the kept command and leave the other, so each deletion must go through
// the key it was read from.
TEST_F(StartupScan, CleanModeDeletesInTheSubkeyAndViewWhereTheValueWasFound) {
  Text(TRootKey::CurrentUser, kUserRun + "\\Group", "sub", "sub.exe");
  Text(TRootKey::LocalMachine, kMachineRun, "entry", "keep-me.exe", TRegistryView::Only64Bit);
  Text(TRootKey::LocalMachine, kMachineRun, "entry", "drop-me.exe", TRegistryView::Only32Bit);
  const TKeepList keep = {"keep-me.exe"};
  EXPECT_EQ(ScanStartupEntries(&keep, true), (TRows{"sub.exe", "keep-me.exe", "drop-me.exe"}));
  EXPECT_FALSE(Exists(TRootKey::CurrentUser, kUserRun + "\\Group", "sub"));
  EXPECT_TRUE(Exists(TRootKey::LocalMachine, kMachineRun, "entry", TRegistryView::Only64Bit));
  EXPECT_FALSE(Exists(TRootKey::LocalMachine, kMachineRun, "entry", TRegistryView::Only32Bit));
}

// Clean mode opens a key with the right to write from the start. Where that is refused, the whole
// key is skipped, so locked.exe is not even listed, and the walk goes on to RunOnce.
TEST_F(StartupScan, CleanModeNeedsTheRightToDeleteAndPassesOverWhereItIsRefused) {
  Text(TRootKey::CurrentUser, kUserRun, "locked", "locked.exe");
  Text(TRootKey::CurrentUser, kUserRunOnce, "open", "open.exe");
  registry_.DenyAccess(TRootKey::CurrentUser, kUserRun, TKeyAccess::Write);
  const TKeepList keep;
  EXPECT_EQ(ScanStartupEntries(&keep, true), TRows{"open.exe"});
  // Just one row is left because the clean scan above has already deleted open.exe.
  EXPECT_EQ(ScanStartupEntries(nullptr, false), TRows{"locked.exe"}) << "listing needs read rights only";
}

}  // namespace
