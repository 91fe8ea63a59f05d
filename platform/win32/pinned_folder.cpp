#include "platform/win32/pinned_folder.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/file_name.h"
#include "platform/text.h"
#include "platform/win32/win32_files.h"

#include <winternl.h>

namespace {

// mingw declares the native calls but not every status and flag they answer and take.
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr ULONG kObjDontReparse = 0x00001000;
constexpr DWORD kErrorReparsePointEncountered = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kStatusNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileRenameInformationEx = 65;  // past the end of mingw's FILE_INFORMATION_CLASS
constexpr DWORD kRenameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A server at the other end of a name (a pipe planted where a folder should be) may learn who
// opened it, and never act as them.
constexpr DWORD kIdentifyOnly = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;

// Until a system refuses the flag; then every later open goes without it.
std::atomic<bool> dont_reparse_offered{true};

std::wstring Wide(std::string_view ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

// NtSetInformationFile with the information class as the number the system takes.
NTSTATUS SetInformationFile(HANDLE file, void* information, ULONG length, ULONG information_class) {
  using TSetInformationFile = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, ULONG);
  static const auto set = [] {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile");
    TSetInformationFile typed = nullptr;
    static_assert(sizeof typed == sizeof found);
    std::memcpy(&typed, &found, sizeof typed);
    return typed;
  }();
  if (set == nullptr) return kStatusNotImplemented;
  IO_STATUS_BLOCK io{};
  return set(file, &io, information, length, information_class);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\" separators, a run of them one (the two that begin a network path aside), none at the end.
std::wstring Tidy(std::wstring_view path) {
  std::wstring tidy;
  tidy.reserve(path.size());
  for (const wchar_t c : path) {
    const bool separator = IsSeparator(c);
    if (separator && tidy.size() > 1 && tidy.back() == L'\\') continue;
    tidy.push_back(separator ? L'\\' : c);
  }
  while (!tidy.empty() && tidy.back() == L'\\') tidy.pop_back();
  return tidy;
}

// Letter case as the file system ignores it, not only ASCII.
bool SamePath(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

template <class TCall>
std::wstring GrowingCall(const std::wstring& input, TCall call) {
  std::wstring output(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = call(input.c_str(), output.data(), static_cast<DWORD>(output.size()));
    if (length == 0) return {};
    if (length < output.size()) {
      output.resize(length);
      return output;
    }
    output.resize(length + 1);
  }
  return {};
}

std::wstring FullPath(const std::wstring& path) {
  return GrowingCall(path, [](const wchar_t* in, wchar_t* out, DWORD size) {
    return ::GetFullPathNameW(in, size, out, nullptr);
  });
}

// Short (8.3) names spelt out, so that "C:\PROGRA~1" compares with the real path; the path as it is
// where the system cannot tell.
std::wstring LongPath(const std::wstring& path) {
  std::wstring long_path = GrowingCall(path, [](const wchar_t* in, wchar_t* out, DWORD size) {
    return ::GetLongPathNameW(in, out, size);
  });
  return long_path.empty() ? path : long_path;
}

// A full path's root ("C:\", "\\server\share\", or either after "\\?\") and what follows it.
bool SplitRoot(const std::wstring& full, std::wstring* root, std::wstring* rest) {
  std::wstring_view body = full;
  std::wstring prefix;
  bool network = false;
  if (StartsWith(body, L"\\\\?\\UNC\\")) {
    prefix = L"\\\\?\\UNC\\";
    body.remove_prefix(prefix.size());
    network = true;
  } else if (StartsWith(body, L"\\\\?\\")) {
    prefix = L"\\\\?\\";
    body.remove_prefix(prefix.size());
  } else if (body.size() > 2 && IsSeparator(body[0]) && IsSeparator(body[1])) {
    if (body[2] == L'.' || body[2] == L'?') return false;  // the device namespace
    prefix = L"\\\\";
    body.remove_prefix(2);
    network = true;
  }
  std::size_t root_length = 0;
  if (network) {
    const std::size_t server_end = body.find_first_of(L"\\/");
    if (server_end == 0 || server_end == std::wstring_view::npos) return false;
    const std::size_t share_end = body.find_first_of(L"\\/", server_end + 1);
    if (share_end == server_end + 1) return false;
    root_length = share_end == std::wstring_view::npos ? body.size() : share_end;
  } else {
    const bool drive = body.size() >= 2 && body[1] == L':' &&
                       ((body[0] >= L'A' && body[0] <= L'Z') || (body[0] >= L'a' && body[0] <= L'z'));
    if (!drive || (body.size() > 2 && !IsSeparator(body[2]))) return false;
    root_length = 2;
  }
  *root = prefix + std::wstring(body.substr(0, root_length)) + L"\\";
  *rest = Tidy(body.substr(root_length));
  if (!rest->empty() && rest->front() == L'\\') rest->erase(0, 1);
  return true;
}

TFileError LastFileError() { return Win32FileError(::GetLastError()); }

}  // namespace

TFileError Win32FileError(DWORD code) {
  // A reparse point met where the system was told not to follow one: a link.
  if (code == kErrorReparsePointEncountered) return FileIsALinkError();
  return {static_cast<std::int32_t>(code), Win32ErrorText(code)};
}

bool ReadFinalPath(HANDLE object, std::wstring* path) {
  std::wstring final_path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD length = ::GetFinalPathNameByHandleW(object, final_path.data(), static_cast<DWORD>(final_path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return false;
    if (length < final_path.size()) {
      final_path.resize(length);
      if (StartsWith(final_path, L"\\\\?\\UNC\\")) {
        final_path.replace(0, 8, L"\\\\");
      } else if (StartsWith(final_path, L"\\\\?\\")) {
        final_path.erase(0, 4);
      }
      *path = Tidy(final_path);
      return !path->empty();
    }
    final_path.resize(length + 1);
  }
  return false;
}

bool RelativeOpensRefuseReparse() { return dont_reparse_offered.load(); }

TPinnedFolder TPinnedFolder::Open(std::string_view folder, TFileError* error) {
  TPinnedFolder pinned;
  const std::wstring full = FullPath(Wide(folder.empty() ? std::string_view(".") : folder));
  if (full.empty()) {
    *error = Win32FileError(::GetLastError());
    return {};
  }
  // Without following a link at its last part; a link further up shows in its real path below.
  pinned.folder_.reset(::CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                     kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | kIdentifyOnly, nullptr));
  if (!pinned.folder_) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      *error = Win32FileError(ERROR_PATH_NOT_FOUND);
    } else if (code == ERROR_INVALID_NAME || code == ERROR_BAD_PATHNAME) {
      *error = Win32FileError(code);
    } else {
      *error = CannotTellError(TUndecided::FolderNotOpened, Win32FileError(code));
    }
    return {};
  }
  const HANDLE handle = pinned.folder_.get();
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    *error = FolderNotOnADiskError();
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) {
    *error = CannotTellError(TUndecided::AttributesNotRead, LastFileError());
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    *error = Win32FileError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      *error = CannotTellError(TUndecided::AttributesNotRead, LastFileError());
      return {};
    }
    if (IsNameSurrogateTag(tag.ReparseTag)) {
      *error = FolderIsALinkError();
      return {};
    }
  }
  if (!ReadFinalPath(handle, &pinned.final_path_)) {
    *error = CannotTellError(TUndecided::FinalPathNotRead, LastFileError());
    return {};
  }
  // The folder is reached through no link when its real path is the one given, below the real
  // path of the given root: a drive letter that a subst or a network mapping gives stays as it is.
  std::wstring root;
  std::wstring rest;
  if (!SplitRoot(LongPath(full), &root, &rest)) {
    *error = CannotTellError(TUndecided::FinalPathNotRead, {});
    return {};
  }
  const TUniqueFile root_folder(::CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | kIdentifyOnly, nullptr));
  if (!root_folder) {
    *error = CannotTellError(TUndecided::FolderNotOpened, LastFileError());
    return {};
  }
  std::wstring expected;
  if (!ReadFinalPath(root_folder.get(), &expected)) {
    *error = CannotTellError(TUndecided::FinalPathNotRead, LastFileError());
    return {};
  }
  if (!rest.empty()) expected += L"\\" + rest;
  if (!SamePath(expected, pinned.final_path_)) {
    *error = FolderIsALinkError();
    return {};
  }
  *error = {};
  return pinned;
}

