// End to end: the real orvella-setup.exe, driven through its window as an operator would, with
// its settings key pointed at a scratch install folder of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

#include <commctrl.h>
#include "setup_form/form1.h"
#include "tests/e2e/form_driver.h"
#include "tests/support/host_files.h"

namespace {

using namespace std::chrono_literals;
using TRows = std::vector<std::string>;

constexpr char kTitle[] = "Orvella Setup";
constexpr auto kStartTimeout = 20s;
constexpr auto kTimeout = 10s;

// The settings live in the 32-bit view, where the program keeps them.
class TRegistryValueKeeper {
 public:
  TRegistryValueKeeper(std::string key, std::string name) : key_(std::move(key)), name_(std::move(name)) {
    saved_ = Read();
  }
  ~TRegistryValueKeeper() {
    if (saved_) {
      Write(*saved_);
    } else {
      Delete();
    }
  }

  std::optional<std::string> Read() const {
    char buffer[2048] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueA(HKEY_LOCAL_MACHINE, key_.c_str(), name_.c_str(), RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY,
                       nullptr, buffer, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::string(buffer);
  }
  void Write(const std::string& text) const {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
      return;
    }
    ::RegSetValueExA(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(key);
  }
  void Delete() const {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
      ::RegDeleteValueA(key, name_.c_str());
      ::RegCloseKey(key);
    }
  }

 private:
  std::string key_;
  std::string name_;
  std::optional<std::string> saved_;
};

class SetupProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::string(temp) + "orvella-e2e-" + std::to_string(::GetCurrentProcessId()) + "-" + test->name();
    ::CreateDirectoryA(dir_.c_str(), nullptr);
    dir_value_.Write(dir_);
    ip_.Delete();
    port_.Delete();
    service_.Delete();
  }

  void TearDown() override {
    program_.Kill();
    for (const char* name : {"keep.ini", "orvellaserve9x.exe", "orvellaxp.exe", "orvellaserve9x.exe.ran",
                             "orvellaxp.exe.ran"}) {
      const std::string path = File(name);
      ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileA(path.c_str());
    }
    ::RemoveDirectoryA(dir_.c_str());
  }

  std::string File(const std::string& name) const { return dir_ + "\\" + name; }

  void PutStandIn(const char* name) {
    ASSERT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), File(name).c_str(), FALSE));
  }

  std::optional<TRan> WaitForRun(const char* name) { return ::WaitForRun(File(name), kTimeout); }

  // Starts the program and waits until its form is shown and has put the focus on the server field.
  void StartAndWaitForForm() {
    program_ = TRunningProgram::Start(WindowsPath(ORVELLA_SETUP_EXE));
    ASSERT_TRUE(program_.Started());
    form_ = WaitForProcessWindow(program_.ProcessId(), nullptr, std::string(kForm1Caption), kStartTimeout);
    ASSERT_NE(form_, nullptr) << "the form did not appear";
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(program_.ThreadId()) == Control(kEdit1); }, kTimeout))
        << "the first activation did not end with the focus on the server field";
  }

  HWND Control(TControlId id) const { return ::GetDlgItem(form_, id); }

  void ExpectExitCodeZero() {
    const auto code = program_.WaitForExit(kTimeout);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0u);
  }

  std::string dir_;
  TRegistryValueKeeper dir_value_{std::string(kSettingsKey), "dir"};
  TRegistryValueKeeper ip_{std::string(kSettingsKey), "ip"};
  TRegistryValueKeeper port_{std::string(kSettingsKey), "port"};
  TRegistryValueKeeper service_{std::string(kRunServicesKey), "orvellaserve"};
  TRunningProgram program_;
  HWND form_ = nullptr;
};

