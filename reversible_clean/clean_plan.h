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

// Why a process of the program's name could not be told apart from the program's file.
enum class TUnmatchedBecause {
  ProgramOnShare,    // the program's path (path) is on a share or a device, which is never opened
  ProgramNotOpened,  // the program's file (path) cannot be opened to compare it (code)
  ImageNotOpened,    // the process's own file (path) cannot be opened to compare it (code)
};

struct TUnmatched {
  TUnmatchedBecause because = TUnmatchedBecause::ProgramOnShare;
  std::string path;
  std::int32_t code = 0;  // the system's answer, for ProgramNotOpened and ImageNotOpened

  friend bool operator==(const TUnmatched&, const TUnmatched&) = default;
};

struct TCleanProcess {
  std::uint32_t process_id = 0;
  std::string exe_name;  // as the snapshot reports it, upper-cased
  TProcessProtection protection = TProcessProtection::None;  // None: it is to be ended
  // Held from the moment it was checked until it is ended: its id names no other process
  // meanwhile. Only a process that is to be ended is held.
  TProcessPtr process;
  // Why it could not be told whether it runs the entry's program file, when it could not (it is
  // then left running, protection Unknown): a process of the program's name that cannot be
  // matched is named, never passed over in silence. None where the process itself could not be
  // checked (opened, or its image read).
  std::optional<TUnmatched> unmatched;
};

// Why a clean leaves a value that its rule takes, with its program.
enum class TLeaveReason {
  LineEnd,          // its command holds a line end, which no keep list can name
  NotUndoKey,       // it is outside the keys whose values undo puts back
  KeyNotReopened,   // its key cannot be opened again (code)
  KeyNotChecked,    // whether its key is a link cannot be told (code)
  RegistryLink,     // its key, as asked for (asked_key), is a registry link to the key read
  NotReadExactly,   // it cannot be read back exactly (no whole character, or the code page lacks one)
  NameNotWritable,  // its name cannot be written to a backup file
  BackupNotExact,   // its backup could not give it back exactly
};

struct TLeftBecause {
  TLeaveReason reason = TLeaveReason::NotUndoKey;
  std::int32_t code = 0;  // the system's answer, for KeyNotReopened and KeyNotChecked
  std::string asked_key;  // for RegistryLink: the key's name as the scan asked for it

  friend bool operator==(const TLeftBecause&, const TLeftBecause&) = default;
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
  std::optional<TLeftBecause> left_because;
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
// and held: its image must be the program's file. For a command that names a full path on a drive
// (after its environment references are expanded), that very file, compared as a file (the volume
// and the file's id, both opened as themselves), so that ".\", "/", short names and letter case
// match, and where either file cannot be opened, the process's path spelt as the value's; for a
// share's path (never opened), that path as the system resolves its spelling; for a bare file
// name, a file of that name. A process of the program's name (or of the file's own name) that
// cannot be told apart so (a file that cannot be opened, a share's path spelt otherwise, or a
// process that could not be opened) is listed, left running with why, unless another value's
// program is that process's file.
std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list,
                                           const TEnvironment& environment = ProcessEnvironment);
// Which rule a clean goes by.
struct TCleanRule {
  // The scanner's rule (above) when false. When true, every value of the Run keys whose row is not
  // kept goes, whatever its command (see StrictlyCleaned): also one that names no ".exe" (no
  // process is ended for it), a protected word, or a line end (no keep list can name it, so it is
  // kept by none). The other reasons to leave a value stay.
  bool strict = false;
  // The command setup writes as the product's own start entry, which a strict clean keeps.
  std::string own_start_command;
  // The Windows folder, as the system's own defaults are compared (a strict clean never takes the
  // file type's open command "%1" %* that Windows ships).
  std::string windows_folder = {};
};

// The plan by the rule, from the entries of a scan (ListStartupEntries with TStartupScope::Every
// for a strict clean; a value's rows one after another, as the scan gives them); every user's too,
// each user's hive open until the plan is carried out or dropped.
std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list, const TCleanRule& rule,
                                           const std::vector<TStartupEntry>& entries,
                                           const TEnvironment& environment = ProcessEnvironment);

// The plan by the rule, from a scan made now.
std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list, const TCleanRule& rule,
                                           const TEnvironment& environment = ProcessEnvironment);

// For each entry, why a strict clean leaves the value that its rule takes (a registry link, a key
// undo does not restore, a value a backup cannot give back): none where it deletes it. Reads each
// value again, and each key once.
std::vector<std::optional<TLeftBecause>> WhyStrictCleanLeaves(const std::vector<const TStartupEntry*>& entries);

// What check names as not kept beside the plan's values: each value of the scan (once, in the
// scan's order) that the plan does not hold, that a strict clean's rule takes (see
// StrictlyCleaned), and that is not exactly what the system ships at its place.
std::vector<const TStartupEntry*> NotKeptBesidePlan(const std::vector<TStartupEntry>& entries,
                                                    const std::vector<TCleanTarget>& plan, const TKeepList& keep,
                                                    std::string_view own_start_command,
                                                    std::string_view windows_folder);

// "%NAME%" replaced by the variable's value, as the system expands a command; an unset variable,
// and a "%" that opens no name, stay as they are.
std::string ExpandEnvironmentReferences(std::string_view text, const TEnvironment& environment);

// Whether a process image's path spells the program a command names: for a full path ("c:\...",
// "c:/...", "\\server\..." after expansion, quotation marks dropped) the same path as the system
// resolves its spelling (see FoldedPath); for anything else the same file name (see
// ExeNameMatchesFile). Letter case is ignored in every alphabet, as the system ignores it.
// Two spellings of one file (a short name, a hard link) are told only by the files themselves.
bool ImageIsProgram(std::string_view image_path, std::string_view program, const TEnvironment& environment);
