// The console program's entry: the real platform services and the command line. Output is the
// ANSI bytes of the texts, every line ended by CR LF, unchanged when redirected to a file.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "setup_cli/cli_commands.h"

namespace {

class TConsoleOutput final : public TCliOutput {
 public:
  void Out(std::string_view text) override {
    if (!Write(stdout, text)) out_failed_ = true;
  }
  void Error(std::string_view text) override { static_cast<void>(Write(stderr, text)); }
  bool OutFailed() const override { return out_failed_; }
  // What was printed is flushed already. The process ends here without a word to the libraries
  // loaded in it: a reader blocked in a call to another process may hold a lock their unloading
  // would wait for.
  void EndWithReadersBlocked(TExitCode code) override {
    static_cast<void>(std::fflush(nullptr));
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  }

 private:
  // False when the text did not reach the file, pipe or console whole.
  static bool Write(std::FILE* stream, std::string_view text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
  }

  bool out_failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Line ends are written as they stand: text mode would turn CR LF into CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  const TWin32Services services;
  const TWin32InventoryServices inventory_services;

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  TConsoleOutput output;
  return static_cast<int>(RunCommandLine(arguments, output));
}
