// What the modules rely on from the Startup folders service, checked on every implementation: the
// folders a test sets up natively, and under Wine the prefix's real Startup folders holding real
// shortcuts that the shell's own shortcut object wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memory_startup_folders.h"
#include "platform/startup_folders.h"
#include "platform/text.h"
#include "tests/support/process_id.h"

#ifdef _WIN32
#include "platform/win32/com_object.h"
#include "platform/win32/win32_startup_folders.h"
#include "platform/win32/windows_api.h"
#include "tests/support/shortcut_file.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#endif

namespace {

constexpr TStartupFolder kBothFolders[] = {TStartupFolder::CurrentUser, TStartupFolder::AllUsers};

// The COM state a thread is in before it lists a folder.
enum class TApartment { None, SingleThreaded, Multithreaded };

// The folders, and a way to put things in them as a user (or the shell) would.
class TStartupFoldersDriver {
 public:
  virtual ~TStartupFoldersDriver() = default;
  virtual const TStartupFolders& service() = 0;
  // Where the shell keeps the folder, found without the service.
  virtual std::string ExpectedFolder(TStartupFolder folder) = 0;
  // A shortcut written by the shell's own shortcut object.
  virtual void PutShortcut(TStartupFolder folder, const std::u16string& name, const std::u16string& target,
                           const std::u16string& arguments) = 0;
  // A file with these bytes; hidden and system as told.
  virtual void PutFile(TStartupFolder folder, const std::u16string& name, const std::string& bytes,
                       bool hidden_system = false) = 0;
  // Whether the folder holds a file of this name already.
  virtual bool Has(TStartupFolder folder, const std::u16string& name) = 0;
  // A subfolder holding a readable shortcut.
  virtual void PutSubfolder(TStartupFolder folder, const std::u16string& name) = 0;
  // Another program holds the file open without sharing it until the answer goes.
  virtual std::shared_ptr<void> HoldWithoutSharing(TStartupFolder folder, const std::u16string& name) = 0;
  // The folder is not there until the driver goes.
  virtual void RemoveFolder(TStartupFolder folder) = 0;
  // Why the shell's shortcut object cannot save a target past MAX_PATH here, if it cannot.
  virtual std::optional<std::string> CannotSaveLongTargets() { return std::nullopt; }
  // The folder refuses to be read; or why that cannot be set up here.
  virtual std::optional<std::string> RefuseFolder(TStartupFolder folder) = 0;
  // Called on a fresh thread before it lists, and after: whether the thread's COM state is as it was.
  virtual void EnterApartment(TApartment apartment) = 0;
  virtual bool LeftAsEntered(TApartment apartment) = 0;
};

class TMemoryStartupFoldersDriver final : public TStartupFoldersDriver {
 public:
  TMemoryStartupFoldersDriver() {
    folders_.AddFolder(TStartupFolder::CurrentUser, Wide(ExpectedFolder(TStartupFolder::CurrentUser)));
    folders_.AddFolder(TStartupFolder::AllUsers, Wide(ExpectedFolder(TStartupFolder::AllUsers)));
  }
  const TStartupFolders& service() override { return folders_; }
  std::string ExpectedFolder(TStartupFolder folder) override {
    return folder == TStartupFolder::CurrentUser
               ? "C:\\Users\\operator\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"
               : "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
  }
  void PutShortcut(TStartupFolder folder, const std::u16string& name, const std::u16string& target,
                   const std::u16string& arguments) override {
    folders_.PutShortcut(folder, name, target, arguments);
  }
  void PutFile(TStartupFolder folder, const std::u16string& name, const std::string&, bool) override {
    folders_.PutFile(folder, name);
  }
  bool Has(TStartupFolder, const std::u16string&) override { return false; }
  void PutSubfolder(TStartupFolder folder, const std::u16string& name) override { folders_.PutSubfolder(folder, name); }
  std::shared_ptr<void> HoldWithoutSharing(TStartupFolder folder, const std::u16string& name) override {
    folders_.HoldWithoutSharing(folder, name, true);
    return std::shared_ptr<void>(&folders_, [folder, name](TMemoryStartupFolders* folders) {
      folders->HoldWithoutSharing(folder, name, false);
    });
  }
  void RemoveFolder(TStartupFolder folder) override { folders_.RemoveFolder(folder); }
  std::optional<std::string> RefuseFolder(TStartupFolder folder) override {
    folders_.RefuseFolder(folder, kErrorAccessDenied);
    return std::nullopt;
  }
  void EnterApartment(TApartment) override {}
  bool LeftAsEntered(TApartment) override { return true; }

