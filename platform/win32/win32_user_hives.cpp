#include "platform/win32/win32_user_hives.h"

#include "platform/win32/windows_api.h"

#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/win32_single_instance.h"

namespace {

TSystemError Error(DWORD code, const char* operation) {
  // A privilege the token lacks is refused access, whatever number the system gives it.
  if (code == ERROR_NOT_ALL_ASSIGNED || code == ERROR_PRIVILEGE_NOT_HELD) {
    return {static_cast<std::int32_t>(code), operation, TErrorKind::AccessDenied};
  }
  return {static_cast<std::int32_t>(code), operation};
}

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The backup and restore privileges enabled on the process token for as long as this lives, then
// put back as they were: loading a hive needs both, and nothing else of the program should hold them.
class TScopedHivePrivileges {
 public:
  TScopedHivePrivileges() {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put())) {
      error_ = Error(::GetLastError(), "OpenProcessToken");
      return;
    }
    struct {
      DWORD count;
      LUID_AND_ATTRIBUTES privileges[2];
    } wanted{2, {}};
    const wchar_t* names[] = {L"SeBackupPrivilege", L"SeRestorePrivilege"};
    for (int i = 0; i < 2; ++i) {
      if (!::LookupPrivilegeValueW(nullptr, names[i], &wanted.privileges[i].Luid)) {
        error_ = Error(::GetLastError(), "LookupPrivilegeValue");
        return;
      }
      wanted.privileges[i].Attributes = SE_PRIVILEGE_ENABLED;
    }
    DWORD size = sizeof previous_;
    const BOOL adjusted = ::AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted),
                                                  sizeof previous_, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_),
                                                  &size);
    // It succeeds also when the token holds neither privilege; then it says so here.
    const DWORD code = ::GetLastError();
    if (!adjusted || code != ERROR_SUCCESS) {
      error_ = Error(code, "AdjustTokenPrivileges");
      if (adjusted) Restore();
      return;
    }
    adjusted_ = true;
  }
  ~TScopedHivePrivileges() {
    if (adjusted_) Restore();
  }
  TScopedHivePrivileges(const TScopedHivePrivileges&) = delete;
  TScopedHivePrivileges& operator=(const TScopedHivePrivileges&) = delete;

  const TSystemError& Failure() const { return error_; }

 private:
  void Restore() {
    ::AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0, nullptr,
                            nullptr);
  }

  TUniqueHandle token_;
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[2];
  } previous_{};
  bool adjusted_ = false;
  TSystemError error_;
};

// The service the console stop unloads through; one at a time. The handler runs on a thread of its
// own and holds the mutex while it uses the service, so that the service is not destroyed under it:
// taking the handler off does not wait for a call already running.
std::mutex g_stop_mutex;
TWin32UserHives* g_stop_target = nullptr;
std::atomic<TBeforeHivesStop> g_before_stop{nullptr};

// The hive file must be there (RegLoadKey makes an empty hive where it is not: nothing is ever
// written into a user's profile) and must be the profile's own file: a folder is no hive, and a
// link (a symbolic link, a junction, or a second name of another file) that a user made would
// have another file's keys read as theirs, and cleaned there. Asked of the file itself, opened for
// its attributes only, which the system's own hold on a signed-in user's hive does not refuse.
TSystemError CheckHiveFile(const std::u16string& file) {
  const TUniqueFile handle(::CreateFileW(Wide(file), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
  if (!handle) return Error(::GetLastError(), "CreateFile");
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle.get(), &information)) {
    return Error(::GetLastError(), "GetFileInformationByHandle");
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {kErrorNotRegistryFile, "RegLoadKey"};
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || information.nNumberOfLinks > 1) {
    return {kErrorFileIsALink, "RegLoadKey"};
  }
  return {};
}

// A loaded hive's mark, taken by this process, or why it is not this process's to take.
struct TMark {
  TLockPtr lock;
  bool held_by_another = false;  // a running copy holds it (or an object of another kind has the name)
  TSystemError error;            // it cannot be made, and nobody is known to hold it
};

// The mark of the hive below HKEY_USERS\<name>. Registry names ignore letter case and object
// names do not: the mark is named by the name in capitals.
TMark TakeMark(const std::u16string& name) {
  std::wstring upper(name.begin(), name.end());
  if (!upper.empty()) ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  const std::wstring mark_name = L"OrvellaSetupHive_" + upper;
  // The lock as made, kept unless another holds the name.
  const auto taken = [](TNamedLock& made, bool held_by_another) {
    TMark mark;
    mark.held_by_another = held_by_another;
    if (!held_by_another) {
      mark.lock = std::move(made.lock);
      mark.error = made.error;
    }
    return mark;
  };
  if (std::optional<TNamedLock> made = CreateAdministratorsMutex(L"OrvellaSetupHives", L"OrvellaHives", mark_name)) {
    return taken(*made, made->already_existed || made->error.Kind() == TErrorKind::Exists);
  }
  // No private namespace here: the machine-wide name, which every session sees. One that exists
  // and may not be opened is another account's, and taken as held.
  TNamedLock made = TWin32SingleInstance().CreateNamedLock(
      WideToAnsi(u"Global\\" + std::u16string(mark_name.begin(), mark_name.end())));
  return taken(made, made.already_existed || made.error.Kind() == TErrorKind::Exists ||
                         made.error.Kind() == TErrorKind::AccessDenied);
}

