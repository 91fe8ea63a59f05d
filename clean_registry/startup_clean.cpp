#include "clean_registry/startup_clean.h"

#include <algorithm>
#include <string>

#include "ProcessViewer/process_viewer.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kProtectedWords[] = {"orvella", "explorer"};
constexpr std::string_view kProgramExtension = ".exe";
// Where setup writes the product's start entry: HKLM's RunServices key itself, in the 32-bit view.
constexpr std::string_view kOwnStartKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr std::string_view kOwnStartValue = "orvellaserve";

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<std::string_view> ProtectedWordIn(std::string_view text) {
  for (std::string_view word : kProtectedWords) {
    if (Contains(text, word)) return word;
  }
  return std::nullopt;
}

std::optional<std::string> ProgramToClean(std::string_view text, const TKeepList& KeepListBox) {
  if (ProtectedWordIn(text)) return std::nullopt;
  if (std::find(KeepListBox.begin(), KeepListBox.end(), text) != KeepListBox.end()) return std::nullopt;
  if (!Contains(text, kProgramExtension)) return std::nullopt;
  return ProgramOfRow(text);
}

std::string ProgramOfRow(std::string_view row) {
  const auto exe = row.find(kProgramExtension);
  if (exe == std::string_view::npos) return {};
  // Whatever follows the first ".exe" (a closing quote, switches, a second program) is dropped.
  return std::string(row.substr(0, exe + kProgramExtension.size()));
}

bool IsOwnStartEntry(const TStartupEntry& entry, std::string_view own_start_command) {
  return entry.root == TRootKey::LocalMachine && entry.view == TRegistryView::Only32Bit &&
         EqualsIgnoreCase(entry.path, kOwnStartKey) && EqualsIgnoreCase(entry.value_name, kOwnStartValue) &&
         !own_start_command.empty() && entry.row == ToLowerAscii(own_start_command);
}

bool StrictlyCleaned(const TStartupEntry& entry, const TKeepList& KeepListBox, std::string_view own_start_command) {
  if (std::find(KeepListBox.begin(), KeepListBox.end(), entry.row) != KeepListBox.end()) return false;
  return !IsOwnStartEntry(entry, own_start_command);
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
