/*
 * Holds one pointer to the process service in use; asking for the service before one is installed
 * prints a message and aborts.
 */
#include "platform/processes.h"

#include <cstdio>
#include <cstdlib>

namespace {

TProcesses* g_processes = nullptr;

}  // namespace

TProcesses& Processes() {
  if (g_processes == nullptr) {
    std::fputs("Orvella Setup: no process service installed\n", stderr);
    std::abort();
  }
  return *g_processes;
}

TProcesses* InstallProcesses(TProcesses* processes) {
  TProcesses* previous = g_processes;
  g_processes = processes;
  return previous;
}
