#pragma once
// A failure nobody planned for: out of memory, a thread the system would not start, any exception
// that reaches the console program's entry. It ends the command with its own exit code
// (TExitCode::Internal) and one line on the error output, never with the runtime's abort, whose
// exit code 3 would read as "a file error" to a deployment tool.
#include <exception>
#include <span>
#include <string_view>

#include "setup_cli/cli_commands.h"

// The line said of the failure (ended by CR LF), written into `buffer` and viewed there: it is
// made without taking memory, which may be what ran out. A null failure is an end the runtime
// asked for without an exception.
std::string_view InternalErrorLine(std::exception_ptr failure, std::span<char> buffer) noexcept;

// Says the line on the error output; nothing it meets there leaves it.
void ReportInternalError(std::exception_ptr failure, TCliOutput& output) noexcept;

// Runs the body and answers its exit code; whatever it throws is said and answered as
// TExitCode::Internal.
template <class Body>
TExitCode CatchInternalErrors(Body&& body, TCliOutput& output) noexcept {
  try {
    return body();
  } catch (...) {
    ReportInternalError(std::current_exception(), output);
    return TExitCode::Internal;
  }
}
