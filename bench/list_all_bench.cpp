// list /all against the plain reads of the same sources with no formatting: the startup keys
// walked with every value's data, the windows enumerated with their texts and programs, both
// Startup folders listed with every shortcut read through the shell's shortcut object, the Task
// Scheduler's folders walked with every task's triggers and actions, the services listed with
// their configuration, and every place of the catalogue read (each "*" enumerated, every value
// with its data, each CLSID's registration opened). A workstation with 500 startup values, 200
// shortcuts, 200 logon tasks, 200 images with a debugger, 200 shell extensions and 100 services
// that start by themselves. The peak memory of the process is printed at the end.
// Then check /all, as a detection step runs it on every workstation every hour or so, on the same
// workstation with everything kept (the common answer), against the same plain reads.
//
// Windows only. It writes into the startup keys, the Startup folder and the Task Scheduler of the
// prefix it runs in (scripts/bench gives it one of its own), and removes what it made.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bare_catalogue_walk.h"
#include "bench/bare_reads.h"
#include "bench/bare_registry_walk.h"
#include "bench/line_output.h"
#include "bench/paired.h"
#include "platform/memory/memory_scheduled_tasks.h"
#include "platform/win32/com_object.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/windows_api.h"
#include "setup_cli/cli_commands.h"

#include <psapi.h>
#include "tests/support/shortcut_file.h"
#include "tests/support/task_registrar.h"

