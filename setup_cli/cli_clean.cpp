// clean and undo: the startup entries that the keep list does not hold are deleted, after a
// backup that undo puts back. The plan, its carrying out, the backup and undo's rules are the
// core's (reversible_clean/); here they are printed, logged and answered with exit codes.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/registry_buffer.h"
#include "reversible_clean/clean_plan.h"
#include "reversible_clean/clean_run.h"
#include "reversible_clean/other_sources_plan.h"
#include "reversible_clean/place_clean.h"
#include "reversible_clean/startup_backup.h"
#include "reversible_clean/undo_clean.h"
#include "reversible_clean/whole_clean.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/cli_options.h"
#include "setup_cli/cli_support.h"
#include "setup_cli/inventory.h"
#include "setup_cli/printable.h"
#include "setup_form/keep_file.h"
#include "user_profiles/user_profiles.h"

namespace {

std::string_view ViewText(TRegistryView view) { return view == TRegistryView::Only32Bit ? "32-bit" : "64-bit"; }

// The process id tells apart several running copies of one program.
std::string ProcessText(const TCleanProcess& process) {
  return process.exe_name + " (process " + std::to_string(process.process_id) + ")";
}

// None gives an empty text, since such a process is not left for its protection. The switch has no
// default, so a compiler can point out a protection added later without a text here.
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

std::string ValueText(std::string_view key, TRegistryView view, std::string_view name) {
  return KeyText(key) + " (" + std::string(ViewText(view)) + " view) " + QuotedName(name);
}

// A user's value names its user too, by account as well as by the SID in its key.
std::string ValueText(const TStartupEntry& entry) {
  std::string text = ValueText(entry.key, entry.view, entry.value_name);
  if (!entry.user_sid.empty()) text.append(" of the user ").append(entry.user);
  return text;
}

}  // namespace

std::string StartupValueText(const TStartupEntry& entry) { return ValueText(entry); }

std::string StartupNotReadText(const TStartupNotRead& not_read) {
  std::string text = "Not read: ";
  text.append(not_read.value_name ? ValueText(not_read.key, not_read.view, *not_read.value_name)
                                  : KeyText(not_read.key) + " (" + std::string(ViewText(not_read.view)) + " view)");
  if (!not_read.user_sid.empty()) text.append(" of the user ").append(not_read.user);
  const std::string failure = ReadFailureText(not_read.error.code, not_read.error.operation);
  switch (not_read.reason) {
    case TStartupNotReadReason::ValueTooLarge:
      return text + ": it holds more than " + std::to_string(kMaxRegistryValueBytes >> 20) +
             " MiB, more than a value is read, so what it starts is not known.";
    case TStartupNotReadReason::ValueKeepsGrowing:
      return text + ": it grew each time it was read again (another program writes it), so what it starts is not known.";
    case TStartupNotReadReason::KeyNotOpened:
      return text + ": it cannot be opened: " + failure + ", so what its values start is not known.";
    case TStartupNotReadReason::ValuesNotListed:
      return text + ": its values cannot be listed: " + failure + ", so what they start is not known.";
    case TStartupNotReadReason::SubkeysNotListed:
      return text + ": its subkeys cannot be listed: " + failure + ", so what their values start is not known.";
    case TStartupNotReadReason::KeyIsLink:
      return text + ": it is a registry link, which is never followed, so what it leads to is not known.";
    case TStartupNotReadReason::SubkeysCut:
      return text + ": it has more subkeys than the first " + std::to_string(TCatalogueBounds{}.subkeys_per_key) +
             " that are read, so what the others start is not known.";
    case TStartupNotReadReason::BoundPassed:
      return text + ": the read of the places a program starts from passed its bound of " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(TCatalogueBounds{}.time).count()) +
             " seconds, " + std::to_string(TCatalogueBounds{}.bytes >> 20) + " MiB or " +
             std::to_string(TCatalogueBounds{}.rows) +
             " programs here, so what this key and the places after it start is not known.";
  }
  return text + ".";
}

std::string PlaceRowText(const TInventoryRow& row) {
  std::string text = "place " + row.place + " (" + row.technique + "): " + KeyText(row.key) + " (" +
                     (row.view == "32" ? "32-bit" : "64-bit") + " view) " + QuotedName(row.value);
  if (!row.user_sid.empty()) text.append(" of the user ").append(row.user);
  return text + " = " + row.row;
}

std::string OwnStartCommand() { return ReadInstallDir() + std::string(kServeProgram); }

