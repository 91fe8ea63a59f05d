#pragma once
// Startup folders a test sets up, read as the Windows side reads the real ones (see
// platform/startup_folders.h). Names, paths and shortcut fields are given in UTF-16, as the
// system keeps them, and come back in UTF-8. A folder is missing until a test adds it.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/startup_folders.h"

class TMemoryStartupFolders final : public TStartupFolders {
 public:
  // The folder exists at this path, empty.
  void AddFolder(TStartupFolder folder, std::u16string_view path);
  // The folder is gone; the system still has a path for it.
  void RemoveFolder(TStartupFolder folder);
  // Reading the folder fails with this error (kErrorAccessDenied, say); 0 reads it again.
  void RefuseFolder(TStartupFolder folder, std::int32_t code);

  // A file, or a shortcut the shell reads (the name should end in ".lnk").
  void PutFile(TStartupFolder folder, std::u16string_view name);
  void PutShortcut(TStartupFolder folder, std::u16string_view name, std::u16string_view target,
                   std::u16string_view arguments);
  // A ".lnk" file the shell cannot read: not a shortcut inside, or held open without sharing.
  void PutUnreadableShortcut(TStartupFolder folder, std::u16string_view name);
  void PutSubfolder(TStartupFolder folder, std::u16string_view name);
  // Another program holds the file open without sharing it (held), or lets it go.
  void HoldWithoutSharing(TStartupFolder folder, std::u16string_view name, bool held);
  void Remove(TStartupFolder folder, std::u16string_view name);

  // Another user's Startup folder at the path, empty; and a shortcut or file in it.
  void AddFolderAt(std::u16string_view path);
  void PutShortcutAt(std::u16string_view path, std::u16string_view name, std::u16string_view target,
                     std::u16string_view arguments);
  void PutFileAt(std::u16string_view path, std::u16string_view name);
  // Reading the folder at the path fails with this error.
  void RefuseFolderAt(std::u16string_view path, std::int32_t code);

  // The folder's access list (none set: it lets every user list it), and a folder whose access
  // list cannot be read, with this error.
  void SetAccessAt(std::u16string_view path, TAccessList access);
  void RefuseAccessListAt(std::u16string_view path, std::int32_t code);

  TStartupFolderListing List(TStartupFolder folder) const override;
  TStartupFolderListing ListPath(std::string_view path, std::string_view user_sid) const override;

 private:
  enum class TKind { File, Shortcut, UnreadableShortcut, Subfolder };
  struct TEntry {
    TKind kind = TKind::File;
    std::u16string target;
    std::u16string arguments;
    bool held = false;
  };
  struct TFolder {
    std::u16string path;
    bool exists = false;
    std::int32_t refusal = 0;
    std::optional<TAccessList> access;
    std::int32_t access_refusal = 0;
    std::map<std::u16string, TEntry> entries;  // by name
  };

  TFolder& At(TStartupFolder folder) { return folders_[static_cast<std::size_t>(folder)]; }
  const TFolder& At(TStartupFolder folder) const { return folders_[static_cast<std::size_t>(folder)]; }
  void Put(TStartupFolder folder, std::u16string_view name, TEntry entry);
  TFolder& At(std::u16string_view path);
  static TStartupFolderListing ListFolder(const TFolder& folder);

  std::array<TFolder, 2> folders_;
  std::map<std::u16string, TFolder> other_folders_;  // by the path, ASCII letters folded
};
