#include "platform/win32/win32_registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_buffer.h"
#include "platform/text.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

extern "C" LONG NTAPI NtQueryKey(HANDLE key, int information_class, PVOID information, ULONG length,
                                     PULONG result_length);
extern "C" ULONG NTAPI RtlNtStatusToDosError(LONG status);
extern "C" LONG NTAPI NtDeleteKey(HANDLE key);

namespace {

// Value names reach 16383 UTF-16 units and key names 255, and the wide calls count names in units.
// Every call is a wide one: the ANSI calls convert what the registry holds into the code page, where
// half of a surrogate pair becomes U+FFFD, so that a name read could reach another value by it.
constexpr DWORD kMaxValueNameUnits = 16383;
constexpr DWORD kMaxKeyNameUnits = 255;
// The first buffer of QueryValue and the smallest data buffer of Values.
constexpr DWORD kFirstGuessBytes = 256;

// The key's name comes from the native API; mingw declares neither the call nor its class.
constexpr int kKeyNameInformation = 3;
// NtQueryKey answers with one of these two when the buffer is too short: the first after writing
// part of the data, the second after writing none. Both are negative as LONG, so Path must test
// for them before it treats a negative status as failure.
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005L);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023L);

// A read that did not fit its buffer: the registry said so, or reported more bytes than the
// buffer holds (never to be copied from).
bool DidNotFit(LSTATUS status, DWORD reported, std::size_t capacity) {
  // A size equal to the capacity fits: 256 bytes reported for a 256-byte buffer are complete, 257
  // are not.
  return status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && reported > capacity);
}

TSystemError Error(LSTATUS status, const char* operation) {
  return {static_cast<std::int32_t>(status), operation};
}

// The calls take names up to their first NUL; a name with one inside would be another name.
bool HasNul(std::string_view name) { return name.find('\0') != std::string_view::npos; }

// Predefined roots are 32-bit numbers with the top bit set, and Windows expects them sign-extended
// in a 64-bit handle. The step through LONG does that: 0x80000001 becomes 0xFFFFFFFF80000001,
// where a direct widening of the unsigned value would leave the upper half zero.
HKEY RootHandle(TRootKey root) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
}

REGSAM Rights(TKeyAccess access) {
  switch (access) {
    case TKeyAccess::Read: return KEY_READ;
    // Grants setting and deleting values but not reading them; a caller that needs both asks for
    // ReadWrite.
    case TKeyAccess::Write: return KEY_SET_VALUE;
    case TKeyAccess::ReadWrite: return KEY_READ | KEY_SET_VALUE;
  }
  return KEY_READ;
}

REGSAM ViewFlag(TRegistryView view) {
  switch (view) {
    // With no flag, Windows picks the view that matches the bitness of the running program.
    case TRegistryView::Native: return 0;
    case TRegistryView::Only32Bit: return KEY_WOW64_32KEY;
    case TRegistryView::Only64Bit: return KEY_WOW64_64KEY;
  }
  return 0;
}

// A name or a path as the system's UTF-16, converted back to the units it was read as.
std::wstring WidePath(std::string_view path) {
  const std::u16string wide = AnsiToWide(path);
  return std::wstring(wide.begin(), wide.end());
}

std::string NameText(const wchar_t* units, DWORD length) {
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(units), length));
}

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The units of a string's bytes as the registry keeps them; an odd last byte is no unit.
std::u16string Units(std::string_view bytes) {
  std::u16string units(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * sizeof(char16_t));
  return units;
}

// The data as the interface gives it: a string's as text (what the ANSI calls gave), the rest as kept.
std::string DataAsRead(DWORD type, std::string bytes) {
  if (!IsTextType(type)) return bytes;
  return WideToAnsi(Units(bytes));
}

class TWin32Key final : public TRegistryKey {
 public:
  TWin32Key(TUniqueHkey key, REGSAM view, TRootKey root) : key_(std::move(key)), view_(view), root_(root) {}

