#include "app/console_entry.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>

#include "platform/win32/windows_api.h"
#include "setup_cli/internal_error.h"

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
  void EndWithReadersBlocked(TExitCode code) override { EndNow(code); }

  static void EndNow(TExitCode code) {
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

TConsoleOutput* the_output = nullptr;

// What the runtime calls for an exception that nothing caught (one thrown out of a thread, a
// destructor or a function that may not throw) instead of its abort. The process ends as a
// blocked reader's does: the libraries are not told, as their unloading might wait.
[[noreturn]] void EndOnUncaughtException() noexcept {
  if (the_output != nullptr) ReportInternalError(std::current_exception(), *the_output);
  TConsoleOutput::EndNow(TExitCode::Internal);
  std::_Exit(static_cast<int>(TExitCode::Internal));
}

}  // namespace

int RunConsoleEntry(const std::function<TExitCode(TCliOutput& output)>& body) noexcept {
  // Line ends are written as they stand: text mode would turn CR LF into CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  static TConsoleOutput output;
  the_output = &output;
  std::set_terminate(EndOnUncaughtException);
  return static_cast<int>(CatchInternalErrors([&] { return body(output); }, output));
}
