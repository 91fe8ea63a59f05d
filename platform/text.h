#pragma once
// Text is bytes in the ANSI code page. Case folding touches the ASCII letters A-Z and a-z only;
// every other byte, letters outside ASCII included, stays as it is.
#include <string>
#include <string_view>

char ToLowerAscii(char c);
char ToUpperAscii(char c);
std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// UTF-16 text in the system's ANSI code page. Characters the code page lacks become "?".
std::string WideToAnsi(std::u16string_view text);
