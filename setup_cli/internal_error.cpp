#include "setup_cli/internal_error.h"

#include <cstddef>
#include <new>
#include <system_error>

namespace {

// Appends to a buffer of fixed size; what does not fit is cut.
class TFixedText {
 public:
  explicit TFixedText(std::span<char> buffer) : buffer_(buffer) {}

  // A text of any origin (an exception's what()) stays one line: control bytes become '?'.
  TFixedText& operator<<(std::string_view text) {
    for (const char c : text) {
      if (size_ == buffer_.size()) break;
      const auto byte = static_cast<unsigned char>(c);
      buffer_[size_++] = byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    return *this;
  }
  std::size_t size() const { return size_; }
  // Room kept at the end for the line end, which is never cut.
  void EndLine() {
    if (buffer_.size() < 2) return;
    if (size_ > buffer_.size() - 2) size_ = buffer_.size() - 2;
    buffer_[size_++] = '\r';
    buffer_[size_++] = '\n';
  }
  std::string_view View() const { return {buffer_.data(), size_}; }

 private:
  std::span<char> buffer_;
  std::size_t size_ = 0;
};

// An exception's own text, as long as a line may sensibly be.
constexpr std::size_t kMaxWhat = 300;

std::string_view Cut(const char* text) {
  if (text == nullptr) return {};
  std::string_view view(text);
  return view.substr(0, kMaxWhat);
}

}  // namespace

std::string_view InternalErrorLine(std::exception_ptr failure, std::span<char> buffer) noexcept {
  TFixedText line(buffer);
  line << "orvella-setup-cli: internal error (";
  try {
    if (failure) std::rethrow_exception(failure);
    line << "the program was ended by its runtime";
  } catch (const std::bad_alloc&) {
    line << "out of memory";
  } catch (const std::system_error& error) {
    // A thread that cannot start, or a lock of the runtime's that failed.
    line << "a call to the system failed: " << Cut(error.what());
  } catch (const std::exception& error) {
    line << Cut(error.what());
  } catch (...) {
    line << "an exception of no known type";
  }
  line << "). The command stopped here: what it did before is printed above and written in the change log.";
  line.EndLine();
  return line.View();
}

void ReportInternalError(std::exception_ptr failure, TCliOutput& output) noexcept {
  char buffer[512];
  const std::string_view line = InternalErrorLine(std::move(failure), buffer);
  try {
    output.Error(line);
  } catch (...) {
    // The line could not be said; the exit code still tells.
  }
}
