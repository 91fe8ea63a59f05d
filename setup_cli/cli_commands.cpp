#include "setup_cli/cli_commands.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_scan.h"
#include "platform/registry.h"
#include "platform/single_instance.h"
#include "setup_cli/cli_clean.h"
#include "setup_cli/cli_options.h"
#include "setup_cli/cli_support.h"
#include "setup_cli/internal_error.h"
#include "setup_cli/inventory.h"
#include "setup_form/is_blank.h"
#include "setup_form/keep_file.h"
#include "setup_form/workstation.h"
#include "user_profiles/user_profiles.h"
#include "orvella_version.h"

namespace {

constexpr std::string_view kUsage =
    "orvella-setup-cli " ORVELLA_VERSION ": sets up an Orvella client workstation without a window.\r\n"
    "\r\n"
    "  orvella-setup-cli list [/all] [/allusers] [/csv | /json]\r\n"
    "      Prints the rows the setup form's startup list would hold now: every startup command\r\n"
    "      that names a program or script file, then one row per top-level window.\r\n"
    "      /all   then every other startup value that holds a command, whatever it names\r\n"
    "             (kind startup-other), and every other place a program starts from: each\r\n"
    "             item of the user's and the all-users Startup folder, each scheduled task\r\n"
    "             that starts at logon or boot, and each service that starts by itself. A\r\n"
    "             source that cannot be read is named on the error output, and the others\r\n"
    "             are still printed (exit 9).\r\n"
    "      /csv   one CSV line per row, with the key, value name, registry view, type and\r\n"
    "             Explorer's approval of startup rows, and the process id, thread id and\r\n"
    "             visibility of window rows; with /all, the program and its arguments too.\r\n"
    "      /json  the same rows and fields, one JSON object per line (JSON Lines, UTF-8).\r\n"
    "      /allusers  every user profile's entries, not only the caller's own: each user's\r\n"
    "             Run keys (with /all, and Startup folder), from the user's hive (loaded for the read and\r\n"
    "             unloaded after, for a user who is not signed in); the rows' keys name\r\n"
    "             HKEY_USERS\\<SID>, and /csv and /json end each row with user_sid and user.\r\n"
    "             Run as the system, list always does so. Administrators only (exit 5).\r\n"
    "             A hive that cannot be loaded is named as not read (exit 9).\r\n"
    "  orvella-setup-cli setup /server NAME /port PORT [/keep FILE] [/norun]\r\n"
    "      Does what the form's Accept & Run does: stores the server and port, saves the rows\r\n"
    "      of FILE as the install folder's keep.ini (without /keep, keep.ini is left as it is),\r\n"
    "      then registers and starts the workstation programs (not with /norun).\r\n"
    "  orvella-setup-cli clean [/dryrun] [/keep FILE] [/strict [/all]] [/allusers]\r\n"
    "      Deletes every startup entry of the Run keys that names an .exe program and is\r\n"
    "      neither kept (by the install folder's keep.ini, or FILE) nor protected, and ends that\r\n"
    "      program where it runs. Every value is first backed up to\r\n"
    "      startup-backup-YYYYMMDD-HHMMSS-<16 random hex digits>.reg in the install folder,\r\n"
    "      which only administrators may change. Without a keep list nothing is cleaned.\r\n"
    "      /dryrun  prints what a clean would do and changes nothing; it ends with the\r\n"
    "               exit code the clean would end with.\r\n"
    "      /strict  deletes every startup entry of the Run keys that is not kept, whatever\r\n"
    "               its command (no .exe, a protected word, a line end), but the product's\r\n"
    "               own start entry as setup writes it.\r\n"
    "      /all     with /strict: also moves every Startup folder item of this account that\r\n"
    "               is not kept into the backup, and switches off every logon or boot task\r\n"
    "               that is not kept; undo puts both back.\r\n"
    "      /allusers  every user profile's Run keys too (always, run as the system); a\r\n"
    "               program in another user's logon session is never ended: its entry goes,\r\n"
    "               and it runs until that user signs out.\r\n"
    "  orvella-setup-cli undo FILE\r\n"
    "      Puts back every value of a backup file that clean wrote; a file that others than\r\n"
    "      the administrators could have changed is refused. A user's value goes back into\r\n"
    "      that user's hive (HKEY_USERS\\<SID>), loaded for the undo if the user is signed out.\r\n"
    "  orvella-setup-cli check [/server NAME] [/port PORT] [/keep FILE] [/all] [/allusers]\r\n"
    "      Changes nothing: prints one line for every way the workstation differs from what\r\n"
    "      is wanted: ip or port not as given, keep.ini missing, unreadable or not holding the\r\n"
    "      rows of FILE, every step a clean would take now (as clean /dryrun shows it), and\r\n"
    "      every other startup command that is not kept, with what a clean does with it.\r\n"
    "      /all   also every Startup folder item and logon or boot task not kept.\r\n"
    "      /allusers  every user's too (always, as the system), each line naming its user.\r\n"
    "      Exit code 0 when there is none, 8 when there is any.\r\n"
    "  orvella-setup-cli help | /?\r\n"
    "      Prints this text.\r\n"
    "\r\n"
    "Switches begin with / or - and may be written in any letter case; a value follows its\r\n"
    "switch (/port 4777) or a colon (/port:4777).\r\n"
    "\r\n"
    "Exit codes:\r\n"
    "  0  done\r\n"
    "  1  usage error\r\n"
    "  2  a blank server or port\r\n"
    "  3  a file that cannot be read or written\r\n"
    "  4  the setup form is open on this workstation, or another command changes it\r\n"
    "  5  access denied: run as administrator\r\n"
    "  6  clean or undo finished, but a program could not be ended or a value not\r\n"
    "     deleted or restored (each is named above); clean /dryrun: a clean would\r\n"
    "     leave an entry, or a process that could not be matched with its entry\r\n"
    "  7  the output could not be written whole (a full disk, a closed pipe): do not\r\n"
    "     trust what was printed. It goes before every other code, 8 and 9 too\r\n"
    "  8  check: the workstation differs from what is wanted (each difference is named)\r\n"
    "  9  list /all, check /all: a source, or a part of one, could not be read (each is\r\n"
    "     named); check /all answers 8 before 9; list, clean, check for every user: a\r\n"
    "     user's registry hive could not be read; list, clean: a startup value or key\r\n"
    "     could not be read (check counts it as a difference, 8)\r\n"
    " 10  internal error: a failure the program did not plan for (out of memory, a thread\r\n"
    "     that cannot start); the command stopped where it was (one line on the error output)\r\n"
    " 11  setup: a workstation program was not started, since others than the administrators\r\n"
    "     may be able to change it or a folder above it (each is named)\r\n"
    "\r\n"
    "setup, clean and undo record every change, every refusal and failure, and their exit\r\n"
    "code in orvella-setup.log in the install folder.\r\n";

// What a run of the command line hands on to its end: the readers of list /all that may still be
// blocked in their calls, which go last (see TCliOutput::EndWithReadersBlocked).
struct TRun {
  // The time bound handed to TOtherSources; only list with /all uses it.
  std::chrono::milliseconds source_bound;
  std::unique_ptr<TOtherSources> other_sources;
};

TExitCode List(const TCliOptions& options, TUserScope users, TCliOutput& output, TRun& run) {
  const bool every_user = users == TUserScope::EveryUser;
  // The other sources are read while the registry is walked and the windows are listed; every
  // user's Startup folder once each user's hive has named it.
  if (options.all) run.other_sources = std::make_unique<TOtherSources>(run.source_bound, StartThread, !every_user);
  const TInventoryScope scope = options.all ? TInventoryScope::All : TInventoryScope::Startup;
  // Written a part at a time: rows of any size may come by the thousand, and the whole output
  // need not be held twice.
  std::string text;
  const auto out = [&](std::string line) {
    text += line;
    if (text.size() >= 1 << 20) {
      output.Out(text);
      text.clear();
    }
  };
  std::vector<TInventoryRow> rows;
  // Taken once, before the first row is read: every object of the run says the same moment.
  const TInventoryStamp stamp = options.json ? InventoryStampNow() : TInventoryStamp{};
  std::vector<std::string> not_read;
  std::vector<TStartupNotRead> startup_not_read;
  const TStartupScope startup_scope = options.all ? TStartupScope::Every : TStartupScope::Listed;
  const bool plain = !options.csv && !options.json;
  if (every_user) {
    TEveryUserInventory inventory = EveryUserStartupInventory(options.all, startup_scope);
    rows = std::move(inventory.rows);
    not_read = std::move(inventory.not_read);
    startup_not_read = std::move(inventory.startup_not_read);
    for (const std::string& line : inventory.unloaded_left_behind) output.Error(Line(line));
    if (run.other_sources) run.other_sources->ReadUserFolders(std::move(inventory.folders));
  } else if (plain && !options.all) {
    TStartupRows listed = StartupListRows();
    for (const std::string& row : listed.rows) out(RawLine(row));
    startup_not_read = std::move(listed.not_read);
  } else {
    TStartupInventory inventory = StartupInventory(startup_scope);
    rows = std::move(inventory.rows);
    startup_not_read = std::move(inventory.not_read);
  }
  // Named in this order: the users whose hive was not read, what of the startup keys was not read
  // (in the walk's order), then the parts of the other sources.
  for (const TStartupNotRead& unread : startup_not_read) not_read.push_back(StartupNotReadText(unread));
  TOtherSourceRows others;
  if (run.other_sources) others = run.other_sources->Collect();
  for (const TLeftOut& left : others.left_out) not_read.push_back(LeftOutText(left));
  if (!plain) {
    if (options.csv) out(InventoryCsvHeader(scope, every_user));
    for (const auto* part : {&rows, &others.rows}) {
      for (const TInventoryRow& row : *part)
        out(options.csv ? InventoryCsvLine(row, scope, every_user) : InventoryJsonLine(row, scope, stamp, every_user));
    }
  } else {
    // The same texts as the form's list gives, of every user where every user's are read.
    for (const TInventoryRow& row : rows) out(RawLine(row.row));
    // A row without a command (a task that starts a COM handler) is no line a keep list could hold.
    for (const TInventoryRow& row : others.rows) {
      if (!row.row.empty()) out(RawLine(row.row));
    }
  }
  output.Out(text);
  for (const std::string& line : not_read) output.Error(Line(line));
  return not_read.empty() ? TExitCode::Done : TExitCode::NotReadWhole;
}

std::string NoInstallDirText(std::string_view install_dir) {
  std::string text = "No install folder is set (\"dir\" in ";
  text.append(SettingsPlace(kSettingsKey))
      .append(" is missing, empty or not text): keep.ini, the log and the workstation programs are in ")
      .append(install_dir)
      .append(".");
  return text;
}

// A refused write ends setup: access denied with its own code, anything else as a failed write.
TExitCode WriteFailed(const TSystemError& error, std::string_view key, std::string_view name,
                      TCliOutput& output) {
  if (error.Kind() == TErrorKind::AccessDenied) {
    output.Error(Line("Access is denied: \"" + std::string(name) + "\" cannot be written to " + SettingsPlace(key) +
                      ". Run orvella-setup-cli as administrator."));
    return TExitCode::AccessDenied;
  }
  output.Error(Line("Cannot write \"" + std::string(name) + "\" to " + SettingsPlace(key) + ": system error " +
                    std::to_string(error.code) + "."));
  return TExitCode::FileError;
}

TExitCode Setup(const TCliOptions& options, TCliOutput& output) {
  const std::string& server = *options.server;
  const std::string& port = *options.port;
  if (IsBlank(server)) {
    output.Error(Line(kBlankServerMessage));
    return TExitCode::BlankField;
  }
  if (IsBlank(port)) {
    output.Error(Line(kBlankPortMessage));
    return TExitCode::BlankField;
  }
  const TFormLock lock;
  if (lock.Taken()) {
    output.Error(Line(FormOpenMessage(lock.Holder())));
    return TExitCode::FormOpen;
  }
  // The rows to keep are read before anything is written: a file that cannot be read changes nothing.
  std::optional<TKeepListLoad> keep;
  if (options.keep) {
    keep = LoadKeepList(*options.keep);
    if (keep->error) {
      output.Error(Sentence(*keep->error));
      return TExitCode::FileError;
    }
    if (keep->hides_text) {
      output.Error(Sentence(HiddenTextMessage(*options.keep) + ". Nothing was changed"));
      return TExitCode::FileError;
    }
  }

  const std::string install_dir = ReadInstallDir();
  if (!InstallDirIsSet()) {
    // Not an error: the form does the same. But a site should know where its files went.
    output.Error(Line(NoInstallDirText(install_dir)));
  }
  auto report = [&](const std::string& change) {
    output.Out(Line(change));
    output.Record(change);
  };
  for (const auto& [name, text] : {std::pair<std::string_view, const std::string&>{"ip", server}, {"port", port}}) {
    const TSettingStore stored = StoreSetting(name, text);
    if (stored.error.Failed()) return WriteFailed(stored.error, kSettingsKey, name, output);
    // An unchanged value is said, and is no change for the log.
    if (stored.unchanged) {
      output.Out(Line(UnchangedSettingText(kSettingsKey, name, text)));
    } else {
      report(WroteSettingText(kSettingsKey, name, text));
    }
  }
  if (keep) {
    const std::string keep_file = install_dir + std::string(kKeepFileName);
    if (auto error = SaveKeepList(keep_file, keep->rows)) {
      output.Error(Sentence(*error));
      return TExitCode::FileError;
    }
    report(SavedKeepListText(keep_file, keep->rows.size()));
  }
  if (options.norun) return TExitCode::Done;

  const TWorkstationStart started = StartWorkstationPrograms(install_dir);
  TExitCode code = TExitCode::Done;
  if (started.service_value_error.Failed()) {
    code = WriteFailed(started.service_value_error, kRunServicesKey, kServiceValueName, output);
  }
  for (const TChange& change : StartChanges(started)) {
    if (change.kind == TChangeKind::AsWanted) {
      output.Out(Line(change.text));
    } else if (change.done) {
      report(change.text);
    } else {
      output.Error(Line(change.text));
    }
  }
  if (!RefusedProgramsText(started).empty()) {
    // The lines above named each program.
    output.Error(Line(kRefusedProgramAdvice));
    if (code == TExitCode::Done) code = TExitCode::ProgramRefused;
  }
  return code;
}

}  // namespace

