/*
 * Folds ASCII letter case and converts text between UTF-8, UTF-16 and the ANSI code page. UTF-16
 * is the middle form: conversions between UTF-8 and ANSI take two steps through it. Malformed
 * UTF-8 or UTF-16 does not fail a conversion here; the bad part becomes U+FFFD and decoding goes
 * on behind it.
 */
#include "platform/text.h"

#include <algorithm>

std::string ToLowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToLowerAscii(c);
  return result;
}

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = ToUpperAscii(c);
  return result;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Passing both ends makes texts of different lengths unequal instead of reading past the shorter
  // one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ToLowerAscii(x) == ToLowerAscii(y); });
}

namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

}  // namespace

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string result;
  // Enough for any input, as no UTF-8 byte yields more than one UTF-16 unit.
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      result.push_back(lead);
      ++i;
      continue;
    }
    // The length the lead byte announces, and the range its first continuation byte must fall
    // in: narrower than 80-BF where a wider one would allow an overlong form, a surrogate or a
    // code point past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code = 0;
    if (InRange(lead, 0xC2, 0xDF)) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (InRange(lead, 0xE0, 0xEF)) {
      length = 3;
      code = lead & 0x0Fu;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
      length = 4;
      code = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or F5 to FF starts no sequence, so it alone is replaced.
      result.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    // Counts the bytes accepted, lead included. The byte that breaks a sequence is not consumed:
    // E2 82 41 stops with taken at 2, gives one U+FFFD, and 41 is then read as "A".
    std::size_t taken = 1;
    for (; taken < length && i + taken < text.size(); ++taken) {
      const auto next = static_cast<unsigned char>(text[i + taken]);
      if (!InRange(next, low, high)) break;
      code = (code << 6) | (next & 0x3Fu);
      // Only the first continuation byte has a narrowed range; later ones may be anything from 80
      // to BF.
      low = 0x80;
      high = 0xBF;
    }
    i += taken;
    if (taken < length) {
      result.push_back(kReplacementCharacter);
    } else if (code < 0x10000) {
      result.push_back(static_cast<char16_t>(code));
    } else {
      // Splits the code into a surrogate pair: U+1F600 leaves F600, whose upper bits give D83D and
      // lower ten bits DE00.
      code -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFu)));
    }
  }
  return result;
}

std::string Utf8ToAnsi(std::string_view text) { return WideToAnsi(Utf8ToWide(text)); }

std::string WideToUtf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  // Writes the lead byte, then six bits per continuation byte, highest first: U+20AC with prefix
  // E0 and two continuations becomes E2 82 AC.
  const auto put = [&](char32_t code, unsigned prefix, int continuations) {
    result.push_back(static_cast<char>(prefix | (code >> (6 * continuations))));
    for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6) {
      result.push_back(static_cast<char>(0x80u | ((code >> shift) & 0x3Fu)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The increment consumes the low surrogate too, so the loop does not meet it again as a lone
      // half.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacementCharacter;  // half of a pair: no character
    }
    if (code < 0x80) {
      result.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      put(code, 0xC0, 1);
    } else if (code < 0x10000) {
      put(code, 0xE0, 2);
    } else {
      put(code, 0xF0, 3);
    }
  }
  return result;
}

std::string AnsiToUtf8(std::string_view text) { return WideToUtf8(AnsiToWide(text)); }