 private:
  static std::u16string Wide(const std::string& ansi) { return AnsiToWide(ansi); }

  TMemoryStartupFolders folders_;
};

#ifdef _WIN32
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string EnvironmentText(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return WideToAnsi(std::u16string(value, value + (length < 4096 ? length : 0)));
}

std::wstring LongForm(const std::wstring& path) { return path.size() < MAX_PATH - 12 ? path : L"\\\\?\\" + path; }

bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Real folders of the shared prefix: everything made carries the test process's id and is removed
// (and a folder moved aside is put back) when the driver goes.
class TWin32StartupFoldersDriver final : public TStartupFoldersDriver {
 public:
  TWin32StartupFoldersDriver() : com_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
    for (const TStartupFolder folder : kBothFolders) {
      const std::wstring path = KnownFolder(folder);
      paths_[static_cast<std::size_t>(folder)] = path;
      if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
          ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr) == ERROR_SUCCESS) {
        made_.push_back(path);
      }
    }
  }
  ~TWin32StartupFoldersDriver() override {
    for (const auto& [folder, aside] : moved_) ::MoveFileW(aside.c_str(), folder.c_str());
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      ::SetFileAttributesW(LongForm(*made).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!::DeleteFileW(LongForm(*made).c_str())) ::RemoveDirectoryW(LongForm(*made).c_str());
    }
    if (SUCCEEDED(com_)) ::CoUninitialize();
  }
  const TStartupFolders& service() override { return folders_; }
  std::string ExpectedFolder(TStartupFolder folder) override {
    const char* const kTail = "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    return folder == TStartupFolder::CurrentUser ? EnvironmentText(L"APPDATA") + kTail
                                                 : EnvironmentText(L"ProgramData") + kTail;
  }
  void PutShortcut(TStartupFolder folder, const std::u16string& name, const std::u16string& target,
                   const std::u16string& arguments) override {
    const std::wstring path = PathOf(folder, name);
    const HRESULT saved = SaveShortcut(LongForm(path), W(target), W(arguments));
    ASSERT_TRUE(SUCCEEDED(saved)) << std::hex << saved;
    made_.push_back(path);
  }
  void PutFile(TStartupFolder folder, const std::u16string& name, const std::string& bytes,
               bool hidden_system) override {
    const std::wstring path = PathOf(folder, name);
    const DWORD attributes =
        hidden_system ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : FILE_ATTRIBUTE_NORMAL;
    HANDLE file = ::CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    made_.push_back(path);
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    ASSERT_TRUE(wrote);
  }
  bool Has(TStartupFolder folder, const std::u16string& name) override {
    return ::GetFileAttributesW(PathOf(folder, name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void PutSubfolder(TStartupFolder folder, const std::u16string& name) override {
    const std::wstring path = PathOf(folder, name);
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
    made_.push_back(path);
    PutShortcut(folder, name + u"\\inside.lnk", u"C:\\windows\\notepad.exe", u"");
  }
  std::shared_ptr<void> HoldWithoutSharing(TStartupFolder folder, const std::u16string& name) override {
    HANDLE file = ::CreateFileW(LongForm(PathOf(folder, name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    return std::shared_ptr<void>(file, [](HANDLE handle) {
      if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    });
  }
  void RemoveFolder(TStartupFolder folder) override {
    const std::wstring path = FolderPath(folder);
    const std::wstring aside = path + L".orvella-" + std::to_wstring(CurrentProcessId());
    ASSERT_TRUE(::MoveFileW(path.c_str(), aside.c_str())) << ::GetLastError();
    moved_.emplace_back(path, aside);
  }
  std::optional<std::string> CannotSaveLongTargets() override {
    if (UnderWine()) return "Wine's shortcut object keeps no target past MAX_PATH: SetPath succeeds and saves none";
    return std::nullopt;
  }
  std::optional<std::string> RefuseFolder(TStartupFolder) override {
    if (UnderWine()) return "Wine keeps a folder's access list but does not enforce it";
    return "not set up on Windows: the test leaves the real folders' access lists as they are";
  }
  void EnterApartment(TApartment apartment) override {
    if (apartment == TApartment::None) return;
    const DWORD model = apartment == TApartment::Multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
    EXPECT_EQ(::CoInitializeEx(nullptr, model), S_OK);
  }
  // A thread left without COM accepts either apartment afresh (S_OK); one left in its apartment
  // answers S_FALSE for the same one, and RPC_E_CHANGED_MODE for the other.
  bool LeftAsEntered(TApartment apartment) override {
    const DWORD same = apartment == TApartment::Multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
    const HRESULT again = ::CoInitializeEx(nullptr, same);
    if (SUCCEEDED(again)) ::CoUninitialize();
    if (apartment == TApartment::None) return again == S_OK;
    ::CoUninitialize();
    return again == S_FALSE;
  }

 private:
  std::wstring FolderPath(TStartupFolder folder) const { return paths_[static_cast<std::size_t>(folder)]; }
  static std::wstring KnownFolder(TStartupFolder folder) {
    wchar_t* path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(
        folder == TStartupFolder::CurrentUser ? FOLDERID_Startup : FOLDERID_CommonStartup, KF_FLAG_DONT_VERIFY,
        nullptr, &path);
    std::wstring text = SUCCEEDED(result) && path != nullptr ? path : L"";
    ::CoTaskMemFree(path);
    return text;
  }
  std::wstring PathOf(TStartupFolder folder, const std::u16string& name) {
    return FolderPath(folder) + L"\\" + W(name);
  }

  HRESULT com_;
  std::wstring paths_[2];
  TWin32StartupFolders folders_;
  std::vector<std::wstring> made_;
  std::vector<std::pair<std::wstring, std::wstring>> moved_;
};
#endif

struct TStartupFoldersUnderTest {
  std::string name;
  std::function<std::unique_ptr<TStartupFoldersDriver>()> make;
};

void PrintTo(const TStartupFoldersUnderTest& under_test, std::ostream* out) { *out << under_test.name; }

std::vector<TStartupFoldersUnderTest> StartupFoldersUnderTest() {
  std::vector<TStartupFoldersUnderTest> all;
  all.push_back({"Memory", [] { return std::make_unique<TMemoryStartupFoldersDriver>(); }});
#ifdef _WIN32
  all.push_back({"Win32", [] { return std::make_unique<TWin32StartupFoldersDriver>(); }});
#endif
  return all;
}

const char* FolderName(TStartupFolder folder) {
  return folder == TStartupFolder::CurrentUser ? "per-user folder" : "all-users folder";
}

class StartupFoldersContract : public ::testing::TestWithParam<TStartupFoldersUnderTest> {
 protected:
  void SetUp() override { driver_ = GetParam().make(); }
  void TearDown() override { driver_.reset(); }

  // The folders are shared with whatever else the prefix holds: each test names its files with
  // the test process's id, and looks only at those.
  static std::u16string Name(const std::u16string& rest) {
    const std::string id = std::to_string(CurrentProcessId());
    return u"orvella " + std::u16string(id.begin(), id.end()) + u" " + rest;
  }
  static std::string AnsiName(const std::string& rest) { return "orvella " + std::to_string(CurrentProcessId()) + " " + rest; }

  TStartupFolderListing List(TStartupFolder folder) { return driver_->service().List(folder); }
  // The listing's items that this test made, in the listing's order.
  static std::vector<TStartupItem> Ours(const TStartupFolderListing& listing) {
    std::vector<TStartupItem> ours;
    for (const TStartupItem& item : listing.items) {
      if (item.name.rfind(AnsiName(""), 0) == 0) ours.push_back(item);
    }
    return ours;
  }
  std::optional<TStartupItem> Find(const TStartupFolderListing& listing, const std::string& rest) {
    for (const TStartupItem& item : listing.items) {
      if (item.name == AnsiName(rest)) return item;
    }
    return std::nullopt;
  }
  // The folder's path as the listing spells it (its letter case is the system's).
  static std::string PathIn(const TStartupFolderListing& listing, const std::string& rest) {
    return listing.folder + "\\" + AnsiName(rest);
  }

  std::unique_ptr<TStartupFoldersDriver> driver_;
};

TEST_P(StartupFoldersContract, EachFolderIsTheShellsOwnStartupFolder) {
  for (const TStartupFolder folder : kBothFolders) {
    SCOPED_TRACE(FolderName(folder));
    const TStartupFolderListing listing = List(folder);
    ASSERT_TRUE(listing.Ok()) << listing.error.operation << " " << listing.error.code;
    EXPECT_TRUE(EqualsIgnoreCase(listing.folder, driver_->ExpectedFolder(folder))) << listing.folder;
  }
}

TEST_P(StartupFoldersContract, AShortcutGivesTheTargetAndArgumentsTheShellReadsFromIt) {
  const struct {
    const char* label;
    std::u16string name;
    std::u16string target;
    std::u16string arguments;
    std::string expected_target;
    std::string expected_arguments;
  } cases[] = {
      {"blanks and quotes in the arguments", u"updater.lnk", u"C:\\Program Files\\Vendor Tools\\updater.exe",
       u"/silent --config \"C:\\Program Files\\a b\\x.ini\" \"\" -name=\"q \"\"r\"\"\"",
       "C:\\Program Files\\Vendor Tools\\updater.exe",
       "/silent --config \"C:\\Program Files\\a b\\x.ini\" \"\" -name=\"q \"\"r\"\"\""},
      {"Latin letters beyond ASCII", u"gr\u00fc\u00dfe.LNK", u"C:\\Programme\\Gr\u00fc\u00dfe\\caf\u00e9.exe", u"",
       "C:\\Programme\\Gr\xC3\xBC\xC3\x9F" "e\\caf\xC3\xA9.exe", ""},
      {"CJK", u"\u65e5\u672c.lnk", u"C:\\Apps\\\u4e2d\u6587\\run.exe", u"-t \u4e2d",
       "C:\\Apps\\\xE4\xB8\xAD\xE6\x96\x87\\run.exe", "-t \xE4\xB8\xAD"},
      {"Cyrillic and Greek", u"\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430.lnk",
       u"C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\u0442\u0435\u0441\u0442.exe", u"/\u03a9\u03bc\u03b5\u03b3\u03b1",
       "C:\\\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD1\x8B\\\xD1\x82\xD0\xB5\xD1\x81\xD1\x82.exe",
       "/\xCE\xA9\xCE\xBC\xCE\xB5\xCE\xB3\xCE\xB1"},
      {"a character outside the basic plane", u"\U0001F600.lnk", u"C:\\Apps\\\U0001F600\\smile.exe", u"\U0001F600",
       "C:\\Apps\\\xF0\x9F\x98\x80\\smile.exe", "\xF0\x9F\x98\x80"},
  };
  for (const TStartupFolder folder : kBothFolders) {
    for (const auto& c : cases) driver_->PutShortcut(folder, Name(c.name), c.target, c.arguments);
  }
  for (const TStartupFolder folder : kBothFolders) {
    SCOPED_TRACE(FolderName(folder));
    const TStartupFolderListing listing = List(folder);
    ASSERT_TRUE(listing.Ok());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      const auto item = Find(listing, WideToAnsi(c.name));
      ASSERT_TRUE(item.has_value());
      EXPECT_EQ(item->path, PathIn(listing, WideToAnsi(c.name)));
      EXPECT_TRUE(item->shortcut);
      EXPECT_FALSE(item->unreadable);
      EXPECT_EQ(item->target, c.expected_target);
      EXPECT_EQ(item->arguments, c.expected_arguments);
    }
  }
}

TEST_P(StartupFoldersContract, AnyOtherFileIsItsOwnTargetHiddenAndSystemFilesIncluded) {
  const struct {
    std::u16string name;
    bool hidden_system;
  } cases[] = {{u"start.bat", false}, {u"agent.exe", false}, {u"quiet.cmd", true}, {u"no extension", false},
               {u"shortcut.lnk.txt", false}, {u"x desktop.ini", false}};
  for (const auto& c : cases) driver_->PutFile(TStartupFolder::AllUsers, Name(c.name), "@echo off\r\n", c.hidden_system);
  const TStartupFolderListing listing = List(TStartupFolder::AllUsers);
  ASSERT_TRUE(listing.Ok());
  ASSERT_EQ(Ours(listing).size(), std::size(cases));
  for (const auto& c : cases) {
    const std::string name = WideToAnsi(c.name);
    SCOPED_TRACE(name);
    const auto item = Find(listing, name);
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(item->shortcut);
    EXPECT_FALSE(item->unreadable);
    EXPECT_EQ(item->target, PathIn(listing, name));
    EXPECT_EQ(item->arguments, "");
  }
}

// Explorer keeps the folder's look in desktop.ini (hidden, system) and never starts it.
TEST_P(StartupFoldersContract, DesktopIniIsNotListed) {
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"kept.bat"), "x");
  // The one name no process id can mark: made only where the folder has none, and removed again.
  if (!driver_->Has(TStartupFolder::CurrentUser, u"desktop.ini")) {
    driver_->PutFile(TStartupFolder::CurrentUser, u"Desktop.ini", "[.ShellClassInfo]\r\n", true);
  }
  const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
  ASSERT_TRUE(listing.Ok());
  for (const TStartupItem& item : listing.items) EXPECT_FALSE(EqualsIgnoreCase(item.name, "desktop.ini"));
  EXPECT_TRUE(Find(listing, "kept.bat").has_value());
}

TEST_P(StartupFoldersContract, AShortcutThatCannotBeReadIsListedWithEmptyFieldsAndFlagged) {
  driver_->PutShortcut(TStartupFolder::CurrentUser, Name(u"good.lnk"), u"C:\\tools\\good.exe", u"-a");
  driver_->PutShortcut(TStartupFolder::CurrentUser, Name(u"held.lnk"), u"C:\\tools\\held.exe", u"-b");
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"garbage.lnk"), std::string("L\0\0\0garbage\x01\xff", 13));
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"empty.lnk"), "");
  {
    const auto held = driver_->HoldWithoutSharing(TStartupFolder::CurrentUser, Name(u"held.lnk"));
    const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
    ASSERT_TRUE(listing.Ok());
    ASSERT_EQ(Ours(listing).size(), 4u);
    for (const char* name : {"garbage.lnk", "empty.lnk", "held.lnk"}) {
      SCOPED_TRACE(name);
      const auto item = Find(listing, name);
      ASSERT_TRUE(item.has_value());
      EXPECT_TRUE(item->shortcut);
      EXPECT_TRUE(item->unreadable);
      EXPECT_EQ(item->target, "");
      EXPECT_EQ(item->arguments, "");
      EXPECT_EQ(item->path, PathIn(listing, name));
    }
    const auto good = Find(listing, "good.lnk");
    ASSERT_TRUE(good.has_value());
    EXPECT_FALSE(good->unreadable) << "one bad shortcut spoils no other";
    EXPECT_EQ(good->target, "C:\\tools\\good.exe");
  }
  const auto released = Find(List(TStartupFolder::CurrentUser), "held.lnk");
  ASSERT_TRUE(released.has_value());
  EXPECT_FALSE(released->unreadable) << "once the other program lets go";
  EXPECT_EQ(released->target, "C:\\tools\\held.exe");
  EXPECT_EQ(released->arguments, "-b");
}

