#pragma once
// The service-manager service: every service that the system starts by itself, with the program
// it starts.
//
// Contract, held by every implementation and pinned by tests/contract/autostart_services_contract_test.cpp:
// - Read answers every service (of its own process or a shared one) and every driver (kernel or
//   file system) whose start type is automatic, in the service manager's order (by name on
//   Windows; Wine lists them in the order they were made); delayed automatic ones are told apart.
//   Services started on demand, disabled ones, and drivers the loader or the kernel starts (boot
//   and system start) are left out: they are the system's own, not programs set to start.
// - A service is listed with its name as the service manager keeps it, its registry key as the
//   registry editor names it ("HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name>") and
//   its image path exactly as configured (unexpanded, quotes and arguments as written).
// - A service whose configuration cannot be read (it refuses the caller, say) is listed with its
//   name and key, start type Unknown and the error; that it starts by itself is then not known. A
//   service that went away between the listing and the reading of its configuration is left out.
//   A delayed-start flag that cannot be read leaves it Automatic, with the error; a manager that
//   knows no delayed start (Wine's) has none, which is no error.
// - A service manager that cannot be opened or listed fails the whole read (ErrorKindOf the code);
//   the answer then holds no service.
// - Reading needs no administrator rights: the manager is opened only to list, each service only
//   to read its configuration.
// - The list is bounded: after kMaxServicesListed services of any start type the read stops and
//   says it was cut short. Texts are kept whole, whatever their length.
// - Texts are UTF-8 (the programs' text; see platform/text.h), exactly as the system keeps them.
// - The calls to the service manager have no time bound: a manager that hangs holds the calling
//   thread, so a caller that must answer in time reads on a worker thread.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/installed_service.h"
#include "platform/system_error.h"

inline constexpr std::uint32_t kMaxServicesListed = 65536;
inline constexpr std::int32_t kErrorServiceDoesNotExist = 1060;

enum class TServiceStart {
  Automatic,
  DelayedAutomatic,
  Unknown,  // its configuration could not be read
};

enum class TServiceKind {
  Process,  // a program of its own or a shared host (svchost.exe)
  Driver,
};

struct TAutostartService {
  std::string name;
  std::string display_name;
  std::string key;         // "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\<name>"
  std::string image_path;  // as configured; empty when it could not be read
  TServiceStart start = TServiceStart::Unknown;
  TServiceKind kind = TServiceKind::Process;
  TSystemError config_error;  // why the configuration (or its delayed-start flag) is not known

  friend bool operator==(const TAutostartService&, const TAutostartService&) = default;
};

struct [[nodiscard]] TAutostartServiceList {
  std::vector<TAutostartService> services;
  bool cut_short = false;  // kMaxServicesListed was reached
  TSystemError error;     // the whole read failed

  bool Ok() const { return !error.Failed(); }
};

// The registry key that holds a service's configuration, as the registry editor names it.
inline std::string ServiceRegistryKey(const std::string& name) {
  return "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + name;
}

class TAutostartServices {
 public:
  virtual ~TAutostartServices() = default;

  virtual TAutostartServiceList Read() const = 0;
};

inline TAutostartServices& AutostartServices() {
  return TInstalledService<TAutostartServices>::Get("service-manager service");
}
// Returns the service that was installed before.
inline TAutostartServices* InstallAutostartServices(TAutostartServices* services) {
  return TInstalledService<TAutostartServices>::Install(services);
}
