#include "app/console_entry.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "platform/win32/win32_user_hives.h"
#include "platform/win32/windows_api.h"
#include "setup_cli/internal_error.h"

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
  void Finish() {
    if (!console_ || pending_.empty()) return;
    static_cast<void>(WriteConsole(AnsiToWide(pending_)));
    pending_.clear();
  }

 private:
  bool WriteConsole(std::u16string_view text) const {
    // The console takes a bounded piece at a time; a surrogate pair stays in one piece.
    constexpr std::size_t kPiece = 8192;
    while (!text.empty()) {
      std::size_t length = std::min(text.size(), kPiece);
      if (length < text.size() && text[length - 1] >= 0xD800 && text[length - 1] <= 0xDBFF) --length;
      DWORD written = 0;
      const auto* units = reinterpret_cast<const wchar_t*>(text.data());
      if (!::WriteConsoleW(handle_, units, static_cast<DWORD>(length), &written, nullptr) || written == 0) {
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
  void Out(std::string_view text) override {
    if (stopped_.load()) return;
    if (!out_.Write(text)) out_failed_ = true;
  }
  void Error(std::string_view text) override {
    if (!stopped_.load()) static_cast<void>(error_.Write(text));
  }
  // The console stopped the command: what it would print from here on is not what it did.
  void Stop() { stopped_.store(true); }
  bool OutFailed() const override { return out_failed_; }
  // What was printed is flushed already. The process ends here without a word to the libraries
  // loaded in it: a reader blocked in a call to another process may hold a lock their unloading
  // would wait for.
  void EndWithReadersBlocked(TExitCode code) override {
    Finish();
    EndNow(code);
  }

  void Finish() {
    out_.Finish();
    error_.Finish();
  }

  static void EndNow(TExitCode code) {
    static_cast<void>(std::fflush(nullptr));
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  }

 private:
  TOutputStream out_{stdout, STD_OUTPUT_HANDLE};
  TOutputStream error_{stderr, STD_ERROR_HANDLE};
  bool out_failed_ = false;
  std::atomic<bool> stopped_{false};
};

TConsoleOutput* the_output = nullptr;

// What the runtime calls for an exception that nothing caught (one thrown out of a thread, a
// destructor or a function that may not throw) instead of its abort. The process ends as a
// blocked reader's does: the libraries are not told, as their unloading might wait.
[[noreturn]] void EndOnUncaughtException() noexcept {
  if (the_output != nullptr) {
    ReportInternalError(std::current_exception(), *the_output);
    the_output->Finish();
  }
  TConsoleOutput::EndNow(TExitCode::Internal);
  std::_Exit(static_cast<int>(TExitCode::Internal));
}

// Ctrl+C, Ctrl+Break or the console's window closed, on a thread the system starts for it: the
// running command's log gets its exit line, and the process ends at once with the code it would
// have ended with without this handler. The command's work is left as the stop finds it, as the
// system's own end would leave it (a clean deletes nothing before its backup is on the disk). The
// streams are not flushed here: every write flushes itself, and one blocked on a pipe would hold
// the stop.
std::optional<TConsoleStop> StopOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return TConsoleStop::CtrlC;
    case CTRL_BREAK_EVENT: return TConsoleStop::CtrlBreak;
    case CTRL_CLOSE_EVENT: return TConsoleStop::ConsoleClosed;
    default: return std::nullopt;  // a sign-off or shutdown: the system's own way
  }
}

std::uint32_t EndOutputForStop(TConsoleStop stop) noexcept {
  if (the_output != nullptr) the_output->Stop();
  return RecordConsoleStop(stop);
}

// The stop's first step, before the user hives are unloaded under the running command (see
// platform/win32/win32_user_hives.h): a step that then meets its user's hive gone would print and
// log a failure that the stop made ("the key cannot be opened"). Nothing is printed after it, and
// the exit line is the log's last.
void EndOutputBeforeHivesGo(DWORD event) noexcept {
  if (const std::optional<TConsoleStop> stop = StopOf(event)) static_cast<void>(EndOutputForStop(*stop));
}

BOOL WINAPI OnConsoleStop(DWORD event) {
  const std::optional<TConsoleStop> stop = StopOf(event);
  if (!stop) return FALSE;
  ::TerminateProcess(::GetCurrentProcess(), EndOutputForStop(*stop));
  return TRUE;
}

}  // namespace

int RunConsoleEntry(const std::function<TExitCode(TCliOutput& output)>& body) noexcept {
  // Line ends are written as they stand: text mode would turn CR LF into CR CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  static TConsoleOutput output;
  the_output = &output;
  std::set_terminate(EndOnUncaughtException);
  // First of the program's handlers: the system calls the last one set first, so that the user
  // hives' unload (see platform/win32/win32_user_hives.cpp) goes before the end; the output ends
  // and the exit line is logged before that unload.
  ::SetConsoleCtrlHandler(OnConsoleStop, TRUE);
  SetBeforeHivesStop(EndOutputBeforeHivesGo);
  const TExitCode code = CatchInternalErrors([&] { return body(output); }, output);
  output.Finish();
  return static_cast<int>(code);
}
