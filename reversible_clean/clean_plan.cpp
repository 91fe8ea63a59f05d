#include "reversible_clean/clean_plan.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/catalogue.h"
#include "clean_registry/startup_clean.h"
#include "platform/path_text.h"
#include "platform/text.h"
#include "reversible_clean/startup_backup.h"

namespace {

bool SameValue(const TStartupEntry& a, const TStartupEntry& b) {
  return a.key == b.key && a.view == b.view && a.value_name == b.value_name;
}

std::string Unquoted(std::string_view text) {
  std::string plain;
  for (const char c : text) {
    if (c != '"') plain.push_back(c);
  }
  return plain;
}

// "c:\...", "c:/...", "\\server\...": a path that names one file wherever the command runs.
bool IsFullPath(std::string_view path) {
  return IsDrivePath(path) || path.starts_with("\\\\") || path.starts_with("//");
}

// Two paths spelt alike as the system resolves them, letter case ignored as it ignores it in names.
bool SamePathSpelling(std::string_view a, std::string_view b) {
  return Processes().FileNamesEqual(FoldedPath(a), FoldedPath(b));
}

// The location's key as the entry names it when it is reached through a link: its own name.
std::string AskedKey(const TStartupEntry& entry) {
  return std::string(RootKeyName(entry.root)) + "\\" + entry.path;
}

// The keys of the values a plan weighs, each opened as itself and checked once, however many of
// its values are weighed: a key of many thousand values is not opened again for each.
class TCheckedKeys {
 public:
  struct TChecked {
    TRegistryKeyPtr key;                  // opened as itself, for reading
    std::optional<TLeftBecause> why_left;  // why none of its values may be deleted
  };

  const TChecked& Of(const TStartupEntry& entry) {
    auto [found, fresh] =
        checked_.try_emplace(std::make_tuple(entry.root, ToLowerAscii(entry.path), entry.view, entry.key));
    if (fresh) found->second = Check(entry);
    return found->second;
  }

 private:
  // The key that the scan read is not the key its name opens (a registry link on the way, or the
  // key itself a link), or it cannot be told.
  static TChecked Check(const TStartupEntry& entry) {
    auto key = Registry().OpenKey(entry.root, entry.path, TKeyAccess::Read, entry.view, TLinks::OpenLinkItself);
    if (!key.Ok()) return {nullptr, TLeftBecause{TLeaveReason::KeyNotReopened, key.error.code, {}}};
    const auto link = key.value->IsLink();
    const auto opened = key.value->Path();
    if (!link.Ok() || !opened.Ok()) {
      const std::int32_t code = link.Ok() ? opened.error.code : link.error.code;
      return {nullptr, TLeftBecause{TLeaveReason::KeyNotChecked, code, {}}};
    }
    // A user's hive loaded under the program's own name is named there by that name.
    if (link.value || !EqualsIgnoreCase(opened.value, RegistryKeyOf(entry))) {
      return {nullptr, TLeftBecause{TLeaveReason::RegistryLink, 0, AskedKey(entry)}};
    }
    return {std::move(key.value), std::nullopt};
  }

