// End to end: a keep.ini that PowerShell's Out-File wrote (UTF-16 LE with a byte-order mark, CR LF)
// read by the real orvella-setup.exe and saved back by Accept & Run in ANSI.
#include <gtest/gtest.h>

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

namespace {

using TRows = std::vector<std::string>;

std::string Utf16LeWithMark(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

using KeepEncoding = SetupProgramTest;

// The program read such a file as one row "\xFF\xFEk" and Accept & Run saved that row over it.
TEST_F(KeepEncoding, AKeepFileWrittenByPowerShellShowsItsRowsAndIsSavedBackInAnsi) {
  WriteFileBytes(File("keep.ini"),
                 Utf16LeWithMark(u"c:\\tools\\agent.exe /q\r\nnotepad.exe-caf\u00E9 \u4E2D-notepad\r\n"));
  // The stand-ins keep Accept & Run from running "net start".
  PutStandIn("orvellaserve9x.exe");
  PutStandIn("orvellaxp.exe");
  // In the ANSI code page; in Western code pages (Wine's default) that is "caf\xE9 ?".
  const std::string caption = WideToAnsi(u"caf\u00E9 \u4E2D");
  if (::GetACP() == 1252) {
    EXPECT_EQ(caption, "caf\xE9 ?");
  }
  const TRows rows = {"c:\\tools\\agent.exe /q", "notepad.exe-" + caption + "-notepad"};

  StartAndWaitForForm();
  EXPECT_EQ(ListRows(Control(kKeeplist)), rows);

  PostClick(Control(kButton1));
  ExpectExitCodeZero();
  EXPECT_EQ(ReadFileBytes(File("keep.ini")), rows[0] + "\r\n" + rows[1] + "\r\n");
}

}  // namespace
