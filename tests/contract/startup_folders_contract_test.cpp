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
#include "tests/support/user_profile_files.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>
#endif

namespace {

// Each contract test runs once for every driver factory that StartupFoldersUnderTest returns, so
// the same expectations hold the in-memory folders and, in a Windows build, the real ones to one
// behaviour. The fixture builds a new driver in SetUp and drops it in TearDown. A test puts files
// in through the driver, lists through the const service the driver hands out, and compares the
// answer with values found without that service. The real folders are shared state, so names carry
// the process id and the Win32 driver's destructor undoes what the driver recorded. The last test
// needs no folder: it calls WeighUserListing directly with access lists written out by hand.
constexpr TStartupFolder kBothFolders[] = {TStartupFolder::CurrentUser, TStartupFolder::AllUsers};
// The users a folder named by its path is listed for.
constexpr char kAnn[] = "S-1-5-21-1-2-3-1001";
// The two SIDs differ only in their last number, so a grant to one must not be taken for a grant
// to the other by comparing just the leading part.
constexpr char kBob[] = "S-1-5-21-1-2-3-1002";

// The COM state a thread is in before it lists a folder.
enum class TApartment { None, SingleThreaded, Multithreaded };

// The folders, and a way to put things in them as a user (or the shell) would.
class TStartupFoldersDriver {
 public:
  // Virtual because the fixture owns the driver through a pointer to this base, and the Win32
  // driver does all its cleaning up in its destructor.
  virtual ~TStartupFoldersDriver() = default;
  // The reference points into the driver, so it must not be kept past TearDown. It is const: a
  // test changes the folders only through the driver's own methods.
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
  // A new folder (its path given back) holding one file, "inside.bat", with this access list; or
  // why it cannot be made here.
  virtual std::optional<std::string> FolderWithAccess(const std::string& name, const TAccessList& access,
                                                      std::string* path) = 0;
  // A new folder holding "inside.bat" that only its owner, whose SID is given back, and the system
  // may list, as the system keeps it here.
  virtual std::string FolderOnlyItsOwnerMayList(const std::string& name, std::string* owner) = 0;
  // Called on a fresh thread before it lists, and after: whether the thread's COM state is as it was.
  virtual void EnterApartment(TApartment apartment) = 0;
  // Has to run on the same thread as EnterApartment and once only, because on Win32 it also gives
  // back the apartment that EnterApartment took.
  virtual bool LeftAsEntered(TApartment apartment) = 0;
};

// Drives the in-memory folders, handing most calls straight on. State lives in folders_ and goes
// with the driver, so nothing has to be undone by hand.
class TMemoryStartupFoldersDriver final : public TStartupFoldersDriver {
 public:
  // Both folders must be added before a test lists them. Calling the virtual ExpectedFolder from a
  // constructor reaches this class's own version, and that version reads no member.
  TMemoryStartupFoldersDriver() {
    folders_.AddFolder(TStartupFolder::CurrentUser, Wide(ExpectedFolder(TStartupFolder::CurrentUser)));
    folders_.AddFolder(TStartupFolder::AllUsers, Wide(ExpectedFolder(TStartupFolder::AllUsers)));
  }
  const TStartupFolders& service() override { return folders_; }
  // Fixed paths, given to the in-memory folders by the constructor and compared with their
  // listings later. The last part is spelled Startup in one and StartUp in the other; the tests
  // compare these paths without regard to letter case.
  std::string ExpectedFolder(TStartupFolder folder) override {
    return folder == TStartupFolder::CurrentUser
               ? "C:\\Users\\operator\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"
               : "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp";
  }
  void PutShortcut(TStartupFolder folder, const std::u16string& name, const std::u16string& target,
                   const std::u16string& arguments) override {
    folders_.PutShortcut(folder, name, target, arguments);
  }
  // Only the name is handed on; the bytes and the hidden and system flag are dropped. For this
  // driver the garbage and empty .lnk files of the unreadable shortcut test can therefore be told
  // from good ones only by having been put as plain files.
  void PutFile(TStartupFolder folder, const std::u16string& name, const std::string&, bool) override {
    folders_.PutFile(folder, name);
  }
  // Answers false even for a file that was put in. The desktop.ini test asks before it puts the
  // file, so with this driver that test always makes its own.
  bool Has(TStartupFolder, const std::u16string&) override { return false; }
  void PutSubfolder(TStartupFolder folder, const std::u16string& name) override { folders_.PutSubfolder(folder, name); }
  std::shared_ptr<void> HoldWithoutSharing(TStartupFolder folder, const std::u16string& name) override {
    folders_.HoldWithoutSharing(folder, name, true);
    // The pointer is not owned: the deleter frees nothing and only switches the hold off again
    // when the last copy goes. Folder and name are captured by value because the caller's name may
    // be a temporary. The hold must end before the driver does, since the deleter uses folders_.
    return std::shared_ptr<void>(&folders_, [folder, name](TMemoryStartupFolders* folders) {
      folders->HoldWithoutSharing(folder, name, false);
    });
  }
  void RemoveFolder(TStartupFolder folder) override { folders_.RemoveFolder(folder); }
  std::optional<std::string> RefuseFolder(TStartupFolder folder) override {
    // The refusal is not lifted again; it ends with the driver.
    folders_.RefuseFolder(folder, kErrorAccessDenied);
    return std::nullopt;
  }
  std::optional<std::string> FolderWithAccess(const std::string& name, const TAccessList& access,
                                              std::string* path) override {
    *path = ExpectedFolder(TStartupFolder::CurrentUser) + "\\" + name;
    // The file goes in before the access list is set, the same order as the Win32 driver keeps.
    folders_.PutFileAt(Wide(*path), u"inside.bat");
    folders_.SetAccessAt(Wide(*path), access);
    return std::nullopt;
  }
  std::string FolderOnlyItsOwnerMayList(const std::string& name, std::string* owner) override {
    *owner = "S-1-5-21-1-2-3-500";
    std::string path;
    // This driver's FolderWithAccess has no reason to refuse, so its answer can be dropped; what
    // is wanted is the path it fills in. The owner stands both in the list's owner field and in an
    // allow entry of its own, next to the system's entry.
    static_cast<void>(FolderWithAccess(name,
                                       {true, *owner, {{TAccessEntryKind::Allow, 0x1F01FF, "S-1-5-18"},
                                                       {TAccessEntryKind::Allow, 0x1F01FF, *owner}}},
                                       &path));
    return path;
  }
  // There is no COM here to enter or to leave changed, so both COM methods do nothing and the
  // thread test checks only the listing itself.
  void EnterApartment(TApartment) override {}
  bool LeftAsEntered(TApartment) override { return true; }

