/*
 * Checks Utf8ToWide against a table of byte strings, comparing the whole UTF-16 result, so the
 * number of U+FFFD per malformed input is fixed too.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TUtf8Case {
  const char* label;
  // Holds its own length: built from a bare literal, "a\0b" would stop at "a".
  std::string bytes;
  std::u16string text;
};

// E2 82 could still begin a character, so it gives one U+FFFD; 80 cannot follow E0, so E0 80 AF
// gives three.
TEST(Utf8ToWide, DecodesUtf8AndReplacesEachBrokenPartOnce) {
  // Literals are split where a hex digit follows an escape: "\x80b" would read as one escape.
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
