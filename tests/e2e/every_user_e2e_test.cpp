// End to end: the real orvella-setup-cli.exe as an administrator asking for every user, over two
// extra profiles of the prefix, each a ProfileList entry, a folder and an NTUSER.DAT saved from a
// scratch key: one signed in (its hive loaded by the test under the user's SID), one signed out.
// Each has a Run value and a Startup shortcut. No hive of the program's stays loaded.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/windows_api.h"
#include "reversible_clean/registry_export.h"
#include "tests/e2e/cli_program_test.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/shortcut_file.h"
#include "tests/support/user_profile_files.h"

#include <objbase.h>

namespace {

using TLines = std::vector<std::string>;

constexpr wchar_t kProfileList[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kStartupBelowProfile[] = L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";

std::wstring Wide(const std::string& text) {
  const std::u16string wide = AnsiToWide(text);
  return std::wstring(wide.begin(), wide.end());
}

// The names below HKEY_USERS now.
std::vector<std::string> LoadedHives() {
  std::vector<std::string> names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = 256;
    if (::RegEnumKeyExW(HKEY_USERS, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(WideToAnsi(std::u16string(name, name + size)));
  }
  return names;
}

struct TTestUser {
  std::string who;
  std::string sid;
  std::string folder;
  std::string value;    // the Run value's name
  std::string command;  // its data
};

class EveryUserProgramTest : public CliProgramTest {
 protected:
  void SetUp() override {
    CliProgramTest::SetUp();
    if (HasFatalFailure()) return;
    EnableHivePrivileges();
    // Everything the prefix starts now is kept: only the test's own entries are unkept.
    const TCliRun listed = RunCli("list /allusers");
    ASSERT_EQ(listed.exit_code, 0u) << listed.err;
    WriteFileBytes(File("keep.ini"), listed.out);
    const std::string pid = std::to_string(::GetCurrentProcessId());
    root_ = "C:\\users\\Public\\orvella-allusers-" + pid;
    ::CreateDirectoryW(Wide(root_).c_str(), nullptr);
    ann_ = {"ann", "S-1-5-21-77-77-" + pid + "-1001", root_ + "\\ann", "orvau-ann", "C:\\orvau\\ann.exe /tray"};
    bob_ = {"bob", "S-1-5-21-77-77-" + pid + "-1002", root_ + "\\bob", "orvau-bob", "%SystemDrive%\\orvau\\bob.exe"};
    for (const TTestUser* user : {&ann_, &bob_}) MakeProfile(*user);
    // Ann is signed in: the system holds her hive below her SID.
    ASSERT_EQ(::RegLoadKeyW(HKEY_USERS, Wide(ann_.sid).c_str(), Wide(ann_.folder + "\\NTUSER.DAT").c_str()),
              ERROR_SUCCESS);
    ann_loaded_ = true;
  }

  void TearDown() override {
    if (ann_loaded_) ::RegUnLoadKeyW(HKEY_USERS, Wide(ann_.sid).c_str());
    for (const TTestUser* user : {&ann_, &bob_}) {
      if (user->sid.empty()) continue;
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + Wide(user->sid)).c_str());
      const std::wstring startup = Wide(user->folder) + kStartupBelowProfile;
      ::DeleteFileW((startup + L"\\" + Wide(user->who) + L".lnk").c_str());
      for (std::wstring folder = startup; folder.size() > Wide(user->folder).size();
           folder.resize(folder.rfind(L'\\'))) {
        ::RemoveDirectoryW(folder.c_str());
      }
      ::DeleteFileW(Wide(user->folder + "\\NTUSER.DAT").c_str());
      ::DeleteFileW(Wide(user->folder + "\\NTUSER.MAN").c_str());
      ::RemoveDirectoryW(Wide(user->folder).c_str());
    }
    if (!private_.empty()) {
      ::DeleteFileW(Wide(private_ + "\\secret.bat").c_str());
      ::RemoveDirectoryW(Wide(private_).c_str());
    }
    if (!root_.empty()) ::RemoveDirectoryW(Wide(root_).c_str());
    CliProgramTest::TearDown();
  }

  // The profile's folder, its NTUSER.DAT saved from a scratch key with the Run value, its
  // ProfileList entry, and a shortcut in its default Startup folder.
  void MakeProfile(const TTestUser& user) {
    ASSERT_TRUE(::CreateDirectoryW(Wide(user.folder).c_str(), nullptr));
    ASSERT_EQ(SaveRunHive(Wide(user.folder + "\\NTUSER.DAT"), L"OrvellaAllUsers-" + Wide(user.sid),
                          {{Wide(user.value), static_cast<DWORD>(user.who == "bob" ? REG_EXPAND_SZ : REG_SZ), Wide(user.command)}}),
              ERROR_SUCCESS);
    const std::wstring folder = Wide(user.folder);
    HKEY profile = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + Wide(user.sid)).c_str(), 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &profile, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(profile, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * 2));
    ::RegCloseKey(profile);
    const std::wstring startup = MakeDefaultStartupFolder(folder);
    const HRESULT shortcut =
        SaveShortcut(startup + L"\\" + Wide(user.who) + L".lnk", L"C:\\orvau\\" + Wide(user.who) + L"-start.exe", L"-s");
    ASSERT_TRUE(SUCCEEDED(shortcut)) << std::hex << shortcut;
  }

  // The data of the user's Run value as the hive holds it now; none when it is not there.
  std::optional<std::wstring> AnnsValue() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_USERS, (Wide(ann_.sid) + L"\\" + Wide(kRun)).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    wchar_t data[256] = {};
    DWORD size = sizeof data;
    const LSTATUS status = ::RegQueryValueExW(key, Wide(ann_.value).c_str(), nullptr, nullptr,
                                              reinterpret_cast<BYTE*>(data), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(data);
  }

  void ExpectNoHiveOfTheProgram() {
    for (const std::string& name : LoadedHives()) EXPECT_FALSE(name.starts_with("OrvellaSetup_")) << name;
  }

  TComOnThisThread com_;
  std::string root_;
  TTestUser ann_;
  TTestUser bob_;
  bool ann_loaded_ = false;
  std::string private_;  // a folder only the prefix's user may list
};