bool SameName(const std::u16string& a, const std::u16string& b) {
  return ::CompareStringOrdinal(Wide(a), -1, Wide(b), -1, TRUE) == CSTR_EQUAL;
}

using TNtUnloadKey2 = LONG(NTAPI*)(POBJECT_ATTRIBUTES, ULONG);
constexpr ULONG kRegForceUnload = 1;

}  // namespace

void SetBeforeHivesStop(TBeforeHivesStop first) noexcept { g_before_stop.store(first); }

BOOL WINAPI UnloadUserHivesOnConsoleStop(DWORD event) {
  if (const TBeforeHivesStop first = g_before_stop.load()) first(event);
  const std::lock_guard lock(g_stop_mutex);
  if (g_stop_target != nullptr) static_cast<void>(g_stop_target->UnloadAllForStop());
  // Not handled: the system goes on to end the process, as it would have without this handler.
  return FALSE;
}

TWin32UserHives::TWin32UserHives() {
  const std::lock_guard lock(g_stop_mutex);
  if (g_stop_target == nullptr) {
    g_stop_target = this;
    ::SetConsoleCtrlHandler(UnloadUserHivesOnConsoleStop, TRUE);
  }
}

TWin32UserHives::~TWin32UserHives() {
  {
    const std::lock_guard lock(g_stop_mutex);
    if (g_stop_target == this) {
      g_stop_target = nullptr;
      ::SetConsoleCtrlHandler(UnloadUserHivesOnConsoleStop, FALSE);
    }
  }
  static_cast<void>(UnloadAllForStop());
}

TSystemError TWin32UserHives::Load(std::string_view name, std::string_view file) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return Error(ERROR_INVALID_PARAMETER, "RegLoadKey");
  const std::u16string wide_name = AnsiToWide(name);
  const std::u16string wide_file = AnsiToWide(file);
  const std::lock_guard lock(mutex_);
  if (stopping_) return Error(ERROR_OPERATION_ABORTED, "RegLoadKey");
  // Marked before it is loaded, so that no copy ever finds it loaded and unmarked while this one
  // runs; a hive that could not be marked is not loaded.
  TMark mark = TakeMark(wide_name);
  if (mark.held_by_another) return Error(ERROR_ALREADY_EXISTS, "RegLoadKey");
  if (!mark.lock) return mark.error;
  // A name taken below HKEY_USERS is another's hive (a signed-in user's, another copy's): never
  // loaded over, never unloaded by this service but as a copy's that ended (UnloadLeftBehind).
  HKEY existing = nullptr;
  if (::RegOpenKeyExW(HKEY_USERS, Wide(wide_name), 0, KEY_READ, &existing) == ERROR_SUCCESS) {
    ::RegCloseKey(existing);
    return Error(ERROR_ALREADY_EXISTS, "RegLoadKey");
  }
  if (const TSystemError checked = CheckHiveFile(wide_file); checked.Failed()) return checked;
  const TScopedHivePrivileges privileges;
  if (privileges.Failure().Failed()) return privileges.Failure();
  const LSTATUS status = ::RegLoadKeyW(HKEY_USERS, Wide(wide_name), Wide(wide_file));
  if (status != ERROR_SUCCESS) {
    // Wine makes the key before it reads the file, and leaves it empty when the file is no hive;
    // the name was free before the call, so an empty key of that name now is that one.
    ::RegDeleteKeyW(HKEY_USERS, Wide(wide_name));
    return Error(static_cast<DWORD>(status), "RegLoadKey");
  }
  loaded_.push_back({wide_name, std::move(mark.lock)});
  return {};
}

