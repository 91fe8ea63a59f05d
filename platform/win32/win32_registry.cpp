#include "platform/win32/win32_registry.h"

#include <string>
#include <utility>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace {

// Value names reach 16383 characters; in a double-byte code page that many characters may take
// twice as many bytes.
constexpr DWORD kMaxValueNameBytes = 2 * 16384;
constexpr DWORD kMaxKeyNameBytes = 2 * 256;

TRegistryError Error(LSTATUS status, const char* operation) {
  return {static_cast<std::int32_t>(status), operation};
}

HKEY RootHandle(TRootKey root) {
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(root))));
}

REGSAM Rights(TKeyAccess access) {
  switch (access) {
    case TKeyAccess::Read: return KEY_READ;
    case TKeyAccess::Write: return KEY_SET_VALUE;
    case TKeyAccess::ReadWrite: return KEY_READ | KEY_SET_VALUE;
  }
  return KEY_READ;
}

REGSAM ViewFlag(TRegistryView view) {
  switch (view) {
    case TRegistryView::Native: return 0;
    case TRegistryView::Only32Bit: return KEY_WOW64_32KEY;
    case TRegistryView::Only64Bit: return KEY_WOW64_64KEY;
  }
  return 0;
}

class TWin32Key final : public TRegistryKey {
 public:
  TWin32Key(TUniqueHkey key, REGSAM view) : key_(std::move(key)), view_(view) {}

  TRegistryResult<std::optional<TRegistryValue>> QueryValue(std::string_view name) const override {
    const std::string value_name(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExA(key_.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS) return {{}, Error(status, "RegQueryValueEx")};
    std::string data;
    // The value may grow between the two calls; ask again with the size the registry reports.
    do {
      data.resize(size);
      status = ::RegQueryValueExA(key_.get(), value_name.c_str(), nullptr, &type,
                                  size == 0 ? nullptr : reinterpret_cast<BYTE*>(data.data()), &size);
    } while (status == ERROR_MORE_DATA);
    if (status == ERROR_FILE_NOT_FOUND) return {};
    if (status != ERROR_SUCCESS) return {{}, Error(status, "RegQueryValueEx")};
    data.resize(size);
    return {TRegistryValue{static_cast<std::uint32_t>(type), std::move(data)}, {}};
  }

  TRegistryError SetValue(std::string_view name, std::uint32_t type, std::string_view data) override {
    const std::string value_name(name);
    const LSTATUS status =
        ::RegSetValueExA(key_.get(), value_name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(data.size()));
    return status == ERROR_SUCCESS ? TRegistryError{} : Error(status, "RegSetValueEx");
  }

  TRegistryError DeleteValue(std::string_view name) override {
    const std::string value_name(name);
    const LSTATUS status = ::RegDeleteValueA(key_.get(), value_name.c_str());
    return status == ERROR_SUCCESS ? TRegistryError{} : Error(status, "RegDeleteValue");
  }

  TRegistryResult<std::vector<std::string>> ValueNames() const override {
    std::vector<std::string> names;
    std::string buffer(kMaxValueNameBytes, '\0');
    for (DWORD index = 0;; ++index) {
      DWORD length = kMaxValueNameBytes;
      const LSTATUS status =
          ::RegEnumValueA(key_.get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return {{}, Error(status, "RegEnumValue")};
      names.emplace_back(buffer.data(), length);
    }
    return {std::move(names), {}};
  }

  TRegistryResult<std::vector<std::string>> SubkeyNames() const override {
    std::vector<std::string> names;
    char buffer[kMaxKeyNameBytes];
    for (DWORD index = 0;; ++index) {
      DWORD length = kMaxKeyNameBytes;
      const LSTATUS status = ::RegEnumKeyExA(key_.get(), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return {{}, Error(status, "RegEnumKeyEx")};
      names.emplace_back(buffer, length);
    }
    return {std::move(names), {}};
  }

  TRegistryResult<TRegistryKeyPtr> OpenSubkey(std::string_view name, TKeyAccess access) const override {
    const std::string path(name);
    TUniqueHkey key;
    const LSTATUS status = ::RegOpenKeyExA(key_.get(), path.c_str(), 0, Rights(access) | view_, key.put());
    if (status != ERROR_SUCCESS) return {nullptr, Error(status, "RegOpenKeyEx")};
    return {std::make_unique<TWin32Key>(std::move(key), view_), {}};
  }

 private:
  TUniqueHkey key_;
  REGSAM view_;
};

}  // namespace

TRegistryResult<TRegistryKeyPtr> TWin32Registry::DoOpenKey(TRootKey root, std::string_view path,
                                                           TKeyAccess access, TRegistryView view) {
  const std::string key_path(path);
  TUniqueHkey key;
  const LSTATUS status =
      ::RegOpenKeyExA(RootHandle(root), key_path.c_str(), 0, Rights(access) | ViewFlag(view), key.put());
  if (status != ERROR_SUCCESS) return {nullptr, Error(status, "RegOpenKeyEx")};
  return {std::make_unique<TWin32Key>(std::move(key), ViewFlag(view)), {}};
}

TRegistryResult<TRegistryKeyPtr> TWin32Registry::DoCreateKey(TRootKey root, std::string_view path,
                                                             TKeyAccess access, TRegistryView view) {
  if (path.empty()) return DoOpenKey(root, path, access, view);
  const std::string key_path(path);
  TUniqueHkey key;
  const LSTATUS status = ::RegCreateKeyExA(RootHandle(root), key_path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           Rights(access) | ViewFlag(view), nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return {nullptr, Error(status, "RegCreateKeyEx")};
  return {std::make_unique<TWin32Key>(std::move(key), ViewFlag(view)), {}};
}
