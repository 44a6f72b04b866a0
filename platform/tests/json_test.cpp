/*
 * Checks exact decimal numbers and the JSON layer built on them. The number tests cover
 * normalising, ordering, text forms and conversion from machine types, which the encoder tests
 * then rely on for expected digits. The JSON tests build values by hand or through toJSON, encode
 * them and compare whole strings, so key order, escapes and number forms are all fixed. Others
 * check container sharing, parse the output with nlohmann::json, and compare the string escapers
 * with a byte-by-byte model.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "platform/json.hpp"
#include "platform/scientific.hpp"

using namespace platform;
using namespace platform::json;

namespace {

// Takes the coefficient as decimal text, so a test can give one too large for any built-in
// integer.
Scientific sci(const char* coefficient, std::int64_t e) { return Scientific(Integer(coefficient), e); }

}  // namespace

TEST(Scientific, NormalisesAndComparesExactly) {
  EXPECT_EQ(Scientific(1000, 0), Scientific(1, 3));
  EXPECT_EQ(Scientific(1000, 0).base10Exponent(), 3);
  // Trailing zeros move into the exponent even for a big coefficient: 10^23 with exponent -20 and
  // 1000 with exponent 0 both become 1 with exponent 3.
  EXPECT_EQ(sci("100000000000000000000000", -20), Scientific(1000, 0));
  // Zero drops its exponent, otherwise equal zeros would compare as different.
  EXPECT_EQ(Scientific(0, 99), Scientific());
  // a < b, across the small and the big representations
  const std::vector<std::pair<Scientific, Scientific>> less = {
      {Scientific(-1, 0), Scientific()},
      {Scientific(), Scientific(1, -400)},
      {Scientific(99, 0), Scientific(1, 2)},
      {sci("10000000000000000000", 0), sci("10000000000000000001", 0)},
      {Scientific(1, 19), sci("100000000000000000001", -1)},
      {sci("-123456789012345678901234567890", 0), Scientific(-1, 29)},
      {Scientific(-5, 0), Scientific(-4, 0)},
      {Scientific(12, 0), Scientific(123, -1)},
      {Scientific(INT64_MIN, 0), Scientific(INT64_MIN + 1, 0)},
      {Scientific(1, -9000000000000000000LL), Scientific(1, 9000000000000000000LL)},
  };
  // Checks each pair in both directions. The pair 10^19 and 100000000000000000001 * 10^-1 differs
  // only by 0.1, so a comparison that rounded through double would call them equal.
  for (const auto& [a, b] : less) {
    EXPECT_LT(a, b) << show(a) << " " << show(b);
    EXPECT_GT(b, a);
    EXPECT_NE(a, b);
  }
  // Normalising 10 to 1 would need an exponent one above INT64_MAX, so construction throws instead
  // of wrapping round.
  EXPECT_THROW(Scientific(10, INT64_MAX), FatalError);
}

TEST(Scientific, FixedAndExponentFormsWriteEveryDigit) {
  struct Case {
    Scientific x;
    const char* fixed;
    const char* exponent;
  };
  const std::vector<Case> cases = {
      {Scientific(), "0.0", "0.0e0"},
      {Scientific(1, 0), "1.0", "1.0e0"},
      {Scientific(-15, -3), "-0.015", "-1.5e-2"},
      {Scientific(12345, -2), "123.45", "1.2345e2"},
      {Scientific(7, 3), "7000.0", "7.0e3"},
      {sci("123456789012345678901234567890123", -40), "0.0000000123456789012345678901234567890123",
       "1.23456789012345678901234567890123e-8"},
      {sci("-98765432109876543210987", 5), "-9876543210987654321098700000.0", "-9.8765432109876543210987e27"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.x.toFixedString(), c.fixed);
    EXPECT_EQ(c.x.toExponentString(), c.exponent);
  }
  // show picks its form by magnitude: -0.015 comes out with an exponent, while -2.5 on the next
  // line stays fixed and gains parentheses as a negative argument of Just.
  EXPECT_EQ(show(Scientific(-15, -3)), "-1.5e-2");
  EXPECT_EQ(show(Just(Scientific(-25, -1))), "Just (-2.5)");
}

TEST(Scientific, FromDoubleKeepsTheShortestDigits) {
  // The result is 1 * 10^-1, not the long exact expansion of the binary value nearest to 0.1.
  EXPECT_EQ(Scientific::fromDouble(0.1), Scientific(1, -1));
  EXPECT_EQ(Scientific::fromDouble(-2.5e300), Scientific(-25, 299));
  EXPECT_EQ(Scientific::fromDouble(5e-324), Scientific(5, -324));
  EXPECT_EQ(Scientific::fromDouble(1e22).toDouble(), 1e22);
  EXPECT_THROW(Scientific::fromDouble(std::nan("")), FatalError);
  // UINT64_MAX doesn't fit a signed 64-bit coefficient, so it must equal the value built from
  // text.
  EXPECT_EQ(Scientific::fromUInt(UINT64_MAX), sci("18446744073709551615", 0));
}

TEST(Json, CompactEncoderEscapesAndWritesDefaultNumbers) {
  Value v = Value::object({
      {"s", Value::string(Text("q\"b\\n\n\t\x01\x1f\x7f\xc3\xa9\xf0\x9f\x98\x80/"))},
      {"a", Value::array({Value::null(), Value::boolean(true), Value::boolean(false), Value::array(Array()),
                          Value::object(Object())})},
      {"n", Value::array({toJSON(0), toJSON(-12), toJSON(1000), toJSON(0.5), toJSON(-1234567.5), toJSON(12345678.5),
                          toJSON(0.01), Value::number(Scientific(1, 1023)), Value::number(Scientific(1, 1024)),
                          Value::number(Scientific(-15, 300))})},
      {"\n", toJSON(nullptr)},
  });
  // Members come out in key order, not in the order given above. Whole numbers are written in full
  // up to 10^1023 and switch to exponent form at 10^1024. Fractions stay fixed at 1234567.5 but
  // not at 12345678.5 or 0.01. Byte 0x7f, UTF-8 sequences and the slash pass through unescaped.
  EXPECT_EQ(encodeToString(v),
            "{\"\\n\":null,"
            "\"a\":[null,true,false,[],{}],"
            "\"n\":[0,-12,1000,0.5,-1234567.5,1.23456785e7,1.0e-2,1" +
                std::string(1023, '0') + ",1.0e1024,-15" + std::string(300, '0') +
                "],"
                "\"s\":\"q\\\"b\\\\n\\n\\t\\u0001\\u001f\x7f\xc3\xa9\xf0\x9f\x98\x80/\"}");
  EXPECT_EQ(encode(v).toString(), encodeToString(v));
  EXPECT_EQ(encodeToTextBuilder(v).toString(), encodeToString(v));
  EXPECT_EQ(show(v), encodeToString(v));
}

TEST(Json, ObjectsSortKeysAndKeepTheLastDuplicate) {
  Object o({{"b", toJSON(1)}, {"a", toJSON(2)}, {"b", toJSON(3)}, {"\xc3\xa9", toJSON(4)}, {"B", toJSON(5)}});
  std::vector<std::string> keys;
  for (const Member& m : o) keys.push_back(m.first.toString());
  // Capital B (0x42) sorts before a (0x61), and the two-byte key comes last.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(o.lookup("b"), nullptr);
  EXPECT_EQ(*o.lookup("b"), toJSON(3));
  EXPECT_EQ(o.lookup("c"), nullptr);
  EXPECT_THROW(Value::object(o).asArray(), FatalError);
  EXPECT_THROW(Value::array(Array()).asArray()[0], FatalError);
}

TEST(Json, ToJSONCoversTheUsualTypes) {
  std::map<std::string, std::vector<std::optional<double>>> m = {
      {"x", {1.5, std::nullopt, std::numeric_limits<double>::infinity()}}};
  // JSON has no infinity, so it encodes as null, just like an empty optional.
  EXPECT_EQ(encodeToString(toJSON(m)), "{\"x\":[1.5,null,null]}");
  EXPECT_EQ(encodeToString(toJSON(List<std::string>{"a", "b"})), "[\"a\",\"b\"]");
  EXPECT_EQ(encodeToString(toJSON(std::vector<std::uint64_t>{UINT64_MAX})), "[18446744073709551615]");
  EXPECT_EQ(encodeToString(toJSON(Integer("-123456789012345678901234567890"))), "-123456789012345678901234567890");
  EXPECT_EQ(encodeToString(toJSON("x")), "\"x\"");
  // A bool must keep its own kind and not convert to a number.
  EXPECT_EQ(toJSON(true).kind(), Value::Kind::Bool);
  EXPECT_THROW(toJSON(std::string("\xff")), UnicodeException);
}

TEST(Json, CopiesShareContainersAndTheLastOwnerFreesThem) {
  Value inner = Value::array({toJSON("a long string that is held apart"), toJSON(2)});
  Array a({inner, inner});
  Object o({{Text("k"), Value::array(a)}});
  Array copy = a;
  // Equal begin pointers show that the copy shares storage instead of duplicating elements.
  EXPECT_EQ(copy.begin(), a.begin());
  EXPECT_FALSE(a.unique());
  Array moved = std::move(a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(moved.begin(), copy.begin());
  Array& alias = copy;
  copy = alias;  // self-assignment keeps the contents
  moved = Array();
  // Drops the last owner besides copy: a was moved from, moved was reset, and the object held a
  // third reference. The contents must still be readable below.
  o = Object();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(encodeToString(Value::array(copy)),
            "[[\"a long string that is held apart\",2],[\"a long string that is held apart\",2]]");
  EXPECT_TRUE(copy.unique());
}

TEST(Json, CompactOutputParsesBack) {
  // The fixed seed gives the same text on every run.
  std::mt19937 rng(7);
  std::string s;
  for (int i = 0; i < 2000; ++i) {
    // Code points below 0x300 cover control characters, ASCII and two-byte UTF-8, and stay clear
    // of surrogates.
    Char c = static_cast<Char>(rng() % 0x300);
    s += Text::singleton(c).view();
  }
  Value v = Value::array({Value::string(Text(s)), Value::object({{Text(s), toJSON(1)}})});
  auto j = nlohmann::json::parse(encodeToString(v));
  EXPECT_EQ(j[0].get<std::string>(), s);
  EXPECT_EQ(j[1].begin().key(), s);
}

TEST(Json, EscapingFindsTheSpecialByteAtEveryPosition) {
  // A plain model that looks at one byte at a time, against which both escapers are compared.
  auto reference = [](const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
      if (c == '"')
        r += "\\\"";
      else if (c == '\\')
        r += "\\\\";
      else if (c == '\n')
        r += "\\n";
      else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        r += buf;
      } else
        r += static_cast<char>(c);
    }
    return r + "\"";
  };
  // Lengths 0 to 39 put the special byte at every offset, which would expose an escaper that scans
  // in blocks and mishandles a boundary or a short tail.
  for (std::size_t len = 0; len < 40; ++len)
    for (std::size_t at = 0; at <= len; ++at)
      for (char special : {'"', '\\', '\n', '\x01', '\x1f'}) {
        std::string s(len, 'a');
        // When at equals len, the string stays plain, covering input with nothing to escape.
        if (at < len) s[at] = special;
        std::string out;
        escapeString(s, out);
        ASSERT_EQ(out, reference(s)) << len << " " << at;
        // The buffer must have the bound's full size before the call. The returned end pointer
        // then gives the length to trim to, so leftover filler can't hide a wrong count.
        std::string buf(escapedSizeBound(s.size()), '?');
        buf.resize(static_cast<std::size_t>(escapeStringInto(s, buf.data()) - buf.data()));
        ASSERT_EQ(buf, reference(s)) << len << " " << at;
      }
}
