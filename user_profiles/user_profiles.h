#pragma once
// Whose startup entries a command reads, and each user's hive. As the system, the command line
// reads every user's (its own HKEY_CURRENT_USER is no user's); an administrator asks for that with
// /allusers; anyone else reads their own. A signed-in user's hive is read where the system loaded
// it (HKEY_USERS\<SID>); a signed-out user's is loaded for the read under a name of the program's
// own and always unloaded after. A user's hive is that user's input: hostile like any other.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/user_hives.h"
#include "reversible_clean/clean_plan.h"
#include "reversible_clean/startup_backup.h"

inline constexpr std::string_view kProfileListKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
inline constexpr std::string_view kLocalSystemSid = "S-1-5-18";

enum class TUserScope {
  Caller,     // the caller's own hive and Startup folder, as always
  EveryUser,  // every user profile's
};

struct TUserScopeDecision {
  TUserScope scope = TUserScope::Caller;
  std::optional<std::string> refused;  // why every user's entries are not read, for a caller who asked
};

// The system covers every user by default; an administrator who asks, too; anyone else who asks is
// refused. A caller that cannot be told is no administrator.
TUserScopeDecision DecideUserScope(const TCallerAnswer& caller, bool every_user_asked);

struct TUserProfile {
  std::string sid;
  std::string folder;   // ProfileImagePath, expanded
  std::string account;  // DOMAIN\name, or the folder's own name where the account does not resolve
};

struct TUserProfileList {
  std::vector<TUserProfile> profiles;  // in the order the registry lists them
  std::vector<std::string> not_read;   // a line for each profile, or the list itself, left out
};

// How long the accounts' names of one listing are waited for, all their lookups together: a
// domain controller that does not answer must not hold up a command (an engine that runs it as a
// detection step ends it, and it reports nothing).
inline constexpr std::chrono::milliseconds kAccountLookupBound = std::chrono::seconds(5);

// The user profiles of the ProfileList key whose SIDs are users' (see IsUserSid), each with its
// folder and account. A profile without a folder is left out and named. The accounts are looked up
// at once, each on a thread of its own, until the bound; an account not named by then (the
// system did not answer, or does not resolve it) is named by the profile's folder.
TUserProfileList ReadUserProfiles(const TEnvironment& environment = ProcessEnvironment,
                                  std::chrono::milliseconds bound = kAccountLookupBound);

// Whether an account lookup that was not waited for is still in its call: its thread can be
// neither stopped nor joined, so the program ends its process before it returns (see
// TCliOutput::EndWithReadersBlocked).
bool AccountLookupsBlocked();

// A user's hive, open to be read below HKEY_USERS for as long as this lives: the user's own where
// the system has it loaded, or loaded from the profile's NTUSER.DAT under a name of the program's
// own, unloaded when this goes, on every path.
class TUserHive {
 public:
  ~TUserHive();
  TUserHive(const TUserHive&) = delete;
  TUserHive& operator=(const TUserHive&) = delete;

  const TUserProfile& Profile() const { return profile_; }
  // Where the walk reads it: the hive's key below HKEY_USERS, and the SID its rows name.
  const TUserHiveKeys& Keys() const { return keys_; }
  bool LoadedHere() const { return loaded_here_; }

 private:
  friend struct TUserHiveOpen OpenUserHive(const TUserProfile& profile);
  TUserHive(TUserProfile profile, std::string key_name, bool loaded_here);

  TUserProfile profile_;
  TUserHiveKeys keys_;
  bool loaded_here_;
};

struct TUserHiveOpen {
  std::unique_ptr<TUserHive> hive;
  std::string not_read;  // why the hive cannot be read (a sentence naming the user), when it cannot
  // A line saying that the program's name for the hive was unloaded first, as a copy of the
  // program that ended (killed, say) had left it loaded; empty when it was not.
  std::string unloaded_left_behind;
};

// The hive below HKEY_USERS\<SID> when the user is signed in; otherwise <folder>\NTUSER.DAT loaded
// below HKEY_USERS under the program's own name for it. Where the program's name is taken by a
// hive no running copy holds (its copy ended without unloading it), that hive is unloaded first,
// and said so; where a running copy holds it, or it cannot be unloaded, the user is not read.
TUserHiveOpen OpenUserHive(const TUserProfile& profile);

// The user's Startup folder: the path the user's own hive gives (Explorer's User Shell Folders,
// "Startup"), expanded as the system expands it for that user (the profile's folder, the machine's
// folders, the user's Volatile Environment, the AppData folders from the user's own User Shell
// Folders, the user's Environment), or, where the hive gives none, the default below that user's
// AppData folder. It may lie on a share (a redirected folder), or name any folder at all: it is
// the user's input, listed only where that user could list it (TStartupFolders::ListPath).
std::string UserStartupFolder(const TUserHive& hive, const TEnvironment& environment = ProcessEnvironment);

// Explorer's switches for the items of the user's Startup folder, from the user's hive, by the
// item's name; read while the hive is open, for a listing made after it was unloaded.
using TFolderApprovals = std::vector<std::pair<std::string, TStartupApproval>>;
TFolderApprovals UserFolderApprovals(const TUserHive& hive);

// Every user's hive, open for as long as this lives: a clean writes through them, and check's plan
// reads them, after all were opened. The profiles and hives that cannot be read are named.
struct TEveryUserHives {
  std::vector<std::unique_ptr<TUserHive>> hives;
  std::vector<std::string> not_read;
  std::vector<std::string> unloaded_left_behind;  // a line for each hive a copy that ended had left loaded
};
TEveryUserHives OpenEveryUserHive();

// The machine's startup entries (the caller's own hive left out), then each open user's, with
// what of their locations could not be read.
TStartupScan EveryUserStartupEntries(const TEveryUserHives& users, TStartupScope scope = TStartupScope::Listed);

// The hive of the user with the SID, for undo: where the user is signed in, or loaded from the
// profile's NTUSER.DAT. None, with why, for a SID that names no profile here.
TUserHiveOpen OpenUserHiveOf(std::string_view sid);

// The key a backup names an entry's value by: a value of the caller's own hive by the caller's
// hive below HKEY_USERS (HKEY_USERS\\<SID>\\...), so that an undo run by anyone puts it back there,
// never into the Run key of whoever runs the undo; any other as the entry names it.
std::string BackupKeyOf(const TStartupEntry& entry, const TCallerAnswer& caller);

// The key a backup's value is put back into as the caller opens it: a value of the caller's own
// hive below HKEY_CURRENT_USER, the others as named.
std::string RestoreKeyOf(std::string_view key, const TCallerAnswer& caller);

// The name a signed-out user's hive is loaded under.
std::string LoadedHiveName(std::string_view sid);