  TRegistryResult<std::optional<TRegistryValue>> QueryValue(std::string_view name) const override {
    if (HasNul(name)) return {{}, Error(ERROR_INVALID_PARAMETER, "RegQueryValueEx")};
    const std::wstring value_name = WidePath(name);
    // Most values fit a small buffer: one call instead of asking for the size first.
    std::string data(kFirstGuessBytes, '\0');
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status;
    // The value may grow between two calls: ask again, a bounded number of times, with room for
    // the size the registry reports.
    for (int attempt = 1;; ++attempt) {
      size = static_cast<DWORD>(data.size());
      status = ::RegQueryValueExW(key_.get(), value_name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
      if (!DidNotFit(status, size, data.size())) break;
      const auto next = NextRegistryBufferSize(data.size(), size, attempt);
      if (!next) return {{}, Error(ERROR_MORE_DATA, "RegQueryValueEx")};
      data.resize(*next);
    }
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS) return {{}, Error(status, "RegQueryValueEx")};
    data.resize(size);
    return {TRegistryValue{static_cast<std::uint32_t>(type), DataAsRead(type, std::move(data))}, {}};
  }

  TSystemError SetValue(std::string_view name, std::uint32_t type, std::string_view data) override {
    if (HasNul(name)) return Error(ERROR_INVALID_PARAMETER, "RegSetValueEx");
    const std::wstring value_name = WidePath(name);
    // A string is kept in UTF-16, as the ANSI call would have converted it.
    std::u16string units;
    if (IsTextType(type)) {
      units = AnsiToWide(data);
      data = std::string_view(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(char16_t));
    }
    const LSTATUS status =
        ::RegSetValueExW(key_.get(), value_name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(data.size()));
    return status == ERROR_SUCCESS ? TSystemError{} : Error(status, "RegSetValueEx");
  }

  TSystemError DeleteValue(std::string_view name) override {
    if (HasNul(name)) return Error(ERROR_INVALID_PARAMETER, "RegDeleteValue");
    const std::wstring value_name = WidePath(name);
    const LSTATUS status = ::RegDeleteValueW(key_.get(), value_name.c_str());
    return status == ERROR_SUCCESS ? TSystemError{} : Error(status, "RegDeleteValue");
  }

  TRegistryResult<std::vector<std::string>> ValueNames() const override {
    std::vector<std::string> names;
    std::wstring buffer(kMaxValueNameUnits + 1, L'\0');
    for (DWORD index = 0;; ++index) {
      DWORD length = kMaxValueNameUnits + 1;
      const LSTATUS status =
          ::RegEnumValueW(key_.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return {{}, Error(status, "RegEnumValue")};
      names.push_back(NameText(buffer.data(), length));
    }
    return {std::move(names), {}};
  }

  TRegistryResult<std::vector<TNamedValue>> Values() const override {
    DWORD count = 0;
    DWORD max_name = 0;
    DWORD max_data = 0;
    LSTATUS status = ::RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                        &max_name, &max_data, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return {{}, Error(status, "RegQueryInfoKey")};
    std::vector<TNamedValue> values;
    values.reserve(std::min<DWORD>(count, 4096));
    std::wstring name(std::min<std::size_t>(std::size_t{max_name} + 1, kMaxValueNameUnits + 1), L'\0');
    // Always a buffer, even when every value was empty when asked: a value given data since then
    // would otherwise be reported without being copied.
    std::string data(std::clamp<std::size_t>(max_data, kFirstGuessBytes, kMaxRegistryValueBytes), '\0');
    int attempt = 0;
    for (DWORD index = 0;;) {
      DWORD name_length = static_cast<DWORD>(name.size());
      DWORD data_size = static_cast<DWORD>(data.size());
      DWORD type = REG_NONE;
      status = ::RegEnumValueW(key_.get(), index, name.data(), &name_length, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &data_size);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (DidNotFit(status, data_size, data.size())) {  // a value grew or appeared meanwhile: make room, read it again
        const auto next = NextRegistryBufferSize(data.size(), data_size, ++attempt);
        name.resize(std::max<std::size_t>(name.size(), kMaxValueNameUnits + 1));
        if (!next) {  // named, not read, and the pass goes on: one value never hides the others
          const bool too_large = data_size > kMaxRegistryValueBytes || data.size() >= kMaxRegistryValueBytes;
          status = AddUnread(index, too_large ? TValueUnread::TooLarge : TValueUnread::KeepsGrowing, name, values);
          if (status == ERROR_NO_MORE_ITEMS) break;
          if (status != ERROR_SUCCESS) return {{}, Error(status, "RegEnumValue")};
          ++index;
          attempt = 0;
          continue;
        }
        data.resize(*next);
        continue;
      }
      if (status != ERROR_SUCCESS) return {{}, Error(status, "RegEnumValue")};
      values.push_back({NameText(name.data(), name_length),
                        TRegistryValue{static_cast<std::uint32_t>(type), DataAsRead(type, std::string(data.data(), data_size))}});
      ++index;
      attempt = 0;
    }
    return {std::move(values), {}};
  }

  // The value at `index`, named with its type and no data: asked for without its data, which a
  // read could not take whole.
  LSTATUS AddUnread(DWORD index, TValueUnread why, std::wstring& name, std::vector<TNamedValue>& values) const {
    DWORD name_length = static_cast<DWORD>(name.size());
    DWORD type = REG_NONE;
    const LSTATUS status =
        ::RegEnumValueW(key_.get(), index, name.data(), &name_length, nullptr, &type, nullptr, nullptr);
    if (status == ERROR_SUCCESS) {
      values.push_back({NameText(name.data(), name_length), TRegistryValue{static_cast<std::uint32_t>(type), {}}, why});
    }
    return status;
  }

  TRegistryResult<bool> ReadsExactly(std::string_view name) const override {
    if (HasNul(name)) return {false, Error(ERROR_INVALID_PARAMETER, "RegQueryValueEx")};
    const std::u16string wide_name = AnsiToWide(name);
    const auto* value_name = reinterpret_cast<const wchar_t*>(wide_name.c_str());
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key_.get(), value_name, nullptr, &type, nullptr, &size);
    // A name the code page cannot spell reads as another name, which is not there.
    if (status == ERROR_FILE_NOT_FOUND) return {false, {}};
    if (status != ERROR_SUCCESS) return {false, Error(status, "RegQueryValueEx")};
    if (!IsTextType(type)) return {true, {}};
    const auto read = QueryValue(name);
    if (!read.Ok() || !read.value) return {false, read.error};
    // The bytes as kept, read again in their own form: the text as read converts back to them
    // unless it lost a unit (the legacy code page's "?") or an odd last byte.
    std::string kept(read.value->data.size() * 4 + 2, '\0');
    size = static_cast<DWORD>(kept.size());
    status = ::RegQueryValueExW(key_.get(), value_name, nullptr, &type, reinterpret_cast<BYTE*>(kept.data()), &size);
    if (status == ERROR_MORE_DATA) return {false, {}};  // changed since: not the value read
    if (status != ERROR_SUCCESS) return {false, Error(status, "RegQueryValueEx")};
    kept.resize(size);
    return {kept.size() % sizeof(char16_t) == 0 && AnsiToWide(read.value->data) == Units(kept), {}};
  }

