/*
 * Checks a persistent map from signed integers to deferred values, largely by running it beside
 * std::map and comparing the two. The helpers draw keys, build a map from a model and compare
 * contents; the random tests feed both sides the same operations, so a difference shows close to
 * the step that made it. The other tests fix what a model cannot show: when values are computed,
 * how branches are laid out, which inputs raise FatalError, and that old versions survive new
 * ones, also across threads. Updates return a new map, so a test must keep the result.
 */
#include <gtest/gtest.h>
#include <scale.hpp>

#include <atomic>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/int_map.hpp"
#include "platform/show.hpp"
#include "state_log.hpp"

using namespace platform;

namespace {

constexpr Int kMin = std::numeric_limits<Int>::min();
constexpr Int kMax = std::numeric_limits<Int>::max();

// std::map iterates by ascending signed key, so this list also sets the order that expectSame
// demands of the IntMap.
std::vector<std::pair<Int, Int>> modelList(const std::map<Int, Int>& m) { return {m.begin(), m.end()}; }

// valid() is asked first so that size and iteration are compared on a tree whose structure holds.
// ASSERT_* needs a void function and returns from this helper alone, so the caller carries on
// after a failure here.
void expectSame(const IntMap<Int>& t, const std::map<Int, Int>& m) {
  ASSERT_TRUE(t.valid());
  ASSERT_EQ(t.size(), static_cast<Int>(m.size()));
  ASSERT_EQ((std::vector<std::pair<Int, Int>>(t.begin(), t.end())), modelList(m));
}

// Mixes three kinds of key: one draw in eight gives an edge value, one gives arbitrary bits, and
// the other six fall in -300..300. That range has 601 keys, so inserts, removals and lookups keep
// meeting the same ones. The remainder is cast to Int before 300 is taken off, because the
// generator's unsigned type would wrap below zero.
Int randomKey(std::mt19937_64& g) {
  switch (g() % 8) {
    case 0: {
      const Int edges[] = {kMin, kMin + 1, kMax, kMax - 1, 0, -1, 1};
      return edges[g() % 7];
    }
    case 1: return static_cast<Int>(g());  // anywhere
    default: return static_cast<Int>(g() % 601) - 300;
  }
}

IntMap<Int> fromModel(const std::map<Int, Int>& m) {
  IntMap<Int> t;
  for (auto [k, v] : m) t = insert(k, v, t);
  return t;
}

}  // namespace

TEST(IntMap, RandomOperationsAgainstStdMapAndPersistence) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937_64 g(7);
  IntMap<Int> t;
  std::map<Int, Int> m;
  std::vector<std::pair<IntMap<Int>, std::map<Int, Int>>> history;
  for (int step = 0; step < 6000; ++step) {
    Int k = randomKey(g);
    Int v = static_cast<Int>(g() % 1000);
    switch (g() % 5) {
      case 0:
      case 1:
        t = insert(k, v, t);
        m[k] = v;
        break;
      case 2:
        // The strict insert runs the deferred value before storing it. The next line checks that
        // through lookupLazy, since a plain lookup would force the value itself and hide the
        // difference.
        t = insertStrict(k, Lazy<Int>::defer([v] { return v; }), t);
        ASSERT_TRUE(lookupLazy(k, t)->isEvaluated());
        m[k] = v;
        break;
      case 3:
        t = remove(k, t);
        m.erase(k);
        break;
      case 4: {
        auto it = m.find(k);
        auto r = lookup(k, t);
        ASSERT_EQ(r.has_value(), it != m.end());
        if (r) {
          EXPECT_EQ(*r, it->second);
        }
        EXPECT_EQ(member(k, t), it != m.end());
        break;
      }
    }
    expectSame(t, m);
    // Keeps a version about every hundred steps, each paired with a copy of the model at that
    // moment.
    if (step % 101 == 0) history.emplace_back(t, m);
  }
  // Compared after all later steps have run, so an update that altered nodes shared with an older
  // version would show up here.
  for (auto& [old, om] : history) expectSame(old, om);
}

