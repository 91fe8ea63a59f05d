#pragma once
// Who may change a file or folder, read from its access list. Built only for Windows.
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"

// Memory the system allocated with LocalAlloc.
struct TLocalTraits {
  using THandle = HLOCAL;
  static HLOCAL Invalid() { return nullptr; }
  static void Close(HLOCAL memory) { ::LocalFree(memory); }
};
using TUniqueLocal = TUniqueResource<TLocalTraits>;

// Whether anyone but the trusted accounts could change the open file: its owner may always change
// its access list, and any allowing entry for another account that carries a change right counts.
// What cannot be learnt counts as changeable.
bool OthersMayChange(HANDLE file);
