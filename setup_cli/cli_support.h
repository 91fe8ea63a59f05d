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
  // Who, as far as the lock can tell.
  TLockHolder Holder() const { return lock_.Holder(); }

 private:
  TWorkstationLock lock_;
};

// Why a command that changes the workstation did not run: it names the holder where the lock can
// tell that it is none of this program's, rather than blame the form.
std::string FormOpenMessage(const TLockHolder& holder);

// The output of a command that changes the workstation (setup, clean, undo), which keeps the
// install folder's log: the changes it records, every line it prints on the error output (what it
// refused, what failed, each as printed) and, last, its exit code. A log that cannot be written
// is said once, on stderr, and the work goes on.
class TLoggedOutput final : public TCliOutput {
 public:
  TLoggedOutput(TCliOutput& output, std::string install_dir, std::string_view command)
      : output_(output), log_(std::move(install_dir), command) {}

  void Out(std::string_view text) override { output_.Out(text); }
  void Error(std::string_view text) override {
    output_.Error(text);
    // Whole lines, each ended by CR LF; the log ends its own.
    while (!text.empty()) {
      const std::size_t end = text.find("\r\n");
      Record(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
    }
  }
  bool OutFailed() const override { return output_.OutFailed(); }
  void EndWithReadersBlocked(TExitCode code) override { output_.EndWithReadersBlocked(code); }

  void Record(std::string_view what) override {
    // As printed: a value's text says nothing in the log that it could not say on the console.
    const TLogWrite written = log_.Write(PrintableText(what));
    if (written.not_moved && !warned_moving_) {
      warned_moving_ = true;
      output_.Error(Line("Warning: the change log \"" + log_.Path() + "\" is past " +
                         std::to_string(kLogSizeBound >> 20) + " MiB and was not moved to \"" + log_.OldPath() +
                         "\" (" + *written.not_moved + "); it is kept whole and grows on."));
    }
    if (written.error.Failed() && !warned_) {
      warned_ = true;
      output_.Error(Line("Warning: the change log \"" + log_.Path() + "\" cannot be written (" +
                         written.error.reason + "); the work goes on without it."));
    }
  }

 private:
  TCliOutput& output_;
  TChangeLog log_;
  bool warned_ = false;
  bool warned_moving_ = false;
};

// The commands, each over the parsed command line.
struct TCliOptions;
enum class TUserScope;
class TOtherSources;
// users: whose Run keys besides the machine's (every user's, as the system or with /allusers).
// other_sources: with /strict /all, the Startup folders and tasks being read (see TOtherSources).
TExitCode Clean(const TCliOptions& options, TUserScope users, TCliOutput& output,
                TOtherSources* other_sources = nullptr);
TExitCode Undo(const TCliOptions& options, TCliOutput& output);
// other_sources: with /all, the Startup folders and tasks being read (see TOtherSources).
class TOtherSources;
TExitCode Check(const TCliOptions& options, TUserScope users, TCliOutput& output, TOtherSources* other_sources);
