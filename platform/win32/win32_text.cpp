#include <algorithm>
#include <climits>
#include <string>

#include "platform/text.h"
#include "platform/win32/windows_api.h"

// The active code page: UTF-8 under the programs' manifests, so CP_ACP converts exactly; on a
// Windows older than 10 1903, which ignores the manifest, the legacy code page, in which the whole
// program then works (its ANSI calls speak it too).
bool TextIsUtf8() { return ::GetACP() == CP_UTF8; }

std::string WideToAnsi(std::u16string_view text) {
  // The system's conversion would make half of a surrogate pair U+FFFD, the spelling of another name.
  if (::GetACP() == CP_UTF8) return WideToUtf8(text);
  // Without WC_NO_BEST_FIT_CHARS the system maps some characters the code page lacks to a look-alike
  // (a fullwidth "\" to "\", "A" with a macron to "A"): outside text must not turn into separators
  // or other names.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  // The system counts in int: a text of any size goes in pieces, never split inside a surrogate pair.
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  std::string result;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPiece);
    if (length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(length);
    // One call into room for the longest answer (two bytes a unit in a double-byte code page), not
    // one to ask the size and one to convert: window texts and names are many.
    const std::size_t start = result.size();
    result.resize(start + 3 * length);
    const int bytes = ::WideCharToMultiByte(CP_ACP, flags, wide, units, result.data() + start,
                                            static_cast<int>(3 * length), nullptr, nullptr);
    result.resize(start + static_cast<std::size_t>(bytes > 0 ? bytes : 0));
    text.remove_prefix(length);
  }
  return result;
}

std::u16string AnsiToWide(std::string_view text) {
  // Back to the units the text came from, half a pair included.
  if (::GetACP() == CP_UTF8) return Utf8ToWide(text);
  constexpr std::size_t kPiece = std::size_t{1} << 24;
  std::u16string result;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), kPiece);
    // A character is never split: in a double-byte code page a piece ends before a lead byte.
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

namespace {

// A code page of the system, converted by the system; text the code page cannot hold exactly is
// refused, never given a "?" or a look-alike.
class TSystemCodePage final : public TLegacyCodePage {
 public:
  explicit TSystemCodePage(UINT code_page) : code_page_(code_page) {}

  std::u16string ToWide(std::string_view bytes) const override {
    if (bytes.empty() || bytes.size() > INT_MAX) return {};
    const int length = static_cast<int>(bytes.size());
    const int units = ::MultiByteToWideChar(code_page_, 0, bytes.data(), length, nullptr, 0);
    if (units <= 0) return {};
    std::u16string text(static_cast<std::size_t>(units), u'\0');
    ::MultiByteToWideChar(code_page_, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(text.data()), units);
    return text;
  }

  std::optional<std::string> FromWide(std::u16string_view text) const override {
    if (text.empty()) return std::string();
    if (text.size() > INT_MAX / 4) return std::nullopt;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    // UTF-8 (a system set to use it for every program) takes neither the flag nor the question.
    const bool utf8 = code_page_ == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL defaulted = FALSE;
    BOOL* used_default = utf8 ? nullptr : &defaulted;
    const int bytes = ::WideCharToMultiByte(code_page_, flags, wide, units, nullptr, 0, nullptr, used_default);
    if (bytes <= 0 || defaulted) return std::nullopt;
    std::string result(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(code_page_, flags, wide, units, result.data(), bytes, nullptr, used_default);
    if (defaulted || ToWide(result) != text) return std::nullopt;
    return result;
  }

 private:
  UINT code_page_;
};

// The system's default ANSI code page, as the system locale names it: CP_ACP names the active
// code page, which the manifest makes UTF-8. (Wine 8 answers GetLocaleInfoEx for the name
// LOCALE_NAME_SYSTEM_DEFAULT with nothing; the locale id is answered on both.)
UINT SystemLegacyCodePage() {
  DWORD code_page = 0;
  const int got = ::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                   reinterpret_cast<wchar_t*>(&code_page), sizeof code_page / sizeof(wchar_t));
  // Without an answer the active code page stands in: UTF-8 then, which reads and writes every text.
  if (got <= 0 || code_page == 0 || !::IsValidCodePage(code_page)) return ::GetACP();
  return code_page;
}

}  // namespace

const TLegacyCodePage& LegacyCodePage() {
  static const TSystemCodePage code_page(SystemLegacyCodePage());
  return code_page;
}
