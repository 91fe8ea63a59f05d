/*
 * Checks that registry values written as .reg text are read back unchanged, and that text which
 * cannot be put back whole is refused with a reason. FormatRegExport turns an ordered list of
 * values into one text, or into nothing when a name cannot be written; ParseRegExport gives the
 * values back in that order, with an error that is empty on success. Texts are UTF-8 in memory.
 * The code page passed to both decides how version 4 bytes are written and read, and whether a
 * text fits version 4 at all or the whole file becomes UTF-16 version 5.
 */
#include "reversible_clean/registry_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/utf16_bytes.h"

namespace {

using namespace std::string_literals;

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// One value to carry through a write and a read; the key is added when the list is built.
struct TValueCase {
  const char* label;
  std::string name;
  std::uint32_t type;
  // The value's bytes, text types in UTF-8. A closing NUL is spelt out where the value has one,
  // because its presence is part of what must come back.
  std::string data;
};

// Every value a startup key can hold comes back byte for byte.
TEST(RegExport, EveryValueComesBackExactly) {
  // The s suffix keeps NULs inside the literals; a plain char pointer would end at the first.
  // Several cases are near twins on purpose: a quoted string is read back with a closing NUL, so
  // "bare" and "none", which lack one, cannot be written that way and still return exactly.
  // Likewise two bytes cannot fill the eight digits of a dword.
  const TValueCase cases[] = {
      {"a plain string", "Tool", kRegSz, "c:\\tools\\tool.exe /bg\0"s},
      {"quotes and backslashes", "say \"hi\" \\", kRegSz, "\"c:\\a b\\x.exe\" \"\\\\srv\\s\"\0"s},
      {"letters of the legacy code page", "caf\xC3\xA9", kRegSz, "c:\\caf\xC3\xA9\\\xC3\xBF\xE2\x82\xAC.exe\0"s},
      {"no closing NUL", "bare", kRegSz, "c:\\bare.exe"s},
      {"a NUL inside", "inner", kRegSz, "c:\\a.exe\0c:\\b.exe\0"s},
      {"a line end inside", "lines", kRegSz, "c:\\a.exe\r\nsecond\0"s},
      {"an empty string", "empty", kRegSz, "\0"s},
      {"no bytes at all", "none", kRegSz, ""s},
      {"the default value", "", kRegSz, "c:\\default.exe\0"s},
      {"an expandable string", "exp", kRegExpandSz, "%ProgramFiles%\\x\xC3\xA9.exe\0"s},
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
  // A second key, under another root, so that the text needs more than one key section.
  values.push_back({"HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", "n32",
                    {kRegSz, "c:\\n.exe\0"s}});
  // Every text in the legacy code page (Windows-1252 here): version 4, as earlier versions wrote;
  // one name it lacks: the whole file in version 5, every value as exactly.
  std::vector<TExportedValue> unicode = values;
  // Cyrillic, Greek and CJK letters are not in Windows-1252, and the last character lies beyond
  // U+FFFF, so it takes two UTF-16 units.
  unicode.push_back({kKey + "\\\xCE\xA9", "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0",
                     {kRegSz, "C:\\\xD0\x9F\xD1\x80\\\xE6\x97\xA5\xF0\x9F\x98\x80.exe\0"s}});
  // Back to kKey after other keys. Values are compared by position, so the writer must keep the
  // list's order and not gather a key's values into one section.
  unicode.push_back({kKey, "exp-cjk", {kRegExpandSz, "%a%\\\xE4\xB8\xAD"s}});
  unicode.push_back({kKey, "multi-greek", {kRegMultiSz, "\xCE\xB1\0\xCE\xB2\0\0"s}});
  // The length 16 is given because the literal holds NULs: eight characters of two bytes each,
  // following the byte order mark FF FE.
  for (const auto& [set, header] : {std::pair{&values, std::string("REGEDIT4\r\n")},
                                    std::pair{&unicode, "\xFF\xFE" + std::string("W\0i\0n\0d\0o\0w\0s\0 \0", 16)}}) {
    // The same code page must go to the writer and the reader, since version 4 text does not say
    // which one its bytes are in.
    const auto text = FormatRegExport(*set, Windows1252CodePage());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->substr(0, header.size()), header);
    const TRegImport read = ParseRegExport(*text, Windows1252CodePage());
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(read.values.size(), set->size());
    for (std::size_t i = 0; i < set->size(); ++i) EXPECT_EQ(read.values[i], (*set)[i]) << (*set)[i].name;
  }
}

// Version 4 is what earlier versions wrote, in the workstation's legacy code page; version 5 is
// what the registry editor and reg export write today, its text types' hex in UTF-16 LE.
TEST(RegExport, WritesEachVersionAsTheRegistryEditorDoes) {
  // Both texts fit Windows-1252, so "é", C3 A9 in memory, is written as the single byte E9, in the
  // quoted text and in the hex data alike.
  const auto legacy = FormatRegExport({{kKey, "Caf\xC3\xA9", {kRegSz, "c:\\caf\xC3\xA9.exe\0"s}},
                                       {kKey, "x", {kRegExpandSz, "\xC3\xA9\0"s}}},
                                      Windows1252CodePage());
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(*legacy, "REGEDIT4\r\n\r\n[" + kKey + "]\r\n\"Caf\xE9\"=\"c:\\\\caf\xE9.exe\"\r\n\"x\"=hex(2):e9,00\r\n\r\n");

  // One Cyrillic name is enough to turn the file to version 5. Its hex then holds UTF-16 units,
  // low byte first: U+041F gives 1f,04 and the closing NUL gives 00,00.
  const auto unicode = FormatRegExport({{kKey, "\xD0\x9F", {kRegSz, "c:\\\xE6\x97\xA5.exe\0"s}},
                                        {kKey, "x", {kRegExpandSz, "\xD0\x9F\0"s}}},
                                       Windows1252CodePage());
  ASSERT_TRUE(unicode.has_value());
  // Copying kKey char by char into UTF-16 is right only while it is plain ASCII.
  EXPECT_EQ(*unicode, "\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[" +
                                           std::u16string(kKey.begin(), kKey.end()) +
                                           u"]\r\n\"\u041F\"=\"c:\\\\\u65E5.exe\"\r\n\"x\"=hex(2):1f,04,00,00\r\n\r\n"));
}

