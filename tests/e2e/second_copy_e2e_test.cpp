// End to end, under Wine: a second copy of the real orvella-setup.exe, started while a first one
// runs. It brings the first copy's form back whatever hid it, never waits for the first copy's
// window thread, and ends with exit code 0 without showing a window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1_layout.h"
#include "tests/e2e/form_driver.h"
#include "tests/support/focus.h"
#include "tests/support/held_windows.h"
#include "tests/support/host_files.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Orvella Setup";
constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;
// A second copy ends at once; the bound only keeps one that waits from hanging the test.
constexpr auto kSecondCopyBound = 30s;

struct TSecondCopyRun {
  std::optional<DWORD> exit_code;  // none: still running at the bound, and killed
  bool showed_a_window = false;
};

TSecondCopyRun RunSecondCopyOnce() {
  TRunningProgram second = TChildProcess::Start(WindowsPath(ORVELLA_SETUP_EXE));
  TSecondCopyRun run;
  if (!second.Started()) return run;
  WaitUntil(
      [&] {
        if (FindProcessWindow(second.ProcessId(), nullptr, std::nullopt) != nullptr) run.showed_a_window = true;
        return (run.exit_code = second.WaitForExit(0ms)).has_value();
      },
      kSecondCopyBound);
  return run;  // a copy still running is killed as `second` goes
}

// Now and then Wine ends a program before any of its code has run, with a failure code; such a
// start is made once more. The program ends with 0 on every path, so a real fault fails twice.
TSecondCopyRun RunSecondCopy() {
  const TSecondCopyRun run = RunSecondCopyOnce();
  if (!run.exit_code || *run.exit_code == 0 || run.showed_a_window) return run;
  std::fprintf(stderr, "the second copy ended with code %lu; starting it once more\n",
               static_cast<unsigned long>(*run.exit_code));
  return RunSecondCopyOnce();
}

void ExpectEndedAtOnceUnseen(const TSecondCopyRun& run) {
  ASSERT_TRUE(run.exit_code.has_value()) << "the second copy did not end";
  EXPECT_EQ(*run.exit_code, 0u);
  EXPECT_FALSE(run.showed_a_window);
}

// The ways an operator or the shell minimizes the program, and the ways it comes back.
enum class TMinimize { kShowWindowFromOutside, kSystemCommand };
enum class TRestore { kSecondCopy, kSystemCommand, kShowWindowFromOutside };

const char* NameOf(TMinimize route) {
  return route == TMinimize::kShowWindowFromOutside ? "ShowWindowMinimize" : "SystemCommandMinimize";
}

const char* NameOf(TRestore route) {
  switch (route) {
    case TRestore::kSecondCopy: return "SecondCopy";
    case TRestore::kSystemCommand: return "SystemCommandRestore";
    case TRestore::kShowWindowFromOutside: return "ShowWindowRestore";
  }
  return "";
}

void PrintTo(TMinimize route, std::ostream* out) { *out << NameOf(route); }
void PrintTo(TRestore route, std::ostream* out) { *out << NameOf(route); }

// The first copy: the real program, with its form shown and the focus on the server field.
class SecondCopyTest : public ::testing::Test {
 protected:
  void StartFirstCopy() {
    first_ = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
    ASSERT_TRUE(first_.Started());
    form_ = WaitForProcessWindow(first_.ProcessId(), nullptr, std::string(kForm1Caption), kStartTimeout);
    ASSERT_NE(form_, nullptr) << "the form did not appear";
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(first_.ThreadId()) == ::GetDlgItem(form_, kEdit1); }, kTimeout))
        << "the first activation did not end with the focus on the server field";
    application_ = FindProcessWindow(first_.ProcessId(), nullptr, std::string(kTitle), false);
    ASSERT_NE(application_, nullptr);
  }

  // What the system does for a click on the taskbar button or the system menu: the command goes
  // to the application window, which stands for the program there.
  void SystemCommand(WPARAM command) const { ::PostMessageA(application_, WM_SYSCOMMAND, command, 0); }

  void ExpectFormBackWithTheFocus() {
    EXPECT_TRUE(WaitUntil([&] { return !::IsIconic(application_); }, kTimeout));
    EXPECT_TRUE(WaitUntil([&] { return ::IsWindowVisible(form_) != FALSE; }, kTimeout)) << "the form stays hidden";
    EXPECT_TRUE(WaitUntil([&] { return ActiveWindowOf(first_.ThreadId()) == form_; }, kTimeout))
        << "the form is not the active window";
    EXPECT_TRUE(WaitUntil(
        [&] {
          const HWND focus = FocusOf(first_.ThreadId());
          return focus == form_ || ::IsChild(form_, focus);
        },
        kTimeout))
        << "the focus is not on the form";
    EXPECT_EQ(WindowText(application_), kTitle);
  }

  void CloseFirstCopy() {
    ::PostMessageA(form_, WM_CLOSE, 0, 0);
    const auto code = first_.WaitForExit(kTimeout);
    ASSERT_TRUE(code.has_value()) << "the first copy did not end";
    EXPECT_EQ(*code, 0u);
  }

  TRunningProgram first_;
  HWND form_ = nullptr;
  HWND application_ = nullptr;
};

