// The process viewer on the real desktop (under Wine in the test run): the windows and processes
// of tests/programs/window_holder, started under an executable name of each test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "platform/text.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_windows.h"
#include "platform/win32/window_handle_win32.h"
#include "platform/win32/windows_api.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/held_windows.h"
#include "tests/support/process_id.h"
#include "tests/support/wait.h"

namespace {

std::string Unique(const std::string& name) { return name + std::to_string(CurrentProcessId()); }

std::vector<TProcessInfo> RowsOfClass(const std::string& class_name) {
  std::vector<TProcessInfo> rows;
  std::copy_if(ProcessList().begin(), ProcessList().end(), std::back_inserter(rows),
               [&](const TProcessInfo& row) { return row.ClassName == class_name; });
  return rows;
}

bool HasExited(std::uint32_t process_id) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  const bool exited = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return exited;
}

class ProcessViewerWin32Test : public ::testing::Test {
 protected:
  std::unique_ptr<THeldWindows> Hold(const std::vector<THeldWindow>& windows, int copies = 0,
                                     bool deny_access = false) {
    std::vector<std::string> arguments = THeldWindows::WindowArguments(windows);
    if (copies > 0) arguments.insert(arguments.begin(), {"--copies", std::to_string(copies)});
    auto held = THeldWindows::Start("orvella-viewer", arguments, deny_access);
    EXPECT_NE(held, nullptr);
    if (!held) return held;
    const std::size_t expected = windows.size() * static_cast<std::size_t>(copies + 1);
    const auto listed = WaitForWindows(
        windows_,
        [&](const TWindowInfo& window) {
          return std::any_of(windows.begin(), windows.end(),
                             [&](const THeldWindow& w) { return w.class_name == window.class_name; });
        },
        expected);
    EXPECT_EQ(listed.size(), expected) << "the holder's windows did not appear";
    return held;
  }

  TWin32Windows windows_;
  TWin32Processes processes_;
  TScopedDesktop installed_{windows_, processes_};
};


BOOL CALLBACK CollectHandle(HWND window, LPARAM handles) {
  reinterpret_cast<std::vector<std::uint32_t>*>(handles)->push_back(FromHwnd(window));
  return TRUE;
}

std::vector<std::uint32_t> EnumWindowsHandles() {
  std::vector<std::uint32_t> handles;
  ::EnumWindows(CollectHandle, reinterpret_cast<LPARAM>(&handles));
  return handles;
}

