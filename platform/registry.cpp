/*
 * Builds the typed reads and writes on the virtual QueryValue and SetValue, so that an
 * implementation deals in raw bytes only. A write turns a number into little-endian bytes; a read
 * decodes them only once the type and size have matched. Key paths are checked and trimmed here
 * before they reach DoOpenKey or DoCreateKey, and native key names are turned into the registry
 * editor's spelling.
 */
#include "platform/registry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/text.h"

namespace {

template <class T>
std::string LittleEndianBytes(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::string bytes(sizeof(T), '\0');
  // The bits are copied, not converted: the 32-bit number 1 gives the bytes 01 00 00 00, and a
  // double keeps its exact pattern.
  auto bits = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
  if constexpr (std::endian::native == std::endian::big) std::reverse(bits.begin(), bits.end());
  std::memcpy(bytes.data(), bits.data(), sizeof(T));
  return bytes;
}

template <class T>
T FromLittleEndian(std::string_view bytes) {
  std::array<unsigned char, sizeof(T)> bits{};
  // Copies sizeof(T) bytes without a check: the caller must have made sure that exactly so many
  // are there, as ReadFixed does.
  std::memcpy(bits.data(), bytes.data(), sizeof(T));
  if constexpr (std::endian::native == std::endian::big) std::reverse(bits.begin(), bits.end());
  return std::bit_cast<T>(bits);
}

// The value, when it exists with exactly this type and size.
template <class T>
std::optional<T> ReadFixed(const TRegistryKey& key, std::string_view name, std::uint32_t type) {
  auto result = key.QueryValue(name);
  // The size is tested before decoding, which would read past the end of shorter data. Floats,
  // currency and dates are all REG_BINARY of eight bytes, so this test cannot tell them apart: the
  // caller must know which was written.
  if (!result.Ok() || !result.value || result.value->type != type ||
      result.value->data.size() != sizeof(T)) {
    return std::nullopt;
  }
  return FromLittleEndian<T>(result.value->data);
}

std::string_view DropLeadingBackslash(std::string_view path) {
  // Takes one only: of two leading backslashes, the second goes on to the implementation.
  if (!path.empty() && path.front() == '\\') path.remove_prefix(1);
  return path;
}

}  // namespace

bool TRegistryKey::ValueExists(std::string_view name) const {
  // A failed query gives false as well, so false does not prove that the value is missing.
  auto result = QueryValue(name);
  return result.Ok() && result.value.has_value();
}

std::optional<std::int32_t> TRegistryKey::ReadInteger(std::string_view name) const {
  return ReadFixed<std::int32_t>(*this, name, kRegDword);
}

std::optional<bool> TRegistryKey::ReadBool(std::string_view name) const {
  auto number = ReadInteger(name);
  if (!number) return std::nullopt;
  // Any number but 0 is true, 2 or -1 too, though WriteBool writes only 1 or 0.
  return *number != 0;
}

std::optional<double> TRegistryKey::ReadFloat(std::string_view name) const {
  return ReadFixed<double>(*this, name, kRegBinary);
}

std::optional<std::int64_t> TRegistryKey::ReadCurrency(std::string_view name) const {
  // The integer comes back still scaled, in the form WriteCurrency takes.
  return ReadFixed<std::int64_t>(*this, name, kRegBinary);
}

std::optional<double> TRegistryKey::ReadDateTime(std::string_view name) const {
  return ReadFixed<double>(*this, name, kRegBinary);
}

std::optional<std::string_view> RegistryText(const TRegistryValue& value) {
  if (value.type != kRegSz && value.type != kRegExpandSz && !value.data.empty()) return std::nullopt;
  const std::string_view data = value.data;
  // With no NUL, find gives npos and substr takes the whole block; the five bytes "ab", NUL, "cd"
  // give "ab".
  return data.substr(0, data.find('\0'));
}

std::optional<std::string> TRegistryKey::ReadString(std::string_view name) const {
  auto result = QueryValue(name);
  if (!result.Ok()) return std::nullopt;
  if (!result.value) return std::string();
  auto text = RegistryText(*result.value);
  if (!text) return std::nullopt;
  // Copied, because the view points into result, which ends with this call.
  return std::string(*text);
}

