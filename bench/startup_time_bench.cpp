// Start-up time of the setup program under Windows (Wine): from starting orvella-setup.exe to the
// moment its form is shown and drawn with both lists filled and the focus on the server field,
// with 200 startup commands in the startup keys and 300 top-level windows of 10 other programs on
// the desktop. Against two floors (bench/startup_floor.cpp), each one empty window of the form's
// size, started and shown the same way and ready when it is drawn and has the focus: any
// program's, which takes an input method, and the bar, one built like the program (its manifest,
// no input method). Each round starts the three in turn, in an order that changes from round to
// round; the medians are reported, one line per floor. The startup commands are removed again at
// the end; scripts/bench runs this in a Wine prefix of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/paired.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_windows.h"
#include "platform/win32/windows_api.h"
#include "setup_form/form1_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/focus.h"
#include "tests/support/host_files.h"
#include "tests/support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kStartupCommands = 200;
constexpr int kHolderProcesses = 10;
constexpr int kWindowsPerHolder = 30;
// Every start pays Wine's first-window set-up, which alone varies by tens of milliseconds from one
// start to the next: enough rounds that the medians hold still from one run to the next.
constexpr int kRounds = 31;
// The program is held to at most this many times the floor built like it.
constexpr double kBar = 1.3;
constexpr char kMarker[] = "ZStartupBench";
constexpr char kWindowClass[] = "ZStartupBenchWindow";

std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

struct TLocation {
  TRootKey root;
  const char* path;
  TRegistryView view;
};

