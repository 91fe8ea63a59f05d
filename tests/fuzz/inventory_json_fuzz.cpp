// The inventory's JSON Lines writer over any texts a startup command, a key's or value's name or a
// window may hold.
//
// Properties: every row is one line, ended by CR LF, with no control character of its own; the line
// is valid JSON (it parses back); every text field comes back as the row's text in UTF-8, and the
// numbers, the flag and the stamp (the workstation's name, the time) as given. Half of a surrogate
// pair comes as its escape ("\ud800"), which JSON allows and the library here refuses to parse:
// the check reads each such escape as the unit written out ("<U+D800>") and compares with that.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "platform/text.h"
#include "setup_cli/inventory.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

// The line with each escape of half a pair ("\udc00", never a backslash escaped itself) made the
// text "<U+DC00>", as the other writers write the unit out.
std::string HalvesWrittenOut(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out.push_back(line[i]);
      continue;
    }
    const bool half = line[i + 1] == 'u' && i + 5 < line.size() && line[i + 2] == 'd' && line[i + 3] != '\0' &&
                      std::strchr("89abcdef", line[i + 3]) != nullptr;
    if (half) {
      std::string code(line.substr(i + 2, 4));
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out.append("<U+").append(code).append(">");
      i += 5;
      continue;
    }
    out.append(line.substr(i, 2));
    ++i;
  }
  return out;
}

std::string Expected(const std::string& text) {
  return WithCharactersWrittenOut(AnsiToUtf8(text), TWrittenOutSet::HalvesOfPairs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TInventoryRow row;
  const bool window = input.ConsumeBool();
  // Every user's inventory ends each row with the user's SID and account.
  const bool users = input.ConsumeBool();
  // The text columns, by their names: every column but the window's ids and flag.
  const std::pair<const char*, std::string TInventoryRow::*> texts[] = {
      {"kind", &TInventoryRow::kind},       {"row", &TInventoryRow::row},
      {"key", &TInventoryRow::key},         {"value", &TInventoryRow::value},
      {"view", &TInventoryRow::view},       {"type", &TInventoryRow::type},
      {"startup_approved", &TInventoryRow::startup_approved},
      {"program", &TInventoryRow::program}, {"arguments", &TInventoryRow::arguments},
      {"user_sid", &TInventoryRow::user_sid}, {"user", &TInventoryRow::user},
      {"place", &TInventoryRow::place},     {"technique", &TInventoryRow::technique}};
  for (const auto& [name, field] : texts) row.*field = input.ConsumeRandomLengthString(400);
  row.kind = window ? "window" : "startup";
  if (input.ConsumeBool()) row.system_default = input.ConsumeBool();
  if (window) {
    row.process_id = input.ConsumeIntegral<std::uint32_t>();
    row.thread_id = input.ConsumeIntegral<std::uint32_t>();
    row.visible = input.ConsumeBool();
  }

  const TInventoryStamp stamp{input.ConsumeRandomLengthString(40), "2026-12-15T08:08:07Z"};

  const std::string line = InventoryJsonLine(row, TInventoryScope::All, stamp, users);
  Check(line.size() >= 2 && line.ends_with("\r\n"), "a row is one line ended by CR LF");
  const std::string object = line.substr(0, line.size() - 2);
  for (const char c : object) Check(static_cast<unsigned char>(c) >= 0x20, "no control character stands in the line");
  const nlohmann::json parsed = nlohmann::json::parse(HalvesWrittenOut(object), nullptr, false);
  Check(!parsed.is_discarded() && parsed.is_object() && parsed.size() == kAllColumnCount + 2 + (users ? 2 : 0) + 3,
        "the line is one JSON object with a field per column, then host and collected_at");
  Check(row.system_default ? parsed["system_default"] == *row.system_default : parsed["system_default"].is_null(),
        "the system's own default is a flag, or null");
  Check(stamp.host.empty() ? parsed["host"].is_null() : parsed["host"].get<std::string>() == Expected(stamp.host),
        "the host comes back in UTF-8");
  Check(parsed["collected_at"].get<std::string>() == stamp.collected_at, "the time comes back as given");
  for (const auto& [name, field] : texts) {
    const bool user_column = field == &TInventoryRow::user_sid || field == &TInventoryRow::user;
    if (user_column && !users) {
      Check(!parsed.contains(name), "the user columns only for every user's inventory");
      continue;
    }
    const std::string& text = row.*field;
    if (text.empty()) {
      Check(parsed[name].is_null(), "an empty field is null");
    } else {
      Check(parsed[name].is_string() && parsed[name].get<std::string>() == Expected(text), "a text comes back in UTF-8");
    }
  }
  if (window) {
    Check(parsed["process_id"].get<std::uint64_t>() == *row.process_id &&
              parsed["thread_id"].get<std::uint64_t>() == *row.thread_id && parsed["visible"].get<bool>() == *row.visible,
          "ids are numbers and visible a flag, as given");
  }
  return 0;
}
