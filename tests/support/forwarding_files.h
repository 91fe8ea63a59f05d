#pragma once
// A file service that hands every call on to another one: a test overrides only the calls whose
// answers it changes (a hook when a file is read, a file system that keeps no access lists), and
// every other call goes to the files it wraps.
#include <cstdint>
#include <string_view>

#include "platform/files.h"

class TForwardingFiles : public TFiles {
 public:
  explicit TForwardingFiles(TFiles& files) : files_(files) {}

  bool FileExists(std::string_view path) const override { return files_.FileExists(path); }
  TFileRead ReadWholeFile(std::string_view path, std::uint64_t max_bytes) const override {
    return files_.ReadWholeFile(path, max_bytes);
  }
  TFileError ReplaceWholeFile(std::string_view path, std::string_view bytes) override {
    return files_.ReplaceWholeFile(path, bytes);
  }
  TFileError CreateNewFile(std::string_view path, std::string_view bytes, TFileAccess access) override {
    return files_.CreateNewFile(path, bytes, access);
  }
  TFileError AppendToFile(std::string_view path, std::string_view bytes, TAppendStart start) override {
    return files_.AppendToFile(path, bytes, start);
  }
  TFileError RemoveFileHolding(std::string_view path, std::string_view bytes) override {
    return files_.RemoveFileHolding(path, bytes);
  }

 private:
  TFiles& files_;
};
