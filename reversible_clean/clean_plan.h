#pragma once
// A clean worked out before anything is done: the startup values that a clean-mode scan would
// delete, each with the bytes it holds now and the running processes of the program it names.
// A dry run shows it; a clean backs every value up and then carries it out, so that what is done
// is what was shown.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/processes.h"
#include "platform/registry.h"

struct TCleanProcess {
  std::uint32_t process_id = 0;
  std::string exe_name;  // as the snapshot reports it, upper-cased
  TProcessProtection protection = TProcessProtection::None;  // None: it is to be ended
};

struct TCleanTarget {
  TStartupEntry entry;   // where the value is; its row is the lower-cased data
  TRegistryValue value;  // exactly as stored when the plan was made
  std::string program;   // the program the value names: its data up to the first ".exe"
  std::vector<TCleanProcess> processes;  // the program's running processes, in window order
  // Why the value is left, with its program: a backup could not give it back as it is. None for
  // a value that is backed up and deleted.
  std::optional<std::string> left_because;
};

// The values, in the scan's order, that are neither protected nor kept and name an ".exe"; one
// target per value (a value that names several extensions is deleted once). A value that cannot
// be read back exactly, or whose name a backup file cannot hold, is a target too, marked as left:
// a clean never deletes what its backup could not restore. Changes nothing.
std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list);

// Whether a key, named from its root, is one a clean deletes values in: a startup location or one
// of its direct subkeys, in either view (a 32-bit view's own key under its Wow6432Node). Letter
// case does not matter.
bool IsStartupKey(TRootKey root, std::string_view path);