TEST_P(StartupFoldersContract, SubfoldersAreNeitherListedNorEntered) {
  driver_->PutSubfolder(TStartupFolder::CurrentUser, Name(u"folder.lnk"));
  driver_->PutSubfolder(TStartupFolder::CurrentUser, Name(u"tools"));
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"beside.bat"), "x");
  const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
  ASSERT_TRUE(listing.Ok());
  const std::vector<TStartupItem> ours = Ours(listing);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].name, AnsiName("beside.bat"));
  for (const TStartupItem& item : listing.items) EXPECT_NE(item.name, "inside.lnk");
}

TEST_P(StartupFoldersContract, AMissingFolderIsAnEmptyAnswerNotAnError) {
  driver_->PutFile(TStartupFolder::AllUsers, Name(u"stays.bat"), "x");
  driver_->RemoveFolder(TStartupFolder::CurrentUser);
  const TStartupFolderListing missing = List(TStartupFolder::CurrentUser);
  EXPECT_TRUE(missing.Ok()) << missing.error.operation << " " << missing.error.code;
  EXPECT_TRUE(missing.items.empty());
  EXPECT_FALSE(missing.more_items);
  EXPECT_TRUE(EqualsIgnoreCase(missing.folder, driver_->ExpectedFolder(TStartupFolder::CurrentUser)))
      << "the system still names the folder";
  EXPECT_TRUE(Find(List(TStartupFolder::AllUsers), "stays.bat").has_value());
}

