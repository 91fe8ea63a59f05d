#pragma once
// Text is UTF-8 bytes. The programs' manifests make UTF-8 the active code page, so the ANSI calls of
// the Windows API give and take it; where the system answers in UTF-16 the platform layer converts
// once, with WideToAnsi and AnsiToWide. On a Windows older than 10 1903, which ignores the manifest,
// the active code page is the workstation's legacy one and the text is in it (TextIsUtf8() says
// which); nothing else changes there.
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

// UTF-16 text in the active code page: UTF-8, exact (half of a surrogate pair becomes U+FFFD).
// Before Windows 10 1903, characters the legacy code page lacks become "?" there.
std::string WideToAnsi(std::u16string_view text);
// Text in the active code page as UTF-16, NUL bytes included: what the registry keeps of a string
// written through an ANSI call. A byte sequence that is not UTF-8 becomes U+FFFD.
std::u16string AnsiToWide(std::string_view text);
// Whether the active code page is UTF-8: always off Windows, and on Windows 10 1903 and later.
bool TextIsUtf8();

// UTF-8 bytes as UTF-16. A byte sequence that is not UTF-8 (a stray or missing continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut-off last character)
// becomes one U+FFFD for each longest part that could have begun a character (the Unicode
// standard's recommended practice). Portable, so that both builds read a file alike.
std::u16string Utf8ToWide(std::string_view text);
// UTF-16 text as UTF-8; half of a surrogate pair becomes U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// Whether the bytes are UTF-8 throughout (no sequence Utf8ToWide would replace).
bool IsUtf8(std::string_view text);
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
