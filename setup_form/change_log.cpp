#include "setup_form/change_log.h"

#include <string>

#include "platform/clock.h"
#include "platform/text.h"

TFileError LogChange(std::string_view install_dir, std::string_view command, std::string_view what) {
  std::string line = IsoLocalTime(Clock().Now());
  line.append(" ").append(command).append(" ");
  for (char c : what) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  line.append("\r\n");
  return Files().AppendToFile(std::string(install_dir) + std::string(kLogFileName), AnsiToUtf8(line));
}
