// The scanner on the real registry and real processes (Windows builds, run under Wine): the walk
// over the startup keys of the test prefix in both views, and a clean-mode scan that really
// deletes and really terminates. The cases share the prefix's startup keys, so CTest runs them
// one at a time; every entry they add carries a marker in its name and is removed afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "clean_registry/startup_locations.h"
#include "clean_registry/startup_scan.h"
#include "platform/text.h"
#include "platform/win32/win32_registry.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/process_id.h"
#include "tests/support/registry_fixture.h"

namespace {

using TRows = std::vector<std::string>;

const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunServices = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
const std::string kVxd = "System\\CurrentControlSet\\services\\VxD";

// The scanner is pointed at the real registry and at the driver's windows and processes. Startup
// keys may already hold entries of the prefix, so cases recognise their own by the marker and
// leave the rest out of their checks.
class StartupScanOnTheRealSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_ = DesktopsUnderTest().back().make();
    desktop_ = std::make_unique<TScopedDesktop>(driver_->windows(), driver_->processes());
  }

  // Runs even when an ASSERT has ended the case early, which is why the cleaning is here and not
  // at the end of each case.
  void TearDown() override {
    // Every entry the case added, in every location and view.
    std::vector<std::pair<TRootKey, std::string>> locations;
    for (const auto& location : StartupLocations) locations.emplace_back(location.root, location.path);
    data_.RemoveMarked(marker_, locations);
  }

  // Takes a new snapshot on each call, so the answer reflects the processes at that moment and not
  // those before the scan.
  bool ProcessListed(std::uint32_t process_id) {
    auto snapshot = Processes().Snapshot();
    return std::any_of(snapshot.begin(), snapshot.end(),
                       [&](const TProcessEntry& entry) { return entry.process_id == process_id; });
  }

  // Rows are lower-cased by the scan, so the marker must be too: "ZScan12" is looked for as
  // "zscan12". It has to stand in the command itself, since a row does not hold the value's name.
  TRows MarkedRows(const TRows& rows) const {
    TRows marked;
    const std::string lowered = ToLowerAscii(marker_);
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(marked),
                 [&](const std::string& row) { return row.find(lowered) != std::string::npos; });
    return marked;
  }

  // The process id keeps entries of different runs apart. The members below depend on order:
  // registry_ precedes the two built from it, and driver_ precedes desktop_, which uses its
  // windows and processes and must be destroyed first.
  const std::string marker_ = "ZScan" + std::to_string(CurrentProcessId());
  TWin32Registry registry_;
  TRegistryTestData data_{registry_};
  TScopedRegistry installed_{registry_};
  std::unique_ptr<TDesktopDriver> driver_;
  std::unique_ptr<TScopedDesktop> desktop_;
};

TEST_F(StartupScanOnTheRealSystem, WalksTheStartupKeysInBothViewsInTheRegistrysOrder) {
  const std::string m = marker_;
  data_.Put(TRootKey::CurrentUser, kRun, m + "-b", "C:\\" + m + "\\B.EXE /min");
  data_.Put(TRootKey::CurrentUser, kRun, m + "-a", "c:\\" + m + "\\a.cmd");
  // The open key serves twice: to add a number, which the scan must pass over, and later to ask
  // for the order of the values.
  auto user_run = registry_.CreateKey(TRootKey::CurrentUser, kRun, TKeyAccess::ReadWrite);
  ASSERT_TRUE(user_run.Ok());
  ASSERT_FALSE(user_run.value->WriteInteger(m + "-number", 1).Failed());
  data_.Put(TRootKey::CurrentUser, kRun + "\\" + m + "-sub", "v", "c:\\" + m + "\\sub.vbs");
  data_.Put(TRootKey::LocalMachine, kRun, m, "c:\\" + m + "\\64.exe", TRegistryView::Only64Bit);
  data_.Put(TRootKey::LocalMachine, kRun, m, "c:\\" + m + "\\32.exe", TRegistryView::Only32Bit);
  data_.Put(TRootKey::LocalMachine, kRunServices, m, "c:\\" + m + "\\svc.bat", TRegistryView::Only32Bit);
  data_.Put(TRootKey::LocalMachine, kVxd, m, "c:\\" + m + "\\vxd.exe", TRegistryView::Only32Bit);

  // Within a key, values come in the order the registry itself enumerates them.
  TRows expected;
  const std::string lowered = ToLowerAscii(m);
  // Whether -a or -b comes first is up to the registry, so the expectation is built from its own
  // enumeration. Other names, the number among them, add nothing.
  for (const auto& name : user_run.value->ValueNames().value) {
    if (name == m + "-b") expected.push_back("c:\\" + lowered + "\\b.exe /min");
    if (name == m + "-a") expected.push_back("c:\\" + lowered + "\\a.cmd");
  }
  // The .vbs command matches .vb as well and comes twice. The 64-bit row precedes the 32-bit one,
  // and the VxD row comes once because both views share that key.
  for (const char* row : {"sub.vbs", "sub.vbs", "64.exe", "32.exe", "svc.bat", "vxd.exe"}) {
    expected.push_back("c:\\" + lowered + "\\" + row);
  }
  EXPECT_EQ(MarkedRows(ScanStartupEntries(nullptr, false)), expected);
}