// A backup an earlier version wrote (its bytes in the legacy code page), and a file reg export
// wrote, each read as the texts they hold.
TEST(RegImport, ReadsEarlierVersionsBackupsAndTheRegistryEditorsUnicodeFiles) {
  // The bytes here are raw Windows-1252. In the hex data 80 is the euro sign, so it must come back
  // as the three UTF-8 bytes E2 82 AC.
  const TRegImport legacy = ParseRegExport("REGEDIT4\r\n\r\n[" + kKey + "\\Caf\xE9]\r\n\"\xE9\"=\"c:\\\\\xE9.exe\"\r\n"
                                           "\"x\"=hex(2):80,00\r\n",
                                           Windows1252CodePage());
  ASSERT_EQ(legacy.error, "");
  ASSERT_EQ(legacy.values.size(), 2u);
  EXPECT_EQ(legacy.values[0], (TExportedValue{kKey + "\\Caf\xC3\xA9", "\xC3\xA9", {kRegSz, "c:\\\xC3\xA9.exe\0"s}}));
  EXPECT_EQ(legacy.values[1].value, (TRegistryValue{kRegExpandSz, "\xE2\x82\xAC\0"s}));

  // The hex bytes 3d,d8,00,de form the surrogate pair D83D DE00, one character, U+1F600, which is
  // four bytes in UTF-8. The quoted value under "@" has no NUL in the text but gains one when
  // read.
  const TRegImport unicode = ParseRegExport(
      "\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\\u03A9]\r\n"
                           u"\"\U0001F600\"=hex(1):3d,d8,00,de,00,00\r\n@=\"\u4E2D\"\r\n"),
      Windows1252CodePage());
  ASSERT_EQ(unicode.error, "");
  ASSERT_EQ(unicode.values.size(), 2u);
  EXPECT_EQ(unicode.values[0],
            (TExportedValue{"HKEY_CURRENT_USER\\\xCE\xA9", "\xF0\x9F\x98\x80", {kRegSz, "\xF0\x9F\x98\x80\0"s}}));
  EXPECT_EQ(unicode.values[1].value, (TRegistryValue{kRegSz, "\xE4\xB8\xAD\0"s}));
}

TEST(RegExport, WritesWhatTheRegistryEditorWrites) {
  // With no code page passed, plain ASCII text still gives version 4. The dword's bytes are stored
  // low byte first, so 2a 00 00 00 is printed as 0000002a.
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
  // Walks the text line by line, moving start past each CR LF.
  for (auto end = wrapped->find("\r\n"); end != std::string::npos; end = wrapped->find("\r\n", start)) {
    const std::string line = wrapped->substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    if (!line.empty() && line.back() == '\\') ++continued;
    start = end + 2;
  }
  // A hundred bytes take 299 characters with their commas, which needs at least four lines of 80,
  // hence at least three that continue.
  EXPECT_GT(continued, 2);
}

// A name has only its quoted form on one line, while data with a line end can go out as hex. The
// whole export is refused, so no value is dropped unnoticed.
TEST(RegExport, ANameWithALineEndCannotBeWritten) {
  EXPECT_FALSE(FormatRegExport({{kKey, "two\nlines", {kRegSz, "x\0"s}}}).has_value());
}

TEST(RegImport, RefusesWhatItCannotPutBackWhole) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "begins neither with REGEDIT4"},
      {"Windows Registry Editor Version 5.00\r\n", "begins neither"},  // version 5 without its UTF-16
      {"\xFF\xFE" + Utf16Le(u"REGEDIT4\r\n"), "begins neither"},
      {"\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n") + "x", "ends inside a character"},
      {"\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\x]\r\n\"a\"=hex(1):41\r\n"),
       "line 3: text data that ends inside a character"},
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
  // The backslash after "01," joins the indented next line to it, so the value is the two bytes 01
  // 02.
  const TRegImport read = ParseRegExport(
      "REGEDIT4\n; a comment\n\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"a\"=hex:01,\\\n  02\n@=\"d\"\n");
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.values.size(), 2u);
  EXPECT_EQ(read.values[0].value, (TRegistryValue{kRegBinary, "\x01\x02"s}));
  EXPECT_EQ(read.values[1].name, "");
  // The reader keeps the key as one full name; ParseKeyName splits it into the root and a path
  // without the root.
  const auto key = ParseKeyName(read.values[0].key);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->root, TRootKey::LocalMachine);
  EXPECT_EQ(key->path, "Software\\X");
}

}  // namespace