class MinimizedFirstCopyTest : public SecondCopyTest,
                               public ::testing::WithParamInterface<std::tuple<TMinimize, TRestore>> {};

// A minimize by the shell (SC_MINIMIZE to the application window) hid the form as an owned window,
// and a second copy's restore of the application window left it hidden: the operator saw nothing.
TEST_P(MinimizedFirstCopyTest, EveryRestoreOfTheApplicationWindowBringsTheFormBackWithTheFocus) {
  const auto [minimize, restore] = GetParam();
  StartFirstCopy();
  HANDLE lock = ::OpenMutexA(SYNCHRONIZE, FALSE, kTitle);
  EXPECT_NE(lock, nullptr) << "the first copy holds the lock named after the title";
  if (lock != nullptr) ::CloseHandle(lock);

  if (minimize == TMinimize::kSystemCommand) {
    SystemCommand(SC_MINIMIZE);
  } else {
    ::ShowWindow(application_, SW_MINIMIZE);
  }
  ASSERT_TRUE(WaitUntil([&] { return ::IsIconic(application_) != FALSE; }, kTimeout));
  ASSERT_TRUE(WaitUntil([&] { return !::IsWindowVisible(form_); }, kTimeout)) << "the form goes with its window";

  switch (restore) {
    case TRestore::kSecondCopy: ExpectEndedAtOnceUnseen(RunSecondCopy()); break;
    case TRestore::kSystemCommand: SystemCommand(SC_RESTORE); break;
    case TRestore::kShowWindowFromOutside: ::ShowWindow(application_, SW_RESTORE); break;
  }
  ExpectFormBackWithTheFocus();
  CloseFirstCopy();
}

INSTANTIATE_TEST_SUITE_P(
    Routes, MinimizedFirstCopyTest,
    ::testing::Combine(::testing::Values(TMinimize::kShowWindowFromOutside, TMinimize::kSystemCommand),
                       ::testing::Values(TRestore::kSecondCopy, TRestore::kSystemCommand,
                                         TRestore::kShowWindowFromOutside)),
    [](const auto& param_info) {
      return std::string(NameOf(std::get<0>(param_info.param))) + "_" + NameOf(std::get<1>(param_info.param));
    });

// Whether `upper` comes before `lower` in the order of the top-level windows, top first.
bool IsAbove(HWND upper, HWND lower) {
  for (HWND window = ::GetTopWindow(nullptr); window != nullptr; window = ::GetWindow(window, GW_HWNDNEXT)) {
    if (window == upper) return true;
    if (window == lower) return false;
  }
  return false;
}

TEST_F(SecondCopyTest, ASecondCopyRaisesAFirstCopyBehindOthersAndEndsWithoutAWindow) {
  StartFirstCopy();
  const auto other =
      THeldWindows::Start("orvella-other", THeldWindows::WindowArguments({{"OrvellaOther", "other", true}}));
  ASSERT_NE(other, nullptr);
  HWND other_window = nullptr;
  ASSERT_TRUE(
      WaitUntil([&] { return (other_window = ::FindWindowA("OrvellaOther", "other")) != nullptr; }, kTimeout));
  ASSERT_TRUE(WaitUntil([&] { return IsAbove(other_window, application_); }, kTimeout))
      << "the first copy is not behind another window";

  ExpectEndedAtOnceUnseen(RunSecondCopy());
  EXPECT_TRUE(WaitUntil([&] { return IsAbove(application_, other_window); }, kTimeout))
      << "the first copy was not raised";
  EXPECT_TRUE(::IsWindowVisible(form_));
  EXPECT_FALSE(::IsIconic(application_));
  EXPECT_EQ(WindowText(application_), kTitle);
  CloseFirstCopy();
}

