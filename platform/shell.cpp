/*
 * Keeps one process-wide pointer to the installed shell; asking for it before any installation
 * prints a message and aborts.
 */
#include "platform/shell.h"

#include <cstdio>
#include <cstdlib>

namespace {

TShell* g_shell = nullptr;

}  // namespace

TShell& Shell() {
  if (g_shell == nullptr) {
    std::fputs("Orvella Setup: no shell installed\n", stderr);
    std::abort();
  }
  return *g_shell;
}

TShell* InstallShell(TShell* shell) {
  TShell* previous = g_shell;
  g_shell = shell;
  return previous;
}
