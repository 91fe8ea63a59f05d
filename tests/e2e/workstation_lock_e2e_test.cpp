// End to end, under Wine: the real orvella-setup.exe and orvella-setup-cli.exe against the
// workstation's lock, and a form closed the moment it exists.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/cli_program_test.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/held_windows.h"
#include "tests/support/host_files.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTitle[] = "Orvella Setup";
constexpr char kMachineWide[] = "Global\\Orvella Setup";

// The mark a command line holds while it changes the workstation, held here by the test: by this
// account, or by another that closed it to everyone else (an access list with no entry).
TUniqueHandle HoldMachineWideMark(bool closed) {
  SECURITY_DESCRIPTOR nobody;
  ACL empty;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (closed) {
    ::InitializeSecurityDescriptor(&nobody, SECURITY_DESCRIPTOR_REVISION);
    ::InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    ::SetSecurityDescriptorDacl(&nobody, TRUE, &empty, FALSE);
    attributes.lpSecurityDescriptor = &nobody;
  }
  TUniqueHandle mark(::CreateMutexA(&attributes, FALSE, kMachineWide));
  EXPECT_TRUE(mark.valid()) << ::GetLastError();
  EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "something else holds the mark";
  return mark;
}

using WorkstationLockTest = SetupProgramTest;

// The start-up readers ran on detached threads: a form closed before its first activation let the
// program remove its services under them, and it ended with an abort (exit code 3) now and then.
TEST_F(WorkstationLockTest, AFormClosedTheMomentItExistsEndsWithZeroEveryTime) {
  // Many windows on the desktop, as an operator's often has, keep the window reader busy for a
  // while after the form has closed.
  constexpr int kWindows = 400;
  const auto busy = THeldWindows::Start(
      "orvella-busy", {"--many", std::to_string(kWindows), "OrvellaBusy", "busy", "1"});
  ASSERT_NE(busy, nullptr);
  const std::string last = "busy" + std::to_string(kWindows - 1);
  ASSERT_TRUE(WaitUntil([&] { return ::FindWindowA("OrvellaBusy", last.c_str()) != nullptr; }, kStartTimeout));
  constexpr int kRuns = 24;
  int runs = 0;
  int restarts = 0;
  std::string failures;
  while (runs < kRuns) {
    TChildProcess program = TChildProcess::Start(WindowsPath(ORVELLA_SETUP_EXE));
    ASSERT_TRUE(program.Started());
    // Looked up by class and caption, one call: a walk over every window would find it too late.
    HWND form = nullptr;
    WaitUntil(
        [&] {
          form = ::FindWindowA("OrvellaForm", std::string(kForm1Caption).c_str());
          DWORD owner = 0;
          if (form != nullptr) ::GetWindowThreadProcessId(form, &owner);
          if (owner != program.ProcessId()) form = nullptr;
          return form != nullptr || program.WaitForExit(0ms).has_value();
        },
        kStartTimeout, 0ms);
    if (form == nullptr) {
      // Now and then Wine ends a program before any of its code has run: started once more.
      ASSERT_LT(++restarts, 3) << "the form did not appear";
      continue;
    }
    ::PostMessageA(form, WM_CLOSE, 0, 0);
    const auto code = program.WaitForExit(kTimeout);
    ++runs;
    if (!code) {
      failures += " run " + std::to_string(runs) + ": did not end;";
    } else if (*code != 0) {
      failures += " run " + std::to_string(runs) + ": exit code " + std::to_string(*code) + ";";
    }
  }
  EXPECT_EQ(failures, "");
}

struct THeldMarkCase {
  const char* label;
  bool closed;
};

void PrintTo(const THeldMarkCase& held, std::ostream* out) { *out << held.label; }

class FormAgainstAHeldMarkTest : public WorkstationLockTest, public ::testing::WithParamInterface<THeldMarkCase> {};

