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
