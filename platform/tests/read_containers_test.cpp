// Reading containers: the forms, precedence, malformed input, element readers and lexemes
// (random round trips: read_containers_roundtrip_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/read_containers.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

// Returns the failure's message, or "no error" when f succeeds. No expected message has that text,
// so an unexpected success fails the comparison. Other exceptions pass through.
std::string fatalMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.message();
  }
  return "no error";
}

// The readings at precedence d that take the whole text.
template <class T>
std::size_t wholeReadings(int d, const std::string& s) {
  // Adds one for each reading whose end position is the length of the text. Zero means the text
  // was refused at this precedence, and more than one that it is ambiguous.
  std::size_t n = 0;
  for (auto& r : readsPrec<T>(d, s)) n += r.second == s.size();
  return n;
}

}  // namespace

// What Show writes, and the variations the reader accepts around it.
TEST(ReadContainers, Forms) {
  // Blanks and a newline may stand between lexemes, the whole form may be parenthesised, and -2
  // needs no parentheses as a list element.
  EXPECT_EQ(read<Seq<Int>>(" ( fromList\n[ 1 , -2 ] ) "), Seq<Int>::fromVector({1, -2}));
  EXPECT_EQ(read<Seq<Char>>("fromList \"ab\""), Seq<Char>::fromVector({U'a', U'b'}));
  EXPECT_EQ(read<Seq<Char>>("fromList ['a','b']"), Seq<Char>::fromVector({U'a', U'b'}));
  // A Vector is written as a bare list or string, without the fromList word that Seq needs.
  EXPECT_EQ(read<Vector<Char>>("\"ab\""), Vector<Char>::fromStdVector({U'a', U'b'}));
  // A key written twice keeps its last value, as fromList does.
  EXPECT_EQ((read<Map<Int, Int>>("fromList [(1,2),(1,3)]")), (Map<Int, Int>::fromList({{1, 3}})));
  EXPECT_EQ((read<IntMap<Int>>("fromList [(-1,2),(-1,3)]")), (IntMap<Int>::fromList({{-1, 3}})));
  EXPECT_EQ((read<HashMap<Int, Int>>("fromList [(1,2),(1,3)]")), (HashMap<Int, Int>{{1, 3}}));
  // No blanks are needed around the operator, since the digit, the symbol run and the bracket end
  // one another.
  EXPECT_EQ(read<NonEmpty<Int>>("-1:|[-2]"), NonEmpty<Int>(-1, {-2}));
  EXPECT_EQ(read<NonEmpty<Char>>("'a' :| \"bc\""), NonEmpty<Char>(U'a', {U'b', U'c'}));
  EXPECT_EQ(read<Tree<Int>>("Node{rootLabel=1,subForest=[Node {rootLabel = (-2), subForest = []}]}"),
            Tree<Int>(Lazy<Int>(1), List<Tree<Int>>{Tree<Int>(-2)}));
  // Redundant parentheses are accepted at each level: around the whole tree, the list of children,
  // a single child and an empty list.
  EXPECT_EQ(read<Tree<Int>>("((Node {rootLabel = 1, subForest = (([(Node {rootLabel = 2, subForest = ([])}),"
                            "Node {rootLabel = 3, subForest = []}]))}))"),
            Tree<Int>(Lazy<Int>(1), List<Tree<Int>>{Tree<Int>(2), Tree<Int>(3)}));
  EXPECT_EQ(read<Identity<Int>>("Identity (-3)"), Identity<Int>{-3});
  EXPECT_EQ(read<std::optional<Identity<Int>>>("Just (Identity 3)"), std::optional<Identity<Int>>(Identity<Int>{3}));
}