TEST(IntMap, WalksGoInAscendingSignedOrder) {
  // The extremes and mixed signs matter because the sign bit is set in negative keys: by raw bits
  // they would come after the others, while the walks must put them first.
  IntMap<Int> t{{5, 50}, {-2, -20}, {kMin, 1}, {kMax, 2}, {0, 0}, {-100, 3}, {64, 4}};
  std::vector<Int> want = {kMin, -100, -2, 0, 5, 64, kMax};
  EXPECT_EQ(keys(t), want);
  std::vector<Int> viaFoldr = foldrWithKey(
      [](Int k, Int, const Lazy<std::vector<Int>>& rest) {
        std::vector<Int> r{k};
        r.insert(r.end(), rest->begin(), rest->end());
        return r;
      },
      Lazy<std::vector<Int>>(std::vector<Int>{}), t);
  EXPECT_EQ(viaFoldr, want);
  std::vector<Int> viaFoldl = foldlWithKey_(
      [](std::vector<Int> acc, Int k, Int) {
        acc.push_back(k);
        return acc;
      },
      std::vector<Int>{}, t);
  EXPECT_EQ(viaFoldl, want);
  std::vector<Int> viaList;
  for (const auto& p : toListWithKey(t)) viaList.push_back(p.first);
  EXPECT_EQ(viaList, want);
  // Multiplying by 3 at each step makes the result depend on the order. The first step, 0 * 3 + 1,
  // is the innermost 1; the running values are then 6, -2, -6, 32, 100 and 302.
  EXPECT_EQ(foldl_([](Int a, Int v) { return a * 3 + v; }, Int{0}, t),
            ((((((1 * 3 + 3) * 3 - 20) * 3 + 0) * 3 + 50) * 3 + 4) * 3 + 2));
  // The lazy right fold stops where f stops.
  int visited = 0;
  Int firstNonNeg = foldrWithKey(
      [&visited](Int k, Int, const Lazy<Int>& rest) {
        ++visited;
        return k >= 0 ? k : rest.force();
      },
      Lazy<Int>(-1), t);
  EXPECT_EQ(firstNonNeg, 0);
  // The four visits are kMin, -100, -2 and 0. Key 0 is returned without forcing the rest, so 5, 64
  // and kMax are not reached.
  EXPECT_EQ(visited, 4);
}

TEST(IntMap, TextForm) {
  EXPECT_EQ(show(IntMap<std::string>{{2, "b"}, {-3, "a"}}), "fromList [(-3,\"a\"),(2,\"b\")]");
  EXPECT_EQ(show(IntMap<Int>()), "fromList []");
  // Inside Just the map's text gets parentheses because it is itself an application, whereas the
  // negative number inside the tuple needs none.
  EXPECT_EQ(show(Just(IntMap<Int>{{1, -1}})), "Just (fromList [(1,-1)])");
}

TEST(IntMap, MappingsAreDeferredAndMapMaybeRunsInOrder) {
  IntMap<Int> t{{3, 30}, {-1, 10}, {7, 70}, {-9, 90}};
  int calls = 0;
  auto m = mapWithKey(
      [&calls](Int k, Int v) {
        ++calls;
        return k + v;
      },
      t);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(m.valid());
  // Forces the one value stored under 7, giving 7 + 70, so the counter goes from 0 to 1 while the
  // other three stay deferred.
  EXPECT_EQ(lookup(7, m), Just(Int{77}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(show(fmap([](Int v) { return v / 10; }, t)), "fromList [(-9,9),(-1,1),(3,3),(7,7)]");

  std::vector<Int> seen;
  // Which keys survive depends on the function's answer, so unlike mapWithKey it has to run for
  // each entry while the map is built. Keys -9 and 3 are dropped; -1 % 3 is -1 in C++, so -1 stays
  // and becomes 10 + 1.
  auto mm = mapMaybeWithKey(
      [&seen](Int k, Int v) -> Maybe<Int> {
        seen.push_back(k);
        if (k % 3 == 0) return Nothing;
        return v + 1;
      },
      t);
  EXPECT_EQ(seen, (std::vector<Int>{-9, -1, 3, 7}));
  EXPECT_TRUE(mm.valid());
  EXPECT_EQ(show(mm), "fromList [(-1,11),(7,71)]");
  // A Lazy result stays deferred: failing payloads are fine while unused.
  auto lazyKeep = mapMaybeWithKey(
      [](Int, Int) -> Maybe<Lazy<Int>> {
        return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("unused"); });
      },
      t);
  EXPECT_EQ(lazyKeep.size(), 4);
  EXPECT_THROW(static_cast<void>(lookup(3, lazyKeep)), std::runtime_error);
}

