// Whose entries are read, the profiles, and each user's hive: opened where the system has it, or
// loaded for the read and unloaded whatever happens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "tests/support/memory_workstation.h"
#include "user_profiles/user_profiles.h"

namespace {

constexpr std::string_view kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

TEST(IsUserSid, TellsPeoplesAccountsFromTheSystemsAndFromGarbage) {
  const std::pair<std::string_view, bool> cases[] = {
      {"S-1-5-21-1004336348-1177238915-682003330-1001", true},
      {"S-1-5-21-0-0-0-1000", true},
      {"S-1-12-1-1234567890-1234567890-1234567890-1234567890", true},  // Entra ID
      {"S-1-5-18", false},
      {"S-1-5-19", false},
      {"S-1-5-20", false},
      {".DEFAULT", false},
      {"S-1-5-32-544", false},  // the administrators' group
      {"S-1-5-21-1-2-3", false},  // a domain, no account
      {"S-1-5-21-1-2-3-1001_Classes", false},
      {"S-1-5-21-1-2-3-1001\\..\\S-1-5-18", false},
      {"S-1-5-21-1-2-3-", false},
      {"S-1-5-21-1-2-3-99999999999", false},
      {"", false},
  };
  for (const auto& [sid, user] : cases) EXPECT_EQ(IsUserSid(sid), user) << sid;
}

TEST(DecideUserScope, TheSystemCoversEveryoneAndOnlyAdministratorsMayAsk) {
  const TCallerAnswer system{{"S-1-5-18", true}, {}};
  const TCallerAnswer administrator{{"S-1-5-21-1-2-3-500", true}, {}};
  const TCallerAnswer user{{"S-1-5-21-1-2-3-1001", false}, {}};
  const TCallerAnswer unknown{{}, {kErrorAccessDenied, "OpenProcessToken"}};
  struct TCase {
    const char* what;
    const TCallerAnswer& caller;
    bool asked;
    TUserScope scope;
    bool refused;
  };
  const TCase cases[] = {
      {"system", system, false, TUserScope::EveryUser, false},
      {"system asking", system, true, TUserScope::EveryUser, false},
      {"administrator", administrator, false, TUserScope::Caller, false},
      {"administrator asking", administrator, true, TUserScope::EveryUser, false},
      {"user", user, false, TUserScope::Caller, false},
      {"user asking", user, true, TUserScope::Caller, true},
      {"unknown", unknown, false, TUserScope::Caller, false},
      {"unknown asking", unknown, true, TUserScope::Caller, true},
  };
  for (const TCase& c : cases) {
    const TUserScopeDecision decision = DecideUserScope(c.caller, c.asked);
    EXPECT_EQ(decision.scope, c.scope) << c.what;
    EXPECT_EQ(decision.refused.has_value(), c.refused) << c.what;
    if (decision.refused) {
      EXPECT_NE(decision.refused->find("administrator"), std::string::npos) << c.what;
    }
  }
}

class UserProfilesTest : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  void AddProfile(const std::string& sid, const std::string& folder) {
    PutRegistryValue(registry_, TRootKey::LocalMachine, std::string(kProfileListKey) + "\\" + sid, "ProfileImagePath",
                     kRegExpandSz, folder + std::string(1, '\0'));
  }
  // A signed-out user: a hive file in the profile's folder, with one Run value.
  void AddHiveFile(const std::string& folder, const std::string& name, const std::string& command) {
    TMemoryRegistry& file = user_hives_.AddHiveFile(folder + "\\NTUSER.DAT");
    PutRegistryText(file, TRootKey::LocalMachine, std::string(kRun), name, command);
  }
  static std::optional<std::string> Environment(std::string_view name) {
    if (name == "SystemDrive") return std::string("C:");
    return std::nullopt;
  }
};

