// What the per-user walk relies on from the user hives service, checked on every implementation:
// hive files a test makes in memory natively, and under Wine real hive files saved from a scratch
// key with RegSaveKeyW, loaded below the prefix's real HKEY_USERS.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory/memory_registry.h"
#include "platform/memory/memory_user_hives.h"
#include "platform/user_hives.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/text.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_user_hives.h"
#include "platform/win32/windows_api.h"
#include "tests/support/user_profile_files.h"
#endif

namespace {

constexpr std::string_view kRunBelowHive = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The hives, their files, and the registry they are loaded into.
class THivesDriver {
 public:
  virtual ~THivesDriver() = default;
  virtual TUserHives& service() = 0;
  virtual TRegistry& registry() = 0;
  // A hive file whose Run key holds "Chat" = "C:\chat.exe".
  virtual std::string MakeHiveFile() = 0;
  // A file that is there and is no hive.
  virtual std::string MakeGarbageFile() = 0;
  // A path in a folder that is not there.
  virtual std::string MissingFile() = 0;
  // Another holds the file open without sharing until the answer goes.
  virtual std::shared_ptr<void> Hold(const std::string& file) = 0;
  // A key below HKEY_USERS that another loaded (the system's default user's hive).
  virtual std::string OthersHive() = 0;
  // A second name for the file (a hard link), as a user who may write the folder can make one.
  virtual std::string SecondName(const std::string& file) = 0;
  // The file loaded below HKEY_USERS\<name> by a copy of the program that was killed before it
  // unloaded it: loaded, and nobody's mark on it.
  virtual void LeaveLoaded(const std::string& name, const std::string& file) = 0;
  // Another program holds a key of the hive below HKEY_USERS\<name> open until the answer goes.
  virtual std::shared_ptr<void> HoldKeyOpen(const std::string& name) = 0;
  // A second copy of the program, running beside this one.
  virtual std::unique_ptr<TUserHives> AnotherCopy() = 0;
};

class TMemoryHivesDriver final : public THivesDriver {
 public:
  TMemoryHivesDriver() : hives_(registry_) {
    static_cast<void>(registry_.CreateKey(TRootKey::Users, ".DEFAULT\\Software", TKeyAccess::ReadWrite));
    hives_.AddAccount("S-1-5-21-1000-1000-1000-1001", "WS-0001\\operator");
  }
  TUserHives& service() override { return hives_; }
  TRegistry& registry() override { return registry_; }
  std::string MakeHiveFile() override {
    const std::string path = "C:\\Users\\user" + std::to_string(++files_) + "\\NTUSER.DAT";
    auto run = hives_.AddHiveFile(path).CreateKey(TRootKey::LocalMachine, kRunBelowHive, TKeyAccess::ReadWrite);
    static_cast<void>(run.value->WriteString("Chat", "C:\\chat.exe"));
    return path;
  }
  std::string MakeGarbageFile() override {
    const std::string path = "C:\\Users\\garbage" + std::to_string(++files_) + "\\NTUSER.DAT";
    hives_.AddGarbageFile(path);
    return path;
  }
  std::string MissingFile() override { return "C:\\Users\\nobody\\NTUSER.DAT"; }
  std::shared_ptr<void> Hold(const std::string& file) override {
    hives_.HoldFile(file, true);
    return std::shared_ptr<void>(nullptr, [this, file](void*) { hives_.HoldFile(file, false); });
  }
  std::string OthersHive() override { return ".DEFAULT"; }
  std::string SecondName(const std::string& file) override {
    hives_.MakeLink(file);
    return file;
  }
  void LeaveLoaded(const std::string& name, const std::string& file) override { hives_.LeaveLoaded(name, file); }
  std::shared_ptr<void> HoldKeyOpen(const std::string& name) override {
    hives_.HoldKeyOpen(name, true);
    return std::shared_ptr<void>(nullptr, [this, name](void*) { hives_.HoldKeyOpen(name, false); });
  }
  std::unique_ptr<TUserHives> AnotherCopy() override { return std::make_unique<TMemoryUserHives>(hives_); }

