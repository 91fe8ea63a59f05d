/*
 * Keeps one pointer to the file service; asking for it while null aborts, and installing returns
 * the previous one.
 */
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>

namespace {

TFiles* g_files = nullptr;

}  // namespace

TFiles& Files() {
  if (g_files == nullptr) {
    std::fputs("Orvella Setup: no file service installed\n", stderr);
    std::abort();
  }
  return *g_files;
}

TFiles* InstallFiles(TFiles* files) {
  TFiles* previous = g_files;
  g_files = files;
  return previous;
}
