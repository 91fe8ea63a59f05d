// list as the system or with /allusers: every user profile's Run keys besides the machine's, each
// row naming its user; a signed-out user's hive loaded for the read and unloaded after; a hive that
// cannot be read named, the others still listed; an ordinary user's /allusers refused.
#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "platform/memory/memory_startup_folders.h"
#include "setup_cli/inventory.h"
#include "tests/setup_cli/cli_fixture.h"
#include "tests/support/release_gate.h"
#include "user_profiles/user_profiles.h"

namespace {

constexpr char kAnn[] = "S-1-5-21-1-2-3-1001";  // signed in: her hive is below HKEY_USERS\<SID>
constexpr char kBob[] = "S-1-5-21-1-2-3-1002";  // signed out: his NTUSER.DAT is loaded for the read

// A user's Startup folder that does not answer until the test lets it (a disk that hangs).
class THungUserFolder final : public TStartupFolders {
 public:
  TStartupFolderListing List(TStartupFolder) const override { return {}; }
  TStartupFolderListing ListPath(std::string_view, std::string_view) const override {
    gate_.Wait();
    return {};
  }
  void Release() { gate_.Release(); }

 private:
  TReleaseGate gate_;
};

class ListEveryUserTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    AddProfile(kAnn, "C:\\Users\\ann");
    AddProfile(kBob, "C:\\Users\\bob");
    AddProfile("S-1-5-18", "C:\\Windows\\system32\\config\\systemprofile");
    user_hives_.AddAccount(kAnn, "WS\\ann");
    PutRegistryText(registry_, TRootKey::Users, std::string(kAnn) + "\\" + kRunKey, "Sync", "C:\\Sync\\sync.exe");
    TMemoryRegistry& bob = user_hives_.AddHiveFile("C:\\Users\\bob\\NTUSER.DAT");
    PutRegistryText(bob, TRootKey::LocalMachine, kRunKey, "Chat", "C:\\Chat\\chat.exe /min");
    PutRegistryText(registry_, TRootKey::LocalMachine, kRunKey, "Agent", "C:\\agent.exe");
    PutRegistryText(registry_, TRootKey::CurrentUser, kRunKey, "Own", "C:\\own.exe");
  }
  void AddProfile(const std::string& sid, const std::string& folder) {
    PutRegistryText(registry_, TRootKey::LocalMachine, std::string(kProfileListKey) + "\\" + sid,
                    "ProfileImagePath", folder);
  }
  void RunAs(std::string sid, bool administrator) { user_hives_.SetCaller({std::move(sid), administrator}); }
};

TEST_F(ListEveryUserTest, AnAdministratorsAllUsersListsEveryUsersRowsAndLeavesNoHiveLoaded) {
  ASSERT_EQ(Run({"list", "/allusers"}), TExitCode::Done) << output_.err;
  const TLines lines = CrLfLines(output_.out);
  // The machine's rows, then each user's, as the form's list spells them; the caller's own hive is
  // one of the profiles (or no user's), not read apart.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "c:\\agent.exe");
  EXPECT_EQ(lines[1], "c:\\sync\\sync.exe");
  EXPECT_EQ(lines[2], "c:\\chat\\chat.exe /min");
  EXPECT_TRUE(user_hives_.Loaded().empty());
  EXPECT_FALSE(registry_.OpenKey(TRootKey::Users, LoadedHiveName(kBob), TKeyAccess::Read).Ok());
}