// Each reader at each precedence: how many readings of the whole text.
TEST(ReadContainers, Precedence) {
  // The readers are held as plain function pointers with one signature, so that a single table can
  // mix element and container types.
  struct Case {
    const char* what;
    int prec;
    std::string text;
    std::size_t (*readings)(int, const std::string&);
    std::size_t expected;
  };
  auto seq = &wholeReadings<Seq<Int>>;
  auto map = &wholeReadings<Map<Int, Int>>;
  auto ne = &wholeReadings<NonEmpty<Int>>;
  auto tree = &wholeReadings<Tree<Int>>;
  auto id = &wholeReadings<Identity<Int>>;
  auto vec = &wholeReadings<Vector<Int>>;
  const std::string node = "Node {rootLabel = 1, subForest = []}";
  // A form reads bare up to its own precedence and needs parentheses above it: 10 for fromList and
  // Identity, 5 for :| and 11 for the record form. The vector's brackets already enclose it, so it
  // still reads at 11. "Identity -1" fails even at 10, because the argument is read more tightly
  // than a bare minus allows.
  const Case cases[] = {
      {"seq", 10, "fromList [1]", seq, 1},
      {"seq", 11, "fromList [1]", seq, 0},
      {"seq", 11, "(fromList [1])", seq, 1},
      {"map", 11, "fromList []", map, 0},
      {"map", 11, "((fromList []))", map, 1},
      {"nonempty", 5, "1 :| []", ne, 1},
      {"nonempty", 6, "1 :| []", ne, 0},
      {"nonempty", 6, "(1 :| [])", ne, 1},
      {"nonempty", 5, "-1 :| []", ne, 1},
      {"tree", 11, node, tree, 1},
      {"tree", 12, node, tree, 0},
      {"tree", 12, "(" + node + ")", tree, 1},
      {"identity", 10, "Identity 1", id, 1},
      {"identity", 11, "Identity 1", id, 0},
      {"identity", 10, "Identity -1", id, 0},
      {"vector", 11, "[1,-2]", vec, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.readings(c.prec, c.text), c.expected) << c.what << " at " << c.prec << ": " << c.text;
}

// Malformed text: the plain failure, naming the type and the text.
TEST(ReadContainers, MalformedInput) {
  // The call is wrapped in a std::function because each row reads a different type.
  struct Case {
    std::function<void()> read;
    std::string expected;
  };
  // Builds the full expected message. The texts in the table must stay within 40 characters, since
  // a longer one is cut in the message and followed by three dots.
  auto noParse = [](const std::string& type, const std::string& text) {
    return "read: no parse of " + type + " from \"" + text + "\"";
  };
  // Messages spell the type out, with Int as long int, so these strings hold only where Int is
  // that type.
  const std::string seq = "platform::Seq<long int>", map = "platform::Map<long int, long int>";
  // The rows are near misses: text cut short, a word in the wrong case, leftover input, a missing
  // or reordered field. In "1 : | [2]" the blank splits the operator into two lexemes, while ":||"
  // is one longer lexeme; neither equals ":|".
  const Case cases[] = {
      {[] { (void)read<Seq<Int>>("fromList [1,2"); }, noParse(seq, "fromList [1,2")},
      {[] { (void)read<Seq<Int>>("fromList"); }, noParse(seq, "fromList")},
      {[] { (void)read<Seq<Int>>("fromlist [1]"); }, noParse(seq, "fromlist [1]")},
      {[] { (void)read<Seq<Int>>("[1]"); }, noParse(seq, "[1]")},
      {[] { (void)read<Seq<Int>>("fromList [1] [2]"); }, noParse(seq, "fromList [1] [2]")},
      {[] { (void)read<Map<Int, Int>>("fromList [(1,2),]"); }, noParse(map, "fromList [(1,2),]")},
      {[] { (void)read<Map<Int, Int>>("fromList [1,2]"); }, noParse(map, "fromList [1,2]")},
      {[] { (void)read<IntMap<Int>>("fromList [(1.5,2)]"); },
       noParse("platform::IntMap<long int>", "fromList [(1.5,2)]")},
      {[] { (void)read<HashMap<Int, Int>>("fromList (1,2)"); },
       noParse("platform::HashMap<long int, long int>", "fromList (1,2)")},
      {[] { (void)read<Vector<Int>>("fromList [1]"); }, noParse("platform::Vector<long int>", "fromList [1]")},
      {[] { (void)read<NonEmpty<Int>>("1 :| 2"); }, noParse("platform::NonEmpty<long int>", "1 :| 2")},
      {[] { (void)read<NonEmpty<Int>>(":| [1]"); }, noParse("platform::NonEmpty<long int>", ":| [1]")},
      {[] { (void)read<NonEmpty<Int>>("1 : | [2]"); }, noParse("platform::NonEmpty<long int>", "1 : | [2]")},
      {[] { (void)read<NonEmpty<Int>>("1 :|| [2]"); }, noParse("platform::NonEmpty<long int>", "1 :|| [2]")},
      {[] { (void)read<NonEmpty<Int>>("[]"); }, noParse("platform::NonEmpty<long int>", "[]")},
      {[] { (void)read<Tree<Int>>("Node {rootLabel = 1}"); },
       noParse("platform::Tree<long int>", "Node {rootLabel = 1}")},
      {[] { (void)read<Tree<Int>>("Node {subForest = [], rootLabel = 1}"); },
       noParse("platform::Tree<long int>", "Node {subForest = [], rootLabel = 1}")},
      {[] { (void)read<Tree<Int>>("Node {rootLabel == 1, subForest = []}"); },
       noParse("platform::Tree<long int>", "Node {rootLabel == 1, subForest = []}")},
      {[] { (void)read<Tree<Int>>("Node {rootLabel = 1, subForest = []"); },
       noParse("platform::Tree<long int>", "Node {rootLabel = 1, subForest = []")},
      {[] { (void)read<Tree<Int>>("Node (rootLabel = 1, subForest = [])"); },
       noParse("platform::Tree<long int>", "Node (rootLabel = 1, subForest = [])")},
      {[] { (void)read<Identity<Int>>("Identity"); }, noParse("platform::Identity<long int>", "Identity")},
      {[] { (void)read<Identity<Int>>("Identity Identity 1"); },
       noParse("platform::Identity<long int>", "Identity Identity 1")},
      {[] { (void)read<std::optional<Seq<Int>>>("Just fromList [1]"); },
       noParse("std::optional<platform::Seq<long int>>", "Just fromList [1]")},
  };
  for (const Case& c : cases) EXPECT_EQ(fatalMessage(c.read), c.expected);
}

namespace {

// A type that writes its lists its own way ("<1,0,1>"); containers of it read that way too.
struct Bit {
  bool on;
  // Needed by the comparisons below, both of Bit vectors and of the containers that hold Bits.
  bool operator==(const Bit&) const = default;
};

}  // namespace

// Supplies one reader for a single bit and another for a list of bits; the remaining slots come
// from the base. Containers are expected to call readList here instead of assuming square
// brackets.
template <>
struct platform::Read<Bit> : ReadDefaults<Bit> {
  static ReadResults<Bit> readsPrec(int, std::string_view s, std::size_t pos) {
    auto l = lexAt(s, pos);
    // Refusal is an empty result, not an exception. The lexeme's whole text is compared, so 10 is
    // not taken as a 1 with something left over.
    if (!l || l->kind != Lexeme::Number || (l->text != "0" && l->text != "1")) return {};
    return {{Bit{l->text == "1"}, l->end}};
  }
  // Reads "<", then elements parted by commas, then ">". For "<1,0,1>" the loop accepts 1, 0 and
  // 1, and on its fourth pass finds the closing mark and returns the position after it.
  static ReadResults<std::vector<Bit>> readList(std::string_view s, std::size_t pos) {
    std::vector<Bit> bits;
    std::size_t p = pos;
    if (!detail::read::punct(s, p, "<")) return {};
    for (bool first = true;; first = false) {
      // A scratch position for trying the closing mark or the comma; p itself moves on only once a
      // whole element has been read.
      std::size_t q = p;
      // Tested before the comma and the element, so "<>" is an empty list. After a comma an
      // element must follow, so "<1,>" fails.
      if (detail::read::punct(s, q, ">")) return {{bits, q}};
      if (!first && !detail::read::punct(s, q, ",")) return {};
      auto b = readsPrec(0, s, q);
      if (b.empty()) return {};
      // Taking the first reading loses nothing, because readsPrec above gives at most one.
      bits.push_back(b[0].first);
      p = b[0].second;
    }
  }
};

namespace {

// A label with two readings of one text.
struct Twice {
  int n;
};

}  // namespace

// Gives the word "twice" two readings that end at the same position and differ only in value, so
// the word is ambiguous wherever it appears.
template <>
struct platform::Read<Twice> : ReadDefaults<Twice> {
  static ReadResults<Twice> readsPrec(int, std::string_view s, std::size_t pos) {
    auto l = lexAt(s, pos);
    if (!l || l->kind != Lexeme::Ident || l->text != "twice") return {};
    return {{Twice{1}, l->end}, {Twice{2}, l->end}};
  }
};

// Every reading of every label is followed: two labels of two readings each give four trees.
TEST(ReadContainers, TreesFollowEveryReadingOfTheirLabels) {
  const std::string text = "Node {rootLabel = twice, subForest = [Node {rootLabel = twice, subForest = []}]}";
  std::vector<std::pair<int, int>> got;
  // Both labels are independent choices, so the four readings are the pairs of 1 and 2. Each must
  // also end at the end of the text.
  for (auto& [t, end] : readsPrec<Tree<Twice>>(0, text)) {
    ASSERT_EQ(end, text.size());
    // Taking the head is fine here because the text gives the root exactly one child.
    got.emplace_back(t.rootLabel().n, t.subForest().head().rootLabel().n);
  }
  // Sorted first, so the test does not depend on the order in which the readings come.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
  // read insists on a single reading, so four of them are an error. The text is longer than 40
  // characters and is cut in the message; {anonymous} is how GCC spells the unnamed namespace.
  EXPECT_EQ(fatalMessage([&] { (void)read<Tree<Twice>>(text); }),
            "read: ambiguous parse of platform::Tree<{anonymous}::Twice> from \"" + text.substr(0, 40) + "\"...");
}

TEST(ReadContainers, ContainersUseTheElementsListReader) {
  const std::vector<Bit> bits{{true}, {false}, {true}};
  EXPECT_EQ(read<std::vector<Bit>>("<1,0,1>"), bits);
  // The element's own list form replaces the default one, so square brackets are refused.
  EXPECT_EQ(readMaybe<std::vector<Bit>>("[1,0,1]"), std::nullopt);
  EXPECT_EQ(read<Seq<Bit>>("fromList <1,0,1>"), Seq<Bit>::fromVector(bits));
  EXPECT_EQ(read<Vector<Bit>>("<1,0,1>"), Vector<Bit>::fromStdVector(bits));
  // The two readers meet here: the head 0 goes through readsPrec and the tail through readList.
  EXPECT_EQ(read<NonEmpty<Bit>>("0 :| <1,0,1>"), NonEmpty<Bit>(Bit{false}, {{true}, {false}, {true}}));
  // Blanks between the marks are skipped, and an empty list still counts as one reading.
  EXPECT_EQ(readListPrec<Bit>(11, "< >").size(), 1u);
  // A list of pairs of bits is not a list of bits: the default.
  EXPECT_EQ((read<std::vector<std::pair<Bit, Bit>>>("[(1,0)]")), (std::vector<std::pair<Bit, Bit>>{{{true}, {false}}}));
  // The free slots: readPrec defaults to readsPrec, readListPrec to readList at any precedence.
  EXPECT_EQ(readPrec<Int>(7, "-3").size(), 0u);
  // A leading minus is allowed up to precedence 6, so the same text that gives nothing at 7 reads
  // here.
  EXPECT_EQ(readPrec<Int>(6, "-3").size(), 1u);
  EXPECT_EQ(readListPrec<Char>(11, "\"ab\"").at(0).first, (std::vector<Char>{U'a', U'b'}));
  EXPECT_EQ(readList<Int>("([1])").at(0).first, (std::vector<Int>{1}));
}

// The new lexemes, and symbol runs read as one lexeme.
TEST(ReadContainers, Lexemes) {
  struct Case {
    std::string text;
    std::vector<std::string> lexemes;
  };
  // Neighbouring symbol characters join into one lexeme, as in ":|" and "==", while brackets,
  // braces and parentheses stand alone, so "->}" is two. A minus is never part of the number:
  // negation is left to the reader of the value.
  const Case cases[] = {
      {"{a=1}", {"{", "a", "=", "1", "}"}},
      {"x :| [y]", {"x", ":|", "[", "y", "]"}},
      {"a==b", {"a", "==", "b"}},
      {"-1", {"-", "1"}},
      {"(-)", {"(", "-", ")"}},
      {"->}", {"->", "}"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    std::size_t pos = 0;
    // Each round resumes where the last lexeme ended. The end of the text is a lexeme of its own
    // kind, so an empty optional here means unreadable text and fails the test.
    for (;;) {
      auto l = lexAt(c.text, pos);
      ASSERT_TRUE(l.has_value()) << c.text;
      if (l->kind == Lexeme::End) break;
      got.push_back(l->text);
      pos = l->end;
    }
    EXPECT_EQ(got, c.lexemes) << c.text;
  }
}

// 1e5 elements, and a tree 1e5 deep, read on a thread with its default stack.
TEST(ReadContainers, LargeContainers) {
  constexpr Int n = 100000;
  std::vector<Int> xs(n);
  std::vector<std::pair<Int, Int>> kv;
  for (Int i = 0; i < n; ++i) {
    xs[static_cast<std::size_t>(i)] = i - n / 2;
    // Keys climb in steps of 7 from -100000 to 599993, so they are distinct and no entry is lost
    // in the maps.
    kv.emplace_back(i * 7 - n, i);
  }
  Tree<Int> deep(0);
  // Each step makes the tree so far the only child of a new root, which ends as a chain with 99999
  // at the top and 0 at the bottom.
  for (Int i = 1; i < n; ++i) deep = Tree<Int>(Lazy<Int>(i), List<Tree<Int>>{deep});
  std::vector<Tree<Int>> leaves;
  for (Int i = 0; i < n; ++i) leaves.emplace_back(i);
  // The opposite shape: a single root with 100000 leaves directly below it.
  Tree<Int> wide(Lazy<Int>(-1), fromVector(leaves));
  // Showing, reading and comparing all happen on this thread, so each must cope with the deep tree
  // on its stack. The immediate join keeps the locals captured by reference alive.
  std::thread([&] {
    EXPECT_EQ(read<Seq<Int>>(show(Seq<Int>::fromVector(xs))), Seq<Int>::fromVector(xs));
    EXPECT_EQ(read<Vector<Int>>(show(Vector<Int>::fromStdVector(xs))), Vector<Int>::fromStdVector(xs));
    EXPECT_EQ((read<Map<Int, Int>>(show(Map<Int, Int>::fromList(kv)))), (Map<Int, Int>::fromList(kv)));
    EXPECT_EQ(read<IntMap<Int>>(show(IntMap<Int>::fromList(kv))), IntMap<Int>::fromList(kv));
    EXPECT_EQ((read<HashMap<Int, Int>>(show(HashMap<Int, Int>::fromList(kv)))), (HashMap<Int, Int>::fromList(kv)));
    NonEmpty<Int> ne(Lazy<Int>(-1), fromVector(xs));
    EXPECT_EQ(read<NonEmpty<Int>>(show(ne)), ne);
    EXPECT_TRUE(read<Tree<Int>>(show(wide)) == wide);
    EXPECT_TRUE(read<Tree<Int>>(show(deep)) == deep);
  }).join();
}
