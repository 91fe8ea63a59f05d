#pragma once
// Text is UTF-8 bytes. The programs' manifests make UTF-8 the active code page; where the system
// answers in UTF-16 the platform layer converts once, with WideToAnsi and AnsiToWide, and calls the
// wide functions with the text converted back. The system's UTF-16 may hold half of a surrogate pair
// (U+D800-U+DFFF alone), which no UTF-8 character stands for: it is carried as the three bytes its
// value would take (ED A0 80 to ED BF BF, as WTF-8 does), so that a name converts back to the very
// units the system gave, never to another name's. Whatever leaves the machine writes such a unit out
// (WrittenOutCharacter). On a Windows older than 10 1903, which ignores the manifest, the active code
// page is the workstation's legacy one and the text is in it (TextIsUtf8() says which); nothing else
// changes there.
//
// Case folding touches the ASCII letters A-Z and a-z only; every other byte, letters outside ASCII
// and the bytes of a UTF-8 character included, stays as it is, so a text never changes its length
// or splits a character.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Branch-free, so that loops over whole texts vectorise: a letter differs from its other case in
// bit 5 alone.
constexpr char ToLowerAscii(char c) {
  const bool upper = static_cast<unsigned char>(c - 'A') < 26u;
  return static_cast<char>(c | (upper ? 0x20 : 0));
}
constexpr char ToUpperAscii(char c) {
  const bool lower = static_cast<unsigned char>(c - 'a') < 26u;
  return static_cast<char>(c & (lower ? ~0x20 : ~0));
}
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool IsAscii(std::string_view text);

// UTF-16 text in the active code page: UTF-8, exact (half of a surrogate pair in its three bytes).
// Before Windows 10 1903, characters the legacy code page lacks become "?" there.
std::string WideToAnsi(std::u16string_view text);
// Text in the active code page as UTF-16, NUL bytes included: what the registry keeps of a string
// written. A byte sequence that is not UTF-8 (but for half a pair's three bytes) becomes U+FFFD.
std::u16string AnsiToWide(std::string_view text);
// Whether the active code page is UTF-8: always off Windows, and on Windows 10 1903 and later.
bool TextIsUtf8();

// UTF-8 bytes as UTF-16; the three bytes of a surrogate give that unit. A byte sequence that is not
// UTF-8 (a stray or missing continuation byte, an overlong form, a code point past U+10FFFF, a
// cut-off last character, both halves of a pair in three bytes each, which would spell a character
// a second way) becomes one U+FFFD for each longest part that could have begun a character (the
// Unicode standard's recommended practice). Portable, so that both builds read a file alike.
std::u16string Utf8ToWide(std::string_view text);
// UTF-16 text as UTF-8; half of a surrogate pair stays the unit it is, in its three bytes.
std::string WideToUtf8(std::u16string_view text);
// Whether the bytes are UTF-8 throughout (no sequence Utf8ToWide would replace), halves of pairs in
// their three bytes included.
bool IsUtf8(std::string_view text);
// A character at the front of the text that a line writes out rather than shows: half of a
// surrogate pair (no character, which UTF-8 cannot hold and a console shows as U+FFFD, like its
// twin) and the bidirectional controls U+200E, U+200F, U+202A-U+202E and U+2066-U+2069 (which
// reorder what a console or an editor shows around them, so that a line could read as another).
// Its length in bytes and its code; empty for any other text.
struct TWrittenOut {
  std::size_t length = 0;
  char32_t code = 0;
};
std::optional<TWrittenOut> WrittenOutCharacter(std::string_view text);
// The text with each such character written "<U+202E>", "<U+D800>" (or only the halves of pairs,
// for data a program reads on, where a bidirectional control is text like any other); the rest as
// it is.
enum class TWrittenOutSet { HalvesOfPairs, HalvesOfPairsAndBidiControls };
std::string WithCharactersWrittenOut(std::string_view text,
                                     TWrittenOutSet set = TWrittenOutSet::HalvesOfPairsAndBidiControls);
// How much of the text ends with whole characters: all of it but a UTF-8 character cut off at its
// end (at most three bytes), which a text written in parts finishes in the next part.
std::size_t WholeUtf8Prefix(std::string_view text);
// Text in the active code page as UTF-8, for what leaves the machine in UTF-8 (JSON, the log):
// unchanged where the active code page is UTF-8 and the text is UTF-8.
std::string AnsiToUtf8(std::string_view text);
// UTF-8 as text in the active code page: unchanged where that is UTF-8 and the bytes are UTF-8
// throughout; bytes that are no UTF-8 become U+FFFD.
std::string Utf8ToAnsi(std::string_view text);

// The workstation's legacy ANSI code page (1252 in Western Europe, 1251 in Kyiv, 1253 in Athens,
// 932 in Tokyo, 1254 in Istanbul): the encoding of the keep.ini files and backups that earlier
// versions and other programs wrote. It is the system's default ANSI code page, asked of the
// system: the active code page of these programs is UTF-8.
class TLegacyCodePage {
 public:
  virtual ~TLegacyCodePage() = default;
  // Every byte sequence gives text (a byte that encodes nothing becomes a stand-in character).
  virtual std::u16string ToWide(std::string_view bytes) const = 0;
  // The text in the code page, when every character has a form there that converts back to it
  // exactly; empty otherwise (never a "?" or a look-alike).
  virtual std::optional<std::string> FromWide(std::u16string_view text) const = 0;
};

// The system's legacy code page; off Windows, Windows-1252 stands in for it.
const TLegacyCodePage& LegacyCodePage();
// Windows-1252 (Western Europe) as a table: off Windows the system's, for tests on every platform.
const TLegacyCodePage& Windows1252CodePage();

// Text (in the active code page) in the legacy code page, when it converts there and back
// unchanged; empty otherwise.
std::optional<std::string> TextToLegacy(std::string_view text, const TLegacyCodePage& code_page);
// Bytes in the legacy code page as text in the active code page.
std::string LegacyToText(std::string_view bytes, const TLegacyCodePage& code_page);
