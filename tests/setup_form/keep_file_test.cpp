#include "setup_form/keep_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_files.h"
#include "tests/support/scoped_service.h"
#include "tests/support/utf16_bytes.h"

namespace {

using TRows = std::vector<std::string>;

struct TParseCase {
  const char* label;
  std::string bytes;
  TRows rows;
};

TEST(KeepFile, EveryLineEndEndsARow) {
  const TParseCase cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"last line without an end", "a\r\nlast", {"a", "last"}},
      {"LF then CR gives an empty row between", "a\n\rb", {"a", "", "b"}},
      {"empty lines are rows", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"a NUL ends the text", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
      {"a NUL first", std::string("\0a\r\n", 4), {}},
      {"bytes above 127 unchanged", "caf\xC3\xA9\r\n", {"caf\xC3\xA9"}},
      {"blanks kept", "  a b  \r\n", {"  a b  "}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepList(c.bytes), c.rows) << c.label;
}

const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// A keep.ini written by PowerShell (UTF-16 with a mark) used to come back as one row "\xFF\xFEk";
// and every character of UTF-16 or UTF-8 text that the ANSI code page lacked came back as "?".
TEST(KeepFile, AByteOrderMarkNamesTheEncodingAndTheRowsComeExactly) {
  const TParseCase cases[] = {
      {"UTF-16 LE with CR LF, as PowerShell writes it", kLeMark + Utf16Le(u"one\r\ntwo\r\n"), {"one", "two"}},
      {"UTF-16 BE", kBeMark + Utf16Be(u"a\r\nb\nc"), {"a", "b", "c"}},
      {"UTF-8", kUtf8Mark + "caf\xC3\xA9\r\nx\r\n", {"caf\xC3\xA9", "x"}},
      {"Latin letters above 127", kLeMark + Utf16Le(u"\u00C4pp\u00E9.exe"), {"\xC3\x84pp\xC3\xA9.exe"}},
      {"Cyrillic, Greek and CJK", kLeMark + Utf16Le(u"\u041F\u0440\\\u03A9\\\u65E5.exe"),
       {"\xD0\x9F\xD1\x80\\\xCE\xA9\\\xE6\x97\xA5.exe"}},
      {"a character outside the basic plane", kLeMark + Utf16Le(u"\U0001F600"), {"\xF0\x9F\x98\x80"}},
      {"a zero byte of a character does not end the text", kLeMark + Utf16Le(u"\u0100A"), {"\xC4\x80" "A"}},
      {"an odd last byte is a character cut off", kLeMark + Utf16Le(u"ab") + "c", {"ab\xEF\xBF\xBD"}},
      {"an odd last byte after a line end", kBeMark + Utf16Be(u"ab\r\n") + "c", {"ab", "\xEF\xBF\xBD"}},
      {"a lone UTF-16 LE mark", kLeMark, {}},
      {"a lone UTF-16 BE mark", kBeMark, {}},
      {"a lone UTF-8 mark", kUtf8Mark, {}},
      {"a NUL character right after the mark", kLeMark + Utf16Le(std::u16string(u"\0a", 2)), {}},
      {"a NUL character ends UTF-16 text", kBeMark + Utf16Be(std::u16string(u"a\r\nb\0c", 6)), {"a", "b"}},
      {"a NUL ends UTF-8 text", kUtf8Mark + std::string("a\0b", 3), {"a"}},
      {"no look-alike: a fullwidth backslash is no separator", kLeMark + Utf16Le(u"c:\uFF3Cx"), {"c:\xEF\xBC\xBCx"}},
      {"a lone surrogate stays that unit", kLeMark + Utf16Le(u"a") + std::string("\x00\xD8", 2) + Utf16Le(u"b"), {"a\xED\xA0\x80" "b"}},
      {"bytes that are not UTF-8 after its mark", kUtf8Mark + "a\xC3" "b\xFF\r\n\xE2\x82",
       {"a\xEF\xBF\xBD" "b\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepList(KeepFileText(c.bytes)), c.rows) << c.label;
}

// A file without a mark is what earlier versions wrote (the legacy code page: Windows-1252 in
// these tests) unless its bytes are UTF-8 throughout.
TEST(KeepFile, WithoutAMarkUtf8IsUtf8AndAnythingElseIsTheLegacyCodePage) {
  const TParseCase cases[] = {
      {"UTF-8 Cyrillic", "c:\\\xD0\xBF\xD1\x80\xD0\xBE\\\xD1\x82.exe\r\n", {"c:\\\xD0\xBF\xD1\x80\xD0\xBE\\\xD1\x82.exe"}},
      {"an e acute of the legacy code page", "caf\xE9\r\nx\r\n", {"caf\xC3\xA9", "x"}},
      {"the legacy code page's letters and signs in 0x80-0x9F", "\x80\x8A\x9F\r\n", {"\xE2\x82\xAC\xC5\xA0\xC5\xB8"}},
      {"one byte that is no UTF-8 makes the whole file legacy", "\xC3\xA9\r\n\xE9\r\n", {"\xC3\x83\xC2\xA9", "\xC3\xA9"}},
      {"bytes of Latin letters", "\xFF\x41\r\n\xEF\xBB\r\n\xFE", {"\xC3\xBF" "A", "\xC3\xAF\xC2\xBB", "\xC3\xBE"}},
      {"a mark after the start is text", "x\r\n" + kLeMark + "y", {"x", "\xC3\xBF\xC3\xBEy"}},
      {"only the text before a NUL decides", std::string("\xD0\x9F\0\xE9", 4), {"\xD0\x9F"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepList(KeepFileText(c.bytes, Windows1252CodePage())), c.rows) << c.label;
}

// A code page without any letter beyond ASCII: whatever it lacks is saved in UTF-8.
class TAsciiCodePage final : public TLegacyCodePage {
 public:
  std::u16string ToWide(std::string_view bytes) const override { return std::u16string(bytes.begin(), bytes.end()); }
  std::optional<std::string> FromWide(std::u16string_view text) const override {
    std::string bytes;
    for (char16_t c : text) {
      if (c >= 0x80) return std::nullopt;
      bytes.push_back(static_cast<char>(c));
    }
    return bytes;
  }
};

TEST(KeepFile, TheSaveIsInTheLegacyCodePageWhenEveryRowFitsItAndElseInUtf8WithItsMark) {
  const TAsciiCodePage ascii;
  struct TFormatCase {
    const char* label;
    TRows rows;
    const TLegacyCodePage& code_page;
    std::string bytes;
  } const cases[] = {
      {"no rows", {}, Windows1252CodePage(), ""},
      {"ASCII", {"c:\\a.exe", "x-Y-z"}, Windows1252CodePage(), "c:\\a.exe\r\nx-Y-z\r\n"},
      {"letters of the code page", {"caf\xC3\xA9", "\xE2\x82\xAC"}, Windows1252CodePage(), "caf\xE9\r\n\x80\r\n"},
      {"one row it lacks puts every row in UTF-8", {"caf\xC3\xA9", "\xD0\x9F.exe"}, Windows1252CodePage(),
       kUtf8Mark + "caf\xC3\xA9\r\n\xD0\x9F.exe\r\n"},
      {"a character outside the basic plane", {"\xF0\x9F\x98\x80"}, Windows1252CodePage(),
       kUtf8Mark + "\xF0\x9F\x98\x80\r\n"},
      {"legacy bytes that would read as UTF-8", {"\xC3\x83\xC2\xA9"}, Windows1252CodePage(),
       kUtf8Mark + "\xC3\x83\xC2\xA9\r\n"},
      {"legacy bytes that would read as a mark", {"\xC3\xBF\xC3\xBEx"}, Windows1252CodePage(),
       kUtf8Mark + "\xC3\xBF\xC3\xBEx\r\n"},
      {"another code page: what it lacks", {"caf\xC3\xA9"}, ascii, kUtf8Mark + "caf\xC3\xA9\r\n"},
      {"another code page: what it has", {"cafe"}, ascii, "cafe\r\n"},
      {"half of a surrogate pair puts every row in UTF-16, where the unit is kept",
       {"caf\xC3\xA9", "Acc\xED\xA0\x80"}, Windows1252CodePage(),
       kLeMark + Utf16Le(u"caf\u00E9\r\nAcc") + std::string("\x00\xD8", 2) + Utf16Le(u"\r\n")},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatKeepList(c.rows, c.code_page), c.bytes) << c.label;
}

// A kept row that holds half of a surrogate pair loads back as the same bytes, never as the row
// with U+FFFD in its place (another value's name); the rows beside it keep theirs.
TEST(KeepFile, ARowWithHalfASurrogatePairIsSavedAndLoadedBackExactly) {
  const TRows rows = {"Acc\xED\xA0\x80", "Acc\xEF\xBF\xBD", "\xED\xBF\xBF" "K", "caf\xC3\xA9"};
  const TRows loaded = ParseKeepList(KeepFileText(FormatKeepList(rows, Windows1252CodePage())));
  EXPECT_EQ(loaded, rows);
  EXPECT_EQ(ParseKeepList(KeepFileText(kUtf8Mark + "Acc\xED\xA0\x80\r\n")), TRows{"Acc\xED\xA0\x80"})
      << "as another program may have written it";
}

// Loaded and saved again, a file of rows that were never edited keeps its bytes: an existing
// keep.ini in the legacy code page stays one, and a UTF-8 one with its mark stays one.
TEST(KeepFile, AFileLoadedAndSavedKeepsItsBytes) {
  const std::string files[] = {
      "caf\xE9\r\nr\xFCn.exe\r\n",
      kUtf8Mark + "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0\r\n\xE6\x97\xA5\r\n",
      "a\r\n\r\nb\r\n",
      "",
  };
  for (const std::string& bytes : files) {
    EXPECT_EQ(FormatKeepList(ParseKeepList(KeepFileText(bytes, Windows1252CodePage())), Windows1252CodePage()), bytes);
  }
}

TEST(KeepFile, TextAfterTheEndingNulIsHiddenText) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes; a plain literal would end at the first one. Only a NUL with
  // something other than NULs after it hides text.
  const std::pair<std::string, bool> cases[] = {
      {"a\r\nb\r\n"s, false},
      {"a\r\nb\0c\r\nd\r\n"s, true},
      {"a\r\n\0\0\0"s, false},  // padding hides nothing
      {"\0x"s, true},
      {""s, false},
      {"\xFF\xFE" "a\0\r\0\n\0\0\0b\0"s, true},   // UTF-16: a NUL character, then "b"
      {"\xFF\xFE" "a\0b\0"s, false},                 // zero bytes inside characters are no NUL
      {"\xFE\xFF" "\0a\0\0\0b"s, true},
      {"\xEF\xBB\xBF" "a\0b"s, true},
  };
  for (const auto& [bytes, hides] : cases) EXPECT_EQ(KeepFileHidesText(bytes), hides) << bytes;
}

// The CR LF ends each row, including the last, so one empty row is two bytes and differs from no
// rows at all, which is an empty file.
TEST(KeepFile, EveryWrittenLineEndsWithCrLf) {
  EXPECT_EQ(FormatKeepList({}), "");
  EXPECT_EQ(FormatKeepList({""}), "\r\n");
  EXPECT_EQ(FormatKeepList({"c:\\a.exe", "x-Y-z"}), "c:\\a.exe\r\nx-Y-z\r\n");
}

// A window title or a startup command may hold a line end; saved as it is, the row read back as
// several, and whoever chose the title chose rows of the keep list ("c:\\users\\x\\evil.exe"
// below), which a clean then keeps.
TEST(KeepFile, ARowWithALineEndIsSavedAsOneRow) {
  struct TLineEndCase {
    const char* label;
    std::string row;
    std::string line;  // as written and read back
  } const cases[] = {
      {"CR LF", "app.exe-a\r\nc:\\users\\x\\evil.exe\r\n-edit", "app.exe-a  c:\\users\\x\\evil.exe  -edit"},
      {"LF alone", "a\nb", "a b"},
      {"CR alone", "a\rb", "a b"},
      {"a row that is only a line end", "\r\n", "  "},
      {"at its start and end", "\nx\r", " x "},
      {"beside a letter the legacy code page lacks", "\xD0\x9F\n.exe", "\xD0\x9F .exe"},
  };
  for (const auto& c : cases) {
    const TRows rows = {"first", c.row, "last"};
    EXPECT_EQ(ParseKeepList(KeepFileText(FormatKeepList(rows, Windows1252CodePage()), Windows1252CodePage())),
              (TRows{"first", c.line, "last"}))
        << c.label;
  }
}

TEST(KeepFile, LinesEndingInLfAloneComeBackWithCrLf) {
  EXPECT_EQ(FormatKeepList(ParseKeepList("a\nb")), "a\r\nb\r\n");
}

class KeepFileOnDisk : public ::testing::Test {
 protected:
  // Declared before installed_, so the in-memory files exist for as long as they are installed.
  TMemoryFiles files_;
  TScopedService<TFiles, &InstallFiles> installed_{files_};
};

TEST_F(KeepFileOnDisk, LoadsAndSaves) {
  files_.PutFile("D:\\Orvella\\keep.ini", "one\ntwo\n");
  const TKeepListLoad loaded = LoadKeepList("D:\\Orvella\\keep.ini");
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.rows, (TRows{"one", "two"}));

  // Saving an empty list succeeds and leaves the file in place with no contents.
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", {}), std::nullopt);
  EXPECT_EQ(files_.Contents("D:\\Orvella\\keep.ini"), "");
}

TEST_F(KeepFileOnDisk, AUnicodeFileIsSavedBackInTheLegacyCodePageWhereItFitsWithCrLf) {
  files_.PutFile("D:\\Orvella\\keep.ini", kLeMark + Utf16Le(u"c:\\app\\r\u00FCn.exe\r\nx-y-z\r\n"));
  const TKeepListLoad loaded = LoadKeepList("D:\\Orvella\\keep.ini");
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.rows, (TRows{"c:\\app\\r\xC3\xBCn.exe", "x-y-z"}));
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", loaded.rows), std::nullopt);
  EXPECT_EQ(files_.Contents("D:\\Orvella\\keep.ini"), "c:\\app\\r\xFCn.exe\r\nx-y-z\r\n");
}

// Each error names the failed operation and the path, then the reason, with no full stop at the
// end. A refused save leaves the old contents of the file in place.
TEST_F(KeepFileOnDisk, ErrorsNameTheFileAndTheSystemsReason) {
  files_.PutFile("D:\\Orvella\\keep.ini", "old\r\n");
  files_.LockForReading("D:\\Orvella\\keep.ini");
  EXPECT_EQ(LoadKeepList("D:\\Orvella\\keep.ini").error,
            "Cannot open file \"D:\\Orvella\\keep.ini\". The process cannot access the file because it is being "
            "used by another process");

  EXPECT_EQ(SaveKeepList("D:\\Missing\\keep.ini", {"a"}),
            "Cannot create file \"D:\\Missing\\keep.ini\". The system cannot find the path specified");
  files_.RefuseWrites("D:\\Orvella\\keep.ini", 5);
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", {"new"}),
            "Cannot create file \"D:\\Orvella\\keep.ini\". Access is denied");
  EXPECT_EQ(files_.Contents("D:\\Orvella\\keep.ini"), "old\r\n");
}

// A file of line ends alone just under 256 MiB was 250 million empty rows, and the form stood
// still for minutes: a file past the row bound is refused whole, however its rows are spelt.
TEST_F(KeepFileOnDisk, AFilePastTheRowBoundIsRefusedWhole) {
  const auto lines = [](std::size_t count, const std::string& line) {
    std::string text;
    text.reserve(count * line.size());
    for (std::size_t i = 0; i < count; ++i) text += line;
    return text;
  };
  struct TCase {
    const char* label;
    std::string bytes;
    std::size_t rows;  // what is read; 0 where the file is refused
  };
  const TCase cases[] = {
      {"rows at the bound", lines(kMaxKeepRows, "c:\\a.exe\r\n"), kMaxKeepRows},
      {"a last row without its line end at the bound", lines(kMaxKeepRows - 1, "a\n") + "a", kMaxKeepRows},
      {"one row past the bound", lines(kMaxKeepRows + 1, "c:\\a.exe\r\n"), 0},
      {"a last row without its line end past the bound", lines(kMaxKeepRows, "a\n") + "a", 0},
      {"line ends only", lines(3 * kMaxKeepRows, "\r\n"), 0},
      {"CRs alone, one past the bound", lines(kMaxKeepRows + 1, "\r"), 0},
      {"UTF-16 past the bound", kLeMark + Utf16Le(std::u16string(kMaxKeepRows + 1, u'\n')), 0},
      {"rows past the bound after a NUL are no rows", lines(10, "a\r\n") + '\0' + lines(kMaxKeepRows, "\n"), 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    files_.PutFile("D:\\Orvella\\keep.ini", c.bytes);
    const TKeepListLoad loaded = LoadKeepList("D:\\Orvella\\keep.ini");
    EXPECT_EQ(loaded.rows.size(), c.rows);
    if (c.rows == 0) {
      EXPECT_EQ(loaded.error, "Cannot open file \"D:\\Orvella\\keep.ini\". It holds more than 100,000 rows, which no "
                              "keep list does");
    } else {
      EXPECT_EQ(loaded.error, std::nullopt);
    }
  }
  // A save that no load could read back leaves the file as it was.
  files_.PutFile("D:\\Orvella\\keep.ini", "old\r\n");
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", TRows(kMaxKeepRows + 1, "a")),
            "Cannot create file \"D:\\Orvella\\keep.ini\". It would hold more than 100,000 rows, which no keep list "
            "does");
  EXPECT_EQ(files_.Contents("D:\\Orvella\\keep.ini"), "old\r\n");
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", TRows(kMaxKeepRows, "a")), std::nullopt);
  EXPECT_EQ(LoadKeepList("D:\\Orvella\\keep.ini").rows.size(), kMaxKeepRows);
}

// "/keep NUL" was an empty keep list, and a keep.ini linked to another file was saved through the
// link: both are refused with a reason of their own, and the linked file is left as it is.
TEST_F(KeepFileOnDisk, ADeviceIsNoKeepListAndALinkIsNotSavedOver) {
  // No file called NUL is set up here; the name itself is refused.
  EXPECT_EQ(LoadKeepList("NUL").error,
            "Cannot open file \"NUL\". It is not a file on a disk (a device, a pipe or a folder)");
  files_.PutFile("D:\\Windows\\system.ini", "the system's\r\n");
  files_.PutLink("D:\\Orvella\\keep.ini", "D:\\Windows\\system.ini");
  EXPECT_EQ(SaveKeepList("D:\\Orvella\\keep.ini", {"new"}),
            "Cannot create file \"D:\\Orvella\\keep.ini\". " + FileIsALinkError().reason);
  EXPECT_EQ(files_.Contents("D:\\Windows\\system.ini"), "the system's\r\n");
}

}  // namespace
