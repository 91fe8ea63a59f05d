// check: a deployment tool's detection command. Right after setup and clean it finds nothing;
// after each kind of change it names the change and answers 8.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "setup_form/keep_file.h"
#include "tests/setup_cli/cli_fixture.h"

namespace {

using namespace std::string_literals;

// Each test starts from a workstation that was just set up and cleaned, so whatever check reports
// comes from the test's own change. Run, the fakes and output_ are shared through the base
// fixture.
class CheckTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    files_.AddFolder("E:\\deploy");
    files_.PutFile(kRows, "c:\\kept.exe\r\n");
    // Kept differs from its row in the keep list only in letter case, which the comparison
    // ignores. Gone has no row, so the clean below has to delete it; left in place, it would show
    // up in each later check.
    PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "Kept", "C:\\Kept.exe");
    PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "Gone", "c:\\gone.exe");
    // Setup comes first because it writes the rows to keep.ini, and the clean after it names no
    // list and goes by that file. A failed ASSERT here also keeps the test body from running.
    ASSERT_EQ(Run({"setup", "/server", "srv", "/port", "4777", "/keep", kRows, "/norun"}), TExitCode::Done);
    ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  }

  // Names the same server, port and rows as SetUp, so settings and keep.ini are compared as well
  // as startup entries. A bare check has no wanted values and skips the settings.
  TExitCode Check() { return Run({"check", "/server", "srv", "/port", "4777", "/keep", kRows}); }
  // Writes to the 32-bit view, where check looks for the settings.
  void Setting(const std::string& name, const std::string& text) {
    PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kSettingsKey), name, text, TRegistryView::Only32Bit);
  }
};

TEST_F(CheckTest, FindsNothingRightAfterSetupAndClean) {
  EXPECT_EQ(Check(), TExitCode::Done) << output_.out;
  EXPECT_EQ(output_.out, "");
  EXPECT_EQ(Run({"check"}), TExitCode::Done) << "nothing wanted, nothing to clean";
}

TEST_F(CheckTest, NamesEveryKindOfChangeAndAnswersItsOwnCode) {
  struct TCase {
    const char* label;
    std::function<void()> change;
    std::vector<std::string> lines;
  };
  const std::string keep = "keep.ini \"D:\\Orvella\\keep.ini\"";
  // Each case pairs one change with the complete output expected for it, so an extra line fails
  // the case too.
  const TCase cases[] = {
      {"another server", [this] { Setting("ip", "other"); },
       {"ip is \"other\", not \"srv\""}},
      {"no port", [] {
         auto key = Registry().OpenKey(TRootKey::LocalMachine, kSettingsKey, TKeyAccess::Write, TRegistryView::Only32Bit);
         ASSERT_FALSE(key.value->DeleteValue("port").Failed());
       },
       {"port is not set, not \"4777\""}},
      // The form shows such a value as its default, 4777; setup would write the text over it.
      {"a port stored as a number",
       [this] {
         // The s suffix keeps the embedded zeros: all four bytes are stored, and read lowest byte
         // first they give 5. A plain literal would end at the first zero.
         PutRegistryValue(registry_, TRootKey::LocalMachine, std::string(kSettingsKey), "port", kRegDword,
                          "\x05\0\0\0"s, TRegistryView::Only32Bit);
       },
       {"port is a number, not text (REG_DWORD 5), not \"4777\""}},
      {"a server stored as bytes",
       [this] {
         // The bytes spell the wanted server name, yet the value still differs because its type is
         // not text.
         PutRegistryValue(registry_, TRootKey::LocalMachine, std::string(kSettingsKey), "ip", kRegBinary, "srv"s,
                          TRegistryView::Only32Bit);
       },
       {"ip is not text (REG_BINARY, 3 bytes), not \"srv\""}},
      {"keep.ini edited", [this] { files_.PutFile(kKeep, "c:\\kept.exe\r\nc:\\more.exe\r\n"); },
       {keep + " holds other rows than \"E:\\deploy\\keep.txt\""}},
      {"keep.ini gone", [this] { files_.RemoveFile(kKeep); }, {keep + " is missing"}},
      {"a new startup entry", [this] { PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "New", "c:\\new.exe /x"); },
       {"Delete HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run (64-bit view) \"New\" = c:\\new.exe /x"}},
      // Last: a setup /keep leaves the file's access list as it is.
      {"keep.ini others could have written", [this] { files_.SetOthersMayChange(kKeep, true); },
       {keep + " could have been written by others than the administrators and the system, so a clean does not go "
               "by it: let only administrators change the file (and the install folder), or name a keep list with "
               "/keep"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Puts ip, port and keep.ini back to the wanted state, so one case's change can't leak into
    // the next.
    ASSERT_EQ(Run({"setup", "/server", "srv", "/port", "4777", "/keep", kRows, "/norun"}), TExitCode::Done);
    c.change();
    EXPECT_EQ(Check(), TExitCode::Differs);
    EXPECT_EQ(CrLfLines(output_.out), c.lines);
    // Removes a startup entry the case added, which setup leaves alone. Naming the list lets this
    // work even when the case has deleted keep.ini or made it one that a plain clean refuses.
    ASSERT_EQ(Run({"clean", "/keep", kRows}), TExitCode::Done) << output_.err;
  }
}

// A clean refuses such a keep.ini: check names it, and no step a clean would not take.
TEST_F(CheckTest, AKeepIniOthersCouldHaveWrittenIsADifferenceAndPlansNoClean) {
  files_.SetOthersMayChange(kKeep, true);
  PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "New", "c:\\new.exe");
  EXPECT_EQ(Run({"check"}), TExitCode::Differs);
  const TLines lines = CrLfLines(output_.out);
  // The single line proves that New, which has no row in the list, is not announced as a deletion.
  ASSERT_EQ(lines.size(), 1u) << output_.out;
  EXPECT_TRUE(lines[0].starts_with("keep.ini \"D:\\Orvella\\keep.ini\" could have been written by others")) << lines[0];
}

