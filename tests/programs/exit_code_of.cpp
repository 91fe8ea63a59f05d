// Starts the program that its command line names (the rest of the line after this program's own
// path, as given), waits for it, and prints "exit N", N its whole exit code: Wine hands a Unix shell
// only the low 8 bits of a program's code (1603 arrives as 67). The package test reads Windows
// Installer's codes through it, without a command interpreter in between. It prints "started" once
// the program runs; exit code 2 when it cannot be started.
#include <cstdio>
#include <string>

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

namespace {

// What follows the first argument of the command line (this program's path, quoted or not).
std::wstring RestOfCommandLine(const wchar_t* line) {
  const wchar_t* at = line;
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return at;
}

}  // namespace

int main() {
  std::wstring command = RestOfCommandLine(::GetCommandLineW());
  if (command.empty()) {
    std::fputs("usage: exit_code_of PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
    std::fprintf(stderr, "exit_code_of: the program could not be started: %lu\n", ::GetLastError());
    return 2;
  }
  // Said before the wait: a caller that sees no such line knows that nothing was started.
  std::printf("started\n");
  std::fflush(stdout);
  const TUniqueHandle process(started.hProcess);
  const TUniqueHandle thread(started.hThread);
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  std::printf("exit %lu\n", static_cast<unsigned long>(code));
  return 0;
}
