#pragma once
// An owner for a COM interface pointer: released when the owner goes. Move-free and copy-free, as
// the few places that hold one keep it for one call.
#include "platform/win32/windows_api.h"

template <class TInterface>
class TComPtr {
 public:
  TComPtr() = default;
  ~TComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;

  TInterface* get() const { return pointer_; }
  TInterface* operator->() const { return pointer_; }
  // The place for CoCreateInstance or QueryInterface to store the new pointer; only on an empty owner.
  void** put() { return reinterpret_cast<void**>(&pointer_); }

 private:
  TInterface* pointer_ = nullptr;
};
