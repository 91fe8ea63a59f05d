#include "setup_cli/inventory.h"

#include <nlohmann/json.hpp>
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
  return columns;
}

std::string CsvText(const TField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field)) return CsvField(*text);
  if (const auto* number = std::get_if<std::uint32_t>(&field)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&field)) return *flag ? "1" : "0";
  return "";
}

nlohmann::ordered_json JsonValue(const TField& field) {
  if (const auto* text = std::get_if<std::string_view>(&field)) return AnsiToUtf8(*text);
  if (const auto* number = std::get_if<std::uint32_t>(&field)) return *number;
  if (const auto* flag = std::get_if<bool>(&field)) return *flag;
  return nullptr;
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
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < ColumnCount(scope); ++i) object[std::string(kColumns[i].name)] = JsonValue(kColumns[i].field(row));
  // Last, so that the row's own fields keep their places: which workstation, and when.
  if (stamp.host.empty()) {
    object["host"] = nullptr;
  } else {
    object["host"] = AnsiToUtf8(stamp.host);
  }
  object["collected_at"] = stamp.collected_at;
  if (users) {
    for (std::size_t i = kAllColumnCount; i < kInventoryColumns.size(); ++i) {
      object[std::string(kColumns[i].name)] = JsonValue(kColumns[i].field(row));
    }
  }
  // Text that is no UTF-8 cannot reach here through AnsiToUtf8; should it, it is replaced, never thrown.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\r\n";
}
