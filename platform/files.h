#pragma once
// The file service: the few file operations the setup form needs.
//
// Contract, held by every implementation and pinned by tests/contract/files_contract_test.cpp:
// - Paths are Windows paths; letter case does not matter, and a run of separators is one
//   ("C:\dir\\keep.ini" is "C:\dir\keep.ini").
// - FileExists is true only for an existing file, never for a folder.
// - ReadWholeFile returns every byte of the file, NUL bytes included. It lets others read, write
//   and delete the file meanwhile, so that a file another program keeps open (an editor, a sync
//   tool) reads fine; only a file held without sharing fails (ERROR_SHARING_VIOLATION). A file
//   larger than the bound the caller gives is not read (ERROR_FILE_TOO_LARGE).
// - ReplaceWholeFile writes the bytes beside the target ("<target>.<process id>.<16 hex digits
//   from the system's generator>.new", a name nobody can take first) and then
//   puts them in its place. The target keeps what it carried (its attributes; on Windows its
//   access list and owner as well); a read-only target, a folder and a file held without sharing
//   are refused. A failed save (a missing folder, refused access, a full disk) leaves an earlier
//   file whole and no stray file behind; a temporary that an earlier save which never finished
//   left beside the target is removed, unless the program that wrote it still runs.
// - Saving over a file that another program holds open: a holder that shares reading, writing and
//   deleting (an indexer, a virus scanner, an editor, the product's own programs) does not stop
//   the save where the system replaces a name with POSIX semantics (Windows 10 1607 and later, on
//   NTFS); it keeps reading the old file. A holder that did not share deleting, or that mapped the
//   file into memory, still makes the save fail (ERROR_SHARING_VIOLATION, or ERROR_ACCESS_DENIED
//   for a mapping), and so does any holder where the system offers only the older rename
//   (ERROR_ACCESS_DENIED: earlier Windows, FAT and exFAT, most network shares, and Wine 8). The
//   old file stays whole.
// - CreateNewFile makes a file that must not exist yet (ERROR_FILE_EXISTS when it does, never
//   touching it), writes the bytes and has them on the disk before it answers; a failed write
//   removes what it made. Made AdministratorsOnly, the file carries an access list of its own (not
//   inherited from its folder) that lets only the system and the Administrators group change it;
//   others may read it at most.
// - ReadWholeFile tells, from the very handle that read the bytes, whether anyone other than the
//   system, the Administrators group, TrustedInstaller and this process's own user could write to
//   the file or change its access list or owner, owning it included (others_may_change), and
//   whether the path led to it as its own entry of a plain folder, or through a link on the way or
//   at the name, or to a file with a second name (reached_through_link, checked on that handle's file).
// - RemoveFileHolding deletes the file only while it holds exactly the bytes given (a file that
//   holds others now stays: kErrorFileChanged), by the write rules below (its folder pinned, the
//   entry itself, never a link, which is refused and left as it is), through the very handle that
//   read it, held so that nobody writes or deletes it between the comparison and the deletion (a
//   file that another program holds open for writing or without sharing deleting is refused with
//   ERROR_SHARING_VIOLATION). A file that is not there is "file not found".
// - AppendToFile adds the bytes at the end of the file, making it when missing; others may read
//   and append meanwhile. The bytes are added whole or not at all: a write the disk cannot take
//   whole (a full disk, ERROR_DISK_FULL) cuts the file back to where it ended before, unless another
//   writer has added to it since. OnANewLine first ends a last line that lacks its line end (CR LF,
//   or LF after a lone CR), so that what is appended begins a line of its own.
// - Every operation acts only on a regular file on a disk, through the handle it checked: a
//   device, a pipe or a folder is refused (kErrorNotADiskFile). ReadWholeFile follows a link to
//   what it names and checks that; the writes never act through a link: a symbolic link, junction,
//   mount point, or a file with a second name (a hard link) is refused (kErrorFileIsALink) and left
//   as it is, and a leftover temporary that is one stays. A reparse point counts as a link only
//   when its tag is a name surrogate; a cloud placeholder or a deduplicated file is a plain file.
// - A write opens its folder once, without following a link, and checks it: a folder on a disk
//   that is not itself a link and is reached through none (its real path is the one given, letter
//   case, doubled separators and short names aside), else kErrorFileIsALink with FolderIsALinkError.
//   Every open, create, rename and delete of the file and its temporaries is then made relative to
//   that folder, by the bare name, so that nothing is looked up again by its path.
// - A write names a plain file: a name that is a stream ("keep.ini:x"), holds a wildcard or a
//   control character, ends in a dot or a space, or is "." or "..", is refused (kErrorInvalidName)
//   before anything is opened; a device name (CON, NUL, COM1, "nul.txt", ...) is a device
//   (kErrorNotADiskFile). A path with a NUL inside names no file: a read refuses it
//   (kErrorInvalidName, with the system's text), FileExists is false, a write refuses it.
// - A check that cannot decide refuses: where the folder cannot be opened to be checked, or a
//   file's real path or attributes cannot be read, the write does not go on, and the reason says
//   which check could not be made (CannotTellError). A file the write made and then refused is
//   removed again, through its handle.
// - A failure gives the system's error code and the system's own text for it, without the
//   trailing period and line end; the refusals above give a reason of their own.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/installed_service.h"
#include "platform/system_error.h"

