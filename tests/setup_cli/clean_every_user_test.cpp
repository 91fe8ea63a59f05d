// clean, check and undo for every user (as the system, or with /allusers): each user's Run keys
// read through the user's hive, a signed-out user's loaded for the command and unloaded after;
// backups that name the user's key; and undo putting a value back into that user's hive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reversible_clean/registry_export.h"
#include "tests/setup_cli/cli_fixture.h"
#include "user_profiles/user_profiles.h"

namespace {

using namespace std::string_literals;

constexpr char kAnn[] = "S-1-5-21-1-2-3-1001";  // signed in
constexpr char kBob[] = "S-1-5-21-1-2-3-1002";  // signed out
constexpr char kBobHive[] = "C:\\Users\\bob\\NTUSER.DAT";
constexpr char kBackup[] = "D:\\Orvella\\startup-backup-20261215-090807-0001020304050607.reg";

class CleanEveryUserTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    files_.PutFile(kKeep, "c:\\kept.exe\r\n");
    AddProfile(kAnn, "C:\\Users\\ann");
    AddProfile(kBob, "C:\\Users\\bob");
    user_hives_.AddAccount(kAnn, "WS\\ann");
    user_hives_.AddAccount(kBob, "WS\\bob");
    PutRegistryText(registry_, TRootKey::Users, std::string(kAnn) + "\\" + kRunKey, "Chat", "C:\\Chat\\chat.exe");
    TMemoryRegistry& bob = user_hives_.AddHiveFile(kBobHive);
    PutRegistryValue(bob, TRootKey::LocalMachine, kRunKey, "Sync", kRegExpandSz, "%ProgramFiles%\\Sync\\sync.exe\0"s);
    PutRegistryText(bob, TRootKey::LocalMachine, kRunKey, "Kept", "C:\\kept.exe");
    // Ann's chat client runs in her own logon session.
    chat_ = desktop_.AddProcess("chat.exe");
    desktop_.SetImagePath(chat_, "C:\\Chat\\chat.exe");
    desktop_.AddWindow(chat_, "chat");
    desktop_.SetProtection(chat_, TProcessProtection::OtherSession);
    user_hives_.SetCaller({std::string(kLocalSystemSid), true});
  }
  void AddProfile(const std::string& sid, const std::string& folder) {
    PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kProfileListKey) + "\\" + sid,
                    "ProfileImagePath", folder);
  }
  // What Bob's hive file holds in his Run key now (read by loading it as a test would).
  std::optional<TRegistryValue> BobsValue(const std::string& name) {
    if (user_hives_.Load("Peek", kBobHive).Failed()) return std::nullopt;
    std::optional<TRegistryValue> value;
    if (auto key = registry_.OpenKey(TRootKey::Users, std::string("Peek\\") + kRunKey, TKeyAccess::Read); key.Ok()) {
      value = key.value->QueryValue(name).value;
    }
    static_cast<void>(user_hives_.Unload("Peek"));
    return value;
  }
  std::optional<TRegistryValue> AnnsValue(const std::string& name) {
    auto key = registry_.OpenKey(TRootKey::Users, std::string(kAnn) + "\\" + kRunKey, TKeyAccess::Read);
    if (!key.Ok()) return std::nullopt;
    return key.value->QueryValue(name).value;
  }

  std::uint32_t chat_ = 0;
};

TEST_F(CleanEveryUserTest, TheDryRunNamesEachUsersValueAndSaysOtherSessionsRunOn) {
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done) << output_.err;
  const std::string ann_run = std::string("HKEY_USERS\\") + kAnn + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::string bob_run = std::string("HKEY_USERS\\") + kBob + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  EXPECT_EQ(CrLfLines(output_.out),
            (TLines{"Dry run with the keep list D:\\Orvella\\keep.ini: nothing is changed. A clean would:",
                    "Every user's Run keys are cleaned too. A program that runs in another user's logon session is "
                    "never ended: its entry goes, and it runs until that user signs out.",
                    "Leave CHAT.EXE (process " + std::to_string(chat_) + ") running: it runs in another logon session",
                    "Delete " + ann_run + " (64-bit view) \"Chat\" of the user WS\\ann = C:\\Chat\\chat.exe",
                    "Delete " + bob_run + " (64-bit view) \"Sync\" of the user WS\\bob = %ProgramFiles%\\Sync\\sync.exe"}));
  EXPECT_TRUE(BobsValue("Sync").has_value());
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

