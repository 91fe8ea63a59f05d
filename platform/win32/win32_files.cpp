#include "platform/win32/win32_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

// CreateFile's failure is INVALID_HANDLE_VALUE, not null.
struct TFileHandleTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};
using TUniqueFile = TUniqueResource<TFileHandleTraits>;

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

// Removes the temporaries of earlier saves of this target whose process has ended.
void RemoveLeftoverTemporaries(const std::string& target) {
  const auto slash = target.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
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
  for (const std::string& leftover : leftovers) ::DeleteFileA(leftover.c_str());
}

// Memory the system allocated with LocalAlloc.
struct TLocalTraits {
  using THandle = HLOCAL;
  static HLOCAL Invalid() { return nullptr; }
  static void Close(HLOCAL memory) { ::LocalFree(memory); }
};
using TUniqueLocal = TUniqueResource<TLocalTraits>;

// Protected (nothing inherited from the folder): the system and the Administrators group have
// full control, users may read.
constexpr char kAdministratorsOnlySddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;BU)";

// The rights that let a holder change what a file says, or who may.
constexpr ACCESS_MASK kChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The accounts trusted to change a file the elevated program reads: the system, the
// Administrators group, TrustedInstaller, and whoever this process runs as.
class TTrustedAccounts {
 public:
  TTrustedAccounts() {
    DWORD size = sizeof system_;
    ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &size);
    size = sizeof administrators_;
    ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size);
    PSID installer = nullptr;
    if (::ConvertStringSidToSidA("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
      ::CopySid(sizeof installer_, installer_, installer);
      ::LocalFree(installer);
    }
    TUniqueHandle token;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) {
      DWORD length = 0;
      alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
      if (::GetTokenInformation(token.get(), TokenUser, user, sizeof user, &length)) {
        ::CopySid(sizeof self_, self_, reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
      }
    }
  }

  bool Trusts(PSID sid) const {
    for (const BYTE* trusted : {system_, administrators_, installer_, self_}) {
      if (::IsValidSid(const_cast<BYTE*>(trusted)) && ::EqualSid(sid, const_cast<BYTE*>(trusted))) return true;
    }
    return false;
  }

 private:
  BYTE system_[SECURITY_MAX_SID_SIZE] = {};
  BYTE administrators_[SECURITY_MAX_SID_SIZE] = {};
  BYTE installer_[SECURITY_MAX_SID_SIZE] = {};
  BYTE self_[SECURITY_MAX_SID_SIZE] = {};
};

// Whether anyone but the trusted accounts could change the open file: its owner may always change
// its access list, and any allowing entry for another account that carries a change right counts.
// What cannot be learnt counts as changeable.
bool OthersMayChange(HANDLE file) {
  static const TTrustedAccounts trusted;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  const TUniqueLocal held(descriptor);
  if (owner != nullptr && !trusted.Trusts(owner)) return true;
  if (dacl == nullptr) return true;  // no access list: everyone may do anything
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(dacl, index, &entry)) return true;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      return true;  // a kind of entry not weighed here
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kChangeRights) == 0) continue;
    if (!trusted.Trusts(const_cast<DWORD*>(&allowed->SidStart))) return true;
  }
  return false;
}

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
// them is allowed, so that the operator's rows are not taken for missing.
TFileRead TWin32Files::ReadWholeFile(std::string_view path, std::uint64_t max_bytes) const {
  TUniqueFile file(::CreateFileA(std::string(path).c_str(), GENERIC_READ | READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {{}, LastError()};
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
  const DWORD attributes = ::GetFileAttributesA(target.c_str());
  const bool replacing = attributes != INVALID_FILE_ATTRIBUTES;
  // Windows refuses to replace a read-only file; Wine does not, and Wine's ReplaceFile puts a file
  // in a folder's place. Refused here, both stay whole on both.
  if (replacing && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return {ERROR_ACCESS_DENIED, Win32ErrorText(ERROR_ACCESS_DENIED)};
  }
  if (replacing) {
    // ReplaceFile needs to delete the old file; asked first, a file held open elsewhere fails here
    // and not halfway (Wine's ReplaceFile leaves a file of its own behind when it fails there).
    TUniqueFile old(::CreateFileA(target.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!old) return LastError();
  }
  RemoveLeftoverTemporaries(target);
  const std::string temporary = TemporaryPath(target, ::GetCurrentProcessId());
  {
    // The old file's attributes (hidden, archive, ...) on the new one: Windows' ReplaceFile keeps
    // them anyway, Wine's does not.
    const DWORD kept = replacing ? (attributes & kKeptAttributes) : 0;
    TUniqueFile file(::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return LastError();
    if (!WriteAll(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
      TFileError error = LastError();
      file.reset();
      ::DeleteFileA(temporary.c_str());
      return error;
    }
  }
  // ReplaceFile keeps what the old file carried (its access list, owner, attributes); where there
  // is no old file, or it went meanwhile, the new one is moved into place.
  BOOL placed = FALSE;
  if (replacing) {
    // An access list that cannot be merged does not stop the save: the rows matter more.
    placed = ::ReplaceFileA(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                            nullptr);
  }
  if (!placed && (!replacing || ::GetLastError() == ERROR_FILE_NOT_FOUND)) {
    placed = ::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  if (!placed) {
    TFileError error = LastError();
    // Without a backup name, ReplaceFile can fail after the old file went
    // (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the new file then takes its place, or stays where it is,
    // never deleted while it is the only copy.
    const bool old_gone = replacing && ::GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (!old_gone) {
      ::DeleteFileA(temporary.c_str());
    } else if (::MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    return error;
  }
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
  TUniqueFile file(::CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastError();
  if (!WriteAll(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
    TFileError error = LastError();
    file.reset();
    ::DeleteFileA(target.c_str());
    return error;
  }
  return {};
}

TFileError TWin32Files::AppendToFile(std::string_view path, std::string_view bytes) {
  // Appending only: every write lands at the end, also when another writer appends meanwhile.
  TUniqueFile file(::CreateFileA(std::string(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastError();
  if (!WriteAll(file.get(), bytes)) return LastError();
  return {};
}
