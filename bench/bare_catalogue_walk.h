#pragma once
// The floor of a read of the catalogue on the real registry, straight on the API: every place's
// key opened for the machine (both views where the place has them) and the caller, each "*"
// enumerated, every value read with its data in one pass, a list split as the catalogue splits it,
// a CLSID's registration opened. It counts the programs found. Windows only.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "clean_registry/catalogue.h"
#include "platform/text.h"
#include "platform/win32/windows_api.h"

namespace bare_catalogue {

inline std::vector<std::string> Names(std::string_view key) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < key.size();) {
    const std::size_t end = std::min(key.find('\\', start), key.size());
    if (end > start) names.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Whether a program's text is one the benchmark planted.
inline bool Planted(std::string_view text) { return ToLowerAscii(text).find("bench-") != std::string::npos; }

// The file the CLSID's registration names, or the CLSID.
inline std::string ReadClsid(const std::string& clsid, REGSAM view) {
  for (const char* server : {"InprocServer32", "LocalServer32"}) {
    const std::string path = "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\" + server;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) continue;
    char data[1024];
    DWORD size = sizeof data;
    const LSTATUS read = ::RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    ::RegCloseKey(key);
    if (read == ERROR_SUCCESS && size > 1) return std::string(data, std::strlen(data));
  }
  return clsid;
}

inline std::size_t Leaf(HKEY key, const TCataloguePlace& place, const std::string& each, REGSAM view) {
  if (place.values == TPlaceValues::KeyName) {
    return Planted(place.data == TPlaceData::Clsid ? ReadClsid(each, view) : each) ? 1 : 0;
  }
  std::size_t found = 0;
  char name[16384];
  std::string data(1 << 16, '\0');
  for (DWORD index = 0;; ++index) {
    DWORD name_length = sizeof name;
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    if (::RegEnumValueA(key, index, name, &name_length, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS) {
      break;
    }
    const std::string_view value_name(name, name_length);
    if (place.values == TPlaceValues::Named && !EqualsIgnoreCase(value_name, place.value)) continue;
    if (place.values == TPlaceValues::Default && !value_name.empty()) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) continue;
    std::string_view text(data.data(), size);
    if (type == REG_MULTI_SZ) {
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    } else {
      text = text.substr(0, text.find('\0'));
    }
    for (const std::string& element : PlaceElements(place.data, type, text)) {
      if (Planted(place.data == TPlaceData::Clsid ? ReadClsid(element, view) : element)) ++found;
    }
  }
  return found;
}

inline std::size_t Below(HKEY key, const TCataloguePlace& place, const std::vector<std::string>& names, std::size_t at,
                         const std::string& each, REGSAM view) {
  if (at == names.size()) return Leaf(key, place, each, view);
  std::size_t found = 0;
  if (names[at] != "*") {
    HKEY sub = nullptr;
    const std::string name = names[at] == "[*]" ? "*" : names[at];
    if (::RegOpenKeyExA(key, name.c_str(), 0, KEY_READ | view, &sub) != ERROR_SUCCESS) return 0;
    found = Below(sub, place, names, at + 1, each, view);
    ::RegCloseKey(sub);
    return found;
  }
  char subkey[512];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof subkey;
    if (::RegEnumKeyExA(key, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (::RegOpenKeyExA(key, subkey, 0, KEY_READ | view, &sub) != ERROR_SUCCESS) continue;
    found += Below(sub, place, names, at + 1, std::string(subkey, length), view);
    ::RegCloseKey(sub);
  }
  return found;
}

// The programs the catalogue's places name, for the machine and the caller, that the benchmark
// planted (every value is read all the same).
inline std::size_t Walk() {
  std::size_t found = 0;
  for (const TCataloguePlace& place : CataloguePlaces()) {
    if (place.listed) continue;
    const std::vector<std::string> names = Names(place.key);
    if (Has(place.roots, TPlaceRoot::Machine)) {
      found += Below(HKEY_LOCAL_MACHINE, place, names, 0, {}, KEY_WOW64_64KEY);
      // The 32-bit view only where it is a key of its own: Software's, but the shared ones.
      if (place.views == TPlaceViews::Both && place.key.starts_with("SOFTWARE\\") &&
          !place.key.starts_with("SOFTWARE\\Classes\\") &&
          place.key.find("Image File Execution Options") == std::string_view::npos) {
        found += Below(HKEY_LOCAL_MACHINE, place, names, 0, {}, KEY_WOW64_32KEY);
      }
    }
    if (Has(place.roots, TPlaceRoot::User) || Has(place.roots, TPlaceRoot::UserClasses)) {
      found += Below(HKEY_CURRENT_USER, place, names, 0, {}, 0);
    }
  }
  return found;
}

}  // namespace bare_catalogue
