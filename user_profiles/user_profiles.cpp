#include "user_profiles/user_profiles.h"

#include <cstdio>

#include "clean_registry/startup_approved.h"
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

TUserProfileList ReadUserProfiles(const TEnvironment& environment) {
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
    TUserProfile user{sid, ExpandEnvironmentReferences(*folder, environment), {}};
    user.account = UserHives().AccountName(sid).value_or(FolderName(user.folder));
    list.profiles.push_back(std::move(user));
  }
  return list;
}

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
  std::string file = profile.folder;
  if (!file.empty() && file.back() != '\\') file += '\\';
  file += "NTUSER.DAT";
  TSystemError error = UserHives().Load(name, file);
  // The name is taken: by a running copy, which keeps it, or left by a copy that ended (killed
  // while it read), which nobody would unload otherwise.
  bool left_behind = false;
  if (error.Kind() == TErrorKind::Exists) {
    const TSystemError unloaded = UserHives().UnloadLeftBehind(name);
    if (!unloaded.Failed()) {
      open.unloaded_left_behind = Text({"Unloaded HKEY_USERS\\", name, ": the registry hive of the user ", profile.account,
                                        " (", profile.sid, "), left loaded by a copy of the program that ended."});
    }
    if (!unloaded.Failed() || unloaded.Kind() == TErrorKind::NotFound) {
      error = UserHives().Load(name, file);
    } else if (unloaded.Kind() != TErrorKind::Exists) {
      error = unloaded;
      left_behind = true;
    }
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
constexpr std::string_view kStartupBelowProfile = "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
constexpr std::string_view kApprovedFolderBelowHive =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

std::string BelowHive(const TUserHive& hive, std::string_view path) {
  return Text({hive.Keys().key_name, "\\", path});
}

}  // namespace

std::string UserStartupFolder(const TUserHive& hive, const TEnvironment& environment) {
  const std::string& profile = hive.Profile().folder;
  std::string folder;
  if (auto shell = Registry().OpenKey(TRootKey::Users, BelowHive(hive, kUserShellFolders), TKeyAccess::Read);
      shell.Ok()) {
    folder = shell.value->ReadString("Startup").value_or("");
  }
  if (folder.empty()) return Text({profile, kStartupBelowProfile});
  // The user's own folders are this profile's, not the caller's; the machine's are the machine's.
  const TEnvironment users = [&](std::string_view name) -> std::optional<std::string> {
    if (EqualsIgnoreCase(name, "USERPROFILE")) return profile;
    if (EqualsIgnoreCase(name, "APPDATA")) return Text({profile, "\\AppData\\Roaming"});
    if (EqualsIgnoreCase(name, "LOCALAPPDATA")) return Text({profile, "\\AppData\\Local"});
    for (const char* machine : {"SystemDrive", "SystemRoot", "windir", "ProgramData", "PUBLIC", "ALLUSERSPROFILE"}) {
      if (EqualsIgnoreCase(name, machine)) return environment(name);
    }
    return std::nullopt;
  };
  return ExpandEnvironmentReferences(folder, users);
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