 private:
  TMemoryRegistry registry_;
  TMemoryUserHives hives_;
  int files_ = 0;
};

#ifdef _WIN32
std::wstring WideOf(const std::string& ansi) {
  const std::u16string wide = AnsiToWide(ansi);
  return std::wstring(wide.begin(), wide.end());
}

class TWin32HivesDriver final : public THivesDriver {
 public:
  TWin32HivesDriver() {
    folder_ = "C:\\users\\Public\\orvella-hives-" + std::to_string(CurrentProcessId());
    ::CreateDirectoryW(WideOf(folder_).c_str(), nullptr);
  }
  ~TWin32HivesDriver() override {
    for (const std::string& name : left_) ::RegUnLoadKeyW(HKEY_USERS, WideOf(name).c_str());
    for (const std::string& file : files_) ::DeleteFileW(WideOf(file).c_str());
    ::RemoveDirectoryW(WideOf(folder_).c_str());
  }
  TUserHives& service() override { return hives_; }
  TRegistry& registry() override { return registry_; }
  std::string MakeHiveFile() override {
    const std::string file = folder_ + "\\NTUSER" + std::to_string(files_.size()) + ".DAT";
    EXPECT_EQ(SaveRunHive(WideOf(file), L"OrvellaHiveTest-" + std::to_wstring(CurrentProcessId()),
                          {{L"Chat", REG_SZ, L"C:\\chat.exe"}}),
              ERROR_SUCCESS);
    files_.push_back(file);
    return file;
  }
  std::string MakeGarbageFile() override {
    const std::string file = folder_ + "\\garbage" + std::to_string(files_.size()) + ".DAT";
    HANDLE handle = ::CreateFileW(WideOf(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(handle, "regf? no, garbage\r\n", 19, &written, nullptr);
    ::CloseHandle(handle);
    files_.push_back(file);
    return file;
  }
  std::string MissingFile() override { return folder_ + "\\no such folder\\NTUSER.DAT"; }
  std::shared_ptr<void> Hold(const std::string& file) override {
    HANDLE handle = ::CreateFileW(WideOf(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    return std::shared_ptr<void>(handle, [](void* held) { ::CloseHandle(held); });
  }
  std::string OthersHive() override { return ".Default"; }
  std::string SecondName(const std::string& file) override {
    const std::string second = folder_ + "\\second" + std::to_string(files_.size()) + ".DAT";
    EXPECT_TRUE(::CreateHardLinkW(WideOf(second).c_str(), WideOf(file).c_str(), nullptr)) << ::GetLastError();
    files_.push_back(second);
    return second;
  }
  // Loaded as a killed copy left it: by RegLoadKeyW, with no mark.
  void LeaveLoaded(const std::string& name, const std::string& file) override {
    EnableHivePrivileges();
    ASSERT_EQ(::RegLoadKeyW(HKEY_USERS, WideOf(name).c_str(), WideOf(file).c_str()), ERROR_SUCCESS);
    left_.push_back(name);
  }
  std::shared_ptr<void> HoldKeyOpen(const std::string& name) override {
    HKEY key = nullptr;
    // Its top key: Windows refuses the unload while any key of the hive is open, Wine only for that one.
    EXPECT_EQ(::RegOpenKeyExW(HKEY_USERS, WideOf(name).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    return std::shared_ptr<void>(key, [](void* held) { ::RegCloseKey(static_cast<HKEY>(held)); });
  }
  std::unique_ptr<TUserHives> AnotherCopy() override { return std::make_unique<TWin32UserHives>(); }

 private:
  TWin32Registry registry_;
  TWin32UserHives hives_;
  std::string folder_;
  std::vector<std::string> files_;
  std::vector<std::string> left_;
};
#endif

struct THivesUnderTest {
  std::string name;
  std::function<std::unique_ptr<THivesDriver>()> make;
};

void PrintTo(const THivesUnderTest& hives, std::ostream* out) { *out << hives.name; }

std::vector<THivesUnderTest> HivesUnderTest() {
  std::vector<THivesUnderTest> all;
  all.push_back({"Memory", [] { return std::make_unique<TMemoryHivesDriver>(); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32HivesDriver>(); }});
#endif
  return all;
}

class UserHivesContract : public ::testing::TestWithParam<THivesUnderTest> {
 protected:
  void SetUp() override { driver_ = GetParam().make(); }

  std::string ScratchName(std::string_view what) const {
    return "OrvellaHiveTest-" + std::to_string(CurrentProcessId()) + "-" + std::string(what);
  }
  bool Present(const std::string& name) { return driver_->registry().OpenKey(TRootKey::Users, name, TKeyAccess::Read).Ok(); }

  std::unique_ptr<THivesDriver> driver_;
};

TEST_P(UserHivesContract, ALoadedHiveIsReadBelowItsNameAndGoesAtUnload) {
  const std::string file = driver_->MakeHiveFile();
  const std::string name = ScratchName("loaded");
  ASSERT_FALSE(driver_->service().Load(name, file).Failed());
  {
    auto run = driver_->registry().OpenKey(TRootKey::Users, name + "\\" + std::string(kRunBelowHive), TKeyAccess::Read);
    ASSERT_TRUE(run.Ok()) << run.error.code;
    EXPECT_EQ(run.value->ReadString("Chat"), "C:\\chat.exe");
  }
  EXPECT_FALSE(driver_->service().Unload(name).Failed());
  EXPECT_FALSE(Present(name));
  // Once gone, it is not this service's to unload again.
  EXPECT_EQ(driver_->service().Unload(name).Kind(), TErrorKind::NotFound);
  // The file is free again: it loads a second time.
  ASSERT_FALSE(driver_->service().Load(name, file).Failed());
  EXPECT_FALSE(driver_->service().Unload(name).Failed());
}

// Each refusal leaves nothing below HKEY_USERS, and nothing for Unload to take.
TEST_P(UserHivesContract, AHiveThatCannotBeLoadedLeavesNothing) {
  const std::string hive = driver_->MakeHiveFile();
  const auto held = driver_->Hold(hive);
  struct TCase {
    std::string what;
    std::string file;
    std::function<bool(const TSystemError&)> expected;
  };
  const std::vector<TCase> cases = {
      {"missing", driver_->MissingFile(), [](const TSystemError& e) { return e.Kind() == TErrorKind::NotFound; }},
      {"garbage", driver_->MakeGarbageFile(), [](const TSystemError& e) { return e.code == kErrorNotRegistryFile; }},
      {"in use", hive, [](const TSystemError& e) { return e.code == kErrorSharingViolation; }},
  };
  for (const TCase& c : cases) {
    const std::string name = ScratchName(c.what == "in use" ? "inuse" : c.what);
    const TSystemError error = driver_->service().Load(name, c.file);
    EXPECT_TRUE(error.Failed() && c.expected(error)) << c.what << ": " << error.code;
    EXPECT_FALSE(Present(name)) << c.what;
    EXPECT_EQ(driver_->service().Unload(name).Kind(), TErrorKind::NotFound) << c.what;
  }
}

// A user who may write the profile's folder could give another hive file the profile's name: its
// keys would be read, and cleaned, as that user's.
TEST_P(UserHivesContract, AHiveFileWithASecondNameIsNotLoaded) {
  const std::string file = driver_->MakeHiveFile();
  const std::string second = driver_->SecondName(file);
  const std::string name = ScratchName("second");
  EXPECT_EQ(driver_->service().Load(name, second).code, kErrorFileIsALink);
  EXPECT_FALSE(Present(name));
}

// RegLoadKey makes an empty hive where the file is not there: a user's folder is never written.
TEST_P(UserHivesContract, AMissingHiveFileIsNotMade) {
  const std::string missing = driver_->MissingFile();
  ASSERT_EQ(driver_->service().Load(ScratchName("missing"), missing).Kind(), TErrorKind::NotFound);
#ifdef _WIN32
  if (GetParam().name == "Win32") {
    const std::string in_folder = missing.substr(0, missing.find("\\no such folder")) + "\\NOTHERE.DAT";
    EXPECT_EQ(driver_->service().Load(ScratchName("nothere"), in_folder).Kind(), TErrorKind::NotFound);
    EXPECT_EQ(::GetFileAttributesW(WideOf(in_folder).c_str()), INVALID_FILE_ATTRIBUTES);
  }
#endif
}

TEST_P(UserHivesContract, AnotherHiveIsNeitherLoadedOverNorUnloaded) {
  const std::string others = driver_->OthersHive();
  ASSERT_TRUE(Present(others));
  EXPECT_EQ(driver_->service().Load(others, driver_->MakeHiveFile()).Kind(), TErrorKind::Exists);
  EXPECT_EQ(driver_->service().Unload(others).Kind(), TErrorKind::NotFound);
  EXPECT_TRUE(Present(others));
}

// A read that failed inside the hive leaves it to be unloaded as any other.
TEST_P(UserHivesContract, AHiveUnloadsAfterAReadInItFailed) {
  const std::string name = ScratchName("failed");
  ASSERT_FALSE(driver_->service().Load(name, driver_->MakeHiveFile()).Failed());
  auto missing = driver_->registry().OpenKey(TRootKey::Users, name + "\\Software\\No such key", TKeyAccess::Read);
  EXPECT_EQ(missing.error.Kind(), TErrorKind::NotFound);
  EXPECT_FALSE(driver_->service().Unload(name).Failed());
  EXPECT_FALSE(Present(name));
}

// A copy killed while it read a user's hive left it loaded: the next copy finds no running copy's
// mark on it, unloads it and loads the user's hive as usual.
TEST_P(UserHivesContract, AHiveLeftLoadedByACopyThatEndedIsUnloadedAndLoadsAgain) {
  const std::string file = driver_->MakeHiveFile();
  const std::string name = ScratchName("left");
  driver_->LeaveLoaded(name, file);
  ASSERT_TRUE(Present(name));
  EXPECT_EQ(driver_->service().Load(name, file).Kind(), TErrorKind::Exists);
  // Nothing of it is this service's to Unload; it is one to unload as left behind.
  EXPECT_EQ(driver_->service().Unload(name).Kind(), TErrorKind::NotFound);
  ASSERT_FALSE(driver_->service().UnloadLeftBehind(name).Failed());
  EXPECT_FALSE(Present(name));
  ASSERT_FALSE(driver_->service().Load(name, file).Failed());
  {
    auto run = driver_->registry().OpenKey(TRootKey::Users, name + "\\" + std::string(kRunBelowHive), TKeyAccess::Read);
    ASSERT_TRUE(run.Ok()) << run.error.code;
    EXPECT_EQ(run.value->ReadString("Chat"), "C:\\chat.exe");
  }
  EXPECT_FALSE(driver_->service().Unload(name).Failed());
  EXPECT_EQ(driver_->service().UnloadLeftBehind(name).Kind(), TErrorKind::NotFound);
}

// A running copy's hive is never taken from it: not by a second copy, not by the copy itself.
TEST_P(UserHivesContract, AHiveARunningCopyLoadedIsNeitherLoadedOverNorUnloadedAsLeftBehind) {
  const std::string name = ScratchName("running");
  const std::string own = ScratchName("own");
  const std::unique_ptr<TUserHives> other = driver_->AnotherCopy();
  ASSERT_FALSE(other->Load(name, driver_->MakeHiveFile()).Failed());
  ASSERT_FALSE(driver_->service().Load(own, driver_->MakeHiveFile()).Failed());
  EXPECT_EQ(driver_->service().Load(name, driver_->MakeHiveFile()).Kind(), TErrorKind::Exists);
  EXPECT_EQ(driver_->service().UnloadLeftBehind(name).Kind(), TErrorKind::Exists);
  EXPECT_EQ(driver_->service().UnloadLeftBehind(own).Kind(), TErrorKind::Exists);
  EXPECT_EQ(other->UnloadLeftBehind(own).Kind(), TErrorKind::Exists);
  EXPECT_TRUE(Present(name));
  EXPECT_TRUE(Present(own));
  // Once the copy unloaded it, the name is free for the next.
  ASSERT_FALSE(other->Unload(name).Failed());
  const std::string file = driver_->MakeHiveFile();
  EXPECT_FALSE(driver_->service().Load(name, file).Failed());
  EXPECT_FALSE(driver_->service().Unload(name).Failed());
  EXPECT_FALSE(driver_->service().Unload(own).Failed());
}

// A key of the hive left behind that another program holds open keeps it loaded: the unload is
// refused as what it is, never as a running copy's, and nothing is forced.
TEST_P(UserHivesContract, AHiveLeftBehindWithAKeyHeldOpenStaysLoaded) {
  const std::string file = driver_->MakeHiveFile();
  const std::string name = ScratchName("heldopen");
  driver_->LeaveLoaded(name, file);
  {
    const auto held = driver_->HoldKeyOpen(name);
    const TSystemError error = driver_->service().UnloadLeftBehind(name);
    EXPECT_TRUE(error.Failed());
    EXPECT_NE(error.Kind(), TErrorKind::Exists) << error.code;
    EXPECT_TRUE(Present(name));
  }
  EXPECT_FALSE(driver_->service().UnloadLeftBehind(name).Failed());
  EXPECT_FALSE(Present(name));
}

TEST_P(UserHivesContract, TheCallerIsAUsersSidThatResolvesToItsAccount) {
  const TCallerAnswer caller = driver_->service().Caller();
  ASSERT_TRUE(caller.Ok()) << caller.error.code;
  EXPECT_TRUE(caller.account.sid.starts_with("S-1-5-21-")) << caller.account.sid;
  // Both the in-memory caller and Wine's user are administrators.
  EXPECT_TRUE(caller.account.administrator);
  const auto name = driver_->service().AccountName(caller.account.sid);
  ASSERT_TRUE(name.has_value());
  EXPECT_NE(name->find('\\'), std::string::npos) << *name;
  EXPECT_EQ(driver_->service().AccountName("S-1-5-21-7-7-7-4242"), std::nullopt);
  EXPECT_EQ(driver_->service().AccountName("not a sid"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Every, UserHivesContract, ::testing::ValuesIn(HivesUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

#ifdef _WIN32
// A console stop comes while the main thread still holds a key in the hive: the hive goes anyway,
// and none is loaded after it.
TEST(Win32UserHives, AConsoleStopUnloadsEveryHiveStillLoaded) {
  TWin32HivesDriver driver;
  auto& hives = static_cast<TWin32UserHives&>(driver.service());
  const std::string name = "OrvellaHiveTest-" + std::to_string(CurrentProcessId()) + "-stop";
  ASSERT_FALSE(hives.Load(name, driver.MakeHiveFile()).Failed());
  auto open = driver.registry().OpenKey(TRootKey::Users, name + "\\" + std::string(kRunBelowHive), TKeyAccess::Read);
  ASSERT_TRUE(open.Ok());
  EXPECT_EQ(hives.UnloadAllForStop(), 0u);
  open.value.reset();
  EXPECT_FALSE(driver.registry().OpenKey(TRootKey::Users, name, TKeyAccess::Read).Ok());
  EXPECT_TRUE(hives.Load(name + "-after", driver.MakeHiveFile()).Failed());
}

// Ctrl+C during a clean of a signed-out user unloaded the hive under the clean, whose next steps
// then printed and logged "failed, the key cannot be opened" before the process ended: the
// program's own end goes first, while the hive is still there.
std::string g_hive_at_stop;   // the hive the step before the unload looks for
DWORD g_stop_seen = 0xFFFFFFFFu;
bool g_hive_there_at_stop = false;

TEST(Win32UserHives, AConsoleStopLetsTheProgramEndItsOutputBeforeTheHivesGo) {
  TWin32HivesDriver driver;
  auto& hives = static_cast<TWin32UserHives&>(driver.service());
  g_hive_at_stop = "OrvellaHiveTest-" + std::to_string(CurrentProcessId()) + "-before-stop";
  ASSERT_FALSE(hives.Load(g_hive_at_stop, driver.MakeHiveFile()).Failed());
  SetBeforeHivesStop([](DWORD event) noexcept {
    g_stop_seen = event;
    HKEY key = nullptr;
    g_hive_there_at_stop = ::RegOpenKeyExA(HKEY_USERS, g_hive_at_stop.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key != nullptr) ::RegCloseKey(key);
  });
  const BOOL handled = UnloadUserHivesOnConsoleStop(CTRL_C_EVENT);
  SetBeforeHivesStop(nullptr);
  EXPECT_FALSE(handled) << "the system goes on to end the process";
  EXPECT_EQ(g_stop_seen, static_cast<DWORD>(CTRL_C_EVENT));
  EXPECT_TRUE(g_hive_there_at_stop) << "the program's end came after the hive was gone";
  EXPECT_FALSE(driver.registry().OpenKey(TRootKey::Users, g_hive_at_stop, TKeyAccess::Read).Ok());
}
#endif

}  // namespace