TEST_F(EveryUserProgramTest, ListAllShowsBothUsersRowsWithTheirSids) {
  const TCliRun run = RunCli("list /all /allusers /json");
  // Wine's Task Scheduler lists no folder's tasks (exit 9 for that); every user's hive is read.
  EXPECT_TRUE(run.exit_code == 0u || run.exit_code == 9u) << run.err;
  EXPECT_EQ(run.err.find("the user"), std::string::npos) << run.err;
  std::map<std::string, nlohmann::json> ours;
  for (const std::string& line : CrLfLines(run.out)) {
    nlohmann::json object = nlohmann::json::parse(line);
    if (object["value"].is_string() && object["value"].get<std::string>().find("orvau-") == 0) {
      ours[object["value"].get<std::string>()] = object;
    }
    if (object["value"].is_string() && (object["value"] == "ann.lnk" || object["value"] == "bob.lnk")) {
      ours[object["value"].get<std::string>()] = object;
    }
  }
  ASSERT_EQ(ours.size(), 4u) << run.out;
  for (const TTestUser* user : {&ann_, &bob_}) {
    const nlohmann::json& startup = ours[user->value];
    EXPECT_EQ(startup["key"], "HKEY_USERS\\" + user->sid + "\\" + kRun);
    EXPECT_EQ(startup["user_sid"], user->sid);
    // No such account on this workstation: the profile folder's name.
    EXPECT_EQ(startup["user"], user->who);
    const nlohmann::json& folder = ours[user->who + ".lnk"];
    EXPECT_EQ(folder["kind"], "folder");
    EXPECT_EQ(folder["user_sid"], user->sid);
    EXPECT_EQ(folder["program"], "C:\\orvau\\" + user->who + "-start.exe");
  }
  ExpectNoHiveOfTheProgram();

  // Without /allusers the columns are as they always were, and no other user is read.
  const TCliRun own = RunCli("list /csv");
  EXPECT_EQ(CrLfLines(own.out)[0], "kind,row,key,value,view,type,startup_approved,process_id,thread_id,visible");
  EXPECT_EQ(own.out.find(bob_.sid), std::string::npos);
}