std::string LeftBecauseText(const TLeftBecause& left, const TStartupEntry& entry) {
  switch (left.reason) {
    case TLeaveReason::LineEnd: return "its command holds a line end, which no keep list can name";
    case TLeaveReason::NotUndoKey: return "undo restores only the Run keys' entries, so its deletion could not be undone";
    case TLeaveReason::KeyNotReopened:
      return "its key cannot be opened again (system error " + std::to_string(left.code) + ")";
    case TLeaveReason::KeyNotChecked: return "its key cannot be checked (system error " + std::to_string(left.code) + ")";
    case TLeaveReason::RegistryLink:
      return left.asked_key + " is a registry link to " + entry.key + ", which a clean does not write";
    case TLeaveReason::NotReadExactly:
      return "it cannot be read back exactly (a name or text that holds no whole character, or one this Windows's "
             "code page lacks)";
    case TLeaveReason::NameNotWritable: return "its name cannot be written to a backup file";
    case TLeaveReason::BackupNotExact: break;
  }
  return "its backup could not give it back exactly";
}

namespace {
std::string OtherStepText(const TOtherTarget& target);
}  // namespace

std::string UnmatchedText(const TUnmatched& unmatched) {
  switch (unmatched.because) {
    case TUnmatchedBecause::ProgramOnShare:
      return unmatched.path + " is on a share or a device, which is not opened to compare it";
    case TUnmatchedBecause::ProgramNotOpened:
      return unmatched.path + " cannot be opened to compare it (system error " + std::to_string(unmatched.code) + ")";
    case TUnmatchedBecause::ImageNotOpened: break;
  }
  return "its file " + unmatched.path + " cannot be opened to compare it (system error " +
         std::to_string(unmatched.code) + ")";
}

// A step as the dry run shows it; the clean adds how it went.
std::string CleanStepText(const TCleanStep& step) {
  switch (step.kind) {
    case TCleanStep::TKind::LeaveEntry:
      return "Leave " + ValueText(step.target->entry) + " and its program: " +
             LeftBecauseText(*step.target->left_because, step.target->entry);
    case TCleanStep::TKind::EndProcess: return "End " + ProcessText(*step.process);
    case TCleanStep::TKind::LeaveProcess:
      if (step.process->unmatched) {
        return "Leave " + ProcessText(*step.process) +
               " running: it could not be matched with the entry's program: " + UnmatchedText(*step.process->unmatched);
      }
      return "Leave " + ProcessText(*step.process) + " running: " + std::string(WhyLeft(step.process->protection));
    case TCleanStep::TKind::MoveItem:
    case TCleanStep::TKind::SwitchOffTask:
    case TCleanStep::TKind::LeaveItem: return OtherStepText(*step.other);
    case TCleanStep::TKind::DeletePlaceValue:
    case TCleanStep::TKind::RewritePlaceList:
    case TCleanStep::TKind::LeavePlace: return PlaceStepText(*step.place);
    case TCleanStep::TKind::DeleteValue: break;
  }
  const TCleanTarget& target = *step.target;
  return "Delete " + ValueText(target.entry) + " = " + std::string(RegistryText(target.value).value_or(""));
}

std::string StepFailureText(const TStepOutcome& outcome) {
  switch (outcome.why_not) {
    case TStepFailure::KeyNotOpened:
      return "the key cannot be opened (system error " + std::to_string(outcome.code) + ")";
    case TStepFailure::KeyIsLink: return "the key is a registry link now and stays";
    case TStepFailure::Changed: return "it changed after the backup and stays";
    case TStepFailure::ProcessNotOpened: return "it could not be opened";
    case TStepFailure::EndNotConfirmed: return "its end could not be confirmed";
    case TStepFailure::EntryStays: return "its entry stays";
    case TStepFailure::None:
    case TStepFailure::SystemError: break;
  }
  return "system error " + std::to_string(outcome.code);
}

std::string OutcomeText(const TCleanStep& step, const std::optional<TStepOutcome>& outcome) {
  std::string text = CleanStepText(step);
  if (outcome) text += outcome->done ? ": done" : ": failed, " + StepFailureText(*outcome);
  return text;
}

