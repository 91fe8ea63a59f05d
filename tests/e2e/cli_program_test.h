#pragma once
// End to end: the real orvella-setup-cli.exe, run through the command interpreter with its output
// redirected to files, as a deployment script runs it, in the end-to-end workspace of the setup
// program's tests.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/win32/windows_api.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/child_process.h"
#include "tests/support/host_files.h"

struct TCliRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

class CliProgramTest : public SetupProgramTest {
 protected:
  // Wine ends its desktop process when no program with windows has run for a few seconds, and a
  // console program started while it goes sees no windows, or ends without a word. A window of
  // the test's own keeps the desktop up, as it always is on Windows.
  void SetUp() override {
    SetupProgramTest::SetUp();
    TChildOptions keeping = TChildOptions::WithArguments("--window OrvellaDesktopKeeper keeper 0");
    keeping.guard = TStartGuard{kTimeout, {2, 3, 4, 5}};
    desktop_keeper_ = TChildProcess::Start(WindowsPath(WINDOW_HOLDER_EXE), keeping);
    ASSERT_TRUE(desktop_keeper_.Started());
  }

  // cmd /c ""cli" arguments >"out" 2>"err"": the whole command in one pair of quotation marks.
  TCliRun RunCli(const std::string& arguments) {
    const std::string out = File("cli.out");
    const std::string err = File("cli.err");
    extra_files_.push_back(out);
    extra_files_.push_back(err);
    const std::string command = "cmd.exe /c \"\"" + WindowsPath(ORVELLA_SETUP_CLI_EXE) + "\" " + arguments +
                                " >\"" + out + "\" 2>\"" + err + "\"\"";
    TChildOptions options;
    options.creation_flags = CREATE_NO_WINDOW;
    TChildProcess cli = TChildProcess::StartCommandLine(command, options);
    TCliRun run;
    if (!cli.Started()) {
      ADD_FAILURE() << "cmd.exe could not be started: " << ::GetLastError();
      return run;
    }
    const auto code = cli.WaitForExit(std::chrono::seconds(30));
    if (!code) ADD_FAILURE() << "the command line program did not end: " << arguments;
    run.exit_code = code.value_or(99);
    run.out = ReadFileBytes(out).value_or("");
    run.err = ReadFileBytes(err).value_or("");
    return run;
  }

 private:
  TChildProcess desktop_keeper_;  // ended when the test goes
};
