// clean and undo: the startup entries that the keep list does not hold are deleted, after a
// backup that undo puts back. What a clean does is worked out first (PlanStartupClean): the dry run
// prints it, the clean prints and does it, line for line.
#include <optional>
#include <string>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/clean_plan.h"
#include "clean_registry/registry_export.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "setup_cli/cli_options.h"
#include "setup_cli/cli_support.h"
#include "setup_form/keep_file.h"

namespace {

// Two cleans in one second must not share a backup: the second gets "-2", and so on.
constexpr int kMaxBackupNames = 100;

std::string_view ViewText(TRegistryView view) { return view == TRegistryView::Only32Bit ? "32-bit" : "64-bit"; }

std::string ProcessText(const TCleanProcess& process) {
  return process.exe_name + " (process " + std::to_string(process.process_id) + ")";
}

std::string_view WhyLeft(TProcessProtection protection) {
  switch (protection) {
    case TProcessProtection::Self: return "it is this program";
    case TProcessProtection::OtherSession: return "it runs in another logon session";
    case TProcessProtection::Critical: return "the system marks it critical";
    case TProcessProtection::Unknown: return "it could not be checked";
    case TProcessProtection::None: break;
  }
  return "";
}

// The steps of a target, as the dry run shows them and the clean carries them out.
std::vector<std::string> Steps(const TCleanTarget& target) {
  if (target.left_because) {
    return {"Leave " + target.entry.key + " (" + std::string(ViewText(target.entry.view)) + " view) \"" +
            target.entry.value_name + "\" and its program: " + *target.left_because};
  }
  std::vector<std::string> steps;
  for (const TCleanProcess& process : target.processes) {
    if (process.protection == TProcessProtection::None) {
      steps.push_back("End " + ProcessText(process));
    } else {
      steps.push_back("Leave " + ProcessText(process) + " running: " + std::string(WhyLeft(process.protection)));
    }
  }
  const auto text = RegistryText(target.value);
  steps.push_back("Delete " + target.entry.key + " (" + std::string(ViewText(target.entry.view)) + " view) \"" +
                  target.entry.value_name + "\" = " + std::string(text.value_or("")));
  return steps;
}

TExportedValue Exported(const TCleanTarget& target) {
  return {target.entry.key, target.entry.value_name, target.value};
}

// A new backup file in the folder; the error of the last try when none could be made.
std::optional<std::string> WriteBackup(const std::string& folder, const std::string& bytes, TFileError& error) {
  const std::string stem = folder + "startup-backup-" + CompactLocalTime(Clock().Now());
  for (int attempt = 1; attempt <= kMaxBackupNames; ++attempt) {
    std::string path = stem;
    if (attempt > 1) path.append("-").append(std::to_string(attempt));
    path.append(".reg");
    error = Files().CreateNewFile(path, bytes);
    if (!error.Failed()) return path;
    if (error.Kind() != TErrorKind::Exists) return std::nullopt;
  }
  return std::nullopt;
}

// Ends the processes and deletes the values of the plan, every step printed and logged as the
// dry run printed it, with how it went. False when a step failed.
bool CarryOut(const std::vector<TCleanTarget>& plan, TCliOutput& output, TCommandLog& log) {
  bool all_done = true;
  auto report = [&](const std::string& line) {
    output.Out(Line(line));
    log.Record(line);
  };
  auto failed = [&](const std::string& step, std::string_view why) {
    report(step + ": failed, " + std::string(why));
    all_done = false;
  };
  for (const TCleanTarget& target : plan) {
    const std::vector<std::string> steps = Steps(target);
    if (target.left_because) {
      report(steps.front());
      all_done = false;
      continue;
    }
    for (std::size_t i = 0; i < target.processes.size(); ++i) {
      const TCleanProcess& process = target.processes[i];
      if (process.protection != TProcessProtection::None) {
        report(steps[i]);
      } else if (TerminateProcessById(process.process_id)) {
        report(steps[i] + ": done");
      } else {
        failed(steps[i], "its end could not be confirmed");
      }
    }
    const std::string& step = steps.back();
    auto key = Registry().OpenKey(target.entry.root, target.entry.path, TKeyAccess::ReadWrite, target.entry.view);
    if (!key.Ok()) {
      failed(step, "the key cannot be opened (system error " + std::to_string(key.error.code) + ")");
      continue;
    }
    // A value that changed after the backup was made is not the one backed up: it stays.
    const auto now = key.value->QueryValue(target.entry.value_name);
    if (!now.Ok() || !now.value || !(*now.value == target.value)) {
      failed(step, "it changed after the backup and stays");
      continue;
    }
    const TRegistryError deleted = key.value->DeleteValue(target.entry.value_name);
    if (deleted.Failed()) {
      failed(step, "system error " + std::to_string(deleted.code));
    } else {
      report(step + ": done");
    }
  }
  return all_done;
}

}  // namespace

