/*
 * Plans the clean of the startup sources outside the registry entries, foretells whether the whole
 * clean completes, gathers what its backup holds, and carries out single steps. The bytes in a
 * planned file target go into the backup and are also the condition for its removal, so the same
 * targets must reach both. Nothing here writes the backup: the caller must do that before the
 * first step.
 */
#include "reversible_clean/whole_clean.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/scheduled_tasks.h"

std::vector<TOtherTarget> PlanOtherSourcesClean(const std::vector<TInventoryRow>& rows, const TKeepList& keep) {
  std::vector<TOtherTarget> others = PlanOtherSources(rows, keep);
  // A task of several programs is switched off once.
  std::erase_if(others, [](const TOtherTarget& target) { return !target.first_of_task; });
  ReadItemsForBackup(others);
  return others;
}

std::vector<TCleanStep> OtherSteps(const TWholeClean& clean) {
  std::vector<TCleanStep> steps;
  for (const TOtherTarget& target : clean.others) steps.push_back(CleanStep(target));
  for (const TPlaceTarget& target : clean.places) steps.push_back(CleanStep(target));
  return steps;
}

bool CompletesAsPlanned(const TWholeClean& clean) {
  // Sources read only in part may hide entries, so completing every known step would not be
  // enough.
  if (!clean.sources_read_whole) return false;
  for (const TCleanTarget& target : clean.values) {
    for (const TCleanStep& step : CleanSteps(target)) {
      if (!StepCompletes(step)) return false;
    }
  }
  const std::vector<TCleanStep> others = OtherSteps(clean);
  // True for no steps at all: an empty plan completes.
  return std::all_of(others.begin(), others.end(), StepCompletes);
}

TBackupContents BackupContents(const TWholeClean& clean,
                               const std::function<std::string(const TStartupEntry&)>& key_of) {
  TBackupContents contents;
  for (const TCleanTarget& target : clean.values) {
    if (!target.left_because) contents.values.push_back({key_of(target.entry), target.entry.value_name, target.value});
  }
  for (const TOtherTarget& target : clean.others) {
    if (target.left_because) continue;
    if (target.action == TOtherAction::SwitchOffTask) {
      contents.tasks.push_back(target.path);
    } else {
      contents.items.push_back({target.path, target.bytes});
    }
  }
  // A place's value as it was, and for a list written back, what the clean writes: undo puts the
  // one back over exactly the other.
  for (const TPlaceTarget& target : clean.places) {
    if (target.kind == TPlaceStepKind::Leave) continue;
    const TPlaceRow& where = target.Where();
    // Only root and key are set, so key_of must name the key from these two.
    TStartupEntry as_entry;
    as_entry.root = where.root;
    as_entry.key = where.key;
    const std::string key = key_of(as_entry);
    contents.values.push_back({key, where.value_name, target.before});
    // For a list "a;b;c" written back as "a;c", values holds the first and rewritten the second;
    // RestoreValue then replaces exactly "a;c" and answers Changed for "a".
    if (target.kind == TPlaceStepKind::RewriteList) contents.rewritten.push_back({key, where.value_name, target.after});
  }
  return contents;
}

// Does not look at left_because; the caller must pass over such targets.
TOtherOutcome CarryOutOtherStep(const TOtherTarget& target) {
  if (target.action == TOtherAction::SwitchOffTask) {
    const TSystemError switched = ScheduledTasks().SetEnabled(target.path, false);
    return {.done = !switched.Failed(), .code = switched.code};
  }
  // A file changed since planning must stay, as the backup holds only the planned bytes.
  const TFileError moved = Files().RemoveFileHolding(target.path, target.bytes);
  return {.done = !moved.Failed(), .code = moved.code, .reason = moved.reason};
}
