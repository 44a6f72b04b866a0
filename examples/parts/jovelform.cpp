/*
 * Pretty-prints one JSON object with the default configuration and with a customized one, then a
 * list of reals. The same Config object serves the last two calls, so settings carry over unless
 * they are assigned again.
 */
#include <Data/Jovel/Encode/Pretty.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "demo.hpp"

DEMO_SECTION("30", "jovelform: pretty-printing JSON values") {
  using namespace Data::Jovel::Encode::Pretty;
  using platform::json::toJSON;
  std::map<std::string, platform::json::Value> doc;
  // C3 A9 is the UTF-8 form of one accented letter, and the inner quotes need escaping in JSON.
  doc["name"] = toJSON("caf\xc3\xa9 \"menu\"");
  doc["id"] = toJSON(42);
  doc["versions"] = toJSON(std::vector<int>{1, 2, 3});
  doc["share"] = toJSON(std::optional<double>(0.125));
  doc["empty"] = toJSON(std::vector<int>{});
  // Thirty digits do not fit a 64-bit integer, so the number is built from an Integer with
  // exponent 0.
  doc["huge"] =
      platform::json::Value::number(platform::Scientific(platform::Integer("123456789012345678901234567890"), 0));

  std::printf("defConfig (4 blanks, keys ascending, Generic numbers):\n%s\n\n", encodePretty(doc).toString().c_str());

  Config c = defConfig();
  c.confIndent = Spaces(0);
  c.confCompare = keyOrder({"id", "name"});
  c.confNumFormat = Scientific;
  c.confTrailingNewline = true;
  std::printf("Spaces 0, keyOrder [id, name], Scientific numbers, trailing newline:\n%s\n",
              encodePretty_(c, doc).toString().c_str());

  c.confIndent = Tab;
  // The trailing newline and key order set earlier still hold.
  c.confNumFormat = Decimal;
  std::string tabbed = encodePrettyToTextBuilder_(c, toJSON(std::vector<double>{1e-3, 2.5e4})).toString();
  std::printf("Tab, Decimal numbers:\n%s\n", tabbed.c_str());
}