// A mandatory profile, whose hive is NTUSER.MAN, is read as any signed-out user's; a Startup
// folder a user's hive names that the user could not list is named as not read, and none of its
// files is shown as that user's.
TEST_F(EveryUserProgramTest, AMandatoryProfileIsReadAndAFolderItsUserCannotListIsNot) {
  ASSERT_TRUE(::MoveFileW(Wide(bob_.folder + "\\NTUSER.DAT").c_str(), Wide(bob_.folder + "\\NTUSER.MAN").c_str()));
  private_ = root_ + "\\private";
  ASSERT_TRUE(::CreateDirectoryW(Wide(private_).c_str(), nullptr));
  WriteFileBytes(private_ + "\\secret.bat", "@echo off\r\n");
  ASSERT_TRUE(KeepFolderToItsOwnerUnderWine(Wide(private_)));
  HKEY shell = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_USERS,
                              (Wide(ann_.sid) + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders").c_str(),
                              0, nullptr, 0, KEY_SET_VALUE, nullptr, &shell, nullptr),
            ERROR_SUCCESS);
  const std::wstring folder = Wide(private_);
  ::RegSetValueExW(shell, L"Startup", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(shell);

  const TCliRun run = RunCli("list /all /allusers /csv");
  EXPECT_EQ(run.exit_code, 9u) << run.err;
  EXPECT_NE(run.out.find("HKEY_USERS\\" + bob_.sid + "\\" + kRun + ",orvau-bob,"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("the user bob"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Not read: the Startup folder of the user ann (" + ann_.sid + ") \"" + private_ +
                         "\": its access list does not let that user list it"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("secret.bat"), std::string::npos) << run.out;
  ExpectNoHiveOfTheProgram();
}

TEST_F(EveryUserProgramTest, CheckNamesTheSignedOutUserAndCleanAndUndoGoThroughTheHives) {
  const TCliRun check = RunCli("check /allusers");
  EXPECT_EQ(check.exit_code, 8u) << check.out << check.err;
  const std::string bob_key = "HKEY_USERS\\" + bob_.sid + "\\" + kRun;
  EXPECT_NE(check.out.find("Delete " + bob_key + " (64-bit view) \"orvau-bob\" of the user bob"), std::string::npos)
      << check.out;
  ExpectNoHiveOfTheProgram();

  const TCliRun clean = RunCli("clean /allusers");
  EXPECT_EQ(clean.exit_code, 0u) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("Delete " + bob_key + " (64-bit view) \"orvau-bob\" of the user bob = "
                           "%SystemDrive%\\orvau\\bob.exe: done"),
            std::string::npos)
      << clean.out;
  EXPECT_EQ(AnnsValue(), std::nullopt) << "the signed-in user's entry went";
  ExpectNoHiveOfTheProgram();

  WIN32_FIND_DATAA found{};
  const TUniqueFind search(::FindFirstFileA(File("startup-backup-*.reg").c_str(), &found));
  ASSERT_TRUE(search);
  const std::string backup = File(found.cFileName);
  extra_files_.push_back(backup);
  const TRegImport read = ParseRegExport(ReadFileBytes(backup).value_or(""));
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.values.size(), 2u);
  EXPECT_EQ(read.values[0].key, "HKEY_USERS\\" + ann_.sid + "\\" + kRun);
  EXPECT_EQ(read.values[1].key, bob_key);
  EXPECT_EQ(read.values[1].value.type, static_cast<std::uint32_t>(REG_EXPAND_SZ));

  const TCliRun undo = RunCli("undo " + QuotedArgument(backup));
  EXPECT_EQ(undo.exit_code, 0u) << undo.out << undo.err;
  EXPECT_NE(undo.out.find("Restored HKEY_USERS\\" + ann_.sid), std::string::npos) << undo.out;
  EXPECT_EQ(AnnsValue(), Wide(ann_.command)) << "back byte for byte";
  // Wine keeps no write made in a hive while it was loaded once it is unloaded, so the signed-out
  // user's value is there again already; on Windows it is restored as the signed-in one is.
  EXPECT_NE(undo.out.find(bob_key), std::string::npos) << undo.out;
  ExpectNoHiveOfTheProgram();
}

// A list killed while it read Bob's hive leaves it loaded under the program's name, with no running
// copy's mark: loaded here by the test, as the killed copy loaded it. The next list unloads it,
// says so in one line, and reads Bob as usual; while another program holds a key of it open it is
// named as that, never blamed on another copy, and nothing is forced.
TEST_F(EveryUserProgramTest, AHiveAKilledCopyLeftLoadedIsUnloadedAndReadByTheNextList) {
  const std::string mount = "OrvellaSetup_" + bob_.sid;
  ASSERT_EQ(::RegLoadKeyW(HKEY_USERS, Wide(mount).c_str(), Wide(bob_.folder + "\\NTUSER.DAT").c_str()), ERROR_SUCCESS);
  HKEY held = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_USERS, Wide(mount).c_str(), 0, KEY_READ, &held), ERROR_SUCCESS);
  const TCliRun refused = RunCli("list /allusers");
  EXPECT_EQ(refused.exit_code, 9u) << refused.err;
  EXPECT_EQ(CrLfLines(refused.err),
            TLines{"Not read: the user bob (" + bob_.sid + "): the registry hive \"" + bob_.folder +
                   "\\NTUSER.DAT\" cannot be loaded: a copy of the program that ended left it loaded as HKEY_USERS\\" +
                   mount + ", and it cannot be unloaded while another program holds a key of it open (system error 5 "
                   "in RegUnLoadKey)."});
  ::RegCloseKey(held);

  const TCliRun listed = RunCli("list /allusers");
  EXPECT_EQ(listed.exit_code, 0u) << listed.err;
  EXPECT_EQ(CrLfLines(listed.err), TLines{"Unloaded HKEY_USERS\\" + mount + ": the registry hive of the user bob (" +
                                          bob_.sid + "), left loaded by a copy of the program that ended."});
  EXPECT_NE(listed.out.find("%systemdrive%\\orvau\\bob.exe"), std::string::npos) << listed.out;
  ExpectNoHiveOfTheProgram();
  const TCliRun again = RunCli("list /allusers");
  EXPECT_EQ(again.exit_code, 0u) << again.err;
  EXPECT_EQ(again.err, "");
}

}  // namespace
