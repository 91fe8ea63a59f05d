#pragma once
// User hives in memory: hive files a test makes (each a registry tree of its own), loaded into and
// unloaded from the in-memory registry's HKEY_USERS, the caller's account, and the accounts'
// names. What was written below a loaded hive goes back into its file at Unload, as on Windows.
// The marks of running copies are shared by every service of the process loading into the same
// registry: a second service on it is a second copy of the program.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/memory/memory_registry.h"
#include "platform/user_hives.h"

class TMemoryUserHives final : public TUserHives {
 public:
  // The registry whose HKEY_USERS the hives are loaded into; it must outlive this.
  explicit TMemoryUserHives(TMemoryRegistry& registry);
  // A second copy of the program on the same machine: the same registry and hive files.
  explicit TMemoryUserHives(TMemoryUserHives& same_machine);
  ~TMemoryUserHives() override;

  // A hive file at the path: its keys are the HKEY_LOCAL_MACHINE keys of the tree given back,
  // which the test fills (and may read again after an Unload).
  TMemoryRegistry& AddHiveFile(const std::string& path);
  // A file at the path that is no hive.
  void AddGarbageFile(const std::string& path);
  // Whether another holds the file open without sharing, as the system holds a signed-in user's hive.
  void HoldFile(const std::string& path, bool held);
  // The file has a second name, or is a link to another: as a user could make it.
  void MakeLink(const std::string& path) {
    if (TFile* file = FindFile(path)) file->link = true;
  }
  void SetCaller(TCallerAccount caller) { caller_ = std::move(caller); }
  void SetCallerError(TSystemError error) { caller_error_ = error; }
  void AddAccount(const std::string& sid, const std::string& name) {
    const std::lock_guard lock(lookup_mutex_);
    accounts_[sid] = name;
  }
  // The lookup of the account does not answer until it is let go (a domain controller that does
  // not answer); a lookup of any other SID answers as before. Released when this goes.
  void HangAccountLookup(const std::string& sid);
  void ReleaseAccountLookups();
  // The names below HKEY_USERS this service has loaded, in the order loaded.
  std::vector<std::string> Loaded() const;
  // The hive file loaded below HKEY_USERS\<name> by a copy of the program that was then killed:
  // loaded, its file held by the system, and no running copy's mark on it.
  void LeaveLoaded(const std::string& name, const std::string& file);
  // Another program holds a key of the hive below HKEY_USERS\<name> open: it cannot be unloaded.
  void HoldKeyOpen(const std::string& name, bool held);

  TSystemError Load(std::string_view name, std::string_view file) override;
  TSystemError Unload(std::string_view name) override;
  TSystemError UnloadLeftBehind(std::string_view name) override;
  TCallerAnswer Caller() const override { return {caller_, caller_error_}; }
  std::optional<std::string> AccountName(std::string_view sid) const override;

 private:
  struct TFile {
    std::unique_ptr<TMemoryRegistry> tree;  // none: garbage
    bool held = false;
    bool link = false;
  };
  TFile* FindFile(std::string_view path);
  // The hive below HKEY_USERS\<name> written back into its file and taken away.
  void PutBack(std::string_view name, std::string_view file_path);
  bool MarkedByAnyCopy(std::string_view name) const;

  TMemoryRegistry& registry_;
  std::shared_ptr<std::map<std::string, TFile>> files_;  // by the path, ASCII letters folded
  std::vector<std::pair<std::string, std::string>> loaded_;  // name below HKEY_USERS, file
  std::vector<std::pair<std::string, std::string>> left_behind_;  // by copies that ended
  std::vector<std::string> held_open_;
  TCallerAccount caller_{"S-1-5-21-1000-1000-1000-1001", true};
  TSystemError caller_error_;
  // Lookups come from threads of their own.
  mutable std::mutex lookup_mutex_;
  mutable std::condition_variable lookup_released_;
  mutable int lookups_in_call_ = 0;
  std::map<std::string, std::string> accounts_;
  std::set<std::string> hung_lookups_;
};
