#include "reversible_clean/clean_run.h"

#include <chrono>

#include "ProcessViewer/process_viewer.h"
#include "platform/text.h"

namespace {

using TKind = TCleanStep::TKind;

// The value's key opened for its deletion, as the plan checked it: the key itself (not a link),
// under the name the scan read.
struct TKeyForDeletion {
  TRegistryKeyPtr key;
  TStepOutcome why_not;  // why it cannot be deleted, when it cannot
};

bool StillAsBackedUp(const TRegistryKey& key, const TCleanTarget& target) {
  const auto now = key.QueryValue(target.entry.value_name);
  return now.Ok() && now.value && *now.value == target.value;
}

TKeyForDeletion OpenForDeletion(const TCleanTarget& target) {
  const TStartupEntry& entry = target.entry;
  auto key = Registry().OpenKey(entry.root, entry.path, TKeyAccess::ReadWrite, entry.view, TLinks::OpenLinkItself);
  if (!key.Ok()) {
    return {nullptr, {.why_not = TStepFailure::KeyNotOpened, .code = key.error.code}};
  }
  if (!IsKeyItself(*key.value, RegistryKeyOf(entry))) return {nullptr, {.why_not = TStepFailure::KeyIsLink}};
  // A value that changed after the backup was made is not the one backed up: it stays.
  if (!StillAsBackedUp(*key.value, target)) return {nullptr, {.why_not = TStepFailure::Changed}};
  return {std::move(key.value), {}};
}

TStepOutcome End(TCleanProcess& process) {
  TStepOutcome outcome;
  if (!process.process) {
    outcome.why_not = TStepFailure::ProcessNotOpened;
  } else if (const TSystemError error = process.process->Terminate(0); error.Failed()) {
    // A process that ended by itself meanwhile is as good as ended.
    outcome.done = process.process->WaitForExit(std::chrono::milliseconds(0)) == TExitWait::Exited;
    if (!outcome.done) outcome = {.why_not = TStepFailure::SystemError, .code = error.code};
  } else {
    outcome.done =
        process.process->WaitForExit(std::chrono::milliseconds(kTerminationWaitMs)) == TExitWait::Exited;
    if (!outcome.done) outcome.why_not = TStepFailure::EndNotConfirmed;
  }
  process.process.reset();  // ended or not, never asked again
  return outcome;
}

}  // namespace

bool StepCompletes(const TCleanStep& step) {
  switch (step.kind) {
    case TKind::LeaveEntry:
    case TKind::LeaveItem:
    case TKind::LeavePlace: return false;
    case TKind::LeaveProcess: return step.process->protection != TProcessProtection::Unknown;
    case TKind::EndProcess:
    case TKind::DeleteValue:
    case TKind::MoveItem:
    case TKind::SwitchOffTask:
    case TKind::DeletePlaceValue:
    case TKind::RewritePlaceList: break;
  }
  return true;
}

TCleanStep CleanStep(const TOtherTarget& target) {
  TKind kind = target.action == TOtherAction::SwitchOffTask ? TKind::SwitchOffTask : TKind::MoveItem;
  if (target.left_because) kind = TKind::LeaveItem;
  return {.kind = kind, .other = &target};
}

TCleanStep CleanStep(const TPlaceTarget& target) {
  switch (target.kind) {
    case TPlaceStepKind::DeleteValue: return {.kind = TKind::DeletePlaceValue, .place = &target};
    case TPlaceStepKind::RewriteList: return {.kind = TKind::RewritePlaceList, .place = &target};
    case TPlaceStepKind::Leave: break;
  }
  return {.kind = TKind::LeavePlace, .place = &target};
}

std::vector<TCleanStep> CleanSteps(const TCleanTarget& target) {
  if (target.left_because) return {{TKind::LeaveEntry, &target, nullptr}};
  std::vector<TCleanStep> steps;
  for (const TCleanProcess& process : target.processes) {
    const TKind kind = process.protection == TProcessProtection::None ? TKind::EndProcess : TKind::LeaveProcess;
    steps.push_back({kind, &target, &process});
  }
  steps.push_back({TKind::DeleteValue, &target, nullptr});
  return steps;
}

bool CarryOutClean(std::vector<TCleanTarget>& plan, const TCleanReport& report) {
  bool all_done = true;
  for (TCleanTarget& target : plan) {
    if (target.left_because) {
      report(CleanSteps(target).front(), std::nullopt);
      all_done = false;
      continue;
    }
    TKeyForDeletion deletion = OpenForDeletion(target);
    for (TCleanProcess& process : target.processes) {
      if (process.protection != TProcessProtection::None) {
        const TCleanStep left{TKind::LeaveProcess, &target, &process};
        all_done = all_done && StepCompletes(left);
        report(left, std::nullopt);
        continue;
      }
      // A program whose entry stays keeps running.
      const TStepOutcome outcome = deletion.key ? End(process) : TStepOutcome{.why_not = TStepFailure::EntryStays};
      all_done = all_done && outcome.done;
      report({TKind::EndProcess, &target, &process}, outcome);
    }
    TStepOutcome deleted = deletion.why_not;
    if (deletion.key && !StillAsBackedUp(*deletion.key, target)) {
      deleted.why_not = TStepFailure::Changed;
    } else if (deletion.key) {
      const TSystemError error = deletion.key->DeleteValue(target.entry.value_name);
      deleted.done = !error.Failed();
      if (error.Failed()) deleted = {.why_not = TStepFailure::SystemError, .code = error.code};
    }
    // Processes not ended with a value that stays are let go with it.
    for (TCleanProcess& process : target.processes) process.process.reset();
    all_done = all_done && deleted.done;
    report({TKind::DeleteValue, &target, nullptr}, deleted);
  }
  return all_done;
}
