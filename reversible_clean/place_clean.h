#pragma once
// What clean /strict /all does with the catalogue's places, decided before anything is done: each
// value that names a program that is not kept (and is not the system's own there) is deleted, or,
// where some of its elements stay, written back without the others; a value whose deletion would
// stop logon or boot is never deleted whole; a place that is a key, not a value, is left for a
// person. check /all names the same steps.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean_registry/catalogue.h"
#include "clean_registry/startup_scan.h"
#include "platform/registry.h"

enum class TPlaceStepKind {
  DeleteValue,  // the value goes
  RewriteList,  // the value is written back with its kept elements only
  Leave,        // the value stays (see TPlaceLeaveReason)
};

enum class TPlaceLeaveReason {
  KeyNamesIt,       // the place's key itself names what starts: no value a backup gives back
  NeededWhole,      // deleting the value would stop logon or boot, and none of it is kept
  NotReadWhole,     // not all of the value's elements were read (the read was cut)
  NotReadExactly,   // it cannot be read back exactly, so a backup could not give it back
  BackupNotExact,   // its backup could not give it back exactly
};

struct TPlaceTarget {
  TPlaceStepKind kind = TPlaceStepKind::Leave;
  std::vector<const TPlaceRow*> taken;  // the value's rows that are not kept, in order (into the scan)
  std::vector<const TPlaceRow*> kept;   // and those that stay
  TRegistryValue before{};              // the value as read
  TRegistryValue after{};               // for RewriteList: what is written back
  std::optional<TPlaceLeaveReason> left_because{};

  const TPlaceRow& Where() const { return *taken.front(); }
};

// The plan for the scan's rows, in their order: one target for each value (or key) that names a
// program not kept. Changes nothing.
std::vector<TPlaceTarget> PlanPlaceClean(const TCatalogueScan& scan, const TKeepList& keep);

// The value written back without its unkept elements, as Windows reads the place's list: a
// REG_MULTI_SZ one string each, a comma list joined by commas (with the closing comma where it
// had one), a list of commas or blanks by what it used. Its type stays.
TRegistryValue WithoutElements(const TCataloguePlace& place, const TRegistryValue& value,
                               const std::vector<bool>& keep_element);

// Whether the key opened is the key of that full name, as itself: no registry link on the way to it,
// nor the key itself one. A key that cannot tell is not.
bool IsKeyItself(const TRegistryKey& key, std::string_view name);

// How a step went: done, or why not.
enum class TPlaceOutcome {
  Done,
  KeyNotOpened,  // the key cannot be opened for the change (code)
  KeyIsLink,     // the key is a registry link now
  Changed,       // the value changed after the backup, and stays
  Failed,        // the system refused the change (code)
};
struct TPlaceResult {
  TPlaceOutcome outcome = TPlaceOutcome::Done;
  std::int32_t code = 0;
};

// Carries one target out: its key opened as itself (never through a link) and checked to be the
// key read, the value checked to be still as backed up, then deleted or written back.
TPlaceResult CarryOutPlaceStep(const TPlaceTarget& target);
