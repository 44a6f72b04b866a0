/*
 * Exercises trees and non-empty lists through show, equality, folds, fmap and traverse. Small
 * cases have results worked out by hand, with digits that reveal the visiting order: a node before
 * its children, children from left to right. Counters inside mapped functions show that labels are
 * computed on demand. Very deep and very wide trees must get through without recursion using up
 * the stack.
 */
#include <gtest/gtest.h>
#include <scale.hpp>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/non_empty.hpp"
#include "platform/show.hpp"
#include "platform/tree.hpp"

using namespace platform;

namespace {

Tree<Int> leaf(Int x) { return Tree<Int>(x); }
Tree<Int> node(Int x, std::vector<Tree<Int>> ts) { return Tree<Int>(Lazy<Int>(x), List<Tree<Int>>::fromContainer(ts)); }

// 1 [2 [4, 5], 3]
Tree<Int> sample() { return node(1, {node(2, {leaf(4), leaf(5)}), leaf(3)}); }

// A path of n nodes: each has one child.
Tree<Int> path(Int n) {
  // Built from the deepest node upwards in a loop, so making the path takes no recursion: path(3)
  // starts at 2, wraps it in 1, then in 0.
  Tree<Int> t = leaf(n - 1);
  for (Int i = n - 2; i >= 0; --i) t = node(i, {t});
  return t;
}

TEST(Tree, TextForm) {
  EXPECT_EQ(show(leaf(-1)), "Node {rootLabel = -1, subForest = []}");
  EXPECT_EQ(show(node(1, {leaf(2), node(3, {leaf(4)})})),
            "Node {rootLabel = 1, subForest = [Node {rootLabel = 2, subForest = []},"
            "Node {rootLabel = 3, subForest = [Node {rootLabel = 4, subForest = []}]}]}");
  std::string out;
  showsPrec(11, leaf(7), out);
  EXPECT_EQ(out, "(Node {rootLabel = 7, subForest = []})");
}

TEST(Tree, EqualityComparesLabelsAndShape) {
  EXPECT_EQ(sample(), sample());
  EXPECT_FALSE(sample() == node(1, {node(2, {leaf(4), leaf(6)}), leaf(3)}));
  EXPECT_FALSE(sample() == node(1, {node(2, {leaf(4), leaf(5)})}));
  // Holds the same five labels as the sample, but 5 has moved up to be a child of 1, so comparing
  // the labels as a set would not be enough.
  EXPECT_FALSE(sample() == node(1, {node(2, {leaf(4)}), leaf(3), leaf(5)}));
  EXPECT_FALSE(leaf(1) == leaf(2));
}

TEST(Tree, FoldsArePreOrder) {
  Tree<Int> t = sample();
  EXPECT_EQ(toVector(toList(t)), (std::vector<Int>{1, 2, 4, 5, 3}));
  EXPECT_EQ(foldl_([](Int a, Int x) { return a * 10 + x; }, Int(0), t), 12453);
  // The right fold starts from the last label in pre-order, so the accumulator goes 3, 35, 354,
  // 3542, 35421.
  EXPECT_EQ(foldr_([](Int x, Int a) { return a * 10 + x; }, Int(0), t), 35421);
  EXPECT_EQ(length(t), 5);
  EXPECT_EQ(sum(t), 15);
  EXPECT_FALSE(null(t));
}

TEST(Tree, MappingIsOnDemand) {
  std::atomic<int> runs{0};
  Tree<Int> t = sample();
  Tree<std::string> m = fmap(
      [&runs](Int x) {
        ++runs;
        return std::to_string(x * 2);
      },
      t);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(m.rootLabel(), "2");
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(show(m),
            show(fmap([](Int x) { return std::to_string(x * 2); }, node(1, {node(2, {leaf(4), leaf(5)}), leaf(3)}))));
  EXPECT_EQ(toVector(toList(m)), (std::vector<std::string>{"2", "4", "8", "10", "6"}));
  // A failing label fails only where it is used.
  Tree<Int> bad = node(1, {Tree<Int>(Lazy<Int>::defer([]() -> Int { error("label"); }), List<Tree<Int>>())});
  EXPECT_EQ(fmap([](Int x) { return x; }, bad).rootLabel(), 1);
  EXPECT_THROW(show(bad), FatalError);
}

TEST(Tree, TraversalRunsPreOrder) {
  // Each label becomes x * 100 + s, so the last digit gives the visiting order counted from 0: 5
  // is visited fourth and becomes 503.
  auto numbered = traverse(
      [](Int x) { return State<Int, Int>{[x](Int s) { return std::pair<Int, Int>(x * 100 + s, s + 1); }}; }, sample());
  Tree<Int> r = evalState(numbered, 0);
  EXPECT_EQ(r, node(100, {node(201, {leaf(402), leaf(503)}), leaf(304)}));
  auto pos = [](Int x) { return x > 0 ? std::optional<Int>(x) : std::nullopt; };
  EXPECT_EQ(traverse(pos, sample()), std::optional<Tree<Int>>(sample()));
  EXPECT_EQ(traverse(pos, node(1, {leaf(0)})), std::nullopt);
}

TEST(Tree, DeepAndWideTrees) {
  const Int n = test_support::scaled(1000000);
  {
    // The inner block ends the life of the deep trees before the wide one is built, so destroying
    // a chain n deep is exercised too.
    Tree<Int> t = path(n);
    EXPECT_EQ(length(t), n);
    EXPECT_EQ(t, path(n));
    Tree<Int> m = fmap([](Int x) { return x + 1; }, t);
    EXPECT_EQ(foldl_([](Int a, Int x) { return a + x; }, Int(0), m), n * (n + 1) / 2);
    Int count = 0;
    for (Int x : toList(t)) count += x >= 0;
    EXPECT_EQ(count, n);
    std::string s = show(t);
    const std::string last = std::to_string(n - 1);
    // After the last label come the 17 characters ", subForest = []}" and then "]}" for each of
    // the n - 1 ancestors. This checks the length of the text without building a second string of
    // that size.
    EXPECT_EQ(s.size(), s.find(last) + last.size() + 17 + 2 * (n - 1));
  }
  std::vector<Tree<Int>> kids;
  for (Int i = 0; i < n; ++i) kids.push_back(leaf(i));
  Tree<Int> wide = node(-1, kids);
  kids.clear();
  EXPECT_EQ(length(wide), n + 1);
}

TEST(NonEmpty, TextFormAndEquality) {
  NonEmpty<Int> a(1, {2, 3});
  EXPECT_EQ(show(a), "1 :| [2,3]");
  EXPECT_EQ(show(NonEmpty<Int>(-1, {})), "-1 :| []");
  std::string out;
  // At precedence 6 the form is parenthesised and at 5 it is not; a non-empty list used as the
  // head of another is wrapped as well.
  showsPrec(6, a, out);
  EXPECT_EQ(out, "(1 :| [2,3])");
  out.clear();
  showsPrec(5, a, out);
  EXPECT_EQ(out, "1 :| [2,3]");
  EXPECT_EQ(show(NonEmpty<NonEmpty<Int>>(NonEmpty<Int>(1, {}), {})), "(1 :| []) :| []");
  EXPECT_EQ(a, NonEmpty<Int>::fromList(List<Int>{1, 2, 3}));
  EXPECT_FALSE(a == NonEmpty<Int>(1, {2}));
  EXPECT_FALSE(a == NonEmpty<Int>(0, {2, 3}));
  EXPECT_THROW(static_cast<void>(NonEmpty<Int>::fromList(List<Int>())), FatalError);
}

TEST(NonEmpty, Tables) {
  std::atomic<int> runs{0};
  NonEmpty<Int> a(1, {2, 3});
  NonEmpty<Int> m = fmap(
      [&runs](Int x) {
        ++runs;
        return x * 10;
      },
      a);
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(m, NonEmpty<Int>(10, {20, 30}));
  EXPECT_EQ(toVector(toList(a)), (std::vector<Int>{1, 2, 3}));
  EXPECT_EQ(foldl_([](Int acc, Int x) { return acc * 10 + x; }, Int(0), a), 123);
  EXPECT_EQ(length(a), 3);
  auto numbered =
      traverse([](Int x) { return State<Int, Int>{[x](Int s) { return std::pair<Int, Int>(x * 10 + s, s + 1); }}; }, a);
  // The state reaches the head first, then the tail in order: 10 + 0, 20 + 1, 30 + 2.
  EXPECT_EQ(evalState(numbered, 0), NonEmpty<Int>(10, {21, 32}));
  // The tail stays deferred: an infinite one is fine as long as only a prefix is used.
  NonEmpty<Int> inf(Lazy<Int>(Int(0)), repeat(Lazy<Int>(Int(1))));
  // Taking three elements uses the head 0 and two of the ones, giving 1, 2, 2; length(inf) would
  // never end.
  EXPECT_EQ(toVector(take(3, toList(fmap([](Int x) { return x + 1; }, inf)))), (std::vector<Int>{1, 2, 2}));
}

TEST(NonEmpty, MillionElementTail) {
  const Int n = 1000000;
  NonEmpty<Int> a(Lazy<Int>(Int(0)), enumFromTo(1, n - 1));
  EXPECT_EQ(length(a), n);
  EXPECT_EQ(foldl_([](Int s, Int x) { return s + x; }, Int(0), fmap([](Int x) { return x; }, a)), n * (n - 1) / 2);
}

}  // namespace