// A window of the test's own whose text comes from its window procedure, not from the system.
LRESULT CALLBACK AnswerText(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETTEXT && wparam > 0) {
    const int copied = ::lstrlenA(lstrcpynA(reinterpret_cast<char*>(lparam), "answered by its thread",
                                            static_cast<int>(wparam)));
    return copied;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

// A hidden window of the test's own whose text only this thread answers, at the bottom of the
// desktop, among the windows a second reader takes; it goes with the object.
class TAnsweringWindow {
 public:
  explicit TAnsweringWindow(std::string class_name) : class_name_(std::move(class_name)) {
    WNDCLASSA own{};
    own.lpfnWndProc = AnswerText;
    own.hInstance = ::GetModuleHandleA(nullptr);
    own.lpszClassName = class_name_.c_str();
    if (::RegisterClassA(&own) == 0) return;
    window_ = ::CreateWindowExA(0, class_name_.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, own.hInstance,
                                nullptr);
    if (window_ != nullptr) {
      ::SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  ~TAnsweringWindow() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    ::UnregisterClassA(class_name_.c_str(), ::GetModuleHandleA(nullptr));
  }
  TAnsweringWindow(const TAnsweringWindow&) = delete;
  TAnsweringWindow& operator=(const TAnsweringWindow&) = delete;

  HWND get() const { return window_; }

 private:
  std::string class_name_;
  HWND window_ = nullptr;
};

// Another program holding 100 visible windows of a class of the test's own, "held 0" to "held
// 99", all listed; and an answering window of this thread's own, of a class of its own.
class ProcessViewerBesideOwnWindowTest : public ProcessViewerWin32Test {
 protected:
  void SetUp() override {
    held_ = THeldWindows::Start("orvella-viewer", {"--many", "100", held_class_, "held ", "1"});
    ASSERT_NE(held_, nullptr);
    ASSERT_EQ(
        WaitForWindows(windows_, [&](const TWindowInfo& w) { return w.class_name == held_class_; }, 100).size(),
        100u);
    own_ = std::make_unique<TAnsweringWindow>(own_class_);
    ASSERT_NE(own_->get(), nullptr);
  }

  const std::string held_class_ = Unique("OrvellaViewerHeld");
  const std::string own_class_ = Unique("OrvellaViewerOwn");
  std::unique_ptr<THeldWindows> held_;
  std::unique_ptr<TAnsweringWindow> own_;
};

// The window service walks the desktop by quicker means than EnumWindows (under Wine those also
// list the system's message-only windows) and reads a long list with two readers; the list must
// still be EnumWindows's, handle for handle and in order, with every field. The test's own window
// answers its text on this thread only, while the list is being read here. Other tests open and
// close windows meanwhile: a comparison counts only when EnumWindows gave the same list just
// before and just after.
TEST_F(ProcessViewerBesideOwnWindowTest, TheWindowListIsExactlyWhatEnumWindowsLists) {
  HWND own_window = own_->get();

  // Under a loaded Wine the other tests' windows may come and go for many seconds on end.
  std::vector<std::uint32_t> before;
  std::vector<TWindowInfo> listed;
  const bool held_still = WaitUntil(
      [&] {
        before = EnumWindowsHandles();
        listed = windows_.TopLevelWindows();
        return EnumWindowsHandles() == before;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(5));
  ASSERT_TRUE(held_still) << "the desktop's windows never held still for a comparison";

  std::vector<std::uint32_t> handles;
  for (const TWindowInfo& window : listed) handles.push_back(window.handle);
  EXPECT_EQ(handles, before);
  std::vector<std::string> held_texts;
  for (const TWindowInfo& window : listed) {
    if (window.class_name != held_class_) continue;
    held_texts.push_back(window.text);
    EXPECT_EQ(window.process_id, held_->process_id());
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(windows_.ReadWindow(window.handle), window);
  }
  std::sort(held_texts.begin(), held_texts.end());
  std::vector<std::string> expected_texts;
  for (int i = 0; i < 100; ++i) expected_texts.push_back("held " + std::to_string(i));
  std::sort(expected_texts.begin(), expected_texts.end());
  EXPECT_EQ(held_texts, expected_texts);
  const auto own_row = std::find_if(listed.begin(), listed.end(),
                                    [&](const TWindowInfo& w) { return w.handle == FromHwnd(own_window); });
  ASSERT_NE(own_row, listed.end());
  EXPECT_EQ(own_row->text, "answered by its thread");
  EXPECT_EQ(own_row->class_name, own_class_);
  EXPECT_EQ(own_row->process_id, CurrentProcessId());
  EXPECT_FALSE(own_row->visible);
}

// The start-up reads the other processes' windows on a thread of its own while the form's thread
// is busy making the form. That read must never ask a window of ours, whose text only its own
// (busy) thread answers; the window is read when the rows are put together, on its thread.
TEST_F(ProcessViewerBesideOwnWindowTest, AReadAheadOnAnotherThreadNeverWaitsForTheProgramsOwnWindows) {
  using namespace std::chrono_literals;
  HWND own_window = own_->get();

  auto task = std::make_shared<std::packaged_task<TWindowPrefetch()>>(PrefetchWindows);
  std::future<TWindowPrefetch> read = task->get_future();
  // Owned, and joined when the test ends: by then the messages below have let it finish.
  const std::jthread reader([task] { (*task)(); });
  // This thread answers no message meanwhile.
  const bool without_us = read.wait_for(20s) == std::future_status::ready;
  for (int i = 0; i < 1000 && read.wait_for(0s) != std::future_status::ready; ++i) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&message);  // let it go
    ::Sleep(10);
  }
  EXPECT_TRUE(without_us) << "the read ahead waited for a window of ours";
  ASSERT_EQ(read.wait_for(0s), std::future_status::ready);
  const TWindowPrefetch prefetch = read.get();
  const std::uint32_t own_handle = FromHwnd(own_window);
  EXPECT_TRUE(std::none_of(prefetch.windows.begin(), prefetch.windows.end(),
                           [&](const TWindowInfo& w) { return w.handle == own_handle; }));
  EXPECT_EQ(std::count_if(prefetch.windows.begin(), prefetch.windows.end(),
                          [&](const TWindowInfo& w) { return w.class_name == held_class_; }),
            100);

  RefreshProcessList(prefetch);
  const std::vector<TProcessInfo> held_rows = RowsOfClass(held_class_);
  ASSERT_EQ(held_rows.size(), 100u);
  for (const TProcessInfo& row : held_rows) EXPECT_EQ(row.ExeName, ToUpperAscii(held_->exe_name()));
  const std::vector<TProcessInfo> own_rows = RowsOfClass(own_class_);
  ASSERT_EQ(own_rows.size(), 1u);
  EXPECT_EQ(own_rows[0].Caption, "answered by its thread");
  EXPECT_EQ(own_rows[0].ProcessId, CurrentProcessId());
  EXPECT_FALSE(own_rows[0].ExeName.empty()) << "the test's own process is in the snapshot read ahead";
}

TEST_F(ProcessViewerWin32Test, TheHoldersWindowsAreRowsWithEveryField) {
  const std::string main_class = Unique("OrvellaViewerMain");
  const std::string long_class = Unique("OrvellaViewerLong");
  auto held = Hold({{main_class, "alpha", true}, {main_class, "", false}, {long_class, std::string(300, 'x'), true}});
  ASSERT_NE(held, nullptr);

  RefreshProcessList();
  std::vector<TProcessInfo> rows = RowsOfClass(main_class);
  const std::vector<TProcessInfo> long_rows = RowsOfClass(long_class);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(long_rows.size(), 1u);
  rows.push_back(long_rows[0]);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.Caption < b.Caption; });

  EXPECT_EQ(rows[0].Caption, "");
  EXPECT_FALSE(rows[0].Visible);
  EXPECT_EQ(rows[1].Caption, "alpha");
  EXPECT_TRUE(rows[1].Visible);
  EXPECT_EQ(rows[2].Caption, std::string(254, 'x'));
  EXPECT_TRUE(rows[2].Visible);

  const HWND alpha = ::FindWindowA(main_class.c_str(), "alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(rows[1].Handle, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(alpha)));
  DWORD owner = 0;
  const DWORD thread = ::GetWindowThreadProcessId(alpha, &owner);
  for (const TProcessInfo& row : rows) {
    EXPECT_EQ(row.ExeName, ToUpperAscii(held->exe_name()));
    EXPECT_EQ(row.ProcessId, held->process_id());
    EXPECT_EQ(row.ThreadId, thread);
  }
  EXPECT_EQ(owner, held->process_id());
  EXPECT_EQ(GetWindowExeName(rows[1].Handle), held->exe_name());

  // The lists hold the same rows as text.
  auto row = std::find(HandleList().begin(), HandleList().end(), std::to_string(rows[1].Handle));
  ASSERT_NE(row, HandleList().end());
  const auto i = static_cast<std::size_t>(row - HandleList().begin());
  EXPECT_EQ(ExeNameList()[i], ToUpperAscii(held->exe_name()));
  EXPECT_EQ(ProcessIdList()[i], std::to_string(held->process_id()));
  EXPECT_EQ(VisibleList()[i], "1");
  EXPECT_EQ(CaptionList()[i], "alpha");
}