std::string_view CliUsage() { return kUsage; }

namespace {

std::string MarkName(TLockMark mark) {
  const std::string title(kApplicationTitle);
  switch (mark) {
    case TLockMark::Administrators: return "\"" + title + "\" in the administrators' namespace";
    case TLockMark::MachineWide: return "\"" + std::string(kMachineWideLockName) + "\"";
    case TLockMark::Plain: return "\"" + title + "\"";
  }
  return "";
}

std::string SystemErrorIn(const TSystemError& error) {
  return "system error " + std::to_string(error.code) + " in " + error.operation;
}

}  // namespace

std::string FormOpenMessage(const TLockHolder& holder) {
  const std::string form_or_command = "The setup form is open on this workstation (\"" + std::string(kApplicationTitle) +
                                      "\"), or another orvella-setup-cli is changing it";
  const std::string nothing = ": nothing was changed. ";
  switch (holder.kind) {
    case TLockHolderKind::None:
    case TLockHolderKind::ThisProgram: break;
    case TLockHolderKind::LockOfTheName:
      return form_or_command + ", or another program holds the name " + MarkName(holder.mark) +
             " (any account can make it where the administrators' lock cannot be used)" + nothing +
             "Close the form, or wait, and run the command again.";
    case TLockHolderKind::ObjectOfAnotherKind:
      return "Another program holds the name " + MarkName(holder.mark) + " with an object that is not a lock (" +
             SystemErrorIn(holder.error) + "), which neither the setup form nor orvella-setup-cli makes" + nothing +
             "Find the program that holds the name and end it, then run the command again.";
    case TLockHolderKind::ClosedToThisCaller:
      return "Another account holds the name " + MarkName(holder.mark) + " and lets this one not open it (" +
             SystemErrorIn(holder.error) +
             "); it may be a command run by that account (a deployment tool's, as SYSTEM), or another program" +
             nothing +
             "Wait for that command, or find the program that holds the name and end it, then run the command "
             "again.";
    case TLockHolderKind::NotMade:
      return "The lock " + MarkName(holder.mark) + " cannot be made (" + SystemErrorIn(holder.error) + ")" + nothing +
             "Run the command again.";
  }
  return form_or_command + nothing + "Close the form, or wait, and run the command again.";
}

