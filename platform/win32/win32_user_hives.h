#pragma once
// The real user hives: RegLoadKeyW / RegUnLoadKeyW below HKEY_USERS with the backup and restore
// privileges enabled for each call, the process token's user, LookupAccountSid. Windows only.
//
// Every hive it loaded and has not unloaded is held in a list: a console stop (Ctrl+C, Ctrl+Break,
// the console closed, the user signing out) unloads them all before the process ends, and so does
// the service's going. Keys may still be open in a hive then (the program stopped while it read):
// where the system refuses the unload so, it is forced (NtUnloadKey2 with REG_FORCE_UNLOAD), which
// closes those keys; a hive left loaded would stay loaded until the machine restarts.
//
// Each loaded hive's mark is a mutex held as long as the hive is: named after the hive's name below
// HKEY_USERS, in a private namespace that only administrators and the system may open, where the
// system offers one. Where it offers none (Wine 8), the mutex is machine-wide instead.
#include <mutex>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "platform/user_hives.h"
#include "platform/win32/windows_api.h"

class TWin32UserHives final : public TUserHives {
 public:
  TWin32UserHives();
  ~TWin32UserHives() override;
  TWin32UserHives(const TWin32UserHives&) = delete;
  TWin32UserHives& operator=(const TWin32UserHives&) = delete;

  TSystemError Load(std::string_view name, std::string_view file) override;
  TSystemError Unload(std::string_view name) override;
  TSystemError UnloadLeftBehind(std::string_view name) override;
  TCallerAnswer Caller() const override;
  std::optional<std::string> AccountName(std::string_view sid) const override;

  // What a console stop does, before the process ends: every hive still loaded is unloaded (forced
  // where keys are open in it), and no hive is loaded from then on. Answers how many stayed loaded.
  std::size_t UnloadAllForStop();

 private:
  TSystemError UnloadLocked(const std::u16string& name, bool force);

  std::mutex mutex_;
  struct TLoaded {
    std::u16string name;
    TLockPtr mark;  // held for as long as the hive is loaded
  };
  std::vector<TLoaded> loaded_;
  bool stopping_ = false;
};

// What the program does first on a console stop, before the hives are unloaded under the command
// that runs: a step that then meets its user's hive gone would fail, and say a failure the stop
// made. The console program ends its output and logs its exit line there. One for the process;
// none at first. It is called with the stop's event, on the thread the system runs the stop on.
using TBeforeHivesStop = void (*)(DWORD event) noexcept;
void SetBeforeHivesStop(TBeforeHivesStop first) noexcept;

// The handler a TWin32UserHives sets for the console: the step above, then UnloadAllForStop of the
// service that set it. Answers FALSE, so that the system goes on to end the process.
BOOL WINAPI UnloadUserHivesOnConsoleStop(DWORD event);