// Another user's folder, named by the path that user's hive gives, reads as a known folder does.
TEST_P(StartupFoldersContract, AFolderNamedByItsPathIsListedAsAKnownFolderIs) {
  driver_->PutShortcut(TStartupFolder::CurrentUser, Name(u"path.lnk"), u"C:\\Apps\\path.exe", u"-p");
  const TStartupFolderListing known = List(TStartupFolder::CurrentUser);
  const TStartupFolderListing by_path = driver_->service().ListPath(known.folder + "\\\\");
  ASSERT_TRUE(by_path.Ok()) << by_path.error.operation << " " << by_path.error.code;
  EXPECT_EQ(by_path.folder, known.folder) << "trailing separators are dropped";
  EXPECT_EQ(Ours(by_path), Ours(known));
  ASSERT_TRUE(Find(by_path, "path.lnk").has_value());

  const std::string missing = known.folder + "\\" + AnsiName("no such folder");
  const TStartupFolderListing none = driver_->service().ListPath(missing);
  EXPECT_TRUE(none.Ok());
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.folder, missing);
}

TEST_P(StartupFoldersContract, AFolderThatCannotBeReadIsAnErrorForItAlone) {
  driver_->PutFile(TStartupFolder::AllUsers, Name(u"stays.bat"), "x");
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"refused.bat"), "x");
  if (const std::optional<std::string> skip = driver_->RefuseFolder(TStartupFolder::CurrentUser)) GTEST_SKIP() << *skip;
  const TStartupFolderListing refused = List(TStartupFolder::CurrentUser);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(refused.error.Kind(), TErrorKind::AccessDenied);
  EXPECT_STRNE(refused.error.operation, "");
  EXPECT_TRUE(refused.items.empty());
  EXPECT_TRUE(EqualsIgnoreCase(refused.folder, driver_->ExpectedFolder(TStartupFolder::CurrentUser)))
      << "named, for the message";
  const TStartupFolderListing other = List(TStartupFolder::AllUsers);
  EXPECT_TRUE(other.Ok());
  EXPECT_TRUE(Find(other, "stays.bat").has_value());
}

