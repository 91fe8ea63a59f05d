#pragma once
// The user hives service: who the program runs as, the accounts' names, and a user's registry
// hive file loaded below HKEY_USERS to be read (a user who is not signed in has none loaded).
//
// Contract, held by every implementation and pinned by tests/contract/user_hives_contract_test.cpp:
// - Load makes the hive file's keys the keys below HKEY_USERS\<name> (one key name, no "\"), with
//   the privileges to back up and restore enabled for the call only. A file that is not there
//   fails as not found; a file that is no hive (garbage, empty) fails as other; a file another
//   holds open without sharing (a signed-in user's NTUSER.DAT, held by the system) fails with
//   ERROR_SHARING_VIOLATION; a name below HKEY_USERS that is taken fails as exists; a file that is
//   a link or has a second name (a hard link) is never loaded (kErrorFileIsALink), nor is a
//   missing file made (RegLoadKey itself would make an empty hive). A failed Load leaves nothing
//   below HKEY_USERS and nothing on the disk.
// - Unload takes a hive this service loaded away again; a name it did not load (or already
//   unloaded) fails as not found, and nothing else below HKEY_USERS is ever unloaded but by
//   UnloadLeftBehind.
// - A hive Load loaded is marked as a running copy's for as long as it is loaded: the mark is
//   taken before the load and goes at Unload, or with the process however it ends (a kill
//   included), as a kernel object goes with its last handle. Only an administrator or the system
//   can make the mark (it lives in the administrators' namespace, where the system offers one), so
//   no ordinary user can make a copy seem to run. A name whose mark a running copy holds (another
//   service of this process included) fails as exists at Load, whether or not its hive is loaded
//   yet.
// - UnloadLeftBehind unloads the hive below HKEY_USERS\<name> that a copy of the program loaded
//   and left loaded when it ended: the name is taken and no running copy holds its mark. A name
//   whose mark a running copy holds, this service's own loads included, fails as exists and is
//   left; a name not taken fails as not found; a hive that cannot be unloaded (a key of it held
//   open by another program) fails with the system's answer, never as exists, and stays loaded:
//   no other program's open key is ever taken from it.
// - What is written into a hive while it is loaded may reach its file: a hive loaded only to be
//   read is opened only for reading.
// - The Windows side unloads every hive it still holds when the program is stopped from the
//   console (Ctrl+C, Ctrl+Break, the console closed) and when the service goes.
// - Caller answers the account the process runs as: its SID ("S-1-5-18" for the system) and
//   whether it holds the administrators' rights now (elevated).
// - AccountName answers "DOMAIN\name" for a SID the system resolves, none for one it does not. It
//   may be called from any thread, and may wait as long as the system's lookup does (a domain
//   controller that does not answer): its callers bound it (see ReadUserProfiles).
#include <optional>
#include <string>
#include <string_view>

#include "platform/installed_service.h"
#include "platform/system_error.h"

// The system's answer for a file that is no registry hive.
inline constexpr std::int32_t kErrorNotRegistryFile = 1017;

struct TCallerAccount {
  std::string sid;
  bool administrator = false;
};

struct [[nodiscard]] TCallerAnswer {
  TCallerAccount account;
  TSystemError error;

  bool Ok() const { return !error.Failed(); }
};

class TUserHives {
 public:
  virtual ~TUserHives() = default;

  [[nodiscard]] virtual TSystemError Load(std::string_view name, std::string_view file) = 0;
  [[nodiscard]] virtual TSystemError Unload(std::string_view name) = 0;
  [[nodiscard]] virtual TSystemError UnloadLeftBehind(std::string_view name) = 0;
  virtual TCallerAnswer Caller() const = 0;
  virtual std::optional<std::string> AccountName(std::string_view sid) const = 0;
};

inline TUserHives& UserHives() { return TInstalledService<TUserHives>::Get("user hives service"); }
// Returns the service that was installed before.
inline TUserHives* InstallUserHives(TUserHives* hives) { return TInstalledService<TUserHives>::Install(hives); }
