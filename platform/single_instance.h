#pragma once
// The single-instance service: a system-wide named lock whose existence marks a running copy,
// and the few operations that bring an earlier copy's window to the front.
//
// Contract, pinned by tests/contract/single_instance_contract_test.cpp:
// - CreateNamedLock returns an owner of a handle to the lock and whether a lock of that name
//   existed already, read straight after the creation; or, when the lock cannot be created or
//   opened, no handle and the error. A lock that exists but may not be opened (another account
//   made it and let nobody else in) fails as access denied. A name that an object of another
//   kind holds (an event, a semaphore, a file mapping, a waitable timer, a job: they share the
//   locks' names) fails as existing (kind Exists; the system's code, ERROR_INVALID_HANDLE, is
//   kept for messages). The lock is never waited on; it lasts while any handle to it is open, in
//   this process or another.
// - CreateAdministratorsLock makes or opens a lock of that name in a namespace of the whole
//   machine where only administrators and the system can make or open anything: no ordinary
//   account can take it first, and it is another lock than CreateNamedLock's of the same name.
//   Otherwise it behaves as CreateNamedLock. The answer is empty where the system offers no such
//   namespace; a caller that is not an administrator gets no handle and access denied.
// - FindWindowByText finds a top-level window whose whole text equals the text, ignoring letter
//   case as FindWindowA does; it returns an empty answer when there is none.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/installed_service.h"
#include "platform/system_error.h"
#include "platform/window_handle.h"

// An open handle to a named lock, closed when its owner lets it go.
class TLock {
 public:
  virtual ~TLock() = default;
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;

 protected:
  TLock() = default;
};

using TLockPtr = std::unique_ptr<TLock>;

struct TNamedLock {
  TLockPtr lock;  // null when the lock cannot be created or opened, with the error
  bool already_existed = false;
  TSystemError error;  // of the kind access denied: it exists, and this caller may not open it
};

class TSingleInstance {
 public:
  virtual ~TSingleInstance() = default;

  virtual TNamedLock CreateNamedLock(std::string_view name) = 0;
  virtual std::optional<TNamedLock> CreateAdministratorsLock(std::string_view name) = 0;

  virtual std::optional<TWindowHandle> FindWindowByText(std::string_view text) const = 0;
  virtual bool IsMinimized(TWindowHandle window) const = 0;
  // None of these waits for the thread that owns the window, which may be busy or hung: a change
  // may take effect only when that thread next handles its messages.
  virtual void Restore(TWindowHandle window) = 0;
  virtual void BringToTop(TWindowHandle window) = 0;
  virtual void SetForeground(TWindowHandle window) = 0;
};

inline TSingleInstance& SingleInstance() { return TInstalledService<TSingleInstance>::Get("single-instance service"); }
inline TSingleInstance* InstallSingleInstance(TSingleInstance* service) { return TInstalledService<TSingleInstance>::Install(service); }
