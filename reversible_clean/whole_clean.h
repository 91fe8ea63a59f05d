#pragma once
// One clean as a whole, as the dry run shows it and the clean takes it: the startup values, then
// (clean /all) the Startup folder items and the tasks, then (clean /strict /all) the catalogue's
// places. What the backup holds, which steps there are and in which order, and whether the clean
// did all it is for are decided here; the command line says them and maps them to exit codes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reversible_clean/clean_plan.h"
#include "reversible_clean/clean_run.h"
#include "reversible_clean/other_sources_plan.h"
#include "reversible_clean/place_clean.h"
#include "reversible_clean/registry_export.h"
#include "reversible_clean/startup_backup.h"

struct TWholeClean {
  std::vector<TCleanTarget> values;
  std::vector<TOtherTarget> others;  // one target per task: a task of several programs is switched off once
  std::vector<TPlaceTarget> places;
  // Whether every other source and every place was read whole: what was not read is not cleaned,
  // so a clean without it has not done all it is for.
  bool sources_read_whole = true;

  bool Empty() const { return values.empty() && others.empty() && places.empty(); }
};

// The other sources' targets a clean takes: the rows' plan, a task once, each item read for its backup.
std::vector<TOtherTarget> PlanOtherSourcesClean(const std::vector<TInventoryRow>& rows, const TKeepList& keep);

// The steps of the items, tasks and places, in the order a clean takes them (after the values').
std::vector<TCleanStep> OtherSteps(const TWholeClean& clean);

// Whether a clean that takes every step as planned does all it is for: every source read, nothing
// left undone (see StepCompletes).
bool CompletesAsPlanned(const TWholeClean& clean);

// What the backup holds before anything is deleted, moved or switched off: every value taken as it
// is (a place's list as it was), the items' bytes, the tasks, and for a list written back what the
// clean writes. key_of names a value's key as the backup names it.
struct TBackupContents {
  std::vector<TExportedValue> values;
  std::vector<TStartupItemBackup> items;
  std::vector<std::string> tasks;
  std::vector<TExportedValue> rewritten;

  bool Empty() const { return values.empty() && items.empty() && tasks.empty(); }
};
TBackupContents BackupContents(const TWholeClean& clean,
                               const std::function<std::string(const TStartupEntry&)>& key_of);

// How an item's move or a task's switch-off went: done, or the system's answer.
struct TOtherOutcome {
  bool done = true;
  std::int32_t code = 0;    // for a task: the system error
  std::string reason = {};  // for an item: the system's reason
};

// Carries out an item's or task's step that is not a leave: the item removed while it holds the
// bytes backed up, the task switched off.
TOtherOutcome CarryOutOtherStep(const TOtherTarget& target);
