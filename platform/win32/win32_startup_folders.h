#pragma once
// The real Startup folders, read through the shell's known folders and its own shortcut object.
// Built only for Windows.
#include "platform/startup_folders.h"

class TWin32StartupFolders final : public TStartupFolders {
 public:
  TStartupFolderListing List(TStartupFolder folder) const override;
  TStartupFolderListing ListPath(std::string_view path, std::string_view user_sid) const override;
};
