#pragma once
// Text is bytes in the ANSI code page. Case folding touches the ASCII letters A-Z and a-z only;
// every other byte, letters outside ASCII included, stays as it is.
#include <string>
#include <string_view>

constexpr char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// UTF-16 text in the system's ANSI code page. Characters the code page lacks become "?".
std::string WideToAnsi(std::u16string_view text);
