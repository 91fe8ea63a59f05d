// Who may change a program file or a folder on its way, weighed from access lists the test writes
// in SDDL: the same call the shell's check makes on each object's own descriptor.
#include "platform/win32/win32_security.h"

#include <gtest/gtest.h>

#include <string>

#include <aclapi.h>
#include <sddl.h>

namespace {

// The owner of the system folder: trusted by the check, and under Wine the user every test runs as.
std::string SystemFolderOwner() {
  char folder[MAX_PATH + 1] = {};
  ::GetSystemDirectoryA(folder, sizeof folder);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoA(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  char* text = nullptr;
  std::string answer;
  if (::ConvertSidToStringSidA(owner, &text)) {
    answer = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return answer;
}

std::string SelfSid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD length = 0;
  std::string answer;
  if (::GetTokenInformation(token, TokenUser, user, sizeof user, &length)) {
    char* text = nullptr;
    if (::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) {
      answer = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return answer;
}

TAccessAnswer Weigh(const std::string& sddl, ACCESS_MASK rights, TSelf self) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr))
      << sddl;
  if (descriptor == nullptr) return {};
  const TUniqueLocal held(descriptor);
  return WhoMayChangeDescribed(descriptor, rights, self);
}

constexpr char kInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr char kAdministratorsOnly[] = "(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

struct TWeighCase {
  const char* label;
  std::string sddl;
  ACCESS_MASK rights;
  TAccessVerdict verdict;
  const char* why = "";  // a part of the reason
};

TEST(Win32Security, OnlyTheTrustedAccountsMayChangeWhatIsStarted) {
  const TWeighCase cases[] = {
      {"administrators own it; users read", std::string("O:BAD:") + kAdministratorsOnly, kProgramRights,
       TAccessVerdict::OnlyTrusted},
      {"SYSTEM and TrustedInstaller own and change it",
       std::string("O:") + kInstaller + "D:(A;;FA;;;" + kInstaller + ")(A;;0x1301bf;;;SY)(A;;0x1200a9;;;BU)",
       kProgramRights, TAccessVerdict::OnlyTrusted},
      {"an ordinary user owns it", std::string("O:S-1-5-21-1-2-3-1001D:") + kAdministratorsOnly, kProgramRights,
       TAccessVerdict::OthersMayChange, "its owner is S-1-5-21-1-2-3-1001"},
      {"authenticated users may modify it (a folder made below C:\\)",
       std::string("O:BAD:") + kAdministratorsOnly + "(A;ID;0x1301bf;;;AU)", kProgramFolderRights,
       TAccessVerdict::OthersMayChange, "Authenticated Users (S-1-5-11)"},
      {"everyone may write it", std::string("O:BAD:") + kAdministratorsOnly + "(A;;0x2;;;WD)", kProgramRights,
       TAccessVerdict::OthersMayChange, "Everyone (S-1-1-0) change it"},
      {"a right handed on only", std::string("O:BAD:") + kAdministratorsOnly + "(A;OICIIO;FA;;;AU)(A;OICIIO;GA;;;CO)",
       kProgramFolderRights, TAccessVerdict::OnlyTrusted},
      {"a denying entry gives nothing", std::string("O:BAD:") + kAdministratorsOnly + "(D;;FA;;;WD)", kProgramRights,
       TAccessVerdict::OnlyTrusted},
      {"writing its attributes sets a reparse point",
       std::string("O:BAD:") + kAdministratorsOnly + "(A;;0x100;;;BU)", kProgramRights,
       TAccessVerdict::OthersMayChange},
      {"deleting it", std::string("O:BAD:") + kAdministratorsOnly + "(A;;SD;;;BU)", kProgramRights,
       TAccessVerdict::OthersMayChange},
      {"changing who may", std::string("O:BAD:") + kAdministratorsOnly + "(A;;WD;;;BU)", kProgramRights,
       TAccessVerdict::OthersMayChange},
      {"taking it", std::string("O:BAD:") + kAdministratorsOnly + "(A;;WO;;;BU)", kProgramRights,
       TAccessVerdict::OthersMayChange},
      {"all rights by the generic bit", std::string("O:BAD:") + kAdministratorsOnly + "(A;;GA;;;BU)", kProgramRights,
       TAccessVerdict::OthersMayChange},
      // A disk's root lets signed-in users make folders; that changes no way that exists.
      {"adding a subfolder to a folder above", std::string("O:SYD:") + kAdministratorsOnly + "(A;;0x4;;;AU)",
       kFolderAboveRights, TAccessVerdict::OnlyTrusted},
      {"adding a subfolder to the program's folder", std::string("O:SYD:") + kAdministratorsOnly + "(A;;0x4;;;AU)",
       kProgramFolderRights, TAccessVerdict::OthersMayChange},
      {"adding a file to the program's folder (a planted library)",
       std::string("O:SYD:") + kAdministratorsOnly + "(A;;0x2;;;AU)", kProgramFolderRights,
       TAccessVerdict::OthersMayChange},
      {"deleting what is in a folder above", std::string("O:SYD:") + kAdministratorsOnly + "(A;;0x40;;;AU)",
       kFolderAboveRights, TAccessVerdict::OthersMayChange},
      {"an empty access list lets nobody", "O:BAD:", kProgramRights, TAccessVerdict::OnlyTrusted},
  };
  for (const TWeighCase& c : cases) {
    SCOPED_TRACE(c.label);
    const TAccessAnswer answer = Weigh(c.sddl, c.rights, TSelf::NotTrusted);
    EXPECT_EQ(answer.verdict, c.verdict) << answer.why;
    EXPECT_NE(answer.why.find(c.why), std::string::npos) << answer.why;
    EXPECT_EQ(answer.why.empty(), c.verdict == TAccessVerdict::OnlyTrusted) << answer.why;
  }
}

// Made by hand: Wine's SDDL reader makes an empty list of "NO_ACCESS_CONTROL" and refuses object entries.
TEST(Win32Security, AMissingAccessListOrAnEntryNotWeighedCountsAsChangeable) {
  BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
  DWORD size = sizeof administrators;
  ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  BYTE everyone[SECURITY_MAX_SID_SIZE] = {};
  size = sizeof everyone;
  ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
  TAccessAnswer answer = WhoMayChangeDescribed(&descriptor, kProgramRights, TSelf::NotTrusted);
  EXPECT_EQ(answer.verdict, TAccessVerdict::OthersMayChange);
  EXPECT_NE(answer.why.find("no access list"), std::string::npos) << answer.why;

  alignas(ACL) BYTE list[256] = {};
  auto* acl = reinterpret_cast<ACL*>(list);
  ASSERT_TRUE(::InitializeAcl(acl, sizeof list, ACL_REVISION_DS));
  GUID object{};
  object.Data1 = 1;
  if (!::AddAccessAllowedObjectAce(acl, ACL_REVISION_DS, 0, FILE_READ_DATA, &object, nullptr, everyone)) {
    GTEST_SKIP() << "this system makes no object entry (error " << ::GetLastError() << ")";
  }
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  answer = WhoMayChangeDescribed(&descriptor, kProgramRights, TSelf::NotTrusted);
  EXPECT_EQ(answer.verdict, TAccessVerdict::CannotTell);
  EXPECT_NE(answer.why.find("does not weigh"), std::string::npos) << answer.why;
}

// An elevated administrator's programs without elevation run as the same user.
TEST(Win32Security, TheUserThisProgramRunsAsIsTrustedOnlyWhenAsked) {
  const std::string self = SelfSid();
  ASSERT_FALSE(self.empty());
  if (SystemFolderOwner() == self) {
    GTEST_SKIP() << "this system (Wine) lets " << self
                 << " own and change its own programs: that user is trusted as the system folder's owner";
  }
  const std::string sddl = "O:" + self + "D:(A;;FA;;;" + self + ")";
  EXPECT_EQ(Weigh(sddl, kProgramRights, TSelf::NotTrusted).verdict, TAccessVerdict::OthersMayChange);
  EXPECT_EQ(Weigh(sddl, kProgramRights, TSelf::Trusted).verdict, TAccessVerdict::OnlyTrusted);
}

TEST(Win32Security, TheSystemFoldersOwnerIsTrusted) {
  const std::string owner = SystemFolderOwner();
  ASSERT_FALSE(owner.empty());
  const std::string sddl = "O:" + owner + "D:(A;;FA;;;" + owner + ")(A;;0x1200a9;;;WD)";
  EXPECT_EQ(Weigh(sddl, kProgramRights, TSelf::NotTrusted).verdict, TAccessVerdict::OnlyTrusted);
}

}  // namespace