TEST_F(ProcessViewerWin32Test, AllInstancesEndsEveryProcessOfTheProgram) {
  const std::string window_class = Unique("OrvellaViewerCopies");
  auto held = Hold({{window_class, "one", true}, {window_class, "two", false}}, /*copies=*/2);
  ASSERT_NE(held, nullptr);
  RefreshProcessList();
  std::vector<std::uint32_t> process_ids;
  for (const TProcessInfo& row : RowsOfClass(window_class)) process_ids.push_back(row.ProcessId);
  std::sort(process_ids.begin(), process_ids.end());
  process_ids.erase(std::unique(process_ids.begin(), process_ids.end()), process_ids.end());
  ASSERT_EQ(process_ids.size(), 3u);

  const std::string& exe = held->exe_name();
  EXPECT_TRUE(IsProgramRunning(exe));
  EXPECT_TRUE(IsProgramRunning("C:\\Somewhere Else\\" + exe));
  EXPECT_FALSE(IsProgramRunning(exe.substr(3))) << "a part of the name is not the program";

  EXPECT_TRUE(TerminateProgram("\"" + exe + "\"", true));
  for (std::uint32_t process_id : process_ids) EXPECT_TRUE(HasExited(process_id)) << process_id;
  EXPECT_FALSE(IsProgramRunning(exe));
}

