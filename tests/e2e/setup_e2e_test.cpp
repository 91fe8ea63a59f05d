// End to end: the real orvella-setup.exe, driven through its window as an operator would, with
// its settings key pointed at a scratch install folder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/windows_api.h"

#include <commctrl.h>
#include "setup_form/form1.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/host_files.h"

namespace {

using namespace std::chrono_literals;
using TRows = std::vector<std::string>;

constexpr char kTitle[] = "Orvella Setup";

// A megabyte row would swamp a failure message: the lengths tell what went wrong.
std::string Lengths(const TRows& rows) {
  std::string text;
  for (const std::string& row : rows) text += std::to_string(row.size()) + " ";
  return text;
}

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
  // The fields take a server's name and a port number: the program takes no input method, whose
  // window cost every start tens of milliseconds more under Wine the more windows a desktop has.
  EXPECT_EQ(FindProcessWindow(program_.ProcessId(), "IME", std::nullopt, false), nullptr);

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
  ExpectServiceProgramThenClientStarted();
  const auto log = ReadFileBytes(File("orvella-setup.log"));
  ASSERT_TRUE(log.has_value()) << "Accept & Run keeps a record of its changes";
  EXPECT_NE(log->find(" form Started " + File("orvellaxp.exe") + "\r\n"), std::string::npos) << *log;
  // The system's local time with its offset from UTC: "2026-12-15T10:15:02+01:00 form ...".
  ASSERT_GT(log->size(), 26u);
  EXPECT_TRUE(log->at(10) == 'T' && (log->at(19) == '+' || log->at(19) == '-') && log->at(22) == ':' &&
              log->substr(25, 6) == " form ")
      << *log;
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

// The elevated form started the programs an ordinary user had planted in a folder they may write.
TEST_F(SetupProgramTest, AcceptAndRunStartsNothingFromAFolderOthersMayWriteAndSaysWhy) {
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  ASSERT_TRUE(LetEveryoneChange(dir_));
  StartAndWaitForForm();
  PostClick(Control(kButton1));

  const auto box = WaitForMessageBox(program_.ProcessId(), kTimeout);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->caption, kTitle);
  EXPECT_TRUE(box->has_icon);
  EXPECT_EQ(box->text.rfind("Not started: " + File("orvellaserve9x.exe") + ": others than the administrators", 0), 0u)
      << box->text;
  EXPECT_NE(box->text.find("Not started: " + File("orvellaxp.exe") + ": "), std::string::npos) << box->text;
  EXPECT_NE(box->text.find(std::string(kRefusedProgramAdvice)), std::string::npos) << box->text;
  PressOk(*box);
  ExpectExitCodeZero();
  EXPECT_EQ(ip_.Read(), std::string(kDefaultServerName)) << "the settings were stored before";
  EXPECT_EQ(service_.Read(), std::nullopt);
  EXPECT_FALSE(::WaitForRun(File("orvellaserve9x.exe"), 1s).has_value());
  EXPECT_FALSE(::WaitForRun(File("orvellaxp.exe"), 0s).has_value());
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

// An editor or a sync tool keeps the file open for writing and lets others read it.
TEST_F(SetupProgramTest, AKeepFileThatAnotherProgramHasOpenWithFullSharingIsRead) {
  WriteFileBytes(File("keep.ini"), "one\r\ntwo\r\n");
  TFileHolder editor(File("keep.ini"), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_TRUE(editor.Holds());
  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), (TRows{"one", "two"}));
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
}

// Accept & Run saved the empty list over the rows it could not read, and said nothing.
TEST_F(SetupProgramTest, AKeepFileThatCouldNotBeReadIsLeftAsItIsAndAcceptStillStoresAndStarts) {
  PutStandIn("orvellaxp.exe");
  const std::string rows = "one\r\ntwo\r\nthree\r\n";
  WriteFileBytes(File("keep.ini"), rows);
  TFileHolder holder(File("keep.ini"), GENERIC_READ, 0);
  ASSERT_TRUE(holder.Holds());
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForWindow());

  const auto open_error = WaitForMessageBox(program_.ProcessId(), kTimeout);
  ASSERT_TRUE(open_error.has_value());
  const std::string start = "Cannot open file \"" + File("keep.ini") + "\". ";
  EXPECT_EQ(open_error->text.substr(0, start.size()), start);
  PressOk(*open_error);
  ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(open_error->window); }, kTimeout));
  EXPECT_TRUE(ListRows(Control(kKeeplist)).empty());
  holder.Release();

  SetWindowTextTo(Control(kEdit1), "srv2");
  PostClick(Control(kButton1));
  const auto left = WaitForMessageBox(program_.ProcessId(), kTimeout);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->text, "The keep list was not saved: \"" + File("keep.ini") +
                            "\" could not be read whole when the form opened and is left as it is.");
  EXPECT_EQ(left->caption, kTitle);
  PressOk(*left);
  ExpectExitCodeZero();

  EXPECT_EQ(ReadFileBytes(File("keep.ini")), rows);
  EXPECT_EQ(ip_.Read(), "srv2");
  EXPECT_TRUE(WaitForRun("orvellaxp.exe").has_value());
}

