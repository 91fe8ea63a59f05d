#include "platform/win32/win32_file_identity.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <winternl.h>

namespace {

// ERROR_REPARSE_POINT_ENCOUNTERED: a link on the way, which is not followed.
constexpr std::int32_t kErrorLinkOnTheWay = 4395;

TSystemError LastError(const char* operation) {
  const DWORD code = ::GetLastError();
  return {static_cast<std::int32_t>(code == 0 ? ERROR_GEN_FAILURE : code), operation};
}

TSystemError StatusError(NTSTATUS status, const char* operation) {
  return {static_cast<std::int32_t>(::RtlNtStatusToDosError(status)), operation};
}

// The names below the drive's root as the system reads a Win32 path; none for another path.
std::optional<std::vector<std::u16string>> NamesBelowRoot(std::u16string_view path) {
  std::vector<std::u16string> names;
  std::u16string_view rest = path.substr(3);
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(u"\\/");
    std::u16string name(rest.substr(0, end));
    rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end + 1);
    if (name == u"..") {
      if (!names.empty()) names.pop_back();
      continue;
    }
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.pop_back();
    if (name.empty()) continue;
    if (name.find(u':') != std::u16string::npos) return std::nullopt;  // a stream, not a file
    names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// Opens the name below the folder as itself: a link there is the link, never what it leads to.
TSystemError OpenBelow(HANDLE folder, const std::u16string& name, bool directory, TUniqueFile& opened) {
  UNICODE_STRING object_name;
  object_name.Buffer = reinterpret_cast<PWSTR>(const_cast<char16_t*>(name.data()));
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(char16_t));
  object_name.MaximumLength = object_name.Length;
  // Never a client another process could impersonate.
  SECURITY_QUALITY_OF_SERVICE quality{};
  quality.Length = sizeof quality;
  quality.ImpersonationLevel = SecurityIdentification;
  quality.ContextTrackingMode = SECURITY_STATIC_TRACKING;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  attributes.SecurityQualityOfService = &quality;
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const ULONG options = (directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE) |
                        FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT;
  const NTSTATUS status =
      ::NtCreateFile(&handle, FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &status_block, nullptr, 0,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, options, nullptr, 0);
  if (!NT_SUCCESS(status)) return StatusError(status, "NtCreateFile");
  opened = TUniqueFile(handle);
  return {};
}

// Whether the open folder is a link: a reparse point whose tag names another place. A reparse
// point of another kind (a cloud placeholder, a deduplicated file) is a plain folder. Not known
// is no answer: the caller refuses.
std::optional<bool> IsLink(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return std::nullopt;  // of a kind not told
  return false;
}

TFileIdentityResult IdentityOf(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return {{}, {}, {kErrorBadPathname, "GetFileType"}};
  TFileIdentity identity;
  FILE_ID_INFO id_info{};
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id_info, sizeof id_info)) {
    // 128-bit ids where the file system has them (ReFS), which the older call cuts to 64 bits.
    identity.volume = id_info.VolumeSerialNumber;
    std::memcpy(&identity.id_low, id_info.FileId.Identifier, sizeof identity.id_low);
    std::memcpy(&identity.id_high, id_info.FileId.Identifier + sizeof identity.id_low, sizeof identity.id_high);
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return {{}, {}, LastError("GetFileInformationByHandle")};
    identity.volume = info.dwVolumeSerialNumber;
    identity.id_low = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  // The name as the file system keeps it (a short name's long form); not needed to tell files apart.
  std::string name;
  std::vector<wchar_t> final_path(32768);
  const DWORD length = ::GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_NONE);
  if (length > 0 && length < final_path.size()) {
    const std::u16string full(reinterpret_cast<const char16_t*>(final_path.data()), length);
    name = WideToAnsi(full.substr(full.find_last_of(u'\\') + 1));
  }
  return {identity, std::move(name), {}};
}

}  // namespace

TFileIdentityResult FileIdentityOfPath(std::u16string_view path) {
  const char16_t letter = path.empty() ? u'\0' : static_cast<char16_t>(path[0] | 0x20);
  const bool drive = path.size() >= 3 && letter >= u'a' && letter <= u'z' && path[1] == u':' &&
                     (path[2] == u'\\' || path[2] == u'/');
  if (!drive) return {{}, {}, {kErrorBadPathname, "CreateFile"}};
  const std::optional<std::vector<std::u16string>> names = NamesBelowRoot(path);
  if (!names) return {{}, {}, {kErrorBadPathname, "CreateFile"}};
  const std::u16string root = std::u16string(path.substr(0, 2)) + u"\\";
  const auto* wide_root = reinterpret_cast<const wchar_t*>(root.c_str());
  // A network drive's files are a server's: never opened.
  const UINT type = ::GetDriveTypeW(wide_root);
  if (type == DRIVE_REMOTE || type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
    return {{}, {}, {kErrorBadPathname, "GetDriveType"}};
  }
  TUniqueFile folder(::CreateFileW(wide_root, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  if (!folder) return {{}, {}, LastError("CreateFile")};
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    TUniqueFile below;
    if (const TSystemError error = OpenBelow(folder.get(), (*names)[i], true, below); error.Failed()) return {{}, {}, error};
    // A folder that may be a link is one: it is not gone through.
    const std::optional<bool> link = IsLink(below.get());
    if (!link || *link) return {{}, {}, {kErrorLinkOnTheWay, "GetFileInformationByHandleEx"}};
    folder = std::move(below);
  }
  TUniqueFile file;
  if (const TSystemError error = OpenBelow(folder.get(), names->back(), false, file); error.Failed()) {
    return {{}, {}, error};
  }
  return IdentityOf(file.get());
}
