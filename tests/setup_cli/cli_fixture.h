#pragma once
// The command-line program's commands over in-memory services: a registry, a desktop, files, a
// shell, the single-instance lock and a clock, with an install folder D:\Orvella.
#include "setup_cli/cli_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ProcessViewer/process_viewer.h"
#include "platform/clock.h"
#include "platform/memory/memory_application.h"
#include "platform/memory/memory_desktop.h"
#include "platform/memory/memory_files.h"
#include "platform/memory/memory_form.h"
#include "platform/memory/memory_registry.h"
#include "platform/memory/memory_shell.h"
#include "platform/memory/memory_single_instance.h"
#include "settings/registry_store.h"
#include "setup_form/form1.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/desktop_fixture.h"
#include "tests/support/registry_fixture.h"
#include "tests/support/memory_workstation.h"
#include "tests/support/scoped_service.h"

using TArgs = std::vector<std::string>;
using TLines = std::vector<std::string>;

inline constexpr char kDir[] = "D:\\Orvella";
inline constexpr char kKeep[] = "D:\\Orvella\\keep.ini";
inline constexpr char kServe[] = "D:\\Orvella\\orvellaserve9x.exe";
inline constexpr char kXp[] = "D:\\Orvella\\orvellaxp.exe";
inline constexpr char kNet[] = "C:\\windows\\system32\\net.exe";
inline constexpr char kRows[] = "E:\\deploy\\keep.txt";
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class TCapturedOutput final : public TCliOutput {
 public:
  void Out(std::string_view text) override {
    out += text;
    if (on_out) on_out(text);
  }
  void Error(std::string_view text) override { err += text; }
  bool OutFailed() const override { return out_fails; }
  void EndWithReadersBlocked(TExitCode code) override {
    ended_with = code;
    out_when_ended = out;
    if (on_end) on_end();
  }
  std::string out;
  std::string err;
  bool out_fails = false;  // as a full disk or a closed pipe would have it
  // Where the program would have ended its process with readers blocked, and what it had printed.
  std::optional<TExitCode> ended_with;
  std::string out_when_ended;
  std::function<void()> on_end;  // lets the blocked readers answer, as the process's end would free them
  std::function<void(std::string_view)> on_out;  // after each text the command printed
};

// A window service that fails as the system's may when memory runs out.
class TFailingWindows final : public TWindows {
 public:
  std::vector<TWindowInfo> TopLevelWindows() override { throw std::bad_alloc(); }
  std::vector<TWindowHandle> TopLevelHandles() override { throw std::bad_alloc(); }
  std::vector<TWindowInfo> ReadTopLevelWindows(const std::vector<TWindowHandle>&, TWindowOwners) override {
    throw std::bad_alloc();
  }
  std::optional<TWindowInfo> ReadWindow(TWindowHandle) override { throw std::bad_alloc(); }
};

class CommandLineTest : public ::testing::Test, protected TMemoryWorkstation {
 protected:
  void SetUp() override {
    clock_.Set({2026, 12, 15, 9, 8, 7, 60});
    files_.PutFile(kNet, "MZ");
    files_.AddFolder(kDir);
    WriteRegistryValue(TRootKey::LocalMachine, kSettingsKey, "dir", Variant::String(kDir));
  }

  TExitCode Run(const TArgs& arguments) {
    output_ = {};
    return RunCommandLine(arguments, output_);
  }

  static std::string Setting(std::string_view key, std::string_view name) {
    return ReadRegistryValue(TRootKey::LocalMachine, key, name, Variant::String("<none>")).Text();
  }

  TMemoryShell shell_;
  TScopedService<TShell, &InstallShell> installed_shell_{shell_};
  TMemoryOtherSources sources_;  // what list /all reads besides the registry and the windows
  TCapturedOutput output_;
};

