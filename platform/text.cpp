#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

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

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace {

constexpr char16_t kReplacementCharacter = u'\uFFFD';

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }
bool IsHighSurrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool IsLowSurrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

}  // namespace

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string result;
  result.reserve(text.size());
  std::size_t i = 0;
  bool lone_high = false;  // the last character was a high surrogate of its own three bytes
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool after_high = std::exchange(lone_high, false);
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
    } else if (InRange(lead, 0xF0, 0xF4)) {
      length = 4;
      code = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      result.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    for (; taken < length && i + taken < text.size(); ++taken) {
      const auto next = static_cast<unsigned char>(text[i + taken]);
      if (!InRange(next, low, high)) break;
      code = (code << 6) | (next & 0x3Fu);
      low = 0x80;
      high = 0xBF;
    }
    i += taken;
    if (taken < length) {
      result.push_back(kReplacementCharacter);
    } else if (IsLowSurrogate(code) && after_high) {
      // Both halves of a pair in three bytes each: a second spelling of a character that has its
      // own four bytes, never to be taken for it.
      result.back() = kReplacementCharacter;
      result.push_back(kReplacementCharacter);
    } else if (code < 0x10000) {
      result.push_back(static_cast<char16_t>(code));
      lone_high = IsHighSurrogate(code);
    } else {
      code -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFu)));
    }
  }
  return result;
}

namespace {

// The length of the UTF-8 character at the front of the text, or 0 where no whole character
// begins: the same rules as Utf8ToWide's, counted instead of decoded.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (InRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (InRange(lead, 0xE0, 0xEF)) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
  } else if (InRange(lead, 0xF0, 0xF4)) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!InRange(static_cast<unsigned char>(text[i]), low, high)) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return length;
}

// Whether the text begins with the three bytes of a surrogate, a high one from 0xA0, a low one from 0xB0.
bool IsSurrogateBytes(std::string_view text, unsigned char from) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xED &&
         InRange(static_cast<unsigned char>(text[1]), from, from + 0x0F) && InRange(static_cast<unsigned char>(text[2]), 0x80, 0xBF);
}

}  // namespace

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII, which most texts are, eight bytes at a time.
    if (text.size() - i >= sizeof(std::uint64_t)) {
      std::uint64_t eight = 0;
      std::memcpy(&eight, text.data() + i, sizeof eight);
      if ((eight & 0x8080808080808080u) == 0) {
        i += sizeof eight;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8CharacterLength(text.substr(i));
    if (length == 0) return false;
    // A high surrogate's three bytes and a low one's: what Utf8ToWide replaces.
    if (IsSurrogateBytes(text.substr(i), 0xA0) && IsSurrogateBytes(text.substr(i + length), 0xB0)) return false;
    i += length;
  }
  return true;
}

std::size_t WholeUtf8Prefix(std::string_view text) {
  // A cut-off character is a lead byte among the last three with fewer continuation bytes after
  // it than it announces.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if (byte < 0x80) return text.size();
    if (byte >= 0xC0) {
      const std::size_t announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      return announced > back ? text.size() - back : text.size();
    }
  }
  return text.size();
}

std::string WideToUtf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  const auto put = [&](char32_t code, unsigned prefix, int continuations) {
    result.push_back(static_cast<char>(prefix | (code >> (6 * continuations))));
    for (int shift = 6 * (continuations - 1); shift >= 0; shift -= 6) {
      result.push_back(static_cast<char>(0x80u | ((code >> shift) & 0x3Fu)));
    }
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    // Half of a pair stays the unit it is, in the three bytes its value would take.
    if (IsHighSurrogate(code) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00u);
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

std::optional<TWrittenOut> WrittenOutCharacter(std::string_view text) {
  if (text.size() < 3) return std::nullopt;
  const auto first = static_cast<unsigned char>(text[0]);
  const auto second = static_cast<unsigned char>(text[1]);
  const auto third = static_cast<unsigned char>(text[2]);
  if (first != 0xE2 && first != 0xED) return std::nullopt;
  if (!InRange(second, 0x80, 0xBF) || !InRange(third, 0x80, 0xBF)) return std::nullopt;
  const char32_t code = ((first & 0x0Fu) << 12) | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
  const bool shown_out = (code >= 0xD800 && code <= 0xDFFF) || code == 0x200E || code == 0x200F ||
                         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  if (!shown_out) return std::nullopt;
  return TWrittenOut{3, code};
}

std::string WithCharactersWrittenOut(std::string_view text, TWrittenOutSet set) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto character = WrittenOutCharacter(text.substr(i));
    if (character && (set == TWrittenOutSet::HalvesOfPairsAndBidiControls || character->code >= 0xD800)) {
      char code[16];
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(character->code));
      shown += code;
      i += character->length;
    } else {
      shown.push_back(text[i++]);
    }
  }
  return shown;
}

std::string AnsiToUtf8(std::string_view text) {
  if (IsAscii(text) || (TextIsUtf8() && IsUtf8(text))) return std::string(text);
  return WideToUtf8(AnsiToWide(text));
}

std::string Utf8ToAnsi(std::string_view text) {
  if (IsAscii(text) || (TextIsUtf8() && IsUtf8(text))) return std::string(text);
  return WideToAnsi(Utf8ToWide(text));
}

std::optional<std::string> TextToLegacy(std::string_view text, const TLegacyCodePage& code_page) {
  // Every legacy code page of Windows spells ASCII as ASCII.
  if (IsAscii(text)) return std::string(text);
  const std::u16string wide = AnsiToWide(text);
  if (WideToAnsi(wide) != text) return std::nullopt;  // bytes that are no text of the active code page
  return code_page.FromWide(wide);
}

std::string LegacyToText(std::string_view bytes, const TLegacyCodePage& code_page) {
  if (IsAscii(bytes)) return std::string(bytes);
  return WideToAnsi(code_page.ToWide(bytes));
}

namespace {

// Windows-1252: Latin-1 but for 0x80-0x9F, where it has letters and signs; the five bytes it
// leaves undefined stand for the control characters of their values, as the system converts them.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

class TWindows1252 final : public TLegacyCodePage {
 public:
  std::u16string ToWide(std::string_view bytes) const override {
    std::u16string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      text.push_back(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : static_cast<char16_t>(byte));
    }
    return text;
  }

  std::optional<std::string> FromWide(std::u16string_view text) const override {
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
      if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        bytes.push_back(static_cast<char>(c));
        continue;
      }
      const auto* found = std::find(std::begin(kWindows1252High), std::end(kWindows1252High), c);
      if (found == std::end(kWindows1252High)) return std::nullopt;
      bytes.push_back(static_cast<char>(0x80 + (found - std::begin(kWindows1252High))));
    }
    return bytes;
  }
};

}  // namespace

const TLegacyCodePage& Windows1252CodePage() {
  static const TWindows1252 code_page;
  return code_page;
}