// A name long enough to take the path past MAX_PATH, and arguments of tens of thousands of
// characters: every text comes back whole.
// Long names and arguments of 30,000 units, in ASCII and in characters of three and four bytes of
// UTF-8. (The CJK name stays within the 255 bytes a Linux file system gives a name under Wine;
// Windows takes 255 units.)
TEST_P(StartupFoldersContract, LongNamesAndArgumentsComeBackWhole) {
  std::u16string cjk_arguments;
  while (cjk_arguments.size() < 30000) cjk_arguments += u"--\u540d\u524d=\"\u041f \u03a9 \U0001F600\" ";
  std::u16string long_arguments;
  while (long_arguments.size() < 30000) long_arguments += u"--option=\"a value with blanks\" ";
  const struct {
    std::u16string name;
    std::u16string target;
    std::u16string arguments;
  } cases[] = {
      {std::u16string(200, u'n') + u".lnk", u"C:\\tools\\long.exe", long_arguments},
      {std::u16string(75, u'\u65e5') + u".lnk", u"C:\\\u041f\u0440\\\U0001F600.exe", cjk_arguments},
  };
  for (const auto& c : cases) driver_->PutShortcut(TStartupFolder::CurrentUser, Name(c.name), c.target, c.arguments);
  const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
  ASSERT_TRUE(listing.Ok());
  for (const auto& c : cases) {
    const auto item = Find(listing, WideToAnsi(c.name));
    ASSERT_TRUE(item.has_value());
    EXPECT_GT(item->path.size(), 260u);
    EXPECT_FALSE(item->unreadable);
    EXPECT_EQ(item->target, WideToAnsi(c.target));
    EXPECT_EQ(item->arguments.size(), WideToAnsi(c.arguments).size());
    EXPECT_TRUE(item->arguments == WideToAnsi(c.arguments));
  }
}

