// End to end, on the prefix as Wine makes it (with Windows' own Userinit and BootExecute put in
// where Wine has none): a keep list made on the form is what the workstation holds, and a strict
// clean takes nothing of what Windows ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/cli_program_test.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/host_files.h"

namespace {

using TLines = std::vector<std::string>;

const std::string kWinlogon = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const std::string kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

class StockPrefixTest : public CliProgramTest {
 protected:
  // A value of the machine as stored, its type and bytes; none when it is not there.
  static std::optional<std::pair<DWORD, std::string>> MachineValue(const std::string& key_name,
                                                                   const std::string& name) {
    return StoredValue(HKEY_LOCAL_MACHINE, key_name, name, 0);
  }

  // What Wine alone leaves unread with /all: its Task Scheduler lists no folder's tasks, and now
  // and then, in whole runs of the suite only, its service manager answers a client with
  // ERROR_INVALID_HANDLE. These cases are about the registry's places.
  static void ExpectOnlyTasksNotRead(const TCliRun& run) {
    for (const std::string& line : CrLfLines(run.err)) {
      const bool tasks = line.starts_with("Not read: ") && line.find("task") != std::string::npos;
      const bool dropped_service = (line.starts_with("Not read: the services: ") ||
                                    line.starts_with("Not read: the configuration of the service \"")) &&
                                   line.find(": system error 6 in ") != std::string::npos;
      EXPECT_TRUE(tasks || dropped_service) << line;
    }
  }
};

// The file type's open command "%1" %* that every Windows has made check answer 8 right after a
// setup whose keep list the form's ADD ALL had made: the detection step called every workstation
// out of line. With the form's rows kept, check finds nothing; check /all names none of the
// form's rows, nor the open command, whatever else of the prefix's its catalogue lists.
TEST_F(StockPrefixTest, AKeepListMadeWithAddAllOnTheFormGivesCheckZeroRightAfterSetup) {
  ASSERT_EQ(MachineValue("SOFTWARE\\Classes\\exefile\\shell\\open\\command", ""),
            std::make_pair(DWORD{REG_SZ}, std::string("\"%1\" %*") + '\0'))
      << "the prefix's open command is Windows' own";
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  StartAndWaitForForm();
  const TLines listed = ListRows(Control(kBanlist));
  ASSERT_FALSE(listed.empty());
  Click(Control(kButton2));
  ASSERT_EQ(ListRows(Control(kKeeplist)), listed);
  PostClick(Control(kButton1));
  ExpectExitCodeZero();
  ASSERT_TRUE(WaitForRun("orvellaxp.exe").has_value());

  const TCliRun check = RunCli("check");
  EXPECT_EQ(check.exit_code, 0u) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err, "");

  // The catalogue's rows are not the form's: check /all may name the prefix's own print monitor
  // and packages, but never a row the form showed, nor the open command Windows ships.
  const TCliRun all = RunCli("check /all");
  EXPECT_TRUE(all.exit_code == 8u || all.exit_code == 9u) << all.out << all.err;
  ExpectOnlyTasksNotRead(all);
  for (const std::string& line : CrLfLines(all.out)) {
    EXPECT_TRUE(line.find(" place ") != std::string::npos) << line;
    EXPECT_EQ(line.find("exefile"), std::string::npos) << line;
  }
}

// Where Windows is as it ships, a strict clean takes nothing at logon or boot, even where the keep
// list does not name Windows' own: Userinit's userinit.exe, Shell's explorer.exe and BootExecute's
// autochk stay byte for byte, and clean /strict says there is nothing to clean.
TEST_F(StockPrefixTest, AStrictCleanLeavesWhatWindowsShipsAtLogonAndBootByteForByte) {
  // Wine's prefix has no Userinit or BootExecute: they are put in as Windows ships them.
  ASSERT_EQ(MachineValue(kWinlogon, "Userinit"), std::nullopt);
  ASSERT_EQ(MachineValue(kSessionManager, "BootExecute"), std::nullopt);
  const std::string userinit = std::string("C:\\Windows\\system32\\userinit.exe,") + '\0';
  const std::string boot = std::string("autocheck autochk *") + '\0' + '\0';
  const TScratchValue userinit_value(HKEY_LOCAL_MACHINE, kWinlogon, "Userinit", REG_SZ, userinit);
  const TScratchValue boot_value(HKEY_LOCAL_MACHINE, kSessionManager, "BootExecute", REG_MULTI_SZ, boot);
  const auto shell = MachineValue(kWinlogon, "Shell");
  ASSERT_EQ(shell, std::make_pair(DWORD{REG_SZ}, std::string("explorer.exe") + '\0')) << "Wine's Shell is Windows' own";

  // Every row list /all gives, but for Windows' own three.
  const TLines defaults = {"c:\\windows\\system32\\userinit.exe", "explorer.exe", "autocheck autochk *"};
  std::string keep;
  std::size_t left_out = 0;
  for (const std::string& row : CrLfLines(EverythingListed())) {
    if (std::find(defaults.begin(), defaults.end(), row) != defaults.end()) {
      ++left_out;
      continue;
    }
    keep += row + "\r\n";
  }
  EXPECT_EQ(left_out, defaults.size()) << "list /all lists each of Windows' own once";
  WriteFileBytes(File("keep.ini"), keep);

  const TCliRun check = RunCli("check /all");
  EXPECT_EQ(check.out, "") << "Windows' own is no difference";
  ExpectOnlyTasksNotRead(check);

  const TCliRun strict = RunCli("clean /strict");
  EXPECT_EQ(strict.exit_code, 0u) << strict.out << strict.err;
  EXPECT_EQ(CrLfLines(strict.out).back(), "Nothing to clean.") << strict.out;
  // With /all the task folders Wine cannot list are a part not cleaned, and named so (6).
  const TCliRun all = RunCli("clean /strict /all");
  EXPECT_EQ(all.exit_code, 6u) << all.out << all.err;
  ExpectOnlyTasksNotRead(all);
  EXPECT_EQ(all.out.find("Delete"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.find("Write"), std::string::npos) << all.out;

  EXPECT_EQ(MachineValue(kWinlogon, "Userinit"), std::make_pair(DWORD{REG_SZ}, userinit));
  EXPECT_EQ(MachineValue(kWinlogon, "Shell"), shell);
  EXPECT_EQ(MachineValue(kSessionManager, "BootExecute"), std::make_pair(DWORD{REG_MULTI_SZ}, boot));
}

}  // namespace
