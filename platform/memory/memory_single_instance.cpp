#include "platform/memory/memory_single_instance.h"

#include <algorithm>

#include "platform/text.h"

TTopWindow TMemorySingleInstance::AddWindow(std::string text, bool minimized) {
  const TTopWindow handle = next_window_;
  next_window_ += 2;
  windows_.insert(windows_.begin(), {handle, std::move(text), minimized});
  return handle;
}

bool TMemorySingleInstance::LockExists(const std::string& name) const { return open_locks_.count(name) > 0; }

// Lock names are case-sensitive, as the system's object names are.
TNamedLock TMemorySingleInstance::CreateNamedLock(std::string_view name) {
  if (refuse_locks_) return {};
  const std::string key(name);
  const bool existed = open_locks_.count(key) > 0;
  ++open_locks_[key];
  const TLockHandle handle = next_lock_;
  next_lock_ += 4;
  handles_[handle] = key;
  return {handle, existed};
}

void TMemorySingleInstance::CloseNamedLock(TLockHandle handle) {
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return;
  if (--open_locks_[found->second] == 0) open_locks_.erase(found->second);
  handles_.erase(found);
}

// The search goes from the top of the window order down and ignores letter case, as the
// system's does (the program's own title is ASCII, so the ASCII folding is enough here).
std::optional<TTopWindow> TMemorySingleInstance::FindWindowByText(std::string_view text) const {
  for (const TWindow& window : windows_) {
    if (EqualsIgnoreCase(window.text, text)) return window.handle;
  }
  return std::nullopt;
}

TMemorySingleInstance::TWindow* TMemorySingleInstance::Find(TTopWindow window) {
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TWindow& w) { return w.handle == window; });
  return found == windows_.end() ? nullptr : &*found;
}

bool TMemorySingleInstance::IsMinimized(TTopWindow window) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const TWindow& w) { return w.handle == window && w.minimized; });
}

void TMemorySingleInstance::Restore(TTopWindow window) {
  window_calls_.push_back("restore " + std::to_string(window));
  if (TWindow* found = Find(window)) found->minimized = false;
}

void TMemorySingleInstance::BringToTop(TTopWindow window) {
  window_calls_.push_back("top " + std::to_string(window));
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TWindow& w) { return w.handle == window; });
  if (found != windows_.end()) std::rotate(windows_.begin(), found, found + 1);
}

void TMemorySingleInstance::SetForeground(TTopWindow window) {
  window_calls_.push_back("foreground " + std::to_string(window));
  if (Find(window) != nullptr) foreground_ = window;
}

void TMemorySingleInstance::SetWindowText(TTopWindow window, std::string text) {
  if (TWindow* found = Find(window)) found->text = std::move(text);
}

std::string TMemorySingleInstance::WindowText(TTopWindow window) const {
  for (const TWindow& listed : windows_) {
    if (listed.handle == window) return listed.text;
  }
  return {};
}
