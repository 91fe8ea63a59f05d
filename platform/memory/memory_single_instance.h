#pragma once
// Named locks and a desktop of top-level windows, kept in memory: one object stands for the
// whole system, so two guards given the same object behave as two copies of the program. It models
// a system without private namespaces (as Wine 8 is) unless told to offer them, and a caller that
// is an administrator unless told otherwise.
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
  // Creations of named locks fail for a reason that says nothing of the name (the system is out
  // of resources).
  void RefuseLocks() { refuse_locks_ = true; }
  bool LockExists(const std::string& name) const;
  // A named lock made by another account that lets nobody else open it; it lasts while the answer
  // lives.
  TLockPtr HoldLockOfAnotherAccount(const std::string& name);
  // An object of another kind (an event, say) under the name, in the plain names' namespace; it
  // lasts while the answer lives.
  TLockPtr HoldObjectOfAnotherKind(const std::string& name);
  // The same in the administrators' namespace (which only an administrator can reach).
  TLockPtr HoldAdministratorsObjectOfAnotherKind(const std::string& name);
  // The system offers the administrators' namespace (CreateAdministratorsLock).
  void OfferPrivateNamespaces() { private_namespaces_ = true; }
  // Whether the caller of the following creations is an administrator.
  void SetCallerIsAdministrator(bool value) { administrator_ = value; }
  bool AdministratorsLockExists(const std::string& name) const;
  // The operations on windows, in order: "restore 3", "top 3", "foreground 3".
  const std::vector<std::string>& WindowCalls() const { return window_calls_; }

  TNamedLock CreateNamedLock(std::string_view name) override;
  std::optional<TNamedLock> CreateAdministratorsLock(std::string_view name) override;
  std::optional<TWindowHandle> FindWindowByText(std::string_view text) const override;
  bool IsMinimized(TWindowHandle window) const override;
  void Restore(TWindowHandle window) override;
  void BringToTop(TWindowHandle window) override;
  void SetForeground(TWindowHandle window) override;

 private:
  TWindow* Find(TWindowHandle window);

  class TMemoryLock;
  struct TLockEntry {
    int handles = 0;
    bool foreign = false;  // another account's, closed to this caller
    bool other_kind = false;  // an object of another kind than a lock holds the name
  };
  using TLockSpace = std::map<std::string, TLockEntry>;  // by name
  static TNamedLock Create(TLockSpace& space, std::string_view name);

  TLockSpace open_locks_;
  TLockSpace administrators_locks_;
  bool private_namespaces_ = false;
  bool administrator_ = true;
  std::vector<TWindow> windows_;
  TWindowHandle next_window_ = 0x10010;
  TWindowHandle foreground_ = 0;
  bool refuse_locks_ = false;
  std::vector<std::string> window_calls_;
};
