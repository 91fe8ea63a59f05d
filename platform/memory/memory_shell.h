#pragma once
// A recorder of launches: nothing is started. A file counts as started when the file service in
// use has it, as the real shell needs the file to exist. Every file and folder counts as one only
// the administrators may change, unless a test marks it otherwise.
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

struct TLaunch {
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;

  friend bool operator==(const TLaunch&, const TLaunch&) = default;
};

// What a test marked about files and folders, and the check of a program's path against it: the
// first of the path's drive root, its folders and the file that carries a mark decides.
class TMemoryProgramTrust {
 public:
  // The file or folder at the path gets that answer (OthersMayChange, CannotTell), with the reason.
  void Mark(std::string path, TProgramTrust trust, std::string reason = "marked so by the test");
  TProgramCheck Check(std::string_view path) const;

 private:
  struct TMark {
    std::string path;
    TProgramTrust trust;
    std::string reason;
  };
  std::vector<TMark> marks_;
};

// A checked program of the in-memory services: its start is the given shell's Execute.
std::unique_ptr<TCheckedProgram> CheckProgramIn(TShell& shell, const TMemoryProgramTrust& trust,
                                                std::string_view path);

class TMemoryShell final : public TShell {
 public:
  TLaunchResult Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                        int show) override;
  std::string SystemFolder() const override { return "C:\\windows\\system32"; }
  std::unique_ptr<TCheckedProgram> CheckProgram(std::string_view path) override {
    return CheckProgramIn(*this, trust_, path);
  }

  const std::vector<TLaunch>& Launches() const { return launches_; }
  TMemoryProgramTrust& Trust() { return trust_; }

 private:
  std::vector<TLaunch> launches_;
  TMemoryProgramTrust trust_;
};
