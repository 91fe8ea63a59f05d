#pragma once
// The Startup folders service: what the shell starts at logon from the per-user and the all-users
// Startup folder, and, for a shortcut, the program and arguments it names.
//
// Contract, held by every implementation and pinned by tests/contract/startup_folders_contract_test.cpp:
// - One call lists one folder: its path (as Explorer shows it) and the files directly in it,
//   hidden and system files included; subfolders are neither listed nor entered, and
//   "desktop.ini" (any letter case), which the shell never starts, is left out. Items come
//   sorted by file name, ASCII letter case folded.
// - At most kMaxStartupFolderItems items are listed; when the folder holds more files,
//   more_items says so and the rest are left out (which ones depends on the folder's own order).
// - A file whose name ends in ".lnk" (any letter case) is a shortcut. Its target and arguments
//   are what the shell's own shortcut object reads from the file, without resolving it (no search
//   of the disk for a moved target, nothing shown). A shortcut that cannot be read (not a
//   shortcut inside, held open without sharing, refused) is still listed, with target and
//   arguments empty and unreadable set. A shortcut that names no file (a shell item such as a
//   control panel, an installer's advertised shortcut) has an empty target. Any other file is
//   its own target, without arguments.
// - Texts are whole, whatever their length, in UTF-8 (the programs' text; see platform/text.h),
//   exactly as the system keeps them, so a name's path opens the file. A shortcut text
//   past a million characters, which no shortcut the shell writes holds (it counts each text in
//   16 bits), makes the shortcut unreadable rather than grow a buffer without end.
// - "Not there" is not "failed": a folder that does not exist (or that the system has no path
//   for) is an empty answer; a folder that cannot be read (access denied) is an error, with no
//   items, and touches nothing of the other folder.
// - ListPath lists another user's folder for that user: only where that user could list it, as the
//   folder's own access list says (see WeighUserListing), asked of the folder opened once and held
//   while it is listed; a folder it does not let that user list, or whose access list cannot be
//   read or weighed, is not listed (no items), and user_listing says which (fail closed). The folder not there
//   is an empty answer, as above.
// - A call may come from any thread: the Windows side initialises COM on the calling thread for
//   the call (apartment-threaded; a thread that has chosen the multithreaded apartment keeps it)
//   and leaves the thread's COM state as it found it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/installed_service.h"
#include "platform/system_error.h"

// The two folders, as the shell knows them.
enum class TStartupFolder {
  CurrentUser,  // the known folder FOLDERID_Startup, the user's own
  AllUsers,     // the known folder FOLDERID_CommonStartup, every user's
};

// A bound far above any real Startup folder, so that one filled by an attacker cannot make a
// listing (each shortcut read through the shell) take without end.
inline constexpr std::size_t kMaxStartupFolderItems = 10000;

struct TStartupItem {
  std::string name;       // the file name
  std::string path;       // the folder's path, "\", the file name
  bool shortcut = false;  // a ".lnk" file
  bool unreadable = false;  // a shortcut the shell could not read: target and arguments are empty
  std::string target;       // a shortcut's target path; any other file's own path
  std::string arguments;    // a shortcut's arguments

  friend bool operator==(const TStartupItem&, const TStartupItem&) = default;
};

// Whether the user a folder is listed for (ListPath) could list it.
enum class TUserListing {
  Allowed,     // the folder's access list lets that user list it (or the folder is not there)
  Denied,      // it does not, as far as the access list tells: not listed
  Undecided,   // the access list holds an entry no rule here weighs for that user: not listed
  CannotTell,  // the access list cannot be read: not listed
};

struct [[nodiscard]] TStartupFolderListing {
  std::string folder;  // the folder's path, also when it cannot be read; empty when the system has none
  std::vector<TStartupItem> items;
  bool more_items = false;  // the folder holds more than kMaxStartupFolderItems files
  // Not Allowed: error is set too (kErrorAccessDenied where Denied, kErrorNotSupported where
  // Undecided, the system's error where CannotTell).
  TUserListing user_listing = TUserListing::Allowed;
  TSystemError error;

  bool Ok() const { return !error.Failed(); }
};

class TStartupFolders {
 public:
  virtual ~TStartupFolders() = default;

  virtual TStartupFolderListing List(TStartupFolder folder) const = 0;
  // Another user's Startup folder, named by its path (as that user's hive gives it), for the user of
  // that SID: listed as List lists a known folder, under the same rules, where that user could
  // list it. Trailing "\\" are dropped from the path.
  virtual TStartupFolderListing ListPath(std::string_view path, std::string_view user_sid) const = 0;
};

// A folder's access list (its DACL), in the terms the weighing needs.
enum class TAccessEntryKind {
  Allow,
  Deny,
  Other,  // a conditional, callback, object or compound entry: what it grants depends on more than its SID
};
struct TAccessEntry {
  TAccessEntryKind kind = TAccessEntryKind::Allow;
  std::uint32_t mask = 0;     // the rights, generic ones as the entry holds them
  std::string sid;            // "S-1-..."
  bool inherit_only = false;  // for what is made inside, not for the folder itself
};
struct TAccessList {
  bool present = true;  // false: the folder has no access list, which lets everyone do anything
  std::string owner;    // the owner's SID
  std::vector<TAccessEntry> entries;
};

// The right to list a folder's files (FILE_LIST_DIRECTORY), and the generic rights that hold it.
inline constexpr std::uint32_t kRightListFolder = 0x1;
inline constexpr std::uint32_t kRightGenericRead = 0x80000000u;
inline constexpr std::uint32_t kRightGenericAll = 0x10000000u;

// Whether the access list lets the user of the SID list the folder, weighed as the system weighs it
// (entries in order; a right denied before it is allowed stays denied), for what the program can
// know of that user without a domain controller: the user's SID, Everyone and Authenticated
// Users, and OWNER RIGHTS where the user owns the folder. A right allowed only to another group is
// not counted (Denied: the user may not be in it); a right denied to another group, before it was
// allowed (but to the system's own accounts, the network's and the anonymous one, which an
// interactive user never is), or an entry of another kind, leaves it Undecided: never listed on a
// guess.
TUserListing WeighUserListing(const TAccessList& access, std::string_view user_sid);
// The error a listing refused for Denied or Undecided carries.
TSystemError UserListingError(TUserListing listing);

// The rules both implementations share.
// Whether the shell starts a file of this name from a Startup folder ("desktop.ini" it does not).
bool IsStartedFromStartupFolder(std::string_view name);
// Whether a file of this name is a shortcut the shell reads (".lnk", any letter case).
bool IsShortcutName(std::string_view name);
// Puts the items in the listing's order.
void SortStartupItems(std::vector<TStartupItem>& items);

inline TStartupFolders& StartupFolders() { return TInstalledService<TStartupFolders>::Get("startup folders service"); }
// Returns the service that was installed before.
inline TStartupFolders* InstallStartupFolders(TStartupFolders* folders) {
  return TInstalledService<TStartupFolders>::Install(folders);
}
