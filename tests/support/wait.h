#pragma once
// The one bounded wait of the tests and benchmarks: for something another process or the system
// finishes asynchronously (a window appearing, a process ending, a file left behind). Never a bare
// sleep: the wait ends as soon as the condition holds.
#include <chrono>
#include <thread>

// Polls the condition every `poll` until it holds or the bound has passed; answers whether it held.
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(poll);
  }
}
