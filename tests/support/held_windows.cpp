#include "tests/support/held_windows.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/win32/windows_api.h"
#include "tests/support/command_line.h"
#include "tests/support/process_id.h"

namespace {

std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }


template <class Condition>
bool WaitFor(std::chrono::milliseconds bound, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::unique_ptr<THeldWindows> THeldWindows::Start(const std::string& tag, const std::vector<std::string>& arguments,
                                                  bool deny_access) {
  char own_path[MAX_PATH] = {};
  if (::GetModuleFileNameA(nullptr, own_path, MAX_PATH) == 0) return nullptr;
  char temp[MAX_PATH] = {};
  if (::GetTempPathA(MAX_PATH, temp) == 0) return nullptr;

  std::unique_ptr<THeldWindows> held(new THeldWindows);
  held->exe_name_ = tag + "-" + std::to_string(CurrentProcessId()) + ".exe";
  held->exe_path_ = std::string(temp) + held->exe_name_;
  const std::string source = Directory(own_path) + "window_holder.exe";
  if (!::CopyFileA(source.c_str(), held->exe_path_.c_str(), FALSE)) return nullptr;

  std::string command = QuotedArgument(held->exe_path_);
  for (const std::string& argument : arguments) command.append(" ").append(QuotedArgument(argument));

  // An access list without entries grants nothing to anyone who opens the process later.
  SECURITY_DESCRIPTOR descriptor;
  ACL empty_acl;
  SECURITY_ATTRIBUTES attributes{};
  if (deny_access) {
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::InitializeAcl(&empty_acl, sizeof empty_acl, ACL_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, &empty_acl, FALSE);
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
  }
  // Now and then Wine ends a program before any of its code has run; the holder is then started
  // once more. A holder that failed on its own (bad arguments: codes 2 to 5) is not.
  for (int attempt = 0; attempt < 2; ++attempt) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(held->exe_path_.c_str(), command.data(), deny_access ? &attributes : nullptr, nullptr,
                          FALSE, 0, nullptr, nullptr, &startup, &info)) {
      break;
    }
    ::CloseHandle(info.hThread);
    held->process_ = info.hProcess;
    held->process_id_ = info.dwProcessId;
    // Idle once its windows are open and it waits for messages; or ended.
    ::WaitForInputIdle(info.hProcess, 15000);
    DWORD code = STILL_ACTIVE;
    if (!held->HasExited() || !::GetExitCodeProcess(info.hProcess, &code) || (code >= 2 && code <= 5)) {
      return held;
    }
    std::fprintf(stderr, "window holder %s ended at its start with code %lu\n", held->exe_name_.c_str(),
                 static_cast<unsigned long>(code));
    ::CloseHandle(info.hProcess);
    held->process_ = nullptr;
    held->process_id_ = 0;
  }
  return nullptr;  // the copy goes with `held`
}

std::vector<std::string> THeldWindows::WindowArguments(const std::vector<THeldWindow>& windows) {
  std::vector<std::string> arguments;
  for (const THeldWindow& window : windows) {
    arguments.insert(arguments.end(), {"--window", window.class_name, window.text, window.visible ? "1" : "0"});
  }
  return arguments;
}

THeldWindows::~THeldWindows() {
  if (process_ != nullptr) {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 5000);
    ::CloseHandle(process_);
  }
  // The image stays locked for a moment after its process has ended, and longer while its copies
  // (which end with it) are still going.
  WaitFor(std::chrono::seconds(5),
          [&] { return ::DeleteFileA(exe_path_.c_str()) != FALSE || ::GetLastError() == ERROR_FILE_NOT_FOUND; });
}

bool THeldWindows::HasExited() const { return ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

std::vector<TWindowInfo> WaitForWindows(TWindows& windows, const std::function<bool(const TWindowInfo&)>& which,
                                        std::size_t count, std::chrono::milliseconds bound) {
  std::vector<TWindowInfo> found;
  WaitFor(bound, [&] {
    found.clear();
    for (TWindowInfo& window : windows.TopLevelWindows()) {
      if (which(window)) found.push_back(std::move(window));
    }
    return found.size() >= count;
  });
  return found;
}

bool WaitForNoWindowsOfProcess(TWindows& windows, std::uint32_t process_id, std::chrono::milliseconds bound) {
  return WaitFor(bound, [&] {
    const auto listed = windows.TopLevelWindows();
    return std::none_of(listed.begin(), listed.end(),
                        [&](const TWindowInfo& window) { return window.process_id == process_id; });
  });
}
