#pragma once
// A recorder of launches: nothing is started. A file counts as started when the file service in
// use has it, as the real shell needs the file to exist.
#include <string>
#include <vector>

#include "platform/shell.h"

struct TLaunch {
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;

  friend bool operator==(const TLaunch&, const TLaunch&) = default;
};

class TMemoryShell final : public TShell {
 public:
  TLaunchResult Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                        int show) override;
  std::string SystemFolder() const override { return "C:\\windows\\system32"; }

  const std::vector<TLaunch>& Launches() const { return launches_; }

 private:
  std::vector<TLaunch> launches_;
};
