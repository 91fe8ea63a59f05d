#pragma once
// Windows only: a program that a test or a benchmark starts. It owns the process's handles and
// ends the process (and so everything it holds) when it goes, if it still runs.
//
// Now and then Wine ends a program before any of its code has run. A start with a guard waits until
// the program is idle (a program with windows) or has ended, at most the guard's bound, and starts
// it once more when it ended with a code that is not one of the program's own: a program that
// ended by itself is never started twice.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"
#include "tests/support/command_line.h"

struct TStartGuard {
  std::chrono::milliseconds bound{15000};
  std::vector<DWORD> own_exit_codes;  // the codes the program itself ends with
};

struct TChildOptions {
  std::string arguments;                              // what follows the quoted path (see QuotedArguments)
  DWORD creation_flags = 0;                           // CREATE_SUSPENDED, CREATE_NO_WINDOW
  SECURITY_ATTRIBUTES* process_attributes = nullptr;  // an access list for the process
  std::optional<TStartGuard> guard;
  // Where its output and errors go, as inheritable handles; both or neither.
  HANDLE std_output = nullptr;
  HANDLE std_error = nullptr;

  // Starts from the arguments alone; the other settings are set on what this answers.
  static TChildOptions WithArguments(std::string text) {
    TChildOptions options;
    options.arguments = std::move(text);
    return options;
  }
  // The same from one string per argument, each quoted.
  static TChildOptions WithArgumentList(const std::vector<std::string>& arguments) {
    return WithArguments(QuotedArguments(arguments));
  }
};

// A file that a child's output or errors go to, made afresh, through a handle the child inherits;
// closed when this goes, or by Close once the child has ended, before the file is read.
class TOutputFile {
 public:
  explicit TOutputFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    file_.reset(::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  bool Opened() const { return file_.valid(); }
  HANDLE Handle() const { return file_.get(); }
  void Close() { file_.reset(); }

 private:
  TUniqueFile file_;
};

class TChildProcess {
 public:
  TChildProcess() = default;
  TChildProcess(TChildProcess&&) noexcept = default;
  TChildProcess& operator=(TChildProcess&& other) noexcept {
    if (this != &other) {
      Kill();
      process_ = std::move(other.process_);
      thread_ = std::move(other.thread_);
      process_id_ = std::exchange(other.process_id_, 0);
      thread_id_ = std::exchange(other.thread_id_, 0);
    }
    return *this;
  }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  ~TChildProcess() { Kill(); }

  // The program at the path, itself: never a shell, nor a program looked up by name. Not started
  // (Started() false) when it cannot be.
  static TChildProcess Start(const std::string& path, const TChildOptions& options = {}) {
    return Launch(path.c_str(), CommandLineOf(path, options.arguments), options);
  }

  bool Started() const { return process_.valid(); }
  DWORD ProcessId() const { return process_id_; }
  DWORD ThreadId() const { return thread_id_; }
  HANDLE Handle() const { return process_.get(); }

  // The exit code, or none when it still runs after the wait.
  std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout) const {
    if (!process_) return std::nullopt;
    if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }
  void Resume() const {
    if (thread_) ::ResumeThread(thread_.get());
  }
  void Kill() {
    if (!process_) return;
    if (::WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.get(), 99);
      ::WaitForSingleObject(process_.get(), 5000);
    }
    process_.reset();
    thread_.reset();
  }

 private:
  static TChildProcess Launch(const char* path, const std::string& command_line, const TChildOptions& options) {
    TChildProcess child;
    for (int attempt = 0; attempt < 2; ++attempt) {
      child = TChildProcess();
      STARTUPINFOA startup{};
      startup.cb = sizeof startup;
      const bool redirected = options.std_output != nullptr;
      if (redirected) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = options.std_output;
        startup.hStdError = options.std_error;
      }
      PROCESS_INFORMATION info{};
      std::string line = command_line;
      if (!::CreateProcessA(path, line.data(), options.process_attributes, nullptr, redirected ? TRUE : FALSE,
                            options.creation_flags, nullptr, nullptr, &startup, &info)) {
        break;
      }
      child.process_.reset(info.hProcess);
      child.thread_.reset(info.hThread);
      child.process_id_ = info.dwProcessId;
      child.thread_id_ = info.dwThreadId;
      if (!options.guard) return child;
      ::WaitForInputIdle(info.hProcess, static_cast<DWORD>(options.guard->bound.count()));
      const auto code = child.WaitForExit(std::chrono::milliseconds(0));
      const auto& own = options.guard->own_exit_codes;
      if (!code || std::find(own.begin(), own.end(), *code) != own.end()) return child;
      std::fprintf(stderr, "%s ended at its start with code %lu\n", command_line.c_str(),
                   static_cast<unsigned long>(*code));
    }
    return child;  // the second start's, ended as it is
  }

  TUniqueHandle process_;
  TUniqueHandle thread_;
  DWORD process_id_ = 0;
  DWORD thread_id_ = 0;
};
