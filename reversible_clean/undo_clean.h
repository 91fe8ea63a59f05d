#pragma once
// Putting a backup's values back, each into the key its backup names, never through a link.
#include <optional>
#include <string>

#include "reversible_clean/registry_export.h"
#include "reversible_clean/startup_backup.h"

struct TRestoreOutcome {
  enum class TKind {
    Restored,
    AlreadyThere,  // the value holds the backed-up data already (an undo done before): nothing is written
    AccessDenied,  // the key or value may not be written by whoever runs undo
    Link,          // the key's name leads through a registry link: nothing is written there
    Changed,       // a value of the name is there with other data (made again since): it stays
    Failed,        // another system error
  };
  TKind kind = TKind::Restored;
  std::int32_t code = 0;  // the system's error, for Failed
};

// Walks from the root to the key the value belongs to one key at a time, each opened as itself and
// checked to be no link before anything below it is opened or made (a key that is gone is made
// again), checks that the key reached is the key of that name, and writes the value there, unless
// a value of that name holds other data now: what was written since the clean is not lost to an
// undo. A value that is as backed up already is left as it is (AlreadyThere). Anything but
// Restored wrote nothing: keys it made on the way are taken back.
// `written_by_clean`: for a list value the clean wrote back without some of its elements, what it
// wrote; a value that holds exactly that is written over (Restored), any other data stays (Changed).
[[nodiscard]] TRestoreOutcome RestoreValue(const TExportedValue& value,
                                           const std::optional<TRegistryValue>& written_by_clean = std::nullopt);

// Puts a moved Startup-folder item back: its copy read (only one that nobody but the
// administrators could have written, reached as its own entry) and made again as a new file in
// its folder, never through a link and never over a file there (one of the same bytes is
// AlreadyThere, any other Changed, and stays). The copy stays with the backup.
[[nodiscard]] TRestoreOutcome RestoreItem(const TMovedItem& item, std::string* why_not);

// Switches the task on again; AccessDenied or Failed with the scheduler's code otherwise (a task
// that is gone is Failed).
[[nodiscard]] TRestoreOutcome RestoreTask(const std::string& task);
