/*
 * Holds one process-wide pointer to the window service, which must be installed before the first
 * request or the program aborts.
 */
#include "platform/windows.h"

#include <cstdio>
#include <cstdlib>

namespace {

TWindows* g_windows = nullptr;

}  // namespace

TWindows& Windows() {
  if (g_windows == nullptr) {
    std::fputs("Orvella Setup: no window service installed\n", stderr);
    std::abort();
  }
  return *g_windows;
}

// Ownership is not taken; the earlier pointer goes back to the caller, who can reinstall it.
TWindows* InstallWindows(TWindows* windows) {
  TWindows* previous = g_windows;
  g_windows = windows;
  return previous;
}