TEST_F(SetupProgramTest, TheFormShowsTheStoredSettingsAndKeepListAndEditsTheLists) {
  ip_.Write("10.2.3.4");
  port_.Write("5000");
  WriteFileBytes(File("keep.ini"), "one\ntwo\r\n");
  StartAndWaitForForm();

  EXPECT_EQ(WindowText(Control(kEdit1)), "10.2.3.4");
  EXPECT_EQ(WindowText(Control(kPort)), "5000");
  EXPECT_EQ(WindowText(Control(kLabel3)), dir_ + "\\");
  EXPECT_EQ(ListRows(Control(kKeeplist)), (TRows{"one", "two"}));
  EXPECT_EQ(WindowText(Control(kButton1)), "ACCEPT && RUN ORVELLA");
  const LONG style = ::GetWindowLongA(form_, GWL_STYLE);
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
  EXPECT_NE(::GetWindowLongA(form_, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  // The application window carries the title and owns the form.
  HWND application = FindProcessWindow(program_.ProcessId(), nullptr, std::string(kTitle), false);
  ASSERT_NE(application, nullptr);
  EXPECT_EQ(::GetWindow(form_, GW_OWNER), application);

  // Every control where the table puts it, at the system's text size, in the table's tab order.
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  auto scale = [dpi](int pixels) { return ::MulDiv(pixels, dpi, 96); };
  RECT client{};
  ::GetClientRect(form_, &client);
  EXPECT_EQ(client.right, scale(388));
  EXPECT_EQ(client.bottom, scale(383));
  std::vector<HWND> tab_order;
  for (const TControlLayout& layout : Form1Layout().controls) {
    SCOPED_TRACE(layout.id);
    HWND control = Control(layout.id);
    ASSERT_NE(control, nullptr);
    RECT box{};
    ::GetWindowRect(control, &box);
    ::MapWindowPoints(nullptr, form_, reinterpret_cast<POINT*>(&box), 2);
    EXPECT_EQ(box.left, scale(layout.left));
    EXPECT_EQ(box.top, scale(layout.top));
    EXPECT_EQ(box.right - box.left, scale(layout.width));
    EXPECT_EQ(box.bottom - box.top, scale(layout.height));
    if (layout.tab_stop) tab_order.push_back(control);
  }
  ASSERT_EQ(tab_order.size(), 8u);
  for (std::size_t i = 0; i < tab_order.size(); ++i) {
    EXPECT_EQ(::GetNextDlgTabItem(form_, tab_order[i], FALSE), tab_order[(i + 1) % tab_order.size()]) << i;
  }

  // The two lists carry the form's tooltips, made when the mouse first comes; resting on a list
  // shows its tip.
  RECT list_box{};
  ::GetWindowRect(Control(kBanlist), &list_box);
  const POINT middle{(list_box.left + list_box.right) / 2, (list_box.top + list_box.bottom) / 2};
  ::SetCursorPos(middle.x, middle.y);
  POINT in_list = middle;
  ::ScreenToClient(Control(kBanlist), &in_list);
  ::PostMessageA(Control(kBanlist), WM_MOUSEMOVE, 0, MAKELPARAM(in_list.x, in_list.y));
  HWND tooltip = nullptr;
  ASSERT_TRUE(WaitUntil(
      [&] {
        tooltip = FindProcessWindow(program_.ProcessId(), TOOLTIPS_CLASSA, std::nullopt, false);
        return tooltip != nullptr && ::IsWindowVisible(tooltip);
      },
      kTimeout))
      << "no tooltip showed over the startup list";
  EXPECT_EQ(::SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 2);

  // Enter and Escape click nothing; the click after them shows they were handled.
  for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
    ::PostMessageA(Control(kEdit1), WM_KEYDOWN, key, 1);
    ::PostMessageA(Control(kEdit1), WM_KEYUP, key, 0xC0000001);
  }
  PostClick(Control(kButton4));
  ASSERT_TRUE(WaitUntil([&] { return ListRows(Control(kKeeplist)).empty(); }, kTimeout));
  EXPECT_TRUE(::IsWindowVisible(form_));
  EXPECT_EQ(port_.Read(), "5000");
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "one\ntwo\r\n");

  HWND banlist = Control(kBanlist);
  const auto startup_rows = static_cast<int>(ListRows(banlist).size());
  AddListRow(banlist, "c:\\x.exe");
  AddListRow(banlist, "Y-z-w");
  SelectListRow(banlist, startup_rows + 1);
  Click(Control(kButton3));
  Click(Control(kButton3));
  EXPECT_EQ(ListRows(Control(kKeeplist)), (TRows{"Y-z-w"}));
  DoubleClickListRow(banlist, startup_rows);
  EXPECT_EQ(ListRows(Control(kKeeplist)), (TRows{"Y-z-w", "c:\\x.exe"}));
  DoubleClickListRow(Control(kKeeplist), 0);
  EXPECT_EQ(ListRows(Control(kKeeplist)), (TRows{"c:\\x.exe"}));
  Click(Control(kButton2));
  EXPECT_EQ(ListRows(Control(kKeeplist)), ListRows(banlist));
  Click(Control(kButton4));
  EXPECT_TRUE(ListRows(Control(kKeeplist)).empty());

  // Closed by its close box: nothing is written.
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
  EXPECT_EQ(ip_.Read(), "10.2.3.4");
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "one\ntwo\r\n");
}

