#include "ProcessViewer/process_viewer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/processes.h"
#include "platform/text.h"
#include "platform/top_level_windows.h"

namespace {

std::vector<TProcessInfo> g_process_list;
std::vector<std::string> g_exe_names;
std::vector<std::string> g_captions;
std::vector<std::string> g_visibles;
std::vector<std::string> g_handles;
std::vector<std::string> g_class_names;
std::vector<std::string> g_thread_ids;
std::vector<std::string> g_process_ids;

std::string DecimalText(std::uint32_t value) { return std::to_string(value); }

std::uint32_t ParseDecimal(const std::string& text) {
  std::uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// A row keeps a window's text as a 256-byte buffer would: up to the first NUL, at most
// kMaxWindowText bytes. A cut never ends inside a UTF-8 character: half of one is no text, and a
// row that holds it could be neither shown, saved to keep.ini nor written as JSON as it is.
std::string RowText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.size() <= kMaxWindowText) return std::string(text);
  text = text.substr(0, kMaxWindowText);
  // Before Windows 10 1903 the text is in the legacy code page, where these bytes are letters.
  if (TextIsUtf8()) text = text.substr(0, WholeUtf8Prefix(text));
  return std::string(text);
}

void ClearLists() {
  for (auto* list : {&g_exe_names, &g_captions, &g_visibles, &g_handles, &g_class_names, &g_thread_ids,
                     &g_process_ids}) {
    list->clear();
  }
}

// The row of the first window whose executable name matches the key, or none.
std::optional<std::size_t> FirstMatchingRow(std::string_view key) {
  for (std::size_t row = 0; row < g_exe_names.size(); ++row) {
    if (ExeNameMatches(g_exe_names[row], key)) return row;
  }
  return std::nullopt;
}

}  // namespace

const std::vector<TProcessInfo>& ProcessList() { return g_process_list; }
const std::vector<std::string>& ExeNameList() { return g_exe_names; }
const std::vector<std::string>& CaptionList() { return g_captions; }
const std::vector<std::string>& VisibleList() { return g_visibles; }
const std::vector<std::string>& HandleList() { return g_handles; }
const std::vector<std::string>& ClassNameList() { return g_class_names; }
const std::vector<std::string>& ThreadIdList() { return g_thread_ids; }
const std::vector<std::string>& ProcessIdList() { return g_process_ids; }

bool AddWindowRow(const TWindowInfo& window, std::string_view exeName) {
  g_thread_ids.push_back(DecimalText(window.thread_id));
  g_exe_names.emplace_back(exeName);
  g_handles.push_back(DecimalText(window.handle));
  g_visibles.push_back(window.visible ? "1" : "0");
  g_class_names.push_back(RowText(window.class_name));
  g_captions.push_back(RowText(window.text));
  g_process_ids.push_back(DecimalText(window.process_id));
  return true;
}

namespace {

// The lists and ProcessList for these windows, each named by the first snapshot entry of its
// process id.
void FillLists(const std::vector<TWindowInfo>& windows, const std::vector<TProcessEntry>& processes) {
  ClearLists();
  std::unordered_map<std::uint32_t, std::string_view> exe_names;
  exe_names.reserve(processes.size());
  for (const TProcessEntry& entry : processes) {
    // The first entry of an id wins, as a walk of the snapshot would find it.
    exe_names.emplace(entry.process_id, std::string_view(entry.exe_name).substr(0, entry.exe_name.find('\0')));
  }
  for (const TWindowInfo& window : windows) {
    auto found = exe_names.find(window.process_id);
    AddWindowRow(window, found == exe_names.end() ? std::string_view() : found->second);
  }

  const std::size_t rows = g_exe_names.size();
  g_process_list.assign(rows, TProcessInfo{});
  for (std::size_t i = 0; i < rows; ++i) {
    g_exe_names[i] = ToUpperAscii(g_exe_names[i]);
    TProcessInfo& info = g_process_list[i];
    info.ExeName = g_exe_names[i];
    info.Caption = g_captions[i];
    info.Visible = g_visibles[i] == "1";
    info.Handle = ParseDecimal(g_handles[i]);
    info.ClassName = g_class_names[i];
    info.ThreadId = ParseDecimal(g_thread_ids[i]);
    info.ProcessId = ParseDecimal(g_process_ids[i]);
  }
}

}  // namespace

void RefreshProcessList() {
  const std::vector<TWindowInfo> windows = Windows().TopLevelWindows();
  // One snapshot per refresh, after the enumeration: a Toolhelp snapshot costs milliseconds,
  // reading a window microseconds. A process that ended before it gives an empty name, as it
  // would with a snapshot per window.
  FillLists(windows, Processes().Snapshot());
}

TWindowPrefetch PrefetchWindows() {
  TWindowPrefetch prefetch;
  prefetch.windows = Windows().ReadTopLevelWindows(Windows().TopLevelHandles(), TWindowOwners::OtherProcesses);
  prefetch.processes = Processes().Snapshot();  // after the windows, as a refresh takes it
  return prefetch;
}

