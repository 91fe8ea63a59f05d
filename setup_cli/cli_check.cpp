// check: whether the workstation is still as it was set up, for a deployment tool's detection
// command. It reads and changes nothing, and needs no administrator rights.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clean_registry/startup_clean.h"
#include "reversible_clean/clean_plan.h"
#include "reversible_clean/clean_run.h"
#include "reversible_clean/other_sources_plan.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/cli_options.h"
#include "setup_cli/cli_support.h"
#include "setup_cli/inventory.h"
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

// Why the scanner's rule passes over a value that is not kept.
std::string WhyCleanLeaves(const TStartupEntry& entry) {
  if (const auto word = ProtectedWordIn(entry.row)) {
    return "its command contains \"" + std::string(*word) + "\", which a clean never touches";
  }
  return "its command names no .exe program";
}

// A startup value that is not kept and that no step of a clean takes: what a clean and a strict
// clean do with it, then the value and its row, last, so that the line reads back as one value.
std::string NotKeptText(const TStartupEntry& entry, const std::optional<TLeftBecause>& left) {
  std::string text = "Not kept (a clean leaves it: " + WhyCleanLeaves(entry) + "; ";
  if (left) {
    text.append("clean /strict leaves it too: ").append(LeftBecauseText(*left, entry));
  } else {
    text.append("clean /strict deletes it");
  }
  text.append("): ").append(StartupValueText(entry)).append(" = ").append(entry.row);
  return text;
}

// A Startup folder item or a logon or boot task that clean /strict /all takes: what check /all
// names, by the row list /all gives it; another user's item names its user, as a user's startup
// value does.
std::string OtherTargetDifference(const TOtherTarget& target) {
  const TInventoryRow& row = *target.row;
  const std::string of_user = row.user_sid.empty() ? "" : " of the user " + row.user;
  if (target.action == TOtherAction::MoveItem) {
    return "Not kept (a clean leaves it; clean /strict /all moves it into its backup): Startup folder item " +
           Quoted(target.path) + of_user + " = " + row.row;
  }
  return "Not kept (a clean leaves it; clean /strict /all switches it off): scheduled task " + Quoted(row.key) + " (" +
         row.type + ") = " + row.row;
}

}  // namespace

TExitCode Check(const TCliOptions& options, TUserScope users, TCliOutput& output, TOtherSources* other_sources) {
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

  // Every command that starts and is not kept, whatever it names. What a clean would change is
  // said step by step as its dry run shows it, by the keep list that is wanted (or, without one,
  // the one there); an entry a clean leaves is a difference all the same (it still starts), and
  // so is every other value that is not kept, with what a clean and a strict clean do with it.
  const TKeepListLoad* keep_list = wanted ? &*wanted : kept ? &*kept : nullptr;
  // Every user's too, as the system or with /allusers, each line naming its user; a hive that
  // cannot be read is said, and the others are still compared.
  bool users_not_read = false;
  if (keep_list != nullptr) {
    // Every user's hives stay open while the plan reads them.
    std::optional<TEveryUserHives> hives;
    if (users == TUserScope::EveryUser) {
      hives = OpenEveryUserHive();
      for (const std::string& line : hives->unloaded_left_behind) output.Error(Line(line));
      for (const std::string& line : hives->not_read) output.Error(Line(line));
      users_not_read = !hives->not_read.empty();
      if (other_sources != nullptr) {
        std::vector<TUserStartupFolder> folders;
        std::vector<std::string> folders_not_read;
        for (const auto& hive : hives->hives) AddUserStartupFolder(*hive, folders, folders_not_read);
        for (const std::string& line : folders_not_read) output.Error(Line(line));
        users_not_read = users_not_read || !folders_not_read.empty();
        other_sources->ReadUserFolders(std::move(folders));
      }
    }
    const TStartupScan scan =
        hives ? EveryUserStartupEntries(*hives, TStartupScope::Every) : ScanStartupLocations(TStartupScope::Every);
    const std::vector<TStartupEntry>& entries = scan.entries;
    // What may start and could not be read is a difference a person must look at, not a source
    // merely left out: no keep list can say it is kept, and no clean takes it.
    for (const TStartupNotRead& unread : scan.not_read) differences.push_back(StartupNotReadText(unread));
    const std::vector<TCleanTarget> plan = PlanStartupClean(keep_list->rows, TCleanRule{}, entries);
    for (const TCleanTarget& target : plan) {
      for (const TCleanStep& step : CleanSteps(target)) differences.push_back(CleanStepText(step));
    }
    const std::vector<const TStartupEntry*> not_kept =
        NotKeptBesidePlan(entries, plan, keep_list->rows, OwnStartCommand(), WindowsFolder());
    const std::vector<std::optional<TLeftBecause>> left = WhyStrictCleanLeaves(not_kept);
    for (std::size_t i = 0; i < not_kept.size(); ++i) differences.push_back(NotKeptText(*not_kept[i], left[i]));
    // With /all, every place of the catalogue: a program there that is not kept, and not exactly
    // what the system ships there, is a difference, said with what clean /strict /all does with it.
    if (other_sources != nullptr) {
      const TCatalogueScan places = CatalogueOfUsers(hives);
      for (const TStartupNotRead& unread : places.not_read) differences.push_back(StartupNotReadText(unread));
      for (const TPlaceTarget& target : PlanPlaceClean(places, keep_list->rows)) {
        for (const TPlaceRow* row : target.taken) differences.push_back(PlaceNotKeptText(target, *row));
      }
    }
  }

  // Compared as the registry's entries are: by a keep list there is, not by none.
  std::vector<std::string> left_out;
  if (other_sources != nullptr) {
    TOtherSourceRows others = other_sources->Collect();
    for (const TLeftOut& left : others.left_out) left_out.push_back(LeftOutText(left));
    if (keep_list != nullptr) {
      for (const TOtherTarget& target : PlanOtherSources(others.rows, keep_list->rows)) {
        differences.push_back(OtherTargetDifference(target));
      }
    }
  }

  for (const std::string& difference : differences) output.Out(Line(difference));
  for (const std::string& line : left_out) output.Error(Line(line));
  // A difference found is one, whatever was not read; nothing found says "compliant" only when
  // everything was read, every user's hive too.
  if (!differences.empty()) return TExitCode::Differs;
  return left_out.empty() && !users_not_read ? TExitCode::Done : TExitCode::NotReadWhole;
}
