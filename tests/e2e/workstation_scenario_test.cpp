// End to end, the whole workstation scenario: the real orvella-setup.exe in the test prefix, with
// startup commands in several startup locations, stored settings, a "keep.ini" with LF line ends
// and a program holding windows. The operator's every list edit, then Accept & Run; what the
// program wrote and started is checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/text.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_windows.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/held_windows.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/host_files.h"

namespace {

using namespace std::chrono_literals;
using TRows = std::vector<std::string>;


const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kRunServicesOnce = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce";
const std::string kVxd = "System\\CurrentControlSet\\services\\VxD";

TRows Containing(const TRows& rows, const std::string& part) {
  TRows found;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(found),
               [&](const std::string& row) { return row.find(part) != std::string::npos; });
  return found;
}

TRows Without(const TRows& rows, const std::string& part) {
  TRows found;
  std::copy_if(rows.begin(), rows.end(), std::back_inserter(found),
               [&](const std::string& row) { return row.find(part) == std::string::npos; });
  return found;
}

int IndexOf(const TRows& rows, const std::string& row) {
  const auto at = std::find(rows.begin(), rows.end(), row);
  return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
}

class WorkstationScenario : public SetupProgramTest {
 protected:
  void TearDown() override {
    held_.reset();
    RemoveMarkedEntries();
    SetupProgramTest::TearDown();
  }

  void PutSetting(const std::string& name, const std::string& text) {
    data_.Put(TRootKey::LocalMachine, std::string(kSettingsKey), name, text, TRegistryView::Only32Bit);
  }
  std::optional<std::string> Setting(const std::string& key, const std::string& name) {
    auto open = registry_.OpenKey(TRootKey::LocalMachine, key, TKeyAccess::Read, TRegistryView::Only32Bit);
    if (!open.Ok() || !open.value->ValueExists(name)) return std::nullopt;
    return open.value->ReadString(name);
  }
  void DeleteSetting(const std::string& key, const std::string& name) {
    auto open = registry_.OpenKey(TRootKey::LocalMachine, key, TKeyAccess::ReadWrite, TRegistryView::Only32Bit);
    // A setting that is not there is as good as deleted.
    if (open.Ok()) static_cast<void>(open.value->DeleteValue(name));
  }

  // Every entry the scenario added; the prefix's own entries stay.
  void RemoveMarkedEntries() {
    data_.RemoveMarked(marker_, {{TRootKey::CurrentUser, kRun},
                                 {TRootKey::LocalMachine, kRun},
                                 {TRootKey::LocalMachine, kRunServicesOnce},
                                 {TRootKey::LocalMachine, kVxd}});
  }

  TRows Kept() const { return ListRows(Control(kKeeplist)); }

  const std::string marker_ = "ZFill" + std::to_string(::GetCurrentProcessId());
  const std::string m_ = ToLowerAscii(marker_);  // as the rows show it
  TWin32Registry registry_;
  TRegistryTestData data_{registry_};
  TScopedRegistry installed_registry_{registry_};
  std::unique_ptr<THeldWindows> held_;
};

