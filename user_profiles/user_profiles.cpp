#include "user_profiles/user_profiles.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

#include "clean_registry/startup_approved.h"
#include "inventory/bounded_read.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

std::string Text(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// The last name of a folder's path, for an account the system no longer resolves.
std::string FolderName(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
  const auto slash = folder.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

// The accounts' names, each looked up on a worker thread of its own. On a workstation joined to a
// domain whose controllers do not answer (a laptop off the network, a branch whose link is down)
// the system's lookup of a domain account waits as long as the network lets it, and nothing can
// stop or cancel it: the lookups of one listing run at once, all are waited for until one bound,
// and a name not had by then is left out (the user is named by the profile's folder and SID).
//
// A worker owns what it touches (a copy of the SID and the state it answers into, shared with the
// waiter) but the service it calls, which the programs install for their whole run. A worker that
// has not answered cannot be joined: its lookup is kept here until it answers (a later listing
// neither waits on it again nor starts a second one for the same SID) and reaped once it has. So
// this must not go while one is blocked: the console program ends its process before (see
// AccountLookupsBlocked and TCliOutput::EndWithReadersBlocked), as it does for list /all's readers;
// a lookup that answered is joined at once.
class TAccountLookups {
 public:
  std::vector<std::optional<std::string>> Names(const std::vector<std::string>& sids,
                                                std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::erase_if(pending_, [](const std::unique_ptr<TLookup>& lookup) { return !lookup->read.Blocked(); });
    std::vector<TLookup*> lookups;
    for (const std::string& sid : sids) {
      const auto pending = std::find_if(pending_.begin(), pending_.end(), [&](const std::unique_ptr<TLookup>& lookup) {
        return lookup->sid == sid;
      });
      if (pending != pending_.end()) {
        // Still in its call a whole bound after it began: not waited for again, so that the
        // commands that read the profiles more than once (undo, for each user) wait one bound in all.
        lookups.push_back(nullptr);
        continue;
      }
      pending_.push_back(std::make_unique<TLookup>(sid));
      lookups.push_back(pending_.back().get());
    }
    std::vector<std::optional<std::string>> names;
    for (TLookup* lookup : lookups) {
      std::optional<std::string> name;
      if (lookup == nullptr) {
        names.push_back(std::move(name));
        continue;
      }
      try {
        if (auto answer = lookup->read.WaitUntil(deadline)) name = std::move(*answer);
      } catch (const std::exception&) {
        // A worker that could not be started, or a lookup that failed: the name is not had.
      }
      names.push_back(std::move(name));
    }
    std::erase_if(pending_, [](const std::unique_ptr<TLookup>& lookup) { return !lookup->read.Blocked(); });
    return names;
  }

  bool Blocked() const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const std::unique_ptr<TLookup>& lookup) { return lookup->read.Blocked(); });
  }

 private:
  struct TLookup {
    explicit TLookup(std::string account_sid)
        : sid(std::move(account_sid)), read([sid = sid] { return UserHives().AccountName(sid); }) {}
    std::string sid;
    TBoundedRead<std::optional<std::string>> read;
  };
  std::vector<std::unique_ptr<TLookup>> pending_;  // only the main thread asks
};

TAccountLookups& AccountLookups() {
  static TAccountLookups lookups;
  return lookups;
}

}  // namespace

TUserScopeDecision DecideUserScope(const TCallerAnswer& caller, bool every_user_asked) {
  if (caller.Ok() && caller.account.sid == kLocalSystemSid) return {TUserScope::EveryUser, std::nullopt};
  if (!every_user_asked) return {TUserScope::Caller, std::nullopt};
  if (caller.Ok() && caller.account.administrator) return {TUserScope::EveryUser, std::nullopt};
  return {TUserScope::Caller,
          caller.Ok() ? std::string("Access is denied: /allusers reads every user's registry hive, which only an "
                                    "administrator may do. Run orvella-setup-cli as administrator")
                      : Text({"Access is denied: /allusers needs to know who runs it, and that cannot be read "
                              "(system error ",
                              std::to_string(caller.error.code), " in ", caller.error.operation,
                              "). Run orvella-setup-cli as administrator"})};
}

