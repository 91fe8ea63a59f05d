// The console program's entry: the real platform services and the command line.
#include <string>
#include <vector>

#include "app/console_entry.h"
#include "platform/win32/win32_services.h"
#include "setup_cli/cli_commands.h"

int main(int argc, char** argv) {
  return RunConsoleEntry([&](TCliOutput& output) {
    const TWin32Services services;
    const TWin32InventoryServices inventory_services;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    return RunCommandLine(arguments, output);
  });
}