void RefreshProcessList(const TWindowPrefetch& prefetch) {
  const std::vector<std::uint32_t> handles = Windows().TopLevelHandles();
  std::unordered_map<std::uint32_t, const TWindowInfo*> read_ahead;
  read_ahead.reserve(prefetch.windows.size());
  for (const TWindowInfo& window : prefetch.windows) read_ahead.emplace(window.handle, &window);
  std::vector<std::uint32_t> unread;
  for (std::uint32_t handle : handles) {
    if (read_ahead.find(handle) == read_ahead.end()) unread.push_back(handle);
  }
  // In the order of the enumeration, less the windows that went meanwhile.
  const std::vector<TWindowInfo> read_now = Windows().ReadTopLevelWindows(unread, TWindowOwners::Any);

  std::vector<TWindowInfo> windows;
  windows.reserve(handles.size());
  std::size_t next_read = 0;
  for (std::uint32_t handle : handles) {
    auto ahead = read_ahead.find(handle);
    if (ahead != read_ahead.end()) {
      windows.push_back(*ahead->second);
    } else if (next_read < read_now.size() && read_now[next_read].handle == handle) {
      windows.push_back(read_now[next_read++]);
    }
  }

  std::unordered_set<std::uint32_t> known;
  known.reserve(prefetch.processes.size());
  for (const TProcessEntry& entry : prefetch.processes) known.insert(entry.process_id);
  const bool complete = std::all_of(read_now.begin(), read_now.end(),
                                    [&](const TWindowInfo& window) { return known.count(window.process_id) != 0; });
  if (complete) {
    FillLists(windows, prefetch.processes);
  } else {
    FillLists(windows, Processes().Snapshot());
  }
}

std::string GetWindowExeName(std::uint32_t window) {
  const std::optional<TWindowInfo> info = Windows().ReadWindow(window);
  if (!info) return {};
  for (const TProcessEntry& entry : Processes().Snapshot()) {
    if (entry.process_id == info->process_id) return entry.exe_name.substr(0, entry.exe_name.find('\0'));
  }
  return {};
}

std::string ProgramKey(std::string_view name) {
  const std::size_t separator = name.find_last_of("\\/:");
  if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
  // A quotation mark is never part of a file name: "app.exe from a quoted command is APP.EXE.
  std::string key;
  key.reserve(name.size());
  for (char c : name) {
    if (c != '"') key.push_back(ToUpperAscii(c));
  }
  return key;
}

bool ExeNameMatches(std::string_view exeName, std::string_view key) {
  if (key.empty() || exeName.empty()) return false;
  if (exeName == key) return true;
  // A part of a name never matches: "E.EXE" must not find CHROME.EXE.
  return exeName.size() > key.size() && exeName.ends_with(key) && exeName[exeName.size() - key.size() - 1] == '\\';
}

bool ExeNameMatchesFile(std::string_view exeName, std::string_view key) {
  if (key.empty() || exeName.empty()) return false;
  // The key is a file name, without a "\": only the name after the last one can be it.
  const std::size_t separator = exeName.find_last_of('\\');
  if (separator != std::string_view::npos) exeName.remove_prefix(separator + 1);
  return Processes().FileNamesEqual(exeName, key);
}

bool IsProgramRunning(std::string_view name) {
  if (name.empty()) return false;
  RefreshProcessList();
  const std::string key = ProgramKey(name);
  return std::any_of(g_process_list.begin(), g_process_list.end(),
                     [&](const TProcessInfo& info) { return ExeNameMatches(info.ExeName, key); });
}

bool TerminateProcessById(std::uint32_t processId) {
  // Id 0 names no process that can be ended; "no such process" must not read as "ended" for it.
  if (processId == 0) return false;
  bool ended = false;
  TOpenProcessResult opened = Processes().OpenProcess(processId);
  if (!opened.Ok()) {
    // An id that names no process any more: what was asked for has happened.
    ended = opened.error.Kind() == TErrorKind::NotFound;
  } else {
    const bool asked = !opened.process->Terminate(0).Failed();
    // A refused termination may still meet a process that has just exited by itself: look, but
    // do not wait for it.
    const auto bound = asked ? std::chrono::milliseconds(kTerminationWaitMs) : std::chrono::milliseconds(0);
    ended = opened.process->WaitForExit(bound) == TExitWait::Exited;
  }
  // The snapshot shows the desktop as the termination left it.
  RefreshProcessList();
  return ended;
}

bool TerminateProgram(std::string_view name, bool allInstances) {
  if (name.empty()) return false;
  const std::string key = ProgramKey(name);
  if (!allInstances) {
    RefreshProcessList();
    const auto row = FirstMatchingRow(key);
    if (!row) return true;
    return TerminateProcessById(ParseDecimal(g_process_ids[*row]));
  }
  // One process per pass. The passes end when no window of the program is left, or at the cap:
  // a program that something restarts after every termination (a watchdog, a service's recovery
  // action) would otherwise keep them going forever. No workstation runs anywhere near this
  // many instances of one program, and each pass waits at most kTerminationWaitMs. Each
  // termination leaves a fresh snapshot behind, which the next pass searches.
  RefreshProcessList();
  for (int pass = 0;; ++pass) {
    const auto row = FirstMatchingRow(key);
    if (!row) return true;
    if (pass == kMaxTerminationPasses) return false;
    if (!TerminateProcessById(ParseDecimal(g_process_ids[*row]))) return false;
  }
}
