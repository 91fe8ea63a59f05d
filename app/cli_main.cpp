// The console program's entry: the real platform services and the command line. Output is UTF-8,
// every line ended by CR LF, unchanged when redirected to a file or a pipe; a console is given the
// characters themselves (UTF-16), whatever its code page, which the program never changes.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "setup_cli/cli_commands.h"

namespace {

// One of the program's output streams: bytes to a file or a pipe, characters to a console.
class TOutputStream {
 public:
  TOutputStream(std::FILE* file, DWORD handle_id) : file_(file), handle_(::GetStdHandle(handle_id)) {
    DWORD mode = 0;
    console_ = handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle_, &mode) != 0;
  }

  // False when the text did not reach the file, pipe or console whole.
  bool Write(std::string_view text) {
    if (!console_) {
      // UTF-8 as it is; before Windows 10 1903 the text is in the legacy code page and converted.
      const std::string converted = TextIsUtf8() ? std::string() : AnsiToUtf8(text);
      const std::string_view bytes = TextIsUtf8() ? text : std::string_view(converted);
      const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
      return std::fflush(file_) == 0 && written;
    }
    // A character cut between two writes (rows go out a part at a time) waits for its rest.
    pending_.append(text);
    const std::size_t whole = TextIsUtf8() ? WholeUtf8Prefix(pending_) : pending_.size();
    const bool written = WriteConsole(AnsiToWide(std::string_view(pending_).substr(0, whole)));
    pending_.erase(0, whole);
    return written;
  }

  // What is left of a character cut off at the end is no character: it shows as one replacement.
  bool Finish() {
    if (!console_ || pending_.empty()) return true;
    const bool written = WriteConsole(AnsiToWide(pending_));
    pending_.clear();
    return written;
  }

 private:
  bool WriteConsole(std::u16string_view text) const {
    // The console takes a bounded piece at a time; a surrogate pair stays in one piece.
    constexpr std::size_t kPiece = 8192;
    while (!text.empty()) {
      std::size_t length = std::min(text.size(), kPiece);
      if (length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
      DWORD written = 0;
      if (!::WriteConsoleW(handle_, text.data(), static_cast<DWORD>(length), &written, nullptr) || written == 0) {
        return false;
      }
      text.remove_prefix(std::min<std::size_t>(written, length));
    }
    return true;
  }

  std::FILE* file_;
  HANDLE handle_;
  bool console_ = false;
  std::string pending_;
};

class TConsoleOutput final : public TCliOutput {
 public:
  ~TConsoleOutput() override {
    static_cast<void>(out_.Finish());
    static_cast<void>(error_.Finish());
  }

  void Out(std::string_view text) override {
    if (!out_.Write(text)) out_failed_ = true;
  }
  void Error(std::string_view text) override { static_cast<void>(error_.Write(text)); }
  bool OutFailed() const override { return out_failed_; }
  // What was printed is flushed already. The process ends here without a word to the libraries
  // loaded in it: a reader blocked in a call to another process may hold a lock their unloading
  // would wait for.
  void EndWithReadersBlocked(TExitCode code) override {
    static_cast<void>(out_.Finish());
    static_cast<void>(error_.Finish());
    static_cast<void>(std::fflush(nullptr));
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  }

 private:
  TOutputStream out_{stdout, STD_OUTPUT_HANDLE};
  TOutputStream error_{stderr, STD_ERROR_HANDLE};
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