TEST_F(StartupScanOnTheRealSystem, CleanModeDeletesAndEndsWhatIsNeitherProtectedNorKept) {
  // What the prefix held before stays: it goes on the keep list.
  TKeepList keep = ScanStartupEntries(nullptr, false);

  // Two programs are to be ended and one is to live. They have to be running before the scan, or
  // the later checks that they are gone would pass without showing anything.
  const TStartedProgram doomed = driver_->StartProgram("zdoomed", {{"ZDoomedClass", "doomed", true}});
  const TStartedProgram doomed32 = driver_->StartProgram("zdoomed32", {{"ZDoomedClass", "doomed 32", false}});
  const TStartedProgram spared = driver_->StartProgram("zspared", {{"ZSparedClass", "spared", true}});
  ASSERT_NE(doomed.process_id, 0u);
  ASSERT_NE(doomed32.process_id, 0u);
  ASSERT_NE(spared.process_id, 0u);

  const std::string m = marker_;
  // Just the file name comes from the started program; the folder is fixed text. The process must
  // therefore be found by its name, here inside quotes and before a switch.
  data_.Put(TRootKey::CurrentUser, kRun, m + "-doomed", "\"C:\\Some Folder\\" + doomed.exe_name + "\" /tray");
  data_.Put(TRootKey::LocalMachine, kRun, m + "-doomed32", "c:\\x86\\" + doomed32.exe_name, TRegistryView::Only32Bit);
  // The spared program is named by two entries, this one on the keep list and the next protected
  // by "orvella" in its path. If either rule failed, its process would be ended.
  data_.Put(TRootKey::CurrentUser, kRun, m + "-kept", "c:\\apps\\" + spared.exe_name);
  data_.Put(TRootKey::LocalMachine, kRun, m + "-protected", "c:\\orvella\\" + spared.exe_name);
  data_.Put(TRootKey::LocalMachine, kRunServices, m + "-script", "c:\\jobs\\nightly.bat");
  // Lower case is needed, because the scan compares items with the lower-cased command.
  keep.push_back(ToLowerAscii("c:\\apps\\" + spared.exe_name));

  const TRows rows = ScanStartupEntries(&keep, true);

  EXPECT_NE(std::find(rows.begin(), rows.end(), ToLowerAscii("c:\\x86\\" + doomed32.exe_name)), rows.end())
      << "the rows of deleted entries stay in the result";
  EXPECT_FALSE(data_.Exists(TRootKey::CurrentUser, kRun, m + "-doomed", TRegistryView::Only64Bit));
  EXPECT_FALSE(data_.Exists(TRootKey::LocalMachine, kRun, m + "-doomed32", TRegistryView::Only32Bit));
  EXPECT_TRUE(data_.Exists(TRootKey::CurrentUser, kRun, m + "-kept", TRegistryView::Only64Bit));
  EXPECT_TRUE(data_.Exists(TRootKey::LocalMachine, kRun, m + "-protected", TRegistryView::Only64Bit));
  EXPECT_TRUE(data_.Exists(TRootKey::LocalMachine, kRunServices, m + "-script", TRegistryView::Only64Bit));
  EXPECT_FALSE(ProcessListed(doomed.process_id));
  EXPECT_FALSE(ProcessListed(doomed32.process_id));
  EXPECT_TRUE(ProcessListed(spared.process_id));
  // Each of the two deleted commands matched .exe alone and so gave one row; a second scan must be
  // shorter by exactly those two.
  EXPECT_EQ(ScanStartupEntries(nullptr, false).size(), rows.size() - 2) << "everything else is untouched";
}

}  // namespace
