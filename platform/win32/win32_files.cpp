#include "platform/win32/win32_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

// What a replaced file's attributes pass on to the new one; read-only is refused before.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

TFileError LastError() {
  const DWORD code = ::GetLastError();
  return {static_cast<std::int32_t>(code), Win32ErrorText(code)};
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// What the save writes beside the target before it takes the target's place: "<target>.<process
// id>.new". The process id keeps two copies apart; the fixed pattern lets a later save find what
// one that never finished (a crash, a power cut) left behind.
std::string TemporaryPath(const std::string& target, DWORD process_id) {
  return target + "." + std::to_string(process_id) + ".new";
}

// The process id in a temporary's name, when the name is one.
std::optional<DWORD> WriterOfTemporary(std::string_view target_name, std::string_view name) {
  constexpr std::string_view kSuffix = ".new";
  if (name.size() <= target_name.size() + 1 + kSuffix.size()) return std::nullopt;
  if (!EqualsIgnoreCase(name.substr(0, target_name.size()), target_name) || name[target_name.size()] != '.') {
    return std::nullopt;
  }
  if (!EqualsIgnoreCase(name.substr(name.size() - kSuffix.size()), kSuffix)) return std::nullopt;
  const std::string_view digits =
      name.substr(target_name.size() + 1, name.size() - target_name.size() - 1 - kSuffix.size());
  if (digits.size() > 10) return std::nullopt;
  std::uint64_t id = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(id);
}

// A process that still runs may be saving right now; one that cannot be asked counts as running.
bool IsRunning(DWORD process_id) {
  if (process_id == ::GetCurrentProcessId()) return false;  // ours is written afresh
  TUniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, process_id));
  if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// The folder part of a path ("" for a bare name) and the name after it.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path the system holds for an open object, "" when it cannot tell.
std::string FinalPath(HANDLE object) {
  std::string path(MAX_PATH, '\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length =
        ::GetFinalPathNameByHandleA(object, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
      return path;
    }
    path.resize(length + 1);
  }
  return {};
}

// Whether the open file is the entry of that name in that folder, and not another file an entry of
// the name leads to: Wine opens a Unix symbolic link as the file it names, with no reparse point
// to tell it by, and only the file's real path shows it. Where the system cannot tell the path,
// the checks on the handle stand alone.
bool ReachedByItsOwnName(HANDLE file, const std::string& path) {
  const std::string final_path = FinalPath(file);
  if (final_path.empty()) return true;
  std::string folder = FolderOf(path);
  const std::string name = path.substr(folder.size());
  std::size_t length = folder.size();
  while (length > 1 && (folder[length - 1] == '\\' || folder[length - 1] == '/')) --length;
  // "C:" alone is the drive's current folder, "C:\\" its root.
  if (length > 0 && folder[length - 1] == ':') ++length;
  folder.resize(length);
  if (folder.empty()) folder.push_back('.');
  const TUniqueFile opened(::CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened) return true;
  const std::string final_folder = FinalPath(opened.get());
  if (final_folder.empty()) return true;
  return EqualsIgnoreCase(final_path, final_folder + "\\" + name);
}

// Whether the open object may be acted on: a regular file on a disk and, unless a link may be
// followed to it, the very entry the path names, with no other name.
TFileError CheckPlainFile(HANDLE file, const std::string& path, bool followed) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return NotADiskFileError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return LastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotADiskFileError();
  if (followed) return {};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || info.nNumberOfLinks != 1 ||
      !ReachedByItsOwnName(file, path)) {
    return FileIsALinkError();
  }
  return {};
}