TEST_F(CheckTest, AWantedListThatCannotBeReadIsAFileError) {
  EXPECT_EQ(Run({"check", "/keep", "E:\\deploy\\none.txt"}), TExitCode::FileError);
  EXPECT_NE(output_.err.find("none.txt"), std::string::npos) << output_.err;
}

// A keep list of line ends alone was millions of empty rows to compare: the console program refuses
// it as the form does, a FILE wanted as a file error and keep.ini as a difference.
TEST_F(CheckTest, AKeepListPastTheRowBoundIsRefusedWhole) {
  // One line end more than the bound allows, each closing an empty row.
  const std::string line_ends(kMaxKeepRows + 1, '\n');
  const std::string reason = "It holds more than 100,000 rows, which no keep list does";
  files_.PutFile("E:\\deploy\\blank.txt", line_ends);
  EXPECT_EQ(Run({"check", "/keep", "E:\\deploy\\blank.txt"}), TExitCode::FileError);
  EXPECT_EQ(output_.err, "Cannot open file \"E:\\deploy\\blank.txt\". " + reason + ".\r\n");

  // Replaces the installed list this time. Check reports that on standard output as a difference,
  // while the unreadable wanted list above went to the error output as a failure.
  files_.PutFile(kKeep, line_ends);
  EXPECT_EQ(Run({"check"}), TExitCode::Differs);
  EXPECT_EQ(CrLfLines(output_.out),
            (TLines{"keep.ini \"D:\\Orvella\\keep.ini\" cannot be read whole: Cannot open file "
                    "\"D:\\Orvella\\keep.ini\". " + reason}));
  EXPECT_EQ(Run({"clean"}), TExitCode::FileError) << "nothing is cleaned by it";
}

TEST_F(CheckTest, ChangesNothing) {
  PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "New", "c:\\new.exe");
  // The process runs the same program as the new entry and owns a window, so the plan has both a
  // program to end and a value to delete. Ending comes first, hence front() below.
  const std::uint32_t process = desktop_.AddProcess("new.exe");
  desktop_.SetImagePath(process, "c:\\new.exe");
  desktop_.AddWindow(process, "new");
  EXPECT_EQ(Check(), TExitCode::Differs);
  EXPECT_EQ(CrLfLines(output_.out).front(), "End NEW.EXE (process " + std::to_string(process) + ")");
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::CurrentUser, kRunKey, "New"));
  // The list also covers the clean in SetUp, which had no process to end, so it must still be
  // empty here.
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty());
}

}  // namespace