TEST(IntMap, StrictIntersectionsAgainstModel) {
  std::mt19937_64 g(11);
  for (int round = 0; round < 200; ++round) {
    std::map<Int, Int> a, b;
    int na = static_cast<int>(g() % 40), nb = static_cast<int>(g() % 40);
    // Since C++17 the right side of an assignment is evaluated first, so the value is drawn before
    // the key. Changing that order would change the data the seed produces. A count of 0 is
    // possible, which covers empty operands, and repeated keys overwrite.
    for (int i = 0; i < na; ++i) a[randomKey(g)] = static_cast<Int>(g() % 100);
    for (int i = 0; i < nb; ++i) b[randomKey(g)] = static_cast<Int>(g() % 100);
    IntMap<Int> ta = fromModel(a), tb = fromModel(b);
    int calls = 0;
    auto r = intersectionWithKey(
        [&calls](Int k, Int x, Int y) {
          ++calls;
          // y stays below 100, so x and y can both be read from the result and swapped arguments
          // show: 12 and 34 give 12034. The zero product uses k without changing the sum.
          return k * 0 + x * 1000 + y;
        },
        ta, tb);
    std::map<Int, Int> want;
    // count is tested before b[k], because operator[] on std::map would insert a missing key.
    for (auto [k, x] : a)
      if (b.count(k)) want[k] = x * 1000 + b[k];
    expectSame(r, want);
    EXPECT_EQ(calls, static_cast<int>(want.size()));  // computed when built
    auto r2 = intersectionWith([](Int x, Int y) { return x - y; }, ta, tb);
    EXPECT_EQ(r2.size(), static_cast<Int>(want.size()));
    EXPECT_TRUE(r2.valid());
  }
}

TEST(IntMap, BranchStructure) {
  IntMap<Int> t{{-1, 1}, {1, 2}};
  ASSERT_TRUE(t.isBin());
  // -1 and 1 already differ in the top bit, and that bit alone, read as a signed Int, is the
  // smallest value and so negative.
  EXPECT_LT(t.branchingBit(), 0);   // the sign bit
  EXPECT_EQ(t.left().tipKey(), 1);  // bit clear: non-negative keys
  EXPECT_EQ(t.right().tipKey(), -1);
  EXPECT_EQ(*t.right().tipValue(), 1);

  // In binary the keys are 100, 101 and 110. The highest bit where they differ is 2, which sends 6
  // to the right; 4 and 5 then part at bit 1. The prefix 4 is what they share above the branching
  // bit.
  IntMap<Int> small{{4, 0}, {5, 0}, {6, 0}};
  EXPECT_EQ(small.branchingBit(), 2);
  EXPECT_EQ(small.prefix(), 4);
  EXPECT_EQ(small.right().tipKey(), 6);
  EXPECT_EQ(small.left().branchingBit(), 1);
  EXPECT_EQ(small.left().left().tipKey(), 4);

  // Joining trees with disjoint ranges.
  IntMap<Int> lo{{0, 0}, {3, 3}, {7, 7}}, hi{{64, 64}, {70, 70}}, neg{{-5, 5}};
  // link finds the branching bit from the two prefixes: 0 and 64 differ first at 64, which lies
  // above the bits used inside either tree.
  auto j = IntMap<Int>::link(lo.prefix(), lo, hi.prefix(), hi);
  EXPECT_TRUE(j.valid());
  EXPECT_EQ(keys(j), (std::vector<Int>{0, 3, 7, 64, 70}));
  // A single entry has no branching bit, so its key serves as the prefix.
  auto j2 = IntMap<Int>::link(neg.tipKey(), neg, j.prefix(), j);
  EXPECT_TRUE(j2.valid());
  EXPECT_EQ(keys(j2), (std::vector<Int>{-5, 0, 3, 7, 64, 70}));
  EXPECT_EQ(IntMap<Int>::link(0, IntMap<Int>(), 3, lo), lo);
  IntMap<Int> mid{{2, 2}};
  // Key 2 falls inside the span 0..7 that lo covers, so no bit can separate the two trees.
  EXPECT_THROW(static_cast<void>(IntMap<Int>::link(lo.prefix(), lo, 2, mid)), FatalError);
  EXPECT_THROW(static_cast<void>(IntMap<Int>::link(5, mid, 2, mid)), FatalError);

  // Rebuilding a branch from its halves gives the same map; misplaced halves are refused.
  auto again = IntMap<Int>::branch(small.prefix(), small.branchingBit(), small.left(), small.right());
  EXPECT_EQ(again, small);
  EXPECT_THROW(
      static_cast<void>(IntMap<Int>::branch(small.prefix(), small.branchingBit(), small.right(), small.left())),
      FatalError);
  // Prefix 0 disagrees with keys 4 to 6 above the branching bit; in the next call 3 is no single
  // bit.
  EXPECT_THROW(static_cast<void>(IntMap<Int>::branch(0, 2, small.left(), small.right())), FatalError);
  EXPECT_THROW(static_cast<void>(IntMap<Int>::branch(4, 3, small.left(), small.right())), FatalError);
  EXPECT_THROW(static_cast<void>(IntMap<Int>().branchingBit()), FatalError);
  EXPECT_THROW(static_cast<void>(small.tipKey()), FatalError);
}