TEST_F(ProcessViewerWin32Test, TrueComesOnlyOnceTheProcessHasExited) {
  auto held = Hold({{Unique("OrvellaViewerOne"), "one", true}});
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(TerminateProgram(held->exe_name(), false));
  EXPECT_TRUE(held->HasExited());
}

TEST_F(ProcessViewerWin32Test, AProcessThatCannotBeOpenedIsNotReportedAsEnded) {
  const std::string window_class = Unique("OrvellaViewerGuarded");
  auto held = Hold({{window_class, "guarded", true}}, 0, /*deny_access=*/true);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(TerminateProcessById(held->process_id()));
  EXPECT_FALSE(TerminateProgram(held->exe_name(), true));
  EXPECT_FALSE(held->HasExited());
  EXPECT_TRUE(IsProgramRunning(held->exe_name()));
}

TEST_F(ProcessViewerWin32Test, WithoutTheToolhelpFunctionsEveryExeNameIsEmpty) {
  TWin32Processes unbound("orvella-no-such-module.dll");
  TScopedProcesses installed(unbound);
  const std::string window_class = Unique("OrvellaViewerUnbound");
  auto held = Hold({{window_class, "unbound", false}});
  ASSERT_NE(held, nullptr);

  EXPECT_TRUE(unbound.Snapshot().empty());
  RefreshProcessList();
  const std::vector<TProcessInfo> rows = RowsOfClass(window_class);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ExeName, "");
  EXPECT_EQ(rows[0].Caption, "unbound");
  EXPECT_EQ(rows[0].ProcessId, held->process_id());
  EXPECT_NE(rows[0].ThreadId, 0u);
  EXPECT_FALSE(IsProgramRunning(held->exe_name()));
}

// The wait for an exit runs on the form's thread: its messages must keep flowing, and a request
// to quit must survive the wait for the event loop to see.
constexpr UINT kPing = WM_APP + 7;
int g_pings = 0;

LRESULT CALLBACK CountPings(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kPing) {
    ++g_pings;
    return 0;
  }
  return ::DefWindowProcA(window, message, wparam, lparam);
}

TEST_F(ProcessViewerWin32Test, WaitingForAnExitDispatchesTheThreadsMessages) {
  auto held = Hold({{Unique("OrvellaViewerWait"), "waited for", false}});
  ASSERT_NE(held, nullptr);
  WNDCLASSA window_class{};
  window_class.lpfnWndProc = CountPings;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  const std::string class_name = Unique("OrvellaPing");
  window_class.lpszClassName = class_name.c_str();
  ASSERT_NE(::RegisterClassA(&window_class), 0);
  HWND window = ::CreateWindowExA(0, class_name.c_str(), "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  window_class.hInstance, nullptr);
  ASSERT_NE(window, nullptr);

  TOpenProcessResult opened = processes_.OpenProcess(held->process_id());
  ASSERT_TRUE(opened.Ok());
  g_pings = 0;
  ::PostMessageA(window, kPing, 0, 0);
  ::PostMessageA(window, kPing, 0, 0);
  EXPECT_EQ(opened.process->WaitForExit(std::chrono::milliseconds(300)), TExitWait::StillRunning);
  EXPECT_EQ(g_pings, 2);

  ::PostQuitMessage(3);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(opened.process->WaitForExit(std::chrono::milliseconds(300)), TExitWait::StillRunning);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250)) << "the wait ended early";
  MSG message;
  ASSERT_TRUE(::PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit request was lost";
  EXPECT_EQ(message.wParam, 3u);

  ::DestroyWindow(window);
  ::UnregisterClassA(class_name.c_str(), window_class.hInstance);
}

}  // namespace
