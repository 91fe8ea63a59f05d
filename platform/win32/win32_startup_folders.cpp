#include "platform/win32/win32_startup_folders.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "platform/win32/com_object.h"
#include "platform/win32/pinned_folder.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/win32_security.h"
#include "platform/win32/windows_api.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace {

// A shortcut keeps each text with a 16-bit count; a longer answer than this comes from no shortcut
// the shell wrote, and the shortcut counts as unreadable rather than grow a buffer without end.
constexpr std::size_t kMaxShortcutText = std::size_t{1} << 20;

// The shell's and COM's libraries are loaded when a folder is first listed, not with the program:
// the form never lists one, and loading them costs its start under Wine. Taken from the system
// folder, never from beside the program.
struct TShellEntries {
  decltype(&::CoInitializeEx) co_initialize_ex = nullptr;
  decltype(&::CoUninitialize) co_uninitialize = nullptr;
  decltype(&::CoCreateInstance) co_create_instance = nullptr;
  decltype(&::CoTaskMemFree) co_task_mem_free = nullptr;
  decltype(&::SHGetKnownFolderPath) get_known_folder_path = nullptr;

  bool Loaded() const {
    return co_initialize_ex && co_uninitialize && co_create_instance && co_task_mem_free && get_known_folder_path;
  }
};