 private:
  static std::u16string Wide(const std::string& ansi) { return AnsiToWide(ansi); }

  TMemoryStartupFolders folders_;
};

#ifdef _WIN32
// Copies unit by unit, which keeps the text whole because wchar_t has 16 bits on Windows. A
// character outside the basic plane stays the same pair of surrogates.
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// GetEnvironmentVariableW returns 0 for a missing variable and the size it needs when the buffer
// is too small. Both end as an empty text here: a length of 4095 is still copied, while a needed
// size of 4097 is not. An empty text makes the folder comparison fail visibly.
std::string EnvironmentText(const wchar_t* name) {
  wchar_t value[4096] = {};
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return WideToAnsi(std::u16string(value, value + (length < 4096 ? length : 0)));
}

// MAX_PATH is 260, so a path of 247 units is returned as it is and one of 248 gets the prefix that
// lifts the limit. The margin of 12 is what Windows wants left free when a directory is created.
// The prefix also turns path normalisation off, so the path must be absolute and use backslashes
// only.
std::wstring LongForm(const std::wstring& path) { return path.size() < MAX_PATH - 12 ? path : L"\\\\?\\" + path; }

// Wine's ntdll exports this function and the one in Windows does not. The module handle needs no
// check, as ntdll is loaded in every process.
bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

// Real folders of the shared prefix: everything made carries the test process's id and is removed
// (and a folder moved aside is put back) when the driver goes.
class TWin32StartupFoldersDriver final : public TStartupFoldersDriver {
 public:
  // Enters an apartment on the test's own thread before folders_ is constructed, because com_ is
  // the first member. The result is kept so that the destructor leaves COM only if this call
  // succeeded.
  TWin32StartupFoldersDriver() : com_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {
    for (const TStartupFolder folder : kBothFolders) {
      const std::wstring path = KnownFolder(folder);
      // The enumerator is the index, so the two values of TStartupFolder must be 0 and 1 to stay
      // inside paths_.
      paths_[static_cast<std::size_t>(folder)] = path;
      // A fresh prefix may lack the folder. It is created only where nothing is there, and
      // recorded only when the call really made it, so a folder that existed before is never
      // removed at the end. Being recorded first, it is removed last, after the files in it.
      if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
          ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr) == ERROR_SUCCESS) {
        made_.push_back(path);
      }
    }
  }
  // The order matters. Folders moved aside go back first, because the paths in made_ are spelled
  // with the folder's usual name and would find nothing while it is away. Then comes the removal,
  // and COM is left last.
  ~TWin32StartupFoldersDriver() override {
    for (const auto& [folder, aside] : moved_) ::MoveFileW(aside.c_str(), folder.c_str());
    // Newest first, so that what lies in a folder goes before the folder. MakeFolder records the
    // folder and then its inside.bat; walked backwards, inside.bat is deleted first and the folder
    // is empty when its turn comes.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
      ::SetFileAttributesW(LongForm(*made).c_str(), FILE_ATTRIBUTE_NORMAL);
      // made_ does not say which paths are folders. DeleteFileW fails on a folder, and
      // RemoveDirectoryW is then tried; it removes only an empty one, so files the test did not
      // make are not taken along.
      if (!::DeleteFileW(LongForm(*made).c_str())) ::RemoveDirectoryW(LongForm(*made).c_str());
    }
    // S_FALSE, for a thread that had entered already, counts as success too and also needs its
    // matching CoUninitialize. A failed call must not be matched.
    if (SUCCEEDED(com_)) ::CoUninitialize();
  }
  const TStartupFolders& service() override { return folders_; }
  // Built from the environment variables and a fixed tail rather than from SHGetKnownFolderPath,
  // which the driver uses for its own paths, so the expected path has a second source.
  std::string ExpectedFolder(TStartupFolder folder) override {
    const char* const kTail = "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    return folder == TStartupFolder::CurrentUser ? EnvironmentText(L"APPDATA") + kTail
                                                 : EnvironmentText(L"ProgramData") + kTail;
  }
  void PutShortcut(TStartupFolder folder, const std::u16string& name, const std::u16string& target,
                   const std::u16string& arguments) override {
    const std::wstring path = PathOf(folder, name);
    const HRESULT saved = SaveShortcut(LongForm(path), W(target), W(arguments));
    // An ASSERT leaves only this method; the test that called it runs on and fails at its own
    // checks. The path is recorded after the check, so only a shortcut that was saved is removed
    // later.
    ASSERT_TRUE(SUCCEEDED(saved)) << std::hex << saved;
    made_.push_back(path);
  }
  void PutFile(TStartupFolder folder, const std::u16string& name, const std::string& bytes,
               bool hidden_system) override {
    const std::wstring path = PathOf(folder, name);
    const DWORD attributes =
        hidden_system ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : FILE_ATTRIBUTE_NORMAL;
    // CREATE_NEW fails when the name is taken, so a file already in the shared folder is neither
    // overwritten nor recorded for removal.
    HANDLE file = ::CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    // Recorded as soon as the file exists and before the write, so that it is removed even if
    // writing fails.
    made_.push_back(path);
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    ASSERT_TRUE(wrote);
  }
  // Any existing entry counts, a subfolder as well as a file.
  bool Has(TStartupFolder folder, const std::u16string& name) override {
    return ::GetFileAttributesW(PathOf(folder, name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // The folder is recorded before the shortcut inside it, as the backward removal needs.
  // PutShortcut takes the name with a backslash in it because PathOf simply appends it to the
  // folder's path.
  void PutSubfolder(TStartupFolder folder, const std::u16string& name) override {
    const std::wstring path = PathOf(folder, name);
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
    made_.push_back(path);
    PutShortcut(folder, name + u"\\inside.lnk", u"C:\\windows\\notepad.exe", u"");
  }
  std::shared_ptr<void> HoldWithoutSharing(TStartupFolder folder, const std::u16string& name) override {
    // A share mode of 0 makes every other attempt to open the file fail with a sharing violation
    // until this handle is closed. The method returns a value, so it checks with EXPECT; ASSERT
    // works only in methods that return void.
    HANDLE file = ::CreateFileW(LongForm(PathOf(folder, name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << ::GetLastError();
    // The shared pointer serves as the handle's owner. A failed open gives INVALID_HANDLE_VALUE,
    // which is not null and must not be closed, hence the test in the deleter.
    return std::shared_ptr<void>(file, [](HANDLE handle) {
      if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    });
  }
  // Renames the folder to a sibling marked with the process id, so whatever the user or the prefix
  // keeps in it stays intact and comes back with the destructor. Until then nothing can be put
  // into this folder through the driver.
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
  // Both branches give a reason, so with this driver the test of a refused folder is always
  // skipped; it runs to its end with the in-memory folders.
  std::optional<std::string> RefuseFolder(TStartupFolder) override {
    if (UnderWine()) return "Wine keeps a folder's access list but does not enforce it";
    return "not set up on Windows: the test leaves the real folders' access lists as they are";
  }
  // Builds the access list by hand and puts it on a new folder. Only the entries are used: the
  // list's flag and owner field are not applied, and the folder keeps the owner the system gave
  // it.
  std::optional<std::string> FolderWithAccess(const std::string& name, const TAccessList& access,
                                              std::string* made) override {
    if (UnderWine()) {
      return "Wine keeps no access list it is given on this file system: it makes one from the folder's Unix mode";
    }
    // The folder and its inside.bat are made before the list is set, because the list may shut out
    // the very user running the test.
    const std::wstring path = MakeFolder(name);
    // The entries in the order given, and nothing inherited from above.
    std::vector<PSID> sids;
    // Room for the header and every entry has to be counted before the list is initialised.
    // ACCESS_ALLOWED_ACE already contains the first four bytes of the SID, so the sum is a little
    // generous: one entry for ann takes 8 + 12 + 28 = 48 bytes, of which 44 are used.
    DWORD size = sizeof(ACL);
    for (const TAccessEntry& entry : access.entries) {
      PSID sid = nullptr;
      EXPECT_TRUE(::ConvertStringSidToSidW(W(AnsiToWide(entry.sid)).c_str(), &sid)) << entry.sid;
      sids.push_back(sid);
      size += static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE)) + ::GetLengthSid(sid);
    }
    std::vector<unsigned char> buffer(size);
    auto* acl = reinterpret_cast<ACL*>(buffer.data());
    EXPECT_TRUE(::InitializeAcl(acl, size, ACL_REVISION));
    // Each call appends at the end, so the entries keep the order of the test's table even where a
    // denial follows an allowance. That order is what several cases are about.
    for (std::size_t i = 0; i < sids.size(); ++i) {
      const TAccessEntry& entry = access.entries[i];
      // An inherit-only entry says nothing about the folder itself and is passed on only to files
      // made in it later.
      const DWORD flags = entry.inherit_only ? INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE : 0;
      EXPECT_TRUE(entry.kind == TAccessEntryKind::Deny
                      ? ::AddAccessDeniedAceEx(acl, ACL_REVISION, flags, entry.mask, sids[i])
                      : ::AddAccessAllowedAceEx(acl, ACL_REVISION, flags, entry.mask, sids[i]))
          << ::GetLastError();
    }
    // The protected flag keeps the parent's inheritable entries out. Without it the folder would
    // also carry the entries of the user's real Startup folder, and the expected answers would no
    // longer follow from the table.
    const DWORD set = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, acl, nullptr);
    EXPECT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
    // ConvertStringSidToSidW allocates each SID with LocalAlloc. They can go now because adding an
    // entry copied its SID into the list.
    for (PSID sid : sids) ::LocalFree(sid);
    *made = Ansi(path);
    return std::nullopt;
  }
  // Takes two routes to the same state: an explicit list naming the system and the owner on
  // Windows, and a Unix mode under Wine, where FolderWithAccess refuses. The owner is the user
  // running the tests, since that user makes the folder.
  std::string FolderOnlyItsOwnerMayList(const std::string& name, std::string* owner) override {
    *owner = OwnSid();
    if (!UnderWine()) {
      std::string path;
      const std::optional<std::string> not_made = FolderWithAccess(
          name, {true, *owner, {{TAccessEntryKind::Allow, 0x1F01FF, "S-1-5-18"}, {TAccessEntryKind::Allow, 0x1F01FF, *owner}}},
          &path);
      // The reason is read only when the check fails, which is just when the optional holds one.
      EXPECT_FALSE(not_made) << *not_made;
      return path;
    }
    // Wine gives a folder the access list its Unix mode says: the owner (the prefix's user), the
    // system, and Everyone where others may read it.
    const std::wstring path = MakeFolder(name);
    EXPECT_TRUE(KeepFolderToItsOwnerUnderWine(path));
    return Ansi(path);
  }
  void EnterApartment(TApartment apartment) override {
    if (apartment == TApartment::None) return;
    const DWORD model = apartment == TApartment::Multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
    // S_OK and not merely success: S_FALSE would mean the thread had entered COM before, and then
    // LeftAsEntered could not tell what the listing did.
    EXPECT_EQ(::CoInitializeEx(nullptr, model), S_OK);
  }
  // A thread left without COM accepts either apartment afresh (S_OK); one left in its apartment
  // answers S_FALSE for the same one, and RPC_E_CHANGED_MODE for the other.
  bool LeftAsEntered(TApartment apartment) override {
    // Probes by entering once more. For None the single-threaded model is asked for; on a thread
    // without COM either would do.
    const DWORD same = apartment == TApartment::Multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED;
    const HRESULT again = ::CoInitializeEx(nullptr, same);
    // Takes back the probe itself. A refusal such as RPC_E_CHANGED_MODE added no entry, so there
    // is nothing to take back.
    if (SUCCEEDED(again)) ::CoUninitialize();
    // With None, EnterApartment entered nothing and the probe is already undone. Otherwise one
    // entry is still open, and the second CoUninitialize below matches the one made in
    // EnterApartment.
    if (apartment == TApartment::None) return again == S_OK;
    ::CoUninitialize();
    return again == S_FALSE;
  }

 private:
  std::wstring FolderPath(TStartupFolder folder) const { return paths_[static_cast<std::size_t>(folder)]; }
  // KF_FLAG_DONT_VERIFY gives the path even when the folder does not exist, which the constructor
  // needs in order to create it. The returned buffer has to be freed whether or not the call
  // succeeded, and CoTaskMemFree accepts null. A failure gives an empty path.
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

  // Makes the folder inside the current user's Startup folder with one file in it, recording the
  // folder first and the file second so that they can be removed in reverse. PutFile's own failure
  // is reported there and does not stop this method.
  std::wstring MakeFolder(const std::string& name) {
    const std::wstring path = FolderPath(TStartupFolder::CurrentUser) + L"\\" + W(AnsiToWide(name));
    EXPECT_TRUE(::CreateDirectoryW(path.c_str(), nullptr)) << ::GetLastError();
    made_.push_back(path);
    PutFile(TStartupFolder::CurrentUser, AnsiToWide(name) + u"\\inside.bat", "@echo off\r\n", false);
    return path;
  }
  static std::string Ansi(const std::wstring& path) { return WideToAnsi(std::u16string(path.begin(), path.end())); }
  // Reads the user's SID from the process token. The SID lies inside buffer, so it is still
  // readable after the token is closed; a SID has at most 68 bytes, so 512 is ample. Any failure
  // gives an empty text, which the test for the owner's folder rejects at once.
  static std::string OwnSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    unsigned char buffer[512];
    DWORD size = 0;
    const BOOL read = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    if (!read || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) return {};
    const std::wstring sid = text;
    ::LocalFree(text);
    return Ansi(sid);
  }

  // Must stay the first member: members are initialised in the order declared, and COM is to be
  // entered before folders_ exists.
  HRESULT com_;
  std::wstring paths_[2];
  TWin32StartupFolders folders_;
  // Paths in the order they were made; a folder must come before anything inside it, because the
  // destructor relies on the reverse.
  std::vector<std::wstring> made_;
  std::vector<std::pair<std::wstring, std::wstring>> moved_;
};
#endif

// Holds a factory and not a driver, so each test gets folders of its own and no state passes from
// one test to the next.
struct TStartupFoldersUnderTest {
  std::string name;
  std::function<std::unique_ptr<TStartupFoldersDriver>()> make;
};

// GoogleTest finds this by argument lookup and prints the name; without it the parameter would
// show as raw bytes in messages.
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
  // Drops the driver here, so real folders are put back before the next test starts. TearDown also
  // runs after a failed ASSERT or a skip.
  void TearDown() override { driver_.reset(); }

  // The folders are shared with whatever else the prefix holds: each test names its files with
  // the test process's id, and looks only at those.
  static std::u16string Name(const std::u16string& rest) {
    // Digits are ASCII, so widening them one by one is exact. In process 4242, Name of a.bat is
    // "orvella 4242 a.bat". AnsiName must build the same text, or Find and Ours would miss every
    // file.
    const std::string id = std::to_string(CurrentProcessId());
    return u"orvella " + std::u16string(id.begin(), id.end()) + u" " + rest;
  }
  static std::string AnsiName(const std::string& rest) { return "orvella " + std::to_string(CurrentProcessId()) + " " + rest; }

  TStartupFolderListing List(TStartupFolder folder) { return driver_->service().List(folder); }
  // The listing's items that this test made, in the listing's order.
  static std::vector<TStartupItem> Ours(const TStartupFolderListing& listing) {
    std::vector<TStartupItem> ours;
    for (const TStartupItem& item : listing.items) {
      // Tests whether the name begins with this process's mark. The blank that ends the mark
      // matters: "orvella 42 " does not match a file of process 421.
      if (item.name.rfind(AnsiName(""), 0) == 0) ours.push_back(item);
    }
    return ours;
  }
  // Matches the whole name including letter case and gives the first match, or nothing when the
  // file is not listed. Callers check for a value before they read a field.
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
  // Expected targets and arguments are spelled as UTF-8 bytes, with u umlaut as C3 BC, so the
  // conversion is checked too and not just repeated. One literal is split before an "e" because
  // the hex escape would otherwise swallow that letter. The .LNK case shows that the ending counts
  // in capitals as well.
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
  // Both folders are filled with the same names before either is listed, so the path check below
  // also shows that each item comes from the folder that was asked for.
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
  // Near misses are among the names: shortcut.lnk.txt has .lnk in the middle only, and "x
  // desktop.ini" merely ends like the one name that is left out. Both must come back as ordinary
  // files.
  const struct {
    std::u16string name;
    bool hidden_system;
  } cases[] = {{u"start.bat", false}, {u"agent.exe", false}, {u"quiet.cmd", true}, {u"no extension", false},
               {u"shortcut.lnk.txt", false}, {u"x desktop.ini", false}};
  for (const auto& c : cases) driver_->PutFile(TStartupFolder::AllUsers, Name(c.name), "@echo off\r\n", c.hidden_system);
  const TStartupFolderListing listing = List(TStartupFolder::AllUsers);
  ASSERT_TRUE(listing.Ok());
  // The count catches an item listed twice or one too many, which looking up each name would not
  // notice.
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
  // A file that must be listed, so that an empty listing cannot pass the test.
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"kept.bat"), "x");
  // The one name no process id can mark: made only where the folder has none, and removed again.
  if (!driver_->Has(TStartupFolder::CurrentUser, u"desktop.ini")) {
    // Written with a capital D, so leaving it out has to work without regard to letter case.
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
  // The length is given because the text holds null bytes; without it the string would end after
  // the L. The 13 bytes are 4 up to the last null, 7 letters and 2 more.
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"garbage.lnk"), std::string("L\0\0\0garbage\x01\xff", 13));
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"empty.lnk"), "");
  {
    // Lives until the end of this block. The listing after the block is the one that must read the
    // same shortcut again.
    const auto held = driver_->HoldWithoutSharing(TStartupFolder::CurrentUser, Name(u"held.lnk"));
    const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
    ASSERT_TRUE(listing.Ok());
    // Unreadable shortcuts still count: all four are listed, none is dropped.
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
  // A folder whose name ends in .lnk, to show that being a folder is decisive and not the ending.
  driver_->PutSubfolder(TStartupFolder::CurrentUser, Name(u"folder.lnk"));
  driver_->PutSubfolder(TStartupFolder::CurrentUser, Name(u"tools"));
  driver_->PutFile(TStartupFolder::CurrentUser, Name(u"beside.bat"), "x");
  const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
  ASSERT_TRUE(listing.Ok());
  const std::vector<TStartupItem> ours = Ours(listing);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].name, AnsiName("beside.bat"));
  // The shortcut inside a subfolder carries no process mark, so Ours would not show it; every item
  // of the listing is looked at instead.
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
  // Appends two separators to a path that the service itself spelled, so the answer can be
  // compared exactly and not just without letter case.
  const TStartupFolderListing by_path = driver_->service().ListPath(known.folder + "\\\\", kAnn);
  ASSERT_TRUE(by_path.Ok()) << by_path.error.operation << " " << by_path.error.code;
  EXPECT_EQ(by_path.folder, known.folder) << "trailing separators are dropped";
  // Whole items are compared, in order, so both ways of asking must agree on every field that the
  // items' comparison covers.
  EXPECT_EQ(Ours(by_path), Ours(known));
  ASSERT_TRUE(Find(by_path, "path.lnk").has_value());

  const std::string missing = known.folder + "\\" + AnsiName("no such folder");
  const TStartupFolderListing none = driver_->service().ListPath(missing, kAnn);
  EXPECT_TRUE(none.Ok());
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.folder, missing);
}