namespace {

constexpr int kStartupValues = 500;
constexpr int kShortcuts = 200;
constexpr int kTasks = 200;
constexpr int kImages = 200;
constexpr int kShellExtensions = 200;
constexpr int kServices = 100;
constexpr wchar_t kIfeo[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
constexpr wchar_t kHandlers[] = L"SOFTWARE\\Classes\\*\\ShellEx\\ContextMenuHandlers";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The rows of each other kind, which both sides must find alike: shortcuts and files of the
// folders, task programs, services.
struct TCounts {
  std::size_t folder = 0;
  std::size_t task = 0;
  std::size_t service = 0;
  std::size_t place = 0;  // the catalogue's rows the benchmark planted
  friend bool operator==(const TCounts&, const TCounts&) = default;
};

// ---- ours: the command as a collector runs it, its CSV counted by kind

TCounts Ours() {
  TCounts counts;
  TLineOutput output([&](std::string_view line) {
    if (line.starts_with("folder,")) ++counts.folder;
    if (line.starts_with("task,")) ++counts.task;
    if (line.starts_with("service,")) ++counts.service;
    if (line.starts_with("place,") && line.find("bench-") != std::string_view::npos) ++counts.place;
  });
  static_cast<void>(RunCommandLine({"list", "/all", "/csv"}, output));  // a source left out shows in the counts
  return counts;
}

// ---- ours: check /all on a workstation that keeps everything it starts

class TCheckOutput final : public TCliOutput {
 public:
  void Out(std::string_view text) override { out += text; }
  void Error(std::string_view text) override { err += text; }
  std::string out;
  std::string err;
};

// What check /all answered, when it was not the one a kept workstation gives: no difference, and
// at most the task folders that Wine's scheduler cannot list.
std::string CheckOurs() {
  TCheckOutput output;
  const TExitCode code = RunCommandLine({"check", "/all"}, output);
  const bool only_tasks_unread = output.err.empty() || (code == TExitCode::NotReadWhole &&
                                                        output.err.starts_with("Not read: ") &&
                                                        output.err.find("task folder") != std::string::npos &&
                                                        output.err.find("\r\n") + 2 == output.err.size());
  if (output.out.empty() && only_tasks_unread && (code == TExitCode::Done || code == TExitCode::NotReadWhole)) {
    return {};
  }
  return "check /all answered " + std::to_string(static_cast<int>(code)) + ": " + output.out.substr(0, 300) +
         output.err.substr(0, 300);
}

// An install folder whose keep.ini keeps every row list /all gives, for as long as the object lives.
class TKeptEverything {
 public:
  TKeptEverything() {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"orvella-check-bench";
    ::CreateDirectoryW(folder_.c_str(), nullptr);
    TCheckOutput listed;
    static_cast<void>(RunCommandLine({"list", "/all"}, listed));
    const HANDLE file = ::CreateFileW((folder_ + L"\\keep.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ::WriteFile(file, listed.out.data(), static_cast<DWORD>(listed.out.size()), &written, nullptr);
      ::CloseHandle(file);
    }
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                          &settings_, nullptr) == ERROR_SUCCESS) {
      const std::wstring dir = folder_ + L"\\";
      ::RegSetValueExW(settings_, L"dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                       static_cast<DWORD>((dir.size() + 1) * sizeof(wchar_t)));
    }
  }
  ~TKeptEverything() {
    if (settings_ != nullptr) {
      ::RegDeleteValueW(settings_, L"dir");
      ::RegCloseKey(settings_);
    }
    ::DeleteFileW((folder_ + L"\\keep.ini").c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }
  TKeptEverything(const TKeptEverything&) = delete;
  TKeptEverything& operator=(const TKeptEverything&) = delete;

 private:
  static constexpr wchar_t kSettingsKey[] = L"Software\\Wendal\\Orvella";
  std::wstring folder_;
  HKEY settings_ = nullptr;
};

volatile std::size_t sink = 0;

TCounts Baseline() {
  sink = sink + BareWin32Walk() + BareWindows();
  return {BareFolder(false) + BareFolder(true), BareTasks(), BareServices(), bare_catalogue::Walk()};
}

// ---- the workstation

class TWorkstation {
 public:
  TWorkstation() {
    HKEY run = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run, nullptr) ==
        ERROR_SUCCESS) {
      for (int i = 0; i < kStartupValues; ++i) {
        const std::wstring name = L"bench-" + std::to_wstring(i);
        const std::wstring data = L"\"C:\\Program Files\\Vendor\\Tool" + std::to_wstring(i) + L".exe\" /tray";
        ::RegSetValueExW(run, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
      }
      ::RegCloseKey(run);
    }
    const std::wstring folder = StartupFolderPath(false);
    for (int i = 0; i < kShortcuts; ++i) {
      const std::wstring path = folder + L"\\bench " + std::to_wstring(i) + L".lnk";
      if (SUCCEEDED(SaveShortcut(path, L"C:\\Program Files\\Vendor\\App" + std::to_wstring(i) + L".exe", L"/min"))) {
        shortcuts_.push_back(path);
      }
    }
    for (int i = 0; i < kTasks; ++i) {
      const TMemoryTask task{"Updater " + std::to_string(i),
                             true,
                             {TTaskTriggerKind::Logon},
                             {{true, "C:\\Program Files\\Vendor\\update.exe", "/task " + std::to_string(i)}}};
      tasks_not_made_ = tasks_.Register("\\Orvella bench", task);
      if (!tasks_not_made_.empty()) break;
    }
    for (int i = 0; i < kImages; ++i) {
      SetText(HKEY_LOCAL_MACHINE, std::wstring(kIfeo) + L"\\bench-" + std::to_wstring(i) + L".exe", L"Debugger",
              L"C:\\Tools\\bench-debugger.exe");
    }
    for (int i = 0; i < kShellExtensions; ++i) {
      const std::wstring clsid = Clsid(i);
      SetText(HKEY_LOCAL_MACHINE, std::wstring(kHandlers) + L"\\bench-" + std::to_wstring(i), L"", clsid);
      SetText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\" + clsid + L"\\InprocServer32", L"",
              L"C:\\Vendor\\bench-ext" + std::to_wstring(i) + L".dll");
    }
    services_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    for (int i = 0; services_ != nullptr && i < kServices; ++i) {
      const std::wstring name = L"OrvellaBench" + std::to_wstring(i);
      const SC_HANDLE service = ::CreateServiceW(services_, name.c_str(), name.c_str(), DELETE, SERVICE_WIN32_OWN_PROCESS,
                                                 SERVICE_AUTO_START, SERVICE_ERROR_IGNORE,
                                                 (L"C:\\Vendor\\svc" + std::to_wstring(i) + L".exe").c_str(), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
      if (service != nullptr) ::CloseServiceHandle(service);
    }
  }
  ~TWorkstation() {
    for (int i = 0; i < kImages; ++i) {
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kIfeo) + L"\\bench-" + std::to_wstring(i) + L".exe").c_str());
    }
    for (int i = 0; i < kShellExtensions; ++i) {
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kHandlers) + L"\\bench-" + std::to_wstring(i)).c_str());
      const std::wstring clsid = L"SOFTWARE\\Classes\\CLSID\\" + Clsid(i);
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (clsid + L"\\InprocServer32").c_str());
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, clsid.c_str());
    }
    for (int i = 0; services_ != nullptr && i < kServices; ++i) {
      const SC_HANDLE service = ::OpenServiceW(services_, (L"OrvellaBench" + std::to_wstring(i)).c_str(), DELETE);
      if (service == nullptr) continue;
      ::DeleteService(service);
      ::CloseServiceHandle(service);
    }
    if (services_ != nullptr) ::CloseServiceHandle(services_);
    for (const std::wstring& path : shortcuts_) ::DeleteFileW(path.c_str());
    HKEY run = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
      for (int i = 0; i < kStartupValues; ++i) ::RegDeleteValueW(run, (L"bench-" + std::to_wstring(i)).c_str());
      ::RegCloseKey(run);
    }
  }
  const std::string& TasksNotMade() const { return tasks_not_made_; }

 private:
  static std::wstring Clsid(int i) {
    wchar_t clsid[64];
    std::swprintf(clsid, 64, L"{0BE4C4B0-0000-4000-8000-%012d}", i);
    return clsid;
  }
  static void SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }

  std::vector<std::wstring> shortcuts_;
  SC_HANDLE services_ = nullptr;
  TTaskRegistrar tasks_;  // deletes its tasks when it goes
  std::string tasks_not_made_;
};

}  // namespace

