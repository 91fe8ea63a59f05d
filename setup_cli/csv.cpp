/*
 * Turns fields into CSV text, where CsvLine passes each field through CsvField, so that a,"b is
 * written as "a,""b" and a plain field stays as it is.
 */
#include "setup_cli/csv.h"

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CsvLine(std::initializer_list<std::string_view> fields) {
  std::string line;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) line += ',';
    first = false;
    line += CsvField(field);
  }
  line += "\r\n";
  return line;
}
