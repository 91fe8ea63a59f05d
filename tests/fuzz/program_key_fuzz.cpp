// The program key and the file-name match over any name and executable names: the lookup that
// decides which processes a clean scan ends.
//
// Properties: a key holds no separator, quotation mark or small letter, and is its own key; a
// folder before a name does not change its key; a name matches its key, alone or after a "\",
// and a match is the whole name or a whole last part of it. On an in-memory desktop a program
// runs exactly when a process of a matching name has a window, and ending all its instances ends
// exactly those. The match by the system's rule for file names takes every name the ASCII one takes
// where both are text, either way round, and the desktop's spelling of a name agrees with it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "platform/file_name.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_upcase.h"
#include "platform/text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scoped_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(300);

  const std::string key = ProgramKey(name);
  Check(key.find_first_of("\\:\"") == std::string::npos, "a key holds no separator and no quotation mark");
  Check(key.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos, "a key holds no small letter");
  Check(ProgramKey(key) == key, "a key is its own key");
  if (name.find_first_of("\\:") == std::string::npos) {
    Check(ProgramKey("C:\\Program Files\\" + name) == key, "the folder before a name does not change its key");
  }
  Check(ExeNameMatches(key, key) == !key.empty(), "a name matches its own key");
  Check(ExeNameMatches("C:\\DIR\\" + key, key) == !key.empty(), "a path matches the key of its file name");
  Check(!ExeNameMatches(key, ""), "an empty key matches nothing");

  std::vector<std::string> exe_names;
  const int processes = input.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < processes; ++i) exe_names.push_back(input.ConsumeRandomLengthString(300));
  for (const std::string& exe : exe_names) {
    const std::string upper = ToUpperAscii(exe);
    if (!ExeNameMatches(upper, key)) continue;
    Check(upper.ends_with(key) &&
              (upper.size() == key.size() || upper[upper.size() - key.size() - 1] == '\\'),
          "a match is the whole name or its whole last part");
  }

  // The same decisions on a desktop: each process holds one window.
  TMemoryDesktop desktop;
  TScopedService<TWindows, &InstallWindows> windows(desktop);
  TScopedService<TProcesses, &InstallProcesses> installed(desktop);
  std::vector<std::uint32_t> ids;
  bool any_matches = false;
  for (const std::string& exe : exe_names) {
    ids.push_back(desktop.AddProcess(exe));
    desktop.AddWindow(ids.back(), "window");
    any_matches = any_matches || ExeNameMatches(ToUpperAscii(UpToNul(exe)), key);
  }
  for (const std::string& exe : exe_names) {
    const bool by_file = ExeNameMatchesFile(exe, key);
    if (FileNameUnits(exe) && FileNameUnits(key) && ExeNameMatches(ToUpperAscii(exe), key)) {
      Check(by_file, "the system's rule takes every name the ASCII one takes");
    }
    Check(desktop.FileNamesEqual(exe, name) == desktop.FileNamesEqual(name, exe), "equal either way round");
    Check(desktop.FileNamesEqual(exe, name) == (SystemUpcasedName(exe) == SystemUpcasedName(name)),
          "the desktop spells names as it compares them");
  }
  Check(IsProgramRunning(name) == (!name.empty() && any_matches), "a program runs when a process of its name does");
  Check(TerminateProgram(name, true) == !name.empty(), "every instance of a program that can be ended is ended");
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const bool matches = !name.empty() && ExeNameMatches(ToUpperAscii(UpToNul(exe_names[i])), key);
    Check(desktop.IsRunning(ids[i]) != matches, "exactly the processes of the program are ended");
  }
  return 0;
}
