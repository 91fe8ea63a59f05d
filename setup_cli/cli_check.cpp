// check: whether the workstation is still as it was set up, for a deployment tool's detection
// command. It reads and changes nothing, and needs no administrator rights.
#include <optional>
#include <string>
#include <vector>

#include "reversible_clean/clean_plan.h"
#include "reversible_clean/clean_run.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/cli_options.h"
#include "setup_cli/cli_support.h"
#include "setup_form/keep_file.h"

namespace {

// Appended: GCC 12 sees overlaps in a chain of "+" that are not there.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

// The setting as stored against the one wanted; nothing when they agree.
std::optional<std::string> SettingDifference(std::string_view name, const std::string& wanted) {
  const std::optional<std::string> stored = ReadStoredSetting(name);
  if (stored == wanted) return std::nullopt;
  return std::string(name) + " is " + (stored ? Quoted(*stored) : "not set") + ", not " + Quoted(wanted);
}

}  // namespace

TExitCode Check(const TCliOptions& options, TCliOutput& output) {
  // The wanted rows first: a FILE that cannot be read whole is no wanted state to compare with.
  std::optional<TKeepListLoad> wanted;
  if (options.keep) {
    wanted = LoadKeepList(*options.keep);
    if (wanted->error || wanted->hides_text) {
      output.Error(Sentence(wanted->error ? *wanted->error : HiddenTextMessage(*options.keep)));
      return TExitCode::FileError;
    }
  }

  std::vector<std::string> differences;
  if (options.server) {
    if (auto difference = SettingDifference("ip", *options.server)) differences.push_back(std::move(*difference));
  }
  if (options.port) {
    if (auto difference = SettingDifference("port", *options.port)) differences.push_back(std::move(*difference));
  }

  const std::string keep_file = ReadInstallDir() + std::string(kKeepFileName);
  std::optional<TKeepListLoad> kept;
  if (!Files().FileExists(keep_file)) {
    differences.push_back("keep.ini " + Quoted(keep_file) + " is missing");
  } else {
    kept = LoadKeepList(keep_file);
    if (kept->error || kept->hides_text) {
      differences.push_back("keep.ini " + Quoted(keep_file) + " cannot be read whole: " +
                            (kept->error ? *kept->error : HiddenTextMessage(keep_file)));
      kept.reset();
    } else {
      if (wanted && kept->rows != wanted->rows) {
        differences.push_back("keep.ini " + Quoted(keep_file) + " holds other rows than " + Quoted(*options.keep));
      }
      // A clean refuses it: it cleans nothing by it, and a setup /keep leaves its access list as it is.
      if (kept->others_may_change) {
        differences.push_back("keep.ini " + UntrustedKeepFileMessage(keep_file));
        kept.reset();
      }
    }
  }

  // What a clean would change now, step by step as its dry run shows it, by the keep list that is
  // wanted (or, without one, the one there). An entry a clean leaves is no difference: it leaves
  // it every time.
  const TKeepListLoad* keep_list = wanted ? &*wanted : kept ? &*kept : nullptr;
  if (keep_list != nullptr) {
    for (const TCleanTarget& target : PlanStartupClean(keep_list->rows)) {
      if (target.left_because) continue;
      for (const TCleanStep& step : CleanSteps(target)) differences.push_back(CleanStepText(step));
    }
  }

  for (const std::string& difference : differences) output.Out(Line(difference));
  return differences.empty() ? TExitCode::Done : TExitCode::Differs;
}
