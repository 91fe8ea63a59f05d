#include "reversible_clean/clean_plan.h"

#include <cstdlib>
#include <set>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_clean.h"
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

// "c:\...", "\\server\...": a path that names one file wherever the command runs.
bool IsFullPath(std::string_view path) {
  const char letter = path.empty() ? '\0' : ToLowerAscii(path[0]);
  const bool drive = path.size() >= 3 && letter >= 'a' && letter <= 'z' && path[1] == ':' && path[2] == '\\';
  return drive || path.starts_with("\\\\");
}

// The location's key as the entry names it when it is reached through a link: its own name.
std::string AskedKey(const TStartupEntry& entry) {
  return std::string(RootKeyName(entry.root)) + "\\" + entry.path;
}

// Why the value must be left, when it must: the key that the scan read is not the key its name
// opens (a registry link on the way, or the key itself a link), or undo could not put it back.
std::optional<std::string> WhyLeft(const TStartupEntry& entry, TRegistryValue& value) {
  // keep.ini holds one row per line: such a row, kept on the form, reads back as other rows, and
  // the entry would go although the operator kept it.
  if (entry.row.find_first_of("\r\n") != std::string::npos) {
    return "its command holds a line end, which no keep list can name";
  }
  if (!IsUndoKey(entry.root, entry.path)) {
    return "undo restores only the Run keys' entries, so its deletion could not be undone";
  }
  auto key = Registry().OpenKey(entry.root, entry.path, TKeyAccess::Read, entry.view, TLinks::OpenLinkItself);
  if (!key.Ok()) return "its key cannot be opened again (system error " + std::to_string(key.error.code) + ")";
  const auto link = key.value->IsLink();
  const auto opened = key.value->Path();
  if (!link.Ok() || !opened.Ok()) {
    const std::int32_t code = link.Ok() ? opened.error.code : link.error.code;
    return "its key cannot be checked (system error " + std::to_string(code) + ")";
  }
  if (link.value || !EqualsIgnoreCase(opened.value, entry.key)) {
    return AskedKey(entry) + " is a registry link to " + entry.key + ", which a clean does not write";
  }
  const auto stored = key.value->QueryValue(entry.value_name);
  const auto exact = key.value->ReadsExactly(entry.value_name);
  if (!stored.Ok() || !stored.value || !exact.Ok() || !exact.value) {
    return "it cannot be read back exactly (a name or text that holds no whole character, or one this "
           "Windows's code page lacks)";
  }
  value = *stored.value;
  if (!FormatRegExport({{entry.key, entry.value_name, value}})) return "its name cannot be written to a backup file";
  if (!BackupRestoresExactly({entry.key, entry.value_name, value})) {
    return "its backup could not give it back exactly";
  }
  return std::nullopt;
}

// The processes of the target's program, each opened once and checked on the handle: an id taken
// from a window may name another process by now.
void FindProcesses(TCleanTarget& target, const std::vector<TProcessInfo>& windows, std::set<std::uint32_t>& claimed,
                   const TEnvironment& environment) {
  const std::string key = ProgramKey(target.program);
  for (const TProcessInfo& window : windows) {
    if (!ExeNameMatches(window.ExeName, key) || claimed.count(window.ProcessId) != 0) continue;
    TOpenProcessResult opened = Processes().OpenProcess(window.ProcessId);
    if (opened.error.Kind() == TErrorKind::NotFound) continue;  // gone meanwhile
    TCleanProcess process{window.ProcessId, window.ExeName, TProcessProtection::Unknown, nullptr};
    if (opened.Ok()) {
      const auto image = opened.process->ImagePath();
      // Another program's: another folder's file of the name, or the id went to another process.
      if (image && !ImageIsProgram(*image, target.program, environment)) continue;
      if (image) process.protection = opened.process->Protection();
      if (process.protection == TProcessProtection::None) process.process = std::move(opened.process);
    }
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
  if (IsFullPath(path)) return EqualsIgnoreCase(image_path, path);
  const auto slash = image_path.find_last_of("\\/");
  const std::string_view file = slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
  return ExeNameMatches(ToUpperAscii(file), ProgramKey(program));
}

std::vector<TCleanTarget> PlanStartupClean(const TKeepList& keep_list, const TEnvironment& environment) {
  std::vector<TCleanTarget> plan;
  const std::vector<TStartupEntry> entries = ListStartupEntries();
  RefreshProcessList();
  const std::vector<TProcessInfo> windows = ProcessList();
  std::set<std::uint32_t> claimed;
  for (const TStartupEntry& entry : entries) {
    // A value that names several extensions gives several rows, one after another.
    if (!plan.empty() && SameValue(plan.back().entry, entry)) continue;
    auto program = ProgramToClean(entry.row, keep_list);
    if (!program) continue;
    TCleanTarget target{entry, {}, std::move(*program), {}, std::nullopt};
    target.left_because = WhyLeft(entry, target.value);
    if (!target.left_because) FindProcesses(target, windows, claimed, environment);
    plan.push_back(std::move(target));
  }
  return plan;
}
