#pragma once
// The real file system. Built only for Windows. Reads go through the ANSI file functions; writes
// pin their folder and act in it relative to its handle (see pinned_folder.h).
#include "platform/files.h"

class TWin32Files final : public TFiles {
 public:
  bool FileExists(std::string_view path) const override;
  TFileRead ReadWholeFile(std::string_view path, std::uint64_t max_bytes = kAnySize) const override;
  [[nodiscard]] TFileError ReplaceWholeFile(std::string_view path, std::string_view bytes) override;
  [[nodiscard]] TFileError CreateNewFile(std::string_view path, std::string_view bytes,
                                         TFileAccess access = TFileAccess::Inherited) override;
  [[nodiscard]] TFileError AppendToFile(std::string_view path, std::string_view bytes,
                                        TAppendStart start = TAppendStart::AtTheEnd) override;
  [[nodiscard]] TFileError RemoveFileHolding(std::string_view path, std::string_view bytes) override;
};

// The system's message for an error code, without its closing period and line end.
std::string Win32ErrorText(unsigned long code);