// Opened without following a link, for the rights given.
TUniqueFile OpenEntry(const std::string& path, DWORD access) {
  return TUniqueFile(::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
}

// Why an entry that is in the way cannot be taken for a plain file; the error given when it can.
TFileError WhyInTheWay(const std::string& path, TFileError otherwise) {
  const TUniqueFile entry = OpenEntry(path, FILE_READ_ATTRIBUTES);
  if (!entry) return otherwise;
  TFileError why = CheckPlainFile(entry.get(), path, false);
  return why.Failed() ? why : otherwise;
}

// Deletes the open file itself: the file that was checked, whatever its name leads to meanwhile.
bool DeleteThroughHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// The error of a step on a file the call made, and that file removed again: a failed save leaves
// nothing half written behind.
TFileError Abandon(HANDLE made) {
  const TFileError error = LastError();  // before the deletion sets another
  DeleteThroughHandle(made);
  return error;
}

// Writes the bytes into a file the call made and has them on the disk, or removes it.
TFileError WriteToDisk(HANDLE made, std::string_view bytes) {
  if (!WriteAll(made, bytes) || !::FlushFileBuffers(made)) return Abandon(made);
  return {};
}

// Removes the temporaries of earlier saves of this target whose process has ended; a link of
// such a name is left, and what it names is never touched.
void RemoveLeftoverTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string target_name = target.substr(folder.size());
  WIN32_FIND_DATAA found{};
  std::vector<std::string> leftovers;
  {
    const TUniqueFind search(::FindFirstFileA((target + ".*.new").c_str(), &found));
    if (!search) return;
    do {
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      // The pattern also meets short names; only a long name of the exact form is ours.
      const std::optional<DWORD> writer = WriterOfTemporary(target_name, found.cFileName);
      if (writer && !IsRunning(*writer)) leftovers.push_back(folder + found.cFileName);
    } while (::FindNextFileA(search.get(), &found));
  }
  for (const std::string& leftover : leftovers) {
    const TUniqueFile file = OpenEntry(leftover, DELETE | FILE_READ_ATTRIBUTES);
    if (file && !CheckPlainFile(file.get(), leftover, false).Failed()) DeleteThroughHandle(file.get());
  }
}

// Puts the open file in the target's place under the target's name. A rename replaces the entry
// of that name, whatever it is, and never what a link there names.
bool RenameOver(HANDLE file, const std::string& target) {
  std::wstring wide(target.size() + 1, L'\0');
  const int converted = ::MultiByteToWideChar(CP_ACP, 0, target.data(), static_cast<int>(target.size()),
                                              wide.data(), static_cast<int>(wide.size()));
  if (converted <= 0) return false;
  wide.resize(static_cast<std::size_t>(converted));
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return false;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length + 1);
  }
  const std::size_t name_bytes = full.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::copy(full.begin(), full.end(), rename->FileName);
  return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

// Protected (nothing inherited from the folder): the system and the Administrators group have
// full control, users may read.
constexpr char kAdministratorsOnlySddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

}  // namespace

std::string Win32ErrorText(unsigned long code) {
  char* buffer = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  if (text.empty()) text = "System error " + std::to_string(code);
  return text;
}

