#include "setup_form/launch_program.h"

#include <string>

#include "platform/files.h"
#include "platform/shell.h"

namespace {

bool HasFolder(std::string_view program) { return program.find_first_of("\\/:") != std::string_view::npos; }

// The system folder's program of that name; a name without an extension is tried with the
// extensions the command interpreter would add, in its order.
std::string InSystemFolder(std::string_view program) {
  const std::string base = Shell().SystemFolder() + "\\" + std::string(program);
  if (program.find('.') != std::string_view::npos) return base;
  for (const char* extension : {".exe", ".com", ".bat", ".cmd"}) {
    if (Files().FileExists(base + extension)) return base + extension;
  }
  return base;
}

}  // namespace

TLaunchResult LaunchProgram(std::string_view file, std::string_view parameters, std::string_view directory,
                            int show) {
  if (HasFolder(file)) {
    // Only a file is started: the shell "starts" a folder by opening it in a window, and a file
    // that is not there would only fail in the shell.
    if (!Files().FileExists(file)) return kFileNotStarted;
    return Shell().Execute(file, parameters, directory, show);
  }
  std::string program(file);
  std::string arguments(parameters);
  if (const auto blank = program.find(' '); blank != std::string::npos) {
    std::string rest = program.substr(blank + 1);
    if (!arguments.empty()) rest += " " + arguments;
    arguments = std::move(rest);
    program.resize(blank);
  }
  if (!program.empty()) program = InSystemFolder(program);
  return Shell().Execute(program, arguments, directory, show);
}
