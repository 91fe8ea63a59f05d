/*
 * Each launch is recorded before the file service is asked about the file, so one that then fails
 * to start appears in Launches as well.
 */
#include "platform/memory/memory_shell.h"

#include "platform/files.h"

TLaunchResult TMemoryShell::Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                    int show) {
  launches_.push_back({std::string(file), std::string(parameters), std::string(directory), show});
  constexpr std::intptr_t kStarted = 33;  // what the shell answers for a started file
  return Files().FileExists(file) ? TLaunchResult{true, kStarted} : kFileNotStarted;
}