  TRegistryResult<std::string> Path() const override {
    ULONG size = 0;
    std::vector<unsigned char> buffer(512);
    LONG status;
    while ((status = NtQueryKey(key_.get(), kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
                                &size)) == kStatusBufferTooSmall ||
           status == kStatusBufferOverflow) {
      // size now holds the bytes the whole answer needs.
      buffer.resize(size);
    }
    if (status < 0) return {{}, Error(static_cast<LSTATUS>(::RtlNtStatusToDosError(status)), "NtQueryKey")};
    // The answer is a byte count followed by the UTF-16 name without a NUL. For \REGISTRY\MACHINE
    // the count is 34, which makes 17 characters.
    ULONG name_bytes = 0;
    std::memcpy(&name_bytes, buffer.data(), sizeof name_bytes);
    std::u16string name(name_bytes / sizeof(char16_t), u'\0');
    std::memcpy(name.data(), buffer.data() + sizeof(ULONG), name.size() * sizeof(char16_t));
    return {RegistryEditorPath(root_, WideToAnsi(name)), {}};
  }

  // A link keeps its target's name in this value, of this type; an ordinary key has neither.
  TRegistryResult<bool> IsLink() const override {
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LSTATUS status = ::RegQueryValueExW(key_.get(), L"SymbolicLinkValue", nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return {false, {}};
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return {false, Error(status, "RegQueryValueEx")};
    // The type decides, so an ordinary key holding a value of this name but another type is no
    // link. The key must have been opened with TLinks::OpenLinkItself; otherwise the handle is
    // that of the link's target.
    return {type == REG_LINK, {}};
  }

  TRegistryResult<TSubkey> OpenSubkeyItself(std::string_view name, TKeyAccess access, bool create) override {
    if (name.empty() || name.find('\\') != std::string_view::npos || HasNul(name)) {
      return {{}, Error(ERROR_BAD_PATHNAME, "RegOpenKeyEx")};
    }
    const std::wstring key_name = WidePath(name);
    TUniqueHkey key;
    LSTATUS status = ::RegOpenKeyExW(key_.get(), key_name.c_str(), REG_OPTION_OPEN_LINK, Rights(access) | view_, key.put());
    if (status == ERROR_SUCCESS) return {{std::make_unique<TWin32Key>(std::move(key), view_, root_), false}, {}};
    if (status != ERROR_FILE_NOT_FOUND || !create) return {{}, Error(status, "RegOpenKeyEx")};
    // The right to make subkeys, asked for on this very key: a new handle to the object this one
    // holds, not a lookup of its name.
    TUniqueHkey parent;
    status = ::RegOpenKeyExW(key_.get(), L"", REG_OPTION_OPEN_LINK, KEY_CREATE_SUB_KEY | view_, parent.put());
    if (status != ERROR_SUCCESS) return {{}, Error(status, "RegOpenKeyEx")};
    // Made as itself too: a link someone put under the name since the open above is opened as the
    // link (REG_OPENED_EXISTING_KEY), not followed to a target that would be made.
    DWORD disposition = 0;
    status = ::RegCreateKeyExW(parent.get(), key_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK,
                               Rights(access) | DELETE | view_, nullptr, key.put(), &disposition);
    if (status != ERROR_SUCCESS) return {{}, Error(status, "RegCreateKeyEx")};
    return {{std::make_unique<TWin32Key>(std::move(key), view_, root_), disposition == REG_CREATED_NEW_KEY}, {}};
  }

  TSystemError DeleteItself() override {
    const LONG status = NtDeleteKey(key_.get());
    if (status < 0) return Error(static_cast<LSTATUS>(::RtlNtStatusToDosError(status)), "NtDeleteKey");
    return {};
  }

  TRegistryResult<std::vector<std::string>> SubkeyNames() const override {
    std::vector<std::string> names;
    wchar_t buffer[kMaxKeyNameUnits + 1];
    for (DWORD index = 0;; ++index) {
      DWORD length = kMaxKeyNameUnits + 1;
      const LSTATUS status = ::RegEnumKeyExW(key_.get(), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return {{}, Error(status, "RegEnumKeyEx")};
      names.push_back(NameText(buffer, length));
    }
    return {std::move(names), {}};
  }

  TRegistryResult<TRegistryKeyPtr> OpenSubkey(std::string_view name, TKeyAccess access) const override {
    if (HasNul(name)) return {nullptr, Error(ERROR_BAD_PATHNAME, "RegOpenKeyEx")};
    const std::wstring path = WidePath(name);
    TUniqueHkey key;
    const LSTATUS status = ::RegOpenKeyExW(key_.get(), path.c_str(), 0, Rights(access) | view_, key.put());
    if (status != ERROR_SUCCESS) return {nullptr, Error(status, "RegOpenKeyEx")};
    return {std::make_unique<TWin32Key>(std::move(key), view_, root_), {}};
  }

 private:
  TUniqueHkey key_;
  REGSAM view_;
  TRootKey root_;  // the root the key was opened from: the current user's hive is named by it
};

}  // namespace

TRegistryResult<TRegistryKeyPtr> TWin32Registry::DoOpenKey(TRootKey root, std::string_view path,
                                                           TKeyAccess access, TRegistryView view, TLinks links) {
  const std::wstring key_path = WidePath(path);
  TUniqueHkey key;
  const DWORD options = links == TLinks::OpenLinkItself ? REG_OPTION_OPEN_LINK : 0;
  const LSTATUS status =
      ::RegOpenKeyExW(RootHandle(root), key_path.c_str(), options, Rights(access) | ViewFlag(view), key.put());
  if (status != ERROR_SUCCESS) return {nullptr, Error(status, "RegOpenKeyEx")};
  return {std::make_unique<TWin32Key>(std::move(key), ViewFlag(view), root), {}};
}

TRegistryResult<TRegistryKeyPtr> TWin32Registry::DoCreateKey(TRootKey root, std::string_view path,
                                                             TKeyAccess access, TRegistryView view) {
  if (path.empty()) return DoOpenKey(root, path, access, view, TLinks::Follow);
  const std::wstring key_path = WidePath(path);
  TUniqueHkey key;
  const LSTATUS status = ::RegCreateKeyExW(RootHandle(root), key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           Rights(access) | ViewFlag(view), nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return {nullptr, Error(status, "RegCreateKeyEx")};
  return {std::make_unique<TWin32Key>(std::move(key), ViewFlag(view), root), {}};
}
