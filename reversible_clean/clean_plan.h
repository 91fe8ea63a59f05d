#pragma once
// A clean worked out before anything is done: the startup values that a clean-mode scan would
// delete, each with the bytes it holds now and the running processes of the program it names.
// A dry run shows it; a clean backs every value up and then carries it out, so that what is done
// is what was shown.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clean_registry/startup_scan.h"
#include "platform/processes.h"
#include "platform/registry.h"

struct TCleanProcess {
  std::uint32_t process_id = 0;
  std::string exe_name;  // as the snapshot reports it, upper-cased
  TProcessProtection protection = TProcessProtection::None;  // None: it is to be ended
  // Held from the moment it was checked until it is ended: its id names no other process
  // meanwhile. Only a process that is to be ended is held.
  TProcessPtr process;
};

struct TCleanTarget {
  TStartupEntry entry;   // where the value is; its row is the lower-cased data
  TRegistryValue value;  // exactly as stored when the plan was made
  std::string program;   // the program the value names: its data up to the first ".exe"
  // The program's running processes, in window order. A process that two values name is listed
  // with the first of them only: it is ended once.
  std::vector<TCleanProcess> processes;
  // Why the value is left, with its program: it is not what it seems (a registry link), or a
  // backup could not give it back as it is. None for a value that is backed up and deleted.
  std::optional<std::string> left_because;
};

// An environment variable's value, as the clean itself sees its environment; none when unset.
using TEnvironment = std::function<std::optional<std::string>(std::string_view name)>;
// The process's own environment.
std::optional<std::string> ProcessEnvironment(std::string_view name);

// The values, in the scan's order, that are neither protected nor kept and name an ".exe"; one
// target per value (a value that names several extensions is deleted once). A value the clean must
// not delete is a target too, marked as left: one outside the keys that undo restores, one reached
// through a registry link, and one that a backup could not give back exactly. Changes nothing.
//
// The processes are the program's, found by their top-level windows and each opened once, checked
// and held: its image must be the program's file (for a command that names a full path, after its
// environment references are expanded, that very file; for a bare file name, a file of that name).
std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list,
                                           const TEnvironment& environment = ProcessEnvironment);

// "%NAME%" replaced by the variable's value, as the system expands a command; an unset variable,
// and a "%" that opens no name, stay as they are.
std::string ExpandEnvironmentReferences(std::string_view text, const TEnvironment& environment);

// Whether a process image is the program a command names: for a full path ("c:\...", "\\server\..."
// after expansion, quotation marks dropped) the same file, letter case aside; for anything else the
// same file name (see ExeNameMatches).
bool ImageIsProgram(std::string_view image_path, std::string_view program, const TEnvironment& environment);