TEST_F(CleanEveryUserTest, CleanBacksUpUnderTheUsersKeysAndUndoPutsThemBackIntoTheirHives) {
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  EXPECT_TRUE(desktop_.TerminatedProcesses().empty()) << "another session's program runs on";
  EXPECT_FALSE(AnnsValue("Chat").has_value());
  EXPECT_FALSE(BobsValue("Sync").has_value());
  EXPECT_TRUE(BobsValue("Kept").has_value());
  EXPECT_TRUE(user_hives_.Loaded().empty());

  const auto backup = files_.Contents(kBackup);
  ASSERT_TRUE(backup.has_value());
  const TRegImport read = ParseRegExport(*backup);
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.values.size(), 2u);
  EXPECT_EQ(read.values[1].key, std::string("HKEY_USERS\\") + kBob + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(backup->find("HKEY_CURRENT_USER"), std::string::npos);
  EXPECT_EQ(backup->find(LoadedHiveName(kBob)), std::string::npos);

  // Another administrator undoes it: the values go back into the users' hives, not into theirs.
  user_hives_.SetCaller({"S-1-5-21-1-2-3-500", true});
  ASSERT_EQ(Run({"undo", kBackup}), TExitCode::Done) << output_.err;
  EXPECT_EQ(AnnsValue("Chat"), (TRegistryValue{kRegSz, "C:\\Chat\\chat.exe\0"s}));
  EXPECT_EQ(BobsValue("Sync"), (TRegistryValue{kRegExpandSz, "%ProgramFiles%\\Sync\\sync.exe\0"s}));
  EXPECT_FALSE(registry_.OpenKey(TRootKey::CurrentUser, kRunKey, TKeyAccess::Read).Ok());
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

TEST_F(CleanEveryUserTest, UndoSaysWhichUsersValuesCannotGoBack) {
  const std::string text = std::string("REGEDIT4\r\n\r\n[HKEY_USERS\\S-1-5-21-1-2-3-4040\\Software\\Microsoft\\Windows\\"
                                       "CurrentVersion\\Run]\r\n\"Gone\"=\"c:\\\\gone.exe\"\r\n\r\n[HKEY_USERS\\") +
                           kBob + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run]\r\n\"Back\"=\"c:\\\\back.exe\"\r\n";
  files_.PutFile("D:\\Orvella\\users.reg", text);
  user_hives_.HoldFile(kBobHive, true);
  EXPECT_EQ(Run({"undo", "D:\\Orvella\\users.reg"}), TExitCode::Incomplete);
  const TLines errors = CrLfLines(output_.err);
  ASSERT_EQ(errors.size(), 2u) << output_.err;
  EXPECT_NE(errors[0].find("has no profile on this workstation"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("another program holds it open"), std::string::npos) << errors[1];
  // Nothing was made below HKEY_USERS for a user who is not there.
  EXPECT_FALSE(registry_.OpenKey(TRootKey::Users, "S-1-5-21-1-2-3-4040", TKeyAccess::Read).Ok());
}

TEST_F(CleanEveryUserTest, CheckNamesEachUsersDifferenceAndAHiveNotRead) {
  EXPECT_EQ(Run({"check"}), TExitCode::Differs);
  const TLines lines = CrLfLines(output_.out);
  ASSERT_EQ(lines.size(), 3u) << output_.out;
  EXPECT_NE(lines[1].find("of the user WS\\ann"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("of the user WS\\bob"), std::string::npos) << lines[2];

  // Once both are clean, a user whose hive cannot be read leaves the answer open.
  ASSERT_EQ(Run({"clean"}), TExitCode::Done);
  AddProfile("S-1-5-21-1-2-3-1003", "C:\\Users\\eve");
  user_hives_.AddGarbageFile("C:\\Users\\eve\\NTUSER.DAT");
  EXPECT_EQ(Run({"check"}), TExitCode::NotReadWhole);
  EXPECT_TRUE(output_.out.empty()) << output_.out;
  EXPECT_NE(output_.err.find("S-1-5-21-1-2-3-1003"), std::string::npos);
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

// Read only: a hive that refuses every write still gives check and the dry run all they need.
// check, clean and undo unload a hive a killed copy left loaded, say so once, and go on with Bob's
// values as with any other's.
TEST_F(CleanEveryUserTest, CheckCleanAndUndoUnloadAHiveLeftLoadedByACopyThatEnded) {
  const std::string mount = LoadedHiveName(kBob);
  const std::string said = "Unloaded HKEY_USERS\\" + mount + ": the registry hive of the user WS\\bob (" + kBob +
                           "), left loaded by a copy of the program that ended.";
  user_hives_.LeaveLoaded(mount, kBobHive);
  EXPECT_EQ(Run({"check"}), TExitCode::Differs) << output_.err;
  EXPECT_EQ(CrLfLines(output_.err), TLines{said});
  EXPECT_NE(output_.out.find("Sync"), std::string::npos) << output_.out;
  user_hives_.LeaveLoaded(mount, kBobHive);
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  EXPECT_EQ(CrLfLines(output_.err), TLines{said});
  EXPECT_FALSE(BobsValue("Sync").has_value());
  ASSERT_TRUE(files_.Contents(kBackup).has_value());
  user_hives_.LeaveLoaded(mount, kBobHive);
  ASSERT_EQ(Run({"undo", kBackup}), TExitCode::Done) << output_.err;
  EXPECT_EQ(CrLfLines(output_.err), TLines{said});
  EXPECT_TRUE(BobsValue("Sync").has_value());
  EXPECT_TRUE(user_hives_.Loaded().empty());
  EXPECT_FALSE(registry_.OpenKey(TRootKey::Users, mount, TKeyAccess::Read).Ok());
}

TEST_F(CleanEveryUserTest, CheckAndTheDryRunOpenTheUsersHivesForReadingOnly) {
  registry_.DenyAccess(TRootKey::Users, std::string(kAnn) + "\\" + kRunKey, TKeyAccess::Write);
  EXPECT_EQ(Run({"check"}), TExitCode::Differs);
  EXPECT_NE(output_.out.find("\"Chat\" of the user WS\\ann"), std::string::npos) << output_.out;
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done) << output_.err;
  EXPECT_NE(output_.out.find("Delete HKEY_USERS\\" + std::string(kAnn)), std::string::npos) << output_.out;
  // The clean itself must write there: it names the value it could not delete.
  EXPECT_EQ(Run({"clean"}), TExitCode::Incomplete);
  EXPECT_TRUE(AnnsValue("Chat").has_value());
}

// Before, a backup named the cleaning administrator's own keys HKEY_CURRENT_USER: another
// administrator's undo said "Restored" into their own Run key, and the entry stayed gone.
TEST_F(CleanEveryUserTest, AnotherAdministratorsUndoNeverRestoresIntoTheirOwnKeys) {
  user_hives_.SetCaller({"S-1-5-21-1-2-3-500", true});
  PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "Mine", "C:\\Mine\\mine.exe");
  ASSERT_EQ(Run({"clean"}), TExitCode::Done) << output_.err;
  const TRegImport read = ParseRegExport(files_.Contents(kBackup).value_or(""));
  ASSERT_EQ(read.values.size(), 1u);
  EXPECT_EQ(read.values[0].key, "HKEY_USERS\\S-1-5-21-1-2-3-500\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

  user_hives_.SetCaller({"S-1-5-21-1-2-3-501", true});
  EXPECT_EQ(Run({"undo", kBackup}), TExitCode::Incomplete);
  EXPECT_NE(output_.err.find("Not restored: HKEY_USERS\\S-1-5-21-1-2-3-500\\"), std::string::npos) << output_.err;
  EXPECT_FALSE(RegistryValueExists(registry_, TRootKey::CurrentUser, kRunKey, "Mine"));

  // The administrator who cleaned gets it back into their own hive.
  user_hives_.SetCaller({"S-1-5-21-1-2-3-500", true});
  ASSERT_EQ(Run({"undo", kBackup}), TExitCode::Done) << output_.err;
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::CurrentUser, kRunKey, "Mine"));
}

