#include <algorithm>
#include <string>

#include "platform/text.h"
#include "platform/win32/windows_api.h"

std::string WideToAnsi(std::u16string_view text) {
  // Without WC_NO_BEST_FIT_CHARS the system maps some characters the code page lacks to a look-alike
  // (a fullwidth "\" to "\", "A" with a macron to "A"): outside text must not turn into separators
  // or other names. The UTF-8 code page accepts no flags, and lacks no character.
  const DWORD flags = ::GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  // The system counts in int: a text of any size goes in pieces, never split inside a surrogate pair.
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  std::string result;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPiece);
    if (length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(length);
    const int bytes = ::WideCharToMultiByte(CP_ACP, flags, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes > 0) {
      const std::size_t start = result.size();
      result.resize(start + static_cast<std::size_t>(bytes));
      ::WideCharToMultiByte(CP_ACP, flags, wide, units, result.data() + start, bytes, nullptr, nullptr);
    }
    text.remove_prefix(length);
  }
  return result;
}

std::u16string AnsiToWide(std::string_view text) {
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  std::u16string result;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPiece);
    // A double-byte character is never split: a piece ends before a lead byte.
    while (length < text.size() && length > 1 && ::IsDBCSLeadByte(static_cast<BYTE>(text[length - 1]))) --length;
    const int bytes = static_cast<int>(length);
    const int units = ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
    if (units > 0) {
      const std::size_t start = result.size();
      result.resize(start + static_cast<std::size_t>(units));
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, reinterpret_cast<wchar_t*>(result.data() + start), units);
    }
    text.remove_prefix(length);
  }
  return result;
}
