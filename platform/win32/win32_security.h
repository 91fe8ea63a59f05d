#pragma once
// Who may change a file or folder, read from its access list. Built only for Windows.
#include <string>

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

// Whether the user this process runs as counts as trusted. It does for a file the program reads
// for itself; it does not before an elevated program starts a file, since an administrator's
// programs without elevation run as the same user.
enum class TSelf { Trusted, NotTrusted };

enum class TAccessVerdict { OnlyTrusted, OthersMayChange, CannotTell };

struct TAccessAnswer {
  TAccessVerdict verdict = TAccessVerdict::CannotTell;
  std::string why;  // empty when only trusted accounts may change it
};

// Whether an account other than the system, the Administrators group, TrustedInstaller, the owner
// of the system folder (on Windows TrustedInstaller; under Wine the prefix's user, who owns every
// file) and, when so asked, this process's user holds one of the rights through an allowing entry
// that applies to the object itself (inherited ones included), or owns it. Entries of a kind not
// weighed here, a missing access list and one that cannot be read count as changeable.
TAccessAnswer WhoMayChangeDescribed(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK change_rights, TSelf self);
// The same for an open object, from its own handle.
TAccessAnswer WhoMayChange(HANDLE object, ACCESS_MASK change_rights, TSelf self);

// The rights whose holder could change what a started program does. For the file: its bytes, its
// attributes (a reparse point is set with them), its name and who may. For its folder, where the
// program's libraries are looked for first: also what is added to it and deleted from it. For the
// folders above only what changes the way down: deleting or renaming what is in them, and who may.
// Adding to them is left out, as on every Windows disk's root, where signed-in users may make folders.
inline constexpr ACCESS_MASK kFolderAboveRights =
    FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
inline constexpr ACCESS_MASK kProgramRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | DELETE |
                                              WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
inline constexpr ACCESS_MASK kProgramFolderRights = kProgramRights | FILE_DELETE_CHILD;