namespace {

// What each exit code says, in the change log's last line of a command.
std::string_view ExitMeaning(TExitCode code) {
  switch (code) {
    case TExitCode::Done: return "done";
    case TExitCode::Usage: return "usage error";
    case TExitCode::BlankField: return "a blank server or port";
    case TExitCode::FileError: return "a file that cannot be read or written";
    case TExitCode::FormOpen: return "the setup form is open on this workstation, or another command changes it";
    case TExitCode::AccessDenied: return "access denied";
    case TExitCode::Incomplete: return "finished, but a step could not be done";
    case TExitCode::OutputFailed: return "the output could not be written whole";
    case TExitCode::Differs: return "the workstation differs from what is wanted";
    case TExitCode::NotReadWhole: return "a source could not be read whole";
    case TExitCode::Internal: return "internal error";
    case TExitCode::ProgramRefused: return "a workstation program that others may change was not started";
  }
  return "";
}

// The commands that change the workstation, and so keep the install folder's log; list, check
// and a dry run change nothing, need no rights, and leave no trace.
std::optional<std::string_view> LoggedCommand(const TCliOptions& options) {
  switch (options.verb) {
    case TCliVerb::Setup: return "setup";
    case TCliVerb::Clean:
      if (options.dryrun) break;
      return "clean";
    case TCliVerb::Undo: return "undo";
    case TCliVerb::Help:
    case TCliVerb::List:
    case TCliVerb::Check: break;
  }
  return std::nullopt;
}

TExitCode RunVerb(const TCliParse& parsed, TCliOutput& output, TRun& run) {
  if (!parsed.options) {
    output.Error(Line("orvella-setup-cli: " + parsed.error + ". \"orvella-setup-cli /?\" shows the usage."));
    return TExitCode::Usage;
  }
  switch (parsed.options->verb) {
    case TCliVerb::Help:
      output.Out(kUsage);
      return TExitCode::Done;
    case TCliVerb::Setup: return Setup(*parsed.options, output);
    case TCliVerb::Undo: return Undo(*parsed.options, output);
    case TCliVerb::List:
    case TCliVerb::Clean:
    case TCliVerb::Check: break;
  }
  // Whose entries: decided before anything is read.
  const TUserScopeDecision users = DecideUserScope(UserHives().Caller(), parsed.options->allusers);
  if (users.refused) {
    output.Error(Sentence(*users.refused));
    return TExitCode::AccessDenied;
  }
  switch (parsed.options->verb) {
    case TCliVerb::List: return List(*parsed.options, users.scope, output, run);
    case TCliVerb::Clean:
      // Only the account's own Startup folders: undo puts an item back into those alone.
      if (parsed.options->all) run.other_sources = std::make_unique<TOtherSources>(run.source_bound, StartThread, true);
      return Clean(*parsed.options, users.scope, output, run.other_sources.get());
    case TCliVerb::Check:
      // The other sources are read while the registry is walked; every user's Startup folder once
      // each user's hive has named it.
      if (parsed.options->all) {
        run.other_sources =
            std::make_unique<TOtherSources>(run.source_bound, StartThread, users.scope != TUserScope::EveryUser);
      }
      return Check(*parsed.options, users.scope, output, run.other_sources.get());
    default: break;
  }
  return TExitCode::Usage;
}

}  // namespace

