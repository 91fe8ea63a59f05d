#include "platform/file_name.h"

#include <string>

#include "platform/text.h"

namespace {

// The base of a name as the system matches it against the device names: up to its first dot,
// without the spaces before it.
std::string_view DeviceBase(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const auto dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

}  // namespace

bool IsDosDeviceName(std::string_view name) {
  const std::string base = ToLowerAscii(DeviceBase(name));
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (base == device) return true;
  }
  if (base.size() < 4 || (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0)) return false;
  const std::string_view number = std::string_view(base).substr(3);
  // Windows counts the superscript digits one to three as port numbers too (UTF-8 text).
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

TFileNameKind KindOfFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return TFileNameKind::NotPlain;
  if (IsDosDeviceName(name)) return TFileNameKind::Device;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return TFileNameKind::NotPlain;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return TFileNameKind::NotPlain;
  }
  if (name.back() == '.' || name.back() == ' ') return TFileNameKind::NotPlain;
  return TFileNameKind::Plain;
}

std::optional<std::u16string> FileNameUnits(std::string_view name) {
  std::u16string units;
  units.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<unsigned char>(name[at]);
    if (lead < 0x80) {
      units.push_back(lead);
      ++at;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > name.size()) return std::nullopt;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(name[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms and code points past the last are no characters; surrogates stand for themselves.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return std::nullopt;
    if (code >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
    at += length;
  }
  return units;
}
