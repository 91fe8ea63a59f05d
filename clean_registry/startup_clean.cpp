#include "clean_registry/startup_clean.h"

#include <algorithm>
#include <string>

#include "ProcessViewer/process_viewer.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kProtectedWords[] = {"orvella", "explorer"};
constexpr std::string_view kProgramExtension = ".exe";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<std::string> ProgramToClean(std::string_view text, const TKeepList& KeepListBox) {
  if (std::any_of(std::begin(kProtectedWords), std::end(kProtectedWords),
                  [&](std::string_view word) { return Contains(text, word); })) {
    return std::nullopt;
  }
  if (std::find(KeepListBox.begin(), KeepListBox.end(), text) != KeepListBox.end()) return std::nullopt;
  const auto exe = text.find(kProgramExtension);
  if (exe == std::string_view::npos) return std::nullopt;
  // Whatever follows the first ".exe" (a closing quote, switches, a second program) is dropped.
  return std::string(text.substr(0, exe + kProgramExtension.size()));
}

void CleanStartupEntry(TRegistryKey& key, std::string_view value_name, const TKeepList& KeepListBox) {
  // Read again: an earlier run for the same value may have deleted it already.
  auto data = key.ReadString(value_name);
  if (!data) return;
  const auto program = ProgramToClean(ToLowerAscii(*data), KeepListBox);
  if (!program) return;
  if (IsProgramRunning(*program)) TerminateProgram(*program, true);
  // A deletion that fails is not reported: the value stays, and a further run of the step for it
  // meets it again.
  static_cast<void>(key.DeleteValue(value_name));
}
