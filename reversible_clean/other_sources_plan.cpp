#include "reversible_clean/other_sources_plan.h"

#include <algorithm>
#include <set>

#include "platform/files.h"
#include "reversible_clean/startup_backup.h"

bool SwitchedOffByStrictAll(const TInventoryRow& row) {
  return row.kind == "task" && row.startup_approved == "enabled" && !row.row.empty();
}

std::vector<TOtherTarget> PlanOtherSources(const std::vector<TInventoryRow>& rows, const TKeepList& keep) {
  std::vector<TOtherTarget> targets;
  std::set<std::string> tasks;
  for (const TInventoryRow& row : rows) {
    if (std::find(keep.begin(), keep.end(), row.row) != keep.end()) continue;
    if (row.kind == "folder") {
      std::string path = row.key;
      if (!path.empty() && path.back() != '\\') path += '\\';
      path += row.value;
      targets.push_back({.action = TOtherAction::MoveItem, .row = &row, .path = std::move(path)});
    } else if (SwitchedOffByStrictAll(row)) {
      const bool first = tasks.insert(row.key).second;
      targets.push_back({.action = TOtherAction::SwitchOffTask, .row = &row, .path = row.key, .first_of_task = first});
    }
  }
  return targets;
}

void ReadItemsForBackup(std::vector<TOtherTarget>& targets) {
  std::uint64_t room = kMaxBackupBytes;
  for (TOtherTarget& target : targets) {
    if (target.action != TOtherAction::MoveItem) continue;
    const TFileRead read = Files().ReadWholeFile(target.path, room);
    if (read.error.Kind() == TErrorKind::TooLarge) {
      target.left_because = TOtherLeaveReason::BackupFull;
    } else if (!read.Ok()) {
      target.left_because = TOtherLeaveReason::NotReadable;
      target.not_readable = read.error.reason;
    } else if (read.reached_through_link) {
      target.left_because = TOtherLeaveReason::Link;
    } else {
      target.bytes = read.bytes;
      room -= target.bytes.size();
    }
  }
}
