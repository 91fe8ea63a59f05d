// check: whether the workstation is still as it was set up, for a deployment tool's detection
// command. It reads and changes nothing, and needs no administrator rights.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reversible_clean/clean_plan.h"
#include "reversible_clean/clean_run.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/cli_options.h"
#include "setup_cli/cli_support.h"
#include "setup_form/keep_file.h"
#include "user_profiles/user_profiles.h"

namespace {

// Appended: GCC 12 sees overlaps in a chain of "+" that are not there.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

std::string TypeName(std::uint32_t type) {
  switch (type) {
    case kRegNone: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case 5: return "REG_DWORD_BIG_ENDIAN";
    case 6: return "REG_LINK";
    case kRegMultiSz: return "REG_MULTI_SZ";
    case kRegQword: return "REG_QWORD";
    default: return "type " + std::to_string(type);
  }
}

// What a value that is not text holds, for a person: a number as the registry editor shows it,
// anything else by its type and size.
std::string NotTextDescription(const TRegistryValue& value) {
  std::uint64_t number = 0;
  const std::size_t width = value.type == kRegDword ? 4 : value.type == kRegQword ? 8 : 0;
  if (width != 0 && value.data.size() == width) {
    for (std::size_t i = width; i-- > 0;) number = number << 8 | static_cast<unsigned char>(value.data[i]);
    return "a number, not text (" + TypeName(value.type) + " " + std::to_string(number) + ")";
  }
  return "not text (" + TypeName(value.type) + ", " + std::to_string(value.data.size()) +
         (value.data.size() == 1 ? " byte)" : " bytes)");
}

// The setting as stored against the one wanted; nothing when they agree. It differs exactly when
// setup would write it: the form reads a value that is not text as its default, and setup writes
// the text over it.
std::optional<std::string> SettingDifference(std::string_view name, const std::string& wanted) {
  const auto stored = ReadStoredValue(name);
  std::string is;
  if (!stored.Ok()) {
    is = "cannot be read (system error " + std::to_string(stored.error.code) + ")";
  } else if (!stored.value) {
    is = "not set";
  } else if (const auto text = RegistryText(*stored.value)) {
    if (*text == wanted) return std::nullopt;
    is = Quoted(*text);
  } else {
    is = NotTextDescription(*stored.value);
  }
  return std::string(name) + " is " + is + ", not " + Quoted(wanted);
}

}  // namespace

TExitCode Check(const TCliOptions& options, TUserScope users, TCliOutput& output) {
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
  // Every user's too, as the system or with /allusers, each line naming its user; a hive that
  // cannot be read is said, and the others are still compared.
  bool users_not_read = false;
  if (keep_list != nullptr) {
    std::optional<TEveryUserHives> hives;
    if (users == TUserScope::EveryUser) {
      hives = OpenEveryUserHive();
      for (const std::string& line : hives->not_read) output.Error(Line(line));
      users_not_read = !hives->not_read.empty();
    }
    const std::vector<TCleanTarget> plan =
        hives ? PlanStartupClean(keep_list->rows, EveryUserStartupEntries(*hives)) : PlanStartupClean(keep_list->rows);
    for (const TCleanTarget& target : plan) {
      if (target.left_because) continue;
      for (const TCleanStep& step : CleanSteps(target)) differences.push_back(CleanStepText(step));
    }
  }

  for (const std::string& difference : differences) output.Out(Line(difference));
  if (!differences.empty()) return TExitCode::Differs;
  return users_not_read ? TExitCode::NotReadWhole : TExitCode::Done;
}