TUserProfileList ReadUserProfiles(const TEnvironment& environment, std::chrono::milliseconds bound) {
  TUserProfileList list;
  auto profiles = Registry().OpenKey(TRootKey::LocalMachine, kProfileListKey, TKeyAccess::Read);
  if (!profiles.Ok()) {
    list.not_read.push_back(Text({"Not read: the user profiles (HKEY_LOCAL_MACHINE\\", kProfileListKey,
                                  "): system error ", std::to_string(profiles.error.code), "."}));
    return list;
  }
  const auto names = profiles.value->SubkeyNames();
  if (!names.Ok()) {
    list.not_read.push_back(Text({"Not read: the user profiles (HKEY_LOCAL_MACHINE\\", kProfileListKey,
                                  "): system error ", std::to_string(names.error.code), "."}));
    return list;
  }
  for (const std::string& sid : names.value) {
    if (!IsUserSid(sid)) continue;
    auto profile = profiles.value->OpenSubkey(sid, TKeyAccess::Read);
    const std::optional<std::string> folder =
        profile.Ok() ? profile.value->ReadString("ProfileImagePath") : std::optional<std::string>();
    if (!folder || folder->empty()) {
      list.not_read.push_back(Text({"Not read: the user ", sid, ": the profile names no folder."}));
      continue;
    }
    list.profiles.push_back({sid, ExpandEnvironmentReferences(*folder, environment), {}});
  }
  std::vector<std::string> sids;
  for (const TUserProfile& user : list.profiles) sids.push_back(user.sid);
  const std::vector<std::optional<std::string>> accounts = AccountLookups().Names(sids, bound);
  for (std::size_t i = 0; i < list.profiles.size(); ++i) {
    TUserProfile& user = list.profiles[i];
    user.account = accounts[i].value_or(FolderName(user.folder));
  }
  return list;
}

bool AccountLookupsBlocked() { return AccountLookups().Blocked(); }

std::string LoadedHiveName(std::string_view sid) { return Text({"OrvellaSetup_", sid}); }

TUserHive::TUserHive(TUserProfile profile, std::string key_name, bool loaded_here)
    : profile_(std::move(profile)),
      keys_{std::move(key_name), profile_.sid, profile_.account},
      loaded_here_(loaded_here) {}

TUserHive::~TUserHive() {
  if (loaded_here_) static_cast<void>(UserHives().Unload(keys_.key_name));
}

TUserHiveOpen OpenUserHive(const TUserProfile& profile) {
  TUserHiveOpen open;
  // Signed in: the system holds the hive below the user's SID.
  if (Registry().OpenKey(TRootKey::Users, profile.sid, TKeyAccess::Read).Ok()) {
    open.hive.reset(new TUserHive(profile, profile.sid, false));
    return open;
  }
  const std::string name = LoadedHiveName(profile.sid);
  std::string folder = profile.folder;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  // A mandatory profile (a kiosk's, a lab's, the cached copy of a roaming ".man" profile) keeps its
  // hive as NTUSER.MAN, which the system loads in place of NTUSER.DAT wherever it is there: so it
  // is asked for first, and only where it is not there is NTUSER.DAT the user's hive. A NTUSER.MAN
  // that is there but cannot be loaded is named as it is: the system would not fall back either.
  std::string file;
  TSystemError error;
  bool left_behind = false;
  for (const std::string_view hive_file : {"NTUSER.MAN", "NTUSER.DAT"}) {
    file = Text({folder, hive_file});
    error = UserHives().Load(name, file);
    // The name is taken: by a running copy, which keeps it, or left by a copy that ended (killed
    // while it read), which nobody would unload otherwise.
    if (error.Kind() == TErrorKind::Exists) {
      const TSystemError unloaded = UserHives().UnloadLeftBehind(name);
      if (!unloaded.Failed()) {
        open.unloaded_left_behind = Text({"Unloaded HKEY_USERS\\", name, ": the registry hive of the user ",
                                          profile.account, " (", profile.sid, "), left loaded by a copy of the program that ended."});
      }
      if (!unloaded.Failed() || unloaded.Kind() == TErrorKind::NotFound) {
        error = UserHives().Load(name, file);
      } else if (unloaded.Kind() != TErrorKind::Exists) {
        error = unloaded;
        left_behind = true;
      }
    }
    // A name still taken says nothing of which file is there: the usual one is named.
    if (error.Kind() == TErrorKind::Exists || left_behind) file = Text({folder, "NTUSER.DAT"});
    if (error.Kind() != TErrorKind::NotFound) break;
  }
  if (!error.Failed()) {
    open.hive.reset(new TUserHive(profile, name, true));
    return open;
  }
  std::string why;
  if (left_behind) {
    why = Text({"a copy of the program that ended left it loaded as HKEY_USERS\\", name, ", and it cannot be unloaded"});
    if (error.Kind() == TErrorKind::AccessDenied) why += " while another program holds a key of it open";
  } else {
    switch (error.Kind()) {
      case TErrorKind::NotFound: why = "the file is not there"; break;
      case TErrorKind::AccessDenied: why = "access is denied"; break;
      case TErrorKind::Exists: why = "another copy of the program has it loaded"; break;
      default:
        if (error.code == kErrorSharingViolation) why = "another program holds it open";
        if (error.code == kErrorNotRegistryFile) why = "it is no registry hive";
        if (error.code == kErrorFileIsALink) {
          why = "it is a link, or a second name of another file, which is never followed";
        }
        break;
    }
  }
  std::string reason(why);
  if (!reason.empty()) reason += " (";
  reason += Text({"system error ", std::to_string(error.code), " in ", error.operation});
  if (!why.empty()) reason += ")";
  open.not_read = Text({"Not read: the user ", profile.account, " (", profile.sid, "): the registry hive \"", file,
                        "\" cannot be loaded: ", reason, "."});
  return open;
}