namespace {

// The item or task as a clean's line names it.
std::string OtherTargetText(const TOtherTarget& target) {
  if (target.action == TOtherAction::SwitchOffTask) {
    return "scheduled task \"" + target.path + "\" (" + target.row->type + ") = " + target.row->row;
  }
  return "Startup folder item \"" + target.path + "\" = " + target.row->row;
}

std::string OtherLeftText(const TOtherTarget& target) {
  switch (*target.left_because) {
    case TOtherLeaveReason::BackupFull:
      return "the Startup folder items a backup holds may take " + std::to_string(kMaxBackupBytes >> 20) +
             " MiB together, and this one would pass it";
    case TOtherLeaveReason::NotReadable: return "it cannot be read: " + target.not_readable;
    case TOtherLeaveReason::Link: break;
  }
  return "it is a link, or a second name of another file, which a clean does not move";
}

std::string OtherStepText(const TOtherTarget& target) {
  if (target.left_because) return "Leave " + OtherTargetText(target) + ": " + OtherLeftText(target);
  return (target.action == TOtherAction::SwitchOffTask ? "Switch off " : "Move into the backup ") +
         OtherTargetText(target);
}

}  // namespace

std::string PlaceValueText(const TPlaceRow& where) {
  std::string text = "place " + std::string(where.place->id) + " (" + std::string(where.place->technique) +
                     "): " + KeyText(where.key) + " (" + std::string(ViewText(where.view)) + " view) " +
                     QuotedName(where.value_name);
  if (!where.user_sid.empty()) text.append(" of the user ").append(where.user);
  return text;
}

namespace {

std::string RowsText(const std::vector<const TPlaceRow*>& rows) {
  std::string text;
  for (const TPlaceRow* row : rows) {
    if (!text.empty()) text += ", ";
    text += row->row;
  }
  return text;
}

}  // namespace

std::string PlaceLeftText(TPlaceLeaveReason reason) {
  switch (reason) {
    case TPlaceLeaveReason::KeyNamesIt: return "the place's key itself names what starts, and a clean deletes no key";
    case TPlaceLeaveReason::NeededWhole:
      return "logon or boot needs the value and none of it is kept, so a clean never deletes it whole";
    case TPlaceLeaveReason::NotReadWhole: return "not all of it was read, so it is not written back";
    case TPlaceLeaveReason::NotReadExactly:
      return "it cannot be read back exactly, so its backup could not give it back";
    case TPlaceLeaveReason::BackupNotExact: break;
  }
  return "its backup could not give it back exactly";
}

std::string PlaceStepText(const TPlaceTarget& target) {
  const std::string where = PlaceValueText(target.Where());
  switch (target.kind) {
    case TPlaceStepKind::DeleteValue: return "Delete " + where + " = " + RowsText(target.taken);
    case TPlaceStepKind::RewriteList:
      return "Remove " + RowsText(target.taken) + " from " + where + ", which keeps " + RowsText(target.kept);
    case TPlaceStepKind::Leave: break;
  }
  return "Leave " + where + " = " + RowsText(target.taken) + ": " + PlaceLeftText(*target.left_because);
}

TCatalogueScan CatalogueOfUsers(const std::optional<TEveryUserHives>& hives) {
  if (!hives) return CatalogueInventory(nullptr);
  std::vector<const TUserHiveKeys*> users;
  for (const auto& hive : hives->hives) users.push_back(&hive->Keys());
  return CatalogueInventory(&users);
}

std::string PlaceNotKeptText(const TPlaceTarget& target, const TPlaceRow& row) {
  std::string what;
  switch (target.kind) {
    case TPlaceStepKind::DeleteValue: what = "deletes it"; break;
    case TPlaceStepKind::RewriteList: what = "writes the list back without it"; break;
    case TPlaceStepKind::Leave: what = "leaves it too: " + PlaceLeftText(*target.left_because); break;
  }
  return "Not kept (a clean leaves it; clean /strict /all " + what + "): " + PlaceRowText(PlaceInventoryRow(row));
}

namespace {

std::string PlaceOutcomeText(const TPlaceResult& result) {
  switch (result.outcome) {
    case TPlaceOutcome::Done: return ": done";
    case TPlaceOutcome::KeyNotOpened:
      return ": failed, the key cannot be opened (system error " + std::to_string(result.code) + ")";
    case TPlaceOutcome::KeyIsLink: return ": failed, the key is a registry link now and stays";
    case TPlaceOutcome::Changed: return ": failed, it changed after the backup and stays";
    case TPlaceOutcome::Failed: break;
  }
  return ": failed, system error " + std::to_string(result.code);
}

}  // namespace

