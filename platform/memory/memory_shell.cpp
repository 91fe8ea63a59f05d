/*
 * Records launches and checks programs against marks, with the file service in use deciding which
 * files are there. A checked program carries the answer it was made with, and its start reaches
 * Execute, and so the list of launches, when that answer was Trusted. Marks and checked paths go
 * through the same split into places, so both are compared in one spelling.
 */
#include "platform/memory/memory_shell.h"

#include <optional>

#include "platform/files.h"
#include "platform/plain_path.h"
#include "platform/text.h"

TLaunchResult TMemoryShell::Execute(std::string_view file, std::string_view parameters, std::string_view directory,
                                    int show) {
  // Refused before the shell would see it, as the Win32 one refuses a text the system would cut.
  const auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  // A NUL in the file answers as a file that did not start, one in the other texts as an invalid
  // parameter; neither is recorded.
  if (has_nul(file)) return kFileNotStarted;
  if (has_nul(parameters) || has_nul(directory)) return {false, kErrorInvalidParameter};
  // Recorded before the file is looked for, so an attempt on a missing file is in the list too.
  launches_.push_back({std::string(file), std::string(parameters), std::string(directory), show});
  constexpr std::intptr_t kStarted = 33;  // what the shell answers for a started file
  return Files().FileExists(file) ? TLaunchResult{true, kStarted} : kFileNotStarted;
}

namespace {

// The drive's root ("C:\") and then each folder and the file below it, each as a full path with
// single backslashes; none for a path that is not plain.
std::optional<std::vector<std::string>> PlacesOnTheWay(std::string_view path) {
  const std::optional<TPlainPath> plain = PlainPath(path);
  if (!plain) return std::nullopt;
  std::vector<std::string> places{plain->root + "\\"};
  std::string place = plain->root;
  // The place grows by one name a turn and a copy is kept each time: "C:\A\b.exe" gives "C:\",
  // "C:\A" and "C:\A\b.exe".
  for (const std::string& name : plain->names) places.push_back(place.append("\\").append(name));
  return places;
}

// The last place is the whole path respelled; a path that is not plain is kept as given.
std::string Normal(std::string_view path) {
  const auto places = PlacesOnTheWay(path);
  return places ? places->back() : std::string(path);
}

class TMemoryCheckedProgram final : public TCheckedProgram {
 public:
  TMemoryCheckedProgram(TShell& shell, TProgramCheck check, std::string path)
      : shell_(shell), check_(std::move(check)), path_(std::move(path)) {}
  const TProgramCheck& Check() const override { return check_; }
  TLaunchResult Start(std::string_view parameters, std::string_view directory, int show) override {
    // The answer dates from when this object was made: marks added since do not change it.
    if (check_.trust != TProgramTrust::Trusted) return kProgramRefused;
    return shell_.Execute(path_, parameters, directory, show);
  }

 private:
  TShell& shell_;
  TProgramCheck check_;
  std::string path_;
};

}  // namespace

void TMemoryProgramTrust::Mark(std::string path, TProgramTrust trust, std::string reason) {
  marks_.push_back({Normal(path), trust, std::move(reason)});
}

TProgramCheck TMemoryProgramTrust::Check(std::string_view path) const {
  const auto places = PlacesOnTheWay(path);
  if (!places) return {TProgramTrust::CannotTell, std::string(path), "it is not a plain full path on a drive"};
  if (!Files().FileExists(path)) return {TProgramTrust::Missing, places->back(), "it is not there"};
  // Places are the outer loop, so a mark on "C:\A" decides before one on "C:\A\b.exe", whichever
  // was made first. Of two marks on one place, the earlier one decides.
  for (const std::string& place : *places) {
    for (const TMark& mark : marks_) {
      if (EqualsIgnoreCase(mark.path, place)) return {mark.trust, place, mark.reason};
    }
  }
  return {TProgramTrust::Trusted, {}, {}};
}

std::unique_ptr<TCheckedProgram> CheckProgramIn(TShell& shell, const TMemoryProgramTrust& trust,
                                                std::string_view path) {
  // The check runs here, once. The result keeps a reference to the shell, which must outlive it.
  return std::make_unique<TMemoryCheckedProgram>(shell, trust.Check(path), std::string(path));
}