TEST_F(ListEveryUserTest, CsvAndJsonEndEachRowWithItsUser) {
  ASSERT_EQ(Run({"list", "/allusers", "/csv"}), TExitCode::Done) << output_.err;
  const TLines csv = CrLfLines(output_.out);
  EXPECT_EQ(csv[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible,user_sid,user");
  EXPECT_EQ(csv[1], "startup,c:\\agent.exe,HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,"
                    "Agent,64,REG_SZ,,,,,,");
  EXPECT_EQ(csv[2], std::string("startup,c:\\sync\\sync.exe,HKEY_USERS\\") + kAnn +
                        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,Sync,64,REG_SZ,,,,," + kAnn + ",WS\\ann");
  // Named by the user's SID, never by the name his hive was loaded under; his account no longer
  // resolves, so his folder names him.
  EXPECT_EQ(csv[3], std::string("startup,c:\\chat\\chat.exe /min,HKEY_USERS\\") + kBob +
                        "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run,Chat,64,REG_SZ,,,,," + kBob + ",bob");

  ASSERT_EQ(Run({"list", "/all", "/allusers", "/json"}), TExitCode::Done) << output_.err;
  const TLines json = CrLfLines(output_.out);
  const auto machine = nlohmann::json::parse(json[0]);
  EXPECT_TRUE(machine["user_sid"].is_null() && machine["user"].is_null());
  const auto bob = nlohmann::json::parse(json[2]);
  EXPECT_EQ(bob["user_sid"], kBob);
  EXPECT_EQ(bob["user"], "bob");
  // Last, after the run's own fields.
  EXPECT_EQ(bob.size(), kAllColumnCount + 4 + 3);
  EXPECT_TRUE(json[2].ends_with(std::string("\"collected_at\":\"2026-12-15T08:08:07Z\",\"user_sid\":\"") + kBob +
                                "\",\"user\":\"bob\",\"place\":\"logon.run\",\"technique\":\"T1547.001\","
                                "\"system_default\":false}"))
      << json[2];

  // Without /allusers, and not as the system, the columns are exactly as they were.
  ASSERT_EQ(Run({"list", "/csv"}), TExitCode::Done);
  EXPECT_EQ(CrLfLines(output_.out)[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible");
  EXPECT_EQ(output_.out.find(kBob), std::string::npos);
}

TEST_F(ListEveryUserTest, AsTheSystemEveryUserIsReadWithoutBeingAsked) {
  RunAs(std::string(kLocalSystemSid), true);
  ASSERT_EQ(Run({"list", "/csv"}), TExitCode::Done) << output_.err;
  EXPECT_NE(output_.out.find(std::string("HKEY_USERS\\") + kBob), std::string::npos);
  // The system's own HKEY_CURRENT_USER is no user's.
  EXPECT_EQ(output_.out.find("c:\\own.exe"), std::string::npos);
  EXPECT_NE(CrLfLines(output_.out)[0].find(",user_sid,user"), std::string::npos);
}

TEST_F(ListEveryUserTest, AnOrdinaryUserAskingForEveryUserIsRefused) {
  RunAs(kAnn, false);
  EXPECT_EQ(Run({"list", "/allusers"}), TExitCode::AccessDenied);
  EXPECT_TRUE(output_.out.empty());
  EXPECT_NE(output_.err.find("Run orvella-setup-cli as administrator."), std::string::npos) << output_.err;
  // Not asking, they read their own as always.
  ASSERT_EQ(Run({"list"}), TExitCode::Done);
  EXPECT_NE(output_.out.find("c:\\own.exe"), std::string::npos);
}

TEST_F(ListEveryUserTest, AHiveThatCannotBeLoadedIsNamedAndTheOthersAreListed) {
  AddProfile("S-1-5-21-1-2-3-1003", "C:\\Users\\eve");
  user_hives_.AddGarbageFile("C:\\Users\\eve\\NTUSER.DAT");
  user_hives_.HoldFile("C:\\Users\\bob\\NTUSER.DAT", true);
  EXPECT_EQ(Run({"list", "/allusers"}), TExitCode::NotReadWhole);
  EXPECT_NE(output_.out.find("c:\\sync\\sync.exe"), std::string::npos);
  const TLines errors = CrLfLines(output_.err);
  ASSERT_EQ(errors.size(), 2u) << output_.err;
  EXPECT_NE(errors[0].find(kBob), std::string::npos);
  EXPECT_NE(errors[1].find("S-1-5-21-1-2-3-1003"), std::string::npos);
  EXPECT_TRUE(errors[1].starts_with("Not read: the user eve")) << errors[1];
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

// A list killed while it read Bob's hive left it loaded under the program's name: the next list
// unloads it, says so in one line, and reads Bob as usual. A running copy's load is still its own.
TEST_F(ListEveryUserTest, AHiveLeftLoadedByACopyThatEndedIsUnloadedAndRead) {
  const std::string mount = LoadedHiveName(kBob);
  user_hives_.LeaveLoaded(mount, "C:\\Users\\bob\\NTUSER.DAT");
  for (const TArgs& args : {TArgs{"list", "/allusers"}, TArgs{"list", "/allusers", "/json"}}) {
    ASSERT_EQ(Run(args), TExitCode::Done) << output_.err;
    EXPECT_NE(output_.out.find("chat.exe /min"), std::string::npos) << args.size();
    EXPECT_EQ(output_.err, "Unloaded HKEY_USERS\\" + mount + ": the registry hive of the user bob (" + kBob +
                               "), left loaded by a copy of the program that ended.\r\n");
    EXPECT_TRUE(user_hives_.Loaded().empty());
    EXPECT_FALSE(registry_.OpenKey(TRootKey::Users, mount, TKeyAccess::Read).Ok());
    // Unloaded once: the next run finds nothing to say.
    ASSERT_EQ(Run(args), TExitCode::Done);
    EXPECT_EQ(output_.err, "");
    user_hives_.LeaveLoaded(mount, "C:\\Users\\bob\\NTUSER.DAT");
  }
}

TEST_F(ListEveryUserTest, AHiveARunningCopyOrAnotherProgramHoldsIsNotRead) {
  const std::string mount = LoadedHiveName(kBob);
  {
    TMemoryUserHives running(user_hives_);
    ASSERT_FALSE(running.Load(mount, "C:\\Users\\bob\\NTUSER.DAT").Failed());
    EXPECT_EQ(Run({"list", "/allusers"}), TExitCode::NotReadWhole);
    EXPECT_EQ(output_.err, "Not read: the user bob (" + std::string(kBob) +
                               "): the registry hive \"C:\\Users\\bob\\NTUSER.DAT\" cannot be loaded: another copy of "
                               "the program has it loaded (system error 183 in RegLoadKey).\r\n");
    EXPECT_TRUE(registry_.OpenKey(TRootKey::Users, mount, TKeyAccess::Read).Ok());
    ASSERT_FALSE(running.Unload(mount).Failed());
  }
  user_hives_.LeaveLoaded(mount, "C:\\Users\\bob\\NTUSER.DAT");
  user_hives_.HoldKeyOpen(mount, true);
  EXPECT_EQ(Run({"list", "/allusers"}), TExitCode::NotReadWhole);
  EXPECT_EQ(output_.err, "Not read: the user bob (" + std::string(kBob) + "): the registry hive \"C:\\Users\\bob\\NTUSER.DAT\" "
                         "cannot be loaded: a copy of the program that ended left it loaded as HKEY_USERS\\" + mount +
                         ", and it cannot be unloaded while another program holds a key of it open (system error 5 in "
                         "RegUnLoadKey).\r\n");
  EXPECT_TRUE(registry_.OpenKey(TRootKey::Users, mount, TKeyAccess::Read).Ok());
}

// A domain controller that does not answer: the lookup of ann's account never comes back. The
// command still answers within the lookups' bound, names her by her folder and SID, and ends its
// process around the lookup still in its call, with no hive loaded by then.
TEST_F(ListEveryUserTest, AnAccountLookupThatNeverAnswersHoldsNoCommandUp) {
  user_hives_.HangAccountLookup(kAnn);
  std::vector<std::string> loaded_at_end{"not ended"};
  output_.on_end = [&] {
    loaded_at_end = user_hives_.Loaded();
    user_hives_.ReleaseAccountLookups();
  };
  ASSERT_EQ(RunCommandLine({"list", "/allusers", "/csv"}, output_), TExitCode::Done) << output_.err;
  EXPECT_EQ(output_.ended_with, TExitCode::Done);
  EXPECT_TRUE(loaded_at_end.empty()) << loaded_at_end.front();
  EXPECT_NE(output_.out.find(std::string(",") + kAnn + ",ann\r\n"), std::string::npos) << output_.out;
  EXPECT_NE(output_.out.find(std::string(",") + kBob + ",bob\r\n"), std::string::npos) << output_.out;
  // Let go, the lookup answers on its own thread; no test after this one finds it in its call.
  for (int tries = 0; tries < 10000 && AccountLookupsBlocked(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(AccountLookupsBlocked());
}

// Each user's Startup folder where that user's hive puts it (redirected, or the default below the
// profile), with Explorer's switches from that hive; the system's own folder is no user's.
TEST_F(ListEveryUserTest, ListAllReadsEachUsersStartupFolderFromTheUsersHive) {
  TMemoryOtherSources sources;
  sources.folders.AddFolder(TStartupFolder::CurrentUser, u"C:\\Windows\\system32\\config\\systemprofile\\Startup");
  sources.folders.PutFile(TStartupFolder::CurrentUser, u"system.bat");
  sources.folders.PutShortcutAt(u"C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
                                u"Notes.lnk", u"C:\\Notes\\notes.exe", u"/q");
  sources.folders.PutShortcutAt(u"\\\\server\\redirected\\bob\\Startup", u"Tray.lnk", u"C:\\Tray\\tray.exe", u"");
  TMemoryRegistry& bob = user_hives_.AddHiveFile("C:\\Users\\bob\\NTUSER.DAT");
  PutRegistryText(bob, TRootKey::LocalMachine, kRunKey, "Chat", "C:\\Chat\\chat.exe /min");
  PutRegistryValue(bob, TRootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                   "Startup", kRegExpandSz, std::string("\\\\server\\redirected\\bob\\Startup") + '\0');
  PutRegistryValue(bob, TRootKey::LocalMachine,
                   "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder", "Tray.lnk",
                   kRegBinary, std::string("\x03\0\0\0\0\0\0\0\0\0\0\0", 12));

  // Bob's hive sends his folder to a share: it is named, not opened.
  ASSERT_EQ(Run({"list", "/all", "/allusers", "/csv"}), TExitCode::NotReadWhole) << output_.err;
  EXPECT_EQ(CrLfLines(output_.err),
            TLines{std::string("Not read: the Startup folder of the user bob (") + kBob +
                   ") \"\\\\server\\redirected\\bob\\Startup\": it is no folder on a drive of this workstation (a "
                   "share, say), and a folder a user's hive names elsewhere is not opened for another account."});
  EXPECT_EQ(output_.out.find("system.bat"), std::string::npos);
  // The line of the last run that holds the part.
  const auto line_of = [&](std::string_view part) {
    for (const std::string& line : CrLfLines(output_.out)) {
      if (line.find(part) != std::string::npos) return line;
    }
    return std::string();
  };
  EXPECT_EQ(line_of("Notes.lnk"), std::string("folder,c:\\notes\\notes.exe /q,C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\"
                                              "Start Menu\\Programs\\Startup,Notes.lnk,,shortcut,,,,,C:\\Notes\\notes.exe,/q,") +
                                      kAnn + ",WS\\ann,,,");
  EXPECT_EQ(line_of("Tray.lnk"), "");
  EXPECT_TRUE(user_hives_.Loaded().empty());

  // Moved to another folder on a drive by his hive, with %USERPROFILE% his own, and switched off
  // there by Explorer.
  PutRegistryValue(bob, TRootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                   "Startup", kRegExpandSz, std::string("%USERPROFILE%\\Moved\\Startup") + '\0');
  sources.folders.PutShortcutAt(u"C:\\Users\\bob\\Moved\\Startup", u"Tray.lnk", u"C:\\Tray\\tray.exe", u"");
  ASSERT_EQ(Run({"list", "/all", "/allusers", "/csv"}), TExitCode::Done) << output_.err;
  EXPECT_EQ(line_of("Tray.lnk"), std::string("folder,c:\\tray\\tray.exe,C:\\Users\\bob\\Moved\\Startup,Tray.lnk,,"
                                             "shortcut,disabled,,,,C:\\Tray\\tray.exe,,") +
                                     kBob + ",bob,,,");
}

// A user's hive may name any folder as the user's Startup folder: it is listed for that user only
// where the folder's own access list lets that user list it; where it does not, or where that
// cannot be told, it is named as not read, with its reason, and none of its names is shown.
TEST_F(ListEveryUserTest, AUsersStartupFolderIsListedOnlyWhereThatUserCouldListIt) {
  TMemoryOtherSources sources;
  constexpr char16_t kAnnsFolder[] = u"C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
  sources.folders.PutShortcutAt(kAnnsFolder, u"Diary.lnk", u"C:\\Diary\\diary.exe", u"");
  // Ann's folder lets only her (and the administrators) in.
  sources.folders.SetAccessAt(kAnnsFolder, TAccessList{true, kAnn,
                                                       {{TAccessEntryKind::Allow, 0x1F01FF, "S-1-5-32-544"},
                                                        {TAccessEntryKind::Allow, 0x1F01FF, kAnn}}});
  TMemoryRegistry& bob = user_hives_.AddHiveFile("C:\\Users\\bob\\NTUSER.DAT");
  const auto bobs_startup = [&](const std::string& folder) {
    PutRegistryValue(bob, TRootKey::LocalMachine,
                     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", "Startup",
                     kRegExpandSz, folder + '\0');
  };
  const struct {
    const char* what;
    std::string bobs_folder;  // as his hive gives it
    std::string reason;       // the line's end
  } cases[] = {
      {"another user's folder", "C:\\Users\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
       "its access list does not let that user list it"},
      {"the same, by a way round", "%USERPROFILE%\\..\\ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
       "its access list does not let that user list it"},
      {"a folder whose access list cannot be read", "C:\\Locked", "its access list cannot be read (access is denied"},
      {"a folder that denies a group", "C:\\Denying", "whether that user may list it cannot be told"},
  };
  sources.folders.PutFileAt(u"C:\\Locked", u"secret.bat");
  sources.folders.RefuseAccessListAt(u"C:\\Locked", kErrorAccessDenied);
  sources.folders.PutFileAt(u"C:\\Denying", u"hidden.bat");
  sources.folders.SetAccessAt(u"C:\\Denying", TAccessList{true, "S-1-5-32-544",
                                                           {{TAccessEntryKind::Deny, kRightListFolder, "S-1-5-32-546"},
                                                            {TAccessEntryKind::Allow, kRightGenericRead, "S-1-1-0"}}});
  for (const auto& c : cases) {
    bobs_startup(c.bobs_folder);
    ASSERT_EQ(Run({"list", "/all", "/allusers", "/csv"}), TExitCode::NotReadWhole) << c.what << ": " << output_.err;
    const TLines errors = CrLfLines(output_.err);
    ASSERT_EQ(errors.size(), 1u) << c.what << ": " << output_.err;
    EXPECT_TRUE(errors[0].starts_with(std::string("Not read: the Startup folder of the user bob (") + kBob + ")"))
        << errors[0];
    EXPECT_NE(errors[0].find(c.reason), std::string::npos) << c.what << ": " << errors[0];
    // Ann's own row, and none of the names bob's folder would have shown as his.
    EXPECT_EQ(output_.out.find(std::string(",") + kBob + ",bob\r\n", output_.out.find("Diary.lnk")), std::string::npos)
        << c.what << ": " << output_.out;
    EXPECT_NE(output_.out.find(std::string("Diary.lnk,,shortcut,,,,,C:\\Diary\\diary.exe,,") + kAnn), std::string::npos)
        << c.what << ": " << output_.out;
    EXPECT_EQ(output_.out.find("secret.bat"), std::string::npos) << c.what;
    EXPECT_EQ(output_.out.find("hidden.bat"), std::string::npos) << c.what;
  }
  EXPECT_TRUE(user_hives_.Loaded().empty());
}

// A user's known folders are expanded as the system expands them for that user: a redirected
// AppData (from the user's own User Shell Folders, or from what the sign-in set) moves the
// Startup folder with it, and the user's own variables are that user's.
TEST_F(ListEveryUserTest, AUsersFoldersAreExpandedWithThatUsersEnvironment) {
  TMemoryOtherSources sources;
  constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  TMemoryRegistry& bob = user_hives_.AddHiveFile("C:\\Users\\bob\\NTUSER.DAT");
  const std::string ann_key = std::string(kAnn) + "\\";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> bob;  // key below his hive + "|" + value name, text
    std::vector<std::pair<std::string, std::string>> ann;  // the same below hers (she is signed in)
    std::u16string bobs_folder;
    std::u16string anns_folder;
  } cases[] = {
      {"AppData redirected by the user's shell folders, the Startup folder left to its default",
       {{std::string(kShellFolders) + "|AppData", "D:\\Redirected\\%USERNAME%\\Roaming"},
        {"Environment|USERNAME", "bob"}},
       {{"Volatile Environment|APPDATA", "E:\\Roam\\ann"}},
       u"D:\\Redirected\\bob\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup",
       u"E:\\Roam\\ann\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
      {"Startup named by %APPDATA% and by a variable of the user's own",
       {{std::string(kShellFolders) + "|AppData", "%USERPROFILE%\\Moved"},
        {std::string(kShellFolders) + "|Startup", "%APPDATA%\\Start"}},
       {{std::string(kShellFolders) + "|Startup", "%TOOLS%\\Start"}, {"Environment|TOOLS", "%USERPROFILE%\\Tools"}},
       u"C:\\Users\\bob\\Moved\\Start", u"C:\\Users\\ann\\Tools\\Start"},
  };
  for (const auto& c : cases) {
    const auto put = [](TMemoryRegistry& registry, TRootKey root, const std::string& below,
                        const std::vector<std::pair<std::string, std::string>>& values) {
      for (const auto& [where, text] : values) {
        const std::size_t bar = where.find('|');
        PutRegistryValue(registry, root, below + where.substr(0, bar), where.substr(bar + 1), kRegExpandSz, text + '\0');
      }
    };
    put(bob, TRootKey::LocalMachine, "", c.bob);
    put(registry_, TRootKey::Users, ann_key, c.ann);
    sources.folders.PutShortcutAt(c.bobs_folder, u"Bob.lnk", u"C:\\Bob\\bob.exe", u"");
    sources.folders.PutShortcutAt(c.anns_folder, u"Ann.lnk", u"C:\\Ann\\ann.exe", u"");
    ASSERT_EQ(Run({"list", "/all", "/allusers", "/csv"}), TExitCode::Done) << c.what << ": " << output_.err;
    EXPECT_NE(output_.out.find(WideToAnsi(c.bobs_folder) + ",Bob.lnk,"), std::string::npos) << c.what << output_.out;
    EXPECT_NE(output_.out.find(WideToAnsi(c.anns_folder) + ",Ann.lnk,"), std::string::npos) << c.what << output_.out;
    sources.folders.RefuseFolderAt(c.bobs_folder, 0);
    for (const auto& [where, text] : c.bob) bob.RemoveTree(TRootKey::LocalMachine, where.substr(0, where.find('|')));
    for (const auto& [where, text] : c.ann) registry_.RemoveTree(TRootKey::Users, ann_key + where.substr(0, where.find('|')));
  }
}

// The program ends around a folder reader given up at its bound: by then no hive is loaded.
TEST_F(ListEveryUserTest, AUsersFolderGivenUpAtItsBoundLeavesNoHiveLoaded) {
  TMemoryOtherSources sources;
  THungUserFolder hung;
  const TScopedService<TStartupFolders, &InstallStartupFolders> installed{hung};
  std::vector<std::string> loaded_at_end{"not ended"};
  output_.on_end = [&] {
    loaded_at_end = user_hives_.Loaded();
    hung.Release();
  };
  EXPECT_EQ(RunCommandLine({"list", "/all", "/allusers"}, output_, std::chrono::milliseconds(50)),
            TExitCode::NotReadWhole);
  EXPECT_EQ(output_.ended_with, TExitCode::NotReadWhole);
  EXPECT_TRUE(loaded_at_end.empty()) << loaded_at_end.front();
  EXPECT_NE(output_.err.find("Not read: the Startup folder of the user bob"), std::string::npos) << output_.err;
}

// Every user's places too: a signed-in user's through her hive below HKEY_USERS, a signed-out
// user's through his hive loaded for the read; each row names its user, check /all names both,
// clean /strict /all takes both and undo puts both back. The caller's own hive is no user's apart.
TEST_F(ListEveryUserTest, EveryUsersPlacesAreListedCheckedTakenAndPutBack) {
  constexpr char kAutoRun[] = "Software\\Microsoft\\Command Processor";
  PutRegistryText(registry_, TRootKey::Users, std::string(kAnn) + "\\" + kAutoRun, "AutoRun", "c:\\x\\ann.cmd");
  TMemoryRegistry& bob = user_hives_.AddHiveFile("C:\\Users\\bob\\NTUSER.DAT");
  PutRegistryText(bob, TRootKey::LocalMachine, kRunKey, "Chat", "C:\\Chat\\chat.exe /min");
  PutRegistryText(bob, TRootKey::LocalMachine, kAutoRun, "AutoRun", "c:\\x\\bob.cmd");
  PutRegistryText(registry_, TRootKey::CurrentUser, kAutoRun, "AutoRun", "c:\\x\\own.cmd");
  ASSERT_EQ(Run({"list", "/all", "/allusers", "/json"}), TExitCode::Done) << output_.err;
  std::vector<std::pair<std::string, std::string>> places;
  for (const std::string& line : CrLfLines(output_.out)) {
    const auto object = nlohmann::json::parse(line);
    if (object["kind"] != "place") continue;
    places.emplace_back(object["row"], object["user_sid"]);
  }
  EXPECT_EQ(places, (std::vector<std::pair<std::string, std::string>>{{"c:\\x\\ann.cmd", kAnn}, {"c:\\x\\bob.cmd", kBob}}));
  EXPECT_TRUE(user_hives_.Loaded().empty());

  files_.PutFile(kKeep, "c:\\agent.exe\r\nc:\\sync\\sync.exe\r\nc:\\chat\\chat.exe /min\r\n");
  ASSERT_EQ(Run({"check", "/all", "/allusers"}), TExitCode::Differs) << output_.err;
  const TLines lines = CrLfLines(output_.out);
  ASSERT_EQ(lines.size(), 2u) << output_.out;
  EXPECT_NE(lines[0].find("\"AutoRun\" of the user WS\\ann = c:\\x\\ann.cmd"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"AutoRun\" of the user bob = c:\\x\\bob.cmd"), std::string::npos) << lines[1];

  ASSERT_EQ(Run({"clean", "/strict", "/all", "/allusers"}), TExitCode::Done) << output_.out << output_.err;
  EXPECT_FALSE(RegistryValueExists(registry_, TRootKey::Users, std::string(kAnn) + "\\" + kAutoRun, "AutoRun"));
  EXPECT_FALSE(RegistryValueExists(bob, TRootKey::LocalMachine, kAutoRun, "AutoRun"));
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::CurrentUser, kAutoRun, "AutoRun"));
  EXPECT_TRUE(user_hives_.Loaded().empty());
  std::string backup;
  for (const std::string& path : files_.FilePaths()) {
    if (path.find("startup-backup-") != std::string::npos) backup = path;
  }
  ASSERT_FALSE(backup.empty());
  ASSERT_EQ(Run({"undo", backup}), TExitCode::Done) << output_.out << output_.err;
  EXPECT_TRUE(RegistryValueExists(registry_, TRootKey::Users, std::string(kAnn) + "\\" + kAutoRun, "AutoRun"));
  EXPECT_TRUE(RegistryValueExists(bob, TRootKey::LocalMachine, kAutoRun, "AutoRun"));
}

}  // namespace
