#pragma once
// An in-memory service manager that answers as the real one does (see
// platform/autostart_services.h): services of every start type, listed by name.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/autostart_services.h"

// Start types, with the codes the service manager uses.
inline constexpr std::uint32_t kServiceBootStart = 0;
inline constexpr std::uint32_t kServiceSystemStart = 1;
inline constexpr std::uint32_t kServiceAutoStart = 2;
inline constexpr std::uint32_t kServiceDemandStart = 3;
inline constexpr std::uint32_t kServiceDisabled = 4;

struct TMemoryService {
  std::string name;
  std::string display_name;
  std::string image_path;
  std::uint32_t start_type = kServiceDemandStart;
  bool delayed = false;
  TServiceKind kind = TServiceKind::Process;
  // When not 0, opening the service to read its configuration fails with it
  // (kErrorServiceDoesNotExist: it went away after the manager listed it).
  std::int32_t config_refusal = 0;
};

class TMemoryAutostartServices final : public TAutostartServices {
 public:
  // Adds the service; the manager lists services by name, whatever order they were added in.
  void AddService(TMemoryService service);
  // From now on the manager cannot be opened: every read fails with this code.
  void MakeUnavailable(std::int32_t code) { unavailable_ = code; }

  TAutostartServiceList Read() const override;

 private:
  std::vector<TMemoryService> services_;
  std::int32_t unavailable_ = 0;
};
