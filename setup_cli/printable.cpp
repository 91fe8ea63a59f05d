#include "setup_cli/printable.h"

#include <cstdio>

#include "platform/text.h"

std::string PrintableText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  // In a legacy code page the bytes of those characters' UTF-8 are other characters.
  const bool utf8 = TextIsUtf8();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (utf8 && byte >= 0x80) {
      if (const auto character = WrittenOutCharacter(text.substr(i))) {
        shown += WithCharactersWrittenOut(text.substr(i, character->length));
        i += character->length - 1;
        continue;
      }
    }
    if (byte >= 0x20 && byte != 0x7F) {
      shown.push_back(c);
      continue;
    }
    switch (byte) {
      case '\r': shown += "<CR>"; break;
      case '\n': shown += "<LF>"; break;
      case '\t': shown += "<TAB>"; break;
      case 0x00: shown += "<NUL>"; break;
      case 0x1B: shown += "<ESC>"; break;
      default: {
        char code[8];
        std::snprintf(code, sizeof code, "<0x%02X>", byte);
        shown += code;
      }
    }
  }
  return shown;
}

std::string QuotedName(std::string_view name) {
  std::string quoted(1, '"');
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string KeyText(std::string_view key) {
  std::string shown;
  for (const char c : key) {
    if (c == '"') shown.push_back('\\');
    shown.push_back(c);
  }
  return shown;
}
