// The inventory's JSON Lines writer over any texts a startup command, a key's or value's name or a
// window may hold.
//
// Properties: every row is one line, ended by CR LF, with no control character of its own; the line
// is valid JSON (it parses back); every text field comes back as the row's text in UTF-8, and the
// numbers, the flag and the stamp (the workstation's name, the time) as given.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/text.h"
#include "setup_cli/inventory.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  TInventoryRow row;
  const bool window = input.ConsumeBool();
  // Every user's inventory ends each row with the user's SID and account.
  const bool users = input.ConsumeBool();
  // The text columns: every column but the window's ids and flag.
  constexpr std::size_t kTexts[] = {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13};
  for (const std::size_t i : kTexts) row[i] = input.ConsumeRandomLengthString(400);
  row[0] = window ? "window" : "startup";
  if (window) {
    row[7] = std::to_string(input.ConsumeIntegral<std::uint32_t>());
    row[8] = std::to_string(input.ConsumeIntegral<std::uint32_t>());
    row[9] = input.ConsumeBool() ? "1" : "0";
  }

  const TInventoryStamp stamp{input.ConsumeRandomLengthString(40), "2026-12-15T08:08:07Z"};

  const std::string line = InventoryJsonLine(row, TInventoryScope::All, stamp, users);
  Check(line.size() >= 2 && line.ends_with("\r\n"), "a row is one line ended by CR LF");
  const std::string object = line.substr(0, line.size() - 2);
  for (const char c : object) Check(static_cast<unsigned char>(c) >= 0x20, "no control character stands in the line");
  const nlohmann::json parsed = nlohmann::json::parse(object, nullptr, false);
  Check(!parsed.is_discarded() && parsed.is_object() && parsed.size() == kAllColumnCount + 2 + (users ? 2 : 0),
        "the line is one JSON object with a field per column, then host and collected_at");
  Check(stamp.host.empty() ? parsed["host"].is_null() : parsed["host"].get<std::string>() == AnsiToUtf8(stamp.host),
        "the host comes back in UTF-8");
  Check(parsed["collected_at"].get<std::string>() == stamp.collected_at, "the time comes back as given");
  for (const std::size_t i : kTexts) {
    if (i >= kAllColumnCount && !users) {
      Check(!parsed.contains(std::string(kInventoryColumns[i])), "the user columns only for every user's inventory");
      continue;
    }
    const auto& field = parsed[std::string(kInventoryColumns[i])];
    if (row[i].empty()) {
      Check(field.is_null(), "an empty field is null");
    } else {
      Check(field.is_string() && field.get<std::string>() == AnsiToUtf8(row[i]), "a text comes back in UTF-8");
    }
  }
  if (window) {
    Check(parsed["process_id"].get<std::uint64_t>() == std::stoull(row[7]) &&
              parsed["thread_id"].get<std::uint64_t>() == std::stoull(row[8]) &&
              parsed["visible"].get<bool>() == (row[9] == "1"),
          "ids are numbers and visible a flag, as given");
  }
  return 0;
}