std::string BackupErrorText(const TBackupError& error) {
  switch (error.refusal) {
    case TBackupRefusal::ValueNameNotWritable: return "a value's name cannot be written to a backup file";
    case TBackupRefusal::TaskNameNotWritable: return "a task's name cannot be written to a backup file";
    case TBackupRefusal::FileNameNotWritable: return "a file's name cannot be written to a backup file";
    case TBackupRefusal::TooLarge: return "the values are more than a backup holds";
    case TBackupRefusal::NoRandom:
      return "the system's random number generator failed (system error " + std::to_string(error.code) +
             "), and a backup's name must be one nobody can foresee";
    case TBackupRefusal::CopyNotMade: return "the copy of " + error.item + " cannot be made: " + error.reason;
    case TBackupRefusal::CopyNotAsWritten: return "the copy of " + error.item + " does not read back as it was written";
    case TBackupRefusal::NotMade: return error.reason;
    case TBackupRefusal::NotReadBack: return "it cannot be read back: " + error.reason;
    case TBackupRefusal::OthersMayChange:
      return "others than the administrators could change it where it was made (its folder keeps no access list "
             "that restricts it), and undo refuses such a file";
    case TBackupRefusal::NotAsWritten: return "it does not read back as it was written";
    case TBackupRefusal::EveryNameTaken: break;
  }
  return "every name for it is taken";
}

namespace {

// The source a part left out is of, for a person: "the user's Startup folder "PATH"".
std::string LeftOutSourceText(const TLeftOut& left) {
  std::string name;
  switch (left.source) {
    case TOtherSource::CallerFolder: name = "the user's Startup folder"; break;
    case TOtherSource::CommonFolder: name = "the all-users Startup folder"; break;
    case TOtherSource::UserFolder:
      name = "the Startup folder of the user " + left.user_account + " (" + left.user_sid + ")";
      break;
    case TOtherSource::Tasks: return "the scheduled tasks";
    case TOtherSource::Services: return "the services";
  }
  if (!left.folder.empty()) name.append(" \"").append(left.folder).append("\"");
  return name;
}

}  // namespace

std::string LeftOutText(const TLeftOut& left) {
  const std::string source = LeftOutSourceText(left);
  const std::string failure = ReadFailureText(left.code, left.operation);
  const std::string count = std::to_string(left.count);
  switch (left.reason) {
    case TLeftOutReason::UserMayNotList:
      return "Not read: " + source +
             ": its access list does not let that user list it (as far as it can be told without asking the domain: "
             "the user's own account, Everyone and Authenticated Users are weighed), so it is not listed for that "
             "user.";
    case TLeftOutReason::UserListingUndecided:
      return "Not read: " + source +
             ": whether that user may list it cannot be told (its access list denies listing to a group the user may "
             "be in, or holds an entry whose grant depends on more than the account), so it is not listed for that "
             "user.";
    case TLeftOutReason::AccessListNotRead:
      return "Not read: " + source + ": its access list cannot be read (" + failure +
             "), so whether that user may list it cannot be told, and it is not listed for that user.";
    case TLeftOutReason::NotRead: return "Not read: " + source + ": " + failure + ".";
    case TLeftOutReason::ShortcutUnreadable:
      return "Not read: the shortcut \"" + left.item + "\" in " + source +
             ": the shell cannot read it, so what it starts is not known.";
    case TLeftOutReason::ApprovalNotAskable:
      return "Not read: Explorer's switch for \"" + left.item +
             "\": its name has characters this workstation's code page lacks.";
    case TLeftOutReason::ItemsPastBound: return "Not read: the files of " + source + " past the first " + count + ".";
    case TLeftOutReason::TaskFoldersSkipped:
      return "Not read: " + count + " task folder(s) of the Task Scheduler, with the tasks in them.";
    case TLeftOutReason::TasksSkipped: return "Not read: " + count + " scheduled task(s) whose definition cannot be read.";
    case TLeftOutReason::TasksPastBound: return "Not read: the scheduled tasks past the first " + count + ".";
    case TLeftOutReason::ServiceNotConfigured:
      return "Not read: the configuration of the service \"" + left.item + "\": " + failure + ".";
    case TLeftOutReason::ServicesPastBound: return "Not read: the services past the first " + count + ".";
    case TLeftOutReason::NoAnswer: {
      char bound[32];
      std::snprintf(bound, sizeof bound, "%g", std::chrono::duration<double>(left.bound).count());
      return "Not read: " + source + ": no answer within " + bound + " seconds.";
    }
    case TLeftOutReason::ReaderNotStarted:
      return "Not read: " + source + ": its reader could not be started, " + left.failure + ".";
    case TLeftOutReason::ReadThrew: break;
  }
  return "Not read: " + source + ": " + left.failure + ".";
}

