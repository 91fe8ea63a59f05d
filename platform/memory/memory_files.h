#pragma once
// In-memory files and folders that behave as the Windows file system does for every operation
// the modules use (see platform/files.h). Drive roots ("C:") always exist; paths are compared
// without regard to ASCII letter case, to "/" versus "\" and to doubled separators.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

class TMemoryFiles final : public TFiles {
 public:
  void AddFolder(std::string_view path);
  // Puts a file in place, creating its folders.
  void PutFile(std::string_view path, std::string_view bytes);
  // Takes the file away, as another program that deletes it would.
  void RemoveFile(std::string_view path);
  // From now on, opening this file for reading or saving over it fails with
  // ERROR_SHARING_VIOLATION, as when another program holds it open without sharing it. (A program
  // that holds it open and shares it changes nothing here.)
  void LockForReading(std::string_view path);
  // The other program lets the file go (either hold).
  void ReleaseLock(std::string_view path);
  // From now on, saving over this path (or any file in this folder) fails with the given error.
  void RefuseWrites(std::string_view path, std::int32_t code);
  // The disk that holds this folder (and every folder below it) has this many bytes left: a write
  // that needs more fails with ERROR_DISK_FULL and changes nothing, one that fits uses them up.
  // None: as much room as is asked for, as at the start.
  void SetFreeSpace(std::string_view folder, std::optional<std::uint64_t> bytes);
  // Whether someone other than the administrators could change this file (an ordinary user's
  // write access to it, or owning it); a file made AdministratorsOnly starts without.
  void SetOthersMayChange(std::string_view path, bool others_may_change);

  // A link at the path that leads to the target (a symbolic link or a second name of the file, or
  // a link to a folder): a read follows it, every write refuses it, and one to a folder, every
  // write below it.
  void PutLink(std::string_view path, std::string_view target);
  // The file carries a reparse point of this tag: a name surrogate makes it a link to every write;
  // any other tag (a cloud placeholder, a deduplicated file) leaves it a plain file.
  void SetReparseTag(std::string_view path, std::uint32_t tag);
  // From now on a check of this path cannot decide, as when the system cannot open a folder or
  // read a file's real path or attributes: a write into this folder (FolderNotOpened, failing with
  // the given code) or to this file (the other checks) is refused, and a file it made is removed.
  void CannotTell(std::string_view path, TUndecided which, std::int32_t code = 0);
  // Another program holds the file open sharing reading and writing but not deleting: it is read
  // and appended to as before, but saving over it fails with ERROR_SHARING_VIOLATION until
  // ReleaseLock.
  void HoldWithoutSharingDelete(std::string_view path);
  // A named pipe that a server offers at the path (\\.\pipe\<name>). NUL, CON and the other DOS
  // device names are devices in every folder, as on Windows.
  void AddNamedPipe(std::string_view path);

  std::optional<std::string> Contents(std::string_view path) const;
  // Every file, with its path as it was first written (separators tidied).
  std::vector<std::string> FilePaths() const;

  bool FileExists(std::string_view path) const override;
  TFileRead ReadWholeFile(std::string_view path, std::uint64_t max_bytes = kAnySize) const override;
  [[nodiscard]] TFileError ReplaceWholeFile(std::string_view path, std::string_view bytes) override;
  [[nodiscard]] TFileError CreateNewFile(std::string_view path, std::string_view bytes,
                                         TFileAccess access = TFileAccess::Inherited) override;
  [[nodiscard]] TFileError AppendToFile(std::string_view path, std::string_view bytes,
                                        TAppendStart start = TAppendStart::AtTheEnd) override;
  [[nodiscard]] TFileError RemoveFileHolding(std::string_view path, std::string_view bytes) override;

 private:
  struct TFile {
    std::string path;
    std::string bytes;
    bool others_may_change = false;
    std::string link_to;  // the folded path a link leads to; empty for a file
    std::uint32_t reparse_tag = 0;
  };
  struct TUndecidedCheck {
    TUndecided which;
    std::int32_t code;
  };

  bool FolderExists(const std::string& key) const;
  // The error a write to the path meets before any file is touched; none when it may go on.
  std::int32_t WriteRefusal(const std::string& key) const;
  // What a write must not act on: a device, a pipe, a folder or a link.
  std::optional<TFileError> NotPlain(const std::string& key) const;
  bool IsDevice(const std::string& key) const;
  // What stops a write before its file is opened: a name that is not a plain file's, a folder that
  // is missing, is a link, is reached through one or cannot be checked.
  std::optional<TFileError> FolderRefusal(const std::string& key) const;
  // A check of the file itself that cannot decide.
  std::optional<TFileError> Undecided(const std::string& key) const;
  // Takes the room for a write of this many bytes to the path from its disk; ERROR_DISK_FULL, and
  // nothing taken, when there is not that much.
  std::int32_t TakeRoom(const std::string& key, std::uint64_t bytes);
  // The path a read reaches, every link on the way followed (a bounded number of them).
  std::string Resolve(const std::string& key) const;

  std::map<std::string, TFile> files_;  // by folded path
  std::set<std::string> folders_;       // folded paths
  std::set<std::string> read_locked_;
  std::set<std::string> delete_locked_;
  std::map<std::string, TUndecidedCheck> undecided_;
  std::map<std::string, std::int32_t> refused_writes_;
  std::map<std::string, std::uint64_t> free_space_;  // by folded folder
  std::set<std::string> pipes_;
};

// The system's message for the error codes the in-memory services produce.
std::string SystemErrorText(std::int32_t code);
