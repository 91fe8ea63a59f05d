// The quoting every test uses to start a program: each argument comes back to the program as it
// was given, whatever blanks, quotation marks and backslashes it holds.
#include "tests/support/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/text.h"
#include "platform/win32/windows_api.h"

#include <shellapi.h>
#endif

namespace {

struct TQuoteCase {
  const char* label;
  std::string argument;
  std::string quoted;
};

const TQuoteCase kQuoteCases[] = {
    {"plain", "list", R"("list")"},
    {"empty", "", R"("")"},
    {"blanks", "C:\\Program Files\\x y.ini", R"("C:\Program Files\x y.ini")"},
    {"a tab", "a\tb", "\"a\tb\""},
    {"a quotation mark", "say \"hi\"", R"("say \"hi\"")"},
    {"backslashes before a quotation mark", "a\\\\\"b", R"("a\\\\\"b")"},
    {"a trailing backslash", "C:\\dir\\", R"("C:\dir\\")"},
    {"trailing backslashes", "C:\\dir\\\\", R"("C:\dir\\\\")"},
    {"backslashes inside stay single", "\\\\server\\share\\a b", R"("\\server\share\a b")"},
    {"only a backslash", "\\", R"("\\")"},
    {"only a quotation mark", "\"", R"("\"")"},
    {"what a shell would take", "50% ^& a > b | c", R"("50% ^& a > b | c")"},
};

TEST(CommandLineQuoting, EachArgumentIsQuotedByTheRulesTheProgramReadsBack) {
  for (const TQuoteCase& c : kQuoteCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(QuotedArgument(c.argument), c.quoted);
  }
  EXPECT_EQ(QuotedArguments({"undo", "C:\\x y\\", ""}), R"("undo" "C:\x y\\" "")");
  EXPECT_EQ(QuotedArguments({}), "");
  EXPECT_EQ(CommandLineOf("C:\\Program Files\\a.exe", ""), R"("C:\Program Files\a.exe")");
  EXPECT_EQ(CommandLineOf("C:\\a.exe", R"("x")"), R"("C:\a.exe" "x")");
}

#ifdef _WIN32
// The system's own parser gives every argument back, the program's path first.
TEST(CommandLineQuoting, TheSystemsParserGivesEveryArgumentBack) {
  std::vector<std::string> arguments;
  for (const TQuoteCase& c : kQuoteCases) arguments.push_back(c.argument);
  const std::string program = "C:\\Program Files\\Orvella Setup\\orvella-setup-cli.exe";
  const std::u16string line = AnsiToWide(CommandLineOf(program, QuotedArguments(arguments)));
  int count = 0;
  wchar_t** parsed = ::CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) {
    const std::wstring wide(parsed[i]);
    back.push_back(WideToAnsi(std::u16string(wide.begin(), wide.end())));
  }
  ::LocalFree(parsed);
  ASSERT_EQ(back.size(), arguments.size() + 1);
  EXPECT_EQ(back[0], program);
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(back[i + 1], arguments[i]) << kQuoteCases[i].label;
}
#endif

}  // namespace