std::string BackupReadErrorText(const TBackupReadError& error) {
  switch (error.refusal) {
    case TBackupReadRefusal::TooLarge:
      return "it is larger than " + std::to_string(kMaxBackupBytes >> 20) + " MiB, which no backup is";
    case TBackupReadRefusal::NotOpened: return "it cannot be opened: " + error.reason;
    case TBackupReadRefusal::OthersMayChange: return "others than the administrators could have written or changed it";
    case TBackupReadRefusal::CutOff: {
      std::string where = "it ends inside a line";
      if (error.cut == TBackupCut::Empty) where = "it is empty";
      if (error.cut == TBackupCut::InsideContinuedValue) where = "it ends inside a value continued on the next line";
      return "it was cut off while it was written (" + where +
             "): the clean that wrote it was stopped before it deleted anything by it";
    }
    case TBackupReadRefusal::NotRead: return "it cannot be read, " + error.detail;
    case TBackupReadRefusal::NotUndoable:
      return "it holds " + error.key + " \"" + error.name + "\", which is no startup entry a clean deletes";
    case TBackupReadRefusal::CopyNotOwn:
      return "it names " + error.path + " as a moved file's copy, which is not one of its own";
    case TBackupReadRefusal::NotStartupItem:
      return "it names " + error.path + " as a moved file, which is no item of a Startup folder";
    case TBackupReadRefusal::RewrittenNotHeld: break;
  }
  return "it notes " + error.key + " \"" + error.name + "\" as rewritten, which is no value it holds";
}

std::string UntrustedKeepFileMessage(std::string_view path) {
  std::string message = "\"";
  message.append(path).append(
      "\" could have been written by others than the administrators and the system, so a clean does not go by "
      "it: let only administrators change the file (and the install folder), or name a keep list with /keep");
  return message;
}

std::string OtherSessionsNote() {
  return "Every user's Run keys are cleaned too. A program that runs in another user's logon session is never "
         "ended: its entry goes, and it runs until that user signs out.";
}

