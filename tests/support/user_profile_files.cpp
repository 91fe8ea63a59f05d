#include "tests/support/user_profile_files.h"

#include <aclapi.h>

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

namespace {

// Whether the folder's access list holds an entry for Everyone.
bool EveryoneMayList(const std::wstring& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  bool found = !::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
  for (DWORD i = 0; !found && dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (::GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      found = ::EqualSid(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, everyone) != FALSE;
    }
  }
  if (everyone != nullptr) ::FreeSid(everyone);
  ::LocalFree(descriptor);
  return found;
}

}  // namespace

bool KeepFolderToItsOwnerUnderWine(const std::wstring& folder) {
  using TUnixName = char*(CDECL*)(const wchar_t*);
  const auto unix_name = reinterpret_cast<TUnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return false;
  char* name = unix_name(folder.c_str());
  if (name == nullptr) return false;
  std::wstring command = L"/bin/chmod 700 \"";
  for (const char* c = name; *c != '\0'; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  command += L"\"";
  ::HeapFree(::GetProcessHeap(), 0, name);
  // Wine starts a Unix program named by its path on the Z: drive as it starts a Windows one.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\chmod", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return false;
  }
  ::WaitForSingleObject(process.hProcess, 30000);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  // Wine gives no Unix program's exit code back (and may answer the wait first): the access list
  // it makes now tells whether the mode changed.
  for (int tries = 0; tries < 100; ++tries) {
    if (!EveryoneMayList(folder)) return true;
    ::Sleep(50);
  }
  return false;
}
