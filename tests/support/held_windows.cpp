#include "tests/support/held_windows.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/win32/windows_api.h"
#include "tests/support/command_line.h"
#include "tests/support/process_id.h"
#include "tests/support/wait.h"

namespace {

std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

// How long a started holder may take to open its windows; a loaded Wine has been seen to take
// many seconds.
constexpr DWORD kReadyBound = 60000;

// Says on the test's output which step failed, so that a case that could not start its holder
// tells why.
std::unique_ptr<THeldWindows> Failed(const char* step) {
  std::fprintf(stderr, "the window holder could not be started: %s failed with %lu\n", step,
               static_cast<unsigned long>(::GetLastError()));
  return nullptr;
}

}  // namespace

std::unique_ptr<THeldWindows> THeldWindows::Start(const std::string& tag, const std::vector<std::string>& arguments,
                                                  bool deny_access) {
  char own_path[MAX_PATH] = {};
  if (::GetModuleFileNameA(nullptr, own_path, MAX_PATH) == 0) return Failed("GetModuleFileNameA");
  char temp[MAX_PATH] = {};
  if (::GetTempPathA(MAX_PATH, temp) == 0) return Failed("GetTempPathA");

  // Wine soon gives an ended process's id to another: the time of the start keeps this copy's
  // name apart from one an earlier test process of the same id may still hold.
  static std::atomic<unsigned> started{0};
  const std::string unique = std::to_string(CurrentProcessId()) + "-" + std::to_string(++started) + "-" +
                             std::to_string(::GetTickCount64() % 100000000);
  std::unique_ptr<THeldWindows> held(new THeldWindows);
  held->exe_name_ = tag + "-" + unique + ".exe";
  held->exe_path_ = std::string(temp) + held->exe_name_;
  const std::string source = Directory(own_path) + "window_holder.exe";
  if (!::CopyFileA(source.c_str(), held->exe_path_.c_str(), FALSE)) return Failed("CopyFileA");

  // The holder sets the event once its windows are open. Under a loaded Wine a program now and
  // then ends before any of its code has run, or never gets as far as its windows: either way it
  // is started once more. A program that ended by itself (2 to 5: arguments it cannot take) is
  // handed out as it is, never started twice.
  const std::string ready = "orvella-held-ready-" + unique;
  TUniqueHandle ready_event(::CreateEventA(nullptr, TRUE, FALSE, ready.c_str()));
  if (!ready_event) return Failed("CreateEventA");
  std::string command = "--ready " + QuotedArgument(ready);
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
  TChildOptions options = TChildOptions::WithArguments(command);
  options.process_attributes = deny_access ? &attributes : nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ::ResetEvent(ready_event.get());
    held->process_ = TChildProcess::Start(held->exe_path_, options);
    if (!held->process_.Started()) return Failed("CreateProcessA");  // the copy goes with `held`
    const HANDLE waited[] = {ready_event.get(), held->process_.Handle()};
    const DWORD result = ::WaitForMultipleObjects(2, waited, FALSE, kReadyBound);
    if (result == WAIT_OBJECT_0) return held;
    const auto code = held->process_.WaitForExit(std::chrono::milliseconds(0));
    if (code && *code >= 2 && *code <= 5) return held;
    if (code) {
      std::fprintf(stderr, "%s ended at its start with code %lu\n", held->exe_name_.c_str(), static_cast<unsigned long>(*code));
    } else {
      std::fprintf(stderr, "%s had not opened its windows after %lu ms\n", held->exe_name_.c_str(), kReadyBound);
    }
    held->process_.Kill();
  }
  return nullptr;
}

std::vector<std::string> THeldWindows::WindowArguments(const std::vector<THeldWindow>& windows) {
  std::vector<std::string> arguments;
  for (const THeldWindow& window : windows) {
    arguments.insert(arguments.end(), {"--window", window.class_name, window.text, window.visible ? "1" : "0"});
  }
  return arguments;
}

THeldWindows::~THeldWindows() {
  process_.Kill();
  // The image stays locked for a moment after its process has ended, and longer while its copies
  // (which end with it) are still going.
  WaitUntil([&] { return ::DeleteFileA(exe_path_.c_str()) != FALSE || ::GetLastError() == ERROR_FILE_NOT_FOUND; },
            std::chrono::seconds(5));
}

bool THeldWindows::HasExited() const { return process_.WaitForExit(std::chrono::milliseconds(0)).has_value(); }

std::vector<TWindowInfo> WaitForWindows(TWindows& windows, const std::function<bool(const TWindowInfo&)>& which,
                                        std::size_t count, std::chrono::milliseconds bound) {
  std::vector<TWindowInfo> found;
  WaitUntil(
      [&] {
        found.clear();
        for (TWindowInfo& window : windows.TopLevelWindows()) {
          if (which(window)) found.push_back(std::move(window));
        }
        return found.size() >= count;
      },
      bound);
  return found;
}

bool WaitForNoWindowsOfProcess(TWindows& windows, std::uint32_t process_id, std::chrono::milliseconds bound) {
  return WaitUntil(
      [&] {
        const auto listed = windows.TopLevelWindows();
        return std::none_of(listed.begin(), listed.end(),
                            [&](const TWindowInfo& window) { return window.process_id == process_id; });
      },
      bound);
}
