#pragma once
// The floor of every walk of the startup keys on the real registry, straight on the API: every
// location's key and direct subkeys opened once, every value read with its data in one pass.
// Windows only.
#include <cstdint>
#include <string>

#include "clean_registry/startup_locations.h"
#include "platform/win32/windows_api.h"

inline std::size_t EnumerateWithData(HKEY key) {
  std::size_t bytes = 0;
  char name[16384];
  BYTE data[4096];
  for (DWORD index = 0;; ++index) {
    DWORD name_length = sizeof name;
    DWORD size = sizeof data;
    DWORD type = 0;
    if (::RegEnumValueA(key, index, name, &name_length, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    bytes += size;
  }
  return bytes;
}

// below_users: a user's hive below HKEY_USERS, whose per-user locations alone are walked; empty:
// the machine's and the caller's.
inline std::size_t BareWin32WalkBelow(const std::string& below_users) {
  std::size_t bytes = 0;
  for (const auto& location : StartupLocations) {
    std::string path(location.path.substr(1));
    HKEY root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(location.root))));
    if (!below_users.empty()) {
      if (location.root != TRootKey::CurrentUser) continue;
      root = HKEY_USERS;
      path = below_users + "\\" + path;
    }
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    bytes += EnumerateWithData(key);
    char subkey_name[512];
    for (DWORD index = 0;; ++index) {
      DWORD length = sizeof subkey_name;
      if (::RegEnumKeyExA(key, index, subkey_name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      HKEY subkey = nullptr;
      if (::RegOpenKeyExA(key, subkey_name, 0, KEY_READ, &subkey) != ERROR_SUCCESS) continue;
      bytes += EnumerateWithData(subkey);
      ::RegCloseKey(subkey);
    }
    ::RegCloseKey(key);
  }
  return bytes;
}

inline std::size_t BareWin32Walk() { return BareWin32WalkBelow({}); }