template <class T>
T Entry(HMODULE module, const char* name) {
  return module == nullptr ? nullptr : reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const TShellEntries& ShellEntries() {
  static const TShellEntries entries = [] {
    TShellEntries loaded;
    HMODULE ole = ::LoadLibraryExA("ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE shell = ::LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    loaded.co_initialize_ex = Entry<decltype(loaded.co_initialize_ex)>(ole, "CoInitializeEx");
    loaded.co_uninitialize = Entry<decltype(loaded.co_uninitialize)>(ole, "CoUninitialize");
    loaded.co_create_instance = Entry<decltype(loaded.co_create_instance)>(ole, "CoCreateInstance");
    loaded.co_task_mem_free = Entry<decltype(loaded.co_task_mem_free)>(ole, "CoTaskMemFree");
    loaded.get_known_folder_path = Entry<decltype(loaded.get_known_folder_path)>(shell, "SHGetKnownFolderPath");
    return loaded;
  }();
  return entries;
}

// COM on the calling thread for the length of one listing. Every successful CoInitializeEx, also
// the S_FALSE of a thread that had it already, is balanced; a thread in the multithreaded
// apartment stays there (the shortcut object lives in either).
class TComScope {
 public:
  explicit TComScope(const TShellEntries& entries)
      : entries_(entries),
        result_(entries.co_initialize_ex(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~TComScope() {
    if (SUCCEEDED(result_)) entries_.co_uninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

  bool Usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT Result() const { return result_; }

 private:
  const TShellEntries& entries_;
  HRESULT result_;
};

const char16_t* Utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Paths past MAX_PATH are opened in the form that lifts the limit.
std::wstring LongPathForm(const std::wstring& path) {
  if (path.size() < MAX_PATH - 12) return path;
  if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

// One of the shortcut's texts, whole: the shell's calls cut a text to the buffer and say nothing,
// so a buffer the answer fills is grown and asked again.
template <class TRead>
bool ReadShortcutText(TRead read, std::string* text) {
  std::wstring buffer(1024, L'\0');
  for (;;) {
    buffer.assign(buffer.size(), L'\0');
    const HRESULT result = read(buffer.data(), static_cast<int>(buffer.size()));
    if (FAILED(result)) return false;
    const std::size_t length = std::wstring_view(buffer.c_str()).size();
    if (length + 1 < buffer.size()) {
      *text = WideToAnsi(std::u16string_view(Utf16(buffer.c_str()), length));
      return true;
    }
    if (buffer.size() > kMaxShortcutText) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// Reads the shortcut as the shell does before it starts it, without resolving it: no search for
// a moved target, no window. Leaves the item untouched and answers false when it cannot be read.
bool ReadShortcut(const TShellEntries& entries, const std::wstring& path, TStartupItem* item) {
  // A fresh object for every shortcut: one that failed to load may keep the texts of the last.
  TComObject<IShellLinkW> link;
  if (FAILED(entries.co_create_instance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        link.put_void()))) {
    return false;
  }
  TComObject<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void()))) return false;
  if (FAILED(file->Load(LongPathForm(path).c_str(), STGM_READ))) return false;
  std::string target;
  std::string arguments;
  // S_FALSE: the shortcut names no file (a shell item, an installer's advertised shortcut).
  const bool read =
      ReadShortcutText([&](wchar_t* buffer, int size) { return link->GetPath(buffer, size, nullptr, 0); }, &target) &&
      ReadShortcutText([&](wchar_t* buffer, int size) { return link->GetArguments(buffer, size); }, &arguments);
  if (!read) return false;
  item->target = std::move(target);
  item->arguments = std::move(arguments);
  return true;
}

struct TFound {
  std::wstring path;
  TStartupItem item;
};

// The files directly in the folder, up to the bound; an error when the folder cannot be read, and
// none (with no files) when it is not there.
TSystemError FindFiles(const std::wstring& folder, std::vector<TFound>* found, bool* more_items) {
  WIN32_FIND_DATAW data{};
  const TUniqueFind search(::FindFirstFileExW(LongPathForm(folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                              FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!search) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY) return {};
    return {static_cast<std::int32_t>(code), "FindFirstFileExW"};
  }
  std::vector<TFound> files;
  do {
    // Subfolders, "." and ".." among them, and links to folders are not started; a link to a file is.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    TFound file;
    file.item.name = WideToAnsi(Utf16(data.cFileName));
    if (!IsStartedFromStartupFolder(file.item.name)) continue;
    if (files.size() == kMaxStartupFolderItems) {
      *more_items = true;
      break;
    }
    file.path = folder + L"\\" + data.cFileName;
    file.item.path = WideToAnsi(std::u16string_view(Utf16(file.path.c_str()), file.path.size()));
    files.push_back(std::move(file));
  } while (::FindNextFileW(search.get(), &data));
  if (!*more_items) {
    const DWORD code = ::GetLastError();
    if (code != ERROR_NO_MORE_FILES) return {static_cast<std::int32_t>(code), "FindNextFileW"};
  }
  *found = std::move(files);
  return {};
}

// The files of the folder at the path, each shortcut read through the shell's object.
TStartupFolderListing ListFolder(const TShellEntries& entries, std::wstring folder) {
  TStartupFolderListing listing;
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  listing.folder = WideToAnsi(std::u16string_view(Utf16(folder.c_str()), folder.size()));
  if (folder.empty()) return listing;

  std::vector<TFound> found;
  bool more_items = false;
  if (const TSystemError error = FindFiles(folder, &found, &more_items); error.Failed()) {
    listing.error = error;
    return listing;
  }
  listing.more_items = more_items;
  listing.items.reserve(found.size());
  for (TFound& file : found) {
    TStartupItem& item = file.item;
    item.shortcut = IsShortcutName(item.name);
    if (!item.shortcut) {
      item.target = item.path;
    } else if (!ReadShortcut(entries, file.path, &item)) {
      item.unreadable = true;
    }
    listing.items.push_back(std::move(item));
  }
  SortStartupItems(listing.items);
  return listing;
}

}  // namespace

namespace {

// The folder's listing with the shell's libraries loaded and COM initialised on this thread for
// the call. `find` gives the folder's path; where it answers false, its listing is the answer.
template <class TFind>
TStartupFolderListing ListWithShell(const TFind& find) {
  TStartupFolderListing listing;
  const TShellEntries& entries = ShellEntries();
  if (!entries.Loaded()) {
    listing.error = {ERROR_MOD_NOT_FOUND, "LoadLibraryExA"};
    return listing;
  }
  const TComScope com(entries);
  if (!com.Usable()) {
    listing.error = {ErrorCodeOf(com.Result()), "CoInitializeEx"};
    return listing;
  }
  std::wstring folder;
  if (!find(entries, folder, listing)) return listing;
  return ListFolder(entries, std::move(folder));
}

}  // namespace

TStartupFolderListing TWin32StartupFolders::List(TStartupFolder which) const {
  return ListWithShell([which](const TShellEntries& entries, std::wstring& folder, TStartupFolderListing& listing) {
    // Not verified: a folder that is not there still has its path, and is listed as empty.
    wchar_t* known = nullptr;
    const HRESULT known_result = entries.get_known_folder_path(
        which == TStartupFolder::CurrentUser ? FOLDERID_Startup : FOLDERID_CommonStartup, KF_FLAG_DONT_VERIFY,
        nullptr, &known);
    folder = SUCCEEDED(known_result) && known != nullptr ? known : L"";
    entries.co_task_mem_free(known);
    if (FAILED(known_result)) {
      const std::int32_t code = ErrorCodeOf(known_result);
      // A system that defines no such folder (or no profile to hold it) has nothing there to start.
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && known_result != E_INVALIDARG) {
        listing.error = {code, "SHGetKnownFolderPath"};
      }
      return false;
    }
    return true;
  });
}

namespace {

// The folder's owner and access list, read from the open folder.
TSystemError ReadAccessList(HANDLE folder, TAccessList* access) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         &owner, nullptr, &dacl, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return {static_cast<std::int32_t>(status), "GetSecurityInfo"};
  const TUniqueLocal held(descriptor);
  const auto sid_text = [](PSID sid, std::string* text) {
    LPWSTR wide = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidW(sid, &wide)) return false;
    const TUniqueLocal wide_owner(wide);
    *text = WideToAnsi(Utf16(wide));
    return true;
  };
  if (owner != nullptr && !sid_text(owner, &access->owner)) {
    return {static_cast<std::int32_t>(::GetLastError()), "ConvertSidToStringSidW"};
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    return {static_cast<std::int32_t>(::GetLastError()), "GetSecurityDescriptorControl"};
  }
  // No access list at all lets everyone in; an empty one lets nobody.
  access->present = (control & SE_DACL_PRESENT) != 0 && dacl != nullptr;
  if (!access->present) return {};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return {static_cast<std::int32_t>(::GetLastError()), "GetAce"};
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    TAccessEntry entry;
    entry.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      // Both hold the header, the rights and the SID, in that order.
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      entry.kind = header->AceType == ACCESS_ALLOWED_ACE_TYPE ? TAccessEntryKind::Allow : TAccessEntryKind::Deny;
      entry.mask = allowed->Mask;
      if (!sid_text(const_cast<DWORD*>(&allowed->SidStart), &entry.sid)) {
        return {static_cast<std::int32_t>(::GetLastError()), "ConvertSidToStringSidW"};
      }
    } else {
      // Every other kind holds its rights right after the header too; what it grants is not weighed.
      entry.kind = TAccessEntryKind::Other;
      entry.mask = header->AceSize >= sizeof(ACE_HEADER) + sizeof(ACCESS_MASK)
                       ? static_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask
                       : ~ACCESS_MASK{0};
    }
    access->entries.push_back(std::move(entry));
  }
  return {};
}

}  // namespace

