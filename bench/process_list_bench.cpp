// What one process snapshot per refresh saves over one snapshot per window: RefreshProcessList
// against the refresh that takes a new Toolhelp snapshot for every window and walks it to the
// window's process, on the same desktop in one run. Under Windows (Wine) the desktop holds copies
// of tests/programs/window_holder: 50, 200 and 800 windows spread over 20 processes. Both sides
// build the same rows; the baseline repeats the old refresh call for call.
#include <cstdio>
#include <string>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "bench/paired.h"
#include "platform/memory/memory_desktop.h"
#include "platform/processes.h"
#include "platform/text.h"
#include "platform/top_level_windows.h"

#ifdef _WIN32
#include <chrono>

#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_windows.h"
#include "platform/win32/windows_api.h"
#include "tests/support/child_process.h"
#include "tests/support/wait.h"

#include <tlhelp32.h>
#endif

namespace {

constexpr int kProcesses = 20;
constexpr int kWindowCounts[] = {50, 200, 800};

std::vector<TProcessInfo> g_baseline_rows;

// The baseline on the in-memory desktop: the same rows, with a snapshot of all processes taken
// for every window.
void RefreshWithOneSnapshotPerWindowInMemory() {
  g_baseline_rows.clear();
  for (const TWindowInfo& window : Windows().TopLevelWindows()) {
    std::string exe_name;
    for (const TProcessEntry& entry : Processes().Snapshot()) {
      if (entry.process_id == window.process_id) {
        exe_name = entry.exe_name;
        break;
      }
    }
    g_baseline_rows.push_back({ToUpperAscii(exe_name), window.text.substr(0, kMaxWindowText), window.visible,
                               window.handle, window.class_name.substr(0, kMaxWindowText), window.thread_id,
                               window.process_id});
  }
}

#ifdef _WIN32
// The baseline on the real desktop, call for call as the refresh once was: per window, its text
// and class into 256-byte buffers, its thread and process, and a fresh process snapshot walked
// until the window's process is met.
std::string ExeNameFromOwnSnapshot(HWND window) {
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  std::string name;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return name;
  tagPROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL delivered = ::Process32First(snapshot, &entry); delivered; delivered = ::Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == process_id) {
      name = entry.szExeFile;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return name;
}

BOOL CALLBACK AddBaselineRow(HWND window, LPARAM) {
  char text[256] = {};
  char class_name[256] = {};
  ::GetWindowTextA(window, text, 255);
  ::GetClassNameA(window, class_name, 255);
  const DWORD thread_id = ::GetWindowThreadProcessId(window, nullptr);
  std::string exe_name = ExeNameFromOwnSnapshot(window);
  const bool visible = ::IsWindowVisible(window) != FALSE;
  DWORD process_id = 0;
  ::GetWindowThreadProcessId(window, &process_id);
  g_baseline_rows.push_back({ToUpperAscii(exe_name), text, visible,
                             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)), class_name,
                             thread_id, process_id});
  return TRUE;
}

void RefreshWithOneSnapshotPerWindowOnTheDesktop() {
  g_baseline_rows.clear();
  ::EnumWindows(AddBaselineRow, 0);
}
#endif

// False when the two refreshes built different rows: their times then compare nothing.
bool Measure(const std::string& label, int windows, int repetitions, void (*baseline)()) {
  const TPairedResult result = MeasurePair(repetitions, [] { RefreshProcessList(); }, baseline);
  const std::string difference = FirstDifference(ProcessList(), g_baseline_rows);
  ReportPair("process list refresh, " + std::to_string(windows) + " windows / " + std::to_string(kProcesses) +
                 " processes (" + label + ")",
             result, difference);
  if (!difference.empty()) return false;
  // Where our time goes: reading the windows, and the one snapshot.
  const TPairedResult parts = MeasurePair(
      repetitions, [] { Windows().TopLevelWindows(); }, [] { Processes().Snapshot(); });
  std::printf("  %zu windows listed; ours %.4f ms per window, baseline %.4f ms per window; "
              "reading the windows %.3f ms, one snapshot %.3f ms\n",
              ProcessList().size(), result.ours_ms / static_cast<double>(ProcessList().size()),
              result.baseline_ms / static_cast<double>(ProcessList().size()), parts.ours_ms, parts.baseline_ms);
  std::fflush(stdout);
  return true;
}

bool RunInMemory() {
  bool agreed = true;
  for (int windows : kWindowCounts) {
    TMemoryDesktop desktop;
    InstallWindows(&desktop);
    InstallProcesses(&desktop);
    // Processes of the system around those of the program, as on a real desktop.
    for (int i = 0; i < 80; ++i) desktop.AddProcess("service" + std::to_string(i) + ".exe");
    std::vector<std::uint32_t> owners;
    for (int i = 0; i < kProcesses; ++i) owners.push_back(desktop.AddProcess("holder.exe"));
    for (int i = 0; i < windows; ++i) {
      desktop.AddWindow(owners[static_cast<std::size_t>(i % kProcesses)], "window " + std::to_string(i));
    }
    agreed = Measure("in-memory", windows, 15, RefreshWithOneSnapshotPerWindowInMemory) && agreed;
    InstallWindows(nullptr);
    InstallProcesses(nullptr);
  }
  return agreed;
}

#ifdef _WIN32
// Starts kProcesses holders sharing the windows between them, and waits (bounded) until all of
// them are listed. The holders end when the answer goes; empty when they did not all start.
std::vector<TChildProcess> StartHolders(TWindows& windows, const std::string& window_class, int count) {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string holder(path);
  holder.resize(holder.find_last_of("\\/") + 1);
  holder.append("window_holder.exe");
  std::vector<TChildProcess> started;
  for (int i = 0; i < kProcesses; ++i) {
    const int share = count / kProcesses + (i < count % kProcesses ? 1 : 0);
    started.push_back(TChildProcess::Start(
        holder, TChildOptions::WithArguments("--many " + std::to_string(share) + " " + window_class + " w 0")));
    if (!started.back().Started()) return {};
  }
  const bool listed = WaitUntil(
      [&] {
        int found = 0;
        for (const TWindowInfo& window : windows.TopLevelWindows()) found += window.class_name == window_class;
        return found >= count;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(50));
  if (!listed) started.clear();
  return started;
}

bool RunOnTheDesktop() {
  bool agreed = true;
  TWin32Windows windows;
  TWin32Processes processes;
  InstallWindows(&windows);
  InstallProcesses(&processes);
  for (int count : kWindowCounts) {
    const std::string window_class = "OrvellaBench" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(count);
    std::vector<TChildProcess> holders = StartHolders(windows, window_class, count);
    if (holders.empty()) {
      std::fprintf(stderr, "the window holders did not start for %d windows\n", count);
      continue;
    }
    agreed = Measure("Win32", count, count >= 800 ? 5 : 9, RefreshWithOneSnapshotPerWindowOnTheDesktop) && agreed;
    holders.clear();
    WaitUntil(
        [&] {
          for (const TWindowInfo& window : windows.TopLevelWindows()) {
            if (window.class_name == window_class) return false;
          }
          return true;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
  }
  InstallWindows(nullptr);
  InstallProcesses(nullptr);
  return agreed;
}
#endif

}  // namespace

int main() {
  bool agreed = RunInMemory();
#ifdef _WIN32
  agreed = RunOnTheDesktop() && agreed;
#endif
  return agreed ? 0 : 1;
}