int main() {
  const TWin32Services services;
  const TWin32InventoryServices inventory_services;
  const TComOnThisThread com;
  const TWorkstation workstation;
  // Wine's scheduler makes no logon task: the figure says so in its name, and stderr why.
  const bool tasks_made = workstation.TasksNotMade().empty();
  if (!tasks_made) std::fprintf(stderr, "list /all without its logon tasks: %s\n", workstation.TasksNotMade().c_str());
  TCounts ours;
  TCounts baseline;
  const TPairedResult result = MeasurePair(
      7, [&] { ours = Ours(); }, [&] { baseline = Baseline(); });
  std::string difference;
  if (!(ours == baseline)) {
    char counts[200];
    std::snprintf(counts, sizeof counts,
                  "ours finds %zu folder items, %zu task programs, %zu services, %zu places' programs; the plain "
                  "reads %zu, %zu, %zu, %zu",
                  ours.folder, ours.task, ours.service, ours.place, baseline.folder, baseline.task, baseline.service,
                  baseline.place);
    difference = counts;
  }
  ReportPair(tasks_made ? "list /all, 500 startup values, 200 shortcuts, 200 logon tasks, 200 debuggers, 200 shell "
                          "extensions, 100 services"
                        : "list /all, 500 startup values, 200 shortcuts, no logon task (the scheduler makes none here), "
                          "200 debuggers, 200 shell extensions, 100 services",
             result, difference);

  const TKeptEverything kept;
  std::string check_difference;
  const TPairedResult checked = MeasurePair(
      7, [&] { check_difference = CheckOurs(); }, [&] { baseline = Baseline(); });
  ReportPair(tasks_made ? "check /all, all kept, 500 startup values, 200 shortcuts, 200 logon tasks, 200 debuggers, "
                          "200 shell extensions, 100 services"
                        : "check /all, all kept, 500 startup values, 200 shortcuts, no logon task (the scheduler makes "
                          "none here), 200 debuggers, 200 shell extensions, 100 services",
             checked, check_difference);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
    std::printf("  peak memory of the benchmark's process: %.1f MiB\n",
                static_cast<double>(memory.PeakWorkingSetSize) / (1024.0 * 1024.0));
  }
  return difference.empty() && check_difference.empty() ? 0 : 1;
}