namespace {

constexpr std::string_view kUserShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr std::string_view kStartupBelowAppData = "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr std::string_view kVolatileEnvironment = "Volatile Environment";
constexpr std::string_view kUserEnvironment = "Environment";

// The AppData folders: the variable, the user's shell folder that gives it, and the default below
// the profile.
struct TAppDataFolder {
  std::string_view variable;
  std::string_view shell_folder;
  std::string_view below_profile;
};
constexpr TAppDataFolder kAppDataFolders[] = {
    {"APPDATA", "AppData", "\\AppData\\Roaming"},
    {"LOCALAPPDATA", "Local AppData", "\\AppData\\Local"},
};
constexpr std::string_view kApprovedFolderBelowHive =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

std::string BelowHive(const TUserHive& hive, std::string_view path) {
  return Text({hive.Keys().key_name, "\\", path});
}

}  // namespace

std::string UserStartupFolder(const TUserHive& hive, const TEnvironment& environment) {
  const std::string& profile = hive.Profile().folder;
  const auto read = [&](std::string_view key, std::string_view name) -> std::optional<std::string> {
    auto opened = Registry().OpenKey(TRootKey::Users, BelowHive(hive, key), TKeyAccess::Read);
    if (!opened.Ok()) return std::nullopt;
    std::optional<std::string> value = opened.value->ReadString(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
  };
  // The user's environment as the system makes it for that user's sign-in, not the caller's: the
  // profile's own folder and the machine's folders, what the sign-in set (Volatile Environment,
  // there while the user is signed in), the user's own variables (Environment), and the AppData
  // folders from the user's own User Shell Folders, as the system finds them. Each of the user's
  // texts is expanded once, with the names that come before it, so that none names itself.
  const TEnvironment machine = [&](std::string_view name) -> std::optional<std::string> {
    if (EqualsIgnoreCase(name, "USERPROFILE")) return profile;
    for (const char* own : {"SystemDrive", "SystemRoot", "windir", "ProgramData", "PUBLIC", "ALLUSERSPROFILE"}) {
      if (EqualsIgnoreCase(name, own)) return environment(name);
    }
    return std::nullopt;
  };
  const TEnvironment signed_in = [&](std::string_view name) -> std::optional<std::string> {
    if (auto value = machine(name)) return value;
    if (auto value = read(kVolatileEnvironment, name)) return ExpandEnvironmentReferences(*value, machine);
    return std::nullopt;
  };
  const TEnvironment own = [&](std::string_view name) -> std::optional<std::string> {
    if (auto value = signed_in(name)) return value;
    if (auto value = read(kUserEnvironment, name)) return ExpandEnvironmentReferences(*value, signed_in);
    return std::nullopt;
  };
  const TEnvironment users = [&](std::string_view name) -> std::optional<std::string> {
    if (auto value = signed_in(name)) return value;
    for (const auto& [variable, shell_folder, below_profile] : kAppDataFolders) {
      if (!EqualsIgnoreCase(name, variable)) continue;
      if (auto value = read(kUserShellFolders, shell_folder)) return ExpandEnvironmentReferences(*value, own);
      return Text({profile, below_profile});
    }
    return own(name);
  };
  if (const std::optional<std::string> folder = read(kUserShellFolders, "Startup")) {
    return ExpandEnvironmentReferences(*folder, users);
  }
  // None given: the default below the user's AppData folder, wherever that user's is.
  return Text({users("APPDATA").value_or(Text({profile, "\\AppData\\Roaming"})), kStartupBelowAppData});
}

TFolderApprovals UserFolderApprovals(const TUserHive& hive) {
  TFolderApprovals approvals;
  auto key = Registry().OpenKey(TRootKey::Users, BelowHive(hive, kApprovedFolderBelowHive), TKeyAccess::Read);
  if (!key.Ok()) return approvals;
  auto values = key.value->Values();
  if (!values.Ok()) return approvals;
  for (auto& [name, value, unread] : values.value) {
    const TStartupApproval approval = DecodeStartupApproved(value);
    if (approval != TStartupApproval::NotCovered) approvals.emplace_back(std::move(name), approval);
  }
  return approvals;
}

TEveryUserHives OpenEveryUserHive() {
  TEveryUserHives users;
  TUserProfileList profiles = ReadUserProfiles();
  users.not_read = std::move(profiles.not_read);
  for (const TUserProfile& profile : profiles.profiles) {
    TUserHiveOpen open = OpenUserHive(profile);
    if (!open.unloaded_left_behind.empty()) users.unloaded_left_behind.push_back(std::move(open.unloaded_left_behind));
    if (open.hive) {
      users.hives.push_back(std::move(open.hive));
    } else {
      users.not_read.push_back(std::move(open.not_read));
    }
  }
  return users;
}

TStartupScan EveryUserStartupEntries(const TEveryUserHives& users, TStartupScope scope) {
  TStartupScan scan = ScanStartupLocations(scope, TStartupRoots::MachineOnly);
  for (const auto& hive : users.hives) {
    TStartupScan own = ScanUserStartupLocations(hive->Keys(), scope);
    scan.entries.insert(scan.entries.end(), std::make_move_iterator(own.entries.begin()),
                        std::make_move_iterator(own.entries.end()));
    scan.not_read.insert(scan.not_read.end(), own.not_read.begin(), own.not_read.end());
  }
  return scan;
}

TUserHiveOpen OpenUserHiveOf(std::string_view sid) {
  TUserProfileList profiles = ReadUserProfiles();
  for (const TUserProfile& profile : profiles.profiles) {
    if (EqualsIgnoreCase(profile.sid, sid)) return OpenUserHive(profile);
  }
  TUserHiveOpen none;
  none.not_read = Text({"the user ", sid, " has no profile on this workstation"});
  return none;
}

namespace {

// The rest of the key after the root's name, when it names the root ("HKEY_USERS\\S-1-..."), with its "\\".
std::optional<std::string_view> Below(std::string_view key, std::string_view root) {
  if (key.size() < root.size() || !EqualsIgnoreCase(key.substr(0, root.size()), root)) return std::nullopt;
  const std::string_view rest = key.substr(root.size());
  if (!rest.empty() && rest.front() != '\\') return std::nullopt;
  return rest;
}

}  // namespace

std::string BackupKeyOf(const TStartupEntry& entry, const TCallerAnswer& caller) {
  if (entry.root != TRootKey::CurrentUser || !caller.Ok() || !IsUserSid(caller.account.sid)) return entry.key;
  const auto rest = Below(entry.key, RootKeyName(TRootKey::CurrentUser));
  if (!rest) return entry.key;
  return Text({RootKeyName(TRootKey::Users), "\\", caller.account.sid, *rest});
}

std::string RestoreKeyOf(std::string_view key, const TCallerAnswer& caller) {
  if (!caller.Ok() || caller.account.sid.empty()) return std::string(key);
  const std::string own = Text({RootKeyName(TRootKey::Users), "\\", caller.account.sid});
  const auto rest = Below(key, own);
  if (!rest) return std::string(key);
  return Text({RootKeyName(TRootKey::CurrentUser), *rest});
}
