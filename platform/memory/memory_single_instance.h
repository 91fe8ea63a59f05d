#pragma once
// Named locks and a desktop of top-level windows, kept in memory: one object stands for the
// whole system, so two guards given the same object behave as two copies of the program.
#include <map>
#include <string>
#include <vector>

#include "platform/single_instance.h"

class TMemorySingleInstance final : public TSingleInstance {
 public:
  struct TWindow {
    TWindowHandle handle = 0;
    std::string text;
    bool minimized = false;
  };

  // A top-level window on the desktop; it goes on top of the others.
  TWindowHandle AddWindow(std::string text, bool minimized = false);
  // Top-most first.
  const std::vector<TWindow>& Windows() const { return windows_; }
  // A window's text, as the program that owns it sets it; empty for a window that is not there.
  void SetWindowText(TWindowHandle window, std::string text);
  std::string WindowText(TWindowHandle window) const;
  TWindowHandle Foreground() const { return foreground_; }
  // Creations fail, as they do for a name the system refuses.
  void RefuseLocks() { refuse_locks_ = true; }
  bool LockExists(const std::string& name) const;
  // The operations on windows, in order: "restore 3", "top 3", "foreground 3".
  const std::vector<std::string>& WindowCalls() const { return window_calls_; }

  TNamedLock CreateNamedLock(std::string_view name) override;
  std::optional<TWindowHandle> FindWindowByText(std::string_view text) const override;
  bool IsMinimized(TWindowHandle window) const override;
  void Restore(TWindowHandle window) override;
  void BringToTop(TWindowHandle window) override;
  void SetForeground(TWindowHandle window) override;

 private:
  TWindow* Find(TWindowHandle window);

  class TMemoryLock;

  std::map<std::string, int> open_locks_;  // name -> open handles
  std::vector<TWindow> windows_;
  TWindowHandle next_window_ = 0x10010;
  TWindowHandle foreground_ = 0;
  bool refuse_locks_ = false;
  std::vector<std::string> window_calls_;
};
