// End to end: the real orvella-setup-cli.exe, run through the command interpreter with its output
// redirected to files, as a deployment script runs it, beside the real setup form.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/windows_api.h"
#include "setup_form/workstation.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/host_files.h"

namespace {

using namespace std::chrono_literals;
using TLines = std::vector<std::string>;

struct TCliRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// The fields of one CSV line whose fields hold no quotation marks, commas or line ends.
TLines Fields(const std::string& line) {
  TLines fields;
  std::size_t start = 0;
  for (auto comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

class CliProgramTest : public SetupProgramTest {
 protected:
  // cmd /c ""cli" arguments >"out" 2>"err"": the whole command in one pair of quotation marks.
  TCliRun RunCli(const std::string& arguments) {
    const std::string out = File("cli.out");
    const std::string err = File("cli.err");
    extra_files_.push_back(out);
    extra_files_.push_back(err);
    std::string command = "cmd.exe /c \"\"" + WindowsPath(ORVELLA_SETUP_CLI_EXE) + "\" " + arguments + " >\"" + out +
                          "\" 2>\"" + err + "\"\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    TCliRun run;
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info)) {
      ADD_FAILURE() << "cmd.exe could not be started: " << ::GetLastError();
      return run;
    }
    if (::WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the command line program did not end: " << arguments;
      ::TerminateProcess(info.hProcess, 99);
    }
    ::GetExitCodeProcess(info.hProcess, &run.exit_code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    run.out = ReadFileBytes(out).value_or("");
    run.err = ReadFileBytes(err).value_or("");
    return run;
  }
};

TEST_F(CliProgramTest, ListPrintsWhatTheFormsStartupListHolds) {
  const TScratchValue command(HKEY_CURRENT_USER, kRunKey, "orvella-cli-" + std::to_string(::GetCurrentProcessId()),
                              REG_SZ, std::string("C:\\Tools\\Cli Test.EXE /x") + '\0');
  StartAndWaitForForm();
  const TLines startup_list = ListRows(Control(kBanlist));
  ASSERT_FALSE(startup_list.empty());

  const TCliRun run = RunCli("LIST");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  // The form makes its tooltip when the mouse first comes, after its list was filled.
  TLines listed = CrLfLines(run.out);
  std::erase(listed, "orvella-setup.exe--tooltips_class32");
  EXPECT_EQ(listed, startup_list);
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();
}

TEST_F(CliProgramTest, ListAsCsvNamesTheKeyViewTypeAndApprovalOfEveryStartupRow) {
  const std::string tag = "orvella-cli-" + std::to_string(::GetCurrentProcessId());
  const std::string approved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";
  const TScratchValue user(HKEY_CURRENT_USER, kRunKey, tag, REG_EXPAND_SZ, std::string("%ProgramFiles%\\u.exe") + '\0');
  const TScratchValue user_off(HKEY_CURRENT_USER, approved + "Run", tag, REG_BINARY, std::string("\x03\0\0\0", 4));
  const TScratchValue narrow(HKEY_LOCAL_MACHINE, kRunKey, tag, REG_SZ, std::string("c:\\n.bat") + '\0',
                             KEY_WOW64_32KEY);
  const TScratchValue narrow_on(HKEY_LOCAL_MACHINE, approved + "Run32", tag, REG_BINARY,
                                std::string("\x02\0\0\0", 4), KEY_WOW64_64KEY);
  const TScratchValue service(HKEY_LOCAL_MACHINE, std::string(kRunServicesKey), tag, REG_SZ,
                              std::string("c:\\s.exe") + '\0', KEY_WOW64_64KEY);

  const TCliRun run = RunCli("list /csv");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  const TLines lines = CrLfLines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible");
  std::vector<TLines> mine;
  bool windows_listed = false;
  for (const std::string& line : lines) {
    const TLines fields = Fields(line);
    if (fields.size() > 3 && fields[3] == tag) mine.push_back(fields);
    if (fields[0] == "window") {
      windows_listed = true;
      ASSERT_EQ(fields.size(), 10u) << line;
      EXPECT_NE(fields[7], "") << line;
      EXPECT_TRUE(fields[9] == "0" || fields[9] == "1") << line;
    }
  }
  EXPECT_TRUE(windows_listed);
  ASSERT_EQ(mine.size(), 3u) << run.out;
  auto key_of = [](const TLines& fields) { return fields[2]; };
  EXPECT_TRUE(EqualsIgnoreCase(key_of(mine[0]), "HKEY_CURRENT_USER\\" + std::string(kRunKey)));
  EXPECT_EQ(mine[0][1], "%programfiles%\\u.exe");
  EXPECT_EQ(mine[0][4], "64");
  EXPECT_EQ(mine[0][5], "REG_EXPAND_SZ");
  EXPECT_EQ(mine[0][6], "disabled");
  EXPECT_TRUE(EqualsIgnoreCase(key_of(mine[1]),
                                    "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"))
      << key_of(mine[1]);
  EXPECT_EQ(mine[1][4], "32");
  EXPECT_EQ(mine[1][5], "REG_SZ");
  EXPECT_EQ(mine[1][6], "enabled");
  EXPECT_TRUE(EqualsIgnoreCase(key_of(mine[2]), "HKEY_LOCAL_MACHINE\\" + std::string(kRunServicesKey)));
  EXPECT_EQ(mine[2][4], "64");
  EXPECT_EQ(mine[2][6], "") << "StartupApproved covers only the Run keys";
}

TEST_F(CliProgramTest, SetupStoresSavesAndStartsTheStandInsInOrder) {
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  WriteFileBytes(File("keep.ini"), "old\r\n");
  const std::string rows = File("rows.txt");
  extra_files_.push_back(rows);
  WriteFileBytes(rows, "c:\\a.exe\nb-c-d\r\n\xe9t\xe9\r\n");

  const TCliRun run = RunCli("setup -Server \" srv 1\" /PORT:5000 /keep \"" + rows + "\"");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ip_.Read(), " srv 1");
  EXPECT_EQ(port_.Read(), "5000");
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "c:\\a.exe\r\nb-c-d\r\n\xe9t\xe9\r\n");
  ExpectServiceProgramThenClientStarted();
  const TLines printed = CrLfLines(run.out);
  ASSERT_EQ(printed.size(), 6u) << run.out;
  EXPECT_EQ(printed[2], "Saved " + File("keep.ini") + " with 3 rows");
  EXPECT_EQ(printed[5], "Started " + File("orvellaxp.exe"));
}