TEST(IntMap, ValuesAreDeferred) {
  IntMap<Int> t;
  // Storing, counting and listing keys leave the value alone, so the exception waits for force().
  t = insert(1, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("bad"); }), t);
  t = insert(2, 20, t);
  EXPECT_EQ(t.size(), 2);
  EXPECT_EQ(keys(t), (std::vector<Int>{1, 2}));
  EXPECT_THROW(lookupLazy(1, t)->force(), std::runtime_error);
  EXPECT_THROW(static_cast<void>(insertStrict(3, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("x"); }), t)),
               std::runtime_error);
}

TEST(IntMap, MillionKeys) {
  const Int n = test_support::scaled(1000000);
  IntMap<Int> t;
  std::vector<Int> ks;
  for (Int i = 0; i < n; ++i) {
    // Keys rise with i, so ks.front() is the smallest key. For a million entries they start at
    // -3,959,500,000, beyond 32 bits.
    Int k = (i - n / 2) * 7919;  // negative and positive, spread over many bits
    ks.push_back(k);
    t = insert(k, i, t);
  }
  EXPECT_EQ(t.size(), n);
  for (Int i = 0; i < n; i += 997) EXPECT_EQ(lookup(ks[static_cast<std::size_t>(i)], t), Just(i));
  EXPECT_EQ(foldl_([](Int a, Int v) { return a + v; }, Int{0}, t), n * (n - 1) / 2);
  IntMap<Int> fewer = t;
  // Removes i = 0, 1000, 2000 and so on, which is n / 1000 rounded up. The sizes expected below
  // therefore need n to be a multiple of 1000.
  for (Int i = 0; i < n; i += 1000) fewer = remove(ks[static_cast<std::size_t>(i)], fewer);
  EXPECT_EQ(fewer.size(), n - n / 1000);
  EXPECT_EQ(t.size(), n);
  auto inter = intersectionWith([](Int a, Int b) { return a + b; }, t, fewer);
  EXPECT_EQ(inter.size(), n - n / 1000);
  auto mapped = mapWithKey([](Int k, Int v) { return k + v; }, t);
  EXPECT_EQ(mapped.size(), n);
  Int prev = kMin, count = 0;
  bool ascending = true;
  for (auto it = t.begin(); it != t.end(); ++it) {
    // Uses >= because prev starts at kMin, itself a legal key.
    ascending = ascending && it.key() >= prev;
    prev = it.key();
    ++count;
  }
  EXPECT_TRUE(ascending);
  EXPECT_EQ(count, n);
  EXPECT_EQ(keys(t).front(), ks.front());
  // Through the lazy list and the interface defaults, without deep recursion.
  EXPECT_EQ(platform::length(toListWithKey(t)), n);
  EXPECT_EQ(sum(t), n * (n - 1) / 2);
  EXPECT_EQ(maximum(t), n - 1);
}

