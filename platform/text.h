#pragma once
// Text is bytes in the ANSI code page. Case folding touches the ASCII letters A-Z and a-z only;
// every other byte, letters outside ASCII included, stays as it is.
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

// UTF-16 text in the system's ANSI code page. Characters the code page lacks become "?".
std::string WideToAnsi(std::u16string_view text);
// ANSI bytes as UTF-16, NUL bytes included: what the registry keeps of a string written in ANSI.
std::u16string AnsiToWide(std::string_view text);

// UTF-8 bytes as UTF-16. A byte sequence that is not UTF-8 (a stray or missing continuation
// byte, an overlong form, a surrogate, a code point past U+10FFFF, a cut-off last character)
// becomes one U+FFFD for each longest part that could have begun a character (the Unicode
// standard's recommended practice). Portable, so that both builds read a file alike.
std::u16string Utf8ToWide(std::string_view text);
// UTF-16 text as UTF-8; half of a surrogate pair becomes U+FFFD.
std::string WideToUtf8(std::u16string_view text);
// ANSI bytes as UTF-8, for what leaves the machine in UTF-8 (JSON).
std::string AnsiToUtf8(std::string_view text);
// UTF-8 bytes in the system's ANSI code page: undecodable bytes and characters the code page
// lacks become "?".
std::string Utf8ToAnsi(std::string_view text);
