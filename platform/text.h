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