  std::map<std::tuple<TRootKey, std::string, TRegistryView, std::string>, TChecked> checked_;
};

// Why the value must be left, when it must: its key is not what it seems (see TCheckedKeys), or
// undo could not put it back.
std::optional<TLeftBecause> WhyLeft(const TStartupEntry& entry, TRegistryValue& value, bool strict,
                                    TCheckedKeys& keys) {
  const auto because = [](TLeaveReason reason) { return TLeftBecause{reason, 0, {}}; };
  // keep.ini holds one row per line: such a row, kept on the form, reads back as other rows, and
  // the entry would go although the operator kept it. A strict clean keeps only rows a keep list
  // holds, and no keep list holds this one.
  if (!strict && entry.row.find_first_of("\r\n") != std::string::npos) {
    return because(TLeaveReason::LineEnd);
  }
  // A user's key is named by the user's SID, whatever name the hive is loaded under.
  const auto named = entry.user_sid.empty() ? std::nullopt : ParseKeyName(entry.key);
  if (entry.user_sid.empty() ? !IsUndoKey(entry.root, entry.path)
                             : !named || !IsUndoKey(named->root, named->path)) {
    return because(TLeaveReason::NotUndoKey);
  }
  const TCheckedKeys::TChecked& key = keys.Of(entry);
  if (key.why_left) return key.why_left;
  const auto stored = key.key->QueryValue(entry.value_name);
  const auto exact = key.key->ReadsExactly(entry.value_name);
  if (!stored.Ok() || !stored.value || !exact.Ok() || !exact.value) {
    return because(TLeaveReason::NotReadExactly);
  }
  value = *stored.value;
  if (!FormatRegExport({{entry.key, entry.value_name, value}})) return because(TLeaveReason::NameNotWritable);
  if (!BackupRestoresExactly({entry.key, entry.value_name, value})) return because(TLeaveReason::BackupNotExact);
  return std::nullopt;
}

// The program a value names, as its processes are compared with it.
struct TProgramFile {
  std::string path;   // expanded, without quotation marks
  bool full = false;  // a full path: one file wherever the command runs
  // For a full path on a drive: the file itself, as the file system knows it.
  std::optional<TFileIdentityResult> file;
  // The file names a process of it shows: the value's own, and the file's name as the file system
  // keeps it (a short name's long form).
  std::vector<std::string> keys;
};

bool IsShortName(std::string_view name) { return name.find('~') != std::string_view::npos; }

// The file is opened only where a process may run it: a user's path is not opened for nothing.
TProgramFile ProgramFileOf(const std::string& program, const TEnvironment& environment,
                           const std::vector<TProcessInfo>& windows) {
  TProgramFile file;
  file.path = Unquoted(ExpandEnvironmentReferences(program, environment));
  file.full = IsFullPath(file.path);
  file.keys.push_back(ProgramKey(program));
  const bool may_run = IsShortName(file.keys.front()) ||
                       std::any_of(windows.begin(), windows.end(), [&](const TProcessInfo& window) {
                         return ExeNameMatchesFile(window.ExeName, file.keys.front()) || IsShortName(window.ExeName);
                       });
  if (file.full && IsDrivePath(file.path) && may_run) {
    file.file = Processes().FileIdentity(file.path);
    if (file.file->Ok() && !file.file->name.empty()) {
      std::string own = ProgramKey(file.file->name);
      if (own != file.keys.front()) file.keys.push_back(std::move(own));
    }
  }
  return file;
}

// What the plan learnt of a process: it is opened once, however many values name a program of
// its name, and its file is asked for only where a value needs it.
struct TProcessProbe {
  TOpenProcessResult opened;
  std::optional<std::string> image;
  std::optional<TFileIdentityResult> file;
};

class TProcessProbes {
 public:
  TProcessProbe& Of(std::uint32_t process_id) {
    auto [found, fresh] = probes_.try_emplace(process_id);
    TProcessProbe& probe = found->second;
    if (fresh) {
      probe.opened = Processes().OpenProcess(process_id);
      if (probe.opened.Ok()) probe.image = probe.opened.process->ImagePath();
    }
    return probe;
  }