// A first copy that did not open, because a command held the workstation, showed its box and held
// nothing: a second copy started meanwhile showed a second box and waited for its own OK, and one
// started once the command had ended opened a whole form beside the first copy's box.
TEST(SecondCopyOfABoxTest, ASecondCopyBringsTheBoxToTheFrontWhileTheCommandRunsAndAfterItEnded) {
  TUniqueHandle command(::CreateMutexA(nullptr, FALSE, "Global\\Orvella Setup"));
  ASSERT_TRUE(command.valid()) << ::GetLastError();
  ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "something else holds the mark";
  TRunningProgram first = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
  ASSERT_TRUE(first.Started());
  const auto box = WaitForMessageBox(first.ProcessId(), kStartTimeout);
  ASSERT_TRUE(box.has_value()) << "no message box";
  const auto other =
      THeldWindows::Start("orvella-other", THeldWindows::WindowArguments({{"OrvellaOther", "other", true}}));
  ASSERT_NE(other, nullptr);
  HWND other_window = nullptr;
  ASSERT_TRUE(
      WaitUntil([&] { return (other_window = ::FindWindowA("OrvellaOther", "other")) != nullptr; }, kTimeout));
  // The operator went on with other work.
  ::SetForegroundWindow(other_window);
  ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == other_window; }, kTimeout))
      << "another window did not come to the front; the box's extended style: "
      << ::GetWindowLongA(box->window, GWL_EXSTYLE) << ", above it: " << IsAbove(other_window, box->window);

  ExpectEndedAtOnceUnseen(RunSecondCopy());
  EXPECT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == box->window; }, kTimeout))
      << "the box was not brought to the front";

  command.reset();  // the command has finished; the box still waits
  ExpectEndedAtOnceUnseen(RunSecondCopy());
  EXPECT_TRUE(::IsWindow(box->window));

  PressOk(*box);
  const auto code = first.WaitForExit(kTimeout);
  ASSERT_TRUE(code.has_value()) << "the first copy did not end";
  EXPECT_EQ(*code, 0u);
}

// A first copy that is busy (its window thread stopped here) made the second copy wait until it
// was free; the second copy ends at once, and the first comes back when it handles its messages.
TEST_F(SecondCopyTest, ASecondCopyDoesNotWaitForABusyFirstCopy) {
  StartFirstCopy();
  ::ShowWindow(application_, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return ::IsIconic(application_) != FALSE; }, kTimeout));
  HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, first_.ThreadId());
  ASSERT_NE(thread, nullptr);
  ASSERT_NE(::SuspendThread(thread), static_cast<DWORD>(-1));

  const TSecondCopyRun run = RunSecondCopy();
  ::ResumeThread(thread);
  ::CloseHandle(thread);
  ExpectEndedAtOnceUnseen(run);
  ExpectFormBackWithTheFocus();
  CloseFirstCopy();
}

// Whatever holds the lock and a window of the title whose thread never answers (a hung first
// copy, or any program of the session) made every later start hang for good, without a window.
class HungFirstCopyTest : public ::testing::TestWithParam<bool> {};

TEST_P(HungFirstCopyTest, ASecondCopyEndsAtOnceWithoutAWindow) {
  const bool minimized = GetParam();
  const std::string arguments = std::string("\"") + kTitle + "\" " + (minimized ? "1 " : "0 ") +
                                std::to_string(::GetCurrentProcessId());
  TRunningProgram hung;
  auto window_shown = [&] {
    HWND window = ::FindWindowA(nullptr, kTitle);
    DWORD owner = 0;
    if (window != nullptr) ::GetWindowThreadProcessId(window, &owner);
    return owner == hung.ProcessId() && ::IsWindowVisible(window) && (::IsIconic(window) != FALSE) == minimized;
  };
  // Started once more when Wine ended it at its start, before its window appeared.
  for (int attempt = 0; attempt < 2 && !window_shown(); ++attempt) {
    hung = TChildProcess::Start(WindowsPath(HUNG_COPY_EXE), TChildOptions::WithArguments(arguments));
    ASSERT_TRUE(hung.Started());
    WaitUntil([&] { return window_shown() || hung.WaitForExit(0ms).has_value(); }, kStartTimeout);
  }
  ASSERT_TRUE(window_shown()) << "the hung copy's window did not appear";

  ExpectEndedAtOnceUnseen(RunSecondCopy());
  hung.Kill();
}

INSTANTIATE_TEST_SUITE_P(Window, HungFirstCopyTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Minimized" : "BehindOthers"; });

}  // namespace
