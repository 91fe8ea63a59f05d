#pragma once
// The real process service: the Toolhelp process snapshot, bound at run time, and OpenProcess,
// TerminateProcess and a message-pumping wait; file names compared by CompareStringOrdinal. Built
// only for Windows.
#include <mutex>
#include <string>

#include "platform/processes.h"

class TWin32Processes final : public TProcesses {
 public:
  // The Toolhelp functions are looked up in this already-loaded module at first use. While they
  // cannot be found (the module is not loaded, or lacks CreateToolhelp32Snapshot), every snapshot
  // is empty; a module that was not found is looked up again at the next snapshot.
  explicit TWin32Processes(std::string toolhelp_module = "kernel32.dll");

  std::vector<TProcessEntry> Snapshot() override;
  TOpenProcessResult OpenProcess(std::uint32_t process_id) override;
  TFileIdentityResult FileIdentity(std::string_view path) override;
  bool FileNamesEqual(std::string_view a, std::string_view b) override;

 private:
  struct TToolhelp {
    void* create_snapshot = nullptr;
    void* first = nullptr;
    void* next = nullptr;
    bool present = false;
  };

  // A copy: the binding may be made on several threads at once (the start-up reads the process
  // snapshot on a thread of its own).
  TToolhelp Bind();

  std::string module_name_;
  std::mutex bind_mutex_;
  TToolhelp toolhelp_;
};
