#pragma once
// What the command-line program's commands share: line ends, the setup form's lock, the log.
#include <string>
#include <string_view>

#include "JustOne/workstation_lock.h"
#include "setup_cli/cli_commands.h"
#include "setup_cli/printable.h"
#include "setup_form/change_log.h"
#include "setup_form/workstation.h"

// Texts handed on for an error box end with a period there; here too.
inline std::string Sentence(std::string_view text) {
  std::string line(text);
  if (line.empty() || line.back() != '.') line += '.';
  return Line(line);
}

// The setup form's lock, held while a command changes the workstation, so that the form cannot
// open in the middle of it, nor the command run while the form is open. The rule is the form's
// own (JustOne/workstation_lock.h).
class TFormLock {
 public:
  TFormLock() : lock_(kApplicationTitle, kMachineWideLockName) {}
  TFormLock(const TFormLock&) = delete;
  TFormLock& operator=(const TFormLock&) = delete;

  // The form (or another command) holds it, in this logon session or another: not ours.
  bool Taken() const { return lock_.HeldByAnyoneElse(); }

 private:
  TWorkstationLock lock_;
};

inline std::string FormOpenMessage() {
  return "The setup form is open on this workstation (\"" + std::string(kApplicationTitle) +
         "\"), or another orvella-setup-cli is changing it: nothing was changed. Close the form, or wait, "
         "and run the command again.";
}

// The command's lines in the install folder's log; a log that cannot be written is said once, on
// stderr, and the work goes on.
class TCommandLog {
 public:
  TCommandLog(std::string install_dir, std::string_view command, TCliOutput& output)
      : install_dir_(std::move(install_dir)), command_(command), output_(output) {}

  void Record(std::string_view what) {
    // As printed: a value's text says nothing in the log that it could not say on the console.
    const TFileError error = LogChange(install_dir_, command_, PrintableText(what));
    if (error.Failed() && !warned_) {
      warned_ = true;
      output_.Error(Line("Warning: the change log \"" + install_dir_ + std::string(kLogFileName) +
                         "\" cannot be written (" + error.reason + "); the work goes on without it."));
    }
  }

 private:
  std::string install_dir_;
  std::string command_;
  TCliOutput& output_;
  bool warned_ = false;
};

// The commands, each over the parsed command line.
struct TCliOptions;
TExitCode Clean(const TCliOptions& options, TCliOutput& output);
TExitCode Undo(const TCliOptions& options, TCliOutput& output);
TExitCode Check(const TCliOptions& options, TCliOutput& output);