TSystemError TRegistryKey::WriteInteger(std::string_view name, std::int32_t value) {
  return SetValue(name, kRegDword, LittleEndianBytes(value));
}

TSystemError TRegistryKey::WriteBool(std::string_view name, bool value) {
  return WriteInteger(name, value ? 1 : 0);
}

TSystemError TRegistryKey::WriteFloat(std::string_view name, double value) {
  return SetValue(name, kRegBinary, LittleEndianBytes(value));
}

TSystemError TRegistryKey::WriteCurrency(std::string_view name, std::int64_t scaled) {
  return SetValue(name, kRegBinary, LittleEndianBytes(scaled));
}

TSystemError TRegistryKey::WriteDateTime(std::string_view name, double days) {
  return SetValue(name, kRegBinary, LittleEndianBytes(days));
}

TSystemError TRegistryKey::WriteString(std::string_view name, std::string_view text) {
  std::string data(text);
  // The NUL counts in the size passed on. A text with a NUL inside is passed whole, but ReadString
  // would give back only its front.
  data.push_back('\0');
  return SetValue(name, kRegSz, data);
}

// The system's calls take a path up to its first NUL: a path with one inside would open the key
// its front names, which is another key.
TRegistryResult<TRegistryKeyPtr> TRegistry::OpenKey(TRootKey root, std::string_view path, TKeyAccess access,
                                                  TRegistryView view, TLinks links) {
  if (path.find('\0') != std::string_view::npos) return {nullptr, {kErrorBadPathname, "RegOpenKeyEx"}};
  return DoOpenKey(root, DropLeadingBackslash(path), access, view, links);
}

TRegistryResult<TRegistryKeyPtr> TRegistry::CreateKey(TRootKey root, std::string_view path,
                                                      TKeyAccess access, TRegistryView view) {
  // Refused before anything is made: otherwise the key named by the front could be created.
  if (path.find('\0') != std::string_view::npos) return {nullptr, {kErrorBadPathname, "RegCreateKeyEx"}};
  return DoCreateKey(root, DropLeadingBackslash(path), access, view);
}

std::string_view RootKeyName(TRootKey root) {
  switch (root) {
    case TRootKey::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case TRootKey::CurrentUser: return "HKEY_CURRENT_USER";
    case TRootKey::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case TRootKey::Users: return "HKEY_USERS";
    case TRootKey::PerformanceData: return "HKEY_PERFORMANCE_DATA";
    case TRootKey::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    case TRootKey::DynData: return "HKEY_DYN_DATA";
  }
  // Reached only by a number cast to TRootKey that matches no enumerator.
  return {};
}

std::string RegistryEditorPath(TRootKey root, std::string_view native_name) {
  auto starts_with = [&](std::string_view prefix) {
    // The prefix must be the whole name or end at a backslash, so that "\REGISTRY\MACHINE2" is not
    // taken for the machine's root.
    return native_name.size() >= prefix.size() && EqualsIgnoreCase(native_name.substr(0, prefix.size()), prefix) &&
           (native_name.size() == prefix.size() || native_name[prefix.size()] == '\\');
  };
  constexpr std::string_view kMachine = "\\REGISTRY\\MACHINE";
  constexpr std::string_view kUsers = "\\REGISTRY\\USER";
  if (starts_with(kMachine)) return "HKEY_LOCAL_MACHINE" + std::string(native_name.substr(kMachine.size()));
  if (!starts_with(kUsers)) return std::string(native_name);
  std::string_view rest = native_name.substr(kUsers.size());
  // From another root the id stays: "\REGISTRY\USER\S-1-5-18\Software" gives
  // "HKEY_USERS\S-1-5-18\Software".
  if (root != TRootKey::CurrentUser || rest.empty()) return "HKEY_USERS" + std::string(rest);
  // The current user's hive is HKEY_USERS\<the user's id>: the id goes with the root's name.
  const auto after_user = rest.find('\\', 1);
  // The search started at 1 to skip the backslash before the id: "\S-1-5-18\Software" leaves
  // "\Software", and the id alone leaves nothing, which is the root itself.
  return "HKEY_CURRENT_USER" + std::string(after_user == std::string_view::npos ? "" : rest.substr(after_user));
}
