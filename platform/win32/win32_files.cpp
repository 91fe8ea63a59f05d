#include "platform/win32/win32_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_name.h"
#include "platform/text.h"

#include "platform/win32/pinned_folder.h"
#include "platform/win32/win32_random.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

// What a replaced file's attributes pass on to the new one; read-only is refused before.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

TFileError LastError() { return Win32FileError(::GetLastError()); }

// Writes every byte, counting in *written what went out before a failure. A write that reports
// success and took nothing is a disk without room (Wine's answer to a file system that took part
// of a write): its error is said as one, never as the success code that is left.
TFileError WriteAll(HANDLE file, std::string_view bytes, std::uint64_t* written = nullptr) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD wrote = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) {
      const DWORD code = ::GetLastError();
      return Win32FileError(code != ERROR_SUCCESS ? code : ERROR_WRITE_FAULT);
    }
    if (wrote == 0) return Win32FileError(ERROR_DISK_FULL);
    if (written != nullptr) *written += wrote;
    bytes.remove_prefix(std::min<std::size_t>(wrote, bytes.size()));
  }
  return {};
}

// What the save writes beside the target before it takes the target's place: "<target>.<process
// id>.<16 hex digits>.new". The process id keeps two copies apart and tells a later save whether
// the writer still runs; the digits come from the system's generator, so that nobody who may write
// the folder can plant a folder or a link under every name a save would use, and make every save
// fail. The fixed pattern lets a later save find what one that never finished (a crash, a power
// cut) left behind. An empty name when the generator fails: nothing is saved then.
std::wstring TemporaryName(const std::wstring& target_name, DWORD process_id) {
  const TRandomBytes random = TWin32Random().Bytes(8);
  if (!random.Ok()) return {};
  constexpr char kHex[] = "0123456789abcdef";
  std::wstring digits;
  for (const char byte : random.bytes) {
    digits.push_back(static_cast<wchar_t>(kHex[(static_cast<unsigned char>(byte) >> 4) & 0xF]));
    digits.push_back(static_cast<wchar_t>(kHex[static_cast<unsigned char>(byte) & 0xF]));
  }
  return target_name + L"." + std::to_wstring(process_id) + L"." + digits + L".new";
}

// The process id in a temporary's name, when the name is one: "<target>.<id>.<16 hex digits>.new",
// or "<target>.<id>.new" as earlier versions named them.
std::optional<DWORD> WriterOfTemporary(std::string_view target_name, std::string_view name) {
  constexpr std::string_view kSuffix = ".new";
  if (name.size() <= target_name.size() + 1 + kSuffix.size()) return std::nullopt;
  if (!EqualsIgnoreCase(name.substr(0, target_name.size()), target_name) || name[target_name.size()] != '.') {
    return std::nullopt;
  }
  if (!EqualsIgnoreCase(name.substr(name.size() - kSuffix.size()), kSuffix)) return std::nullopt;
  std::string_view digits =
      name.substr(target_name.size() + 1, name.size() - target_name.size() - 1 - kSuffix.size());
  if (const auto dot = digits.find('.'); dot != std::string_view::npos) {
    const std::string_view random = digits.substr(dot + 1);
    if (random.size() != 16 || !std::all_of(random.begin(), random.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        })) {
      return std::nullopt;
    }
    digits = digits.substr(0, dot);
  }
  if (digits.empty() || digits.size() > 10) return std::nullopt;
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

std::wstring Wide(std::string_view ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder of a write, pinned, and the bare name the write acts on in it.
struct TWriteTarget {
  TPinnedFolder folder;
  std::string name;
  std::wstring wide_name;
};

// Refuses a name that is not a plain file's before anything is opened, then opens and checks the
// folder (see TPinnedFolder).
TFileError PinWriteTarget(std::string_view path, TWriteTarget* target) {
  const auto slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  switch (KindOfFileName(name)) {
    case TFileNameKind::Device: return NotADiskFileError();
    case TFileNameKind::NotPlain: return NotAPlainNameError();
    case TFileNameKind::Plain: break;
  }
  if (path.find('\0') != std::string_view::npos) return NotAPlainNameError();
  // The device namespace ("\\.\pipe\", "\\?\GLOBALROOT\...") holds no folder on a disk; "\\?\" is only a
  // drive's or a share's long form.
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && IsSeparator(path[3])) {
    if (path[2] == '.') return NotADiskFileError();
    if (path[2] == '?') {
      const std::string_view rest = path.substr(4);
      const bool drive = rest.size() >= 3 && rest[1] == ':' && IsSeparator(rest[2]);
      const bool share = rest.size() >= 4 && EqualsIgnoreCase(rest.substr(0, 3), "UNC") && IsSeparator(rest[3]);
      if (!drive && !share) return NotADiskFileError();
    }
  }
  TFileError error;
  target->folder = TPinnedFolder::Open(folder, &error);
  if (error.Failed()) return error;
  target->name = std::string(name);
  target->wide_name = Wide(name);
  return {};
}