bool TWin32Files::FileExists(std::string_view path) const {
  const DWORD attributes = ::GetFileAttributesA(std::string(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Editors and sync tools keep a file open for writing and share it fully: reading alongside
// them is allowed, so that the operator's rows are not taken for missing. A pipe's server learns
// who reads, but cannot act as the elevated reader.
TFileRead TWin32Files::ReadWholeFile(std::string_view path, std::uint64_t max_bytes) const {
  const std::string name(path);
  TUniqueFile file(::CreateFileA(name.c_str(), GENERIC_READ | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                 nullptr));
  if (!file) return {{}, LastError()};
  // Before a byte is read: a device or a pipe would give what its other end wants, or wait.
  if (TFileError refused = CheckPlainFile(file.get(), name, true); refused.Failed()) return {{}, refused};
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    return {{}, {kErrorFileTooLarge, Win32ErrorText(kErrorFileTooLarge)}};
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return {{}, LastError()};
    if (read == 0) break;
    // A file that grows while it is read is bounded too.
    if (bytes.size() + read > max_bytes) return {{}, {kErrorFileTooLarge, Win32ErrorText(kErrorFileTooLarge)}};
    bytes.append(buffer, read);
  }
  return {std::move(bytes), {}, OthersMayChange(file.get())};
}

TFileError TWin32Files::ReplaceWholeFile(std::string_view path, std::string_view bytes) {
  const std::string target(path);
  // The old file is looked at through a handle on the entry itself: a link is never followed. Its
  // access list and owner go to the new file. Asking for the right to delete it, a file held open
  // without sharing fails here and not halfway.
  DWORD attributes = 0;
  PSECURITY_DESCRIPTOR old_security = nullptr;
  PSID old_owner = nullptr;
  PACL old_access = nullptr;
  bool replacing = false;
  {
    const TUniqueFile old = OpenEntry(target, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL);
    if (!old && ::GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
    if (old) {
      if (TFileError refused = CheckPlainFile(old.get(), target, false); refused.Failed()) return refused;
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(old.get(), &info)) return LastError();
      // Windows refuses to replace a read-only file: so does the save, on every system.
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return {ERROR_ACCESS_DENIED, Win32ErrorText(ERROR_ACCESS_DENIED)};
      }
      attributes = info.dwFileAttributes;
      replacing = true;
      ::GetSecurityInfo(old.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &old_owner, nullptr, &old_access, nullptr, &old_security);
    }
  }
  const TUniqueLocal held_security(old_security);
  RemoveLeftoverTemporaries(target);
  const std::string temporary = TemporaryPath(target, ::GetCurrentProcessId());
  // The old file's attributes (hidden, archive, ...) on the new one.
  const DWORD kept = replacing ? (attributes & kKeptAttributes) : 0;
  TUniqueFile file(::CreateFileA(temporary.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                 0, nullptr, CREATE_NEW,
                                 (kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const TFileError error = LastError();
    return error.code == ERROR_FILE_EXISTS ? WhyInTheWay(temporary, error) : error;
  }
  if (TFileError refused = CheckPlainFile(file.get(), temporary, false); refused.Failed()) return refused;
  if (TFileError failed = WriteToDisk(file.get(), bytes); failed.Failed()) return failed;
  if (replacing && old_security != nullptr) {
    // An access list that cannot be carried over does not stop the save: the rows matter more. An
    // owner the program may not give is left as the system makes it.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(old_security, &control, &revision);
    const SECURITY_INFORMATION access_list =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                        : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (old_access != nullptr) {
      ::SetSecurityInfo(file.get(), SE_FILE_OBJECT, access_list, nullptr, nullptr, old_access, nullptr);
    }
    if (old_owner != nullptr) {
      ::SetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, old_owner, nullptr, nullptr, nullptr);
    }
  }
  if (!RenameOver(file.get(), target)) return Abandon(file.get());
  return {};
}

TFileError TWin32Files::CreateNewFile(std::string_view path, std::string_view bytes, TFileAccess access) {
  const std::string target(path);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  TUniqueLocal descriptor;
  if (access == TFileAccess::AdministratorsOnly) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kAdministratorsOnlySddl, SDDL_REVISION_1, &made,
                                                                nullptr)) {
      return LastError();
    }
    descriptor.reset(made);
    attributes.lpSecurityDescriptor = made;
  }
  // A new entry only: a link of the name counts as a file that exists, and is never followed.
  TUniqueFile file(::CreateFileA(target.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                 &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!file) return LastError();
  if (TFileError refused = CheckPlainFile(file.get(), target, false); refused.Failed()) return refused;
  return WriteToDisk(file.get(), bytes);
}

TFileError TWin32Files::AppendToFile(std::string_view path, std::string_view bytes) {
  const std::string target(path);
  // Opened as it is, or made new; never made through a link that names a missing file.
  TUniqueFile file;
  for (int attempt = 0; attempt < 3 && !file; ++attempt) {
    // Appending only: every write lands at the end, also when another writer appends meanwhile.
    file = OpenEntry(target, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES);
    if (file || ::GetLastError() != ERROR_FILE_NOT_FOUND) break;
    file.reset(::CreateFileA(target.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) {
    const TFileError error = LastError();
    // A name that exists and yet opens as missing is a link to nothing (Wine follows a Unix one).
    return error.code == ERROR_FILE_EXISTS ? WhyInTheWay(target, FileIsALinkError()) : error;
  }
  if (TFileError refused = CheckPlainFile(file.get(), target, false); refused.Failed()) return refused;
  if (!WriteAll(file.get(), bytes)) return LastError();
  return {};
}
