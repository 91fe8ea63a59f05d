#pragma once
// Owners for COM objects and strings, and the calling thread's COM for the length of a call.
// Only platform/win32/ (and its tests) include this header.
#include "platform/win32/windows_api.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <utility>

// A COM interface pointer, released when its owner goes away. Move-only; put() serves
// out-parameters.
template <class TInterface>
class TComObject {
 public:
  TComObject() = default;
  ~TComObject() { reset(); }
  TComObject(TComObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  TComObject& operator=(TComObject&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  TInterface* get() const { return object_; }
  TInterface* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  TInterface** put() {
    reset();
    return &object_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

 private:
  TInterface* object_ = nullptr;
};

// A BSTR, freed when its owner goes away.
class TBstr {
 public:
  TBstr() = default;
  explicit TBstr(const wchar_t* text) : text_(::SysAllocString(text)) {}
  explicit TBstr(const std::wstring& text)
      : text_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~TBstr() { ::SysFreeString(text_); }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;

  BSTR get() const { return text_; }
  BSTR* put() {
    ::SysFreeString(std::exchange(text_, nullptr));
    return &text_;
  }
  // The text as UTF-16, by the length the string carries (a BSTR may hold NULs); empty for none.
  std::u16string Text() const {
    if (text_ == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(text_), ::SysStringLen(text_));
  }

 private:
  BSTR text_ = nullptr;
};

// COM on the calling thread for as long as this object lives: initialised apartment-threaded when
// the thread has none yet, and uninitialised again only then. A thread already in the
// multithreaded apartment keeps it (the objects work there too).
class TComOnThisThread {
 public:
  TComOnThisThread() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~TComOnThisThread() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  TComOnThisThread(const TComOnThisThread&) = delete;
  TComOnThisThread& operator=(const TComOnThisThread&) = delete;

  // Whether COM can be used on this thread now.
  bool Ready() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;
};

// An HRESULT in the system's terms: the Windows error code it carries, else the HRESULT itself.
inline std::int32_t ErrorCodeOf(HRESULT result) {
  if (HRESULT_FACILITY(result) == FACILITY_WIN32 && HRESULT_CODE(result) != 0) {
    return static_cast<std::int32_t>(HRESULT_CODE(result));
  }
  return static_cast<std::int32_t>(result);
}