namespace {

// Done as far as it went, but not for every user or value: said with its own code.
TExitCode CleanExit(bool complete, bool users_read_whole) {
  if (!complete) return TExitCode::Incomplete;
  return users_read_whole ? TExitCode::Done : TExitCode::NotReadWhole;
}

// Why a clean does not go by the keep list, said; none where it may.
std::optional<TExitCode> KeepListRefused(const TCliOptions& options, const std::string& keep_file,
                                         const TKeepListLoad& keep, TCliOutput& output) {
  // A missing keep list must never mean "keep nothing".
  if (keep.error || keep.hides_text) {
    // A list read in part would delete the entries its unread rows keep.
    output.Error(Sentence(keep.error ? *keep.error : HiddenTextMessage(keep_file)));
    output.Error(Line("Nothing was cleaned: a clean needs the whole keep list."));
    return TExitCode::FileError;
  }
  // An ordinary user who may write the install folder's keep.ini would decide what an elevated
  // clean deletes (an empty list: every entry that is not protected). A /keep FILE is the
  // administrator's own choice, and is taken as it is.
  if (!options.keep && keep.others_may_change) {
    output.Error(Sentence(UntrustedKeepFileMessage(keep_file)));
    output.Error(Line("Nothing was cleaned."));
    return TExitCode::FileError;
  }
  return std::nullopt;
}

// What a clean reads and plans by: the targets point into the rows and the places read, which
// stay here while the plan is carried out.
struct TCleanRead {
  TOtherSourceRows other_rows;
  TCatalogueScan places;
  TWholeClean clean;
  bool users_read_whole = true;
};

// Reads every source the options name and plans the clean, saying what could not be read.
void ReadAndPlan(const TCliOptions& options, const TKeepListLoad& keep, const TCleanRule& rule,
                 const std::optional<TEveryUserHives>& hives, TOtherSources* other_sources, TCliOutput& output,
                 TCleanRead& read) {
  const TStartupScope scope = rule.strict ? TStartupScope::Every : TStartupScope::Listed;
  const TStartupScan scan = hives ? EveryUserStartupEntries(*hives, scope) : ScanStartupLocations(scope);
  // A value or key that could not be read is named and left; every other value is cleaned as usual.
  for (const TStartupNotRead& unread : scan.not_read) output.Error(Line(StartupNotReadText(unread)));
  read.users_read_whole = !(hives && !hives->not_read.empty()) && scan.not_read.empty();
  read.clean.values = PlanStartupClean(keep.rows, rule, scan.entries);
  std::vector<std::string> not_read;
  if (options.all && other_sources != nullptr) {
    read.other_rows = other_sources->Collect();
    for (const TLeftOut& left : read.other_rows.left_out) not_read.push_back(LeftOutText(left));
    read.clean.others = PlanOtherSourcesClean(read.other_rows.rows, keep.rows);
  }
  // Every place of the catalogue, for a strict clean of everything.
  if (options.all && options.strict && other_sources != nullptr) {
    read.places = CatalogueOfUsers(hives);
    for (const TStartupNotRead& unread : read.places.not_read) not_read.push_back(StartupNotReadText(unread));
    read.clean.places = PlanPlaceClean(read.places, keep.rows);
  }
  // A source that could not be read is named; what of it was not read is not cleaned.
  for (const std::string& line : not_read) output.Error(Line(line));
  read.clean.sources_read_whole = not_read.empty();
}

// The dry run: every step as the clean would take it, and the code the clean would end with if
// each went as shown.
TExitCode ShowDryRun(const TCliOptions& options, const std::string& keep_file, bool every_user,
                     const TCleanRead& read, TCliOutput& output) {
  output.Out(Line("Dry run with the keep list " + keep_file + ": nothing is changed. A " +
                  (options.strict ? "strict clean" : "clean") + " would:"));
  if (every_user) output.Out(Line(OtherSessionsNote()));
  for (const TCleanTarget& target : read.clean.values) {
    for (const TCleanStep& step : CleanSteps(target)) output.Out(Line(CleanStepText(step)));
  }
  for (const TCleanStep& step : OtherSteps(read.clean)) output.Out(Line(CleanStepText(step)));
  if (read.clean.Empty()) output.Out(Line("Nothing to clean."));
  return CleanExit(CompletesAsPlanned(read.clean), read.users_read_whole);
}

// Writes the backup and says where it is; the exit code where none could be made.
std::variant<std::optional<std::string>, TExitCode> WriteCleanBackup(const TCliOptions& options,
                                                                     const std::string& install_dir,
                                                                     const TWholeClean& clean, TCliOutput& output) {
  // A value of the caller's own hive is named by the caller's SID, as every user's is by theirs.
  const TCallerAnswer caller = UserHives().Caller();
  const TBackupContents contents =
      BackupContents(clean, [&](const TStartupEntry& entry) { return BackupKeyOf(entry, caller); });
  if (contents.Empty()) return std::optional<std::string>{};
  const TBackupWrite written =
      WriteBackup(install_dir, contents.values, contents.items, contents.tasks, contents.rewritten);
  if (!written.Ok()) {
    const std::string where = written.path.empty() ? "in \"" + install_dir + "\"" : "\"" + written.path + "\"";
    output.Error(
        Line("Cannot create the backup file " + where + ": " + BackupErrorText(*written.error) + ". Nothing was deleted."));
    return TExitCode::FileError;
  }
  std::string saved = "Backed up " + std::to_string(contents.values.size()) + " startup values";
  if (options.all) {
    saved += ", " + std::to_string(contents.items.size()) + " Startup folder items and the state of " +
             std::to_string(contents.tasks.size()) + " tasks";
  }
  saved += " to " + written.path;
  output.Out(Line(saved));
  output.Record(saved);
  return std::optional<std::string>{written.path};
}

std::string OtherOutcomeText(const TOtherTarget& target, const TOtherOutcome& outcome) {
  if (outcome.done) return ": done";
  if (target.action == TOtherAction::SwitchOffTask) return ": failed, system error " + std::to_string(outcome.code);
  return ": failed, " + outcome.reason;
}

// Carries the plan out step by step, saying and logging each; true when every step was done.
bool CarryOutWholeClean(TWholeClean& clean, TCliOutput& output) {
  const auto say = [&](const std::string& line) {
    output.Out(Line(line));
    output.Record(line);
  };
  bool all_done = CarryOutClean(
      clean.values, [&](const TCleanStep& step, const std::optional<TStepOutcome>& outcome) {
        say(OutcomeText(step, outcome));
      });
  for (const TOtherTarget& target : clean.others) {
    std::string line = CleanStepText(CleanStep(target));
    if (!target.left_because) {
      const TOtherOutcome outcome = CarryOutOtherStep(target);
      line += OtherOutcomeText(target, outcome);
      all_done = all_done && outcome.done;
    }
    say(line);
  }
  for (const TPlaceTarget& target : clean.places) {
    std::string line = CleanStepText(CleanStep(target));
    if (target.kind != TPlaceStepKind::Leave) {
      const TPlaceResult result = CarryOutPlaceStep(target);
      line += PlaceOutcomeText(result);
      all_done = all_done && result.outcome == TPlaceOutcome::Done;
    }
    say(line);
  }
  return all_done && CompletesAsPlanned(clean);
}

}  // namespace

