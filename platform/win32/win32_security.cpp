#include "platform/win32/win32_security.h"

#include <aclapi.h>
#include <sddl.h>

namespace {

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

}  // namespace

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
