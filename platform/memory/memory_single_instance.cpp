#include "platform/memory/memory_single_instance.h"

#include <algorithm>

#include "platform/text.h"

TWindowHandle TMemorySingleInstance::AddWindow(std::string text, bool minimized) {
  const TWindowHandle handle = next_window_;
  next_window_ += 2;
  windows_.insert(windows_.begin(), {handle, std::move(text), minimized});
  return handle;
}

bool TMemorySingleInstance::LockExists(const std::string& name) const { return open_locks_.count(name) > 0; }

// One handle to a lock of the system it came from, which must outlive it.
class TMemorySingleInstance::TMemoryLock final : public TLock {
 public:
  TMemoryLock(TMemorySingleInstance& system, std::string name) : system_(system), name_(std::move(name)) {
    ++system_.open_locks_[name_];
  }
  ~TMemoryLock() override {
    if (--system_.open_locks_[name_] == 0) system_.open_locks_.erase(name_);
  }

 private:
  TMemorySingleInstance& system_;
  std::string name_;
};

// Lock names are case-sensitive, as the system's object names are.
TNamedLock TMemorySingleInstance::CreateNamedLock(std::string_view name) {
  if (refuse_locks_) return {};
  std::string key(name);
  const bool existed = open_locks_.count(key) > 0;
  return {std::make_unique<TMemoryLock>(*this, std::move(key)), existed};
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
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TWindow& w) { return w.handle == window; });
  return found == windows_.end() ? nullptr : &*found;
}

bool TMemorySingleInstance::IsMinimized(TWindowHandle window) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const TWindow& w) { return w.handle == window && w.minimized; });
}

void TMemorySingleInstance::Restore(TWindowHandle window) {
  window_calls_.push_back("restore " + std::to_string(window));
  if (TWindow* found = Find(window)) found->minimized = false;
}

void TMemorySingleInstance::BringToTop(TWindowHandle window) {
  window_calls_.push_back("top " + std::to_string(window));
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const TWindow& w) { return w.handle == window; });
  if (found != windows_.end()) std::rotate(windows_.begin(), found, found + 1);
}

void TMemorySingleInstance::SetForeground(TWindowHandle window) {
  window_calls_.push_back("foreground " + std::to_string(window));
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