TExitCode Clean(const TCliOptions& options, TUserScope users, TCliOutput& output, TOtherSources* other_sources) {
  // The lock before the keep list: a setup /keep that runs meanwhile saves its new list either
  // before the read or not at all, and the old list never overrules it.
  std::optional<TFormLock> lock;
  if (!options.dryrun) {
    lock.emplace();
    if (lock->Taken()) {
      output.Error(Line(FormOpenMessage(lock->Holder())));
      return TExitCode::FormOpen;
    }
  }
  const std::string install_dir = ReadInstallDir();
  const std::string keep_file = options.keep ? *options.keep : install_dir + std::string(kKeepFileName);
  const TKeepListLoad keep = LoadKeepList(keep_file);
  if (const auto refused = KeepListRefused(options, keep_file, keep, output)) return *refused;

  // Every user's hive stays open until the plan has been carried out: the values go through them.
  std::optional<TEveryUserHives> hives;
  if (users == TUserScope::EveryUser) {
    hives = OpenEveryUserHive();
    for (const std::string& line : hives->unloaded_left_behind) output.Error(Line(line));
    for (const std::string& line : hives->not_read) output.Error(Line(line));
  }
  const TCleanRule rule{options.strict, install_dir + std::string(kServeProgram), WindowsFolder()};
  TCleanRead read;
  ReadAndPlan(options, keep, rule, hives, other_sources, output, read);
  if (options.dryrun) return ShowDryRun(options, keep_file, hives.has_value(), read, output);
  if (read.clean.Empty()) {
    output.Out(Line("Nothing to clean."));
    return CleanExit(read.clean.sources_read_whole, read.users_read_whole);
  }
  // Every value to delete goes into the backup before anything is deleted or ended.
  const auto backup = WriteCleanBackup(options, install_dir, read.clean, output);
  if (const TExitCode* failed = std::get_if<TExitCode>(&backup)) return *failed;
  const bool all_done = CarryOutWholeClean(read.clean, output);
  if (const auto& path = std::get<std::optional<std::string>>(backup)) {
    const std::string what = options.all ? "what was taken" : "the deleted values";
    output.Out(Line("To put " + what + " back: orvella-setup-cli undo \"" + *path + "\""));
  }
  return CleanExit(all_done, read.users_read_whole);
}

namespace {

// A user's value is restored into that user's hive: where the user is signed in, the system's
// HKEY_USERS\<SID>; otherwise the hive loaded for the undo, under the program's own name, and
// unloaded after. Values of other keys go where they are named.
class TUndoHives {
 public:
  struct TWhere {
    std::optional<TExportedValue> value;  // the value, named as its key is opened now
    std::string why_not;
    std::string unloaded_left_behind;  // said once, when the hive is first opened
  };
  explicit TUndoHives(TCallerAnswer caller) : caller_(std::move(caller)) {}

  TWhere Place(const TExportedValue& value) {
    // The caller's own hive is the caller's HKEY_CURRENT_USER, loaded as long as the caller runs.
    if (std::string own = RestoreKeyOf(value.key, caller_); own != value.key) {
      TExportedValue placed = value;
      placed.key = std::move(own);
      return {std::move(placed), {}, {}};
    }
    const auto name = ParseKeyName(value.key);
    if (!name || name->root != TRootKey::Users) return {value, {}, {}};
    const std::string sid = name->path.substr(0, name->path.find('\\'));
    const std::string rest = name->path.substr(sid.size());
    if (Registry().OpenKey(TRootKey::Users, sid, TKeyAccess::Read).Ok()) return {value, {}, {}};
    auto found = opened_.find(sid);
    std::string unloaded;
    if (found == opened_.end()) {
      found = opened_.emplace(sid, OpenUserHiveOf(sid)).first;
      unloaded = found->second.unloaded_left_behind;
    }
    const TUserHiveOpen& open = found->second;
    if (!open.hive) return {std::nullopt, open.not_read, std::move(unloaded)};
    TExportedValue placed = value;
    placed.key = "HKEY_USERS\\" + open.hive->Keys().key_name + rest;
    return {std::move(placed), {}, std::move(unloaded)};
  }

