/*
 * Holds a plain pointer to the installed service and never deletes it; installing another hands
 * back the previous pointer, so a caller can restore it.
 */
#include "platform/single_instance.h"

#include <cstdio>
#include <cstdlib>

namespace {

TSingleInstance* g_single_instance = nullptr;

}  // namespace

TSingleInstance& SingleInstance() {
  if (g_single_instance == nullptr) {
    std::fputs("Orvella Setup: no single-instance service installed\n", stderr);
    std::abort();
  }
  return *g_single_instance;
}

TSingleInstance* InstallSingleInstance(TSingleInstance* service) {
  TSingleInstance* previous = g_single_instance;
  g_single_instance = service;
  return previous;
}
