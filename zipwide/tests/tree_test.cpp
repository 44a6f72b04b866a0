// Rose trees: roots combined, child lists aligned or zipped as lists.
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scale.hpp"
#include "zipwide_support.hpp"

namespace {

using namespace Data::Zipwide;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::These;
using platform::TreeF;
using zwtest::render;
using zwtest::throwing;

using Tr = platform::Tree<Int>;
using T = These<Int, Int>;
using P = std::pair<Int, Int>;

Tr node(Int x, std::vector<Tr> cs = {}) { return Tr(Lazy<Int>(x), List<Tr>::fromContainer(cs)); }

// The shape of a tree as text: its children counts in pre-order.
template <class A>
std::string shape(const platform::Tree<A>& t) {
  std::string s;
  std::vector<platform::Tree<A>> stack{t};
  while (!stack.empty()) {
    platform::Tree<A> u = stack.back();
    stack.pop_back();
    std::vector<platform::Tree<A>> cs = u.subForest().toVector();
    s += std::to_string(cs.size());
    for (auto it = cs.rbegin(); it != cs.rend(); ++it) stack.push_back(*it);
  }
  return s;
}

const std::vector<Tr> samples = {
    node(1),
    node(1, {node(2)}),
    node(10, {node(20, {node(30)})}),
    node(1, {node(2, {node(3), node(4)}), node(5)}),
    node(7, {node(8), node(9, {node(11, {node(12)})}), node(13)}),
};

TEST(TreeAlign, Examples) {
  struct Case {
    Tr a, b;
    std::string aligned;
  };
  const Case cases[] = {
      {node(1, {node(2)}), node(10),
       "Node {rootLabel = These 1 10, subForest = [Node {rootLabel = This 2, subForest = []}]}"},
      {node(1), node(10, {node(20, {node(30)})}),
       "Node {rootLabel = These 1 10, subForest = [Node {rootLabel = That 20, subForest = [Node {rootLabel = That 30, "
       "subForest = []}]}]}"},
      {node(1, {node(2), node(3)}), node(4, {node(5, {node(6)})}),
       "Node {rootLabel = These 1 4, subForest = [Node {rootLabel = These 2 5, subForest = [Node {rootLabel = That 6, "
       "subForest = []}]},Node {rootLabel = This 3, subForest = []}]}"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(align(c.a, c.b)), c.aligned);
}

TEST(TreeZip, Examples) {
  EXPECT_EQ(render(zip(node(1, {node(2), node(3)}), node(10, {node(20, {node(30)})}))),
            "Node {rootLabel = (1,10), subForest = [Node {rootLabel = (2,20), subForest = []}]}");
  EXPECT_EQ(
      render(zipWith([](Int a, Int b) { return a + b; }, node(1, {node(2, {node(3)})}), node(10, {node(20), node(5)}))),
      "Node {rootLabel = 11, subForest = [Node {rootLabel = 22, subForest = []}]}");
}

// align keeps every node of both (its shape is the union), zip the common ones, alignWith is
// fmap over align, unzip undoes zip, repeat zipped takes the other tree's shape.
TEST(TreeLaws, Samples) {
  auto k = [](const T& t) { return (t.hasHere() ? t.here() : 0) * 100 + (t.hasThere() ? t.there() : 0); };
  for (const Tr& a : samples) {
    for (const Tr& b : samples) {
      auto al = align(a, b);
      // Projections of the alignment give back each side's labels in pre-order.
      List<Int> lefts = platform::map([](const T& t) { return t.here(); },
                                      platform::filter([](const T& t) { return t.hasHere(); }, platform::flatten(al)));
      List<Int> rights =
          platform::map([](const T& t) { return t.there(); },
                        platform::filter([](const T& t) { return t.hasThere(); }, platform::flatten(al)));
      EXPECT_EQ(render(lefts), render(platform::flatten(a)));
      EXPECT_EQ(render(rights), render(platform::flatten(b)));
      EXPECT_EQ(render(alignWith(k, a, b)), render(platform::Functor<TreeF>::fmap(k, al)));
      auto z = zip(a, b);
      EXPECT_LE(z.size(), std::min(a.size(), b.size()));
      EXPECT_EQ(render(zipWith([](Int x, Int y) { return P(x, y); }, a, b)), render(z));
      auto [za, zb] = unzip(z);
      EXPECT_EQ(shape(za), shape(z));
      EXPECT_EQ(render(zip(za, zb)), render(z));
    }
    EXPECT_EQ(render(zip(a, a)), render(platform::Functor<TreeF>::fmap([](Int x) { return P(x, x); }, a)));
    EXPECT_EQ(shape(align(a, a)), shape(a));
    auto zr = zip(repeat<TreeF>(Int{0}), a);
    EXPECT_EQ(shape(zr), shape(a));
    EXPECT_EQ(render(platform::Functor<TreeF>::fmap([](const P& p) { return p.second; }, zr)), render(a));
  }
  // Children that differ in length keep only the shorter list's count at each node.
  EXPECT_EQ(shape(zip(samples[3], node(0, {node(0, {node(0)}), node(0), node(0)}))), "2100");
}

TEST(TreeRepeat, EveryNodeHoldsTheValue) {
  auto r = repeat<TreeF>(std::string("v"));
  platform::Tree<std::string> t = r;
  for (int depth = 0; depth < 1000; ++depth) {
    ASSERT_EQ(t.rootLabel(), "v");
    platform::Tree<std::string> next = platform::index(t.subForest(), depth % 3);
    t = next;
  }
  EXPECT_EQ(render(platform::take(
                3, platform::map([](const platform::Tree<std::string>& c) { return c.rootLabel(); }, r.subForest()))),
            "[\"v\",\"v\",\"v\"]");
}

// Structure is built without examining labels; a label fails only when it is used.
TEST(TreeDeferral, LabelsNeverExaminedByStructure) {
  Tr bad(throwing<Int>(), List<Tr>{Tr(throwing<Int>(), List<Tr>{node(3)})});
  Tr good = node(1, {node(2), node(4)});
  auto al = align(bad, good);
  EXPECT_EQ(shape(al), "2100");
  EXPECT_THROW(static_cast<void>(al.rootLabel().here()), std::runtime_error);
  EXPECT_EQ(al.rootLabel().there(), 1);
  auto z = zip(good, bad);
  EXPECT_EQ(shape(z), "10");
  EXPECT_THROW(static_cast<void>(z.rootLabel()), std::runtime_error);
  // A child list that fails is reached only when the result's children are used.
  Tr badKids(Lazy<Int>(1), List<Tr>::lazy([]() -> List<Tr> { throw std::runtime_error("children"); }));
  auto a2 = align(badKids, good);
  EXPECT_EQ(a2.rootLabel().here(), 1);
  EXPECT_THROW(static_cast<void>(a2.subForest().null()), std::runtime_error);
  auto z2 = zip(node(1), badKids);
  EXPECT_TRUE(z2.subForest().null());
  EXPECT_THROW(static_cast<void>(zip(badKids, node(1)).subForest().null()), std::runtime_error);
}

// unzipWith applies its function at most once per node, shared by both trees; using one tree
// does not evaluate the other's labels.
TEST(TreeUnzip, SharedAndDeferred) {
  std::atomic<int> calls{0};
  Tr t = samples[4];
  auto [as, bs] = unzipWith(
      [&calls](Int x) {
        ++calls;
        return P(x, -x);
      },
      t);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(render(as), render(t));
  EXPECT_EQ(calls, t.size());
  EXPECT_EQ(render(bs), render(platform::Functor<TreeF>::fmap([](Int x) { return -x; }, t)));
  EXPECT_EQ(calls, t.size());
  platform::Tree<P> ps(Lazy<P>(P(1, 2)), List<platform::Tree<P>>{platform::Tree<P>(Lazy<P>(P(3, 4)), {}),
                                                                 platform::Tree<P>(throwing<P>(), {})});
  auto [fs, ss] = unzip(ps);
  EXPECT_EQ(shape(fs), "200");
  EXPECT_EQ(platform::index(ss.subForest(), 0).rootLabel(), 4);
  EXPECT_THROW(static_cast<void>(platform::index(fs.subForest(), 1).rootLabel()), std::runtime_error);
}

// A path and a fan of a million nodes (a tenth under the sanitizers) align, zip and unzip
// without deepening the stack.
TEST(TreeScale, MillionDeepAndWide) {
  constexpr Int n = test_support::scaled(1'000'000);
  Tr path = node(0);
  for (Int i = 1; i < n; ++i) path = Tr(Lazy<Int>(i), List<Tr>{path});
  std::vector<Tr> leaves;
  for (Int i = 0; i < n; ++i) leaves.push_back(node(i));
  Tr fan = Tr(Lazy<Int>(-1), List<Tr>::fromContainer(leaves));
  leaves.clear();
  Tr shortPath = node(7, {node(8)});
  struct Case {
    const Tr& a;
    const Tr& b;
  };
  const Case cases[] = {{path, path}, {fan, fan}, {shortPath, path}, {fan, shortPath}};
  for (const Case& c : cases) {
    auto al = align(c.a, c.b);
    Int nodes = 0, both = 0;
    for (const T& t : al) {
      ++nodes;
      both += t.isThese();
    }
    auto z = zip(c.a, c.b);
    Int zipped = z.size();
    EXPECT_EQ(nodes + zipped, c.a.size() + c.b.size());
    EXPECT_EQ(both, zipped);
  }
  auto [as, bs] = unzip(zip(path, path));
  EXPECT_EQ(as.size(), n);
  Int sum = 0;
  for (Int x : bs) sum += x;
  EXPECT_EQ(sum, n * (n - 1) / 2);
}

}  // namespace
