// The startup scanner over any value data in the startup locations of the in-memory registry:
// the rows it lists, and the clean decision, against an in-memory desktop whose programs have
// names of any bytes.
//
// Properties: listing changes nothing, and its distinct rows are exactly the lower-cased texts of
// the values that name an extension. A clean scan gives the same rows; it deletes exactly the
// values that name ".exe" and are neither protected nor kept, and ends only processes of the
// programs those values name.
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
#include "clean_registry/startup_locations.h"
#include "clean_registry/startup_scan.h"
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

TScene MakeScene(FuzzedDataProvider& input) {
  TScene scene;
  const int values = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < values; ++i) {
    const TStartupLocation& location =
        StartupLocations[input.ConsumeIntegralInRange<std::size_t>(0, StartupLocations.size() - 1)];
    std::string path(location.path);
    const std::string_view subkey = input.PickValueInArray(kSubkeys);
    if (!subkey.empty()) path += "\\" + std::string(subkey);
    scene.entries.push_back({location.root, path, input.PickValueInArray(kViews), input.ConsumeRandomLengthString(8)});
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
