// The startup inventory: the list-mode rows with where each came from, and Explorer's approval.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clean_registry/startup_approved.h"
#include "clean_registry/startup_scan.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_registry.h"
#include "platform/registry_buffer.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"

namespace {

// Fills an in-memory registry with Run keys and approval flags, then checks which startup rows the
// scan lists, in what order, where each came from and what it reports as not read. The fixture
// installs its registry and desktop for the length of one test, so the scan functions, which take
// no registry, work on that content. Several ways into the scan run over the same content and must
// give the same rows. Two table tests without the fixture cover the decoding of the approval bytes
// and the spelling of key paths.
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Flags for the 32-bit Run key lie under this separate name, not in a 32-bit view of the key
// above.
const std::string kApproved32 = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32";

// Appending byte by byte keeps the zeros, where a string built from a plain literal would end at
// the first one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string data;
  for (int byte : bytes) data += static_cast<char>(byte);
  return data;
}

// Only the lowest bit of the first byte decides: 6 is even and so enabled, 0xFF is odd and so
// disabled, and one byte is enough. The type is checked before that: the DWORD starts with 3 and
// the text with '3' (0x33), both odd, yet neither counts as disabled. An absent or empty value has
// no first byte to judge and is not covered.
TEST(DecodeStartupApproved, TheFirstByteEvenIsEnabledOddIsDisabled) {
  struct TCase {
    const char* label;
    std::optional<TRegistryValue> flags;
    TStartupApproval approval;
  };
  const TCase cases[] = {
      {"no value", std::nullopt, TStartupApproval::NotCovered},
      {"enabled, as Explorer writes it", TRegistryValue{kRegBinary, Bytes({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
       TStartupApproval::Enabled},
      {"disabled, with the time it was", TRegistryValue{kRegBinary, Bytes({3, 0, 0, 0, 0x10, 0x22, 0, 0, 0, 0, 0, 1})},
       TStartupApproval::Disabled},
      {"another odd byte", TRegistryValue{kRegBinary, Bytes({0xFF})}, TStartupApproval::Disabled},
      {"another even byte", TRegistryValue{kRegBinary, Bytes({6, 0})}, TStartupApproval::Enabled},
      {"a short value", TRegistryValue{kRegBinary, Bytes({1})}, TStartupApproval::Disabled},
      {"an empty value", TRegistryValue{kRegBinary, ""}, TStartupApproval::NotCovered},
      {"not binary", TRegistryValue{kRegDword, Bytes({3, 0, 0, 0})}, TStartupApproval::NotCovered},
      {"text", TRegistryValue{kRegSz, Bytes({'3', 0})}, TStartupApproval::NotCovered},
  };
  for (const TCase& c : cases) EXPECT_EQ(DecodeStartupApproved(c.flags), c.approval) << c.label;
}

class StartupEntries : public ::testing::Test {
 protected:
  void Text(TRootKey root, const std::string& path, const std::string& name, const std::string& text,
            TRegistryView view = TRegistryView::Native, std::uint32_t type = kRegSz) {
    // The terminator is stored as part of the data, as registry strings normally are.
    PutRegistryValue(registry_, root, path, name, type, text + '\0', view);
  }
  void Flags(TRootKey root, const std::string& path, const std::string& name, const std::string& bytes) {
    // The flags go into the 64-bit view even when they speak for a 32-bit entry, as with
    // kApproved32.
    PutRegistryValue(registry_, root, path, name, kRegBinary, bytes, TRegistryView::Only64Bit);
  }

  // Declaration order matters: members are destroyed in reverse, so each scoped installer goes
  // before the object it refers to.
  TMemoryRegistry registry_;
  TScopedRegistry installed_registry_{registry_};
  TMemoryDesktop desktop_;
  TScopedDesktop installed_desktop_{desktop_};
};

// Covers one entry for each source: the user's key, the machine's key in both views, a subkey and
// another location. The path comes back in lower case (C:\Off.exe becomes c:\off.exe), while the
// value name keeps its spelling.
TEST_F(StartupEntries, EachRowNamesItsKeyValueViewTypeAndApproval) {
  Text(TRootKey::CurrentUser, kRun, "Off", "C:\\Off.exe");
  Text(TRootKey::CurrentUser, kRun, "", "c:\\default.bat");
  Text(TRootKey::LocalMachine, kRun, "Wide", "c:\\wide.exe", TRegistryView::Only64Bit, kRegExpandSz);
  Text(TRootKey::LocalMachine, kRun, "Narrow", "c:\\narrow.vbs", TRegistryView::Only32Bit);
  Text(TRootKey::LocalMachine, kRun + "\\Sub", "Deep", "c:\\deep.exe", TRegistryView::Only64Bit);
  Text(TRootKey::LocalMachine, kRunServices, "Svc", "c:\\svc.exe", TRegistryView::Only64Bit);
  // This text names no program, so it gives no row and is absent from the expected list.
  Text(TRootKey::LocalMachine, kRun, "Plain", "no program here", TRegistryView::Only64Bit);
  // The first byte 3 is odd, so this entry is expected as disabled; Wide below starts with 2 and
  // stays enabled.
  Flags(TRootKey::CurrentUser, kApproved, "Off", Bytes({3, 0, 0, 0}));
  Flags(TRootKey::LocalMachine, kApproved, "Wide", Bytes({2, 0}));
  Flags(TRootKey::LocalMachine, kApproved, "Narrow", Bytes({3}));  // covers the 64-bit key only
  Flags(TRootKey::LocalMachine, kApproved32, "Narrow", Bytes({2}));
  Flags(TRootKey::LocalMachine, kApproved, "Deep", Bytes({3}));    // a subkey's value is not covered
  Flags(TRootKey::LocalMachine, kApproved, "Svc", Bytes({3}));     // nor another location's

  const std::vector<TStartupEntry> entries = ListStartupEntries();
  std::vector<std::string> rows;
  for (const TStartupEntry& entry : entries) rows.push_back(entry.row);
  // The detailed list and the plain one must match row for row, duplicates and order included.
  EXPECT_EQ(rows, ScanStartupEntries(nullptr, false));

  const std::string user_run = "HKEY_CURRENT_USER\\" + kRun;
  const std::string machine_run = "HKEY_LOCAL_MACHINE\\" + kRun;
  // The value was written to the plain Run path through the 32-bit view, but its key is reported
  // under the place where that view really lies.
  const std::string narrow_run = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
  struct TExpected {
    std::string row;
    std::string key;
    std::string value_name;
    TRegistryView view;
    std::uint32_t type;
    TStartupApproval approval;
  };
  // The order is part of the check: the user's key first, then the machine's 64-bit key, its
  // subkey, the 32-bit key and RunServices. The Narrow row is expected twice with the same source,
  // so duplicates are not merged. It is enabled because Run32 holds 2; the 3 under Run would have
  // made it disabled.
  const TExpected expected[] = {
      {"c:\\off.exe", user_run, "Off", TRegistryView::Only64Bit, kRegSz, TStartupApproval::Disabled},
      {"c:\\default.bat", user_run, "", TRegistryView::Only64Bit, kRegSz, TStartupApproval::NotCovered},
      {"c:\\wide.exe", machine_run, "Wide", TRegistryView::Only64Bit, kRegExpandSz, TStartupApproval::Enabled},
      {"c:\\deep.exe", machine_run + "\\Sub", "Deep", TRegistryView::Only64Bit, kRegSz, TStartupApproval::NotCovered},
      {"c:\\narrow.vbs", narrow_run, "Narrow", TRegistryView::Only32Bit, kRegSz, TStartupApproval::Enabled},
      {"c:\\narrow.vbs", narrow_run, "Narrow", TRegistryView::Only32Bit, kRegSz, TStartupApproval::Enabled},
      {"c:\\svc.exe", "HKEY_LOCAL_MACHINE\\" + kRunServices, "Svc", TRegistryView::Only64Bit, kRegSz,
       TStartupApproval::NotCovered},
  };
  // Stops the test on a different count, so the loop cannot index past the end of expected.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].row);
    EXPECT_EQ(entries[i].row, expected[i].row);
    EXPECT_EQ(entries[i].key, expected[i].key);
    EXPECT_EQ(entries[i].value_name, expected[i].value_name);
    EXPECT_EQ(entries[i].view, expected[i].view);
    EXPECT_EQ(entries[i].type, expected[i].type);
    EXPECT_EQ(entries[i].approval, expected[i].approval);
  }
}

// The native prefix is exchanged for the root's usual name. For CurrentUser the SID goes too,
// since the root already stands for that user, while Users keeps it as part of the path. The
// prefix must end at a backslash or at the end of the text, so MACHINEX stays untouched, as does a
// path that is already in the editor's spelling.
TEST(RegistryEditorPath, SpellsTheRootAsTheRegistryEditorDoes) {
  struct TCase {
    TRootKey root;
    const char* native;
    const char* shown;
  };
  const TCase cases[] = {
      {TRootKey::LocalMachine, "\\REGISTRY\\MACHINE\\Software\\Wow6432Node\\X", "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\X"},
      {TRootKey::LocalMachine, "\\Registry\\Machine", "HKEY_LOCAL_MACHINE"},
      {TRootKey::CurrentUser, "\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000\\Software\\Run", "HKEY_CURRENT_USER\\Software\\Run"},
      {TRootKey::CurrentUser, "\\REGISTRY\\USER\\S-1-5-21-1-2-3-1000", "HKEY_CURRENT_USER"},
      {TRootKey::Users, "\\REGISTRY\\USER\\S-1-5-18\\Software", "HKEY_USERS\\S-1-5-18\\Software"},
      {TRootKey::LocalMachine, "\\REGISTRY\\MACHINEX\\Software", "\\REGISTRY\\MACHINEX\\Software"},
      {TRootKey::LocalMachine, "HKEY_LOCAL_MACHINE\\Software", "HKEY_LOCAL_MACHINE\\Software"},
  };
  for (const TCase& c : cases) EXPECT_EQ(RegistryEditorPath(c.root, c.native), c.shown) << c.native;
}

}  // namespace

// One value past the read bound failed the whole key's read: every other value of it went unseen,
// and nothing said so.
TEST_F(StartupEntries, WhatCannotBeReadIsNamedAndEveryOtherValueIsStillListed) {
  struct TCase {
    const char* label;
    std::function<void(TRootKey root, const std::string& run)> make;
    TStartupNotReadReason reason;
    std::string key;  // below the run key
    // Empty when the key itself could not be opened; an empty string would instead mean the key's
    // default value.
    std::optional<std::string> value_name;
  };
  const TCase cases[] = {
      {"a value past the bound",
       [&](TRootKey root, const std::string& run) {
         // One byte over the bound is the smallest size that must be refused.
         PutRegistryValue(registry_, root, run, "Big", kRegBinary, std::string(kMaxRegistryValueBytes + 1, 'x'));
       },
       TStartupNotReadReason::ValueTooLarge, "", "Big"},
      {"a value that keeps growing",
       [&](TRootKey root, const std::string& run) {
         Text(root, run, "Big", "c:\\grows.exe");
         registry_.KeepGrowing(root, run, "Big");
       },
       TStartupNotReadReason::ValueKeepsGrowing, "", "Big"},
      {"a subkey that cannot be opened",
       [&](TRootKey root, const std::string& run) {
         // The value is put in before access is denied, so there is something to miss:
         // c:\locked.exe must not turn up in the rows.
         Text(root, run + "\\Locked", "Hidden", "c:\\locked.exe");
         registry_.DenyAccess(root, run + "\\Locked", TKeyAccess::Read);
       },
       TStartupNotReadReason::KeyNotOpened, "\\Locked", std::nullopt},
  };
  const TUserHiveKeys user{"S-1-5-21-7", "S-1-5-21-7", "WS\\eve"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one registry, so both trees are emptied first; a "Big" left from the case
    // before would be reported again and break the count of one.
    registry_.RemoveTree(TRootKey::CurrentUser, "Software");
    registry_.RemoveTree(TRootKey::Users, user.key_name);
    // The same content goes below the current user's root and below the user's own key in
    // HKEY_USERS, so one case serves both scans.
    for (const auto& [root, run] : {std::pair{TRootKey::CurrentUser, kRun}, {TRootKey::Users, user.key_name + "\\" + kRun}}) {
      // One good value is written before the faulty part and one after it, which shows that the
      // scan neither stops at the fault nor drops what it had already read.
      Text(root, run, "Before", "c:\\acc\\bin\\before.exe");
      c.make(root, run);
      Text(root, run, "AccEvil", "c:\\acc\\bin\\acchidden.exe");
    }
    const std::vector<std::string> rows = {"c:\\acc\\bin\\before.exe", "c:\\acc\\bin\\acchidden.exe"};
    // The form's list: the other values are there.
    EXPECT_EQ(ScanStartupEntries(nullptr, false), rows);
    const TStartupRows listed = ListStartupRows();
    EXPECT_EQ(listed.rows, rows);

    const TStartupScan scan = ScanStartupLocations();
    std::vector<std::string> scanned;
    for (const TStartupEntry& entry : scan.entries) scanned.push_back(entry.row);
    EXPECT_EQ(scanned, rows);
    // One fault gives one report, and the other startup locations, which do not exist here, add
    // none. The size is asserted because the lines below index the first element.
    ASSERT_EQ(scan.not_read.size(), 1u);
    EXPECT_EQ(scan.not_read[0].reason, c.reason);
    EXPECT_EQ(scan.not_read[0].key, "HKEY_CURRENT_USER\\" + kRun + c.key);
    // The value was written through the native view but is reported as the 64-bit one.
    EXPECT_EQ(scan.not_read[0].view, TRegistryView::Only64Bit);
    EXPECT_EQ(scan.not_read[0].value_name, c.value_name);
    // A scan of the current user leaves the user fields blank; the scan of a named hive below
    // fills in the user.
    EXPECT_TRUE(scan.not_read[0].user_sid.empty());
    ASSERT_EQ(listed.not_read.size(), 1u);
    EXPECT_EQ(listed.not_read[0].key, scan.not_read[0].key);

    // A user's hive read below HKEY_USERS names the user's key and the user.
    const TStartupScan users = ScanUserStartupLocations(user);
    // These are the Before and AccEvil values again, this time found through the user's hive.
    EXPECT_EQ(users.entries.size(), 2u);
    ASSERT_EQ(users.not_read.size(), 1u);
    EXPECT_EQ(users.not_read[0].reason, c.reason);
    EXPECT_EQ(users.not_read[0].key, "HKEY_USERS\\S-1-5-21-7\\" + kRun + c.key);
    EXPECT_EQ(users.not_read[0].user, "WS\\eve");
  }
}

// Only one of the two keys is refused. The machine's entry must still be listed, and the user's
// value must appear as a report instead of silently vanishing.
TEST_F(StartupEntries, ALocationThatIsThereButRefusedIsNamedAndOneThatIsMissingIsNot) {
  Text(TRootKey::LocalMachine, kRun, "Machine", "c:\\machine.exe", TRegistryView::Only64Bit);
  Text(TRootKey::CurrentUser, kRun, "Mine", "c:\\mine.exe");
  // The key exists and holds a value, so the refusal cannot be taken for a missing key.
  registry_.DenyAccess(TRootKey::CurrentUser, kRun, TKeyAccess::Read);
  const TStartupScan scan = ScanStartupLocations();
  ASSERT_EQ(scan.entries.size(), 1u);
  EXPECT_EQ(scan.entries[0].row, "c:\\machine.exe");
  ASSERT_EQ(scan.not_read.size(), 1u) << "the locations that are not there are no part missing";
  EXPECT_EQ(scan.not_read[0].reason, TStartupNotReadReason::KeyNotOpened);
  // Named as the location is asked for, since it cannot be opened to give its own name.
  EXPECT_EQ(scan.not_read[0].key, "HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  // The registry's own error travels with the report, so a caller can tell a refusal from another
  // failure to open the key.
  EXPECT_EQ(scan.not_read[0].error.Kind(), TErrorKind::AccessDenied);
}
