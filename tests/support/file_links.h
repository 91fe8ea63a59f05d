#pragma once
// Windows only: what an ordinary user makes in a folder that an elevated program writes: links to
// other files, and files that everyone may change.
//
// Windows makes symbolic links itself (with developer mode, or as administrator). Wine 8 answers
// CreateSymbolicLink with success and makes nothing; there a Unix symbolic link is made instead,
// by /bin/ln started through Wine. Wine opens such a link as the file it names, as a program on
// Windows that follows a link does, and shows no reparse point on it.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "platform/win32/windows_api.h"
#include "tests/support/wait.h"

#include <aclapi.h>
#include <sddl.h>

enum class TLinkKind { Symbolic, Hard, Folder };  // Folder: a symbolic link to a folder

namespace file_links_detail {

// The Unix path of a Windows path when the program runs under Wine; none on Windows.
inline std::optional<std::string> UnixPathUnderWine(const std::string& path) {
  using TToUnix = char*(CDECL*)(const WCHAR*);
  const FARPROC found = ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
  TToUnix to_unix = nullptr;
  static_assert(sizeof to_unix == sizeof found);
  std::memcpy(&to_unix, &found, sizeof to_unix);
  if (to_unix == nullptr) return std::nullopt;
  std::wstring wide(path.size() + 1, L'\0');
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  if (length <= 0) return std::nullopt;
  char* unix_path = to_unix(wide.c_str());
  if (unix_path == nullptr) return std::nullopt;
  std::string answer = unix_path;
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return answer;
}

// Starts a Unix program through Wine; whether it started. Wine gives no handle to wait on (the wait
// fails at once): the caller waits for what the program does.
inline bool StartUnixProgram(const std::string& program, const std::string& arguments) {
  std::string command_line = program + " " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(("Z:" + program).c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Gives the file or folder the access list of the SDDL text; whether the system took it.
inline bool SetAccessList(const std::string& path, const char* sddl, SECURITY_INFORMATION extra) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL access = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted);
  std::string name = path;
  const DWORD result = ::SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | extra,
                                               nullptr, nullptr, access, nullptr);
  ::LocalFree(descriptor);
  return result == ERROR_SUCCESS;
}

}  // namespace file_links_detail

// Makes a link at `link` to the existing file (or, for TLinkKind::Folder, folder) `target`; the
// reason when this system cannot make one (the test is then skipped with it).
inline std::optional<std::string> MakeLink(TLinkKind kind, const std::string& link, const std::string& target) {
  using namespace file_links_detail;
  if (kind == TLinkKind::Hard) {
    if (::CreateHardLinkA(link.c_str(), target.c_str(), nullptr)) return std::nullopt;
    return "CreateHardLink failed with " + std::to_string(::GetLastError());
  }
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const DWORD flags = kAllowUnprivileged | (kind == TLinkKind::Folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (::CreateSymbolicLinkA(link.c_str(), target.c_str(), flags)) {
    const DWORD attributes = ::GetFileAttributesA(link.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::nullopt;
  }
  const auto unix_link = UnixPathUnderWine(link);
  const auto unix_target = UnixPathUnderWine(target);
  if (!unix_link || !unix_target) {
    return "this system makes no symbolic link here (error " + std::to_string(::GetLastError()) + ")";
  }
  if (!StartUnixProgram("/bin/ln", "-s " + Quoted(*unix_target) + " " + Quoted(*unix_link))) {
    return "Wine could not run /bin/ln to make a Unix symbolic link";
  }
  if (!WaitUntil([&] { return ::GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; },
                 std::chrono::seconds(5))) {
    return "the Unix symbolic link made by /bin/ln did not appear";
  }
  return std::nullopt;
}

// Removes a folder and what is in it, links included, from the Unix side when under Wine: there a
// Unix link is deleted as the file it names, and a link to nothing cannot be deleted at all. False
// on Windows, where the caller removes what it made itself.
inline bool RemoveTreeUnderWine(const std::string& folder) {
  using namespace file_links_detail;
  const auto unix_folder = UnixPathUnderWine(folder);
  if (!unix_folder || !StartUnixProgram("/bin/rm", "-rf " + Quoted(*unix_folder))) return false;
  return WaitUntil([&] { return ::GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES; },
                   std::chrono::seconds(5));
}

// Lets everyone write the file and change who may, as a careless or hostile folder's files allow.
// Under Wine the access list becomes the file's Unix mode bits: world-writable.
inline bool LetEveryoneChange(const std::string& path) {
  return file_links_detail::SetAccessList(path, "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)", 0);
}

// Lets only the system and the administrators change the file or folder, and users read it, by an
// access list of its own: neither the folder it was made in nor (under Wine, where the list becomes
// the Unix mode bits) the umask decides who may change what a test starts.
inline bool LetOnlyAdministratorsChange(const std::string& path) {
  return file_links_detail::SetAccessList(path, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)",
                                          PROTECTED_DACL_SECURITY_INFORMATION);
}
