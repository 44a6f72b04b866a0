/*
 * Runs the parser combinators over short literals and compares their complete results. readP_to_S
 * gives one pair for each way a parser can stop, the value and the unread rest, so its
 * expectations fix both which prefixes are accepted and their order, shorter prefixes first.
 * completeParses keeps just the values of parses that use up the input, which suits the tests on
 * sequences and long inputs. The digit parser and the asString converter are shared, so that lists
 * of characters compare as plain strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/parser.hpp"

using namespace platform;
using namespace platform::readp;

namespace {

bool isDigit(Char c) { return c >= '0' && c <= '9'; }
auto digit = satisfy(isDigit);
// Narrows each code point to one byte, so it is right for ASCII alone; the tests hand it digits,
// the letter a and a minus sign.
auto asString = [](const std::vector<Char>& cs) {
  std::string s;
  for (Char c : cs) s += static_cast<char>(c);
  return s;
};

using SS = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(ReadP, CharactersAndStrings) {
  EXPECT_EQ(readP_to_S(char_('a'), "abc"), (std::vector<std::pair<Char, std::string>>{{U'a', "bc"}}));
  EXPECT_TRUE(readP_to_S(char_('a'), "xbc").empty());
  EXPECT_TRUE(readP_to_S(char_('a'), "").empty());
  // The two UTF-8 bytes of é come back as one Char, and the rest starts after both of them.
  EXPECT_EQ(readP_to_S(get(), "\u00e9!"), (std::vector<std::pair<Char, std::string>>{{U'\u00e9', "!"}}));
  EXPECT_EQ(readP_to_S(string("ab"), "abc"), (SS{{"ab", "c"}}));
  EXPECT_TRUE(readP_to_S(string("abd"), "abc").empty());
  EXPECT_TRUE(readP_to_S(string("abcd"), "abc").empty());
  EXPECT_EQ(readP_to_S(look(), "xy"), (SS{{"xy", "xy"}}));
  EXPECT_EQ(readP_to_S(pure(std::string("v")), "xy"), (SS{{"v", "xy"}}));
  EXPECT_TRUE(readP_to_S(pfail<int>(), "xy").empty());
  // A stray byte is one character, U+FFFD.
  EXPECT_EQ(readP_to_S(get(),
                       "\xff"
                       "a"),
            (std::vector<std::pair<Char, std::string>>{{Char(0xFFFD), "a"}}));
}

TEST(ReadP, MunchIsGreedyManyIsNot) {
  EXPECT_EQ(readP_to_S(munch(isDigit), "12a"), (SS{{"12", "a"}}));
  EXPECT_EQ(readP_to_S(munch(isDigit), "a"), (SS{{"", "a"}}));
  EXPECT_TRUE(readP_to_S(munch1(isDigit), "a").empty());
  EXPECT_EQ(readP_to_S(munch1(isDigit), "007"), (SS{{"007", ""}}));
  // Every stopping point is a result here: no digit, one digit, two digits. many1 below drops the
  // first of these.
  EXPECT_EQ(readP_to_S(many(digit).map(asString), "12a"), (SS{{"", "12a"}, {"1", "2a"}, {"12", "a"}}));
  EXPECT_EQ(readP_to_S(many1(digit).map(asString), "12a"), (SS{{"1", "2a"}, {"12", "a"}}));
  EXPECT_TRUE(readP_to_S(many1(digit), "a").empty());
  // A parser that succeeds on nothing does not repeat for ever.
  auto maybeDigit = option(Char('-'), digit);
  // The option yields '-' without consuming input, so repeating it blindly would never end; a
  // finite count shows that the repetition stops.
  EXPECT_EQ(readP_to_S(many(maybeDigit).map(asString), "1").size(), 2u);
  // Long inputs do not recurse.
  std::string big(200000, '7');
  EXPECT_EQ(completeParses(munch(isDigit), big).at(0).size(), big.size());
  // Each length from 1 to 2000 is a possible stop, and only the last one reaches the end of the
  // input.
  EXPECT_EQ(completeParses(many1(satisfy([](Char) { return true; })).map([](const auto& v) { return v.size(); }),
                           std::string(2000, 'x')),
            std::vector<std::size_t>{2000});
}

TEST(ReadP, ChoiceIsSymmetric) {
  auto ab = string("a") | string("ab");
  EXPECT_EQ(readP_to_S(ab, "abc"), (SS{{"a", "bc"}, {"ab", "c"}}));
  auto ba = string("ab") | string("a");
  // Swapping the operands leaves the result order alone: it follows how much input was consumed.
  EXPECT_EQ(readP_to_S(ba, "abc"), (SS{{"a", "bc"}, {"ab", "c"}}));
  EXPECT_EQ(completeParses(choice<std::string>({string("x"), string("xy"), munch1(isDigit)}), "xy"),
            std::vector<std::string>{"xy"});
  // Left-biased choice keeps the first side that succeeds.
  EXPECT_EQ(readP_to_S(string("a").orElse(string("ab")), "abc"), (SS{{"a", "bc"}}));
  EXPECT_EQ(readP_to_S(string("x").orElse(string("ab")), "abc"), (SS{{"ab", "c"}}));
  EXPECT_EQ(readP_to_S(option(std::string("none"), string("a")), "ab"), (SS{{"none", "ab"}, {"a", "b"}}));
  // The branch that skips the optional 'a' then meets 'a' where it needs "b" and dies, which
  // leaves one result.
  EXPECT_EQ(readP_to_S(optional(char_('a')).then(string("b")), "ab"), (SS{{"b", ""}}));
  EXPECT_EQ(readP_to_S(optional(char_('a')).then(string("b")), "b"), (SS{{"b", ""}}));
}

TEST(ReadP, SequencesAndRepetitions) {
  auto num = munch1(isDigit);
  auto list = between(char_('['), char_(']'), sepBy(num, char_(',')));
  EXPECT_EQ(completeParses(list, "[1,22,333]"), (std::vector<std::vector<std::string>>{{"1", "22", "333"}}));
  EXPECT_EQ(completeParses(list, "[]"), (std::vector<std::vector<std::string>>{{}}));
  // A comma commits sepBy to another item, so a trailing one fails although the empty list is
  // accepted.
  EXPECT_TRUE(completeParses(list, "[1,]").empty());
  EXPECT_TRUE(completeParses(sepBy1(num, char_(',')), "").empty());
  EXPECT_EQ(completeParses(count(3, digit).map(asString), "123"), std::vector<std::string>{"123"});
  EXPECT_TRUE(completeParses(count(3, digit), "12").empty());
  EXPECT_EQ(readP_to_S(count(0, digit).map(asString), "1"), (SS{{"", "1"}}));
  // The inner lambda copies a, because the parser it belongs to is returned and outlives the
  // reference.
  auto pair = num.skip(char_(';')).bind([=](const std::string& a) {
    return num.map([a](const std::string& b) { return a + "/" + b; });
  });
  EXPECT_EQ(completeParses(pair, "12;5"), std::vector<std::string>{"12/5"});
  EXPECT_EQ(completeParses(skipSpaces().then(num).skip(skipSpaces()).skip(eof()), " \t42\n"),
            std::vector<std::string>{"42"});
  EXPECT_TRUE(readP_to_S(eof(), "x").empty());
  // Every split of an ambiguous grammar is found.
  auto as = many(char_('a')).map(asString);
  // Three letters can be cut at positions 0 to 3, hence four results, ordered by the length of the
  // first part.
  auto splits = completeParses(
      as.bind([=](const std::string& x) { return as.map([x](const std::string& y) { return x + "|" + y; }); }), "aaa");
  EXPECT_EQ(splits, (std::vector<std::string>{"|aaa", "a|aa", "aa|a", "aaa|"}));
}