// Not a TSystemError: what a file error carries for the user is its reason, which is the system's
// own text for the code (taken where the code is, in the system's language) or, for the service's
// two refusals, a text of its own; the call that failed is no part of any message.
struct [[nodiscard]] TFileError {
  std::int32_t code = 0;  // a Windows system error code; 0 means success
  std::string reason;     // the system's message for the code, without trailing period

  bool Failed() const { return code != 0; }
  TErrorKind Kind() const { return ErrorKindOf(code); }
};

struct [[nodiscard]] TFileRead {
  std::string bytes;
  TFileError error;
  // Someone other than the system, the administrators and this process's own user could have
  // written the file or changed who may: what it holds is not the administrators' word alone.
  bool others_may_change = false;
  // The path did not name the file as its own entry: a link on the way or at the name led to it,
  // or it has a second name. Whoever may write the folder can make such a link to a file they
  // could never write. What cannot be told counts as a link.
  bool reached_through_link = false;

  bool Ok() const { return !error.Failed(); }
};

// The service's own refusals, under Windows codes of a near meaning.
inline constexpr std::int32_t kErrorNotADiskFile = 222;   // ERROR_BAD_FILE_TYPE
inline constexpr std::int32_t kErrorFileIsALink = 1920;   // ERROR_CANT_ACCESS_FILE
inline constexpr std::int32_t kErrorInvalidName = 123;    // ERROR_INVALID_NAME
inline constexpr std::int32_t kErrorCannotTell = 1921;    // ERROR_CANT_RESOLVE_FILENAME
inline constexpr std::int32_t kErrorFileChanged = 1006;   // ERROR_FILE_INVALID
inline TFileError NotADiskFileError() {
  return {kErrorNotADiskFile, "It is not a file on a disk (a device, a pipe or a folder)"};
}
inline TFileError FileIsALinkError() {
  return {kErrorFileIsALink,
          "It is a link (a symbolic link, a junction or mount point, or a second name of another file), "
          "which is not followed"};
}
inline TFileError FolderIsALinkError() {
  return {kErrorFileIsALink,
          "Its folder is a link, or is reached through one (a symbolic link, a junction or mount point), "
          "which is not followed"};
}
inline TFileError FileChangedError() {
  return {kErrorFileChanged, "It does not hold what it held when it was read, so it stays"};
}
inline TFileError FolderNotOnADiskError() { return {kErrorNotADiskFile, "Its folder is not a folder on a disk"}; }
inline TFileError NotAPlainNameError() {
  return {kErrorInvalidName,
          "Its name is not a plain file name (a stream, a wildcard, or a dot or space at its end)"};
}

// The checks of a write that may fail to decide; each refuses then.
enum class TUndecided {
  FolderNotOpened,    // the folder could not be opened to be checked
  FinalPathNotRead,   // the real path of the folder or file could not be read
  AttributesNotRead,  // what the file is (its attributes, reparse tag, number of names) could not be read
};
inline const char* UndecidedReason(TUndecided which) {
  switch (which) {
    case TUndecided::FolderNotOpened: return "Its folder could not be opened to be checked";
    case TUndecided::FinalPathNotRead: return "Where it really is could not be read, so it may be a link";
    case TUndecided::AttributesNotRead: return "What it is could not be read, so it may be a link";
  }
  return "It could not be checked";
}
// The refusal of a check that could not decide: which check, and the system's reason. The system's
// code stays (an access refused is still one); kErrorCannotTell where there is none.
inline TFileError CannotTellError(TUndecided which, const TFileError& why) {
  std::string reason = UndecidedReason(which);
  if (!why.reason.empty()) reason += ": " + why.reason;
  return {why.code != 0 ? why.code : kErrorCannotTell, std::move(reason)};
}

inline constexpr std::uint64_t kAnySize = ~std::uint64_t{0};

// Where an append begins: right after the file's last byte, or on a line of its own.
enum class TAppendStart {
  AtTheEnd,
  OnANewLine,
};

// What ends a file's last line before an append OnANewLine, given the file's last byte: nothing
// after LF or in an empty file, LF after a lone CR, else CR LF.
inline std::string_view LineEndAfter(std::string_view held) {
  if (held.empty() || held.back() == '\n') return {};
  return held.back() == '\r' ? std::string_view("\n") : std::string_view("\r\n");
}

// Who may change a file that CreateNewFile makes.
enum class TFileAccess {
  Inherited,           // what its folder passes on
  AdministratorsOnly,  // the system and the Administrators group; others may read it at most
};

class TFiles {
 public:
  virtual ~TFiles() = default;

  virtual bool FileExists(std::string_view path) const = 0;
  virtual TFileRead ReadWholeFile(std::string_view path, std::uint64_t max_bytes = kAnySize) const = 0;
  [[nodiscard]] virtual TFileError ReplaceWholeFile(std::string_view path, std::string_view bytes) = 0;
  [[nodiscard]] virtual TFileError CreateNewFile(std::string_view path, std::string_view bytes,
                                                 TFileAccess access = TFileAccess::Inherited) = 0;
  [[nodiscard]] virtual TFileError AppendToFile(std::string_view path, std::string_view bytes,
                                                TAppendStart start = TAppendStart::AtTheEnd) = 0;
  [[nodiscard]] virtual TFileError RemoveFileHolding(std::string_view path, std::string_view bytes) = 0;
};

// The files the modules use. The program installs the Win32 one at start; tests install an
// in-memory one (see TScopedService in tests/support).
inline TFiles& Files() { return TInstalledService<TFiles>::Get("file service"); }
// Returns the service that was installed before.
inline TFiles* InstallFiles(TFiles* files) { return TInstalledService<TFiles>::Install(files); }
