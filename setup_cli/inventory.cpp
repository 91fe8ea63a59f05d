#include "setup_cli/inventory.h"

#include <cstdio>
#include <string>
#include <variant>

#include "platform/clock.h"
#include "platform/text.h"
#include "setup_cli/csv.h"

namespace {

// A field as the formats write it: nothing (empty in CSV, null in JSON), a text, a number or a flag.
using TField = std::variant<std::monostate, std::string_view, std::uint32_t, bool>;

TField Text(const std::string& text) {
  if (text.empty()) return std::monostate{};
  return std::string_view(text);
}
template <class T>
TField Optional(const std::optional<T>& value) {
  if (!value) return std::monostate{};
  return *value;
}

struct TColumn {
  std::string_view name;
  TField (*field)(const TInventoryRow& row);
};

// In kInventoryColumns' order.
constexpr TColumn kColumns[] = {
    {"kind", [](const TInventoryRow& row) { return Text(row.kind); }},
    {"row", [](const TInventoryRow& row) { return Text(row.row); }},
    {"key", [](const TInventoryRow& row) { return Text(row.key); }},
    {"value", [](const TInventoryRow& row) { return Text(row.value); }},
    {"view", [](const TInventoryRow& row) { return Text(row.view); }},
    {"type", [](const TInventoryRow& row) { return Text(row.type); }},
    {"startup_approved", [](const TInventoryRow& row) { return Text(row.startup_approved); }},
    {"process_id", [](const TInventoryRow& row) { return Optional(row.process_id); }},
    {"thread_id", [](const TInventoryRow& row) { return Optional(row.thread_id); }},
    {"visible", [](const TInventoryRow& row) { return Optional(row.visible); }},
    {"program", [](const TInventoryRow& row) { return Text(row.program); }},
    {"arguments", [](const TInventoryRow& row) { return Text(row.arguments); }},
    {"user_sid", [](const TInventoryRow& row) { return Text(row.user_sid); }},
    {"user", [](const TInventoryRow& row) { return Text(row.user); }},
    {"place", [](const TInventoryRow& row) { return Text(row.place); }},
    {"technique", [](const TInventoryRow& row) { return Text(row.technique); }},
    {"system_default", [](const TInventoryRow& row) { return Optional(row.system_default); }},
};
static_assert(std::size(kColumns) == kInventoryColumns.size());

std::size_t ColumnCount(TInventoryScope scope) {
  return scope == TInventoryScope::All ? kAllColumnCount : kStartupColumnCount;
}

// The columns a line has, by their places: the scope's, then the user columns for every user's.
std::vector<std::size_t> Columns(TInventoryScope scope, bool users) {
  std::vector<std::size_t> columns;
  for (std::size_t i = 0; i < ColumnCount(scope); ++i) columns.push_back(i);
  if (users) columns.insert(columns.end(), {kAllColumnCount, kAllColumnCount + 1});
  if (scope == TInventoryScope::All) {
    for (std::size_t i = kPlaceColumn; i < kInventoryColumns.size(); ++i) columns.push_back(i);
  }
  return columns;
}

std::string CsvText(const TField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field)) return CsvField(*text);
  if (const auto* number = std::get_if<std::uint32_t>(&field)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&field)) return *flag ? "1" : "0";
  return "";
}

// A JSON string of the text in UTF-8. Escaped as a JSON library escapes (quotation marks,
// backslashes, control characters), and besides half of a surrogate pair, which UTF-8 cannot hold
// and JSON writes by its code ("\ud800", never the U+FFFD of its twin), and the bidirectional
// controls ("\u202e"), which would reorder the line in a viewer.
void AppendJsonString(std::string& out, std::string_view text) {
  // UTF-8 throughout from here (half pairs in their three bytes): AnsiToUtf8 converts anything else.
  const std::string utf8 = AnsiToUtf8(text);
  const auto code = [&](unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
    out += escaped;
  };
  out.push_back('"');
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (const auto character = WrittenOutCharacter(std::string_view(utf8).substr(i))) {
        code(static_cast<unsigned>(character->code));
        i += character->length - 1;
      } else {
        out.push_back(c);
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          code(byte);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void AppendJsonValue(std::string& out, const TField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field)) {
    AppendJsonString(out, *text);
  } else if (const auto* number = std::get_if<std::uint32_t>(&field)) {
    out += std::to_string(*number);
  } else if (const auto* flag = std::get_if<bool>(&field)) {
    out += *flag ? "true" : "false";
  } else {
    out += "null";
  }
}

// One member of an object whose members are already in `out` (the first after its "{").
void AppendJsonMember(std::string& out, std::string_view name, const TField& field) {
  if (out.size() > 1) out.push_back(',');
  AppendJsonString(out, name);
  out.push_back(':');
  AppendJsonValue(out, field);
}

}  // namespace

std::string InventoryCsvHeader(TInventoryScope scope, bool users) {
  std::string text;
  for (const std::size_t i : Columns(scope, users)) {
    if (!text.empty()) text += ',';
    text += kInventoryColumns[i];
  }
  return text + "\r\n";
}

std::string InventoryCsvLine(const TInventoryRow& row, TInventoryScope scope, bool users) {
  std::string text;
  bool first = true;
  for (const std::size_t i : Columns(scope, users)) {
    if (!first) text += ',';
    first = false;
    text += CsvText(kColumns[i].field(row));
  }
  return text + "\r\n";
}

TInventoryStamp InventoryStampNow() {
  return {Clock().ComputerName(), IsoUtcTime(Clock().Now())};
}

std::string InventoryJsonLine(const TInventoryRow& row, TInventoryScope scope, const TInventoryStamp& stamp,
                              bool users) {
  // Written here rather than by a JSON library: a library takes UTF-8 only, and would make half of a
  // surrogate pair U+FFFD, one name written as another's.
  std::string object = "{";
  for (std::size_t i = 0; i < ColumnCount(scope); ++i) AppendJsonMember(object, kColumns[i].name, kColumns[i].field(row));
  // Last, so that the row's own fields keep their places: which workstation, and when.
  AppendJsonMember(object, "host", Text(stamp.host));
  AppendJsonMember(object, "collected_at", std::string_view(stamp.collected_at));
  if (users) {
    for (std::size_t i = kAllColumnCount; i < kPlaceColumn; ++i) {
      AppendJsonMember(object, kColumns[i].name, kColumns[i].field(row));
    }
  }
  if (scope == TInventoryScope::All) {
    for (std::size_t i = kPlaceColumn; i < kInventoryColumns.size(); ++i) {
      AppendJsonMember(object, kColumns[i].name, kColumns[i].field(row));
    }
  }
  return object + "}\r\n";
}
