#pragma once
// The folder of a write, opened once and checked, and the files in it opened, made, renamed and
// listed by their bare names relative to that handle: after the check, no path is looked up by
// name again, so that a link or mount point put in its place meanwhile changes nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_api.h"


// A Win32 error code and the system's text for it.
TFileError Win32FileError(DWORD code);

class TPinnedFolder {
 public:
  // Opens the folder part of a write's path ("" for the current folder), without following a link,
  // and checks it: a folder on a disk, not a link, and reached through none. A folder that is not
  // there is "path not found"; what cannot be decided is refused (CannotTellError).
  static TPinnedFolder Open(std::string_view folder, TFileError* error);

  bool valid() const { return folder_.valid(); }
  HANDLE get() const { return folder_.get(); }
  // The folder's real path, as the system gives it ("C:\dir", "\\server\share\dir").
  const std::wstring& FinalPath() const { return final_path_; }

  // Opens or makes the file of this bare name in the folder (NtCreateFile's disposition and
  // options), never following a link at the name: FILE_OPEN_REPARSE_POINT, and OBJ_DONT_REPARSE
  // where the system offers it. Asks for identification-level impersonation only. A failure gives
  // the Win32 code (a name taken is ERROR_FILE_EXISTS, as CreateFile gives it).
  TUniqueFile OpenFile(std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options = 0, ULONG attributes = 0, PSECURITY_DESCRIPTOR security = nullptr,
                       DWORD* error = nullptr) const;

  // Gives the open file (opened with DELETE) this bare name in the folder, replacing what has it (the entry, whatever it
  // is; never what a link there names). POSIX semantics where offered, so that a holder that
  // shares deleting does not stop it; the older rename otherwise. The Win32 code when it fails.
  DWORD RenameOver(HANDLE file, std::wstring_view name) const;

  // The long names of the entries in the folder that are not folders and begin with the prefix
  // (ASCII case ignored); none when the folder cannot be listed.
  std::vector<std::wstring> FileNames(std::wstring_view prefix) const;

 private:
  TUniqueFile folder_;
  std::wstring final_path_;
};

// Whether the open file is the entry of that bare name in the pinned folder: its real path is the
// folder's and the name. Wine opens a Unix symbolic link as the file it names, with no reparse
// point to tell it by; only the real path shows it.
TFileError CheckReachedByItsOwnName(HANDLE file, const TPinnedFolder& folder, std::wstring_view name);

// The path the system holds for an open object (GetFinalPathNameByHandle), without its "\\?\"
// prefix ("\\?\UNC\" becomes "\\") or a trailing separator; false when it cannot tell.
bool ReadFinalPath(HANDLE object, std::wstring* path);

// Whether the relative opens ask the system not to reparse (OBJ_DONT_REPARSE), which it offers from
// Windows 10 on; false once a system refused the flag (STATUS_INVALID_PARAMETER) and the opens went
// on without it.
bool RelativeOpensRefuseReparse();
