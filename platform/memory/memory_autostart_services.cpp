/*
 * Stands in for the service manager with a list kept in name order as services are added. A read
 * walks that list once and copies out the automatic services and those whose configuration is
 * refused, unless the whole manager was made unavailable.
 */
#include "platform/memory/memory_autostart_services.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/text.h"

void TMemoryAutostartServices::AddService(TMemoryService service) {
  // The service manager keeps its list sorted by name, ignoring letter case.
  const auto before = [](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(ToUpperAscii(x)) < static_cast<unsigned char>(ToUpperAscii(y));
    });
  };
  // The upper bound puts a name equal but for letter case after those already there, so equals
  // stay in the order added.
  const auto place = std::upper_bound(
      services_.begin(), services_.end(), service.name,
      [&](const std::string& name, const TMemoryService& other) { return before(name, other.name); });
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
    // Services of every start type count towards the limit, listed or not; a list of exactly the
    // limit is not cut short.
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
    if (service.config_refusal == kErrorServiceDoesNotExist) continue;
    // Tested before the start type, which a refused open leaves unknown: even a disabled service
    // is listed here, with its error.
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