using test_support::Log;
using test_support::record;

TEST(IntMap, InterfaceTables) {
  IntMap<Int> t{{3, 30}, {-1, 10}, {7, 70}, {-9, 90}, {0, 5}};
  EXPECT_EQ(show(fmap([](Int v) { return v + 1; }, t)), "fromList [(-9,91),(-1,11),(0,6),(3,31),(7,71)]");
  EXPECT_EQ(toList(t).toVector(), (std::vector<Int>{90, 10, 5, 30, 70}));
  EXPECT_EQ(sum(t), 205);
  EXPECT_EQ(length(t), 5);
  // Subtraction exposes the nesting: 30 - 70 is -40, then 45, -35 and finally 125.
  EXPECT_EQ(foldr([](Int v, const Lazy<Int>& r) { return v - r.force(); }, Int{0}, t), 90 - (10 - (5 - (30 - 70))));
  EXPECT_THROW(static_cast<void>(minimum(IntMap<Int>())), FatalError);

  // Effects run in ascending signed key order; the shape is kept.
  auto st = traverseWithKey([](Int k, Int v) { return record(k, v * 2); }, t);
  auto [result, log] = runState(st, Log{});
  EXPECT_EQ(log, (Log{-9, -1, 0, 3, 7}));
  EXPECT_TRUE(result.valid());
  EXPECT_EQ(show(result), "fromList [(-9,180),(-1,20),(0,10),(3,60),(7,140)]");
  EXPECT_EQ(result.branchingBit(), t.branchingBit());

  auto st2 = traverse([](Int v) { return record(v, v); }, t);
  EXPECT_EQ(execState(st2, Log{}), (Log{90, 10, 5, 30, 70}));
  // One Nothing, for the value 5 in the middle of the map, makes the whole result Nothing. An
  // empty map has no element that could fail, so it still gives an engaged result.
  EXPECT_FALSE(traverse([](Int v) { return v == 5 ? Maybe<Int>() : Maybe<Int>(v); }, t).has_value());
  auto empty = traverse([](Int v) { return Maybe<Int>(v); }, IntMap<Int>());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(IntMap, DeepEvaluation) {
  int calls = 0;
  IntMap<Int> t = fmap(
      [&calls](Int v) {
        ++calls;
        return v;
      },
      IntMap<Int>{{-4, 1}, {9, 2}, {0, 3}});
  // fmap left three deferred values; rnf forces each of them, so the counter reaches 3 without any
  // lookup.
  rnf(t);
  EXPECT_EQ(calls, 3);
  EXPECT_THROW(rnf(insert(5, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("deep"); }), t)),
               std::runtime_error);
}

TEST(IntMap, VersionsSharedBetweenThreads) {
  IntMap<Int> shared;
  // Stores i under 3 * i, so the keys are the multiples of 3 from -1500 to 1497 and a reader can
  // compute the expected value as k / 3.
  for (Int i = -500; i < 500; ++i) shared = insert(i * 3, i, shared);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&shared, &failures, w] {
      std::mt19937_64 g(static_cast<std::uint64_t>(w));
      IntMap<Int> mine = shared;
      for (int step = 0; step < 20000; ++step) {
        Int k = static_cast<Int>(g() % 3000) - 1500;
        mine = (g() % 2) ? insert(k, w, mine) : remove(k, mine);
        if (step % 1000 == 0) mine = shared;  // drop the private version
        // Rounds k toward zero to a multiple of 3, so 7 looks up 6 and -7 looks up -6. The
        // comparison is made when k is itself a multiple: -9 must give -3.
        auto v = lookup(k - k % 3, shared);
        if (k % 3 == 0 && k >= -1500 && k < 1500 && v != Just(k / 3)) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(shared.size(), 1000);
  EXPECT_TRUE(shared.valid());
}
