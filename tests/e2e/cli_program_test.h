#pragma once
// End to end: the real orvella-setup-cli.exe, started with its output redirected to files, as a
// deployment tool runs it, in the end-to-end workspace of the setup program's tests.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/child_process.h"
#include "tests/support/command_line.h"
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

  // The program started by itself with its output and errors going to files, as a deployment tool
  // that redirects them has it; never through a shell, whose own start can fail and whose rules
  // (%, ^, &, >) change a command line. The arguments are the command line after the program's
  // name: quote a path or a text with blanks with QuotedArgument.
  TCliRun RunCli(const std::string& arguments) {
    const std::string out = File("cli.out");
    const std::string err = File("cli.err");
    extra_files_.push_back(out);
    extra_files_.push_back(err);
    TCliRun run;
    TOutputFile out_file(out);
    TOutputFile err_file(err);
    if (!out_file.Opened() || !err_file.Opened()) {
      ADD_FAILURE() << "the output files could not be made: " << ::GetLastError();
      return run;
    }
    TChildOptions options = TChildOptions::WithArguments(arguments);
    options.creation_flags = CREATE_NO_WINDOW;
    options.std_output = out_file.Handle();
    options.std_error = err_file.Handle();
    TChildProcess cli = TChildProcess::Start(WindowsPath(ORVELLA_SETUP_CLI_EXE), options);
    if (!cli.Started()) {
      ADD_FAILURE() << "orvella-setup-cli could not be started: " << ::GetLastError();
      return run;
    }
    const auto code = cli.WaitForExit(std::chrono::seconds(30));
    if (!code) ADD_FAILURE() << "the command line program did not end: " << arguments;
    cli.Kill();
    out_file.Close();
    err_file.Close();
    run.exit_code = code.value_or(99);
    run.out = ReadFileBytes(out).value_or("");
    run.err = ReadFileBytes(err).value_or("");
    return run;
  }

  // Every row list /all gives now: what the prefix starts already, and its windows. Wine's Task
  // Scheduler lists no folder's tasks, so there list /all ends with 9 and prints every other row.
  std::string EverythingListed() {
    const TCliRun listed = RunCli("list /all");
    EXPECT_TRUE(listed.exit_code == 0u || listed.exit_code == 9u) << listed.err;
    return listed.out;
  }

  // A value of the Run key in the view, its type and bytes as stored; none when it is not there.
  static std::optional<std::pair<DWORD, std::string>> RunValue(HKEY root, const std::string& name, REGSAM view) {
    return StoredValue(root, kRunKey, name, view);
  }

  // A value of any key in the view, its type and bytes as stored; none when it is not there.
  static std::optional<std::pair<DWORD, std::string>> StoredValue(HKEY root, const std::string& key_name,
                                                                  const std::string& name, REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, key_name.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::string data(4096, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status =
        ::RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    data.resize(size);
    return std::make_pair(type, data);
  }

  // The one backup file a clean wrote in the install folder (removed after the test); empty when none.
  std::string BackupFile() {
    WIN32_FIND_DATAA found{};
    if (!TUniqueFind(::FindFirstFileA(File("startup-backup-*.reg").c_str(), &found))) return {};
    extra_files_.push_back(File(found.cFileName));
    return File(found.cFileName);
  }

 private:
  TChildProcess desktop_keeper_;  // ended when the test goes
};