// Four of the sixteen locations, in both views: 50 commands each.
constexpr TLocation kLocations[] = {
    {TRootKey::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", TRegistryView::Only64Bit},
    {TRootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", TRegistryView::Only64Bit},
    {TRootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", TRegistryView::Only32Bit},
    {TRootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce",
     TRegistryView::Only64Bit},
};

void PutStartupCommands(TRegistry& registry) {
  for (int i = 0; i < kStartupCommands; ++i) {
    const TLocation& location = kLocations[static_cast<std::size_t>(i) % std::size(kLocations)];
    auto key = registry.CreateKey(location.root, location.path, TKeyAccess::Write, location.view);
    if (!key.Ok()) continue;
    const std::string n = std::to_string(i);
    // A command that cannot be written is one fewer on the workstation measured.
    static_cast<void>(key.value->WriteString(std::string(kMarker) + "-" + n, "\"C:\\Program Files\\Vendor " + n +
                                                                              "\\Agent" + n + ".exe\" /background /minimized"));
  }
}

void RemoveStartupCommands(TRegistry& registry) {
  for (const TLocation& location : kLocations) {
    auto key = registry.OpenKey(location.root, location.path, TKeyAccess::ReadWrite, location.view);
    if (!key.Ok()) continue;
    for (const std::string& name : key.value->ValueNames().value) {
      if (name.starts_with(kMarker)) static_cast<void>(key.value->DeleteValue(name));  // best effort: a clean-up
    }
  }
}

// The first holder starts the others; they all end with it.
TChildProcess StartHolders(const std::string& holder) {
  return TChildProcess::Start(holder, TChildOptions::WithArguments(
                                          "--copies " + std::to_string(kHolderProcesses - 1) + " --many " +
                                          std::to_string(kWindowsPerHolder) + " " + kWindowClass + " \"Bench window \" 1"));
}

std::size_t CountHeldWindows() {
  TWin32Windows windows;
  const auto all = windows.TopLevelWindows();
  return static_cast<std::size_t>(std::count_if(
      all.begin(), all.end(), [](const TWindowInfo& window) { return window.class_name == kWindowClass; }));
}

// The started program's own window of the class and caption. Searching the whole desktop instead
// would ask the system about each of its hundreds of windows on every poll, loading the wineserver
// that the measured program needs itself.
HWND FindThreadWindow(DWORD thread_id, const char* window_class, const char* caption) {
  struct TSearch {
    const char* window_class;
    const char* caption;
    HWND found = nullptr;
  } search{window_class, caption};
  ::EnumThreadWindows(
      thread_id,
      [](HWND window, LPARAM context) -> BOOL {
        auto* wanted = reinterpret_cast<TSearch*>(context);
        char text[256] = {};
        if (::GetClassNameA(window, text, sizeof text) == 0 || std::strcmp(text, wanted->window_class) != 0) {
          return TRUE;
        }
        if (::GetWindowTextA(window, text, sizeof text) < 0 || std::strcmp(text, wanted->caption) != 0) return TRUE;
        wanted->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

struct TRun {
  double ready_ms = -1;  // negative: never became ready
  LRESULT startup_rows = 0;
};

// A started program, and when it was started.
struct TStarted {
  Clock::time_point start;
  TChildProcess process;
};

TStarted StartProgram(const std::string& path) {
  const Clock::time_point start = Clock::now();
  return {start, TChildProcess::Start(path)};
}

// Closes the program's window and waits for its end; one that does not end is killed.
void EndProgram(TStarted& started, HWND window) {
  if (window != nullptr) ::PostMessageA(window, WM_CLOSE, 0, 0);
  started.process.WaitForExit(10s);
  started.process.Kill();
}

// Polls until `ready` finds the started program's window ready; answers the window (null when it
// never became ready) and the time it took.
template <class Ready>
HWND WaitUntilReady(const TStarted& started, const char* window_class, const char* caption, Ready ready,
                    double& ready_ms) {
  HWND window = nullptr;
  const DWORD thread = started.process.ThreadId();
  // Every poll asks the wineserver, which the program under test needs too: not too often.
  WaitUntil(
      [&] {
        window = FindThreadWindow(thread, window_class, caption);
        if (window == nullptr || !::IsWindowVisible(window) || !ready(window, thread)) return false;
        ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - started.start).count();
        return true;
      },
      30s, 5ms);
  return window;
}

// Starts the program and polls until `ready` finds its window ready; then closes the window and
// waits for the program to end.
template <class Ready>
TRun TimeOneStart(const std::string& path, const char* window_class, const char* caption, Ready ready) {
  TRun run;
  TStarted started = StartProgram(path);
  if (!started.process.Started()) return run;
  HWND window = WaitUntilReady(started, window_class, caption, ready, run.ready_ms);
  if (window != nullptr) run.startup_rows = ::SendMessageA(::GetDlgItem(window, kBanlist), LB_GETCOUNT, 0, 0);
  EndProgram(started, window);
  return run;
}

// A second copy's start, to its exit, while a first copy shows its form: the time a user waits
// when starting the program again. Negative when a copy did not end within 10 s.
double TimeSecondCopy(const std::string& path) {
  TStarted started = StartProgram(path);
  if (!started.process.Started()) return -1;
  const bool ended = started.process.WaitForExit(10s).has_value();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started.start).count();
  EndProgram(started, nullptr);
  return ended ? ms : -1;
}

double Median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// The quarter, half and three-quarter marks of ours / floor over the pairs: how far one start
// strays from the next.
std::string FactorSpread(const std::vector<double>& ours, const std::vector<double>& floor) {
  std::vector<double> factors;
  for (std::size_t i = 0; i < ours.size() && i < floor.size(); ++i) factors.push_back(ours[i] / floor[i]);
  if (factors.empty()) return "none";
  std::sort(factors.begin(), factors.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", factors[factors.size() / 4], factors[factors.size() / 2],
                factors[factors.size() * 3 / 4]);
  return text;
}

}  // namespace

int main() {
  char own_path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, own_path, MAX_PATH);
  const std::string here = Directory(own_path);
  const std::string ours = WindowsPath(ORVELLA_SETUP_EXE);
  const std::string floor = here + "startup_floor.exe";
  const std::string floor_as_built = here + "startup_floor_as_built.exe";

  TWin32Registry registry;
  RemoveStartupCommands(registry);  // a run that was interrupted
  PutStartupCommands(registry);
  TChildProcess holders = StartHolders(here + "window_holder.exe");
  if (!holders.Started()) {
    std::fprintf(stderr, "startup time: the window holder could not be started\n");
    RemoveStartupCommands(registry);
    return 1;
  }
  const std::size_t wanted = static_cast<std::size_t>(kHolderProcesses) * kWindowsPerHolder;
  WaitUntil([&] { return CountHeldWindows() >= wanted; }, 60s, 50ms);

  const std::string form_caption(kForm1Caption);
  auto form_ready = [](HWND form, DWORD thread) {
    return FocusOf(thread) == ::GetDlgItem(form, kEdit1) && !WaitsToBeDrawn(form);
  };
  // The focus alone comes before the first paint: every side is ready once it is drawn too.
  auto floor_ready = [](HWND window, DWORD thread) { return FocusOf(thread) == window && !WaitsToBeDrawn(window); };
  struct TSide {
    std::function<TRun()> time;
    std::vector<double> times;
  };
  TSide sides[] = {
      {[&] { return TimeOneStart(ours, "OrvellaForm", form_caption.c_str(), form_ready); }, {}},
      {[&] { return TimeOneStart(floor, "OrvellaFloor", "Floor", floor_ready); }, {}},
      {[&] { return TimeOneStart(floor_as_built, "OrvellaFloor", "Floor as built", floor_ready); }, {}},
  };
  TSide& ours_side = sides[0];

  // Warm-up: the first start of each pays for loading what later starts find cached.
  for (TSide& side : sides) side.time();
  // Every order of the three in turn, so that each side goes first, between and last as often, and
  // none always inherits the same other's leftovers.
  std::size_t order[] = {0, 1, 2};
  LRESULT rows = 0;
  bool failed = false;
  for (int i = 0; i < kRounds && !failed; ++i) {
    for (std::size_t side : order) {
      const TRun run = sides[side].time();
      if (run.ready_ms < 0) {
        failed = true;
        break;
      }
      sides[side].times.push_back(run.ready_ms);
      if (side == 0) rows = run.startup_rows;
    }
    if (!std::next_permutation(std::begin(order), std::end(order))) std::sort(std::begin(order), std::end(order));
  }
  // A second copy while the first shows its form: it must end before it shows anything.
  std::vector<double> second_copy_times;
  if (!failed) {
    TStarted first = StartProgram(ours);
    double first_ms = -1;
    HWND form = first.process.Started() ? WaitUntilReady(first, "OrvellaForm", form_caption.c_str(), form_ready, first_ms) : nullptr;
    for (int i = 0; form != nullptr && i <= kRounds; ++i) {
      const double ms = TimeSecondCopy(ours);
      if (ms < 0) {
        failed = true;
        break;
      }
      if (i > 0) second_copy_times.push_back(ms);  // the first one is a warm-up
    }
    if (form == nullptr) failed = true;
    if (first.process.Started()) EndProgram(first, form);
  }
  const std::size_t held = CountHeldWindows();
  holders.Kill();
  RemoveStartupCommands(registry);
  if (failed || ours_side.times.empty()) {
    std::fprintf(stderr, "startup time: a program did not become ready\n");
    return 1;
  }

  const std::string figure = "start-up to a filled form, " + std::to_string(kStartupCommands) + " startup commands, " +
                             std::to_string(held) + " windows";
  const double ours_ms = Median(ours_side.times);
  ReportPair(figure + " (floor: one empty window)", {ours_ms, Median(sides[1].times)});
  const TPairedResult bar{ours_ms, Median(sides[2].times)};
  ReportPair(figure + " (floor: an empty window built like ours, no input method)", bar);
  const double factor = bar.ours_ms / bar.baseline_ms;
  std::printf("  %d rounds; %ld rows in the startup list; ours is %.2f x the floor built like ours (bar at most %.2g x): %s\n",
              kRounds, static_cast<long>(rows), factor, kBar, factor <= kBar ? "met" : "missed");
  std::printf("  ours / floor round by round, quartiles: one empty window %s; built like ours %s\n",
              FactorSpread(ours_side.times, sides[1].times).c_str(), FactorSpread(ours_side.times, sides[2].times).c_str());
  std::printf("  a second copy, from its start to its exit while the first shows its form: %.1f ms (median of %d)\n",
              Median(second_copy_times), kRounds);
  std::fflush(stdout);
  return 0;
}
