#pragma once
// The console program's entry, beside its commands: the console's output (UTF-8, every line ended
// by CR LF, unchanged when redirected to a file or a pipe; to a console the characters themselves,
// in UTF-16, whatever its code page, which the program never changes) and the guard that ends every
// failure nobody planned for with exit code 10 and one line on stderr, an exception that escapes
// a thread or a destructor (which the runtime would answer with its abort) included. Windows
// only; shared with the test program that checks the guard under Wine.
#include <functional>

#include "setup_cli/cli_commands.h"

// Runs the body with the console's output and answers the process's exit code.
int RunConsoleEntry(const std::function<TExitCode(TCliOutput& output)>& body) noexcept;