namespace {

// The log of the command that runs, for the console's stop, which comes on a thread of its own:
// each line is written whole under the lock, and after the stop's exit line no other.
std::timed_mutex g_log_lines;
TLoggedOutput* g_running_log = nullptr;  // guarded by g_log_lines
bool g_stopped = false;                  // guarded by g_log_lines
constexpr std::chrono::seconds kStopWait{1};

// Where a command writes: into the change log too, from the moment the command is known to keep
// one, so that a failure nobody planned for is logged like every other line of the error output.
class TCommandOutput final : public TCliOutput {
 public:
  explicit TCommandOutput(TCliOutput& output) : output_(output) {}
  ~TCommandOutput() override { EndLog(); }
  TCommandOutput(const TCommandOutput&) = delete;
  TCommandOutput& operator=(const TCommandOutput&) = delete;

  void StartLog(std::string install_dir, std::string_view command) {
    const std::lock_guard lock(g_log_lines);
    logged_.emplace(output_, std::move(install_dir), command);
    g_running_log = &*logged_;
    g_stopped = false;
  }
  bool Logged() const { return logged_.has_value(); }
  // The exit line was written: a stop after it has nothing to add.
  void EndLog() {
    const std::lock_guard lock(g_log_lines);
    if (logged_ && g_running_log == &*logged_) g_running_log = nullptr;
  }

