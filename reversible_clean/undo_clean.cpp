#include "reversible_clean/undo_clean.h"

#include <vector>

#include "platform/files.h"
#include "platform/scheduled_tasks.h"
#include "platform/text.h"

namespace {

using TKind = TRestoreOutcome::TKind;

TRestoreOutcome Refused(const TSystemError& error) {
  if (error.Kind() == TErrorKind::AccessDenied) return {TKind::AccessDenied, error.code};
  return {TKind::Failed, error.code};
}

std::vector<std::string> KeyNames(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const auto end = path.find('\\');
    if (end != 0) names.emplace_back(path.substr(0, end));
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return names;
}

// The keys from the root to the value's key, each opened as itself; those this restore made are
// taken back, deepest first, unless the value is written: a restore that writes nothing leaves
// nothing behind, made keys included.
class TKeyWalk {
 public:
  TKeyWalk() = default;
  TKeyWalk(const TKeyWalk&) = delete;
  TKeyWalk& operator=(const TKeyWalk&) = delete;
  ~TKeyWalk() {
    if (kept_) return;
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
      // A key made here holds nothing but the next one made, which went first.
      if (step->made) static_cast<void>(step->key->DeleteItself());
    }
  }

  // Opens (or makes) every key of the path below the root, one at a time; a key on the way that is
  // a link ends the walk there, before anything is looked up or made through it.
  TRestoreOutcome Walk(TRegistryKeyPtr root, std::string_view path) {
    TRegistryKey* at = root.get();
    root_ = std::move(root);
    const std::vector<std::string> names = KeyNames(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const TKeyAccess access = i + 1 == names.size() ? TKeyAccess::ReadWrite : TKeyAccess::Read;
      auto next = at->OpenSubkeyItself(names[i], access, true);
      if (!next.Ok()) return Refused(next.error);
      if (!next.value.made) {
        const auto link = next.value.key->IsLink();
        if (!link.Ok()) return Refused(link.error);
        if (link.value) return {TKind::Link, 0};
      }
      steps_.push_back(std::move(next.value));
      at = steps_.back().key.get();
    }
    return {TKind::Restored, 0};
  }

  TRegistryKey& Key() { return steps_.empty() ? *root_ : *steps_.back().key; }
  void Keep() { kept_ = true; }

 private:
  TRegistryKeyPtr root_;
  std::vector<TRegistryKey::TSubkey> steps_;
  bool kept_ = false;
};

}  // namespace

TRestoreOutcome RestoreValue(const TExportedValue& value, const std::optional<TRegistryValue>& written_by_clean) {
  const auto name = ParseKeyName(value.key);
  if (!name) return {TKind::Failed, kErrorBadPathname};
  // The key names the view itself: a 32-bit value's key lies under its Wow6432Node.
  constexpr TRegistryView kView = TRegistryView::Only64Bit;
  auto root = Registry().OpenKey(name->root, "", TKeyAccess::Read, kView);
  if (!root.Ok()) return Refused(root.error);
  TKeyWalk walk;
  if (const TRestoreOutcome walked = walk.Walk(std::move(root.value), name->path); walked.kind != TKind::Restored) {
    return walked;
  }
  TRegistryKey& key = walk.Key();
  // Every key on the way was opened as itself; its name is still checked, as the clean checks it.
  const auto opened = key.Path();
  if (!opened.Ok()) return Refused(opened.error);
  if (!EqualsIgnoreCase(opened.value, value.key)) return {TKind::Link, 0};
  const auto now = key.QueryValue(value.name);
  if (!now.Ok()) return Refused(now.error);
  // A value of the name means its key was there: the walk made nothing to take back.
  if (now.value) {
    if (*now.value == value.value) return {TKind::AlreadyThere, 0};
    if (!written_by_clean || *now.value != *written_by_clean) return {TKind::Changed, 0};
  }
  const TSystemError written = key.SetValue(value.name, value.value.type, value.value.data);
  if (written.Failed()) return Refused(written);
  walk.Keep();
  return {TKind::Restored, 0};
}

TRestoreOutcome RestoreItem(const TMovedItem& item, std::string* why_not) {
  const TFileRead copy = Files().ReadWholeFile(item.copy, kMaxBackupBytes);
  if (!copy.Ok()) {
    *why_not = "its copy " + item.copy + " cannot be read: " + copy.error.reason;
    return {copy.error.Kind() == TErrorKind::AccessDenied ? TKind::AccessDenied : TKind::Failed, copy.error.code};
  }
  if (copy.others_may_change || copy.reached_through_link) {
    *why_not = "its copy " + item.copy + " could have been written by others than the administrators";
    return {TKind::Failed, kErrorAccessDenied};
  }
  const TFileError made = Files().CreateNewFile(item.from, copy.bytes, TFileAccess::Inherited);
  if (!made.Failed()) return {TKind::Restored, 0};
  if (made.Kind() == TErrorKind::Exists) {
    const TFileRead there = Files().ReadWholeFile(item.from, kMaxBackupBytes);
    if (there.Ok() && !there.reached_through_link && there.bytes == copy.bytes) return {TKind::AlreadyThere, 0};
    *why_not = "a file of the name is there now, and stays";
    return {TKind::Changed, 0};
  }
  if (made.code == kErrorFileIsALink) {
    *why_not = made.reason;
    return {TKind::Link, 0};
  }
  *why_not = made.reason;
  return {made.Kind() == TErrorKind::AccessDenied ? TKind::AccessDenied : TKind::Failed, made.code};
}

TRestoreOutcome RestoreTask(const std::string& task) {
  const TSystemError error = ScheduledTasks().SetEnabled(task, true);
  if (!error.Failed()) return {TKind::Restored, 0};
  return {error.Kind() == TErrorKind::AccessDenied ? TKind::AccessDenied : TKind::Failed, error.code};
}
