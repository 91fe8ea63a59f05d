// End to end: keep.ini in each encoding it is found in (UTF-16 as PowerShell's Out-File writes it,
// the legacy code page as earlier versions wrote it), and rows of any alphabet on the real
// orvella-setup.exe's form, saved by Accept & Run and loaded again exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1.h"
#include "tests/e2e/form_driver.h"
#include "tests/e2e/setup_workspace.h"
#include "tests/support/host_files.h"
#include "tests/support/utf16_bytes.h"

namespace {

using TRows = std::vector<std::string>;

std::string Utf16LeWithMark(std::u16string_view text) { return "\xFF\xFE" + Utf16Le(text); }

class KeepEncoding : public SetupProgramTest {
 protected:
  void SetUp() override {
    SetupProgramTest::SetUp();
    // The stand-ins keep Accept & Run from running "net start".
    PutStandIn("orvellaserve9x.exe");
    PutStandIn("orvellaxp.exe");
  }

  void AcceptAndWaitForTheEnd() {
    PostClick(Control(kButton1));
    ExpectExitCodeZero();
  }

  // Finds the row in the startup list, selects it and presses ADD SELECTED: the keep list then
  // holds it alone.
  void KeepFromTheStartupList(const std::string& row) {
    const TRows listed = ListRows(Control(kBanlist));
    const auto found = std::find(listed.begin(), listed.end(), row);
    ASSERT_NE(found, listed.end()) << "the startup list shows the command exactly, only A-Z in small letters";
    SelectListRow(Control(kBanlist), static_cast<int>(found - listed.begin()));
    Click(Control(kButton3));
    EXPECT_EQ(ListRows(Control(kKeeplist)), TRows{row});
  }
};

// The program read such a file as one row "\xFF\xFEk" and Accept & Run saved that row over it; and
// every character the ANSI code page lacked was shown and saved as "?".
TEST_F(KeepEncoding, AKeepFileWrittenByPowerShellShowsItsRowsExactlyAndIsSavedInUtf8) {
  WriteFileBytes(File("keep.ini"),
                 Utf16LeWithMark(u"c:\\tools\\agent.exe /q\r\nnotepad.exe-caf\u00E9 \u4E2D \U0001F600-notepad\r\n"));
  const TRows rows = {"c:\\tools\\agent.exe /q", "notepad.exe-caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80-notepad"};

  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), rows);
  AcceptAndWaitForTheEnd();
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "\xEF\xBB\xBF" + rows[0] + "\r\n" + rows[1] + "\r\n")
      << "the legacy code page lacks some: UTF-8 with its mark";
}

// An existing keep.ini of an earlier version: its bytes in the legacy code page (Windows-1252 in
// the test prefix), "é" as 0xE9. It is shown as its letters and saved back byte for byte.
TEST_F(KeepEncoding, ALegacyKeepFileLoadsAndIsSavedBackByteForByte) {
  const std::string legacy = "c:\\caf\xE9\\tool.exe\r\nr\xFCn.exe-Gr\xFC\xDF" "e-\x80uro\r\n";
  WriteFileBytes(File("keep.ini"), legacy);
  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)),
            (TRows{"c:\\caf\xC3\xA9\\tool.exe", "r\xC3\xBCn.exe-Gr\xC3\xBC\xC3\x9F" "e-\xE2\x82\xACuro"}));
  AcceptAndWaitForTheEnd();
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), legacy);
}

// A Run value of Cyrillic, Greek, CJK and a character outside the basic plane: listed exactly on
// the form, kept from there, saved, and shown exactly in the keep list when the form opens again.
TEST_F(KeepEncoding, ARowOfAnyAlphabetKeptOnTheFormIsSavedAndLoadedExactly) {
  const std::string name = "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0-" +
                           std::to_string(::GetCurrentProcessId());
  const std::string command = "C:\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\"
                              "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1 \xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80\\"
                              "\xD1\x82\xD0\xB5\xD1\x81\xD1\x82-" + std::to_string(::GetCurrentProcessId()) + ".EXE";
  const TScratchValue value(HKEY_CURRENT_USER, kRunKey, name, REG_SZ, command + '\0');
  const std::string row = ToLowerAscii(command);
  WriteFileBytes(File("keep.ini"), "");

  StartAndWaitForForm();
  ASSERT_NO_FATAL_FAILURE(KeepFromTheStartupList(row));
  AcceptAndWaitForTheEnd();
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "\xEF\xBB\xBF" + row + "\r\n");

  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), TRows{row});
  AcceptAndWaitForTheEnd();
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), "\xEF\xBB\xBF" + row + "\r\n") << "saved again as it was";
}

// A startup command that holds a line end, kept on the form: saved as it was, it read back as two
// rows, and the second, chosen by whoever wrote the command, kept another program from a clean.
TEST_F(KeepEncoding, ARowWithALineEndKeptOnTheFormIsSavedAsOneLine) {
  const std::string id = std::to_string(::GetCurrentProcessId());
  const std::string command = "C:\\Tools\\tool-" + id + ".exe\r\nC:\\Users\\x\\evil-" + id + ".exe";
  const TScratchValue value(HKEY_CURRENT_USER, kRunKey, "line end " + id, REG_SZ, command + '\0');
  const std::string row = ToLowerAscii(command);
  WriteFileBytes(File("keep.ini"), "");

  StartAndWaitForForm();
  ASSERT_NO_FATAL_FAILURE(KeepFromTheStartupList(row)) << "the command is listed whole, its line end included";
  AcceptAndWaitForTheEnd();
  const std::string line = "c:\\tools\\tool-" + id + ".exe  c:\\users\\x\\evil-" + id + ".exe";
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), line + "\r\n");

  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), TRows{line}) << "one row, naming no program of its own";
  AcceptAndWaitForTheEnd();
}

}  // namespace