// A folder a user's hive names is listed for that user only where the folder's own access list
// lets that user list it; what cannot be told is not listed either.
TEST_P(StartupFoldersContract, AFolderNamedByItsPathIsListedOnlyWhereItsUserCouldListIt) {
  // In these masks 0x1 is the bit Windows uses for listing a folder. Full control and read and
  // execute both contain it, so each of them, when granted, is enough to list.
  constexpr std::uint32_t kFullControl = 0x1F01FF;
  constexpr std::uint32_t kReadAndExecute = 0x1200A9;
  const TAccessEntry administrators{TAccessEntryKind::Allow, kFullControl, "S-1-5-32-544"};
  // Allowing the administrators helps neither user, since nobody says they belong to that group;
  // so bob is denied where only ann is named. A denial for a group that might include the user
  // leaves the answer undecided, even though Everyone is allowed after it. An inherit-only entry
  // does not count for the folder itself, which leaves ann denied too.
  const struct {
    const char* what;
    std::vector<TAccessEntry> entries;
    TUserListing ann;
    TUserListing bob;
  } cases[] = {
      {"only ann", {administrators, {TAccessEntryKind::Allow, kReadAndExecute, kAnn}}, TUserListing::Allowed,
       TUserListing::Denied},
      {"everyone", {{TAccessEntryKind::Allow, kRightGenericRead, "S-1-1-0"}, administrators}, TUserListing::Allowed,
       TUserListing::Allowed},
      {"ann denied first",
       {{TAccessEntryKind::Deny, kRightListFolder, kAnn}, {TAccessEntryKind::Allow, kReadAndExecute, "S-1-5-11"}},
       TUserListing::Denied, TUserListing::Undecided},  // for bob, ann's SID may be a group's
      {"a group denied",
       {administrators, {TAccessEntryKind::Deny, kRightListFolder, "S-1-5-32-545"},
        {TAccessEntryKind::Allow, kReadAndExecute, "S-1-1-0"}},
       TUserListing::Undecided, TUserListing::Undecided},
      {"only for what is made inside", {administrators, {TAccessEntryKind::Allow, kFullControl, kAnn, true}},
       TUserListing::Denied, TUserListing::Denied},
  };
  int made = 0;
  for (const auto& c : cases) {
    std::string folder;
    // Each case gets a folder of its own, "guarded 1" to "guarded 5", so no list is left over from
    // the case before. A driver that cannot set lists says so at the first case, and the whole
    // test is skipped.
    const std::optional<std::string> skip =
        driver_->FolderWithAccess(AnsiName("guarded " + std::to_string(++made)), TAccessList{true, {}, c.entries}, &folder);
    if (skip) GTEST_SKIP() << *skip;
    for (const auto& [sid, expected] : {std::pair{kAnn, c.ann}, std::pair{kBob, c.bob}}) {
      const TStartupFolderListing listing = driver_->service().ListPath(folder, sid);
      EXPECT_EQ(listing.user_listing, expected) << c.what << " for " << sid;
      EXPECT_EQ(listing.folder, folder) << c.what;
      // Denied and undecided look alike to a caller: an error, no items, and the folder still
      // named. Only user_listing tells them apart.
      if (expected == TUserListing::Allowed) {
        EXPECT_TRUE(listing.Ok()) << c.what << ": " << listing.error.operation << " " << listing.error.code;
        ASSERT_EQ(listing.items.size(), 1u) << c.what;
        EXPECT_EQ(listing.items[0].path, folder + "\\inside.bat") << c.what;
      } else {
        EXPECT_FALSE(listing.Ok()) << c.what;
        EXPECT_TRUE(listing.items.empty()) << c.what;
      }
    }
  }
}

