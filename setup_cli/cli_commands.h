#pragma once
// orvella-setup-cli's commands over the installed platform services: the startup inventory, and
// Accept & Run without a window, for deployment tools that run it unattended and read its exit
// code. Every rule comes from the modules the form uses; nothing here decides anew.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup_cli/inventory.h"

enum class TExitCode : int {
  Done = 0,
  Usage = 1,
  BlankField = 2,    // a blank server or port
  FileError = 3,     // a file that cannot be read or written
  FormOpen = 4,      // the setup form runs on this workstation
  AccessDenied = 5,  // not run as administrator
  Incomplete = 6,    // clean or undo finished, but a step of it could not be done
  OutputFailed = 7,  // what the command printed could not be written whole (a full disk, a closed pipe)
  Differs = 8,       // check: the workstation is not as wanted (each difference is named)
  NotReadWhole = 9,  // list /all: a source, or part of one, could not be read (each is named)
  Internal = 10,     // a failure nobody planned for: out of memory, a thread that cannot start
  ProgramRefused = 11,  // setup: a program others may change, or whose folders they may, was not started
};

// Where the commands write: each text is whole lines, ended by CR LF.
class TCliOutput {
 public:
  virtual ~TCliOutput() = default;
  virtual void Out(std::string_view text) = 0;
  virtual void Error(std::string_view text) = 0;
  // Whether a text given to Out could not be written whole, or not flushed: what the command
  // printed is not what a reader gets.
  virtual bool OutFailed() const { return false; }
  // Called last, with the exit code, when a source's reader or an account lookup is still blocked
  // in its call (a Task Scheduler, service manager or domain controller that hangs): such a thread can be neither stopped nor joined, so
  // the program ends its process here, its output written. Where it returns (a test, which then
  // lets its reader answer), the command line waits for the reader before it returns.
  virtual void EndWithReadersBlocked(TExitCode code) { static_cast<void>(code); }
  // A change the command made, as it printed it, for the install folder's change log. Only the
  // commands that change the workstation keep a log (see TLoggedOutput); elsewhere it goes nowhere.
  virtual void Record(std::string_view change) { static_cast<void>(change); }
};

std::string_view CliUsage();

// How the console told the program to stop.
enum class TConsoleStop {
  CtrlC,
  CtrlBreak,
  ConsoleClosed,
};
// What a process that the console stopped ends with: the system's own code for it, as it would
// end without the program's word (STATUS_CONTROL_C_EXIT).
inline constexpr std::uint32_t kStoppedExitCode = 0xC000013Au;

// For the console's stop, on the thread the system runs it on, before the process ends: the running
// command's log (setup, clean, undo) gets its exit line, after the line being written, if any, is
// whole (waited for a second at most), and no line after it. Nothing where no command keeps a log,
// or its exit line is written already. Answers the code the process is to end with.
std::uint32_t RecordConsoleStop(TConsoleStop stop) noexcept;

// Runs the command line (the arguments after the program's name) and answers its exit code.
// source_bound: how long list /all waits for each source it reads on a thread of its own. Nothing
// is thrown out of it: a failure nobody planned for is said in one line and answered as
// TExitCode::Internal, after the readers still blocked are seen to (EndWithReadersBlocked).
// The arguments themselves are the caller's, made before: the entry catches what that throws.
TExitCode RunCommandLine(const std::vector<std::string>& arguments, TCliOutput& output,
                         std::chrono::milliseconds source_bound = kSourceReadBound) noexcept;
