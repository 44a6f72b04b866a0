/*
 * Checks that text from show, or written by hand, reads back to the right value, and that
 * malformed, out-of-range or ambiguous text is refused. readsPrec returns a list of readings, each
 * a value with the position where it ended. readMaybe turns anything but one reading of the whole
 * text into nullopt, and read raises a FatalError naming the type and the text. The last tests
 * stress the same calls with long lists and thousands of redundant parentheses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/integer.hpp"
#include "platform/read.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

// Compares text as well as value, because == holds between 0.0 and -0.0 while their texts differ.
// NaN cannot be passed, since it is unequal to itself; it has its own check further down.
template <class T>
void roundTrips(const std::vector<T>& values) {
  for (const T& v : values) {
    std::string s = show(v);
    auto back = readMaybe<T>(s);
    // A failed ASSERT leaves only this helper: the remaining values are skipped, but the calling
    // test goes on.
    ASSERT_TRUE(back.has_value()) << s;
    EXPECT_EQ(show(*back), s);
    EXPECT_TRUE(*back == v) << s;
    // Also at the highest precedence, as a field would be written.
    std::string f;
    // Precedence 11 puts parentheses around what would not stand alone as an argument, so -7
    // becomes (-7).
    showsPrec(11, v, f);
    auto r = readsPrec<T>(11, f);
    ASSERT_EQ(r.size(), 1u) << f;
    EXPECT_EQ(r[0].second, f.size());
    EXPECT_TRUE(r[0].first == v) << f;
  }
}

// Gives "no error" when f returns normally, which matches no expected message; exceptions other
// than FatalError pass through.
std::string fatalMessage(auto f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.message();
  }
  return "no error";
}

// A value with two readings of the same text.
struct Twice {
  int n;
};

}  // namespace

// Only readsPrec is provided, which is enough to read a single value. Both results end at the same
// position, so neither can win by consuming more.
template <>
struct platform::Read<Twice> {
  static ReadResults<Twice> readsPrec(int, std::string_view s, std::size_t pos) {
    auto l = lexAt(s, pos);
    if (!l || l->kind != Lexeme::Ident || l->text != "twice") return {};
    return {{Twice{1}, l->end}, {Twice{2}, l->end}};
  }
};

TEST(Read, RoundTripsWithShow) {
  // The smallest Int has a magnitude one larger than the largest, so a reader that range-checked
  // the digits before applying the sign would refuse it.
  roundTrips<Int>({0, 7, -7, std::numeric_limits<Int>::max(), std::numeric_limits<Int>::min()});
  roundTrips<int>({0, -2147483647 - 1, 2147483647});
  roundTrips<Word8>({0, 255});
  roundTrips<Integer>({Integer("0"), Integer("-123456789012345678901234567890"), Integer("98765432109876543210")});
  // 5.0e-324 is the smallest positive double, and 1.0 / 3.0 has no finite binary form, so getting
  // equal values back needs enough digits written and correct rounding when they are read.
  roundTrips<double>({0.0, -0.0, 0.1, 1.0, -2.5, 123.456, 9999999.0, 1.0e7, 1.0e-2, 5.0e-324,
                      std::numeric_limits<double>::max(), -std::numeric_limits<double>::min(), 1.0 / 3.0,
                      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
  // A float has 24 significant bits, so 16777217.0f is already 16777216 before it is shown.
  roundTrips<float>({0.0f, 0.1f, -3.25f, 1.0e-45f, std::numeric_limits<float>::max(), 16777217.0f});
  roundTrips<bool>({true, false});
  roundTrips<Char>({U'a', U'\'', U'"', U'\\', U'\n', U'\x01', U'\x7f', U'é', U'😀', U' '});
  // The last string is written as two literals because a hex escape in C++ takes every hex digit
  // that follows, and would swallow the 1.
  roundTrips<std::string>({"", "plain", "quote \" and \\", "tab\tnew\nline", "\x01\x7f", "caf\xc3\xa9", "bad \xff byte",
                           "\x01"
                           "1"});
  roundTrips<Unit>({unit});
  roundTrips<std::vector<Int>>({{}, {1}, {1, -2, 3}});
  roundTrips<List<std::string>>({List<std::string>{}, List<std::string>{"a", "b,c", "]"}});
  roundTrips<std::vector<Char>>({{}, {U'h', U'i', U'"'}});
  roundTrips<std::pair<Int, std::string>>({{-1, "x"}, {0, ""}});
  roundTrips<std::tuple<bool, Char, double>>({{true, U'z', -0.5}});
  roundTrips<std::optional<Int>>({std::nullopt, 3, -3});
  // Three different values: Nothing, Just Nothing and Just (Just (-4)). The nesting must survive
  // the trip.
  roundTrips<std::optional<std::optional<Int>>>({std::nullopt, std::optional<Int>(), std::optional<Int>(-4)});
  roundTrips<std::vector<std::pair<std::optional<Int>, std::vector<bool>>>>({{{-1, {true}}, {std::nullopt, {}}}});
  roundTrips<Either<std::string, Int>>({Either<std::string, Int>::Left("e"), Either<std::string, Int>::Right(-2)});
  roundTrips<std::optional<double>>({std::optional<double>(-std::numeric_limits<double>::infinity())});
}

TEST(Read, LexemesParenthesesAndNegatives) {
  EXPECT_EQ(read<Int>("  42 "), 42);
  EXPECT_EQ(read<Int>("((42))"), 42);
  // The minus and the digits are separate lexemes, so a blank between them changes nothing.
  EXPECT_EQ(read<Int>("- 5"), -5);
  EXPECT_EQ(read<Int>("( -5 )"), -5);
  EXPECT_EQ(read<std::optional<Int>>("Just (-3)"), std::optional<Int>(-3));
  EXPECT_EQ(read<std::optional<Int>>(" ( Just\t3 ) "), std::optional<Int>(3));
  EXPECT_EQ(read<std::optional<Int>>("(Nothing)"), std::optional<Int>());
  EXPECT_EQ(read<std::vector<Int>>(" [ 1 , (2) , -3 ] "), (std::vector<Int>{1, 2, -3}));
  EXPECT_EQ((read<std::pair<Int, bool>>("( (1) , True )")), (std::pair<Int, bool>{1, true}));
  EXPECT_EQ(read<Unit>("( ( ) )"), unit);
  // A double accepts whole numbers and exponents, whereas an Int refuses "1e3" even though its
  // value is whole.
  EXPECT_EQ(read<double>("3"), 3.0);
  EXPECT_EQ(read<double>("1e3"), 1000.0);
  EXPECT_EQ(read<double>("2.5E-1"), 0.25);
  // Too large a double becomes infinity instead of failing, unlike the integer types, where
  // overflow is a refusal.
  EXPECT_EQ(read<double>("1e400"), std::numeric_limits<double>::infinity());
  // NaN is unequal to itself, so the result is tested with isnan.
  EXPECT_TRUE(std::isnan(read<double>("NaN")));
  EXPECT_EQ(read<double>("-Infinity"), -std::numeric_limits<double>::infinity());
  // The escape takes two hex digits, so \x41 is A; with one digit, as in "\x4" among the
  // rejections, the literal is refused.
  EXPECT_EQ(read<std::string>("\"a\\x41\\n\""), "aA\n");
  EXPECT_EQ(read<Char>("'\\x41'"), U'A');
  EXPECT_EQ(read<List<Char>>("\"h\xc3\xa9\"").toVector(), (std::vector<Char>{U'h', U'é'}));
  EXPECT_EQ(read<std::vector<Char>>("['a','b']"), (std::vector<Char>{U'a', U'b'}));
  EXPECT_EQ(read<Integer>("-00012"), Integer(-12));
  EXPECT_EQ(read<Int>(std::string(200, '(') + "-1" + std::string(200, ')')), -1);
  // Nesting as deep as memory allows reads, in a loop rather than on the stack.
  EXPECT_EQ(readMaybe<Int>(std::string(100000, '(') + "1" + std::string(100000, ')')), std::optional<Int>(1));
  // One closing parenthesis short: the reader gives nullopt after all 100000 levels.
  EXPECT_EQ(readMaybe<Int>(std::string(100000, '(') + "1" + std::string(99999, ')')), std::nullopt);
}

TEST(Read, Rejections) {
  // The two long numbers lie one above the largest and one below the smallest Int. "3 4" and "3)"
  // begin with a good number and fail on what is left over.
  const char* badInts[] = {
      "",     "Just 3", "3 4", "1.5", "1e3", "9223372036854775808", "--1", "(3", "3)", "0x10", "-9223372036854775809",
      "three"};
  for (const char* s : badInts) EXPECT_EQ(readMaybe<Int>(s), std::nullopt) << s;
  // Out of range is a refusal, never a wrap to 0.
  EXPECT_EQ(readMaybe<Word8>("256"), std::nullopt);
  EXPECT_EQ(readMaybe<Word8>("-1"), std::nullopt);
  // The field after Just is read at precedence 11, where a negative number needs its own
  // parentheses.
  EXPECT_EQ(readMaybe<std::optional<Int>>("Just -3"), std::nullopt);
  EXPECT_EQ(readMaybe<std::optional<Int>>("Just"), std::nullopt);
  EXPECT_EQ(readMaybe<std::optional<std::optional<Int>>>("Just Just 1"), std::nullopt);
  EXPECT_EQ(readMaybe<std::vector<Int>>("[1,2"), std::nullopt);
  EXPECT_EQ(readMaybe<std::vector<Int>>("[1,,2]"), std::nullopt);
  EXPECT_EQ(readMaybe<std::vector<Int>>("[1,]"), std::nullopt);
  EXPECT_EQ(readMaybe<std::vector<Int>>("[,]"), std::nullopt);
  EXPECT_EQ((readMaybe<std::pair<Int, Int>>("(1,2,3)")), std::nullopt);
  EXPECT_EQ((readMaybe<std::tuple<Int, Int, Int>>("(1,2)")), std::nullopt);
  EXPECT_EQ(readMaybe<Char>("'ab'"), std::nullopt);
  EXPECT_EQ(readMaybe<Char>("''"), std::nullopt);
  EXPECT_EQ(readMaybe<std::string>("\"\\q\""), std::nullopt);
  EXPECT_EQ(readMaybe<std::string>("\"unterminated"), std::nullopt);
  // A line break inside a literal must be written as an escape.
  EXPECT_EQ(readMaybe<std::string>("\"raw\nnewline\""), std::nullopt);
  EXPECT_EQ(readMaybe<std::string>("\"\\x4\""), std::nullopt);
  EXPECT_EQ(readMaybe<bool>("true"), std::nullopt);
  EXPECT_EQ(readMaybe<double>("1."), std::nullopt);
  EXPECT_EQ(readMaybe<double>(".5"), std::nullopt);

  // Ambiguity gives nullopt too, so an empty result does not by itself mean that the text had no
  // reading.
  EXPECT_EQ(readMaybe<Twice>("twice").has_value(), false);
}

// The failure names the type and the text, cut at 40 characters (not bytes).
TEST(Read, FailureNamesTypeAndText) {
  // Each é is two bytes, so e40 is 80 bytes long but 40 characters; a cut counted in bytes would
  // stop after 20 of them.
  std::string e40, e41, x40;
  for (int i = 0; i < 40; ++i) e40 += "\xc3\xa9";
  e41 = e40 + "\xc3\xa9";
  x40 = std::string(40, 'x');
  struct Case {
    std::string message;
    std::string expected;
  };
  // Exactly 40 characters are quoted whole, without dots. With 42 x-and-yz characters or 41 é the
  // quote stops at 40 and three dots follow the closing quotation mark.
  const Case cases[] = {
      {fatalMessage([] { read<Int>("x"); }), "read: no parse of long int from \"x\""},
      {fatalMessage([] { read<Twice>("twice"); }), "read: ambiguous parse of {anonymous}::Twice from \"twice\""},
      {fatalMessage([] { read<std::vector<Int>>("[1] junk"); }),
       "read: no parse of std::vector<long int> from \"[1] junk\""},
      {fatalMessage([] { read<std::vector<std::string>>("[x]"); }),
       "read: no parse of std::vector<std::string> from \"[x]\""},
      {fatalMessage([] { read<std::pair<std::string, double>>(""); }),
       "read: no parse of std::pair<std::string, double> from \"\""},
      {fatalMessage([] { read<Integer>("1.5"); }), "read: no parse of platform::Integer from \"1.5\""},
      {fatalMessage([&] { read<bool>(x40); }), "read: no parse of bool from \"" + x40 + "\""},
      {fatalMessage([&] { read<bool>(x40 + "yz"); }), "read: no parse of bool from \"" + x40 + "\"..."},
      {fatalMessage([&] { read<Int>(e41); }), "read: no parse of long int from \"" + e40 + "\"..."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

TEST(Read, LongListsAreLinear) {
  std::vector<Int> v(200000);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<Int>(i) - 100000;
  // No time limit is asserted, so a reader that is slower than linear shows only as a slow run.
  EXPECT_EQ(read<std::vector<Int>>(show(v)), v);
}

namespace {

// Pairs nested to the left, n deep: ((..((1,2),3)..),n+1).
template <int N>
struct LeftPairs {
  using type = std::pair<typename LeftPairs<N - 1>::type, Int>;
};
// Ends the recursion: with no pairs left the type is a plain Int, the innermost 1.
template <>
struct LeftPairs<0> {
  using type = Int;
};
// All the opening parentheses come first, then each round adds a field and closes one pair. For n
// = 2 that is "((" then "1", ",2)" and ",3)", giving "((1,2),3)".
std::string leftPairsText(int n) {
  std::string s(static_cast<std::size_t>(n), '(');
  s += "1";
  for (int i = 0; i < n; ++i) s += "," + std::to_string(i + 2) + ")";
  return s;
}
// Puts k balanced pairs around s, which leaves the value unchanged.
std::string wrapped(std::size_t k, const std::string& s) { return std::string(k, '(') + s + std::string(k, ')'); }

}  // namespace

// A "(" may open a value or enclose it; each is tried once per position, so redundant pairs
// around nested tuples, and nested types, read in time linear in the text.
TEST(Read, RedundantParenthesesAroundNestedValues) {
  using P7 = LeftPairs<7>::type;
  const std::string base = leftPairsText(7);
  ASSERT_EQ(base, "(((((((1,2),3),4),5),6),7),8)");
  const P7 want = read<P7>(base);
  EXPECT_EQ(show(want), base);
  // With k = 10 the text opens with 17 parentheses, of which 7 belong to pairs, and nothing at the
  // front tells which. Trying both roles afresh at each level would multiply the work with every
  // added pair.
  for (std::size_t k : {1u, 10u, 1000u, 10000u}) {
    auto got = readMaybe<P7>(wrapped(k, base));
    ASSERT_TRUE(got.has_value()) << k;
    EXPECT_TRUE(*got == want) << k;
    // One ")" short, or one too many: no parse.
    EXPECT_EQ(readMaybe<P7>(std::string(k, '(') + base + std::string(k - 1, ')')), std::nullopt) << k;
    // The extra parenthesis is left over after a complete value, and readMaybe accepts no
    // leftovers.
    EXPECT_EQ(readMaybe<P7>(std::string(k, '(') + base + std::string(k + 1, ')')), std::nullopt) << k;
  }
  // Parentheses around every field as well.
  EXPECT_EQ((read<std::pair<std::pair<Int, Int>, Int>>(
                wrapped(1000, "(" + wrapped(1000, "(1,2)") + "," + wrapped(1000, "3") + ")"))),
            (std::pair<std::pair<Int, Int>, Int>({1, 2}, 3)));
  // Nested optional and Either, each level inside parentheses.
  using M = std::optional<std::optional<std::optional<std::optional<Either<Int, std::optional<Int>>>>>>;
  // Written exactly as show would write it, so the same string serves as input and as expected
  // output.
  std::string text = "Just (Just (Just (Just (Right (Just (-4))))))";
  const M m = read<M>(text);
  EXPECT_EQ(show(m), text);
  EXPECT_TRUE(read<M>(wrapped(1000, text)) == m);
  // The second Just stands bare as an argument, so the parentheses that are redundant elsewhere
  // are required here.
  EXPECT_EQ(readMaybe<M>("Just Just (Just (Just (Right (Just 4))))"), std::nullopt);
  // Units and lists of pairs inside many pairs.
  EXPECT_EQ(read<Unit>(wrapped(1000, "()")), unit);
  EXPECT_EQ((read<std::vector<std::pair<Int, Int>>>(wrapped(1000, "[" + wrapped(500, "(1,2)") + ",(3,4)]"))),
            (std::vector<std::pair<Int, Int>>{{1, 2}, {3, 4}}));
  // The same from a thread with its default stack.
  std::optional<P7> fromThread;
  // join returns after the worker has finished, so fromThread can be read below without a lock.
  std::thread([&] { fromThread = readMaybe<P7>(wrapped(10000, base)); }).join();
  EXPECT_TRUE(fromThread.has_value() && *fromThread == want);
}
