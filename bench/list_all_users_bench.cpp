// list /all /allusers against the plain reads of the same keys and folders: 20 user profiles, 10
// signed in (their hives loaded below their SIDs) and 10 not (each hive loaded, read and unloaded
// the same way by both sides), each with 100 Run values and 20 Startup shortcuts, besides the
// machine's own sources.
//
// Windows only. It adds the profiles to the ProfileList of the prefix it runs in (scripts/bench
// gives it one of its own) and removes what it made.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bare_reads.h"
#include "bench/bare_registry_walk.h"
#include "bench/line_output.h"
#include "bench/paired.h"
#include "platform/win32/com_object.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "setup_cli/cli_commands.h"
#include "tests/support/shortcut_file.h"
#include "tests/support/user_profile_files.h"

namespace {

constexpr int kProfiles = 20;
constexpr int kSignedIn = 10;
constexpr int kRunValues = 100;
constexpr int kShortcuts = 20;
constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kStartupBelowProfile[] = L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr wchar_t kRoot[] = L"C:\\users\\Public\\orvella-bench-users";

std::wstring Sid(int i) { return L"S-1-5-21-88-88-88-" + std::to_wstring(1000 + i); }
std::wstring Folder(int i) { return std::wstring(kRoot) + L"\\user" + std::to_wstring(i); }
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The rows both sides must find alike: the bench users' Run values and Startup items.
struct TCounts {
  std::size_t startup = 0;
  std::size_t folder = 0;
  friend bool operator==(const TCounts&, const TCounts&) = default;
};

// ---- ours: the command as a collector runs it as the system would, its CSV counted

TCounts Ours() {
  TCounts counts;
  TLineOutput output([&](std::string_view line) {
    if (line.find("S-1-5-21-88-88-88-") == std::string_view::npos) return;
    if (line.starts_with("startup,")) ++counts.startup;
    if (line.starts_with("folder,")) ++counts.folder;
  });
  static_cast<void>(RunCommandLine({"list", "/all", "/allusers", "/csv"}, output));
  return counts;
}

// ---- the plain reads: the machine's sources, then each profile's keys and folder

volatile std::size_t sink = 0;

std::size_t BareUser(int i, bool signed_in, std::size_t& folder_items) {
  std::wstring name = Sid(i);
  if (!signed_in) {
    name = L"bench-load-" + std::to_wstring(i);
    if (::RegLoadKeyW(HKEY_USERS, name.c_str(), (Folder(i) + L"\\NTUSER.DAT").c_str()) != ERROR_SUCCESS) return 0;
  }
  std::size_t bytes = BareWin32WalkBelow(Narrow(name));
  // The user's Startup folder and Explorer's switches, from the same hive.
  HKEY key = nullptr;
  const std::wstring shell = name + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  if (::RegOpenKeyExW(HKEY_USERS, shell.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    bytes += EnumerateWithData(key);
    ::RegCloseKey(key);
  }
  const std::wstring approved =
      name + L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";
  if (::RegOpenKeyExW(HKEY_USERS, approved.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    bytes += EnumerateWithData(key);
    ::RegCloseKey(key);
  }
  if (!signed_in) ::RegUnLoadKeyW(HKEY_USERS, name.c_str());
  folder_items += BareFolderAt(Folder(i) + kStartupBelowProfile);
  return bytes;
}

TCounts Baseline() {
  std::size_t bytes = BareWin32Walk() + BareWindows() + BareFolder(true) + BareTasks() + BareServices();
  TCounts counts;
  for (int i = 0; i < kProfiles; ++i) bytes += BareUser(i, i < kSignedIn, counts.folder);
  sink = sink + bytes;
  counts.startup = static_cast<std::size_t>(kProfiles * kRunValues);
  return counts;
}

// ---- the workstation

class TProfiles {
 public:
  TProfiles() {
    ::CreateDirectoryW(kRoot, nullptr);
    for (int i = 0; i < kProfiles; ++i) {
      const std::wstring folder = Folder(i);
      ::CreateDirectoryW(folder.c_str(), nullptr);
      std::vector<TRunValue> values;
      for (int v = 0; v < kRunValues; ++v) {
        values.push_back({L"bench-" + std::to_wstring(v), REG_SZ,
                          L"\"C:\\Program Files\\Vendor\\Tool" + std::to_wstring(v) + L".exe\" /tray"});
      }
      const std::wstring hive = folder + L"\\NTUSER.DAT";
      static_cast<void>(SaveRunHive(hive, L"OrvellaBenchUser" + std::to_wstring(i), values));
      HKEY profile = nullptr;
      if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + Sid(i)).c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &profile, nullptr) == ERROR_SUCCESS) {
        ::RegSetValueExW(profile, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                         static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(profile);
      }
      const std::wstring startup = MakeDefaultStartupFolder(folder);
      for (int s = 0; s < kShortcuts; ++s) {
        const std::wstring path = startup + L"\\bench " + std::to_wstring(s) + L".lnk";
        if (SUCCEEDED(SaveShortcut(path, L"C:\\Program Files\\Vendor\\App" + std::to_wstring(s) + L".exe", L"/min"))) {
          files_.push_back(path);
        }
      }
      files_.push_back(hive);
      if (i < kSignedIn) ::RegLoadKeyW(HKEY_USERS, Sid(i).c_str(), hive.c_str());
    }
  }
  ~TProfiles() {
    for (int i = 0; i < kProfiles; ++i) {
      if (i < kSignedIn) ::RegUnLoadKeyW(HKEY_USERS, Sid(i).c_str());
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + Sid(i)).c_str());
    }
    for (const std::wstring& file : files_) ::DeleteFileW(file.c_str());
  }

 private:
  std::vector<std::wstring> files_;
};

}  // namespace

int main() {
  const TWin32Services services;
  const TWin32InventoryServices inventory_services;
  const TComOnThisThread com;
  const TProfiles profiles;
  TCounts ours;
  TCounts baseline;
  const TPairedResult result = MeasurePair(
      7, [&] { ours = Ours(); }, [&] { baseline = Baseline(); });
  std::string difference;
  if (!(ours == baseline)) {
    char counts[200];
    std::snprintf(counts, sizeof counts, "ours finds %zu Run values and %zu folder items; the plain reads %zu, %zu",
                  ours.startup, ours.folder, baseline.startup, baseline.folder);
    difference = counts;
  }
  ReportPair("list /all /allusers, 20 profiles (10 signed in), 100 Run values and 20 shortcuts each", result,
             difference);
  return difference.empty() ? 0 : 1;
}
