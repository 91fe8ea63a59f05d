// What the store's conveniences cost over a bare query of the same value: opening the key in
// its view, the existence check and the typed read, per call.
#include <string>

#include "bench/paired.h"
#include "platform/memory/memory_registry.h"
#include "settings/registry_store.h"

#ifdef _WIN32
#include "platform/win32/win32_registry.h"
#endif

namespace {

constexpr int kReadsPerRun = 2000;
const std::string kPath = "Software\\OrvellaBench\\Store";

void Run(const std::string& label, TRegistry& registry) {
  InstallRegistry(&registry);
  WriteRegistryValue(TRootKey::CurrentUser, kPath, "ip", Variant::String("server-01"));
  auto result = MeasurePair(
      15,
      [] {
        for (int i = 0; i < kReadsPerRun; ++i) {
          ReadRegistryValue(TRootKey::CurrentUser, kPath, "ip", Variant::String("dflt"));
        }
      },
      [&] {
        for (int i = 0; i < kReadsPerRun; ++i) {
          auto key = registry.OpenKey(TRootKey::CurrentUser, kPath, TKeyAccess::Read, TRegistryView::Only32Bit);
          if (key.Ok()) static_cast<void>(key.value->QueryValue("ip"));  // the read is what is timed
        }
      });
  ReportPair("registry store read x" + std::to_string(kReadsPerRun) + " (" + label + ")", result);
  InstallRegistry(nullptr);
}

}  // namespace

int main() {
  TMemoryRegistry memory;
  Run("in-memory", memory);
#ifdef _WIN32
  TWin32Registry real;
  Run("Win32", real);
#endif
  return 0;
}
