#pragma once
// Owners for Windows handles. The traits say which value is invalid and how a handle closes.
// Owners are move-only and never convert implicitly: call get(); put() serves out-parameters.
#include <utility>

#include "platform/win32/windows_api.h"

template <class Traits>
class TUniqueResource {
 public:
  using THandle = typename Traits::THandle;

  TUniqueResource() = default;
  explicit TUniqueResource(THandle handle) : handle_(handle) {}
  ~TUniqueResource() { reset(); }

  TUniqueResource(TUniqueResource&& other) noexcept : handle_(other.release()) {}
  TUniqueResource& operator=(TUniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  TUniqueResource(const TUniqueResource&) = delete;
  TUniqueResource& operator=(const TUniqueResource&) = delete;

  THandle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::Invalid(); }
  explicit operator bool() const { return valid(); }

  THandle release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(THandle handle = Traits::Invalid()) {
    if (valid()) Traits::Close(handle_);
    handle_ = handle;
  }
  // Closes what is held and hands out the place for an API to store a new handle in.
  THandle* put() {
    reset();
    return &handle_;
  }

 private:
  THandle handle_ = Traits::Invalid();
};

struct THkeyTraits {
  using THandle = HKEY;
  static HKEY Invalid() { return nullptr; }
  static void Close(HKEY key) { ::RegCloseKey(key); }
};

struct TKernelHandleTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return nullptr; }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};

// A handle closed with CloseHandle whose failed creation is INVALID_HANDLE_VALUE, not null: a file
// (CreateFile), a Toolhelp snapshot.
struct TInvalidValueHandleTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE handle) { ::CloseHandle(handle); }
};

// A file search; a failed one is INVALID_HANDLE_VALUE too.
struct TFindTraits {
  using THandle = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE search) { ::FindClose(search); }
};

struct TFontTraits {
  using THandle = HFONT;
  static HFONT Invalid() { return nullptr; }
  static void Close(HFONT font) { ::DeleteObject(font); }
};

using TUniqueHkey = TUniqueResource<THkeyTraits>;
using TUniqueFont = TUniqueResource<TFontTraits>;
using TUniqueFind = TUniqueResource<TFindTraits>;
using TUniqueHandle = TUniqueResource<TKernelHandleTraits>;  // mutexes, processes
using TUniqueSnapshot = TUniqueResource<TInvalidValueHandleTraits>;
using TUniqueFile = TUniqueResource<TInvalidValueHandleTraits>;

// The screen's device context for as long as the object lives.
class TScreenDc {
 public:
  TScreenDc() : dc_(::GetDC(nullptr)) {}
  ~TScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  TScreenDc(const TScreenDc&) = delete;
  TScreenDc& operator=(const TScreenDc&) = delete;

  HDC get() const { return dc_; }

 private:
  HDC dc_;
};
