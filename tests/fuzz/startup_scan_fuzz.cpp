// The startup scanner over any value data in the startup locations of the in-memory registry:
// the rows it lists, and the clean decision, against an in-memory desktop whose programs have
// names of any bytes.
//
// Properties: listing changes nothing, and its distinct rows are exactly the lower-cased texts of
// the values that name an extension. A clean scan gives the same rows; it deletes exactly the
// values that name ".exe" and are neither protected nor kept, and ends only processes of the
// programs those values name. A scan of every command lists the scanner's rows and one more for
// each other value with a command; the strict rule takes exactly its values that are neither kept
// nor the product's own start entry, and a strict plan holds exactly those values, each to be
// deleted only from a key undo restores.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "clean_registry/startup_clean.h"
#include "clean_registry/startup_locations.h"
#include "clean_registry/startup_scan.h"
#include "reversible_clean/clean_plan.h"
#include "reversible_clean/startup_backup.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_registry.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_service.h"

namespace {

constexpr std::array<std::uint32_t, 6> kTypes = {kRegSz, kRegExpandSz, kRegBinary, kRegDword, kRegMultiSz, kRegNone};
constexpr std::array<TRegistryView, 3> kViews = {TRegistryView::Native, TRegistryView::Only32Bit,
                                                 TRegistryView::Only64Bit};
constexpr std::array<std::string_view, 3> kSubkeys = {"", "Group", "group"};
constexpr std::array<TMemoryDesktop::TEnding, 5> kEndings = {
    TMemoryDesktop::TEnding::Normal, TMemoryDesktop::TEnding::DenyOpen, TMemoryDesktop::TEnding::RefuseTermination,
    TMemoryDesktop::TEnding::Survive, TMemoryDesktop::TEnding::Restart};

struct TEntry {
  TRootKey root;
  std::string path;
  TRegistryView view;
  std::string name;
};

struct TProgram {
  std::string exe_name;
  TMemoryDesktop::TEnding ending;
  int windows;
};

struct TScene {
  std::vector<TEntry> entries;
  std::vector<std::uint32_t> types;
  std::vector<std::string> data;
  std::vector<TProgram> programs;
  TKeepList keep;
};

// The product's start entry as setup writes it, for an install folder D:\Orvella.
constexpr std::string_view kOwnStart = "D:\\Orvella\\orvellaserve9x.exe";
constexpr std::string_view kOwnStartKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServices";

TScene MakeScene(FuzzedDataProvider& input) {
  TScene scene;
  // Often the product's own start entry, or one that only looks like it.
  if (input.ConsumeBool()) {
    scene.entries.push_back({TRootKey::LocalMachine, std::string(kOwnStartKey), input.PickValueInArray(kViews),
                             input.ConsumeBool() ? "orvellaserve" : "OrvellaServe"});
    scene.types.push_back(kRegSz);
    scene.data.push_back(input.ConsumeBool() ? std::string(kOwnStart) : input.ConsumeRandomLengthString(40));
  }
  const int values = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < values; ++i) {
    const TStartupLocation& location =
        StartupLocations[input.ConsumeIntegralInRange<std::size_t>(0, StartupLocations.size() - 1)];
    std::string path(location.path);
    const std::string_view subkey = input.PickValueInArray(kSubkeys);
    if (!subkey.empty()) path += "\\" + std::string(subkey);
    // A value name ends at a NUL: the registry's calls take no name with one inside.
    scene.entries.push_back(
        {location.root, path, input.PickValueInArray(kViews), std::string(UpToNul(input.ConsumeRandomLengthString(8)))});
    scene.types.push_back(input.PickValueInArray(kTypes));
    scene.data.push_back(input.ConsumeRandomLengthString(200));
  }
  const int programs = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < programs; ++i) {
    scene.programs.push_back(
        {input.ConsumeRandomLengthString(40), input.PickValueInArray(kEndings), input.ConsumeIntegralInRange(0, 2)});
  }
  const int kept = input.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < kept; ++i) {
    // A kept row is often a command exactly as the list shows it.
    if (!scene.data.empty() && input.ConsumeBool()) {
      scene.keep.push_back(ToLowerAscii(UpToNul(scene.data[input.ConsumeIntegralInRange<std::size_t>(0, scene.data.size() - 1)])));
    } else {
      scene.keep.push_back(input.ConsumeRandomLengthString(40));
    }
  }
  return scene;
}