// The same, for a folder as the system keeps it (under Wine, by its Unix mode): its owner may list
// it, another user may not, and the other's listing shows none of its names.
TEST_P(StartupFoldersContract, AFolderOnlyItsOwnerMayListIsListedForTheOwnerAlone) {
  std::string owner;
  const std::string folder = driver_->FolderOnlyItsOwnerMayList(AnsiName("private"), &owner);
  // An empty owner means the process's SID could not be read; the listing would then be weighed
  // for nobody.
  ASSERT_FALSE(owner.empty());
  const TStartupFolderListing owners = driver_->service().ListPath(folder, owner);
  EXPECT_EQ(owners.user_listing, TUserListing::Allowed);
  ASSERT_TRUE(owners.Ok()) << owners.error.operation << " " << owners.error.code;
  ASSERT_EQ(owners.items.size(), 1u);
  EXPECT_EQ(owners.items[0].name, "inside.bat");
  const TStartupFolderListing others = driver_->service().ListPath(folder, kBob);
  EXPECT_EQ(others.user_listing, TUserListing::Denied);
  EXPECT_EQ(others.error.Kind(), TErrorKind::AccessDenied);
  EXPECT_TRUE(others.items.empty());
  EXPECT_EQ(others.folder, folder);
}

TEST_P(StartupFoldersContract, AFolderThatCannotBeReadIsAnErrorForItAlone) {
  driver_->PutFile(TStartupFolder::AllUsers, Name(u"stays.bat"), "x");
  // Put in before the refusal, so the empty list checked below comes from a folder that does hold
  // something.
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
  // Whole pieces are added until 30,000 units are reached, so the text may run slightly over and
  // no surrogate pair is cut.
  std::u16string cjk_arguments;
  while (cjk_arguments.size() < 30000) cjk_arguments += u"--\u540d\u524d=\"\u041f \u03a9 \U0001F600\" ";
  std::u16string long_arguments;
  while (long_arguments.size() < 30000) long_arguments += u"--option=\"a value with blanks\" ";
  // The second name has 75 characters of three bytes, 225 in all, plus 4 for .lnk and 9 for the
  // mark without its digits: 238 bytes, which leaves 17 for the process id before 255 is reached.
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
    // This counts bytes, not units. The CJK name passes 260 because its 75 units take 225 bytes;
    // the name of 200 plain letters is as long in units as in bytes.
    EXPECT_GT(item->path.size(), 260u);
    EXPECT_FALSE(item->unreadable);
    EXPECT_EQ(item->target, WideToAnsi(c.target));
    // Sizes are compared first for a short message. The texts are then compared inside
    // EXPECT_TRUE, because EXPECT_EQ would print some 30,000 characters on a failure.
    EXPECT_EQ(item->arguments.size(), WideToAnsi(c.arguments).size());
    EXPECT_TRUE(item->arguments == WideToAnsi(c.arguments));
  }
}

