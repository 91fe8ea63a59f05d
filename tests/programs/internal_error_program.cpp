// A console program with orvella-setup-cli's entry, whose body fails as its one argument says:
// what the entry does with failures nobody planned for, checked under Wine
// (tests/app/console_entry_wine_test.cpp). Arguments: done, bad_alloc, huge, system_error, thread,
// exception, unknown, from_a_thread, from_noexcept.
#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "app/console_entry.h"

namespace {

[[noreturn]] void Throw() { throw std::runtime_error("thrown where nothing may be"); }
// Through a pointer the compiler cannot see into, so that it builds a throw it would refuse.
void (*volatile throw_it)() = Throw;

// Throws out of a function that may not throw: the runtime ends the program.
void ThrowWhereNothingMay() noexcept { throw_it(); }

}  // namespace

int main(int argc, char** argv) {
  const std::string how = argc > 1 ? argv[1] : "";
  return RunConsoleEntry([&](TCliOutput& output) {
    output.Out("started\r\n");
    if (how == "bad_alloc") throw std::bad_alloc();
    if (how == "huge") {
      // Memory the system cannot give.
      const std::size_t size = std::numeric_limits<std::size_t>::max() / 4;
      auto block = std::make_unique<char[]>(size);
      output.Out(block[size - 1] == 0 ? "" : " ");
    }
    if (how == "system_error") {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
    }
    if (how == "exception") throw std::runtime_error("two\nlines");
    if (how == "unknown") throw 42;
    if (how == "from_a_thread") {
      std::thread escaping([] { throw std::runtime_error("out of a thread"); });
      escaping.join();
    }
    if (how == "from_noexcept") ThrowWhereNothingMay();
    return TExitCode::Done;
  });
}
