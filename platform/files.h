#pragma once
// The file service: the few file operations the setup form needs.
//
// Contract, held by every implementation and pinned by tests/contract/files_contract_test.cpp:
// - Paths are Windows paths; letter case does not matter.
// - FileExists is true only for an existing file, never for a folder.
// - ReadWholeFile returns every byte of the file, NUL bytes included. It opens the file for
//   reading and lets others read it at the same time, but not write it.
// - ReplaceWholeFile writes the bytes beside the target and then moves them over it, so that a failed
//   save (a missing folder, refused access, a full disk) leaves an earlier file whole and no
//   stray file behind.
// - A failure gives the system's error code and the system's own text for it, without the
//   trailing period and line end.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/installed_service.h"

struct TFileError {
  std::int32_t code = 0;  // a Windows system error code; 0 means success
  std::string reason;     // the system's message for the code, without trailing period

  bool Failed() const { return code != 0; }
};

struct TFileRead {
  std::string bytes;
  TFileError error;

  bool Ok() const { return !error.Failed(); }
};

class TFiles {
 public:
  virtual ~TFiles() = default;

  virtual bool FileExists(std::string_view path) const = 0;
  virtual TFileRead ReadWholeFile(std::string_view path) const = 0;
  virtual TFileError ReplaceWholeFile(std::string_view path, std::string_view bytes) = 0;
};

// The files the modules use. The program installs the Win32 one at start; tests install an
// in-memory one (see TScopedService in tests/support).
inline TFiles& Files() { return TInstalledService<TFiles>::Get("file service"); }
// Returns the service that was installed before.
inline TFiles* InstallFiles(TFiles* files) { return TInstalledService<TFiles>::Install(files); }