TStartupFolderListing TWin32StartupFolders::ListPath(std::string_view path, std::string_view user_sid) const {
  TStartupFolderListing listing;
  const std::u16string wide = AnsiToWide(path);
  std::wstring shown(wide.begin(), wide.end());
  while (shown.size() > 3 && shown.back() == L'\\') shown.pop_back();
  listing.folder = WideToAnsi(std::u16string_view(Utf16(shown.c_str()), shown.size()));
  if (shown.empty()) return listing;
  // The folder is opened once: its access list is read from that handle, and the handle is held,
  // without letting the folder be renamed or deleted, while the folder is listed by the real path
  // the system holds for it. A link or junction on the way that a user changes after the check
  // then changes nothing: the folder listed is the folder weighed.
  const TUniqueFile folder(::CreateFileW(LongPathForm(shown).c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    const DWORD code = ::GetLastError();
    // Not there: nothing to start, as for a known folder.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_DIRECTORY) {
      listing.error = {static_cast<std::int32_t>(code), "CreateFileW"};
    }
    return listing;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(folder.get(), &information)) {
    listing.error = {static_cast<std::int32_t>(::GetLastError()), "GetFileInformationByHandle"};
    return listing;
  }
  // A file is no folder: nothing is started from it.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return listing;
  TAccessList access;
  const TSystemError read = ReadAccessList(folder.get(), &access);
  listing.user_listing = read.Failed() ? TUserListing::CannotTell : WeighUserListing(access, user_sid);
  if (listing.user_listing != TUserListing::Allowed) {
    listing.error = read.Failed() ? read : UserListingError(listing.user_listing);
    return listing;
  }
  std::wstring real;
  if (!ReadFinalPath(folder.get(), &real)) {
    listing.error = {static_cast<std::int32_t>(::GetLastError()), "GetFinalPathNameByHandleW"};
    return listing;
  }
  TStartupFolderListing found =
      ListWithShell([&real](const TShellEntries&, std::wstring& to_list, TStartupFolderListing&) {
        to_list = real;
        return true;
      });
  // Named by the path the user's hive gave, which names the same folder.
  found.folder = listing.folder;
  for (TStartupItem& item : found.items) {
    item.path = found.folder + "\\" + item.name;
    if (!item.shortcut) item.target = item.path;
  }
  return found;
}
