#include "platform/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

struct TUtf8Case {
  const char* label;
  // Holds its own length: built from a bare literal, "a\0b" would stop at "a".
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
      {"half a pair in its three bytes is that unit", "a\xED\xA0\x80" "b\xED\xBF\xBF", u"a\xD800" "b\xDFFF"},
      {"both halves of a pair in three bytes each: a second spelling", "\xED\xA0\x80\xED\xB0\x80", u"\uFFFD\uFFFD"},
      {"a low half before a high one is no pair", "\xED\xB0\x80\xED\xA0\x80", u"\xDC00\xD800"},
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
      "\xED\xA0\x80\xED\xB0\x80", "\xED\xB0\x80\xED\xA0\x80", "\xED\xBF\xBF",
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

// Appended, not added: GCC 12 sees overlaps in chains of "+" that are not there.
std::u16string Joined(std::u16string_view before, std::u16string_view middle, std::u16string_view after) {
  std::u16string text(before);
  text.append(middle).append(after);
  return text;
}
std::u16string Joined(std::u16string_view before, char16_t middle, std::u16string_view after) {
  return Joined(before, std::u16string_view(&middle, 1), after);
}

// A name the system gives may hold half of a surrogate pair; converted and back it must be those
// units again, never its U+FFFD twin (which is another value's name), wherever the half stands.
TEST(HalfAPair, ConvertsBackToTheSameUnitsWhereverItStands) {
  for (char32_t unit = 0xD800; unit <= 0xDFFF; ++unit) {
    const char16_t half = static_cast<char16_t>(unit);
    const std::string bytes{static_cast<char>(0xE0 | (unit >> 12)), static_cast<char>(0x80 | ((unit >> 6) & 0x3F)),
                            static_cast<char>(0x80 | (unit & 0x3F))};
    const std::u16string texts[] = {Joined(u"", half, u""), Joined(u"Acc", half, u""), Joined(u"", half, u"Acc"),
                                    Joined(u"a", half, u"b")};
    for (const std::u16string& text : texts) {
      const std::string ansi = WideToAnsi(text);
      ASSERT_NE(ansi.find(bytes), std::string::npos) << "U+" << std::hex << static_cast<unsigned>(unit);
      ASSERT_TRUE(AnsiToWide(ansi) == text) << "U+" << std::hex << static_cast<unsigned>(unit);
      ASSERT_TRUE(Utf8ToWide(WideToUtf8(text)) == text);
      ASSERT_TRUE(IsUtf8(ansi));
      ASSERT_NE(ansi, WideToAnsi(u"Acc\uFFFD"));
    }
  }
  // A pair is one character, in its four bytes; halves in the wrong order stay two halves.
  EXPECT_EQ(WideToAnsi(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(WideToAnsi(u"\xDE00\xD83D"), "\xED\xB8\x80\xED\xA0\xBD");
  EXPECT_TRUE(AnsiToWide("\xED\xB8\x80\xED\xA0\xBD") == u"\xDE00\xD83D");
  EXPECT_EQ(WideToAnsi(u"Acc\uFFFD"), "Acc\xEF\xBF\xBD");
  // Text that leaves the machine in UTF-8 keeps the half as it is, for its writer to write out.
  EXPECT_EQ(AnsiToUtf8("Acc\xED\xA0\x80"), "Acc\xED\xA0\x80");
  EXPECT_EQ(Utf8ToAnsi("Acc\xED\xA0\x80"), "Acc\xED\xA0\x80");
}

// What a line writes out by its code: the halves of pairs and the bidirectional controls, and no
// character beside them.
TEST(WrittenOutCharacter, NamesTheHalvesOfPairsAndTheBidiControlsOnly) {
  const std::pair<std::u16string, const char*> cases[] = {
      {u"\u200E", "<U+200E>"}, {u"\u200F", "<U+200F>"}, {u"\u202A", "<U+202A>"}, {u"\u202B", "<U+202B>"},
      {u"\u202C", "<U+202C>"}, {u"\u202D", "<U+202D>"}, {u"\u202E", "<U+202E>"}, {u"\u2066", "<U+2066>"},
      {u"\u2067", "<U+2067>"}, {u"\u2068", "<U+2068>"}, {u"\u2069", "<U+2069>"}, {u"\xD800", "<U+D800>"},
      {u"\xDBFF", "<U+DBFF>"}, {u"\xDC00", "<U+DC00>"}, {u"\xDFFF", "<U+DFFF>"},
      // Neighbours and look-alikes stay as they are.
      {u"\u200D", nullptr}, {u"\u2010", nullptr}, {u"\u2029", nullptr}, {u"\u202F", nullptr},
      {u"\u2065", nullptr}, {u"\u206A", nullptr}, {u"\uFFFD", nullptr}, {u"\uE000", nullptr},
      {u"\uD7FF", nullptr}, {u"\U0001F600", nullptr}, {u"\u00E9", nullptr},
  };
  for (const auto& [character, written] : cases) {
    const std::string text = WideToUtf8(Joined(u"a", character, u"b"));
    const std::string expected = written ? std::string("a") + written + "b" : text;
    EXPECT_EQ(WithCharactersWrittenOut(text), expected) << (written ? written : text.c_str());
    EXPECT_EQ(WrittenOutCharacter(std::string_view(text).substr(1)).has_value(), written != nullptr);
  }
  EXPECT_EQ(WithCharactersWrittenOut("a\xE2\x80\xAE" "b\xED\xA0\x80", TWrittenOutSet::HalvesOfPairs),
            "a\xE2\x80\xAE" "b<U+D800>");
  EXPECT_EQ(WithCharactersWrittenOut("\xE2\x80"), "\xE2\x80") << "a character cut off is no control";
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
