#pragma once
// What clean /strict /all does with the rows of list /all's other sources, and what check /all
// names of them: a Startup folder item that is not kept is moved into the backup, a logon or boot
// task that is switched on and starts a program that is not kept is switched off. Services never
// are: they are the system's, and the service manager is where they are managed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "inventory/inventory_row.h"

enum class TOtherAction {
  MoveItem,       // a Startup folder item, moved into the backup
  SwitchOffTask,  // a scheduled task, switched off
};

// Why a clean leaves an item it would move.
enum class TOtherLeaveReason {
  BackupFull,   // the items a backup holds would pass kMaxBackupBytes together
  NotReadable,  // it cannot be read (see TOtherTarget::not_readable)
  Link,         // it is a link, or a second name of another file
};

struct TOtherTarget {
  TOtherAction action = TOtherAction::MoveItem;
  const TInventoryRow* row = nullptr;  // the row as list /all gives it
  std::string path;                    // the item's path, or the task's
  // A task of several programs gives a target per program, and is switched off once: at its first.
  bool first_of_task = true;
  std::string bytes{};  // an item's bytes, as read for the backup (see ReadItemsForBackup)
  std::optional<TOtherLeaveReason> left_because{};
  std::string not_readable{};  // the system's reason, for NotReadable
};

// Whether clean /strict /all switches the task of a row off: a task switched on that starts a
// program of its own (a COM handler's no keep list can name).
bool SwitchedOffByStrictAll(const TInventoryRow& row);

// The rows that are not kept and that clean /strict /all takes, in the rows' order. The targets
// point into `rows`.
std::vector<TOtherTarget> PlanOtherSources(const std::vector<TInventoryRow>& rows, const TKeepList& keep);

// Reads each item's bytes for its backup, or says why it is left: the copies together are bounded
// as a backup is (whoever may write a Startup folder decides how much it holds), a file that cannot
// be read, and a link, which a clean does not move.
void ReadItemsForBackup(std::vector<TOtherTarget>& targets);
