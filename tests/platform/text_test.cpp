#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

struct TUtf8Case {
  const char* label;
  std::string bytes;
  std::u16string text;
};

TEST(Utf8ToWide, DecodesUtf8AndReplacesEachBrokenPartOnce) {
  const TUtf8Case cases[] = {
      {"ASCII", "a.exe", u"a.exe"},
      {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"\u00E9\u4E2D\U0001F600"},
      {"the highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"a stray continuation byte", "a\x80" "b", u"a\uFFFDb"},
      {"a lead byte without its continuation", "\xC3" "a", u"\uFFFDa"},
      {"a character cut off at the end", "a\xE2\x82", u"a\uFFFD"},
      {"an overlong two-byte form", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"bytes no character begins with", "\xF5\xFF", u"\uFFFD\uFFFD"},
      {"NUL is a character", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.bytes), c.text) << c.label;
}

}  // namespace

namespace {

TEST(IsUtf8, AcceptsExactlyWhatUtf8ToWideDecodesWithoutAReplacement) {
  const std::string texts[] = {
      "", "a.exe", std::string(40, 'x') + "\xC3\xA9", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
      std::string("a\0b", 3), std::string(17, 'y') + "\x80", "a\x80" "b", "\xC3" "a", "a\xE2\x82", "\xC0\xAF",
      "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\xFF", "\xEF\xBF\xBD",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(IsUtf8(text), Utf8ToWide(text).find(u'\uFFFD') == std::u16string::npos || text == "\xEF\xBF\xBD")
        << text;
  }
}

// A text written in parts (list writes its rows a part at a time) must not split a character
// between two console writes, or it shows as two replacement characters.
TEST(WholeUtf8Prefix, LeavesOutOnlyACharacterCutOffAtTheEnd) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3\xA9", 3},
      {"a\xC3", 1},
      {"a\xE4\xB8", 1},
      {"a\xE4", 1},
      {"a\xF0\x9F\x98", 1},
      {"a\xF0\x9F\x98\x80", 5},
      {"\x80\x80\x80\x80", 4},  // no character at all: nothing to wait for
  };
  for (const auto& [text, whole] : cases) EXPECT_EQ(WholeUtf8Prefix(text), whole) << text;
}

TEST(LegacyCodePage, Windows1252ConvertsItsOwnCharactersBothWaysAndRefusesOthers) {
  const TLegacyCodePage& cp = Windows1252CodePage();
  EXPECT_EQ(cp.ToWide("caf\xE9 \x80\x81\x9F"), u"caf\u00E9 \u20AC\u0081\u0178");
  EXPECT_EQ(cp.FromWide(u"caf\u00E9 \u20AC\u0081\u0178"), "caf\xE9 \x80\x81\x9F");
  EXPECT_EQ(cp.FromWide(u"\u041F"), std::nullopt);
  EXPECT_EQ(cp.FromWide(u"\uFFFD"), std::nullopt);

  EXPECT_EQ(TextToLegacy("caf\xC3\xA9", cp), "caf\xE9");
  EXPECT_EQ(TextToLegacy("ascii", cp), "ascii");
  EXPECT_EQ(TextToLegacy("\xD0\x9F", cp), std::nullopt) << "Cyrillic is not in it";
  EXPECT_EQ(TextToLegacy("a\xC3", cp), std::nullopt) << "bytes that are no text convert to nothing";
  EXPECT_EQ(LegacyToText("caf\xE9\x80", cp), "caf\xC3\xA9\xE2\x82\xAC");
}

TEST(AnsiToUtf8, GivesUtf8ForAnyBytes) {
  EXPECT_EQ(AnsiToUtf8("\xD0\x9F"), "\xD0\x9F");
  EXPECT_EQ(AnsiToUtf8("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace

#ifdef _WIN32
namespace {

// The test programs carry the programs' manifest: the ANSI calls speak UTF-8, and the legacy code
// page is still the system's (Windows-1252 in the test prefix).
TEST(Win32Text, TheActiveCodePageIsUtf8AndTheLegacyOneIsTheSystems) {
  EXPECT_TRUE(TextIsUtf8());
  EXPECT_EQ(WideToAnsi(u"\u041F\U0001F600"), "\xD0\x9F\xF0\x9F\x98\x80");
  EXPECT_EQ(AnsiToWide("\xD0\x9F\xF0\x9F\x98\x80"), u"\u041F\U0001F600");
  EXPECT_EQ(LegacyCodePage().FromWide(u"r\u00FCn \u20AC"), "r\xFCn \x80");
  EXPECT_EQ(LegacyCodePage().FromWide(u"\u041F"), std::nullopt) << "no \"?\" for what it lacks";
  EXPECT_EQ(LegacyCodePage().FromWide(u"\uFF3C"), std::nullopt) << "no look-alike";
  EXPECT_EQ(LegacyCodePage().ToWide("caf\xE9"), u"caf\u00E9");
  EXPECT_EQ(TextToLegacy("r\xC3\xBCn", LegacyCodePage()), "r\xFCn");
}

// The system converts at most an int's worth at a time, so a long text goes in pieces: a character
// that straddles where one piece ends comes back whole, in either direction.
TEST(Win32Text, ALongTextConvertsWholeWhereverItsCharactersFall) {
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  const struct {
    const char* label;
    std::string bytes;
    std::u16string text;
  } characters[] = {
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE6\x97\xA5", u"\u65E5"},
      {"four bytes, a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : characters) {
    for (std::size_t before = kPiece - c.bytes.size() - 1; before < kPiece; ++before) {
      SCOPED_TRACE(std::string(c.label) + ", starting " + std::to_string(kPiece - before) + " before the end");
      const std::string bytes = std::string(before, 'a') + c.bytes + "z";
      const std::u16string text = std::u16string(before, u'a') + c.text + u"z";
      EXPECT_TRUE(AnsiToWide(bytes) == text);
      EXPECT_TRUE(WideToAnsi(text) == bytes);
    }
  }
}

}  // namespace
#endif
