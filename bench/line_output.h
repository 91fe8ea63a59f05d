#pragma once
// The command line's output as a benchmark reads it: each line handed to a callback, nothing kept.
#include <functional>
#include <string_view>
#include <utility>

#include "setup_cli/cli_commands.h"

class TLineOutput final : public TCliOutput {
 public:
  explicit TLineOutput(std::function<void(std::string_view line)> on_line) : on_line_(std::move(on_line)) {}
  void Out(std::string_view text) override {
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      on_line_(text.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  void Error(std::string_view) override {}

 private:
  std::function<void(std::string_view line)> on_line_;
};
