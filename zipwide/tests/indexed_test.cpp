// Indexed alignment and zips: the index passed first, and equal to the plain forms when ignored.
#include <Data/Zipwide/Indexed.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Zipwide::Indexed;
using platform::Int;
using platform::List;
using platform::ListF;
using zwtest::render;
using zwtest::throwing;

using L = List<Int>;
using T = platform::These<Int, Int>;

// The index and the case both appear in the text, so one comparison covers the position and which
// sides were present.
std::string tag(Int i, const T& t) { return std::to_string(i) + ":" + platform::show(t); }

TEST(ListIndexed, Cases) {
  EXPECT_EQ(render(ialignWith(tag, L{1}, L{10, 20})), R"(["0:These 1 10","1:That 20"])");
  EXPECT_EQ(render(ialignWith(tag, L{1, 2, 3}, L())), R"(["0:This 1","1:This 2","2:This 3"])");
  // The results are 0 + 1 + 10 and 100 + 2 + 20. The 3 has no partner and is dropped, unlike in
  // ialignWith, which goes on to the end of the longer list.
  EXPECT_EQ(render(izipWith([](Int i, Int a, Int b) { return 100 * i + a + b; }, L{1, 2, 3}, L{10, 20})), "[11,122]");
  auto square = [](Int i) { return i * i; };
  EXPECT_EQ(platform::index(irepeat<ListF>(square), 5), 25);
  // The repeated list has no end, so only a prefix may be rendered.
  EXPECT_EQ(render(platform::take(4, irepeat<ListF>(square))), "[0,1,4,9]");
}

// The combined value is deferred: nothing is computed for positions the consumer skips, and the
// elements of the inputs are not evaluated by the walk.
TEST(ListIndexed, Deferred) {
  int calls = 0;
  // The elements are ignored but taken as Int values, so they must be evaluated before the body
  // can run.
  auto counted = [&calls](Int i, Int, Int) {
    ++calls;
    return i;
  };
  L bad = platform::cons<Int>(throwing<Int>(), L{2});
  List<Int> r = izipWith(counted, bad, L{10, 20, 30});
  EXPECT_EQ(platform::length(r), 2);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(platform::index(r, 1), 1);
  EXPECT_EQ(calls, 1);
  // Evaluating the bad first element throws before counted is entered, so calls stays at 1, which
  // the last check of this test relies on.
  EXPECT_THROW(static_cast<void>(platform::index(r, 0)), std::runtime_error);
  List<Int> s = ialignWith(
      [&calls](Int i, const T&) {
        ++calls;
        return i;
      },
      bad, L{1});
  EXPECT_EQ(platform::length(s), 2);
  EXPECT_EQ(calls, 1);
}

TEST(ListIndexed, RandomListsIgnoringIndexEqualPlain) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> len(0, 10), val(0, 9);
  for (int round = 0; round < 200; ++round) {
    std::vector<Int> a(static_cast<std::size_t>(len(rng))), b(static_cast<std::size_t>(len(rng)));
    for (Int& x : a) x = val(rng);
    for (Int& x : b) x = val(rng);
    L xs = platform::fromVector(a), ys = platform::fromVector(b);
    // A right-only element is negated so that it differs from a left-only one, except at 0. When
    // both are present, only the left counts.
    auto f = [](const T& t) { return t.hasHere() ? t.here() : -(t.hasThere() ? t.there() : 0); };
    EXPECT_EQ(ialignWith([&](Int, const T& t) { return f(t); }, xs, ys), alignWith(f, xs, ys));
    // Elements are single digits, so the result shows both values and their order: 3 and 7 give
    // 37, not 73.
    auto g = [](Int x, Int y) { return x * 10 + y; };
    EXPECT_EQ(izipWith([&](Int, Int x, Int y) { return g(x, y); }, xs, ys), zipWith(g, xs, ys));
    // The index counts positions from 0.
    std::vector<Int> is = ialignWith([](Int i, const T&) { return i; }, xs, ys).toVector();
    for (std::size_t k = 0; k < is.size(); ++k) EXPECT_EQ(is[k], static_cast<Int>(k));
    // Alignment runs to the longer input, so two empty lists give no indices at all.
    EXPECT_EQ(is.size(), std::max(a.size(), b.size()));
  }
}

// The head has index 0 and the tail starts at 1. The shorter input ends a zip, while an alignment
// continues with whichever side is left.
TEST(NonEmptyIndexed, Cases) {
  using NE = platform::NonEmpty<Int>;
  EXPECT_EQ(render(izipWith([](Int i, Int a, Int b) { return std::to_string(i) + "/" + std::to_string(a + b); },
                            NE(1, {2, 3}), NE(10, {20}))),
            R"("0/11" :| ["1/22"])");
  EXPECT_EQ(render(ialignWith(tag, NE(1, {2}), NE(10, {}))), R"("0:These 1 10" :| ["1:This 2"])");
  EXPECT_EQ(render(ialignWith(tag, NE(1, {}), NE(10, {20, 30}))), R"("0:These 1 10" :| ["1:That 20","2:That 30"])");
  auto r = irepeat<platform::NonEmptyF>([](Int i) { return i * 3; });
  EXPECT_EQ(r.head(), 0);
  // Position 4 of the tail is position 5 of the whole, hence 5 * 3 = 15.
  EXPECT_EQ(platform::index(r.tail(), 4), 15);
  // Nothing is evaluated until used; heads included.
  int calls = 0;
  auto n = izipWith(
      [&calls](Int i, Int, Int) {
        ++calls;
        return i;
      },
      NE(throwing<Int>(), {}), NE(1, {}));
  EXPECT_EQ(calls, 0);
  EXPECT_THROW(static_cast<void>(n.head()), std::runtime_error);
  // The head's element is evaluated to make the call and throws first, so the body never runs.
  EXPECT_EQ(calls, 0);
}

// These structures have at most one position, so the index carries no information and its type is
// Unit. For Maybe, irepeat gives a present value and not Nothing.
TEST(IdentityAndMaybeIndexed, UnitIndex) {
  platform::Identity<Int> a{1}, b{2};
  EXPECT_EQ(ialignWith([](platform::Unit, const T& t) { return t.here() + t.there(); }, a, b).value, 3);
  EXPECT_EQ(izipWith([](platform::Unit, Int x, Int y) { return x * y; }, a, b).value, 2);
  EXPECT_EQ(irepeat<platform::IdentityF>([](platform::Unit) { return Int{4}; }).value, 4);
  EXPECT_EQ(irepeat<platform::MaybeF>([](platform::Unit) { return Int{4}; }), std::optional<Int>(4));
}

}  // namespace