// Whether the open object may be read: a regular file on a disk (a link may have led to it).
TFileError CheckDiskFile(HANDLE file) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return NotADiskFileError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return LastError();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotADiskFileError();
  return {};
}

// Whether the open entry may be written: a regular file on a disk that is the entry of its name in
// the pinned folder and nothing else: not a reparse point standing for another name, not one of
// two names of a file, not a Unix link that Wine followed. What cannot be read is a refusal. The
// tag of a reparse point that is no link goes to *reparse_tag (0 for none).
TFileError CheckPlainEntry(HANDLE file, const TPinnedFolder& folder, std::wstring_view name,
                           DWORD* reparse_tag = nullptr) {
  if (::GetFileType(file) != FILE_TYPE_DISK) return NotADiskFileError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return CannotTellError(TUndecided::AttributesNotRead, LastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotADiskFileError();
  DWORD tag = 0;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag_info{};
    if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag_info, sizeof tag_info)) {
      return CannotTellError(TUndecided::AttributesNotRead, LastError());
    }
    if (IsNameSurrogateTag(tag_info.ReparseTag)) return FileIsALinkError();
    tag = tag_info.ReparseTag;
  }
  if (info.nNumberOfLinks != 1) return FileIsALinkError();
  if (TFileError elsewhere = CheckReachedByItsOwnName(file, folder, name); elsewhere.Failed()) return elsewhere;
  if (reparse_tag != nullptr) *reparse_tag = tag;
  return {};
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kAppendAccess = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES;

