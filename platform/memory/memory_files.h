#pragma once
// In-memory files and folders that behave as the Windows file system does for every operation
// the modules use (see platform/files.h). Drive roots ("C:") always exist; paths are compared
// without regard to ASCII letter case, to "/" versus "\" and to doubled separators.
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
  // The other program lets the file go.
  void ReleaseLock(std::string_view path);
  // From now on, saving over this path (or any file in this folder) fails with the given error.
  void RefuseWrites(std::string_view path, std::int32_t code);
  // Whether someone other than the administrators could change this file (an ordinary user's
  // write access to it, or owning it); a file made AdministratorsOnly starts without.
  void SetOthersMayChange(std::string_view path, bool others_may_change);

  // A link at the path that leads to the target (a symbolic link or a second name of the file):
  // a read follows it, every write refuses it.
  void PutLink(std::string_view path, std::string_view target);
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
  [[nodiscard]] TFileError AppendToFile(std::string_view path, std::string_view bytes) override;

 private:
  struct TFile {
    std::string path;
    std::string bytes;
    bool others_may_change = false;
    std::string link_to;  // the folded path a link leads to; empty for a file
  };

  bool FolderExists(const std::string& key) const;
  // The error a write to the path meets before any file is touched; none when it may go on.
  std::int32_t WriteRefusal(const std::string& key) const;
  // What a write must not act on: a device, a pipe, a folder or a link.
  std::optional<TFileError> NotPlain(const std::string& key) const;
  bool IsDevice(const std::string& key) const;

  std::map<std::string, TFile> files_;  // by folded path
  std::set<std::string> folders_;       // folded paths
  std::set<std::string> read_locked_;
  std::map<std::string, std::int32_t> refused_writes_;
  std::set<std::string> pipes_;
};

// The system's message for the error codes the in-memory services produce.
std::string SystemErrorText(std::int32_t code);
