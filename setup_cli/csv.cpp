#include "setup_cli/csv.h"

#include "platform/text.h"

std::string CsvField(std::string_view raw) {
  // Half of a surrogate pair is no UTF-8: written out, so that the file stays text and tells the
  // name from its U+FFFD twin. (In a legacy code page those bytes are other characters.)
  const std::string written = TextIsUtf8() ? WithCharactersWrittenOut(raw, TWrittenOutSet::HalvesOfPairs) : std::string(raw);
  const std::string_view text = written;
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