  void Out(std::string_view text) override { Current().Out(text); }
  void Error(std::string_view text) override {
    if (!logged_) return output_.Error(text);
    const std::lock_guard lock(g_log_lines);
    // Stopped: the process is ending, and its log has its last line.
    if (g_stopped) return output_.Error(text);
    logged_->Error(text);
  }
  bool OutFailed() const override { return output_.OutFailed(); }
  void EndWithReadersBlocked(TExitCode code) override { output_.EndWithReadersBlocked(code); }
  void Record(std::string_view change) override {
    if (!logged_) return output_.Record(change);
    const std::lock_guard lock(g_log_lines);
    if (!g_stopped) logged_->Record(change);
  }

 private:
  TCliOutput& Current() { return logged_ ? static_cast<TCliOutput&>(*logged_) : output_; }

  TCliOutput& output_;
  std::optional<TLoggedOutput> logged_;
};

std::string_view StopMeaning(TConsoleStop stop) {
  switch (stop) {
    case TConsoleStop::CtrlC: return "stopped by Ctrl+C";
    case TConsoleStop::CtrlBreak: return "stopped by Ctrl+Break";
    case TConsoleStop::ConsoleClosed: return "stopped: its console was closed";
  }
  return "stopped";
}

}  // namespace

std::uint32_t RecordConsoleStop(TConsoleStop stop) noexcept {
  try {
    // A line being written is finished first. One that hangs (a share that does not answer) is not
    // waited for: the stop's line goes in beside it, as a write of its own.
    const bool locked = g_log_lines.try_lock_for(kStopWait);
    if (g_running_log != nullptr && !g_stopped) {
      g_running_log->Record("Exit code " + std::to_string(kStoppedExitCode) + ": " + std::string(StopMeaning(stop)));
    }
    g_stopped = true;
    if (locked) g_log_lines.unlock();
  } catch (...) {
    // Out of memory at the end: the process ends all the same.
  }
  return kStoppedExitCode;
}