TExitCode Clean(const TCliOptions& options, TCliOutput& output) {
  const std::string install_dir = ReadInstallDir();
  const std::string keep_file = options.keep ? *options.keep : install_dir + std::string(kKeepFileName);
  // A missing keep list must never mean "keep nothing".
  const TKeepListLoad keep = LoadKeepList(keep_file);
  if (keep.error || keep.hides_text) {
    // A list read in part would delete the entries its unread rows keep.
    output.Error(Sentence(keep.error ? *keep.error : HiddenTextMessage(keep_file)));
    output.Error(Line("Nothing was cleaned: a clean needs the whole keep list."));
    return TExitCode::FileError;
  }

  std::optional<TFormLock> lock;
  if (!options.dryrun) {
    lock.emplace();
    if (lock->Taken()) {
      output.Error(Line(FormOpenMessage()));
      return TExitCode::FormOpen;
    }
  }
  std::vector<TCleanTarget> plan = PlanStartupClean(keep.rows);
  if (options.dryrun) {
    output.Out(Line("Dry run with the keep list " + keep_file + ": nothing is changed. A clean would:"));
    for (const TCleanTarget& target : plan) {
      for (const std::string& step : Steps(target)) output.Out(Line(step));
    }
    if (plan.empty()) output.Out(Line("Nothing to clean."));
    return TExitCode::Done;
  }
  if (plan.empty()) {
    output.Out(Line("Nothing to clean."));
    return TExitCode::Done;
  }

  // Every value to delete goes into the backup before anything is deleted or ended.
  std::vector<TExportedValue> backed_up;
  for (const TCleanTarget& target : plan) {
    if (!target.left_because) backed_up.push_back(Exported(target));
  }
  std::optional<std::string> backup;
  if (!backed_up.empty()) {
    TFileError error;
    backup = WriteBackup(install_dir, *FormatRegExport(backed_up), error);
    if (!backup) {
      output.Error(Line("Cannot create the backup file in \"" + install_dir + "\": " + error.reason +
                        ". Nothing was deleted."));
      return TExitCode::FileError;
    }
  }
  TCommandLog log(install_dir, "clean", output);
  if (backup) {
    const std::string saved = "Backed up " + std::to_string(backed_up.size()) + " startup values to " + *backup;
    output.Out(Line(saved));
    log.Record(saved);
  }
  const TExitCode code = CarryOut(plan, output, log) ? TExitCode::Done : TExitCode::Incomplete;
  if (backup) output.Out(Line("To put the deleted values back: orvella-setup-cli undo \"" + *backup + "\""));
  return code;
}

TExitCode Undo(const TCliOptions& options, TCliOutput& output) {
  const std::string& path = *options.file;
  const TFileRead read = Files().ReadWholeFile(path);
  if (!read.Ok()) {
    output.Error(Line("Cannot open file \"" + path + "\". " + read.error.reason + "."));
    return TExitCode::FileError;
  }
  const TRegImport backup = ParseRegExport(read.bytes);
  if (!backup.error.empty()) {
    output.Error(Line("Cannot read the backup \"" + path + "\", " + backup.error + ". Nothing was restored."));
    return TExitCode::FileError;
  }
  // A backup holds startup entries, as text: a file that would write anything else (a service, a
  // debugger for every program) is no backup of a clean, and nothing of it is put back.
  for (const TExportedValue& value : backup.values) {
    const auto name = ParseKeyName(value.key);
    const bool text = value.value.type == kRegSz || value.value.type == kRegExpandSz;
    if (!text || !IsStartupKey(name->root, name->path)) {
      output.Error(Line("Cannot restore \"" + path + "\": it holds " + value.key + " \"" + value.name +
                        "\", which is no startup entry a clean deletes. Nothing was restored."));
      return TExitCode::FileError;
    }
  }
  const TFormLock lock;
  if (lock.Taken()) {
    output.Error(Line(FormOpenMessage()));
    return TExitCode::FormOpen;
  }
  TCommandLog log(ReadInstallDir(), "undo", output);
  TExitCode code = TExitCode::Done;
  for (const TExportedValue& value : backup.values) {
    const std::string what = value.key + " \"" + value.name + "\"";
    // The key names the view itself: a 32-bit value's key lies under its Wow6432Node.
    const auto name = ParseKeyName(value.key);
    auto key = Registry().CreateKey(name->root, name->path, TKeyAccess::Write, TRegistryView::Only64Bit);
    TRegistryError error = key.error;
    if (key.Ok()) error = key.value->SetValue(value.name, value.value.type, value.value.data);
    if (error.Failed()) {
      const bool denied = error.Kind() == TErrorKind::AccessDenied;
      output.Error(Line("Not restored: " + what + (denied ? " (access is denied)" : " (system error " +
                                                                                    std::to_string(error.code) + ")")));
      log.Record("Not restored: " + what);
      if (denied) code = TExitCode::AccessDenied;
      if (code != TExitCode::AccessDenied) code = TExitCode::Incomplete;
      continue;
    }
    output.Out(Line("Restored " + what));
    log.Record("Restored " + what);
  }
  return code;
}