TEST_P(StartupFoldersContract, ATargetPastMaxPathComesBackWhole) {
  if (const std::optional<std::string> skip = driver_->CannotSaveLongTargets()) GTEST_SKIP() << *skip;
  std::u16string long_target = u"C:\\";
  for (int i = 0; i < 40; ++i) long_target += u"folder number " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\\";
  long_target += u"program.exe";
  driver_->PutShortcut(TStartupFolder::CurrentUser, Name(u"deep.lnk"), long_target, u"-x");
  const auto item = Find(List(TStartupFolder::CurrentUser), "deep.lnk");
  ASSERT_TRUE(item.has_value());
  EXPECT_FALSE(item->unreadable);
  EXPECT_EQ(item->target, WideToAnsi(long_target));
  EXPECT_EQ(item->arguments, "-x");
}

TEST_P(StartupFoldersContract, ItemsComeSortedByNameWhateverTheLetterCase) {
  for (const char16_t* name : {u"b.bat", u"C.bat", u"a.lnk", u"A2.bat"}) {
    const std::u16string file = Name(name);
    if (file.size() > 4 && file.substr(file.size() - 4) == u".lnk") {
      driver_->PutShortcut(TStartupFolder::AllUsers, file, u"C:\\a.exe", u"");
    } else {
      driver_->PutFile(TStartupFolder::AllUsers, file, "x");
    }
  }
  const TStartupFolderListing listing = List(TStartupFolder::AllUsers);
  ASSERT_TRUE(listing.Ok());
  std::vector<std::string> names;
  for (const TStartupItem& item : Ours(listing)) names.push_back(item.name.substr(AnsiName("").size()));
  EXPECT_EQ(names, (std::vector<std::string>{"a.lnk", "A2.bat", "b.bat", "C.bat"}));
}