// The form looked only at the plain name: opened while a deployment ran `setup`, `clean` or
// `undo`, it showed the old settings and saved them back; and a mark closed to this account was
// read as no mark at all.
TEST_P(FormAgainstAHeldMarkTest, TheFormDoesNotOpenAndSaysWhyThenEndsWithZero) {
  const TUniqueHandle mark = HoldMachineWideMark(GetParam().closed);
  program_ = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
  ASSERT_TRUE(program_.Started());
  const auto box = WaitForMessageBox(program_.ProcessId(), kStartTimeout);
  ASSERT_TRUE(box.has_value()) << "no message box";
  EXPECT_EQ(box->text, kWorkstationBusyMessage);
  EXPECT_EQ(box->caption, kTitle);
  EXPECT_EQ(FindProcessWindow(program_.ProcessId(), nullptr, std::string(kForm1Caption)), nullptr)
      << "the form is shown";
  PressOk(*box);
  ExpectExitCodeZero();
  EXPECT_EQ(ip_.Read(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Holders, FormAgainstAHeldMarkTest,
                         ::testing::Values(THeldMarkCase{"ByThisAccount", false},
                                           THeldMarkCase{"ClosedByAnotherAccount", true}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// A mark that another account made and closed to everyone was read as "no form": setup ran.
TEST_F(WorkstationLockTest, SetupChangesNothingWhileAnotherAccountHoldsTheMarkClosed) {
  // Wine ends its desktop process when no program with windows runs, and a console program
  // started while it goes may end without a word; a window of the test's own keeps it up.
  TChildOptions keeping = TChildOptions::WithArguments("--window OrvellaDesktopKeeper keeper 0");
  keeping.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
  const TChildProcess keeper = TChildProcess::Start(WindowsPath(WINDOW_HOLDER_EXE), keeping);
  ASSERT_TRUE(keeper.Started());
  const TUniqueHandle mark = HoldMachineWideMark(true);
  TChildOptions options = TChildOptions::WithArguments("setup /server s /port 1 /norun");
  options.creation_flags = CREATE_NO_WINDOW;
  const TChildProcess cli = TChildProcess::Start(WindowsPath(ORVELLA_SETUP_CLI_EXE), options);
  ASSERT_TRUE(cli.Started());
  const auto code = cli.WaitForExit(30s);
  ASSERT_TRUE(code.has_value()) << "the command line program did not end";
  EXPECT_EQ(*code, 4u);
  EXPECT_EQ(ip_.Read(), std::nullopt);
}

// The box of a form that does not open waits for its OK, overnight if nobody presses it; the form
// held the workstation's marks meanwhile, and every setup a deployment tool ran then ended with 4.
TEST_F(CliProgramTest, AFormThatDoesNotOpenHoldsNoMarkWhileItsBoxWaits) {
  TUniqueHandle mark = HoldMachineWideMark(false);
  program_ = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
  ASSERT_TRUE(program_.Started());
  const auto box = WaitForMessageBox(program_.ProcessId(), kStartTimeout);
  ASSERT_TRUE(box.has_value()) << "no message box";
  EXPECT_EQ(box->text, kWorkstationBusyMessage);
  // The command that held the mark has finished; the box still waits.
  mark.reset();
  const TCliRun run = RunCli("setup /server after-the-command /port 1 /norun");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(ip_.Read(), "after-the-command");
  EXPECT_TRUE(::IsWindow(box->window)) << "the box was to wait all along";
  PressOk(*box);
  ExpectExitCodeZero();
}

// A deployment tool ends what runs past its time with TerminateProcess: the marks a killed form
// held go with it, and the next command changes the workstation.
TEST_F(CliProgramTest, TheMarksOfAKilledFormGoWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartAndWaitForForm());
  EXPECT_EQ(RunCli("setup /server while-the-form-runs /port 1 /norun").exit_code, 4u);
  program_.Kill();
  const TCliRun run = RunCli("setup /server after-the-kill /port 1 /norun");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(ip_.Read(), "after-the-kill");
}

// A mark closed to this account was blamed on the form or another orvella-setup-cli of this one.
TEST_F(CliProgramTest, AMarkClosedToThisAccountIsSaidToBeAnotherAccounts) {
  const TUniqueHandle mark = HoldMachineWideMark(true);
  const TCliRun run = RunCli("setup /server s /port 1 /norun");
  EXPECT_EQ(run.exit_code, 4u) << run.out << run.err;
  EXPECT_EQ(run.err.rfind("Another account holds the name \"Global\\Orvella Setup\" and lets this one not open it "
                          "(system error 5 in CreateMutex)",
                          0),
            0u)
      << run.err;
  EXPECT_EQ(ip_.Read(), std::nullopt);
}

// Only a mutex counted: an event, a semaphore or a file mapping under the name for every session
// let setup run and the form open over a command.
TEST_F(CliProgramTest, AnObjectOfAnotherKindUnderTheMarkForEverySessionHoldsTheWorkstation) {
  for (const std::string kind : {"event", "semaphore", "file mapping"}) {
    SCOPED_TRACE(kind);
    TUniqueHandle object;
    if (kind == "event") object.reset(::CreateEventA(nullptr, TRUE, FALSE, kMachineWide));
    if (kind == "semaphore") object.reset(::CreateSemaphoreA(nullptr, 0, 1, kMachineWide));
    if (kind == "file mapping") {
      object.reset(::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, kMachineWide));
    }
    ASSERT_TRUE(object.valid()) << ::GetLastError();
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "something else holds the name";

    const TCliRun run = RunCli("setup /server s /port 1 /norun");
    EXPECT_EQ(run.exit_code, 4u) << run.out << run.err;
    // Not blamed on the form: no copy of this program makes such an object.
    EXPECT_EQ(run.err.rfind("Another program holds the name \"Global\\Orvella Setup\" with an object that is not a "
                            "lock (system error 6 in CreateMutex)",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(ip_.Read(), std::nullopt);

    program_ = StartSetupProgram(WindowsPath(ORVELLA_SETUP_EXE));
    ASSERT_TRUE(program_.Started());
    const auto box = WaitForMessageBox(program_.ProcessId(), kStartTimeout);
    ASSERT_TRUE(box.has_value()) << "no message box";
    EXPECT_EQ(box->text, kWorkstationBusyMessage);
    PressOk(*box);
    ExpectExitCodeZero();
  }
}

}  // namespace