// Why an entry that is in the way cannot be taken for a plain file; the error given when it can.
TFileError WhyInTheWay(const TPinnedFolder& folder, std::wstring_view name, TFileError otherwise) {
  const TUniqueFile entry = folder.OpenFile(name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN);
  if (!entry) return otherwise;
  TFileError why = CheckPlainEntry(entry.get(), folder, name);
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

// A file the call made and then refused goes again, through the handle that made it.
TFileError Refuse(HANDLE made, TFileError refusal) {
  DeleteThroughHandle(made);
  return refusal;
}

// Writes the bytes into a file the call made and has them on the disk, or removes it.
TFileError WriteToDisk(HANDLE made, std::string_view bytes) {
  if (TFileError failed = WriteAll(made, bytes); failed.Failed()) return Refuse(made, failed);
  if (!::FlushFileBuffers(made)) return Abandon(made);
  return {};
}

// Appends the bytes through a handle that only appends, whole or not at all: what a full disk let
// through is cut off again, back to where the file ended before. Where the file has grown by more
// than this write (another writer appended after it), nothing is cut: their lines stay, and the
// next append on a new line ends the cut one.
TFileError AppendWhole(HANDLE file, std::uint64_t before, std::string_view bytes) {
  std::uint64_t written = 0;
  TFileError failed = WriteAll(file, bytes, &written);
  if (!failed.Failed() || written == 0) return failed;
  LARGE_INTEGER now{};
  if (!::GetFileSizeEx(file, &now) || static_cast<std::uint64_t>(now.QuadPart) != before + written) return failed;
  // The append handle cannot set the file's end; a second one to the same file can.
  const TUniqueFile cutting(::ReOpenFile(file, FILE_WRITE_DATA, kShareAll,
                                         SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(before);
  if (cutting) ::SetFileInformationByHandle(cutting.get(), FileEndOfFileInfo, &end, sizeof end);
  return failed;
}

// What ends the file's last line before an append on a new line: its last byte read through the
// handle, which reads as well as appends.
TFileError LineEndBefore(HANDLE file, std::uint64_t size, std::string_view* line_end) {
  *line_end = {};
  if (size == 0) return {};
  char last = 0;
  DWORD read = 0;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
  if (!::ReadFile(file, &last, 1, &read, &at)) return LastError();
  *line_end = read == 1 ? LineEndAfter(std::string_view(&last, 1)) : std::string_view();
  return {};
}

// Removes the temporaries of earlier saves of this target whose process has ended, listed and
// deleted in the pinned folder; a link of such a name is left, and what it names is never touched.
void RemoveLeftoverTemporaries(const TWriteTarget& target) {
  for (const std::wstring& name : target.folder.FileNames(target.wide_name + L".")) {
    const std::u16string wide(name.begin(), name.end());
    const std::optional<DWORD> writer = WriterOfTemporary(target.name, WideToAnsi(wide));
    if (!writer || IsRunning(*writer)) continue;
    const TUniqueFile file = target.folder.OpenFile(name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN);
    if (file && !CheckPlainEntry(file.get(), target.folder, name).Failed()) DeleteThroughHandle(file.get());
  }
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

// The system takes a path up to its first NUL: one with a NUL inside would name the file of its
// front part.
bool TWin32Files::FileExists(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) return false;
  // Wide, as every name the system gave converts back to its own units (half a pair included).
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether the path led to the open file other than as its own entry: through a link on the way or
// at the name, or to a file with a second name. The entry of the name is opened as itself in its
// pinned folder, checked as a write checks it, and must be the very file that was read; what cannot
// be told counts as a link.
static bool ReachedThroughLink(HANDLE read, std::string_view path) {
  TWriteTarget target;
  if (PinWriteTarget(path, &target).Failed()) return true;
  const TUniqueFile entry = target.folder.OpenFile(target.wide_name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN);
  if (!entry || CheckPlainEntry(entry.get(), target.folder, target.wide_name).Failed()) return true;
  BY_HANDLE_FILE_INFORMATION read_info{};
  BY_HANDLE_FILE_INFORMATION entry_info{};
  if (!::GetFileInformationByHandle(read, &read_info) || !::GetFileInformationByHandle(entry.get(), &entry_info)) {
    return true;
  }
  return read_info.dwVolumeSerialNumber != entry_info.dwVolumeSerialNumber ||
         read_info.nFileIndexHigh != entry_info.nFileIndexHigh || read_info.nFileIndexLow != entry_info.nFileIndexLow;
}

// Editors and sync tools keep a file open for writing and share it fully: reading alongside
// them is allowed, so that the operator's rows are not taken for missing. A pipe's server learns
// who reads, but cannot act as the elevated reader.
TFileRead TWin32Files::ReadWholeFile(std::string_view path, std::uint64_t max_bytes) const {
  if (path.find('\0') != std::string_view::npos) return {{}, Win32FileError(ERROR_INVALID_NAME)};
  const std::wstring name = Wide(path);
  TUniqueFile file(::CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                 nullptr));
  if (!file) return {{}, LastError()};
  // Before a byte is read: a device or a pipe would give what its other end wants, or wait.
  if (TFileError refused = CheckDiskFile(file.get()); refused.Failed()) return {{}, refused};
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
  return {std::move(bytes), {}, OthersMayChange(file.get()), ReachedThroughLink(file.get(), path)};
}

TFileError TWin32Files::ReplaceWholeFile(std::string_view path, std::string_view bytes) {
  TWriteTarget target;
  if (TFileError refused = PinWriteTarget(path, &target); refused.Failed()) return refused;
  const TPinnedFolder& folder = target.folder;
  // The old file is looked at through a handle on the entry itself: a link is never followed. Its
  // access list and owner go to the new file. Asking for the right to delete it, a file held open
  // without sharing fails here and not halfway.
  DWORD attributes = 0;
  PSECURITY_DESCRIPTOR old_security = nullptr;
  PSID old_owner = nullptr;
  PACL old_access = nullptr;
  bool replacing = false;
  {
    DWORD code = 0;
    const TUniqueFile old =
        folder.OpenFile(target.wide_name, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, FILE_OPEN, 0, 0,
                        nullptr, &code);
    if (!old && code != ERROR_FILE_NOT_FOUND) return Win32FileError(code);
    if (old) {
      if (TFileError refused = CheckPlainEntry(old.get(), folder, target.wide_name); refused.Failed()) return refused;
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
  const std::wstring temporary = TemporaryName(target.wide_name, ::GetCurrentProcessId());
  if (temporary.empty()) return {ERROR_INTERNAL_ERROR, "The system's random generator did not answer"};
  // The old file's attributes (hidden, archive, ...) on the new one.
  const DWORD kept = replacing ? (attributes & kKeptAttributes) : 0;
  DWORD code = 0;
  TUniqueFile file = folder.OpenFile(temporary, GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0,
                                     FILE_CREATE, FILE_NON_DIRECTORY_FILE, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL,
                                     nullptr, &code);
  if (!file) {
    const TFileError error = Win32FileError(code);
    return code == ERROR_FILE_EXISTS ? WhyInTheWay(folder, temporary, error) : error;
  }
  if (TFileError refused = CheckPlainEntry(file.get(), folder, temporary); refused.Failed()) {
    return Refuse(file.get(), refused);
  }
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
  // Into the old file's place in the pinned folder, by its bare name.
  if (const DWORD failed = folder.RenameOver(file.get(), target.wide_name); failed != 0) {
    return Refuse(file.get(), Win32FileError(failed));
  }
  return {};
}

TFileError TWin32Files::CreateNewFile(std::string_view path, std::string_view bytes, TFileAccess access) {
  TWriteTarget target;
  if (TFileError refused = PinWriteTarget(path, &target); refused.Failed()) return refused;
  TUniqueLocal descriptor;
  if (access == TFileAccess::AdministratorsOnly) {
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(kAdministratorsOnlySddl, SDDL_REVISION_1, &made,
                                                                nullptr)) {
      return LastError();
    }
    descriptor.reset(made);
  }
  // A new entry only: a link of the name counts as a file that exists, and is never followed.
  DWORD code = 0;
  TUniqueFile file = target.folder.OpenFile(target.wide_name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                                            FILE_ATTRIBUTE_NORMAL, descriptor.get(), &code);
  if (!file) return Win32FileError(code);
  if (TFileError refused = CheckPlainEntry(file.get(), target.folder, target.wide_name); refused.Failed()) {
    return Refuse(file.get(), refused);
  }
  return WriteToDisk(file.get(), bytes);
}

TFileError TWin32Files::AppendToFile(std::string_view path, std::string_view bytes, TAppendStart start) {
  TWriteTarget target;
  if (TFileError refused = PinWriteTarget(path, &target); refused.Failed()) return refused;
  const TPinnedFolder& folder = target.folder;
  // Opened as it is, or made new; never made through a link that names a missing file.
  TUniqueFile file;
  bool made = false;
  DWORD code = 0;
  for (int attempt = 0; attempt < 3 && !file; ++attempt) {
    // Appending only: every write lands at the end, also when another writer appends meanwhile.
    // Reading too, for the last byte before an append on a new line.
    file = folder.OpenFile(target.wide_name, kAppendAccess, kShareAll, FILE_OPEN, 0, 0, nullptr, &code);
    if (file || code != ERROR_FILE_NOT_FOUND) break;
    file = folder.OpenFile(target.wide_name, kAppendAccess | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE,
                           FILE_ATTRIBUTE_NORMAL, nullptr, &code);
    made = file.valid();
    if (!file && code != ERROR_FILE_EXISTS) break;
  }
  if (!file) {
    // A name that exists and yet opens as missing is a link to nothing (Wine follows a Unix one).
    return code == ERROR_FILE_EXISTS ? WhyInTheWay(folder, target.wide_name, FileIsALinkError())
                                     : Win32FileError(code);
  }
  DWORD reparse_tag = 0;
  if (TFileError refused = CheckPlainEntry(file.get(), folder, target.wide_name, &reparse_tag); refused.Failed()) {
    return made ? Refuse(file.get(), refused) : refused;
  }
  if (reparse_tag != 0) {
    // A cloud placeholder or the like: opened as the reparse point itself, its filter was passed
    // by. Opened again through the same handle, the filter gives the file; checked again, as what
    // the reparse point says may have changed meanwhile.
    TUniqueFile through_filter(
        ::ReOpenFile(file.get(), kAppendAccess, kShareAll, SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
    if (!through_filter) return LastError();
    if (TFileError refused = CheckPlainEntry(through_filter.get(), folder, target.wide_name); refused.Failed()) {
      return refused;
    }
    file = std::move(through_filter);
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return LastError();
  const auto before = static_cast<std::uint64_t>(size.QuadPart);
  std::string_view line_end;
  if (start == TAppendStart::OnANewLine) {
    if (TFileError failed = LineEndBefore(file.get(), before, &line_end); failed.Failed()) return failed;
  }
  if (line_end.empty()) return AppendWhole(file.get(), before, bytes);
  // In one write: the line end and the line go in together or not at all.
  std::string text(line_end);
  text.append(bytes);
  return AppendWhole(file.get(), before, text);
}

TFileError TWin32Files::RemoveFileHolding(std::string_view path, std::string_view bytes) {
  TWriteTarget target;
  if (TFileError refused = PinWriteTarget(path, &target); refused.Failed()) return refused;
  // A folder opens too, and is refused by the check as what it is. Shared for reading only: nobody writes, renames or deletes it between the comparison and the
  // deletion, and a holder that writes it or does not share deleting stops the open.
  DWORD code = 0;
  const TUniqueFile file = target.folder.OpenFile(target.wide_name, GENERIC_READ | DELETE | FILE_READ_ATTRIBUTES,
                                                  FILE_SHARE_READ, FILE_OPEN, 0, 0, nullptr, &code);
  if (!file) return Win32FileError(code);
  DWORD reparse_tag = 0;
  if (TFileError refused = CheckPlainEntry(file.get(), target.folder, target.wide_name, &reparse_tag);
      refused.Failed()) {
    return refused;
  }
  // A placeholder opened as its reparse point gives no bytes of its own to compare.
  if (reparse_tag != 0) return FileChangedError();
  std::string held;
  char buffer[64 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return LastError();
    if (read == 0) break;
    held.append(buffer, read);
    if (held.size() > bytes.size()) return FileChangedError();
  }
  if (held != bytes) return FileChangedError();
  if (!DeleteThroughHandle(file.get())) return LastError();
  return {};
}