void Build(const TScene& scene, TMemoryRegistry& registry, TMemoryDesktop& desktop, std::vector<std::uint32_t>& ids) {
  for (std::size_t i = 0; i < scene.entries.size(); ++i) {
    const TEntry& entry = scene.entries[i];
    auto key = registry.CreateKey(entry.root, entry.path, TKeyAccess::Write, entry.view);
    Check(key.Ok() && !key.value->SetValue(entry.name, scene.types[i], scene.data[i]).Failed(), "the value is stored");
  }
  for (const TProgram& program : scene.programs) {
    const std::uint32_t id = desktop.AddProcess(program.exe_name, program.ending);
    for (int w = 0; w < program.windows; ++w) desktop.AddWindow(id, "w");
    ids.push_back(id);
  }
}

std::optional<TRegistryValue> Query(TRegistry& registry, const TEntry& entry) {
  auto key = registry.OpenKey(entry.root, entry.path, TKeyAccess::Read, entry.view);
  if (!key.Ok()) return std::nullopt;
  auto value = key.value->QueryValue(entry.name);
  Check(value.Ok(), "a stored value can be queried");
  return value.value;
}

std::vector<std::optional<TRegistryValue>> ReadBack(const TScene& scene, TRegistry& registry) {
  std::vector<std::optional<TRegistryValue>> values;
  for (const TEntry& entry : scene.entries) {
    values.push_back(Query(registry, entry));
    Check(values.back().has_value(), "listing deletes nothing");
  }
  return values;
}

bool NamesAnExtension(std::string_view lower) {
  return std::any_of(StartupExtensions.begin(), StartupExtensions.end(),
                     [&](std::string_view extension) { return lower.find(extension) != std::string_view::npos; });
}

// The clean decision, from the rule: the text names ".exe" and holds neither protected word, and
// no kept row equals it.
bool ToBeDeleted(const std::string& lower, const TKeepList& keep) {
  if (!NamesAnExtension(lower)) return false;  // gives no row, so never cleaned
  if (lower.find("orvella") != std::string::npos || lower.find("explorer") != std::string::npos) return false;
  if (std::find(keep.begin(), keep.end(), lower) != keep.end()) return false;
  return lower.find(".exe") != std::string::npos;
}

bool SameValue(const TStartupEntry& a, const TStartupEntry& b) {
  return a.key == b.key && a.view == b.view && a.value_name == b.value_name;
}

// The strict rule from its terms: not kept, and not the product's own start entry (that value of
// HKLM's RunServices key itself, in the 32-bit view, holding the command setup writes).
bool StrictlyTaken(const TStartupEntry& entry, const TKeepList& keep) {
  if (std::find(keep.begin(), keep.end(), entry.row) != keep.end()) return false;
  const bool own = entry.root == TRootKey::LocalMachine && entry.view == TRegistryView::Only32Bit &&
                   EqualsIgnoreCase("\\" + entry.path, kOwnStartKey) &&
                   EqualsIgnoreCase(entry.value_name, "orvellaserve") && entry.row == ToLowerAscii(kOwnStart);
  return !own;
}

