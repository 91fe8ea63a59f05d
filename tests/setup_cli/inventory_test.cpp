// The inventory as JSON Lines: the CSV's rows and field names, one valid JSON object per line in
// UTF-8, whatever a window title or startup command holds.
#include "setup_cli/inventory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/text.h"

namespace {

TInventoryRow WindowRow(std::string row) {
  return {.kind = "window", .row = std::move(row), .process_id = 4242, .thread_id = 17, .visible = false};
}

const TInventoryStamp kStamp{"WS-0001", "2026-12-15T08:08:07Z"};

TEST(InventoryJson, EveryRowIsOneObjectWithTheCsvFieldNamesThenWhereAndWhen) {
  const std::string line = InventoryJsonLine(WindowRow("app.exe-main-tmain"), TInventoryScope::Startup, kStamp);
  EXPECT_EQ(line, "{\"kind\":\"window\",\"row\":\"app.exe-main-tmain\",\"key\":null,\"value\":null,\"view\":null,"
                  "\"type\":null,\"startup_approved\":null,\"process_id\":4242,\"thread_id\":17,\"visible\":false,"
                  "\"host\":\"WS-0001\",\"collected_at\":\"2026-12-15T08:08:07Z\"}\r\n");
  EXPECT_NE(InventoryJsonLine(WindowRow("x"), TInventoryScope::Startup, {"", "2026-12-15T08:08:07Z"})
                .find("\"host\":null,"),
            std::string::npos)
      << "a computer whose name the system does not give";
}

// The escaping is a JSON library's: control characters, quotation marks and backslashes come out
// escaped, every other character as it is, and the object parses back to the row.
TEST(InventoryJson, AnyTextComesOutAsOneLineOfValidJson) {
  const std::string texts[] = {
      "two\r\nlines", "tab\there", std::string("nul\0inside", 10), "\x1b[2Jescape", "quote \" and \\ backslash",
      "caf\xC3\xA9 \xD0\x9F \xE6\x97\xA5 \xF0\x9F\x98\x80",  // letters beyond ASCII, exactly
      "a\xff\x80",                                           // bytes that are no UTF-8: replaced
  };
  for (const std::string& text : texts) {
    const std::string line = InventoryJsonLine(WindowRow(text), TInventoryScope::Startup, kStamp);
    ASSERT_TRUE(line.ends_with("\r\n"));
    const std::string object = line.substr(0, line.size() - 2);
    EXPECT_EQ(object.find_first_of(std::string("\r\n\0\x1b", 4)), std::string::npos) << object;
    const auto parsed = nlohmann::json::parse(object);  // throws on anything that is no JSON
    EXPECT_EQ(parsed["row"].get<std::string>(), AnsiToUtf8(text)) << object;
  }
  EXPECT_NE(InventoryJsonLine(WindowRow("\xD0\x9F"), TInventoryScope::Startup, kStamp).find("\"row\":\"\xD0\x9F\""),
            std::string::npos);
}

// Half of a surrogate pair (a name the system gave) is escaped by its code, never written as the
// U+FFFD of its twin; a bidirectional control is escaped, so that a viewer shows the line in order.
TEST(InventoryJson, HalvesOfPairsAndBidiControlsAreEscapedByTheirCodes) {
  const std::pair<std::string, std::string> cases[] = {
      {"Acc\xED\xA0\x80", "Acc\\ud800"},
      {"Acc\xEF\xBF\xBD", "Acc\xEF\xBF\xBD"},
      {"\xED\xB0\x80" "K\xED\xBF\xBF", "\\udc00K\\udfff"},
      // Both halves of a pair in three bytes each: a second spelling of a character, no name.
      {"\xED\xA0\xBD\xED\xB8\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xE2\x80\xAE" "exe.txt", "a\\u202eexe.txt"},
      {"\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\u200e\\u200f\\u202a\\u2066\\u2069"},
  };
  for (const auto& [text, written] : cases) {
    const std::string line = InventoryJsonLine(WindowRow(text), TInventoryScope::Startup, kStamp);
    EXPECT_NE(line.find("\"row\":\"" + written + "\","), std::string::npos) << line;
  }
  const std::string bidi = InventoryJsonLine(WindowRow("a\xE2\x80\xAE" "b"), TInventoryScope::Startup, kStamp);
  EXPECT_EQ(nlohmann::json::parse(bidi.substr(0, bidi.size() - 2))["row"].get<std::string>(), "a\xE2\x80\xAE" "b");
}

// Should text that is no UTF-8 ever reach the writer, it is replaced, never thrown or passed on.
TEST(InventoryJson, TheLibraryReplacesBytesThatAreNoUtf8) {
  const nlohmann::json value = std::string("a\xff" "b");
  EXPECT_EQ(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "\"a\xef\xbf\xbd" "b\"");
}

}  // namespace