TUniqueFile TPinnedFolder::OpenFile(std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                                    ULONG options, ULONG attributes, PSECURITY_DESCRIPTOR security,
                                    DWORD* error) const {
  DWORD ignored = 0;
  if (error == nullptr) error = &ignored;
  if (name.empty() || name.size() > 32767 || name.find_first_of(L"\\/:") != std::wstring_view::npos) {
    *error = ERROR_INVALID_NAME;
    return {};
  }
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<PWSTR>(name.data());
  object_name.Length = object_name.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  SECURITY_QUALITY_OF_SERVICE quality{sizeof quality, SecurityIdentification, SECURITY_STATIC_TRACKING, FALSE};
  const auto open = [&](bool dont_reparse, HANDLE* file) {
    OBJECT_ATTRIBUTES object{};
    object.Length = sizeof object;
    object.RootDirectory = folder_.get();
    object.ObjectName = &object_name;
    object.Attributes = OBJ_CASE_INSENSITIVE | (dont_reparse ? kObjDontReparse : 0);
    object.SecurityDescriptor = security;
    object.SecurityQualityOfService = &quality;
    IO_STATUS_BLOCK io{};
    return ::NtCreateFile(file, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share, disposition,
                          options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  };
  HANDLE file = nullptr;
  const bool dont_reparse = dont_reparse_offered.load();
  NTSTATUS status = open(dont_reparse, &file);
  if (status == kStatusInvalidParameter && dont_reparse) {
    // A system before the flag refuses it as a whole; the same open without it tells.
    status = open(false, &file);
    if (status != kStatusInvalidParameter) dont_reparse_offered.store(false);
  }
  if (NT_SUCCESS(status)) {
    *error = 0;
    return TUniqueFile(file);
  }
  // CreateFile's own word for a name that is taken.
  *error = status == kStatusObjectNameCollision ? ERROR_FILE_EXISTS : ::RtlNtStatusToDosError(status);
  return {};
}

DWORD TPinnedFolder::RenameOver(HANDLE file, std::wstring_view name) const {
  // The native call: SetFileInformationByHandle under Wine turns a bare name into a full path and
  // then refuses it beside a folder handle. FILE_RENAME_INFO has the native structure's layout.
  const std::size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t), 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->RootDirectory = folder_.get();
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, name.data(), name_bytes);
  // The extended form's flags take the place of ReplaceIfExists (a union in newer headers).
  const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  std::memcpy(buffer.data(), &flags, sizeof flags);
  NTSTATUS status = SetInformationFile(file, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformationEx);
  if (NT_SUCCESS(status)) return 0;
  // An older system, or a file system without POSIX semantics (FAT, most network shares), refuses
  // the request itself; the older rename then does what it can.
  if (status == kStatusInvalidInfoClass || status == kStatusInvalidParameter || status == kStatusNotSupported ||
      status == kStatusNotImplemented) {
    std::memset(buffer.data(), 0, sizeof flags);
    rename->ReplaceIfExists = TRUE;
    status = SetInformationFile(file, rename, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
    if (NT_SUCCESS(status)) return 0;
  }
  return ::RtlNtStatusToDosError(status);
}

std::vector<std::wstring> TPinnedFolder::FileNames(std::wstring_view prefix) const {
  std::vector<std::wstring> names;
  alignas(8) unsigned char buffer[64 * 1024];
  for (bool restart = true;; restart = false) {
    if (!::GetFileInformationByHandleEx(folder_.get(), restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                        buffer, sizeof buffer)) {
      break;  // ERROR_NO_MORE_FILES at the end
    }
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.size() >= prefix.size() &&
          SamePath(name.substr(0, prefix.size()), prefix)) {
        names.emplace_back(name);
      }
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
      if (offset >= sizeof buffer) break;
    }
  }
  return names;
}

TFileError CheckReachedByItsOwnName(HANDLE file, const TPinnedFolder& folder, std::wstring_view name) {
  std::wstring final_path;
  if (!ReadFinalPath(file, &final_path)) return CannotTellError(TUndecided::FinalPathNotRead, LastFileError());
  std::wstring expected = folder.FinalPath();
  expected.append(L"\\").append(name);
  return SamePath(final_path, expected) ? TFileError{} : FileIsALinkError();
}
