#include "platform/memory/memory_autostart_services.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

void TMemoryAutostartServices::AddService(TMemoryService service) {
  // The service manager keeps its list sorted by name, ignoring letter case.
  const auto place = std::find_if(services_.begin(), services_.end(), [&](const TMemoryService& other) {
    return ToUpperAscii(other.name) > ToUpperAscii(service.name);
  });
  services_.insert(place, std::move(service));
}

TAutostartServiceList TMemoryAutostartServices::Read() const {
  TAutostartServiceList answer;
  if (unavailable_ != 0) {
    answer.error = {unavailable_, "OpenSCManagerW"};
    return answer;
  }
  std::uint32_t seen = 0;
  for (const TMemoryService& service : services_) {
    if (seen >= kMaxServicesListed) {
      answer.cut_short = true;
      break;
    }
    ++seen;
    TAutostartService listed;
    listed.name = service.name;
    listed.display_name = service.display_name;
    listed.key = ServiceRegistryKey(service.name);
    listed.kind = service.kind;
    if (service.config_refusal != 0) {
      listed.config_error = {service.config_refusal, "OpenServiceW"};
      answer.services.push_back(std::move(listed));
      continue;
    }
    if (service.start_type != kServiceAutoStart) continue;
    listed.image_path = service.image_path;
    listed.start = service.delayed ? TServiceStart::DelayedAutomatic : TServiceStart::Automatic;
    answer.services.push_back(std::move(listed));
  }
  return answer;
}
