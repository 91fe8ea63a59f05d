#include "bench/bare_reads.h"

#include <string>
#include <vector>

#include "platform/win32/com_object.h"
#include "platform/win32/windows_api.h"
#include "tests/support/shortcut_file.h"

#include <shobjidl.h>
#include <taskschd.h>

namespace {

VARIANT Empty() {
  VARIANT none;
  ::VariantInit(&none);
  return none;
}

// Task and folder collections take their index as a VARIANT, so the type tag must be set along
// with the value; trigger and action collections take a plain LONG.
VARIANT Index(LONG i) {
  VARIANT index;
  ::VariantInit(&index);
  index.vt = VT_I4;
  index.lVal = i;
  return index;
}

}  // namespace

std::size_t BareWindows() {
  std::size_t bytes = 0;
  ::EnumWindows(
      [](HWND window, LPARAM total) -> BOOL {
        // EnumWindows returns only after the last callback, so the caller's local total is still
        // alive here.
        auto& sum = *reinterpret_cast<std::size_t*>(total);
        DWORD process_id = 0;
        ::GetWindowThreadProcessId(window, &process_id);
        wchar_t text[512];
        // Reads the stored text without sending the window a message, so a hung program cannot
        // block the loop. The sum counts characters: title "Notes", class "Edit", visible gives 5
        // + 4 + 1 = 10 before the path.
        sum += static_cast<std::size_t>(::InternalGetWindowText(window, text, 512));
        sum += static_cast<std::size_t>(::GetClassNameW(window, text, 512));
        sum += ::IsWindowVisible(window) ? 1u : 0u;
        if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
          // Capacity going in, characters written coming out, so it is set afresh for each
          // process.
          DWORD length = 512;
          if (::QueryFullProcessImageNameW(process, 0, text, &length)) sum += length;
          ::CloseHandle(process);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&bytes));
  return bytes;
}

std::size_t BareFolder(bool all_users) { return BareFolderAt(StartupFolderPath(all_users)); }

std::size_t BareFolderAt(const std::wstring& folder) {
  std::size_t items = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ::lstrcmpiW(found.cFileName, L"desktop.ini") == 0) {
      continue;
    }
    ++items;
    const std::wstring name = found.cFileName;
    if (name.size() < 4 || ::lstrcmpiW(name.c_str() + name.size() - 4, L".lnk") != 0) continue;
    TComObject<IShellLinkW> link;
    TComObject<IPersistFile> file;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())) ||
        FAILED(file->Load((folder + L"\\" + name).c_str(), STGM_READ))) {
      continue;
    }
    wchar_t text[MAX_PATH * 4];
    link->GetPath(text, MAX_PATH * 4, nullptr, SLGP_RAWPATH);
    link->GetArguments(text, MAX_PATH * 4);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return items;
}