 private:
  std::map<std::uint32_t, TProcessProbe> probes_;
};

enum class TMatch { Program, Other, CannotTell };

struct TVerdict {
  TMatch match = TMatch::CannotTell;
  // For CannotTell: why the files could not be compared; none where the process itself could not
  // be checked (opened, or its image read).
  std::optional<TUnmatched> why;
};

TVerdict Compare(TProcessProbe& probe, const TProgramFile& program, const std::string& program_text,
                 const TEnvironment& environment) {
  if (!probe.opened.Ok() || !probe.image) return {};
  // A bare file name: by the file name alone.
  if (!program.full) {
    return {ImageIsProgram(*probe.image, program_text, environment) ? TMatch::Program : TMatch::Other, std::nullopt};
  }
  // A share's path, or a device's, is never opened (a share's server would be handed this
  // account's credentials): its spelling alone can say it is the process's file, never that it is not.
  if (!program.file) {
    if (SamePathSpelling(*probe.image, program.path)) return {TMatch::Program, std::nullopt};
    return {TMatch::CannotTell, TUnmatched{TUnmatchedBecause::ProgramOnShare, program.path}};
  }
  if (!probe.file) probe.file = probe.opened.process->ImageIdentity();
  const TFileIdentityResult& entry = *program.file;
  const TFileIdentityResult& image = *probe.file;
  if (entry.Ok() && image.Ok()) {
    return {entry.identity == image.identity ? TMatch::Program : TMatch::Other, std::nullopt};
  }
  // A file that cannot be opened: the process's path, spelt as the value's, still tells.
  if (SamePathSpelling(*probe.image, program.path)) return {TMatch::Program, std::nullopt};
  if (!entry.Ok()) {
    // No file there, so none runs from it: the system keeps a running program's file.
    if (entry.error.Kind() == TErrorKind::NotFound) return {TMatch::Other, std::nullopt};
    return {TMatch::CannotTell, TUnmatched{TUnmatchedBecause::ProgramNotOpened, program.path, entry.error.code}};
  }
  return {TMatch::CannotTell, TUnmatched{TUnmatchedBecause::ImageNotOpened, *probe.image, image.error.code}};
}

// A process of a value's program's name that could not be told apart from that program.
struct TUntold {
  std::size_t target = 0;
  std::uint32_t process_id = 0;
  std::string exe_name;
  std::optional<TUnmatched> why;
};

// The processes of the target's program, each checked on the handle it holds: an id taken from a
// window may name another process by now.
void FindProcesses(std::size_t index, TCleanTarget& target, const std::vector<TProcessInfo>& windows,
                   std::set<std::uint32_t>& claimed, TProcessProbes& probes, std::vector<TUntold>& untold,
                   const TEnvironment& environment) {
  const TProgramFile program = ProgramFileOf(target.program, environment, windows);
  const bool by_file = program.file && program.file->Ok();
  for (const TProcessInfo& window : windows) {
    if (claimed.count(window.ProcessId) != 0) continue;
    const bool named = std::any_of(program.keys.begin(), program.keys.end(),
                                   [&](const std::string& key) { return ExeNameMatchesFile(window.ExeName, key); });
    // A short name ("TOOLSE~1.EXE") may be any file's: only the file can tell.
    const bool short_named = by_file && IsShortName(window.ExeName);
    if (!named && !short_named) continue;
    TProcessProbe& probe = probes.Of(window.ProcessId);
    if (probe.opened.error.Kind() == TErrorKind::NotFound) continue;  // gone meanwhile
    TVerdict verdict = Compare(probe, program, target.program, environment);
    if (verdict.match == TMatch::Other) continue;
    if (verdict.match == TMatch::CannotTell) {
      if (named) untold.push_back({index, window.ProcessId, window.ExeName, std::move(verdict.why)});
      continue;
    }
    TCleanProcess process{window.ProcessId, window.ExeName, probe.opened.process->Protection(), nullptr, {}};
    if (process.protection == TProcessProtection::None) process.process = std::move(probe.opened.process);
    claimed.insert(window.ProcessId);
    target.processes.push_back(std::move(process));
  }
}

}  // namespace

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string ExpandEnvironmentReferences(std::string_view text, const TEnvironment& environment) {
  std::string expanded;
  while (!text.empty()) {
    const auto open = text.find('%');
    const auto close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    expanded.append(text.substr(0, open));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto value = name.empty() ? std::nullopt : environment(name);
    if (value) {
      expanded.append(*value);
      text.remove_prefix(close + 1);
    } else {
      // Not a name: the "%" stays, and the one that closed it may open the next.
      expanded.push_back('%');
      text.remove_prefix(open + 1);
    }
  }
  expanded.append(text);
  return expanded;
}

