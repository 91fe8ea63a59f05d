// The programs on a Windows older than 10 1903, which ignores their UTF-8 setting: the text is in
// the legacy code page (Windows-1252 in the test prefix), and keep.ini, backups and the UTF-8 that
// leaves the machine still come out right. Windows only: this program carries no UTF-8 manifest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "reversible_clean/registry_export.h"
#include "setup_form/keep_file.h"

namespace {

using namespace std::string_literals;

TEST(LegacyCodePageText, TheTextIsInTheLegacyCodePage) {
  ASSERT_FALSE(TextIsUtf8());
  EXPECT_EQ(WideToAnsi(u"caf\u00E9"), "caf\xE9");
  EXPECT_EQ(WideToAnsi(u"\u041F"), "?") << "what the code page lacks, as earlier versions had it";
  EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9") << "JSON and the log are UTF-8 still";
}

TEST(LegacyCodePageText, KeepFilesReadAndSaveAsEarlierVersionsDid) {
  EXPECT_EQ(ParseKeepList(KeepFileText("caf\xE9\r\n")), std::vector<std::string>{"caf\xE9"});
  EXPECT_EQ(FormatKeepList({"caf\xE9"}), "caf\xE9\r\n");
  EXPECT_EQ(ParseKeepList(KeepFileText("\xEF\xBB\xBF" "caf\xC3\xA9\r\n")), std::vector<std::string>{"caf\xE9"});
  EXPECT_EQ(ParseKeepList(KeepFileText("\xFF\xFE" "a\0\x1F\x04"s)), std::vector<std::string>{"a?"});
  // Legacy bytes that would read back as UTF-8 ("\xC3\xA9") go out in UTF-8, converted.
  EXPECT_EQ(FormatKeepList({"\xC3\xA9"}), "\xEF\xBB\xBF\xC3\x83\xC2\xA9\r\n");
  EXPECT_EQ(ParseKeepList(KeepFileText(FormatKeepList({"\xC3\xA9"}))), std::vector<std::string>{"\xC3\xA9"});
}

TEST(LegacyCodePageText, BackupsAreVersion4AndReadBack) {
  const std::vector<TExportedValue> values = {
      {"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "caf\xE9", {kRegSz, "c:\\\xE9.exe\0"s}}};
  const auto text = FormatRegExport(values);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("REGEDIT4\r\n")) << *text;
  const TRegImport read = ParseRegExport(*text);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.values, values);
}

}  // namespace
