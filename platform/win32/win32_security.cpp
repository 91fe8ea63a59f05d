#include "platform/win32/win32_security.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/win32_files.h"

namespace {

// The rights that let a holder change what a file says, or who may.
constexpr ACCESS_MASK kChangeRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// The accounts trusted to change a file the elevated program reads or starts: the system, the
// Administrators group, TrustedInstaller, the owner of the system folder, and (where the caller
// says so) whoever this process runs as. Whoever may change the system's own programs is trusted
// already: every elevated program runs them.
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
    ReadSystemFolderOwner();
  }

  bool Trusts(PSID sid, TSelf self) const {
    for (const BYTE* trusted : {system_, administrators_, installer_, system_folder_owner_}) {
      if (Is(sid, trusted)) return true;
    }
    return self == TSelf::Trusted && IsSelf(sid);
  }
  bool IsSelf(PSID sid) const { return Is(sid, self_); }

 private:
  static bool Is(PSID sid, const BYTE* account) {
    return ::IsValidSid(const_cast<BYTE*>(account)) && ::EqualSid(sid, const_cast<BYTE*>(account));
  }

  // Left invalid (trusting nobody more) when the folder cannot be read.
  void ReadSystemFolderOwner() {
    char folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryA(folder, sizeof folder);
    if (length == 0 || length > MAX_PATH) return;
    const TUniqueFile opened(::CreateFileA(folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened) return;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(opened.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
      return;
    }
    const TUniqueLocal held(descriptor);
    if (owner != nullptr && ::IsValidSid(owner)) ::CopySid(sizeof system_folder_owner_, system_folder_owner_, owner);
  }

  BYTE system_[SECURITY_MAX_SID_SIZE] = {};
  BYTE administrators_[SECURITY_MAX_SID_SIZE] = {};
  BYTE installer_[SECURITY_MAX_SID_SIZE] = {};
  BYTE self_[SECURITY_MAX_SID_SIZE] = {};
  BYTE system_folder_owner_[SECURITY_MAX_SID_SIZE] = {};
};

const TTrustedAccounts& Trusted() {
  static const TTrustedAccounts trusted;
  return trusted;
}

// An account as the operator can look it up: the common groups by name, always with the SID,
// which icacls takes as "*S-1-...". Never looked up in a domain: that may wait on the network.
std::string AccountText(PSID sid) {
  std::string text;
  char* sid_text = nullptr;
  if (::ConvertSidToStringSidA(sid, &sid_text)) {
    text = sid_text;
    ::LocalFree(sid_text);
  } else {
    text = "an account whose SID cannot be read";
  }
  static constexpr struct {
    WELL_KNOWN_SID_TYPE type;
    const char* name;
  } kNames[] = {{WinWorldSid, "Everyone"},
                {WinAuthenticatedUserSid, "Authenticated Users"},
                {WinBuiltinUsersSid, "Users"},
                {WinInteractiveSid, "INTERACTIVE"},
                {WinAnonymousSid, "ANONYMOUS LOGON"},
                {WinCreatorOwnerRightsSid, "OWNER RIGHTS"}};
  for (const auto& known : kNames) {
    if (::IsWellKnownSid(sid, known.type)) return std::string(known.name) + " (" + text + ")";
  }
  if (Trusted().IsSelf(sid)) return "the user this program runs as (" + text + ")";
  return text;
}

TAccessAnswer Changeable(std::string why) { return {TAccessVerdict::OthersMayChange, std::move(why)}; }
TAccessAnswer Unknown(std::string why) { return {TAccessVerdict::CannotTell, std::move(why)}; }

}  // namespace

TAccessAnswer WhoMayChangeDescribed(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK change_rights, TSelf self) {
  const TTrustedAccounts& trusted = Trusted();
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted)) return Unknown("its owner cannot be read");
  if (owner == nullptr) return Unknown("it has no owner");
  if (!trusted.Trusts(owner, self)) return Changeable("its owner is " + AccountText(owner));
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return Unknown("its access list cannot be read");
  }
  if (!present || dacl == nullptr) return Changeable("it has no access list, which lets everyone change it");
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!::GetAce(dacl, index, &entry)) return Unknown("an entry of its access list cannot be read");
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      return Unknown("its access list holds an entry of a kind this check does not weigh");
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & change_rights) == 0) continue;
    auto* sid = const_cast<DWORD*>(&allowed->SidStart);
    if (!trusted.Trusts(sid, self)) return Changeable("its access list lets " + AccountText(sid) + " change it");
  }
  return {TAccessVerdict::OnlyTrusted, {}};
}

TAccessAnswer WhoMayChange(HANDLE object, ACCESS_MASK change_rights, TSelf self) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = ::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) return Unknown("its access list cannot be read: " + Win32ErrorText(result));
  const TUniqueLocal held(descriptor);
  return WhoMayChangeDescribed(descriptor, change_rights, self);
}

bool OthersMayChange(HANDLE file) {
  return WhoMayChange(file, kChangeRights, TSelf::Trusted).verdict != TAccessVerdict::OnlyTrusted;
}
