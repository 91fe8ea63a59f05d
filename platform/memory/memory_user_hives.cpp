#include "platform/memory/memory_user_hives.h"

#include <algorithm>

#include "platform/text.h"

namespace {

// Every value and subkey below `from` made again below `to` (a link is copied as the key it leads to).
void CopyTree(const TRegistryKey& from, TRegistryKey& to) {
  if (auto values = from.Values(); values.Ok()) {
    for (const auto& [name, value, unread] : values.value) {
      // The tree read here holds what a read gives; a value no read takes whole has no data to copy.
      if (unread == TValueUnread::None) static_cast<void>(to.SetValue(name, value.type, value.data));
    }
  }
  const auto subkeys = from.SubkeyNames();
  if (!subkeys.Ok()) return;
  for (const std::string& name : subkeys.value) {
    auto source = from.OpenSubkey(name, TKeyAccess::Read);
    auto target = to.OpenSubkeyItself(name, TKeyAccess::ReadWrite, true);
    if (source.Ok() && target.Ok()) CopyTree(*source.value, *target.value.key);
  }
}

bool SameFileName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

bool HasName(const std::vector<std::pair<std::string, std::string>>& entries, std::string_view name) {
  return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return EqualsIgnoreCase(entry.first, name); });
}

// Every service of the process, as the system's named objects are seen by every process: a copy of
// the program is a service on the same registry.
std::vector<const TMemoryUserHives*>& Services() {
  static std::vector<const TMemoryUserHives*> services;
  return services;
}

}  // namespace

TMemoryUserHives::TMemoryUserHives(TMemoryRegistry& registry)
    : registry_(registry), files_(std::make_shared<std::map<std::string, TFile>>()) {
  Services().push_back(this);
}

TMemoryUserHives::TMemoryUserHives(TMemoryUserHives& same_machine)
    : registry_(same_machine.registry_), files_(same_machine.files_), caller_(same_machine.caller_),
      accounts_(same_machine.accounts_) {
  Services().push_back(this);
}

TMemoryUserHives::~TMemoryUserHives() {
  while (!loaded_.empty()) static_cast<void>(Unload(loaded_.back().first));
  // A lookup still waiting is let go, and has left before what it waits on goes.
  ReleaseAccountLookups();
  {
    std::unique_lock lock(lookup_mutex_);
    lookup_released_.wait(lock, [&] { return lookups_in_call_ == 0; });
  }
  std::erase(Services(), this);
}

bool TMemoryUserHives::MarkedByAnyCopy(std::string_view name) const {
  return std::any_of(Services().begin(), Services().end(), [&](const TMemoryUserHives* service) {
    return &service->registry_ == &registry_ && HasName(service->loaded_, name);
  });
}

void TMemoryUserHives::LeaveLoaded(const std::string& name, const std::string& file) {
  TFile* found = FindFile(file);
  if (found == nullptr || !found->tree) return;
  auto source = found->tree->OpenKey(TRootKey::LocalMachine, "", TKeyAccess::Read);
  auto target = registry_.CreateKey(TRootKey::Users, name, TKeyAccess::ReadWrite);
  if (!source.Ok() || !target.Ok()) return;
  CopyTree(*source.value, *target.value);
  left_behind_.emplace_back(name, file);
}

void TMemoryUserHives::HoldKeyOpen(const std::string& name, bool held) {
  std::erase_if(held_open_, [&](const std::string& open) { return EqualsIgnoreCase(open, name); });
  if (held) held_open_.push_back(name);
}

void TMemoryUserHives::HangAccountLookup(const std::string& sid) {
  const std::lock_guard lock(lookup_mutex_);
  hung_lookups_.insert(sid);
}

void TMemoryUserHives::ReleaseAccountLookups() {
  const std::lock_guard lock(lookup_mutex_);
  hung_lookups_.clear();
  lookup_released_.notify_all();
}

TMemoryRegistry& TMemoryUserHives::AddHiveFile(const std::string& path) {
  TFile& file = (*files_)[ToLowerAscii(path)];
  file.tree = std::make_unique<TMemoryRegistry>();
  return *file.tree;
}

void TMemoryUserHives::AddGarbageFile(const std::string& path) { (*files_)[ToLowerAscii(path)].tree.reset(); }

void TMemoryUserHives::HoldFile(const std::string& path, bool held) {
  if (TFile* file = FindFile(path)) file->held = held;
}

TMemoryUserHives::TFile* TMemoryUserHives::FindFile(std::string_view path) {
  const auto found = files_->find(ToLowerAscii(std::string(path)));
  return found == files_->end() ? nullptr : &found->second;
}