namespace {

// The rows a task gives: one per program it starts, one when it starts none, none without a
// logon or boot trigger.
std::size_t TaskRows(IRegisteredTask& task) {
  TComObject<ITaskDefinition> definition;
  TComObject<ITriggerCollection> triggers;
  TComObject<IActionCollection> actions;
  LONG count = 0;
  if (FAILED(task.get_Definition(definition.put())) || FAILED(definition->get_Triggers(triggers.put())) ||
      FAILED(triggers->get_Count(&count))) {
    return 0;
  }
  bool starts = false;
  for (LONG i = 1; i <= count; ++i) {
    TComObject<ITrigger> trigger;
    TASK_TRIGGER_TYPE2 type{};
    if (SUCCEEDED(triggers->get_Item(i, trigger.put())) && SUCCEEDED(trigger->get_Type(&type))) {
      starts = starts || type == TASK_TRIGGER_LOGON || type == TASK_TRIGGER_BOOT;
    }
  }
  // From here count holds the actions, no longer the triggers.
  if (!starts || FAILED(definition->get_Actions(actions.put())) || FAILED(actions->get_Count(&count))) return 0;
  std::size_t programs = 0;
  for (LONG i = 1; i <= count; ++i) {
    TComObject<IAction> action;
    TComObject<IExecAction> exec;
    // Only actions that start a program offer IExecAction. Two of them beside one of another kind
    // give 2 rows; the other kind alone gives 1.
    if (FAILED(actions->get_Item(i, action.put())) ||
        FAILED(action->QueryInterface(IID_IExecAction, exec.put_void()))) {
      continue;
    }
    TBstr path;
    TBstr arguments;
    exec->get_Path(path.put());
    exec->get_Arguments(arguments.put());
    ++programs;
  }
  return programs > 0 ? programs : 1;
}

// Walks depth first. A folder whose tasks cannot be listed still has its subfolders visited.
std::size_t BareTaskFolder(ITaskFolder& folder) {
  std::size_t rows = 0;
  TComObject<IRegisteredTaskCollection> tasks;
  LONG count = 0;
  if (SUCCEEDED(folder.GetTasks(TASK_ENUM_HIDDEN, tasks.put())) && SUCCEEDED(tasks->get_Count(&count))) {
    for (LONG i = 1; i <= count; ++i) {
      TComObject<IRegisteredTask> task;
      if (SUCCEEDED(tasks->get_Item(Index(i), task.put()))) rows += TaskRows(*task.get());
    }
  }
  TComObject<ITaskFolderCollection> folders;
  if (SUCCEEDED(folder.GetFolders(0, folders.put())) && SUCCEEDED(folders->get_Count(&count))) {
    for (LONG i = 1; i <= count; ++i) {
      TComObject<ITaskFolder> below;
      if (SUCCEEDED(folders->get_Item(Index(i), below.put()))) rows += BareTaskFolder(*below.get());
    }
  }
  return rows;
}

}  // namespace

std::size_t BareTasks() {
  TComObject<ITaskService> service;
  TComObject<ITaskFolder> root;
  if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                service.put_void())) ||
      FAILED(service->Connect(Empty(), Empty(), Empty(), Empty())) ||
      FAILED(service->GetFolder(TBstr(L"\\").get(), root.put()))) {
    return 0;
  }
  return BareTaskFolder(*root.get());
}

std::size_t BareServices() {
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
  if (manager == nullptr) return 0;
  std::vector<BYTE> buffer(256 * 1024);
  DWORD needed = 0;
  DWORD count = 0;
  DWORD resume = 0;
  std::size_t automatic = 0;
  while (true) {
    const BOOL done =
        ::EnumServicesStatusExW(manager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32 | SERVICE_DRIVER, SERVICE_STATE_ALL,
                                buffer.data(), static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
    // ERROR_MORE_DATA means a full buffer with valid entries: they are handled below, and resume
    // makes the next call continue after them. Any other error ends the loop with the count so
    // far.
    if (!done && ::GetLastError() != ERROR_MORE_DATA) break;
    const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      SC_HANDLE service = ::OpenServiceW(manager, services[i].lpServiceName, SERVICE_QUERY_CONFIG);
      if (service == nullptr) continue;
      // A byte array has no alignment of its own, and the strings follow the structure in the same
      // buffer.
      alignas(QUERY_SERVICE_CONFIGW) BYTE config[8192];
      DWORD size = 0;
      if (::QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config), sizeof config, &size) &&
          reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config)->dwStartType == SERVICE_AUTO_START) {
        // Delayed services have this start type too, so they count whatever the next query
        // answers.
        ++automatic;
        SERVICE_DELAYED_AUTO_START_INFO delayed{};
        ::QueryServiceConfig2W(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, reinterpret_cast<BYTE*>(&delayed),
                               sizeof delayed, &size);
      }
      ::CloseServiceHandle(service);
    }
    if (done) break;
  }
  ::CloseServiceHandle(manager);
  return automatic;
}