TExitCode RunCommandLine(const std::vector<std::string>& arguments, TCliOutput& output,
                         std::chrono::milliseconds source_bound) noexcept {
  TRun run{source_bound, nullptr};
  TCommandOutput command_output(output);
  // Caught here, not only at the entry: a throw that left this function would take the readers of
  // list /all with it, and the join on one that is blocked would never return.
  TExitCode code = CatchInternalErrors(
      [&] {
        const TCliParse parsed = ParseCommandLine(arguments);
        if (parsed.options) {
          if (const auto command = LoggedCommand(*parsed.options)) command_output.StartLog(ReadInstallDir(), *command);
        }
        return RunVerb(parsed, command_output, run);
      },
      command_output);
  // A deployment tool that collects the output must not take a cut one for the whole: this code
  // goes before any other the command answered.
  if (output.OutFailed()) {
    command_output.Error(Line("orvella-setup-cli: the output could not be written whole (a full disk, a share that "
                              "went, or a closed pipe)."));
    code = TExitCode::OutputFailed;
  }
  if (command_output.Logged()) {
    command_output.Record("Exit code " + std::to_string(static_cast<int>(code)) + ": " +
                          std::string(ExitMeaning(code)));
    command_output.EndLog();
  }
  if ((run.other_sources && run.other_sources->ReadersBlocked()) || AccountLookupsBlocked()) {
    output.EndWithReadersBlocked(code);
  }
  return code;
}