TEST_F(WorkstationScenario, ListsEveryStartupCommandAndWindowThenKeepsWhatTheOperatorChose) {
  const TRows prefix_rows = ScanStartupEntries(nullptr, false);

  // Startup commands: both registry views, a subkey, ".exe" with ".vbs", a value that is no text.
  const std::string m = marker_;
  data_.Put(TRootKey::CurrentUser, kRun, m + "-tray", "\"C:\\" + m + "\\Tray.EXE\" /min");
  {
    auto user_run = registry_.CreateKey(TRootKey::CurrentUser, kRun, TKeyAccess::Write);
    ASSERT_TRUE(user_run.Ok());
    ASSERT_FALSE(user_run.value->SetValue(m + "-binary", kRegBinary, "c:\\not.exe").Failed());
  }
  data_.Put(TRootKey::CurrentUser, kRun + "\\" + m + "-sub", "v", "c:\\" + m + "\\Sub.vbs");
  data_.Put(TRootKey::LocalMachine, kRun, m, "c:\\" + m + "\\64.exe", TRegistryView::Only64Bit);
  data_.Put(TRootKey::LocalMachine, kRun, m, "c:\\" + m + "\\32.exe", TRegistryView::Only32Bit);
  data_.Put(TRootKey::LocalMachine, kRunServicesOnce, m + "-job",
            "wscript c:\\" + m + "\\job.vbs c:\\" + m + "\\job.exe");
  data_.Put(TRootKey::LocalMachine, kVxd, m, "c:\\" + m + "\\vxd.pif", TRegistryView::Only32Bit);
  const std::string job = "wscript c:\\" + m_ + "\\job.vbs c:\\" + m_ + "\\job.exe";
  const std::string row64 = "c:\\" + m_ + "\\64.exe";
  // In the locations' order: the user's Run key, its subkey, the machine's Run key in the 64-bit
  // then the 32-bit view, RunServicesOnce, VxD. One row per extension a command names.
  const TRows marked_rows = {"\"c:\\" + m_ + "\\tray.exe\" /min",
                             "c:\\" + m_ + "\\sub.vbs",
                             "c:\\" + m_ + "\\sub.vbs",
                             row64,
                             "c:\\" + m_ + "\\32.exe",
                             job,
                             job,
                             job,
                             "c:\\" + m_ + "\\vxd.pif"};

  // Stored settings, the stand-ins for the workstation programs, a keep list with LF line ends.
  PutSetting("dir", dir_);
  PutSetting("ip", "10.0.0.5");
  PutSetting("port", "5000");
  DeleteSetting(std::string(kRunServicesKey), "orvellaserve");
  for (const char* name : {"orvellaserve9x.exe", "orvellaxp.exe"}) {
    ASSERT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), File(name).c_str(), FALSE));
  }
  WriteFileBytes(File("keep.ini"), "kept one\nc:\\old.exe\n");

  // A program holding windows: a hidden one, one without text, two identical ones.
  TWin32Windows desktop;
  held_ = THeldWindows::Start("zfillholder", THeldWindows::WindowArguments({{"ZFillMain", "Main Window", true},
                                                                            {"ZFillHidden", "Hidden Helper", false},
                                                                            {"ZFillBlank", "", true},
                                                                            {"ZFillTwin", "Twin", true},
                                                                            {"ZFillTwin", "Twin", true}}));
  ASSERT_NE(held_, nullptr);
  const std::uint32_t holder = held_->process_id();
  // Picked by class: the holder also has the input-method window every GUI thread gets.
  auto held = [&](const TWindowInfo& w) { return w.process_id == holder && w.class_name.starts_with("ZFill"); };
  ASSERT_EQ(WaitForWindows(desktop, held, 5).size(), 5u);

  const TRows startup_rows = ScanStartupEntries(nullptr, false);
  program_ = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
  ASSERT_TRUE(program_.Started());
  form_ = WaitForProcessWindow(program_.ProcessId(), nullptr, std::string(kForm1Caption), kStartTimeout);
  ASSERT_NE(form_, nullptr) << "the form did not appear";
  ASSERT_TRUE(WaitUntil([&] { return FocusOf(program_.ThreadId()) == Control(kEdit1); }, kTimeout));
  HWND banlist = Control(kBanlist);
  HWND keeplist = Control(kKeeplist);

  // The startup rows first: the prefix's own and the scenario's, in the scanner's order.
  const TRows listed = ListRows(banlist);
  ASSERT_GE(listed.size(), startup_rows.size());
  const TRows startup_part(listed.begin(), listed.begin() + static_cast<long>(startup_rows.size()));
  EXPECT_EQ(startup_part, startup_rows);
  EXPECT_EQ(Containing(startup_part, m_), marked_rows);
  EXPECT_EQ(Without(startup_part, m_), prefix_rows);

  // Then one row per top-level window, the holder's (its input-method window too) in the desktop's
  // order, hidden ones included.
  const TRows window_part(listed.begin() + static_cast<long>(startup_rows.size()), listed.end());
  const std::string exe = ToLowerAscii(held_->exe_name());
  TRows held_rows;
  for (const TWindowInfo& window : desktop.TopLevelWindows()) {
    if (window.process_id == holder) held_rows.push_back(ToLowerAscii(exe + "-" + window.text + "-" + window.class_name));
  }
  ASSERT_GE(held_rows.size(), 5u);
  EXPECT_EQ(Containing(window_part, exe + "-"), held_rows);
  const std::string hidden = exe + "-hidden helper-zfillhidden";
  const std::string blank = exe + "--zfillblank";
  const std::string twin = exe + "-twin-zfilltwin";
  EXPECT_EQ(std::count(window_part.begin(), window_part.end(), hidden), 1);
  EXPECT_EQ(std::count(window_part.begin(), window_part.end(), blank), 1);
  EXPECT_EQ(std::count(window_part.begin(), window_part.end(), twin), 2);
  // The program's own windows: the form and the application window behind the taskbar button.
  EXPECT_EQ(Containing(window_part, "orvella-setup.exe-setup workstation-").size(), 1u);
  EXPECT_EQ(Containing(window_part, "orvella-setup.exe-orvella setup-").size(), 1u);

  // The fields and the keep list as stored.
  EXPECT_EQ(WindowText(Control(kEdit1)), "10.0.0.5");
  EXPECT_EQ(WindowText(Control(kPort)), "5000");
  EXPECT_EQ(WindowText(Control(kLabel3)), dir_ + "\\");
  EXPECT_EQ(Kept(), (TRows{"kept one", "c:\\old.exe"}));

  // ADD SELECTED twice on one row keeps one copy; a double-click in each list; ADD ALL; CLEAR.
  SelectListRow(banlist, IndexOf(listed, row64));
  Click(Control(kButton3));
  Click(Control(kButton3));
  EXPECT_EQ(Kept(), (TRows{"kept one", "c:\\old.exe", row64}));
  DoubleClickListRow(banlist, IndexOf(listed, twin));
  EXPECT_EQ(Kept(), (TRows{"kept one", "c:\\old.exe", row64, twin}));
  DoubleClickListRow(keeplist, 0);
  EXPECT_EQ(Kept(), (TRows{"c:\\old.exe", row64, twin}));
  Click(Control(kButton2));
  EXPECT_EQ(Kept(), listed);
  Click(Control(kButton4));
  EXPECT_TRUE(Kept().empty());
  EXPECT_EQ(ListRows(banlist), listed) << "editing the keep list never changes the startup list";

  // The keep list the operator wants.
  SelectListRow(banlist, IndexOf(listed, hidden));
  Click(Control(kButton3));
  SelectListRow(banlist, IndexOf(listed, job));
  Click(Control(kButton3));
  DoubleClickListRow(banlist, IndexOf(listed, blank));
  const TRows chosen = {hidden, job, blank};
  ASSERT_EQ(Kept(), chosen);

  SetWindowTextTo(Control(kEdit1), " srv-01 ");
  SetWindowTextTo(Control(kPort), "6000");
  PostClick(Control(kButton1));
  const auto code = program_.WaitForExit(kTimeout);
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_EQ(*code, 0u);

  EXPECT_EQ(Setting(std::string(kSettingsKey), "ip"), " srv-01 ");
  EXPECT_EQ(Setting(std::string(kSettingsKey), "port"), "6000");
  EXPECT_EQ(Setting(std::string(kSettingsKey), "dir"), dir_);
  EXPECT_EQ(Setting(std::string(kRunServicesKey), "orvellaserve"), File("orvellaserve9x.exe"));
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), hidden + "\r\n" + job + "\r\n" + blank + "\r\n");
  const auto serve = WaitForRun("orvellaserve9x.exe");
  const auto client = WaitForRun("orvellaxp.exe");
  ASSERT_TRUE(serve.has_value());
  ASSERT_TRUE(client.has_value());
  EXPECT_LT(serve->created_at, client->created_at) << "the service program starts first";

  // Listing deleted nothing and ended nothing.
  EXPECT_TRUE(data_.Exists(TRootKey::LocalMachine, kRun, m, TRegistryView::Only64Bit));
  EXPECT_TRUE(data_.Exists(TRootKey::LocalMachine, kRun, m, TRegistryView::Only32Bit));
  EXPECT_TRUE(data_.Exists(TRootKey::LocalMachine, kRunServicesOnce, m + "-job", TRegistryView::Only64Bit));
  EXPECT_FALSE(held_->HasExited());
}

}  // namespace
