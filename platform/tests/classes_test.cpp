/*
 * Checks the class tables for equality, order, hashing, forcing and combining, both for the
 * platform's types and for three local ones. Name, Shape and Counted get their specialisations at
 * namespace scope, ahead of the tests, because a specialisation must be declared before its first
 * use. The tests then call the free functions, which reach those tables. combinations is shared
 * state that a test has to reset before it counts.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/classes.hpp"
#include "platform/integer.hpp"
#include "platform/non_empty.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

// A key that compares and hashes ignoring case.
struct Name {
  std::string s;
};
// The cast to unsigned char matters because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Shows how it was combined: a table that gives sappend alone (no defaults base).
struct Shape {
  std::string s;
};
// Counts its combinations.
struct Counted {
  Int n;
};
Int combinations = 0;

}  // namespace

template <>
struct platform::Semigroup<Shape> {
  // The brackets record the grouping: combining a with the combination of b and c gives (a(bc)).
  static Shape sappend(const Shape& a, const Shape& b) { return {"(" + a.s + b.s + ")"}; }
};
template <>
struct platform::Semigroup<Counted> : SemigroupDefaults<Counted> {
  // Every combination passes through here, so the counter measures how much work stimes does.
  static Counted sappend(const Counted& a, const Counted& b) {
    ++combinations;
    return {a.n + b.n};
  }
};

template <>
struct platform::Eq<Name> : EqDefaults<Name> {
  // Equality, order and hash all go through lower, which keeps them consistent: names that are
  // equal compare as EQ and hash alike.
  static bool eq(const Name& a, const Name& b) { return lower(a.s) == lower(b.s); }
};
template <>
struct platform::Ord<Name> : OrdDefaults<Name> {
  // The qualified name is needed, since a plain compare would find this member instead of the free
  // function.
  static Ordering compare(const Name& a, const Name& b) { return platform::compare(lower(a.s), lower(b.s)); }
};
template <>
struct platform::Hashable<Name> : Eq<Name> {
  static Hash hash(const Name& n) { return platform::hash(lower(n.s)); }
};

TEST(EqOrd, DefaultsAndSpecialisations) {
  EXPECT_TRUE(eq(Int{3}, Int{3}));
  EXPECT_TRUE(neq(std::string("a"), std::string("b")));
  EXPECT_EQ(Ord<Int>::compare(1, 2), Ordering::LT);
  EXPECT_EQ(Ord<std::string>::compare("b", "a"), Ordering::GT);
  EXPECT_EQ((Ord<std::pair<Int, Int>>::compare({1, 2}, {1, 2})), Ordering::EQ);
  // A list that is a prefix of another comes first.
  EXPECT_EQ(Ord<List<Int>>::compare(List<Int>{1, 2}, List<Int>{1, 2, 0}), Ordering::LT);
  EXPECT_TRUE(Ord<double>::le(1.0, 1.0));
  EXPECT_FALSE(Ord<double>::gt(1.0, 1.0));

  // The derived operations follow the given compare and eq.
  EXPECT_TRUE(eq(Name{"Abc"}, Name{"aBC"}));
  EXPECT_FALSE(Eq<Name>::neq(Name{"Abc"}, Name{"aBC"}));
  EXPECT_TRUE(Ord<Name>::lt(Name{"apple"}, Name{"BANANA"}));
  EXPECT_TRUE(Ord<Name>::ge(Name{"X"}, Name{"x"}));
  // On a tie max gives the second argument, min the first.
  Name a{"Same"}, b{"sAME"};
  // The two names are equal under Eq, so addresses tell which one was returned.
  EXPECT_EQ(&Ord<Name>::max(a, b), &b);
  EXPECT_EQ(&Ord<Name>::min(a, b), &a);

  // Comparing deferred values forces them and looks at the results.
  Lazy<Int> x = defer([] { return Int{4}; });
  EXPECT_TRUE(eq(x, Lazy<Int>(4)));
  EXPECT_EQ(Ord<Lazy<Int>>::compare(x, Lazy<Int>(5)), Ordering::LT);
}

TEST(Hashable, EqualValuesHashAlike) {
  EXPECT_EQ(hash(Integer("123456789012345678901234567890")), hash(Integer("123456789012345678901234567890")));
  // One built from a machine integer and one parsed from text must hash alike.
  EXPECT_EQ(hash(integerFromInt(-7)), hash(Integer("-7")));
  EXPECT_NE(hash(integerFromInt(7)), hash(integerFromInt(-7)));
  // This is 2 to the power 64, whose low 64 bits are zero with a single 1 above them; a hash that
  // ignored the position of that 1 could confuse it with plain 1.
  EXPECT_NE(hash(Integer("18446744073709551616")), hash(integerFromInt(1)));
  EXPECT_EQ(hash(std::string("key")), hash(std::string("key")));
  EXPECT_EQ(hash(Char{U'λ'}), std::hash<Char>{}(U'λ'));
  // Components are mixed in order.
  EXPECT_NE(hash(std::pair<Int, Int>{1, 2}), hash(std::pair<Int, Int>{2, 1}));
  EXPECT_NE(hash(std::make_tuple(Int{1}, Int{2}, Int{3})), hash(std::make_tuple(Int{3}, Int{2}, Int{1})));
  // An empty optional must not hash like one holding zero.
  EXPECT_NE(hash(std::optional<Int>()), hash(std::optional<Int>(0)));
  EXPECT_NE((hash(Either<Int, Int>::Left(1))), (hash(Either<Int, Int>::Right(1))));
  EXPECT_EQ(hash(List<Int>{1, 2, 3}), hash(fromVector(std::vector<Int>{1, 2, 3})));
  EXPECT_NE(hash(std::vector<Int>{1, 2}), hash(std::vector<Int>{2, 1}));
  // A deferred value hashes as the value it yields.
  EXPECT_EQ(hash(Lazy<std::string>::defer([] { return std::string("k"); })), hash(std::string("k")));
  // A user instance: equal under its Eq, so equal hashes.
  EXPECT_EQ(hash(Name{"MiXeD"}), hash(Name{"mixed"}));
  static_assert(std::is_base_of_v<Eq<Name>, Hashable<Name>>);
}

TEST(NFData, ForcesEveryDeferredValue) {
  int runs = 0;
  // Mapping a list runs nothing yet. The first rnf calls the function four times, and the second
  // finds the results stored, so the count stays at 4.
  auto xs = map(
      [&runs](Int x) {
        ++runs;
        return x * 2;
      },
      List<Int>{1, 2, 3, 4});
  EXPECT_EQ(runs, 0);
  rnf(xs);
  EXPECT_EQ(runs, 4);
  rnf(xs);
  EXPECT_EQ(runs, 4);

  // Nested: a pair holding an optional list of deferred strings.
  auto deep =
      std::make_pair(Lazy<Int>::defer([&] {
                       ++runs;
                       return Int{1};
                     }),
                     std::optional<List<Lazy<std::string>>>(List<Lazy<std::string>>{Lazy<std::string>::defer([&] {
                       ++runs;
                       return std::string("s");
                     })}));
  rnf(deep);
  // One more run for the pair's number and one for the string inside the optional list: 4 + 2 = 6.
  EXPECT_EQ(runs, 6);

  // A failure anywhere inside surfaces.
  auto bad = map(
      [](Int x) -> Int {
        if (x == 3) throw std::runtime_error("3");
        return x;
      },
      List<Int>{1, 2, 3});
  // Building the list did not throw; the exception appears when rnf reaches the element 3.
  EXPECT_THROW(rnf(bad), std::runtime_error);
  EXPECT_THROW(rnf(std::vector<Lazy<Int>>{Lazy<Int>(1), defer([]() -> Int { throw std::runtime_error("v"); })}),
               std::runtime_error);

  // A long list is walked in a loop.
  rnf(enumFromTo(1, 2'000'000));
}

TEST(Monoid, Instances) {
  EXPECT_EQ(sappend(std::string("ab"), std::string("cd")), "abcd");
  EXPECT_EQ(mconcat(List<std::string>{"a", "", "bc"}), "abc");
  EXPECT_EQ(mempty<std::string>(), "");
  EXPECT_EQ(show(sappend(List<Int>{1}, List<Int>{2, 3})), "[1,2,3]");
  EXPECT_EQ(sappend(std::vector<Int>{1}, std::vector<Int>{2}), (std::vector<Int>{1, 2}));
  EXPECT_EQ(mconcat(std::vector<std::vector<Int>>{{1}, {}, {2, 3}}), (std::vector<Int>{1, 2, 3}));
  EXPECT_EQ(sappend(unit, unit), unit);
  EXPECT_EQ(mconcat(List<Unit>{}), unit);

  using MS = std::optional<std::string>;
  // An empty optional is the identity, and two full ones combine their contents.
  EXPECT_EQ(sappend(MS(), MS("x")), MS("x"));
  EXPECT_EQ(sappend(MS("x"), MS()), MS("x"));
  EXPECT_EQ(sappend(MS("x"), MS("y")), MS("xy"));
  EXPECT_EQ(mempty<MS>(), MS());

  using P = std::pair<std::string, std::vector<Int>>;
  // Pairs combine component by component.
  EXPECT_EQ(sappend(P{"a", {1}}, P{"b", {2}}), (P{"ab", {1, 2}}));
  EXPECT_EQ(mempty<P>(), (P{"", {}}));

  // Ordering: the first that is not EQ decides.
  const Ordering L = Ordering::LT, E = Ordering::EQ, G = Ordering::GT;
  struct Case {
    Ordering a, b, r;
  };
  for (Case c : {Case{L, G, L}, Case{E, G, G}, Case{E, L, L}, Case{G, L, G}, Case{E, E, E}})
    EXPECT_EQ(sappend(c.a, c.b), c.r);
  // The two EQ values are passed over, GT decides, and the LT after it has no effect.
  EXPECT_EQ(mconcat(List<Ordering>{E, E, G, L}), G);
  EXPECT_EQ(mempty<Ordering>(), E);
}

TEST(Monoid, ListsStayLazy) {
  // Appending to an infinite list, and concatenating infinitely many lists, yield on demand.
  auto ones = repeat<Int>(1);
  // The appended 2 is never reached, as the first list has no end.
  EXPECT_EQ(show(take(3, sappend(ones, List<Int>{2}))), "[1,1,1]");
  auto chunks = repeat<List<Int>>(List<Int>{7, 8});
  EXPECT_EQ(show(take(5, mconcat(chunks))), "[7,8,7,8,7]");
  // Associativity and identity on samples.
  List<Int> a{1}, b{2, 3}, c{};
  EXPECT_TRUE(sappend(sappend(a, b), c) == sappend(a, sappend(b, c)));
  EXPECT_TRUE(sappend(mempty<List<Int>>(), b) == b);
  EXPECT_TRUE(sappend(b, mempty<List<Int>>()) == b);
}

TEST(Semigroup, SconcatNestsToTheRight) {
  struct Case {
    std::vector<std::string> xs;
    std::string want;
  };
  const Case cases[] = {{{"a"}, "a"}, {{"a", "b"}, "(ab)"}, {{"a", "b", "c", "d"}, "(a(b(cd)))"}};
  for (const auto& c : cases) {
    std::vector<Shape> tail;
    // Starts at 1 because the first string is passed separately as the head.
    for (std::size_t k = 1; k < c.xs.size(); ++k) tail.push_back({c.xs[k]});
    EXPECT_EQ(sconcat(NonEmpty<Shape>(Lazy<Shape>(Shape{c.xs[0]}), fromVector(tail))).s, c.want);
  }
  // The platform's own semigroups.
  EXPECT_EQ(sconcat(NonEmpty<std::string>("ab", {"", "c"})), "abc");
  EXPECT_EQ(sconcat(NonEmpty<std::vector<Int>>({1}, {{}, {2, 3}})), (std::vector<Int>{1, 2, 3}));
  EXPECT_EQ(sconcat(NonEmpty<Ordering>(Ordering::EQ, {Ordering::GT, Ordering::LT})), Ordering::GT);
  using MS = std::optional<std::string>;
  // Empty optionals at the front and in the middle drop out, leaving "x" and "y".
  EXPECT_EQ(sconcat(NonEmpty<MS>(MS(), {MS("x"), MS(), MS("y")})), MS("xy"));
  // Lists: lazily, so an infinite NonEmpty of lists yields.
  const auto chunks = NonEmpty<List<Int>>::repeat(List<Int>{7, 8});
  EXPECT_EQ(toVector(take(5, sconcat(chunks))), (std::vector<Int>{7, 8, 7, 8, 7}));
  // A million strings in linear time.
  const List<std::string> many = replicate<std::string>(1'000'000, std::string("ab"));
  EXPECT_EQ(sconcat(NonEmpty<std::string>::fromList(many)).size(), 2'000'000u);
}

TEST(Semigroup, StimesRepeatsByDoubling) {
  struct Case {
    Int n;
    Int maxCombinations;
  };
  // Doubling costs at most two combinations for each binary digit after the first. 1000 has ten
  // digits, so 9 * 2 = 18, where adding one copy at a time would take 999.
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{8, 3}, Case{1000, 18}, Case{1'000'000'000'000, 80}}) {
    combinations = 0;
    EXPECT_EQ(stimes(c.n, Counted{3}).n, 3 * c.n) << c.n;
    EXPECT_LE(combinations, c.maxCombinations) << c.n;
  }
  EXPECT_EQ(stimes(3, std::string("ab")), "ababab");
  // Four x's need three combinations of two brackets each, 4 + 6 = 10 characters.
  EXPECT_EQ(stimes(4, Shape{"x"}).s.size(), 4u + 2 * 3);  // the fallback table: ((xx)(xx))
  EXPECT_EQ(toVector(stimes(2, List<Int>{1, 2})), (std::vector<Int>{1, 2, 1, 2}));
  for (const Int n : {Int{0}, Int{-1}, Int{-1000}}) {
    try {
      (void)stimes(n, std::string("ab"));
      // Reached when stimes returns instead of throwing, which would otherwise pass unnoticed.
      ADD_FAILURE() << n;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), "stimes: the count must be at least 1");
    }
  }
}
