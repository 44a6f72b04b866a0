// salign and the padding zips.
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zipwide_support.hpp"

namespace {

using Data::Zipwide::Internal::detail::settle;

using namespace Data::Zipwide;
using platform::Int;
using platform::List;
using zwtest::render;
using zwtest::throwing;

using L = List<Int>;

L list(const std::vector<Int>& v) { return platform::fromVector(v); }

// Where both sides have an element the two are appended, first before second, and elsewhere the
// lone one is kept. So {1} and {10} give [1,10], while the unmatched {2} passes through unchanged.
TEST(Salign, Cases) {
  using LL = List<L>;
  EXPECT_EQ(render(salign(LL{L{1}, L{2}}, LL{L{10}})), "[[1,10],[2]]");
  EXPECT_EQ(render(salign(LL{L{1}}, LL{L{10}, L{20}})), "[[1,10],[20]]");
  EXPECT_EQ(render(salign(List<std::string>{"a", "b"}, List<std::string>())), R"(["a","b"])");
  EXPECT_EQ(render(salign(List<std::string>{"a", "b"}, List<std::string>{"c"})), R"(["ac","b"])");
  EXPECT_EQ(render(salign(std::optional<std::string>("x"), std::optional<std::string>("y"))), R"(Just "xy")");
  EXPECT_EQ(render(salign(std::optional<std::string>(), std::optional<std::string>("y"))), R"(Just "y")");
}

TEST(PadZip, Cases) {
  struct Case {
    std::vector<Int> xs, ys;
    // The three variants differ in whose length they follow: pad takes the longer list, lpad the
    // second and rpad the first. The side that may run out is the one wrapped in an optional. With
    // {1} and {10, 20}, lpad has two elements and rpad one.
    std::string pad, lpad, rpad;
  };
  const Case cases[] = {
      {{1, 2}, {10}, "[(Just 1,Just 10),(Just 2,Nothing)]", "[(Just 1,10)]", "[(1,Just 10),(2,Nothing)]"},
      {{1}, {10, 20}, "[(Just 1,Just 10),(Nothing,Just 20)]", "[(Just 1,10),(Nothing,20)]", "[(1,Just 10)]"},
      {{1, 2, 3},
       {10},
       "[(Just 1,Just 10),(Just 2,Nothing),(Just 3,Nothing)]",
       "[(Just 1,10)]",
       "[(1,Just 10),(2,Nothing),(3,Nothing)]"},
      {{}, {}, "[]", "[]", "[]"},
      {{1, 2}, {}, "[(Just 1,Nothing),(Just 2,Nothing)]", "[]", "[(1,Nothing),(2,Nothing)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pad);
    EXPECT_EQ(render(padZip(list(c.xs), list(c.ys))), c.pad);
    EXPECT_EQ(render(lpadZip(list(c.xs), list(c.ys))), c.lpad);
    EXPECT_EQ(render(rpadZip(list(c.xs), list(c.ys))), c.rpad);
    auto k = [](const std::optional<Int>& a, const std::optional<Int>& b) {
      return a.value_or(-1) * 100 + b.value_or(-1);
    };
    // The components of a padZip pair are deferred, so they are settled before k sees them. For 1
    // and 10 it gives 110, and for 2 with nothing opposite it gives 200 - 1 = 199.
    EXPECT_EQ(padZipWith(k, list(c.xs), list(c.ys)),
              platform::fmap([&](const auto& p) { return k(settle(p.first), settle(p.second)); },
                             padZip(list(c.xs), list(c.ys))));
    auto lk = [](const std::optional<Int>& a, Int b) { return a.value_or(0) - b; };
    // No settling is needed here, since the pair goes to the function as it is.
    EXPECT_EQ(lpadZipWith(lk, list(c.xs), list(c.ys)),
              platform::fmap([&](const auto& p) { return lk(p.first, p.second); }, lpadZip(list(c.xs), list(c.ys))));
    auto rk = [](Int a, const std::optional<Int>& b) { return a - b.value_or(0); };
    EXPECT_EQ(rpadZipWith(rk, list(c.xs), list(c.ys)),
              platform::fmap([&](const auto& p) { return rk(p.first, p.second); }, rpadZip(list(c.xs), list(c.ys))));
  }
}

// One element per position of the followed list, also when the other list never ends; elements
// beyond it are never given to the function.
TEST(PadZip, FollowsOneListOnDemand) {
  L count = platform::iterate<Int>([](Int n) { return n + 1; }, 0);
  // The endless list sits on the padded side, so the result ends with the followed list after two
  // elements.
  EXPECT_EQ(render(lpadZip(count, L{7, 8})), "[(Just 0,7),(Just 1,8)]");
  EXPECT_EQ(render(rpadZip(L{7, 8}, count)), "[(7,Just 0),(8,Just 1)]");
  L bad = L{1, 2};
  // The third element throws when evaluated. The followed list has two positions, so a correct
  // result of 1 + 10 and 2 + 20 never touches it.
  bad = platform::append(bad, platform::cons<Int>(throwing<Int>(), L()));
  int calls = 0;
  auto k = [&calls](const std::optional<Int>& a, Int b) {
    ++calls;
    return a.value_or(0) + b;
  };
  EXPECT_EQ(render(lpadZipWith(k, bad, L{10, 20})), "[11,22]");
  EXPECT_EQ(calls, 2);
  // Following an empty list gives an empty result, however long the other one is.
  EXPECT_EQ(platform::length(lpadZip(list({1, 2, 3}), L())), 0);
}

TEST(PadZip, RandomListsKeepLengths) {
  // A fixed seed makes a failing round repeatable, and lengths from 0 to 15 include the empty
  // list.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(0, 15);
  for (int round = 0; round < 200; ++round) {
    Int n = len(rng), m = len(rng);
    // Counting from 1 to n gives exactly n elements, and none for 0, so the expected lengths can
    // be written in terms of n and m.
    L xs = platform::enumFromTo(1, n), ys = platform::enumFromTo(1, m);
    EXPECT_EQ(platform::length(padZip(xs, ys)), std::max(n, m));
    EXPECT_EQ(platform::length(lpadZip(xs, ys)), m);
    EXPECT_EQ(platform::length(rpadZip(xs, ys)), n);
  }
}

}  // namespace
