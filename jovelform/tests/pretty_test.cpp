/*
 * Checks the pretty printer's exact bytes, its laziness and its limits. Most tests build a value
 * with the small helpers, pick a Config through with, and compare the text from pretty, which
 * forces the whole output. Others keep the lazy output or the builder and look at when work
 * happens, how large the chunks are and where errors appear. Expected text is either written out,
 * taken from the platform's own formatting functions, or checked by reading it back through
 * testjson. The random tests use fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <Data/Jovel/Encode/Pretty.hpp>

#include <map>
#include <random>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "json_reader.hpp"

using namespace Data::Jovel::Encode::Pretty;
using platform::json::Array;
using platform::json::Object;
using platform::json::toJSON;
namespace P = platform;

namespace {

// The number is c times ten to the e, so num(15, -1) is 1.5 and num(7, 30) is a 7 followed by
// thirty zeros.
Value num(std::int64_t c, std::int64_t e = 0) { return Value::number(P::Scientific(c, e)); }
// Takes the coefficient as decimal text, for values that do not fit in 64 bits.
Value big(const char* c, std::int64_t e = 0) { return Value::number(P::Scientific(P::Integer(c), e)); }

// {"b": {}, "a": [1, {}]}
Value example() {
  // The members are given with b ahead of a while the expected texts start with a, so the tests
  // also see that output order comes from the keys.
  return Value::object({{"b", Value::object(Object())}, {"a", Value::array({num(1), Value::object(Object())})}});
}

// Keeps the default key comparison, so a test that uses this helper varies just the indent, the
// number format and the trailing newline.
Config with(Indent i, NumberFormat f = Generic, bool nl = false) {
  return Config{std::move(i), defConfig().confCompare, std::move(f), nl};
}

// toString runs the lazy output to its end, so an error raised while writing leaves through this
// call.
std::string pretty(const Config& c, const Value& v) { return encodePretty_(c, v).toString(); }

}  // namespace

// A listed key ranks by its position and comes before every unlisted one. Two unlisted keys
// compare EQ, which leaves their order to the caller; an empty list therefore ties every pair,
// whichever way round it is asked.
TEST(KeyOrder, ListedKeysFirstInListOrder) {
  std::vector<Text> ks{"id", "name"};
  EXPECT_EQ(keyOrder(ks, "id", "name"), Ordering::LT);
  EXPECT_EQ(keyOrder(ks, "name", "id"), Ordering::GT);
  EXPECT_EQ(keyOrder(ks, "name", "x"), Ordering::LT);
  EXPECT_EQ(keyOrder(ks, "x", "id"), Ordering::GT);
  EXPECT_EQ(keyOrder(ks, "x", "y"), Ordering::EQ);
  EXPECT_EQ(keyOrder(ks, "id", "id"), Ordering::EQ);
  EXPECT_EQ(keyOrder({"a", "b", "a"}, "a", "b"), Ordering::LT);  // first position counts
  EXPECT_EQ(keyOrder({}, "a", "b"), Ordering::EQ);
  EXPECT_EQ(keyOrder({}, "b", "a"), Ordering::EQ);
  // With the keys left out, keyOrder returns a comparison to call later, the form that confCompare
  // takes.
  EXPECT_EQ(keyOrder(std::vector<Text>{"z"})("z", "a"), Ordering::LT);
}

TEST(Pretty, WorkedExampleByteForByte) {
  const std::string expect =
      "{\n"
      "    \"a\": [\n"
      "        1,\n"
      "        {}\n"
      "    ],\n"
      "    \"b\": {}\n"
      "}";
  EXPECT_EQ(encodePretty(example()).toString(), expect);
  EXPECT_EQ(encodePrettyToTextBuilder(example()).toString(), expect);
  EXPECT_EQ(pretty(defConfig(), example()), expect);
}

TEST(Pretty, IndentSettings) {
  // Spaces(0) is the compact form, with no line breaks and no space after the colon. Any negative
  // count still breaks lines and writes that space but indents by nothing, so -2 and -1 give the
  // same text.
  const std::vector<std::pair<Indent, std::string>> cases = {
      {Spaces(0), "{\"a\":[1,{}],\"b\":{}}"},
      {Tab, "{\n\t\"a\": [\n\t\t1,\n\t\t{}\n\t],\n\t\"b\": {}\n}"},
      {Spaces(-2), "{\n\"a\": [\n1,\n{}\n],\n\"b\": {}\n}"},
      {Spaces(-1), "{\n\"a\": [\n1,\n{}\n],\n\"b\": {}\n}"},
      {Spaces(1), "{\n \"a\": [\n  1,\n  {}\n ],\n \"b\": {}\n}"},
  };
  for (const auto& [indent, expect] : cases) {
    EXPECT_EQ(pretty(with(indent), example()), expect);
    // The trailing newline does not depend on the indent: it is added even to the compact form.
    EXPECT_EQ(pretty(with(indent, Generic, true), example()), expect + "\n");
  }
}

TEST(Pretty, EmptyContainersAndScalarsAtTheTop) {
  EXPECT_EQ(encodePretty(Value::array(Array())).toString(), "[]");
  EXPECT_EQ(encodePretty(Value::object({{"k", Value::array(Array())}})).toString(), "{\n    \"k\": []\n}");
  EXPECT_EQ(encodePretty(Value::null()).toString(), "null");
  EXPECT_EQ(pretty(with(Spaces(0), Generic, true), Value::boolean(false)), "false\n");
  EXPECT_EQ(encodePretty(toJSON("a\"b\\\x01\n")).toString(), "\"a\\\"b\\\\\\u0001\\n\"");
  EXPECT_EQ(encodePretty(Value::object({{"\"\x1f", toJSON(true)}})).toString(), "{\n    \"\\\"\\u001f\": true\n}");
}

TEST(Pretty, KeyOrderComesFromTheConfig) {
  Value v = Value::object({{"y", num(1)}, {"z", num(2)}, {"a", num(3)}, {"x", num(4)}});
  Config c = defConfig();
  // Only z is listed, so a, x and y tie and stay in ascending key order, although the object was
  // given y first.
  c.confCompare = keyOrder({"z"});
  c.confIndent = Spaces(0);
  EXPECT_EQ(pretty(c, v), "{\"z\":2,\"a\":3,\"x\":4,\"y\":1}");
  c.confCompare = KeyCompare([](const Text& a, const Text& b) { return P::compare(b, a); });
  EXPECT_EQ(pretty(c, v), "{\"z\":2,\"y\":1,\"x\":4,\"a\":3}");
  // A comparison that is not an ordering still loses no member.
  std::mt19937 rng(3);
  // Answers at random, so they contradict each other from call to call. The sort must neither drop
  // nor repeat a member nor run out of range. Reading the text back compares the members whatever
  // order they were written in.
  c.confCompare = KeyCompare([&](const Text&, const Text&) { return static_cast<Ordering>(rng() % 3); });
  std::vector<Member> ms;
  for (int i = 0; i < 100; ++i) ms.emplace_back(Text(std::to_string(i)), num(i));
  Value many = Value::object(ms);
  EXPECT_EQ(testjson::read(pretty(c, many)), many);
}

TEST(Pretty, TheComparisonGetsTheEarlierMembersKeyFirst) {
  std::vector<Member> ms;
  // Forty distinct one-character keys, from 'A' up to 'h', enough that the sort makes many
  // comparisons.
  for (int i = 0; i < 40; ++i) ms.emplace_back(Text(std::string(1, static_cast<char>('A' + i))), num(i));
  Value v = Value::object(ms);
  Config c = with(Spaces(0));
  // Every call's first key is earlier in ascending key order than its second.
  std::vector<std::pair<std::string, std::string>> calls;
  c.confCompare = KeyCompare([&](const Text& a, const Text& b) {
    calls.emplace_back(a.toString(), b.toString());
    return Ordering::EQ;
  });
  (void)pretty(c, v);
  // Without this the loop below would pass on an empty list, having checked nothing.
  ASSERT_FALSE(calls.empty());
  for (const auto& [a, b] : calls) EXPECT_LT(a, b);
  // So a comparison that always answers LT keeps the members in place, and one that always
  // answers GT moves every later member ahead.
  Value three = Value::object({{"a", num(1)}, {"b", num(2)}, {"c", num(3)}});
  c.confCompare = KeyCompare([](const Text&, const Text&) { return Ordering::LT; });
  EXPECT_EQ(pretty(c, three), "{\"a\":1,\"b\":2,\"c\":3}");
  c.confCompare = KeyCompare([](const Text&, const Text&) { return Ordering::GT; });
  EXPECT_EQ(pretty(c, three), "{\"c\":3,\"b\":2,\"a\":1}");
}

TEST(Pretty, ConfigFieldsAreForcedOnlyWhenUsed) {
  // Every field deferred; those named in `broken` throw when forced.
  auto config = [&](const std::string& broken) {
    Config c = with(Spaces(2));
    // Each letter names one deferred part: i the indent, s the count inside Spaces, c the
    // comparison, f the number format, n the trailing newline.
    auto has = [&](char f) { return broken.find(f) != std::string::npos; };
    if (has('i')) c.confIndent = Lazy<Indent>::defer([]() -> Indent { throw std::runtime_error("indent"); });
    if (has('s')) c.confIndent = Spaces(Lazy<Int>::defer([]() -> Int { throw std::runtime_error("count"); }));
    if (has('c')) c.confCompare = Lazy<KeyCompare>::defer([]() -> KeyCompare { throw std::runtime_error("compare"); });
    if (has('f'))
      c.confNumFormat = Lazy<NumberFormat>::defer([]() -> NumberFormat { throw std::runtime_error("format"); });
    if (has('n')) c.confTrailingNewline = Lazy<bool>::defer([]() -> bool { throw std::runtime_error("newline"); });
    return c;
  };
  struct Case {
    Value value;
    std::string broken;
    std::string want;  // "!" followed by the field's message when that field is forced
  };
  // The indent is needed only once a container has something in it, the comparison only from two
  // members up, and the number format only at a number. The trailing newline is needed for every
  // value, so no case that expects text breaks it.
  const std::vector<Case> cases = {
      {num(7), "isc", "7"},
      {Value::string("s"), "iscf", "\"s\""},
      {Value::object(Object()), "iscf", "{}"},
      {Value::array(Array()), "iscf", "[]"},
      {Value::array({num(1), Value::boolean(true)}), "c", "[\n  1,\n  true\n]"},
      {Value::object({{"k", num(1)}}), "c", "{\n  \"k\": 1\n}"},
      {Value::object({{"k", Value::string("v")}, {"l", Value::null()}}), "f", "{\n  \"k\": \"v\",\n  \"l\": null\n}"},
      {Value::array({num(1)}), "i", "!indent"},
      {Value::array({num(1)}), "s", "!count"},
      {Value::array({num(1)}), "f", "!format"},
      {Value::object({{"k", num(1)}, {"l", num(2)}}), "c", "!compare"},
      {num(7), "n", "!newline"},
  };
  for (const Case& c : cases) {
    try {
      // A case that expects an error cannot pass by returning normally: JSON text does not start
      // with "!", so the comparison with want would fail.
      EXPECT_EQ(pretty(config(c.broken), c.value), c.want) << c.broken;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ("!" + std::string(e.what()), c.want) << c.broken;
    }
  }
  // The trailing newline is looked at only once the value is written: the first chunks of a
  // long output come without it.
  std::vector<Value> xs(20000, Value::string("0123456789"));
  // Each item takes 16 bytes (line break, two spaces, twelve characters with the quotes, comma),
  // about 320,000 in all. Reading the first chunk leaves the newline setting alone; length() has
  // to reach the end and meets its error.
  LazyByteString out = encodePretty_(config("n"), Value::array(xs));
  EXPECT_GT(out.chunks().head().size(), 0u);
  EXPECT_THROW((void)out.length(), std::runtime_error);
}

TEST(Pretty, UnknownIndentOrNumberFormatIsAFatalError) {
  // A tag outside the enumeration gets past construction and past a lone scalar. It is fatal at
  // the first place that needs a separator, here inside the array.
  Config c = with(Indent{static_cast<Indent::Tag>(7), Int(2)});
  EXPECT_EQ(pretty(c, num(1)), "1");  // no separator needed
  try {
    (void)pretty(c, Value::array({num(1)}));
    ADD_FAILURE() << "no fatal error";
  } catch (const P::FatalError& e) {
    EXPECT_EQ(e.message(), "unknown Indent constructor (tag 7)");
  }
  c = with(Spaces(0), NumberFormat{static_cast<NumberFormat::Tag>(9), {}});
  EXPECT_EQ(pretty(c, Value::array({Value::string("x")})), "[\"x\"]");
  // A small integer, a number with a large exponent and a coefficient beyond 64 bits: the unknown
  // tag must be noticed whichever way the number would be written.
  for (const Value& n : {num(1), num(-12, 40), big("123456789012345678901234567890")}) {
    try {
      (void)pretty(c, Value::array({n}));
      ADD_FAILURE() << "no fatal error";
    } catch (const P::FatalError& e) {
      EXPECT_EQ(e.message(), "unknown NumberFormat constructor (tag 9)");
    }
  }
}

TEST(Pretty, NumberFormats) {
  Value v = Value::array({big("10000000000000000000"), big("10000000000000000001"), big("-10000000000000000000"),
                          big("-10000000000000000001"), num(15, -1), num(-25, -3), num(7, 30), num(0)});
  // Generic uses the compact encoder's text from -10^19 to 10^19, both ends included, and the
  // exponent form outside. That is why 10^19 is written in full while 10^19 + 1 becomes
  // 1.0000000000000000001e19.
  EXPECT_EQ(pretty(with(Spaces(0), Generic), v),
            "[10000000000000000000,1.0000000000000000001e19,-10000000000000000000,-1.0000000000000000001e19,"
            "1.5,-2.5e-2,7.0e30,0]");
  // The exponent form has one digit before the point and at least one after it, even for zero.
  EXPECT_EQ(pretty(with(Spaces(0), Scientific), v),
            "[1.0e19,1.0000000000000000001e19,-1.0e19,-1.0000000000000000001e19,1.5e0,-2.5e-2,7.0e30,0.0e0]");
  // The decimal form spells out every place and ends whole numbers with ".0", so 7e30 gets all its
  // thirty zeros.
  EXPECT_EQ(pretty(with(Spaces(0), Decimal), v),
            "[10000000000000000000.0,10000000000000000001.0,-10000000000000000000.0,-10000000000000000001.0,"
            "1.5,-0.025,7000000000000000000000000000000.0,0.0]");
  // The function's text goes into the output as it stands, with no quoting and no check that it is
  // JSON.
  auto custom = Custom([](const P::Scientific& x) { return TextBuilder::fromString("<" + x.toFixedString() + ">"); });
  EXPECT_EQ(pretty(with(Spaces(0), custom), Value::array({num(1), num(-2, -1)})), "[<1.0>,<-0.2>]");
}

TEST(Pretty, WordSizedNumbersMatchTheGeneralFormatting) {
  // Coefficients that fit a machine word take a shorter path: it must agree with the general one.
  const std::int64_t cs[] = {
      1, -1, 7, 15, -25, 123456789, 999999999999999999, 1000000000000000001, INT64_MAX, INT64_MIN, -INT64_MAX, 11, 3};
  // Exponents close to the ends of the 64-bit range. The exponent form adds the number of digits
  // less one, at most 18 here, so the margin of 30 keeps the printed exponent within the range.
  std::vector<std::int64_t> es = {std::int64_t(1) << 62, -(std::int64_t(1) << 62), (std::int64_t(1) << 62) - 1,
                                  INT64_MAX - 30, INT64_MIN + 30};
  for (std::int64_t e = -45; e <= 45; ++e) es.push_back(e);
  const P::Scientific bound(P::Integer("10000000000000000000"), 0), negBound(P::Integer("-10000000000000000000"), 0);
  for (std::int64_t c : cs) {
    for (std::int64_t e : es) {
      P::Scientific x(c, e);
      std::string generic, exponent;
      // The comparisons are strict, so exactly plus or minus 10^19 takes numberText, as the
      // printer must.
      if (x > bound || x < negBound)
        x.formatExponent(generic);
      else
        platform::json::numberText(x, generic);
      x.formatExponent(exponent);
      Value v = Value::number(x);
      EXPECT_EQ(pretty(with(Spaces(0), Generic), v), generic) << c << "e" << e;
      EXPECT_EQ(pretty(with(Spaces(0), Scientific), v), exponent) << c << "e" << e;
    }
  }
  // Either side of plus and minus 10^19.
  EXPECT_EQ(pretty(with(Spaces(0), Generic), Value::array({num(1, 19), num(-1, 19), num(11, 18), num(-11, 18),
                                                           num(9223372036854775807, 1), num(999999999999999999, 1)})),
            "[10000000000000000000,-10000000000000000000,1.1e19,-1.1e19,9.223372036854775807e19,"
            "9999999999999999990]");
}

TEST(Pretty, KeysAndStringsOfEveryShortLengthAreEscapedLikeTheCompactEncoder) {
  // Short keys and strings are quoted on a shorter path: a byte that needs escaping at any
  // position, or none, must give the compact encoder's text.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xc3\xa9"};
  // Every length up to 40 is tried with the special at every position. When at equals len nothing
  // is replaced, which gives the plain string. The expected text comes from escapeString, so this
  // test does not itself decide which bytes need escaping.
  for (std::size_t len = 0; len <= 40; ++len) {
    for (std::size_t at = 0; at <= len; ++at) {
      for (const std::string& sp : specials) {
        std::string str(len, 'a');
        if (at < len) str.replace(at, 1, sp);
        std::string esc;
        platform::json::escapeString(str, esc);
        Value v = Value::object({{Text(str), Value::array({Value::string(Text(str))})}});
        ASSERT_EQ(pretty(with(Spaces(0)), v), "{" + esc + ":[" + esc + "]}") << len << " " << at;
        // As a key and a string value side by side, after an item, with the other one plain or not.
        for (const auto& [key, val, expect] :
             {std::tuple{str, str, esc + ": " + esc}, std::tuple{str, std::string("v"), esc + ": \"v\""},
              std::tuple{std::string("k"), str, "\"k\": " + esc}}) {
          if (len == 0) break;  // the empty key comes first below
          // The empty key sorts first, which puts the member under test after a comma and a line
          // break. Length 0 is skipped above because it would give a second empty key.
          Value m = Value::object({{Text(""), Value::null()}, {Text(key), Value::string(Text(val))}});
          ASSERT_EQ(pretty(with(Spaces(1)), m), "{\n \"\": null,\n " + expect + "\n}") << len << " " << at;
        }
        // The same bytes as a slice ending a longer shared buffer.
        Text slice = Text::unsafeFromUtf8(platform::ByteString(std::string(40, 'p') + str).drop(40));
        // The slice begins 40 bytes into its buffer, so a writer that ignored that offset would
        // print the p filler.
        Value w = Value::object({{slice, Value::string(slice)}});
        ASSERT_EQ(pretty(with(Spaces(0)), w), "{" + esc + ":" + esc + "}") << len << " " << at;
        // No special was put in at this position, so the remaining ones would only repeat the same
        // string.
        if (at == len) break;
      }
    }
  }
}

TEST(Pretty, DecimalFormOfHugeExponentsIsWrittenChunkByChunk) {
  const std::int64_t e = 10000000;
  // 45e-4097 has 4097 decimal places, two of them taken by 45, which leaves the 4095 zeros in the
  // expected text. In the same way -3e-10000000 has one zero fewer than its exponent.
  LazyByteString out = encodePretty_(with(Spaces(0), Decimal), Value::array({num(12, e), num(-3, -e), num(45, -4097)}));
  std::string s;
  for (const P::ByteString& c : out.chunks()) {
    // The ten million zeros must be spread over many chunks; no single one may grow to hold a
    // whole run.
    EXPECT_LE(c.size(), P::defaultChunkSize);
    s.append(c.view());
  }
  std::string expect =
      "[12" + std::string(e, '0') + ".0,-0." + std::string(e - 1, '0') + "3,0." + std::string(4095, '0') + "45]";
  EXPECT_EQ(s, expect);
}

TEST(Pretty, ConversionRunsWhenTheBuilderRuns) {
  int conversions = 0;
  std::map<std::string, std::vector<int>> m{{"p", {1, 2}}};
  // The conversion counts its own runs: none while the builder is merely made, exactly one once
  // its text is asked for.
  TextBuilder b = encodePrettyToTextBuilder_(with(Spaces(0)), Lazy<Value>::defer([&] {
                                               ++conversions;
                                               return toJSON(m);
                                             }));
  EXPECT_EQ(conversions, 0);
  EXPECT_EQ(b.toString(), "{\"p\":[1,2]}");
  EXPECT_EQ(conversions, 1);
  EXPECT_EQ(encodePretty(std::vector<std::optional<double>>{0.5, std::nullopt}).toString(), "[\n    0.5,\n    null\n]");
}

TEST(Pretty, OutputIsProducedInBoundedChunks) {
  std::vector<Value> items;
  for (int i = 0; i < 20000; ++i)
    items.push_back(Value::object({{"key\xc3\xa9", num(i)}, {"s", toJSON("\xf0\x9f\x98\x80")}}));
  Value v = Value::array(std::move(items));
  LazyByteString out = encodePretty(v);
  std::size_t chunks = 0, total = 0;
  for (const P::ByteString& c : out.chunks()) {
    ++chunks;
    total += c.size();
    EXPECT_LE(c.size(), P::defaultChunkSize);
  }
  // Shows that the text really was split; a single huge chunk would already break the size limit
  // above.
  EXPECT_GT(chunks, 20u);
  EXPECT_EQ(total, encodePrettyToTextBuilder(v).toString().size());
  // Keys and strings hold two-byte and four-byte characters, so reading the joined text back also
  // shows that chunk edges damage none of them.
  EXPECT_EQ(testjson::read(out.toString()), v);
}

TEST(Pretty, DeepNestingDoesNotRecurse) {
  Value v = num(1);
  // Wraps the value 200,000 times, alternating objects and arrays. A printer that called itself
  // for each level would risk running out of stack.
  for (int i = 0; i < 200000; ++i) v = i % 2 ? Value::array({v}) : Value::object({{"k", v}});
  std::size_t n = encodePretty_(with(Spaces(-1)), v).length();
  // With line breaks but no indentation an array level adds 4 bytes, two brackets and two breaks.
  // An object level adds 5 more for the quoted key, colon and space. The last 1 is the innermost
  // number.
  EXPECT_EQ(n, 100000u * 4 + 100000u * 9 + 1);
}

// ---- property: every output reads back as the same value ----------------------------------------

namespace {

// Makes random values from a seeded generator, so the same seed and the same order of calls give
// the same values.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}

  Value value(int depth) {
    // At depth 0 only the first five choices remain, all of them scalars, and this is what ends
    // the recursion.
    int k = static_cast<int>(rng_() % (depth > 0 ? 8 : 5));
    switch (k) {
      case 0: return Value::null();
      case 1: return Value::boolean(rng_() % 2);
      case 2: return Value::string(text());
      case 3:
      case 4: return number();
      case 5:
      case 6: {
        std::vector<Value> xs(rng_() % 5);
        for (auto& x : xs) x = value(depth - 1);
        return Value::array(std::move(xs));
      }
      default: {
        std::vector<Member> ms(rng_() % 5);
        for (auto& m : ms) m = Member(text(), value(depth - 1));
        return Value::object(std::move(ms));
      }
    }
  }

  // Wraps a small value in the given number of arrays and one-member objects. Each array also gets
  // a scalar after the nested value, so writing has to carry on correctly once the inner levels
  // close.
  Value deep(int levels) {
    Value v = value(1);
    for (int i = 0; i < levels; ++i) v = rng_() % 2 ? Value::array({v, value(0)}) : Value::object({{text(), v}});
    return v;
  }

 private:
  Text text() {
    // Mixes characters that need escaping, control characters including zero, and characters of
    // two, three and four UTF-8 bytes.
    static const char32_t pool[] = {U'a',  U'Z',  U'"', U'\\', U'/',   0,      1,       0x1f,
                                    U'\n', U'\t', 0x7f, 0xe9,  0x2028, 0xffff, 0x1f600, U' '};
    std::u32string s(rng_() % 8, U'x');
    for (auto& c : s) c = pool[rng_() % std::size(pool)];
    return Text::fromChars(s);
  }
  Value number() {
    switch (rng_() % 5) {
      case 0: return num(static_cast<std::int64_t>(rng_() % 2001) - 1000);
      case 1: return num(static_cast<std::int64_t>(rng_()) << 32 | rng_());
      case 2: return num(INT64_MIN + static_cast<std::int64_t>(rng_() % 2));
      default: {
        std::string d = rng_() % 2 ? "-" : "";
        int n = 1 + static_cast<int>(rng_() % 40);
        // The first digit is never 0, so the coefficient really has n digits, up to 40.
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + (i == 0 ? 1 + rng_() % 9 : rng_() % 10));
        // Exponents run from -300 to 259. With 40 digits the value stays below 10^299, inside the
        // range of a double, which nlohmann needs to accept the number even though the reader
        // takes its digits from the text.
        std::int64_t e = static_cast<std::int64_t>(rng_() % 560) - 300;
        return big(d.c_str(), e);
      }
    }
  }
  std::mt19937 rng_;
};

}  // namespace

TEST(Pretty, EveryIndentAndFormatReadsBackAsTheSameValue) {
  const std::vector<Indent> indents = {Spaces(4), Spaces(0), Spaces(-2), Spaces(1), Spaces(9), Tab};
  const std::vector<NumberFormat> formats = {Generic, Scientific, Decimal};
  Gen gen(12345);
  for (int round = 0; round < 150; ++round) {
    // Rounds 0, 25, 50 and so on up to 125 use 300 nested levels; the others use bushier values at
    // most six levels deep.
    Value v = round % 25 == 0 ? gen.deep(300) : gen.value(6);
    for (const Indent& ind : indents)
      for (const NumberFormat& f : formats) {
        Config c = with(ind, f, round % 2 == 0);
        // Changes the order in which members are written, which must not affect equality after
        // reading back.
        if (round % 3 == 0) c.confCompare = keyOrder({"a", "\"", "Z"});
        std::string out = pretty(c, v);
        Value back;
        ASSERT_NO_THROW(back = testjson::read(out)) << out;
        ASSERT_EQ(back, v) << out;
        // Without the setting the text ends in a bracket, quote, digit or letter, so a final line
        // break can only be the trailing newline.
        EXPECT_EQ(out.back() == '\n', round % 2 == 0);
      }
  }
}

TEST(Pretty, PrintsStandardContainersDirectly) {
  std::map<std::string, std::vector<int>> m{{"b", {}}, {"a", {1, 2}}};
  EXPECT_EQ(encodePretty(m).toString(), "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": []\n}");
  Config c = defConfig();
  c.confIndent = Spaces(0);
  // The map itself iterates a before b, so seeing b first shows that the configured order applies
  // to converted containers too.
  c.confCompare = keyOrder({"b"});
  EXPECT_EQ(encodePretty_(c, m).toString(), "{\"b\":[],\"a\":[1,2]}");
}

TEST(Pretty, ErrorsSurfaceWhenTheOutputIsUsed) {
  // Making the output raises nothing; the bad byte is met only when toString writes the second
  // string.
  LazyByteString out = encodePretty(std::vector<std::string>{"ok", "\xff"});  // not UTF-8
  EXPECT_THROW(out.toString(), P::UnicodeException);
  // An exception from the custom function must reach the reader of the output with its own type.
  Config c = with(Spaces(0), Custom([](const P::Scientific&) -> TextBuilder { throw std::runtime_error("no"); }));
  LazyByteString bad = encodePretty_(c, Value::array({num(1)}));
  EXPECT_THROW(bad.toString(), std::runtime_error);
}

TEST(Pretty, OneOutputCanBeReadFromSeveralThreads) {
  Gen gen(99);
  std::vector<Value> items;
  for (int i = 0; i < 3000; ++i) items.push_back(gen.value(4));
  Value v = Value::array(std::move(items));
  // The expected text comes from a separate builder, so out is still unread when the threads start
  // and they all force it at once.
  std::string expect = encodePrettyToTextBuilder(v).toString();
  LazyByteString out = encodePretty(v);
  std::vector<std::string> got(4);
  std::vector<std::thread> ts;
  // Each thread writes to its own string. got has its full size beforehand, so the references stay
  // valid.
  for (auto& g : got) ts.emplace_back([&out, &g] { g = out.toString(); });
  for (auto& t : ts) t.join();
  for (const auto& g : got) EXPECT_EQ(g, expect);
}

TEST(Pretty, NumbersBeyondDoubleRangeKeepEveryDigit) {
  // nlohmann cannot hold these; check the JSON number grammar and read the digits back exactly.
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?
  auto isNumber = [](const std::string& t) {
    std::size_t i = 0, n = t.size();
    auto digits = [&] {
      std::size_t from = i;
      while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
      // Returns how many digits were passed, so a caller can reject an empty run.
      return i - from;
    };
    if (i < n && t[i] == '-') ++i;
    // A leading 0 ends the integer part, so "01" stops after the first character and fails the
    // final check that all the text was used.
    if (i < n && t[i] == '0')
      ++i;
    else if (i >= n || t[i] < '1' || digits() == 0)
      return false;
    // The comma steps past the point before digits are counted, so "1." is rejected.
    if (i < n && t[i] == '.' && (++i, digits() == 0)) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < n && (t[i] == '-' || t[i] == '+')) ++i;
      if (digits() == 0) return false;
    }
    return i == n;
  };
  std::string digits = "1234567890123456789012345678901234567890123456789012345678901234567890123456789";
  const std::vector<P::Scientific> xs = {
      P::Scientific(1, 400), P::Scientific(-1, -400), P::Scientific(P::Integer(digits), 5000),
      P::Scientific(P::Integer("-" + digits), -5000), P::Scientific(7, INT64_MAX / 2)};
  for (const NumberFormat& f : {Generic, Scientific, Decimal})
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (f.tag == NumberFormat::Tag::Decimal && i == 4) continue;  // 4.6e18 digits
      std::string out = pretty(with(Spaces(0), f), Value::number(xs[i]));
      ASSERT_TRUE(isNumber(out)) << out.substr(0, 80);
      // This needs equality by value: 7.0eN reads back as coefficient 70 with exponent N-1 and
      // must equal 7 with exponent N.
      EXPECT_EQ(testjson::parseNumber(out), xs[i]) << out.substr(0, 80);
    }
}