TSystemError TWin32UserHives::UnloadLocked(const std::u16string& name, bool force) {
  const TScopedHivePrivileges privileges;
  if (privileges.Failure().Failed()) return privileges.Failure();
  LSTATUS status = ::RegUnLoadKeyW(HKEY_USERS, Wide(name));
  if (status == ERROR_SUCCESS || !force) {
    return status == ERROR_SUCCESS ? TSystemError{} : Error(static_cast<DWORD>(status), "RegUnLoadKey");
  }
  const auto unload = reinterpret_cast<TNtUnloadKey2>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtUnloadKey2")));
  if (unload == nullptr) return Error(static_cast<DWORD>(status), "RegUnLoadKey");
  std::u16string native = u"\\Registry\\User\\" + name;
  UNICODE_STRING text{static_cast<USHORT>(native.size() * sizeof(char16_t)),
                      static_cast<USHORT>(native.size() * sizeof(char16_t)),
                      reinterpret_cast<PWSTR>(native.data())};
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  const LONG forced = unload(&attributes, kRegForceUnload);
  if (forced < 0) return Error(::RtlNtStatusToDosError(forced), "NtUnloadKey2");
  return {};
}

TSystemError TWin32UserHives::Unload(std::string_view name) {
  const std::u16string wide_name = AnsiToWide(name);
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(loaded_.begin(), loaded_.end(),
                                  [&](const TLoaded& loaded) { return SameName(loaded.name, wide_name); });
  if (found == loaded_.end()) return Error(ERROR_FILE_NOT_FOUND, "RegUnLoadKey");
  // The mark goes with the entry, after the hive.
  const TSystemError error = UnloadLocked(found->name, false);
  if (!error.Failed()) loaded_.erase(found);
  return error;
}

TSystemError TWin32UserHives::UnloadLeftBehind(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return Error(ERROR_INVALID_PARAMETER, "RegUnLoadKey");
  const std::u16string wide_name = AnsiToWide(name);
  const std::lock_guard lock(mutex_);
  if (stopping_) return Error(ERROR_OPERATION_ABORTED, "RegUnLoadKey");
  if (std::any_of(loaded_.begin(), loaded_.end(), [&](const TLoaded& loaded) { return SameName(loaded.name, wide_name); })) {
    return Error(ERROR_ALREADY_EXISTS, "RegUnLoadKey");
  }
  // Held while the hive is unloaded, so that no copy starts to load it meanwhile; let go after.
  const TMark mark = TakeMark(wide_name);
  if (mark.held_by_another) return Error(ERROR_ALREADY_EXISTS, "RegUnLoadKey");
  if (!mark.lock) return mark.error;
  HKEY existing = nullptr;
  const LSTATUS opened = ::RegOpenKeyExW(HKEY_USERS, Wide(wide_name), 0, KEY_READ, &existing);
  if (opened != ERROR_SUCCESS) return Error(static_cast<DWORD>(opened), "RegUnLoadKey");
  ::RegCloseKey(existing);
  // Never forced: a key of it another program holds open stays that program's.
  return UnloadLocked(wide_name, false);
}

std::size_t TWin32UserHives::UnloadAllForStop() {
  const std::lock_guard lock(mutex_);
  stopping_ = true;
  std::erase_if(loaded_, [&](const TLoaded& loaded) { return !UnloadLocked(loaded.name, true).Failed(); });
  return loaded_.size();
}

TCallerAnswer TWin32UserHives::Caller() const {
  TCallerAnswer answer;
  TUniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    answer.error = Error(::GetLastError(), "OpenProcessToken");
    return answer;
  }
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size == 0 ? sizeof(TOKEN_USER) : size);
  if (!::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size)) {
    answer.error = Error(::GetLastError(), "GetTokenInformation");
    return answer;
  }
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    answer.error = Error(::GetLastError(), "ConvertSidToStringSid");
    return answer;
  }
  const TUniqueLocal text_owner(text);
  answer.account.sid = WideToAnsi(reinterpret_cast<const char16_t*>(text));
  // Whether the administrators' group is enabled in this token: elevated, not merely a member.
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!::AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, &administrators)) {
    answer.error = Error(::GetLastError(), "AllocateAndInitializeSid");
    return answer;
  }
  BOOL member = FALSE;
  const BOOL checked = ::CheckTokenMembership(nullptr, administrators, &member);
  const DWORD code = ::GetLastError();
  ::FreeSid(administrators);
  if (!checked) {
    answer.error = Error(code, "CheckTokenMembership");
    return answer;
  }
  answer.account.administrator = member != FALSE;
  return answer;
}

std::optional<std::string> TWin32UserHives::AccountName(std::string_view sid) const {
  PSID binary = nullptr;
  const std::u16string wide_sid = AnsiToWide(sid);
  if (!::ConvertStringSidToSidW(Wide(wide_sid), &binary)) return std::nullopt;
  const TUniqueLocal binary_owner(binary);
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use{};
  if (!::LookupAccountSidW(nullptr, binary, name, &name_size, domain, &domain_size, &use)) return std::nullopt;
  std::string account = WideToAnsi(reinterpret_cast<const char16_t*>(domain));
  if (!account.empty()) account += '\\';
  account += WideToAnsi(reinterpret_cast<const char16_t*>(name));
  return account;
}