// Rows read back through the ANSI list-box messages overran a fixed buffer of Wine's: the program
// died on ADD ALL, ADD SELECTED or Accept & Run once a row passed some 540 characters.
TEST_F(SetupProgramTest, RowsOfAnyLengthSurviveEveryEditAndTheSave) {
  const std::string command = "c:\\" + std::string(2000, 'l') + ".exe /start";
  const TScratchValue startup(HKEY_CURRENT_USER, kRunKey, "orvella-e2e-long-" + std::to_string(::GetCurrentProcessId()),
                              REG_SZ, command + '\0');
  const std::string line(604, 'k');
  const std::string huge = "d:\\" + std::string(1 << 20, 'h') + ".exe";
  const std::string server(1500, 's');
  WriteFileBytes(File("keep.ini"), "short\r\n" + line + "\r\n" + huge + "\r\n");

  // ADD ALL copies every row, the long command's included.
  StartAndWaitForForm();
  const TRows startup_rows = ListRows(Control(kBanlist));
  const auto found = std::find(startup_rows.begin(), startup_rows.end(), command);
  ASSERT_NE(found, startup_rows.end()) << "the long command is not in the startup list";
  const int command_row = static_cast<int>(found - startup_rows.begin());
  TRows kept = ListRows(Control(kKeeplist));
  EXPECT_TRUE(kept == (TRows{"short", line, huge})) << Lengths(kept);
  Click(Control(kButton2));
  kept = ListRows(Control(kKeeplist));
  EXPECT_TRUE(kept == startup_rows) << Lengths(kept);
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
  EXPECT_TRUE(ReadFileBytes(File("keep.ini")) == "short\r\n" + line + "\r\n" + huge + "\r\n");

  // ADD SELECTED, a deletion and Accept & Run keep every row whole.
  StartAndWaitForForm();
  SelectListRow(Control(kBanlist), command_row);
  Click(Control(kButton3));
  DoubleClickListRow(Control(kKeeplist), 0);
  kept = ListRows(Control(kKeeplist));
  EXPECT_TRUE(kept == (TRows{line, huge, command})) << Lengths(kept);
  SetWindowTextTo(Control(kEdit1), server);
  PostClick(Control(kButton1));
  ExpectExitCodeZero();
  EXPECT_TRUE(ReadFileBytes(File("keep.ini")) == line + "\r\n" + huge + "\r\n" + command + "\r\n");
  EXPECT_EQ(ip_.Read(), server);
}

// A path that names no file was cut at its first blank and the part before it started: here the
// file "orv.exe" beside the install folder "orv x", with administrator rights.
TEST_F(SetupProgramTest, AMissingProgramUnderAFolderWithABlankStartsNothingElse) {
  const std::string install = File("orv x");
  ASSERT_TRUE(::CreateDirectoryA(install.c_str(), nullptr));
  extra_folders_.push_back(install);
  const std::string planted = File("orv.exe");
  ASSERT_TRUE(::CopyFileA(WindowsPath(FAKE_WORKSTATION_EXE).c_str(), planted.c_str(), FALSE));
  extra_files_ = {planted, planted + ".ran", install + "\\keep.ini", install + "\\orvella-setup.log"};
  dir_value_.Write(install);

  StartAndWaitForForm();
  PostClick(Control(kButton1));
  ExpectExitCodeZero();
  EXPECT_EQ(ReadFileBytes(install + "\\keep.ini"), "");
  EXPECT_FALSE(::WaitForRun(planted, 3s).has_value()) << "a program the install folder did not name was started";
}

}  // namespace
