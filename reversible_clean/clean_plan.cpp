#include "clean_registry/clean_plan.h"

#include <algorithm>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/registry_export.h"
#include "clean_registry/startup_clean.h"
#include "clean_registry/startup_locations.h"
#include "platform/text.h"

std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list) {
  std::vector<TCleanTarget> plan;
  const std::vector<TStartupEntry> entries = ListStartupEntries();
  RefreshProcessList();
  const std::vector<TProcessInfo> windows = ProcessList();
  for (const TStartupEntry& entry : entries) {
    // A value that names several extensions gives several rows, one after another.
    if (!plan.empty() && plan.back().entry.key == entry.key && plan.back().entry.view == entry.view &&
        plan.back().entry.value_name == entry.value_name) {
      continue;
    }
    auto program = ProgramToClean(entry.row, keep_list);
    if (!program) continue;
    TCleanTarget target{entry, {}, std::move(*program), {}, std::nullopt};
    auto key = Registry().OpenKey(entry.root, entry.path, TKeyAccess::Read, entry.view);
    TRegistryResult<std::optional<TRegistryValue>> stored;
    TRegistryResult<bool> exact;
    if (key.Ok()) {
      stored = key.value->QueryValue(entry.value_name);
      exact = key.value->ReadsExactly(entry.value_name);
    }
    if (!key.Ok() || !stored.Ok() || !stored.value || !exact.Ok() || !exact.value) {
      target.left_because = "it cannot be read back exactly (a name or text with characters the code page lacks)";
      plan.push_back(std::move(target));
      continue;
    }
    target.value = std::move(*stored.value);
    if (!FormatRegExport({{entry.key, entry.value_name, target.value}})) {
      target.left_because = "its name cannot be written to a backup file";
      plan.push_back(std::move(target));
      continue;
    }

    const std::string program_key = ProgramKey(target.program);
    for (const TProcessInfo& window : windows) {
      if (!ExeNameMatches(window.ExeName, program_key)) continue;
      const bool listed = std::any_of(target.processes.begin(), target.processes.end(),
                                      [&](const TCleanProcess& p) { return p.process_id == window.ProcessId; });
      if (!listed) {
        target.processes.push_back(
            {window.ProcessId, window.ExeName, Processes().Protection(window.ProcessId)});
      }
    }
    plan.push_back(std::move(target));
  }
  return plan;
}

namespace {

// "Software\Microsoft\..." as the 32-bit programs' own key names it.
std::string InWow6432Node(std::string_view path) {
  constexpr std::string_view kSoftware = "Software\\";
  constexpr std::string_view kClasses = "Software\\Classes\\";
  const auto starts = [&](std::string_view prefix) {
    return path.size() >= prefix.size() && EqualsIgnoreCase(path.substr(0, prefix.size()), prefix);
  };
  if (starts(kClasses)) return std::string(kClasses) + "Wow6432Node\\" + std::string(path.substr(kClasses.size()));
  if (starts(kSoftware)) return std::string(kSoftware) + "Wow6432Node\\" + std::string(path.substr(kSoftware.size()));
  return std::string(path);
}

bool IsSameOrDirectSubkey(std::string_view path, std::string_view location) {
  if (path.size() < location.size() || !EqualsIgnoreCase(path.substr(0, location.size()), location)) return false;
  const std::string_view rest = path.substr(location.size());
  return rest.empty() || (rest.front() == '\\' && rest.size() > 1 && rest.find('\\', 1) == std::string_view::npos);
}

}  // namespace

bool IsStartupKey(TRootKey root, std::string_view path) {
  for (const TStartupLocation& location : StartupLocations) {
    if (location.root != root) continue;
    const std::string_view own = location.path.substr(1);  // without its leading "\\"
    if (IsSameOrDirectSubkey(path, own) || IsSameOrDirectSubkey(path, InWow6432Node(own))) return true;
  }
  return false;
}