 private:
  TCallerAnswer caller_;
  std::map<std::string, TUserHiveOpen> opened_;
};

}  // namespace

TExitCode Undo(const TCliOptions& options, TCliOutput& output) {
  const std::string& path = *options.file;
  const TBackupRead backup = ReadBackup(path);
  if (backup.refused) {
    output.Error(Line("Cannot restore \"" + path + "\": " + BackupReadErrorText(*backup.refused) +
                      ". Nothing was restored."));
    return TExitCode::FileError;
  }
  if (backup.values.empty() && backup.items.empty() && backup.tasks.empty()) {
    output.Out(Line("The backup \"" + path + "\" holds no values: nothing was restored."));
    return TExitCode::Done;
  }
  const TFormLock lock;
  if (lock.Taken()) {
    output.Error(Line(FormOpenMessage(lock.Holder())));
    return TExitCode::FormOpen;
  }
  TExitCode code = TExitCode::Done;
  TUndoHives hives(UserHives().Caller());
  for (const TExportedValue& value : backup.values) {
    // A list the clean wrote back: the value as it was goes over exactly what the clean wrote.
    std::optional<TRegistryValue> written_by_clean;
    for (const TExportedValue& note : backup.rewritten) {
      if (EqualsIgnoreCase(note.key, value.key) && note.name == value.name) written_by_clean = note.value;
    }
    // Named as the clean named it, view and all.
    const std::string what = ValueText(value.key, BackupKeyView(value.key), value.name);
    const TUndoHives::TWhere where = hives.Place(value);
    if (!where.unloaded_left_behind.empty()) output.Error(Line(where.unloaded_left_behind));
    if (!where.value) {
      output.Error(Line("Not restored: " + what + " (" + where.why_not + ")"));
      if (code != TExitCode::AccessDenied) code = TExitCode::Incomplete;
      continue;
    }
    const TRestoreOutcome restored = RestoreValue(*where.value, written_by_clean);
    using TKind = TRestoreOutcome::TKind;
    if (restored.kind == TKind::Restored) {
      output.Out(Line("Restored " + what));
      output.Record("Restored " + what);
      continue;
    }
    if (restored.kind == TKind::AlreadyThere) {
      // No change, so no line in the log.
      output.Out(Line("Already there: " + what + " holds the backed-up data"));
      continue;
    }
    std::string why;
    switch (restored.kind) {
      case TKind::AccessDenied: why = "access is denied"; break;
      case TKind::Link: why = "its key is a registry link, which undo does not write through"; break;
      case TKind::Changed: why = "a value of the name holds other data now, and stays"; break;
      case TKind::Failed:
      case TKind::Restored:
      case TKind::AlreadyThere: why = "system error " + std::to_string(restored.code); break;
    }
    // The error output is logged as printed.
    output.Error(Line("Not restored: " + what + " (" + why + ")"));
    if (restored.kind == TKind::AccessDenied) code = TExitCode::AccessDenied;
    if (code != TExitCode::AccessDenied) code = TExitCode::Incomplete;
  }
  using TKind = TRestoreOutcome::TKind;
  const auto report = [&](const std::string& what, const TRestoreOutcome& restored, const std::string& why_not) {
    if (restored.kind == TKind::Restored) {
      output.Out(Line("Restored " + what));
      output.Record("Restored " + what);
      return;
    }
    if (restored.kind == TKind::AlreadyThere) {
      output.Out(Line("Already there: " + what));
      return;
    }
    output.Error(Line("Not restored: " + what + " (" +
                      (why_not.empty() ? "system error " + std::to_string(restored.code) : why_not) + ")"));
    if (restored.kind == TKind::AccessDenied) code = TExitCode::AccessDenied;
    if (code != TExitCode::AccessDenied) code = TExitCode::Incomplete;
  };
  for (const TMovedItem& item : backup.items) {
    std::string why_not;
    const TRestoreOutcome restored = RestoreItem(item, &why_not);
    report("Startup folder item \"" + item.from + "\"", restored, why_not);
  }
  for (const std::string& task : backup.tasks) {
    const TRestoreOutcome restored = RestoreTask(task);
    report("the state of scheduled task \"" + task + "\" (switched on)", restored, {});
  }
  return code;
}