void CheckEveryCommand(const TScene& scene, const std::vector<std::optional<TRegistryValue>>& values,
                       const std::vector<std::string>& rows) {
  const std::vector<TStartupEntry> every = ListStartupEntries(TStartupScope::Every);
  std::set<std::string> expected;
  for (const auto& value : values) {
    const auto text = RegistryText(*value);
    if (text && !text->empty()) expected.insert(ToLowerAscii(*text));
  }
  std::set<std::string> listed;
  std::vector<std::string> scanner_rows;
  std::vector<const TStartupEntry*> taken;
  for (const TStartupEntry& entry : every) {
    Check(!entry.row.empty() && !HasUpperAscii(entry.row), "a command's row is lower-cased and not empty");
    Check(entry.names_extension == NamesAnExtension(entry.row), "a row is marked by whether it names an extension");
    if (entry.names_extension) scanner_rows.push_back(entry.row);
    listed.insert(entry.row);
    const bool strict = StrictlyCleaned(entry, scene.keep, kOwnStart);
    Check(strict == StrictlyTaken(entry, scene.keep), "the strict rule takes every value not kept but the product's own");
    if (strict && (taken.empty() || !SameValue(*taken.back(), entry))) taken.push_back(&entry);
  }
  Check(scanner_rows == rows, "a scan of every command gives the scanner's rows, in order, among its own");
  Check(listed == expected, "a scan of every command lists every value that holds a command");

  const std::vector<TCleanTarget> plan =
      PlanStartupClean(scene.keep, TCleanRule{true, std::string(kOwnStart)}, every, [](std::string_view) {
        return std::optional<std::string>();
      });
  Check(plan.size() == taken.size(), "a strict plan holds each value the rule takes, once");
  for (std::size_t i = 0; i < plan.size() && i < taken.size(); ++i) {
    Check(SameValue(plan[i].entry, *taken[i]), "a strict plan holds the values in the scan's order");
    Check(plan[i].left_because || IsUndoKey(plan[i].entry.root, plan[i].entry.path),
          "a strict clean deletes only from keys undo restores");
    Check(plan[i].program == ProgramOfRow(plan[i].entry.row), "a strict plan ends only the program a row names");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const TScene scene = MakeScene(input);

  // Listing.
  TMemoryRegistry listed;
  TMemoryDesktop listed_desktop;
  std::vector<std::uint32_t> listed_ids;
  Build(scene, listed, listed_desktop, listed_ids);
  std::vector<std::string> rows;
  {
    TScopedService<TRegistry, &InstallRegistry> registry(listed);
    TScopedService<TWindows, &InstallWindows> windows(listed_desktop);
    TScopedService<TProcesses, &InstallProcesses> processes(listed_desktop);
    rows = ScanStartupEntries(nullptr, false);
    CheckEveryCommand(scene, ReadBack(scene, listed), rows);
  }
  std::set<std::string> expected_rows;
  std::vector<std::optional<TRegistryValue>> values;
  for (const TEntry& entry : scene.entries) {
    values.push_back(Query(listed, entry));
    Check(values.back().has_value(), "listing deletes nothing");
    const auto text = RegistryText(*values.back());
    if (text && NamesAnExtension(ToLowerAscii(*text))) expected_rows.insert(ToLowerAscii(*text));
  }
  Check(listed_desktop.TerminatedProcesses().empty(), "listing ends no process");
  for (const std::string& row : rows) {
    Check(!HasUpperAscii(row) && row.find('\0') == std::string::npos, "a row is lower-cased text without a NUL");
  }
  Check(std::set<std::string>(rows.begin(), rows.end()) == expected_rows,
        "the rows are the lower-cased texts that name an extension");

  // Cleaning the same registry and desktop.
  TMemoryRegistry cleaned;
  TMemoryDesktop cleaned_desktop;
  std::vector<std::uint32_t> ids;
  Build(scene, cleaned, cleaned_desktop, ids);
  {
    TScopedService<TRegistry, &InstallRegistry> registry(cleaned);
    TScopedService<TWindows, &InstallWindows> windows(cleaned_desktop);
    TScopedService<TProcesses, &InstallProcesses> processes(cleaned_desktop);
    Check(ScanStartupEntries(&scene.keep, true) == rows, "a clean scan gives the rows a listing gives");
  }
  std::vector<std::string> programs_of_deleted;
  for (std::size_t i = 0; i < scene.entries.size(); ++i) {
    const auto text = RegistryText(*values[i]);
    const std::string lower = text ? ToLowerAscii(*text) : std::string();
    const bool deleted = text && ToBeDeleted(lower, scene.keep);
    Check(Query(cleaned, scene.entries[i]).has_value() != deleted,
          "a clean scan deletes exactly the unprotected, unkept values that name a program");
    if (deleted) programs_of_deleted.push_back(lower.substr(0, lower.find(".exe") + 4));
  }
  for (std::uint32_t id : cleaned_desktop.TerminatedProcesses()) {
    // A restarted program's new processes carry ids of their own and the name of the first.
    const auto at = std::find(ids.begin(), ids.end(), id);
    if (at == ids.end()) continue;
    const std::string exe = ToUpperAscii(UpToNul(scene.programs[static_cast<std::size_t>(at - ids.begin())].exe_name));
    Check(std::any_of(programs_of_deleted.begin(), programs_of_deleted.end(),
                      [&](const std::string& program) { return ExeNameMatches(exe, ProgramKey(program)); }),
          "only processes of programs whose values were deleted are ended");
  }
  return 0;
}