TEST_F(CliProgramTest, EveryRefusalWritesNothingAndAnswersItsCode) {
  PutStandIn("orvellaxp.exe");
  WriteFileBytes(File("keep.ini"), "old\r\n");
  struct TCase {
    std::string arguments;
    DWORD code;
    std::string message;
  };
  const TCase cases[] = {
      {"setup /server \"   \" /port 1", 2, "Please type a valid server name or IP\r\n"},
      {"setup /server s /port \"\"", 2, "Please type a valid Port\r\n"},
      {"setup /server s /port 1 /keep \"" + File("none.txt") + "\"", 3, "Cannot open file \"" + File("none.txt")},
      {"setup /server s", 1, "orvella-setup-cli: setup needs /server NAME and /port PORT"},
      {"remove", 1, "orvella-setup-cli: unknown command \"remove\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const TCliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exit_code, c.code);
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ip_.Read(), std::nullopt);
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "old\r\n");
  EXPECT_FALSE(::WaitForRun(File("orvellaxp.exe"), 1s).has_value());
}

TEST_F(CliProgramTest, SetupWhileTheFormIsOpenChangesNothing) {
  StartAndWaitForForm();
  const TCliRun run = RunCli("setup /server s /port 1");
  EXPECT_EQ(run.exit_code, 4u);
  EXPECT_NE(run.err.find("The setup form is open on this workstation"), std::string::npos) << run.err;
  EXPECT_EQ(ip_.Read(), std::nullopt);
  EXPECT_TRUE(::IsWindowVisible(form_)) << "the form is left alone";
  ::PostMessageA(form_, WM_CLOSE, 0, 0);
  ExpectExitCodeZero();

  // Once the form is closed, setup may run.
  EXPECT_EQ(RunCli("setup /server s /port 1 /norun").exit_code, 0u);
  EXPECT_EQ(ip_.Read(), "s");
}

TEST_F(CliProgramTest, HelpPrintsTheUsage) {
  for (const char* arguments : {"/?", "HELP", "list -?"}) {
    const TCliRun run = RunCli(arguments);
    EXPECT_EQ(run.exit_code, 0u) << arguments;
    EXPECT_NE(run.out.find("Exit codes:"), std::string::npos) << arguments;
  }
}

}  // namespace
