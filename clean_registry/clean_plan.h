#pragma once
// A clean worked out before anything is done: the startup values that a clean-mode scan would
// delete, each with the bytes it holds now and the running processes of the program it names.
// A dry run shows it; a clean backs every value up and then carries it out, so that what is done
// is what was shown.
#include <cstdint>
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
};

// The values, in the scan's order, that are neither protected nor kept and name an ".exe"; one
// target per value (a value that names several extensions is deleted once). Changes nothing.
std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list);