// A folder filled by an attacker must not make a listing take without end.
TEST_P(StartupFoldersContract, AtMostTheBoundIsListedAndTheListingSaysThereIsMore) {
  for (std::size_t i = 0; i <= kMaxStartupFolderItems; ++i) {
    const std::string number = std::to_string(i);
    driver_->PutFile(TStartupFolder::CurrentUser, Name(std::u16string(number.begin(), number.end()) + u".txt"), "");
    if (::testing::Test::HasFatalFailure()) return;
  }
  const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
  ASSERT_TRUE(listing.Ok());
  EXPECT_EQ(listing.items.size(), kMaxStartupFolderItems);
  EXPECT_TRUE(listing.more_items);
  EXPECT_FALSE(List(TStartupFolder::AllUsers).more_items);
}

// The caller may be a worker thread, with or without COM of its own.
TEST_P(StartupFoldersContract, AnyThreadMayListAndKeepsItsComStateAsItWas) {
  driver_->PutShortcut(TStartupFolder::CurrentUser, Name(u"threaded.lnk"), u"C:\\tools\\threaded.exe", u"-t");
  for (const TApartment apartment : {TApartment::None, TApartment::SingleThreaded, TApartment::Multithreaded}) {
    SCOPED_TRACE(static_cast<int>(apartment));
    std::optional<TStartupItem> item;
    bool left_as_entered = false;
    {
      std::jthread worker([&] {
        driver_->EnterApartment(apartment);
        item = Find(List(TStartupFolder::CurrentUser), "threaded.lnk");
        left_as_entered = driver_->LeftAsEntered(apartment);
      });
    }
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(item->unreadable);
    EXPECT_EQ(item->target, "C:\\tools\\threaded.exe");
    EXPECT_EQ(item->arguments, "-t");
    EXPECT_TRUE(left_as_entered);
  }
}

INSTANTIATE_TEST_SUITE_P(Every, StartupFoldersContract, ::testing::ValuesIn(StartupFoldersUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