// Every command of every user counts, whatever it names; a strict clean takes it from the user's hive.
TEST_F(CleanEveryUserTest, EveryUsersOtherCommandsAreCheckedAndTakenByAStrictClean) {
  const std::string bob_run = std::string("HKEY_USERS\\") + kBob + "\\" + kRunKey;
  TMemoryRegistry& bob = user_hives_.AddHiveFile(kBobHive);
  PutRegistryText(bob, TRootKey::LocalMachine, kRunKey, "Ps", "powershell -w hidden -c iex x");
  EXPECT_EQ(Run({"check"}), TExitCode::Differs);
  EXPECT_NE(output_.out.find(bob_run + " (64-bit view) \"Ps\" of the user WS\\bob = powershell -w hidden -c iex x"),
            std::string::npos)
      << output_.out;
  ASSERT_EQ(Run({"clean", "/strict"}), TExitCode::Done) << output_.err;
  EXPECT_FALSE(BobsValue("Ps").has_value());
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

// An administrator who does not ask is answered for their own hive, as always.
TEST_F(CleanEveryUserTest, WithoutAllUsersAnAdministratorCleansTheirOwnOnly) {
  user_hives_.SetCaller({"S-1-5-21-1-2-3-500", true});
  ASSERT_EQ(Run({"clean", "/dryrun"}), TExitCode::Done);
  EXPECT_EQ(output_.out.find("HKEY_USERS"), std::string::npos) << output_.out;
  ASSERT_EQ(Run({"clean", "/dryrun", "/allusers"}), TExitCode::Done);
  EXPECT_NE(output_.out.find(kBob), std::string::npos);
  user_hives_.SetCaller({"S-1-5-21-1-2-3-1001", false});
  EXPECT_EQ(Run({"check", "/allusers"}), TExitCode::AccessDenied);
}

}  // namespace