TEST_F(UserProfilesTest, ListsTheUsersProfilesWithTheirFoldersAndAccounts) {
  AddProfile("S-1-5-18", "%systemroot%\\system32\\config\\systemprofile");
  AddProfile("S-1-5-21-1-2-3-1001", "%SystemDrive%\\Users\\ann");
  AddProfile("S-1-5-21-1-2-3-1002", "C:\\Users\\bob");
  AddProfile("S-1-5-21-1-2-3-1003", "");
  user_hives_.AddAccount("S-1-5-21-1-2-3-1001", "WS\\ann");
  const TUserProfileList list = ReadUserProfiles(Environment);
  ASSERT_EQ(list.profiles.size(), 2u);
  EXPECT_EQ(list.profiles[0].sid, "S-1-5-21-1-2-3-1001");
  EXPECT_EQ(list.profiles[0].folder, "C:\\Users\\ann");
  EXPECT_EQ(list.profiles[0].account, "WS\\ann");
  // An account that no longer resolves is named by its folder.
  EXPECT_EQ(list.profiles[1].account, "bob");
  ASSERT_EQ(list.not_read.size(), 1u);
  EXPECT_NE(list.not_read[0].find("S-1-5-21-1-2-3-1003"), std::string::npos);
}

// A domain controller that does not answer: the lookup of its account never comes back, and the
// listing goes on without it, naming that user by the folder, the others as before.
TEST_F(UserProfilesTest, AnAccountLookupThatNeverAnswersIsWaitedForOnlyUntilTheBound) {
  constexpr char kCarol[] = "S-1-5-21-7-7-7-1104";
  AddProfile("S-1-5-21-1-2-3-1001", "C:\\Users\\ann");
  AddProfile(kCarol, "C:\\Users\\carol");
  user_hives_.AddAccount(kCarol, "CORP\\carol");
  user_hives_.AddAccount("S-1-5-21-1-2-3-1001", "WS\\ann");
  user_hives_.HangAccountLookup(kCarol);
  const auto accounts = [&](std::chrono::milliseconds bound) {
    std::vector<std::pair<std::string, std::string>> named;
    for (const TUserProfile& profile : ReadUserProfiles(Environment, bound).profiles) {
      named.emplace_back(profile.sid, profile.account);
    }
    return named;
  };
  using TNamed = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(accounts(std::chrono::milliseconds(50)), (TNamed{{"S-1-5-21-1-2-3-1001", "WS\\ann"}, {kCarol, "carol"}}));
  EXPECT_TRUE(AccountLookupsBlocked());
  // A second listing neither waits on the lookup still in its call nor starts another: a whole
  // bound (here all of it) goes by, and carol is named by her folder at once.
  EXPECT_EQ(accounts(std::chrono::hours(1))[1].second, "carol");
  user_hives_.ReleaseAccountLookups();
  // Once it answered (its thread runs on by itself), the next listing names the user again, and
  // nothing is left in a call.
  for (int tries = 0; tries < 10000 && AccountLookupsBlocked(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(AccountLookupsBlocked());
  EXPECT_EQ(accounts(kAccountLookupBound)[1].second, "CORP\\carol");
  EXPECT_FALSE(AccountLookupsBlocked());
}

// A mandatory profile keeps its hive as NTUSER.MAN, which the system loads in NTUSER.DAT's place.
TEST_F(UserProfilesTest, AMandatoryProfilesHiveIsReadFromNtuserMan) {
  struct TCase {
    const char* what;
    std::vector<std::string> files;  // hive files in the profile's folder, each with a Run value named by it
    std::string read;                // the Run value read, none where nothing is
  };
  const TCase cases[] = {
      {"mandatory", {"NTUSER.MAN"}, "NTUSER.MAN"},
      {"mandatory, with a NTUSER.DAT left beside it", {"NTUSER.DAT", "ntuser.man"}, "ntuser.man"},
      {"ordinary", {"NTUSER.DAT"}, "NTUSER.DAT"},
  };
  for (const TCase& c : cases) {
    const TUserProfile kiosk{"S-1-5-21-1-2-3-1010", std::string("C:\\Users\\") + c.what, "kiosk"};
    for (const std::string& file : c.files) {
      TMemoryRegistry& hive = user_hives_.AddHiveFile(kiosk.folder + "\\" + file);
      PutRegistryText(hive, TRootKey::LocalMachine, std::string(kRun), file, "C:\\kiosk.exe");
    }
    const TUserHiveOpen open = OpenUserHive(kiosk);
    ASSERT_TRUE(open.hive) << c.what << ": " << open.not_read;
    EXPECT_TRUE(open.hive->LoadedHere()) << c.what;
    const std::vector<TStartupEntry> entries = ListUserStartupEntries(open.hive->Keys());
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].value_name, c.read) << c.what;
  }
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

// A NTUSER.MAN that is there but cannot be loaded is the user's hive all the same: the system
// would not fall back to a NTUSER.DAT beside it, and neither is it read.
TEST_F(UserProfilesTest, AMandatoryHiveThatCannotBeLoadedIsNamedNotReplaced) {
  const TUserProfile kiosk{"S-1-5-21-1-2-3-1011", "C:\\Users\\kiosk", "kiosk"};
  user_hives_.AddGarbageFile(kiosk.folder + "\\NTUSER.MAN");
  AddHiveFile(kiosk.folder, "Stale", "C:\\stale.exe");
  const TUserHiveOpen open = OpenUserHive(kiosk);
  EXPECT_FALSE(open.hive);
  EXPECT_NE(open.not_read.find("NTUSER.MAN\" cannot be loaded: it is no registry hive"), std::string::npos)
      << open.not_read;
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

TEST_F(UserProfilesTest, ASignedOutUsersHiveIsLoadedForTheReadAndUnloadedAfter) {
  const TUserProfile bob{"S-1-5-21-1-2-3-1002", "C:\\Users\\bob", "bob"};
  AddHiveFile(bob.folder, "Chat", "C:\\chat\\chat.exe");
  {
    TUserHiveOpen open = OpenUserHive(bob);
    ASSERT_TRUE(open.hive) << open.not_read;
    EXPECT_TRUE(open.hive->LoadedHere());
    EXPECT_EQ(open.hive->Keys().key_name, LoadedHiveName(bob.sid));
    const std::vector<TStartupEntry> entries = ListUserStartupEntries(open.hive->Keys());
    ASSERT_EQ(entries.size(), 1u);
    // Named as the user's key, whatever the name it is loaded under; opened where it is loaded.
    EXPECT_EQ(entries[0].key, "HKEY_USERS\\S-1-5-21-1-2-3-1002\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(entries[0].root, TRootKey::Users);
    EXPECT_EQ(entries[0].path, LoadedHiveName(bob.sid) + "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(entries[0].user_sid, bob.sid);
    EXPECT_EQ(entries[0].row, "c:\\chat\\chat.exe");
  }
  EXPECT_TRUE(user_hives_.Loaded().empty());
  EXPECT_FALSE(registry_.OpenKey(TRootKey::Users, LoadedHiveName(bob.sid), TKeyAccess::Read).Ok());
}

TEST_F(UserProfilesTest, ASignedInUsersHiveIsReadWhereTheSystemHasItAndLeftLoaded) {
  const TUserProfile ann{"S-1-5-21-1-2-3-1001", "C:\\Users\\ann", "WS\\ann"};
  PutRegistryText(registry_, TRootKey::Users, ann.sid + "\\" + std::string(kRun), "Sync", "C:\\sync.exe");
  {
    TUserHiveOpen open = OpenUserHive(ann);
    ASSERT_TRUE(open.hive);
    EXPECT_FALSE(open.hive->LoadedHere());
    const auto entries = ListUserStartupEntries(open.hive->Keys());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key.substr(0, 30), "HKEY_USERS\\S-1-5-21-1-2-3-1001");
  }
  EXPECT_TRUE(registry_.OpenKey(TRootKey::Users, ann.sid, TKeyAccess::Read).Ok());
}

TEST_F(UserProfilesTest, AHiveThatCannotBeLoadedIsNamedWithItsUser) {
  const TUserProfile garbage{"S-1-5-21-1-2-3-1004", "C:\\Users\\eve", "eve"};
  user_hives_.AddGarbageFile("C:\\Users\\eve\\NTUSER.DAT");
  const TUserProfile missing{"S-1-5-21-1-2-3-1005", "C:\\Users\\gone", "gone"};
  const TUserProfile held{"S-1-5-21-1-2-3-1006", "C:\\Users\\held", "held"};
  AddHiveFile(held.folder, "A", "a.exe");
  user_hives_.HoldFile("C:\\Users\\held\\NTUSER.DAT", true);
  const TUserProfile linked{"S-1-5-21-1-2-3-1007", "C:\\Users\\mallory", "mallory"};
  AddHiveFile(linked.folder, "B", "b.exe");
  user_hives_.MakeLink("C:\\Users\\mallory\\NTUSER.DAT");
  for (const auto& [profile, why] : {std::pair{garbage, "no registry hive"}, std::pair{missing, "not there"},
                                     std::pair{held, "holds it open"}, std::pair{linked, "never followed"}}) {
    const TUserHiveOpen open = OpenUserHive(profile);
    EXPECT_FALSE(open.hive) << profile.account;
    EXPECT_NE(open.not_read.find(profile.sid), std::string::npos) << open.not_read;
    EXPECT_NE(open.not_read.find(why), std::string::npos) << open.not_read;
  }
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

// The program's name for a signed-out user's hive is taken: by a copy killed while it read (no
// running copy's mark), which is unloaded and said so, the user read as usual; by a running copy,
// which keeps it; by a leftover another program holds a key of, which is named as that.
TEST_F(UserProfilesTest, AHiveLeftLoadedIsUnloadedOnlyWhereNoRunningCopyHoldsIt) {
  const TUserProfile bob{"S-1-5-21-1-2-3-1002", "C:\\Users\\bob", "WS\\bob"};
  const std::string file = "C:\\Users\\bob\\NTUSER.DAT";
  const std::string mount = LoadedHiveName(bob.sid);
  AddHiveFile(bob.folder, "Chat", "C:\\chat\\chat.exe");
  {
    user_hives_.LeaveLoaded(mount, file);
    const TUserHiveOpen open = OpenUserHive(bob);
    ASSERT_TRUE(open.hive) << open.not_read;
    EXPECT_TRUE(open.hive->LoadedHere());
    EXPECT_EQ(ListUserStartupEntries(open.hive->Keys()).size(), 1u);
    EXPECT_EQ(open.unloaded_left_behind, "Unloaded HKEY_USERS\\OrvellaSetup_S-1-5-21-1-2-3-1002: the registry hive of "
                                         "the user WS\\bob (S-1-5-21-1-2-3-1002), left loaded by a copy of the program "
                                         "that ended.");
    EXPECT_EQ(open.not_read, "");
  }
  EXPECT_TRUE(user_hives_.Loaded().empty());
  {
    TMemoryUserHives running(user_hives_);
    ASSERT_FALSE(running.Load(mount, file).Failed());
    const TUserHiveOpen open = OpenUserHive(bob);
    EXPECT_FALSE(open.hive);
    EXPECT_EQ(open.unloaded_left_behind, "");
    EXPECT_NE(open.not_read.find("another copy of the program has it loaded (system error 183 in RegLoadKey)"),
              std::string::npos) << open.not_read;
    EXPECT_TRUE(registry_.OpenKey(TRootKey::Users, mount, TKeyAccess::Read).Ok());
    ASSERT_FALSE(running.Unload(mount).Failed());
  }
  {
    user_hives_.LeaveLoaded(mount, file);
    user_hives_.HoldKeyOpen(mount, true);
    const TUserHiveOpen open = OpenUserHive(bob);
    EXPECT_FALSE(open.hive);
    EXPECT_EQ(open.not_read.find("another copy"), std::string::npos) << open.not_read;
    EXPECT_NE(open.not_read.find("left it loaded as HKEY_USERS\\OrvellaSetup_S-1-5-21-1-2-3-1002, and it cannot be "
                                 "unloaded while another program holds a key of it open (system error 5 in RegUnLoadKey)"),
              std::string::npos) << open.not_read;
    EXPECT_TRUE(registry_.OpenKey(TRootKey::Users, mount, TKeyAccess::Read).Ok());
  }
}

// The machine's locations alone, for a caller whose own hive is no user's.
TEST_F(UserProfilesTest, AMachineOnlyWalkLeavesTheCallersHiveOut) {
  PutRegistryText(registry_, TRootKey::CurrentUser, std::string(kRun), "Own", "C:\\own.exe");
  PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kRun), "Machine", "C:\\machine.exe");
  const auto entries = ListStartupEntries(TStartupScope::Listed, TStartupRoots::MachineOnly);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].row, "c:\\machine.exe");
  EXPECT_EQ(ListStartupEntries().size(), 2u);
}

}  // namespace