TEST_P(StartupFoldersContract, ATargetPastMaxPathComesBackWhole) {
  if (const std::optional<std::string> skip = driver_->CannotSaveLongTargets()) GTEST_SKIP() << *skip;
  std::u16string long_target = u"C:\\";
  // Each round adds 16 units, so the target comes to 3 + 40 * 16 + 11 = 654, well past 260, while
  // each single part stays far below the 255 a name may have. The letter starts again at a after
  // z.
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
  // In plain byte order the capitals would come first, as A2.bat, C.bat, a.lnk, b.bat. With case
  // ignored, a.lnk precedes A2.bat because the dot sorts before the digit. One shortcut among the
  // files shows that kinds are not grouped.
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
  // Cuts the common mark off, leaving the names as the table spells them; the order is still the
  // listing's.
  for (const TStartupItem& item : Ours(listing)) names.push_back(item.name.substr(AnsiName("").size()));
  EXPECT_EQ(names, (std::vector<std::string>{"a.lnk", "A2.bat", "b.bat", "C.bat"}));
}

// A folder filled by an attacker must not make a listing take without end.
TEST_P(StartupFoldersContract, AtMostTheBoundIsListedAndTheListingSaysThereIsMore) {
  // The loop includes the bound itself and so makes one file more than may be listed.
  for (std::size_t i = 0; i <= kMaxStartupFolderItems; ++i) {
    const std::string number = std::to_string(i);
    driver_->PutFile(TStartupFolder::CurrentUser, Name(std::u16string(number.begin(), number.end()) + u".txt"), "");
    // An ASSERT inside PutFile leaves only PutFile. Without this check a failing folder would be
    // tried again for every remaining file.
    if (::testing::Test::HasFatalFailure()) return;
  }
  const TStartupFolderListing listing = List(TStartupFolder::CurrentUser);
  ASSERT_TRUE(listing.Ok());
  // Counts all items and not just this test's own, because whatever else the folder holds uses up
  // the same bound.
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
      // The jthread joins at the end of the inner block, so item and left_as_entered are complete
      // before they are read. Entering, listing and checking share one thread because COM state
      // belongs to a thread.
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

// The weighing itself, for what the system's access lists hold: the rule both sides share.
TEST(WeighUserListing, WeighsTheEntriesInOrderForWhatIsKnownOfTheUser) {
  using K = TAccessEntryKind;
  // Equals the read and execute mask without its bits 0x8 and 0x1, so the listing bit is missing
  // and neither allowing nor denying it settles the question.
  constexpr std::uint32_t kExecuteOnly = 0x1200A0;
  // Entries are weighed in order and the first that settles the matter wins. An allowance counts
  // for the user, Everyone, authenticated users, or owner rights if the user is the owner; one for
  // another group is passed over. A denial for such a group, or an entry of another kind, gives
  // undecided, but a denial to the network SID is passed over. Reaching the end means denied,
  // while having no list at all means allowed.
  const struct {
    const char* what;
    TAccessList access;
    TUserListing expected;
  } cases[] = {
      {"no access list at all", {false, "S-1-5-18", {}}, TUserListing::Allowed},
      {"an empty access list", {true, kBob, {}}, TUserListing::Denied},
      {"the user, by generic read", {true, "S-1-5-18", {{K::Allow, kRightGenericRead, kBob}}}, TUserListing::Allowed},
      {"everyone, by generic all", {true, "S-1-5-18", {{K::Allow, kRightGenericAll, "S-1-1-0"}}}, TUserListing::Allowed},
      {"authenticated users", {true, "S-1-5-18", {{K::Allow, kRightListFolder, "S-1-5-11"}}}, TUserListing::Allowed},
      {"a right that is not listing", {true, "S-1-5-18", {{K::Allow, kExecuteOnly, kBob}}}, TUserListing::Denied},
      {"only a group the user may be in", {true, "S-1-5-18", {{K::Allow, kRightGenericRead, "S-1-5-32-545"}}},
       TUserListing::Denied},
      {"owner rights, the user owning it", {true, kBob, {{K::Allow, kRightListFolder, "S-1-3-4"}}},
       TUserListing::Allowed},
      {"owner rights, another owning it", {true, kAnn, {{K::Allow, kRightListFolder, "S-1-3-4"}}},
       TUserListing::Denied},
      {"allowed before a denial", {true, "S-1-5-18", {{K::Allow, kRightListFolder, kBob}, {K::Deny, kRightListFolder, kBob}}},
       TUserListing::Allowed},
      {"denied to the network, then allowed",
       {true, "S-1-5-18", {{K::Deny, kRightGenericAll, "S-1-5-2"}, {K::Allow, kRightListFolder, "S-1-1-0"}}},
       TUserListing::Allowed},
      {"denied to another group, then allowed",
       {true, "S-1-5-18", {{K::Deny, kRightListFolder, "S-1-5-32-546"}, {K::Allow, kRightListFolder, kBob}}},
       TUserListing::Undecided},
      {"a denial of another right", {true, "S-1-5-18", {{K::Deny, kExecuteOnly, "S-1-1-0"}, {K::Allow, kRightListFolder, kBob}}},
       TUserListing::Allowed},
      {"an entry of another kind first", {true, "S-1-5-18", {{K::Other, kRightListFolder, ""}, {K::Allow, kRightListFolder, kBob}}},
       TUserListing::Undecided},
      {"inherit-only entries", {true, "S-1-5-18", {{K::Allow, kRightGenericAll, kBob, true}, {K::Deny, kRightGenericAll, "S-1-5-32-546", true}}},
       TUserListing::Denied},
      {"the user's SID in another letter case", {true, "S-1-5-18", {{K::Allow, kRightListFolder, "s-1-5-21-1-2-3-1002"}}},
       TUserListing::Allowed},
  };
  for (const auto& c : cases) EXPECT_EQ(WeighUserListing(c.access, kBob), c.expected) << c.what;
  // Everyone is allowed here, yet without a SID the answer stays undecided, so an unknown user is
  // not let in by a broad entry.
  EXPECT_EQ(WeighUserListing({true, "S-1-5-18", {{K::Allow, kRightGenericAll, "S-1-1-0"}}}, ""), TUserListing::Undecided)
      << "no user to weigh for";
}

// The driver's name becomes the end of each test's name, so it must be unique and made of letters,
// digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Every, StartupFoldersContract, ::testing::ValuesIn(StartupFoldersUnderTest()),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