std::vector<std::string> TMemoryUserHives::Loaded() const {
  std::vector<std::string> names;
  for (const auto& [name, file] : loaded_) names.push_back(name);
  return names;
}

TSystemError TMemoryUserHives::Load(std::string_view name, std::string_view file_path) {
  if (name.empty() || name.find('\\') != std::string_view::npos) return {kErrorInvalidParameter, "RegLoadKey"};
  // The mark is taken first: a copy that runs has it even before its hive is there.
  if (MarkedByAnyCopy(name) || registry_.OpenKey(TRootKey::Users, name, TKeyAccess::Read).Ok()) {
    return {kErrorAlreadyExists, "RegLoadKey"};
  }
  TFile* file = FindFile(file_path);
  if (file == nullptr) return {kErrorFileNotFound, "CreateFile"};
  if (file->link) return {kErrorFileIsALink, "RegLoadKey"};
  // The system holds a loaded hive's file open without sharing: it cannot be loaded twice.
  const auto same_file = [&](const auto& entry) { return SameFileName(entry.second, file_path); };
  const bool loaded_already = std::any_of(loaded_.begin(), loaded_.end(), same_file) ||
                              std::any_of(left_behind_.begin(), left_behind_.end(), same_file);
  if (file->held || loaded_already) return {kErrorSharingViolation, "RegLoadKey"};
  if (!file->tree) return {kErrorNotRegistryFile, "RegLoadKey"};
  auto source = file->tree->OpenKey(TRootKey::LocalMachine, "", TKeyAccess::Read);
  auto target = registry_.CreateKey(TRootKey::Users, name, TKeyAccess::ReadWrite);
  if (!source.Ok() || !target.Ok()) return {kErrorNotRegistryFile, "RegLoadKey"};
  CopyTree(*source.value, *target.value);
  loaded_.emplace_back(std::string(name), std::string(file_path));
  return {};
}

void TMemoryUserHives::PutBack(std::string_view name, std::string_view file_path) {
  // What was written while it was loaded is the file's now, as the system saves a hive it unloads.
  // The same tree, emptied and filled again: a test may hold it (AddHiveFile) to read it after.
  if (TFile* file = FindFile(file_path); file != nullptr && file->tree) {
    auto target = file->tree->OpenKey(TRootKey::LocalMachine, "", TKeyAccess::ReadWrite);
    if (target.Ok()) {
      for (const std::string& subkey : target.value->SubkeyNames().value) file->tree->RemoveTree(TRootKey::LocalMachine, subkey);
      for (const std::string& value : target.value->ValueNames().value) static_cast<void>(target.value->DeleteValue(value));
      auto source = registry_.OpenKey(TRootKey::Users, name, TKeyAccess::Read);
      if (source.Ok()) CopyTree(*source.value, *target.value);
    }
  }
  registry_.RemoveTree(TRootKey::Users, name);
}

TSystemError TMemoryUserHives::Unload(std::string_view name) {
  const auto found = std::find_if(loaded_.begin(), loaded_.end(),
                                  [&](const auto& entry) { return EqualsIgnoreCase(entry.first, name); });
  if (found == loaded_.end()) return {kErrorFileNotFound, "RegUnLoadKey"};
  PutBack(found->first, found->second);
  loaded_.erase(found);
  return {};
}

TSystemError TMemoryUserHives::UnloadLeftBehind(std::string_view name) {
  if (MarkedByAnyCopy(name)) return {kErrorAlreadyExists, "RegUnLoadKey"};
  if (!registry_.OpenKey(TRootKey::Users, name, TKeyAccess::Read).Ok()) return {kErrorFileNotFound, "RegUnLoadKey"};
  const bool held = std::any_of(held_open_.begin(), held_open_.end(),
                                [&](const std::string& open) { return EqualsIgnoreCase(open, name); });
  const auto found = std::find_if(left_behind_.begin(), left_behind_.end(),
                                  [&](const auto& entry) { return EqualsIgnoreCase(entry.first, name); });
  // The system refuses to unload a hive a key of which is open, and a key that is no hive of the
  // program's (the system's own, a signed-in user's) the same way.
  if (held || found == left_behind_.end()) return {kErrorAccessDenied, "RegUnLoadKey"};
  PutBack(found->first, found->second);
  left_behind_.erase(found);
  return {};
}

std::optional<std::string> TMemoryUserHives::AccountName(std::string_view sid) const {
  std::unique_lock lock(lookup_mutex_);
  ++lookups_in_call_;
  lookup_released_.wait(lock, [&] { return !hung_lookups_.contains(std::string(sid)); });
  --lookups_in_call_;
  lookup_released_.notify_all();
  const auto found = accounts_.find(std::string(sid));
  if (found == accounts_.end()) return std::nullopt;
  return found->second;
}