bool ImageIsProgram(std::string_view image_path, std::string_view program, const TEnvironment& environment) {
  const std::string path = Unquoted(ExpandEnvironmentReferences(program, environment));
  if (IsFullPath(path)) return SamePathSpelling(image_path, path);
  const auto slash = image_path.find_last_of("\\/");
  const std::string_view file = slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
  return ExeNameMatchesFile(file, ProgramKey(program));
}

std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list, const TEnvironment& environment) {
  return PlanStartupClean(keep_list, TCleanRule{}, ListStartupEntries(), environment);
}

std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list, const TCleanRule& rule,
                                           const TEnvironment& environment) {
  return PlanStartupClean(keep_list, rule,
                          ListStartupEntries(rule.strict ? TStartupScope::Every : TStartupScope::Listed), environment);
}

std::vector<std::optional<TLeftBecause>> WhyStrictCleanLeaves(const std::vector<const TStartupEntry*>& entries) {
  TCheckedKeys keys;
  std::vector<std::optional<TLeftBecause>> why;
  why.reserve(entries.size());
  for (const TStartupEntry* entry : entries) {
    TRegistryValue value;
    why.push_back(WhyLeft(*entry, value, true, keys));
  }
  return why;
}

std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list, const TCleanRule& rule,
                                           const std::vector<TStartupEntry>& entries,
                                           const TEnvironment& environment) {
  std::vector<TCleanTarget> plan;
  RefreshProcessList();
  const std::vector<TProcessInfo> windows = ProcessList();
  std::set<std::uint32_t> claimed;
  TProcessProbes probes;
  std::vector<TUntold> untold;
  TCheckedKeys keys;
  const TStartupEntry* previous = nullptr;
  for (const TStartupEntry& entry : entries) {
    // A value that names several extensions gives several rows, one after another.
    if (previous != nullptr && SameValue(*previous, entry)) continue;
    previous = &entry;
    std::optional<std::string> program;
    if (rule.strict) {
      if (StrictlyCleaned(entry, keep_list, rule.own_start_command) && !IsSystemsOwn(entry, rule.windows_folder)) {
        program = ProgramOfRow(entry.row);
      }
    } else if (entry.names_extension) {
      program = ProgramToClean(entry.row, keep_list);
    }
    if (!program) continue;
    TCleanTarget target{entry, {}, std::move(*program), {}, std::nullopt};
    target.left_because = WhyLeft(entry, target.value, rule.strict, keys);
    // A command that names no ".exe" has no program of its own to end.
    if (!target.left_because && !target.program.empty()) {
      FindProcesses(plan.size(), target, windows, claimed, probes, untold, environment);
    }
    plan.push_back(std::move(target));
  }
  // A process no value's program turned out to be is named with the first value of its name that
  // could not tell: left running, and said so, never passed over while its entry goes.
  for (TUntold& each : untold) {
    if (!claimed.insert(each.process_id).second) continue;
    plan[each.target].processes.push_back(TCleanProcess{each.process_id, std::move(each.exe_name),
                                                        TProcessProtection::Unknown, nullptr, std::move(each.why)});
  }
  return plan;
}

std::vector<const TStartupEntry*> NotKeptBesidePlan(const std::vector<TStartupEntry>& entries,
                                                    const std::vector<TCleanTarget>& plan, const TKeepList& keep,
                                                    std::string_view own_start_command,
                                                    std::string_view windows_folder) {
  std::vector<const TStartupEntry*> not_kept;
  std::size_t next_target = 0;  // the plan holds its values in the scan's order
  const TStartupEntry* previous = nullptr;
  for (const TStartupEntry& entry : entries) {
    if (previous != nullptr && SameValue(*previous, entry)) continue;
    previous = &entry;
    if (next_target < plan.size() && SameValue(plan[next_target].entry, entry)) {
      ++next_target;
      continue;
    }
    // The system's own command at its place (the file type's open command) is no difference.
    if (IsSystemsOwn(entry, windows_folder)) continue;
    if (StrictlyCleaned(entry, keep, own_start_command)) not_kept.push_back(&entry);
  }
  return not_kept;
}
