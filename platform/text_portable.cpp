// Off Windows there is no system code page to ask; Latin-1 stands in for it.
#include "platform/text.h"

std::string WideToAnsi(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (char16_t c : text) result.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  return result;
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (char c : text) result.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return result;
}
