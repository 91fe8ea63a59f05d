// The startup scan against its floor: a bare walk of the same keys that enumerates every value
// with its data in one pass, which any scanner must pay. Sixteen locations of N text values each,
// half of them naming a program, and ten subkeys of N/10 values per location; two sizes, to show
// that the cost per value stays flat.
//
// Under Wine this writes into the startup keys of the prefix it runs in: scripts/bench gives it a
// prefix of its own.
#include <functional>
#include <string>

#include "bench/paired.h"
#include "clean_registry/startup_locations.h"
#include "clean_registry/startup_scan.h"
#include "platform/memory/memory_registry.h"

#ifdef _WIN32
#include "bench/bare_registry_walk.h"
#include "platform/win32/win32_registry.h"
#endif

namespace {

constexpr int kSubkeys = 10;

void Fill(TRegistry& registry, int values_per_location) {
  for (const auto& location : StartupLocations) {
    auto fill_key = [&](const std::string& path, int count, const std::string& tag) {
      auto key = registry.CreateKey(location.root, path, TKeyAccess::Write);
      if (!key.Ok()) return;
      for (int i = 0; i < count; ++i) {
        const std::string name = "bench-" + tag + "-" + std::to_string(i);
        const TSystemError written = key.value->WriteString(
            name, i % 2 == 0 ? "\"C:\\Program Files\\Vendor\\Tool" + std::to_string(i) + ".EXE\" /tray"
                             : "Some setting text number " + std::to_string(i));
        if (written.Failed()) return;  // a location that cannot be filled is measured as it is
      }
    };
    const std::string path(location.path);
    fill_key(path, values_per_location, "own");
    for (int s = 0; s < kSubkeys; ++s) {
      fill_key(path + "\\bench-sub-" + std::to_string(s), values_per_location / kSubkeys, "sub");
    }
  }
}

// Removes what Fill wrote, so that every size is measured on its own values (the real registry
// keeps them from run to run). The emptied subkeys stay; both sides walk them alike.
void Clear(TRegistry& registry) {
  auto clear_key = [](TRegistryKey& key) {
    for (const std::string& name : key.ValueNames().value) {
      if (name.starts_with("bench-")) static_cast<void>(key.DeleteValue(name));  // best effort: a clean-up
    }
  };
  for (const auto& location : StartupLocations) {
    auto key = registry.OpenKey(location.root, location.path, TKeyAccess::ReadWrite);
    if (!key.Ok()) continue;
    clear_key(*key.value);
    for (const std::string& name : key.value->SubkeyNames().value) {
      if (!name.starts_with("bench-sub-")) continue;
      if (auto subkey = key.value->OpenSubkey(name, TKeyAccess::ReadWrite); subkey.Ok()) clear_key(*subkey.value);
    }
  }
}

// The floor through the service: every key once, every value with its data in one pass.
std::size_t BareWalk(TRegistry& registry) {
  std::size_t bytes = 0;
  for (const auto& location : StartupLocations) {
    auto key = registry.OpenKey(location.root, location.path, TKeyAccess::Read);
    if (!key.Ok()) continue;
    for (const auto& value : key.value->Values().value) bytes += value.value.data.size();
    for (const auto& name : key.value->SubkeyNames().value) {
      auto subkey = key.value->OpenSubkey(name, TKeyAccess::Read);
      if (!subkey.Ok()) continue;
      for (const auto& value : subkey.value->Values().value) bytes += value.value.data.size();
    }
  }
  return bytes;
}

void Measure(const std::string& label, TRegistry& registry, const std::function<std::size_t()>& floor,
             int values_per_location, int repetitions) {
  InstallRegistry(&registry);
  Clear(registry);
  Fill(registry, values_per_location);
  volatile std::size_t sink = 0;
  auto result = MeasurePair(
      repetitions, [&] { sink = sink + ScanStartupEntries(nullptr, false).size(); }, [&] { sink = sink + floor(); });
  ReportPair("startup scan, " + std::to_string(values_per_location) + " values per location (" + label + ")", result);
  Clear(registry);
  InstallRegistry(nullptr);
}

}  // namespace

int main() {
  KeepFreedMemoryBetweenRuns();
  for (int values : {250, 1000}) {
    TMemoryRegistry memory;
    Measure("in-memory", memory, [&] { return BareWalk(memory); }, values, 21);
  }
#ifdef _WIN32
  TWin32Registry real;
  for (int values : {250, 1000}) Measure("Win32", real, BareWin32Walk, values, 9);
#endif
  return 0;
}
