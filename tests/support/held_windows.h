#pragma once
// Windows only: a copy of tests/programs/window_holder.exe started by a test, under an executable
// name of its own, so that looking a program up or ending it by name never meets another test's
// windows. The holder is killed (and with it its copies) and its file removed when this goes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/top_level_windows.h"
#include "tests/support/child_process.h"

struct THeldWindow {
  std::string class_name;
  std::string text;
  bool visible = true;
};

class THeldWindows {
 public:
  // Copies the holder to "<tag>-<test process id>-<n>-<ticks>.exe" in the temporary folder and
  // starts it with the arguments (see window_holder.cpp). With deny_access, the process carries an empty access
  // list, so that nobody else may open it. Answers once the holder's own windows are open (its
  // copies may still be opening theirs), or has ended by itself; null when it could not be started.
  static std::unique_ptr<THeldWindows> Start(const std::string& tag, const std::vector<std::string>& arguments,
                                             bool deny_access = false);
  static std::vector<std::string> WindowArguments(const std::vector<THeldWindow>& windows);

  ~THeldWindows();
  THeldWindows(const THeldWindows&) = delete;
  THeldWindows& operator=(const THeldWindows&) = delete;

  std::uint32_t process_id() const { return process_.ProcessId(); }
  const std::string& exe_name() const { return exe_name_; }  // the bare file name
  const std::string& exe_path() const { return exe_path_; }  // where it was started from
  bool HasExited() const;

 private:
  THeldWindows() = default;

  TChildProcess process_;  // its handle has all rights, whatever the access list
  std::string exe_name_;
  std::string exe_path_;
};

// Waits, at most the bound, until `count` top-level windows that `which` picks are listed;
// answers those listed at the end. The desktop holds windows of the system's own as well (every
// GUI thread has its input-method window), so a test picks its windows by class.
std::vector<TWindowInfo> WaitForWindows(TWindows& windows, const std::function<bool(const TWindowInfo&)>& which,
                                        std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(60));
// Waits, at most the bound, until no top-level window of the process is listed.
bool WaitForNoWindowsOfProcess(TWindows& windows, std::uint32_t process_id,
                               std::chrono::milliseconds bound = std::chrono::seconds(5));
