/*
 * Models named locks as counted entries in two separate maps, one for plain names and one for the
 * administrators' namespace, and windows as a list with the top one first. A lock object adds a
 * handle to its name's entry when made and takes it away when destroyed, and the entry goes with
 * the last handle. Searches and window operations work on the same list, so raising a window also
 * changes which of two equal titles is found.
 */
#include "platform/memory/memory_single_instance.h"

#include <algorithm>

#include "platform/text.h"

TWindowHandle TMemorySingleInstance::AddWindow(std::string text, bool minimized) {
  const TWindowHandle handle = next_window_;
  // Handles count up by two and are not used again: the first window gets 0x10010, the second
  // 0x10012.
  next_window_ += 2;
  windows_.insert(windows_.begin(), {handle, std::move(text), minimized});
  return handle;
}

bool TMemorySingleInstance::LockExists(const std::string& name) const { return open_locks_.count(name) > 0; }

bool TMemorySingleInstance::AdministratorsLockExists(const std::string& name) const {
  return administrators_locks_.count(name) > 0;
}

// One handle to a lock of the system it came from, which must outlive it.
class TMemorySingleInstance::TMemoryLock final : public TLock {
 public:
  // Indexing makes the entry when the name is new, so the first handle brings it to 1 and a later
  // one to 2.
  TMemoryLock(TLockSpace& space, std::string name) : space_(space), name_(std::move(name)) { ++space_[name_].handles; }
  ~TMemoryLock() override {
    // Erasing the entry also drops its foreign and other_kind marks, so the name is free for an
    // ordinary lock again.
    if (--space_[name_].handles == 0) space_.erase(name_);
  }

 private:
  TLockSpace& space_;
  std::string name_;
};

namespace {

// What the system answers for a name that an object of another kind holds.
TSystemError ObjectOfAnotherKind() { return {kErrorInvalidHandle, "CreateMutex", TErrorKind::Exists}; }

}  // namespace

// Lock names are case-sensitive, as the system's object names are.
TNamedLock TMemorySingleInstance::Create(TLockSpace& space, std::string_view name) {
  // A new name gives a lock and false. A name already held by an ordinary lock gives a second
  // handle and true, which is how a second copy learns of the first. The two marked cases give no
  // lock and leave the handle count as it was.
  std::string key(name);
  const auto found = space.find(key);
  if (found == space.end()) return {std::make_unique<TMemoryLock>(space, std::move(key)), false, {}};
  if (found->second.other_kind) return {nullptr, false, ObjectOfAnotherKind()};
  if (found->second.foreign) return {nullptr, false, {kErrorAccessDenied, "CreateMutex"}};
  return {std::make_unique<TMemoryLock>(space, std::move(key)), true, {}};
}

// The refusal covers plain names alone; CreateAdministratorsLock does not look at it.
TNamedLock TMemorySingleInstance::CreateNamedLock(std::string_view name) {
  // ERROR_NO_SYSTEM_RESOURCES: a refusal that says nothing of who holds the name.
  if (refuse_locks_) return {nullptr, false, {1450, "CreateMutex"}};
  return Create(open_locks_, name);
}

TLockPtr TMemorySingleInstance::HoldLockOfAnotherAccount(const std::string& name) {
  // The handle comes first, as it makes the entry that the next line marks. The mark belongs to
  // the name and not to this handle: it lasts until the name's last handle goes.
  auto lock = std::make_unique<TMemoryLock>(open_locks_, name);
  open_locks_[name].foreign = true;
  return lock;
}

TLockPtr TMemorySingleInstance::HoldObjectOfAnotherKind(const std::string& name) {
  auto object = std::make_unique<TMemoryLock>(open_locks_, name);
  open_locks_[name].other_kind = true;
  return object;
}

TLockPtr TMemorySingleInstance::HoldAdministratorsObjectOfAnotherKind(const std::string& name) {
  auto object = std::make_unique<TMemoryLock>(administrators_locks_, name);
  administrators_locks_[name].other_kind = true;
  return object;
}

std::optional<TNamedLock> TMemorySingleInstance::CreateAdministratorsLock(std::string_view name) {
  // No answer at all means the system has no such namespace; a caller who is no administrator gets
  // an answer that holds an error.
  if (!private_namespaces_) return std::nullopt;
  if (!administrator_) return TNamedLock{nullptr, false, {kErrorAccessDenied, "OpenPrivateNamespace"}};
  return Create(administrators_locks_, name);
}

// The search goes from the top of the window order down and ignores letter case, as the
// system's does (the program's own title is ASCII, so the ASCII folding is enough here).
std::optional<TWindowHandle> TMemorySingleInstance::FindWindowByText(std::string_view text) const {
  for (const TWindow& window : windows_) {
    if (EqualsIgnoreCase(window.text, text)) return window.handle;
  }
  return std::nullopt;
}

TMemorySingleInstance::TWindow* TMemorySingleInstance::Find(TWindowHandle window) {
  // The pointer leads into the window list, so it must not be kept across AddWindow or BringToTop,
  // which move the elements.
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TWindow& w) { return w.handle == window; });
  return found == windows_.end() ? nullptr : &*found;
}

bool TMemorySingleInstance::IsMinimized(TWindowHandle window) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const TWindow& w) { return w.handle == window && w.minimized; });
}

void TMemorySingleInstance::Restore(TWindowHandle window) {
  // The call is noted even when no such window is there, and the handle is written in decimal: the
  // first window gives "restore 65552".
  window_calls_.push_back("restore " + std::to_string(window));
  if (TWindow* found = Find(window)) found->minimized = false;
}

void TMemorySingleInstance::BringToTop(TWindowHandle window) {
  window_calls_.push_back("top " + std::to_string(window));
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TWindow& w) { return w.handle == window; });
  // The window moves to the front and the others keep their order: A, B, C with C raised becomes
  // C, A, B.
  if (found != windows_.end()) std::rotate(windows_.begin(), found, found + 1);
}

void TMemorySingleInstance::SetForeground(TWindowHandle window) {
  window_calls_.push_back("foreground " + std::to_string(window));
  // An unknown handle leaves the foreground as it was. The window order does not change here; that
  // is left to BringToTop.
  if (Find(window) != nullptr) foreground_ = window;
}

void TMemorySingleInstance::SetWindowText(TWindowHandle window, std::string text) {
  if (TWindow* found = Find(window)) found->text = std::move(text);
}

std::string TMemorySingleInstance::WindowText(TWindowHandle window) const {
  for (const TWindow& listed : windows_) {
    if (listed.handle == window) return listed.text;
  }
  return {};
}
