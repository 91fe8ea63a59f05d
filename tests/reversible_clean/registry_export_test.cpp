/*
 * Checks the writer and the reader of registry export text against each other and against fixed
 * text. FormatRegExport turns a list of values into text, and ParseRegExport must turn that text
 * back into an equal list in the same order. Hand-written texts then pin the exact output and the
 * reasons for a refusal. The writer signals failure by an empty optional, the reader by an error
 * string that is empty on success.
 */
#include "reversible_clean/registry_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct TValueCase {
  const char* label;
  std::string name;
  std::uint32_t type;
  std::string data;
};

// Every value a startup key can hold comes back byte for byte.
TEST(RegExport, EveryValueComesBackExactly) {
  // The s suffix keeps the NULs inside a literal; converted from a plain char pointer, "a\0b\0\0"
  // would shrink to the one byte "a". It also keeps "\0"s, one byte, apart from ""s, no bytes, and
  // both must survive as they are.
  const TValueCase cases[] = {
      {"a plain string", "Tool", kRegSz, "c:\\tools\\tool.exe /bg\0"s},
      {"quotes and backslashes", "say \"hi\" \\", kRegSz, "\"c:\\a b\\x.exe\" \"\\\\srv\\s\"\0"s},
      {"bytes above 0x7F", "caf\xe9", kRegSz, "c:\\caf\xe9\\\xff\x81.exe\0"s},
      {"no closing NUL", "bare", kRegSz, "c:\\bare.exe"s},
      {"a NUL inside", "inner", kRegSz, "c:\\a.exe\0c:\\b.exe\0"s},
      {"a line end inside", "lines", kRegSz, "c:\\a.exe\r\nsecond\0"s},
      {"an empty string", "empty", kRegSz, "\0"s},
      {"no bytes at all", "none", kRegSz, ""s},
      {"the default value", "", kRegSz, "c:\\default.exe\0"s},
      {"an expandable string", "exp", kRegExpandSz, "%ProgramFiles%\\x\xe9.exe\0"s},
      {"an expandable string without NUL", "exp2", kRegExpandSz, "%windir%\\y.exe"s},
      {"a multi-string", "multi", kRegMultiSz, "a\0b\0\0"s},
      {"a number", "number", kRegDword, "\x01\x02\x03\x04"s},
      {"a number of odd size", "odd", kRegDword, "\x01\x02"s},
      {"binary, long enough to wrap", "blob", kRegBinary, std::string(300, '\xA5')},
      {"a 64-bit number", "q", kRegQword, "\x01\0\0\0\0\0\0\x80"s},
      {"no type", "nothing", kRegNone, ""s},
      {"an unknown type", "odd type", 0x1234, "\x10\x20"s},
  };
  std::vector<TExportedValue> values;
  for (const TValueCase& c : cases) values.push_back({kKey, c.name, {c.type, c.data}});
  values.push_back({"HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "n32",
                    {kRegSz, "c:\\n.exe\0"s}});
  const auto text = FormatRegExport(values);
  ASSERT_TRUE(text.has_value());
  const TRegImport read = ParseRegExport(*text);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.values.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(read.values[i], values[i]) << values[i].name;
}

TEST(RegExport, WritesWhatTheRegistryEditorWrites) {
  // The three values share one [key] header. An empty name is written as @, the bytes 2a 00 00 00
  // are taken as a little-endian number and become 0000002a, and expandable text goes out as hex
  // bytes with its NUL: %, a, % are 25, 61, 25.
  const auto text = FormatRegExport({{kKey, "Tool", {kRegSz, "c:\\t.exe /x \"q\"\0"s}},
                                     {kKey, "", {kRegDword, "\x2a\0\0\0"s}},
                                     {kKey, "e", {kRegExpandSz, "%a%\0"s}}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "REGEDIT4\r\n\r\n[" + kKey +
                       "]\r\n\"Tool\"=\"c:\\\\t.exe /x \\\"q\\\"\"\r\n@=dword:0000002a\r\n"
                       "\"e\"=hex(2):25,61,25,00\r\n\r\n");
  // Long hex data is wrapped at the registry editor's width, each line ended by "\".
  const auto wrapped = FormatRegExport({{kKey, "blob", {kRegBinary, std::string(100, '\x01')}}});
  ASSERT_TRUE(wrapped.has_value());
  std::size_t start = 0;
  int continued = 0;
  for (auto end = wrapped->find("\r\n"); end != std::string::npos; end = wrapped->find("\r\n", start)) {
    const std::string line = wrapped->substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    if (!line.empty() && line.back() == '\\') ++continued;
    start = end + 2;
  }
  // A hundred bytes take 200 digits and 99 commas, 299 characters, so at 80 a line they need at
  // least four lines, and at least three of those end in a continuation mark.
  EXPECT_GT(continued, 2);
}

TEST(RegExport, ANameWithALineEndCannotBeWritten) {
  EXPECT_FALSE(FormatRegExport({{kKey, "two\nlines", {kRegSz, "x\0"s}}}).has_value());
}

TEST(RegImport, RefusesWhatItCannotPutBackWhole) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "REGEDIT4"},
      {"Windows Registry Editor Version 5.00\r\n", "REGEDIT4"},
      {"REGEDIT4\r\n\"a\"=\"b\"\r\n", "a value before any key"},
      {"REGEDIT4\r\n[-HKEY_CURRENT_USER\\x]\r\n", "a key deletion"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=-\r\n", "a value deletion"},
      {"REGEDIT4\r\n[HKEY_NOWHERE\\x]\r\n", "unknown root"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=hex:zz\r\n", "line 3: data that cannot be read"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=dword:123\r\n", "data that cannot be read"},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"\"b\"\r\n", "no \"=\""},
      {"REGEDIT4\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=\"open\r\n", "data that cannot be read"},
  };
  for (const auto& [text, error] : cases) {
    const TRegImport read = ParseRegExport(text);
    EXPECT_TRUE(read.values.empty()) << text;
    EXPECT_NE(read.error.find(error), std::string::npos) << text << " -> " << read.error;
  }
}

TEST(RegImport, ReadsCommentsBlankLinesAndLfEnds) {
  // The backslash joins the next line to the hex data and the blanks before 02 are skipped, so the
  // two lines give the bytes 01 02.
  const TRegImport read = ParseRegExport(
      "REGEDIT4\n; a comment\n\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=hex:01,\\\n  02\n@=\"d\"\n");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.values.size(), 2u);
  EXPECT_EQ(read.values[0].value, (TRegistryValue{kRegBinary, "\x01\x02"s}));
  EXPECT_EQ(read.values[1].name, "");
  const auto key = ParseKeyName(read.values[0].key);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->root, TRootKey::LocalMachine);
  EXPECT_EQ(key->path, "Software\\X");
}

}  // namespace
