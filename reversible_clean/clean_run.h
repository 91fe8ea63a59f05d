#pragma once
// The steps of a clean's plan, as a dry run shows them and a clean carries them out, one by one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reversible_clean/clean_plan.h"
#include "reversible_clean/other_sources_plan.h"
#include "reversible_clean/place_clean.h"

// One step of a clean, whatever it acts on: a startup value and its program's processes, an item
// of a Startup folder or a task (clean /strict /all), a value of a catalogue place (clean /strict
// /all). The dry run, the clean and check read the same steps.
struct TCleanStep {
  enum class TKind {
    LeaveEntry,        // the value is left with its program (see TCleanTarget::left_because)
    EndProcess,        // a process of the program is ended
    LeaveProcess,      // a process of the program is left running (see TCleanProcess::protection)
    DeleteValue,       // the value is deleted
    MoveItem,          // a Startup folder item is moved into the backup (see `other`)
    SwitchOffTask,     // a task is switched off (`other`)
    LeaveItem,         // an item is left (see TOtherTarget::left_because)
    DeletePlaceValue,  // a place's value is deleted (see `place`)
    RewritePlaceList,  // a place's list value is written back without its unkept elements (`place`)
    LeavePlace,        // a place's value is left (see TPlaceTarget::left_because)
  };
  TKind kind = TKind::DeleteValue;
  const TCleanTarget* target = nullptr;
  const TCleanProcess* process = nullptr;  // for EndProcess and LeaveProcess
  const TOtherTarget* other = nullptr;     // for MoveItem, SwitchOffTask and LeaveItem
  const TPlaceTarget* place = nullptr;     // for DeletePlaceValue, RewritePlaceList and LeavePlace
};

// Whether a clean that takes the step as planned has done what the step is for: not so for an entry
// left with its program, nor for a process left because it could not be checked or matched with
// the entry's program (it may be that program, still running after its entry went). A process left
// by rule (this program, another logon session's, one the system marks critical) is as planned.
bool StepCompletes(const TCleanStep& step);

// Why a step was not done.
enum class TStepFailure {
  None,              // it was done
  KeyNotOpened,      // the value's key cannot be opened for the deletion (code)
  KeyIsLink,         // the value's key is a registry link now, and stays
  Changed,           // the value changed after the backup, and stays
  SystemError,       // the system refused the deletion or the end (code)
  ProcessNotOpened,  // the process could not be opened
  EndNotConfirmed,   // the process was told to end and was not seen to
  EntryStays,        // the process's entry stays, so it keeps running
};

// How a step went: done, or not, and why not.
struct TStepOutcome {
  bool done = false;
  TStepFailure why_not = TStepFailure::None;
  std::int32_t code = 0;  // the system error, for KeyNotOpened and SystemError
};

// The target's steps, in the order a clean takes them: a value left is one step; otherwise one
// step per process of its program, then the deletion.
std::vector<TCleanStep> CleanSteps(const TCleanTarget& target);
// An item's or task's step, and a place's.
TCleanStep CleanStep(const TOtherTarget& target);
TCleanStep CleanStep(const TPlaceTarget& target);

// Called for every step as it is taken, with how it went; without an outcome for a step that
// only says what is left.
using TCleanReport = std::function<void(const TCleanStep& step, const std::optional<TStepOutcome>& outcome)>;

// Carries the plan out, target by target. For each, the key is opened for the deletion (as itself,
// never through a link) and the value checked to be the one backed up; only then are the program's
// processes ended, through the handles the plan holds, and the value deleted. A key that cannot
// be opened so, or a value that changed, leaves the value and its program. Answers true when every
// step was done.
bool CarryOutClean(std::vector<TCleanTarget>& plan, const TCleanReport& report);
