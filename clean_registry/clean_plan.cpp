/*
 * Builds the clean as data, without deleting or ending anything. Each scanned row passes the
 * cleaning step's own keep rule, then its value is read again for the exact stored bytes. Matching
 * processes come from one window snapshot taken before the loop, so every target is judged against
 * the same moment.
 */
#include "clean_registry/clean_plan.h"

#include <algorithm>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_clean.h"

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
    auto key = Registry().OpenKey(entry.root, entry.path, TKeyAccess::Read, entry.view);
    if (!key.Ok()) continue;
    auto stored = key.value->QueryValue(entry.value_name);
    // A value that vanished since the scan is left out of the plan.
    if (!stored.Ok() || !stored.value) continue;

    TCleanTarget target{entry, std::move(*stored.value), std::move(*program), {}};
    // Taken from the target because `program` was moved into it above.
    const std::string program_key = ProgramKey(target.program);
    for (const TProcessInfo& window : windows) {
      if (!ExeNameMatches(window.ExeName, program_key)) continue;
      // A process can own several windows; its id is listed once.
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
