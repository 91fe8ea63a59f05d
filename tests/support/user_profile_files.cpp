#include "tests/support/user_profile_files.h"

void EnableHivePrivileges() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  for (const wchar_t* name : {L"SeBackupPrivilege", L"SeRestorePrivilege"}) {
    TOKEN_PRIVILEGES wanted{1, {{{}, SE_PRIVILEGE_ENABLED}}};
    if (::LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) {
      ::AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr);
    }
  }
  ::CloseHandle(token);
}

LSTATUS SaveRunHive(const std::wstring& file, const std::wstring& scratch, const std::vector<TRunValue>& values) {
  EnableHivePrivileges();
  const std::wstring top_path = L"Software\\" + scratch;
  HKEY run = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, (top_path + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Run").c_str(),
                                     0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run, nullptr);
  if (status != ERROR_SUCCESS) return status;
  for (const TRunValue& value : values) {
    ::RegSetValueExW(run, value.name.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(value.data.c_str()),
                     static_cast<DWORD>((value.data.size() + 1) * sizeof(wchar_t)));
  }
  ::RegCloseKey(run);
  HKEY top = nullptr;
  status = ::RegOpenKeyExW(HKEY_CURRENT_USER, top_path.c_str(), 0, KEY_READ, &top);
  if (status == ERROR_SUCCESS) {
    // Windows refuses to save over a file; Wine replaces it.
    ::DeleteFileW(file.c_str());
    status = ::RegSaveKeyW(top, file.c_str(), nullptr);
    ::RegCloseKey(top);
  }
  ::RegDeleteTreeW(HKEY_CURRENT_USER, top_path.c_str());
  return status;
}

std::wstring MakeDefaultStartupFolder(const std::wstring& profile) {
  std::wstring folder = profile;
  for (const wchar_t* part :
       {L"\\AppData", L"\\Roaming", L"\\Microsoft", L"\\Windows", L"\\Start Menu", L"\\Programs", L"\\Startup"}) {
    folder += part;
    ::CreateDirectoryW(folder.c_str(), nullptr);
  }
  return folder;
}