TEST_F(SetupProgramTest, AcceptAndRunWritesEverythingThenStartsTheServiceProgramAndTheClient) {
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  WriteFileBytes(File("keep.ini"), "a\n");
  StartAndWaitForForm();
  SetWindowTextTo(Control(kEdit1), " srv ");
  SetWindowTextTo(Control(kPort), "abc");
  PostClick(Control(kButton1));
  ExpectExitCodeZero();

  EXPECT_EQ(ip_.Read(), " srv ");
  EXPECT_EQ(port_.Read(), "abc");
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "a\r\n");
  EXPECT_EQ(service_.Read(), File("orvellaserve9x.exe"));
  const auto serve = WaitForRun("orvellaserve9x.exe");
  const auto client = WaitForRun("orvellaxp.exe");
  ASSERT_TRUE(serve.has_value());
  ASSERT_TRUE(client.has_value());
  EXPECT_LT(serve->created_at, client->created_at) << "the service program starts first";
}

TEST_F(SetupProgramTest, AcceptAndRunWithoutTheServiceProgramStartsTheClientAndRegistersNothing) {
  PutStandIn("orvellaxp.exe");
  StartAndWaitForForm();
  PostClick(Control(kButton1));
  ExpectExitCodeZero();

  EXPECT_EQ(ip_.Read(), std::string(kDefaultServerName));
  EXPECT_EQ(port_.Read(), "4777");
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "");
  EXPECT_EQ(service_.Read(), std::nullopt);
  EXPECT_TRUE(WaitForRun("orvellaxp.exe").has_value());
}

TEST_F(SetupProgramTest, BlankFieldsShowTheMessageAndResetTheField) {
  struct TCase {
    TControlId field;
    const char* message;
    std::string reset_to;
  };
  const TCase cases[] = {
      {kEdit1, "Please type a valid server name or IP", std::string(kDefaultServerName)},
      {kPort, "Please type a valid Port", "4777"},
  };
  StartAndWaitForForm();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    SetWindowTextTo(Control(c.field), "   ");
    PostClick(Control(kButton1));
    const auto box = WaitForMessageBox(program_.ProcessId(), kTimeout);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->text, c.message);
    EXPECT_EQ(box->caption, kTitle);
    EXPECT_FALSE(box->has_icon);
    PressOk(*box);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(program_.ThreadId()) == Control(c.field); }, kTimeout));
    EXPECT_EQ(WindowText(Control(c.field)), c.reset_to);
  }
  EXPECT_EQ(ip_.Read(), std::nullopt);
  EXPECT_EQ(port_.Read(), std::nullopt);
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
}

TEST_F(SetupProgramTest, AnUnwritableKeepFileShowsTheErrorBoxAndStaysWhole) {
  PutStandIn("orvellaxp.exe");
  WriteFileBytes(File("keep.ini"), "old\r\n");
  ASSERT_TRUE(::SetFileAttributesA(File("keep.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), TRows{"old"});
  Click(Control(kButton4));
  PostClick(Control(kButton1));

  const auto box = WaitForMessageBox(program_.ProcessId(), kTimeout);
  ASSERT_TRUE(box.has_value());
  const std::string start = "Cannot create file \"" + File("keep.ini") + "\". ";
  EXPECT_EQ(box->text.substr(0, start.size()), start);
  EXPECT_GT(box->text.size(), start.size() + 1);
  EXPECT_EQ(box->text.back(), '.');
  EXPECT_EQ(box->caption, kTitle);
  EXPECT_TRUE(box->has_icon);
  PressOk(*box);

  EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(box->window); }, kTimeout));
  EXPECT_TRUE(::IsWindowVisible(form_));
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "old\r\n");
  EXPECT_EQ(ip_.Read(), std::string(kDefaultServerName));  // written before the save
  EXPECT_EQ(ReadFileBytes(File("orvellaxp.exe.ran")), std::nullopt);
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
}

}  // namespace
