/*
 * Tests reading and writing the keep list in two stages. KeepFileText turns raw file bytes into
 * ANSI text according to a byte order mark, and ParseKeepList splits that text into rows;
 * FormatKeepList goes the other way and ends each row with CR LF. These functions are tested on
 * byte strings first, then LoadKeepList and SaveKeepList are run over in-memory files, where
 * failures come back as text.
 */
#include "setup_form/keep_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_files.h"
#include "tests/support/scoped_service.h"

namespace {

using TRows = std::vector<std::string>;

struct TParseCase {
  const char* label;
  std::string bytes;
  TRows rows;
};

// CR LF is taken as one end, while LF followed by CR is two: a, LF, CR, b gives a, an empty row
// and b. Text after the last line end is a row too, but a line end at the very end adds no empty
// row.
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
      {"bytes above 127 unchanged", "caf\xe9\r\n", {"caf\xe9"}},
      {"blanks kept", "  a b  \r\n", {"  a b  "}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepList(c.bytes), c.rows) << c.label;
}

// UTF-16 in the order of the text, little-endian: the bytes a wide-character editor writes.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    // The low byte goes first: U+0100 becomes 00 01, so a zero byte can stand inside a character.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string Utf16Be(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit >> 8));
    bytes.push_back(static_cast<char>(unit & 0xFF));
  }
  return bytes;
}

const std::string kLeMark = "\xFF\xFE";
const std::string kBeMark = "\xFE\xFF";
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// A keep.ini written by PowerShell (UTF-16 with a mark) used to come back as one row "\xFF\xFEk".
TEST(KeepFile, AByteOrderMarkNamesTheEncodingAndTheRowsComeInAnsi) {
  // Characters the ANSI code page lacks become one question mark per UTF-16 unit: U+1F600 is a
  // surrogate pair and gives two, a lone surrogate gives one. In UTF-8, the cut-off sequence E2 82
  // gives a single question mark. A NUL is looked for in whole characters, so the zero byte that
  // begins U+0100 in little-endian order does not end the text.
  const TParseCase cases[] = {
      {"UTF-16 LE with CR LF, as PowerShell writes it", kLeMark + Utf16Le(u"one\r\ntwo\r\n"), {"one", "two"}},
      {"UTF-16 BE", kBeMark + Utf16Be(u"a\r\nb\nc"), {"a", "b", "c"}},
      {"UTF-8", kUtf8Mark + "caf\xC3\xA9\r\nx\r\n", {"caf\xE9", "x"}},
      {"Latin letters above 127", kLeMark + Utf16Le(u"\u00C4pp\u00E9.exe"), {"\xC4pp\xE9.exe"}},
      {"a zero byte of a character does not end the text", kLeMark + Utf16Le(u"\u0100A"), {"?A"}},
      {"an odd last byte is a character cut off", kLeMark + Utf16Le(u"ab") + "c", {"ab?"}},
      {"an odd last byte after a line end", kBeMark + Utf16Be(u"ab\r\n") + "c", {"ab", "?"}},
      {"a lone UTF-16 LE mark", kLeMark, {}},
      {"a lone UTF-16 BE mark", kBeMark, {}},
      {"a lone UTF-8 mark", kUtf8Mark, {}},
      {"a NUL character right after the mark", kLeMark + Utf16Le(std::u16string(u"\0a", 2)), {}},
      {"a NUL character ends UTF-16 text", kBeMark + Utf16Be(std::u16string(u"a\r\nb\0c", 6)), {"a", "b"}},
      {"a NUL ends UTF-8 text", kUtf8Mark + std::string("a\0b", 3), {"a"}},
      {"a character the code page lacks", kLeMark + Utf16Le(u"\u4E2D.exe"), {"?.exe"}},
      {"no look-alike: a fullwidth backslash is no separator", kLeMark + Utf16Le(u"c:\uFF3Cx"), {"c:?x"}},
      {"no look-alike: A with a macron is no A", kUtf8Mark + "\xC4\x80", {"?"}},
      {"a character outside the basic plane", kLeMark + Utf16Le(u"\U0001F600"), {"??"}},
      {"a lone surrogate", kLeMark + Utf16Le(u"a") + std::string("\x00\xD8", 2) + Utf16Le(u"b"), {"a?b"}},
      {"bytes that are not UTF-8", kUtf8Mark + "a\xC3" "b\xFF\r\n\xE2\x82", {"a?b?", "?"}},
      {"without a mark: bytes as they are", "\xFF\x41\r\n\xEF\xBB\r\n\xFE", {"\xFF" "A", "\xEF\xBB", "\xFE"}},
      {"a mark after the start is text", "x\r\n" + kLeMark + "y", {"x", "\xFF\xFEy"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseKeepList(KeepFileText(c.bytes)), c.rows) << c.label;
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

// The file is saved without its mark and in ANSI: the u with an umlaut goes from the two bytes FC
// 00 to the single byte FC, and this text loses nothing on the way.
TEST_F(KeepFileOnDisk, AUnicodeFileIsSavedBackInAnsiWithCrLf) {
  files_.PutFile("D:\\Orvella\\keep.ini", kLeMark + Utf16Le(u"c:\\app\\r\u00FCn.exe\r\nx-y-z\r\n"));
  const TKeepListLoad loaded = LoadKeepList("D:\\Orvella\\keep.ini");
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.rows, (TRows{"c:\\app\\r\xFCn.exe", "x-y-z"}));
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
