#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/map.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

using M = Map<Int, Int>;

void expectSame(const M& t, const std::map<Int, Int>& m) {
  ASSERT_TRUE(t.valid());
  ASSERT_EQ(t.size(), static_cast<Int>(m.size()));
  ASSERT_EQ(t.toAscList(), (std::vector<std::pair<Int, Int>>(m.begin(), m.end())));
}

M fromModel(const std::map<Int, Int>& m) {
  M t;
  for (auto [k, v] : m) t = t.insert(k, v);
  return t;
}

}  // namespace

TEST(Map, RandomOperationsAgainstStdMapAndPersistence) {
  std::mt19937_64 g(5);
  M t;
  std::map<Int, Int> m;
  std::vector<std::pair<M, std::map<Int, Int>>> history;
  for (int step = 0; step < 6000; ++step) {
    Int k = static_cast<Int>(g() % 400) - 200;
    Int v = static_cast<Int>(g() % 1000);
    switch (g() % 6) {
      case 0:
      case 1:
        t = t.insert(k, v);
        m[k] = v;
        break;
      case 2:
        t = t.erase(k);
        m.erase(k);
        break;
      case 3: {
        auto it = m.find(k);
        auto r = t.lookup(k);
        ASSERT_EQ(r.has_value(), it != m.end());
        ASSERT_EQ(t.member(k), it != m.end());
        if (r) {
          EXPECT_EQ(r->force(), it->second);
        }
        break;
      }
      case 4: {  // split at k and link back with a new value at k
        auto [l, found, r] = t.splitLookup(k);
        auto it = m.find(k);
        ASSERT_EQ(found.has_value(), it != m.end());
        std::map<Int, Int> ml(m.begin(), m.lower_bound(k)), mr(m.upper_bound(k), m.end());
        expectSame(l, ml);
        expectSame(r, mr);
        t = M::link(k, v, l, r);
        m[k] = v;
        break;
      }
      case 5: {  // link with a part of any size beyond every key, on either side
        if (m.size() > 500) break;
        bool above = g() % 2 == 0;
        Int base = m.empty() ? 0 : above ? m.rbegin()->first + 1 : m.begin()->first - 1;
        Int n = static_cast<Int>(g() % 3 == 0 ? g() % 200 : g() % 4);
        std::map<Int, Int> mo;
        for (Int i = 0; i < n; ++i) mo[above ? base + 1 + i : base - 1 - i] = i;
        M other = fromModel(mo);
        t = above ? M::link(base, v, t, other) : M::link(base, v, other, t);
        m[base] = v;
        m.insert(mo.begin(), mo.end());
        break;
      }
    }
    expectSame(t, m);
    if (step % 89 == 0) history.emplace_back(t, m);
  }
  for (auto& [old, om] : history) expectSame(old, om);
}

TEST(Map, LinkRefusesKeysOutOfOrder) {
  M l{{1, 1}, {5, 5}}, r{{7, 7}};
  EXPECT_THROW(M::link(5, 0, l, r), FatalError);
  EXPECT_THROW(M::link(7, 0, l, r), FatalError);
  EXPECT_THROW(M::link(9, 0, l, r), FatalError);
  EXPECT_EQ(show(M::link(6, 0, l, r)), "fromList [(1,1),(5,5),(6,0),(7,7)]");
}

TEST(Map, NodeStructure) {
  M t{{2, 20}, {1, 10}, {3, 30}};
  EXPECT_EQ(t.key(), 2);
  EXPECT_EQ(*t.value(), 20);
  EXPECT_EQ(t.left().key(), 1);
  EXPECT_EQ(t.right().key(), 3);
  EXPECT_TRUE(t.left().left().null());
  EXPECT_THROW(M().key(), FatalError);
}

TEST(Map, TextFormEqualityAndOrdering) {
  Map<std::string, Int> s{{"b", 2}, {"a", -1}};
  EXPECT_EQ(show(s), "fromList [(\"a\",-1),(\"b\",2)]");
  EXPECT_EQ(show(M()), "fromList []");
  EXPECT_EQ(show(Just(M{{1, 1}})), "Just (fromList [(1,1)])");
  M a{{1, 1}, {2, 2}}, b{{2, 2}, {1, 1}}, c{{1, 1}, {2, 3}}, d{{1, 1}}, e{{0, 9}, {5, 5}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_LT(a, c);
  EXPECT_LT(d, a);  // a prefix is smaller
  EXPECT_LT(e, d);  // keys compare first
  EXPECT_GT(c, b);
  EXPECT_EQ(M() <=> M(), std::weak_ordering::equivalent);
}

TEST(Map, MappingsAndIntersectionsAgainstModel) {
  std::mt19937_64 g(17);
  for (int round = 0; round < 150; ++round) {
    std::map<Int, Int> a, b;
    int na = static_cast<int>(g() % 60), nb = static_cast<int>(g() % 60);
    for (int i = 0; i < na; ++i) a[static_cast<Int>(g() % 100)] = static_cast<Int>(g() % 100);
    for (int i = 0; i < nb; ++i) b[static_cast<Int>(g() % 100)] = static_cast<Int>(g() % 100);
    M ta = fromModel(a), tb = fromModel(b);
    int calls = 0;
    auto r = ta.intersectionWithKey(
        [&calls](Int k, Int x, Int y) {
          ++calls;
          return k + x * 1000 + y;
        },
        tb);
    EXPECT_EQ(calls, 0);  // deferred
    std::map<Int, Int> want;
    for (auto [k, x] : a)
      if (b.count(k)) want[k] = k + x * 1000 + b[k];
    expectSame(r, want);
    auto r2 = ta.intersectionWith([](Int x, Int y) { return x - y; }, tb);
    ASSERT_TRUE(r2.valid());
    EXPECT_EQ(r2.keys(), r.keys());

    std::vector<Int> seen;
    auto mm = ta.mapMaybeWithKey([&seen](Int k, Int v) -> Maybe<Int> {
      seen.push_back(k);
      if (v % 3 == 0) return Nothing;
      return v * 2;
    });
    std::map<Int, Int> wantMM;
    std::vector<Int> order;
    for (auto [k, v] : a) {
      order.push_back(k);
      if (v % 3 != 0) wantMM[k] = v * 2;
    }
    EXPECT_EQ(seen, order);  // ascending key order
    expectSame(mm, wantMM);
    auto mk = ta.mapWithKey([](Int k, Int v) { return k - v; });
    ASSERT_TRUE(mk.valid());
    Int sum = mk.foldlWithKey_([](Int acc, Int k, Int v) { return acc + k * 7 + v; }, Int{0});
    Int wantSum = 0;
    for (auto [k, v] : a) wantSum += k * 7 + (k - v);
    EXPECT_EQ(sum, wantSum);
  }
}

TEST(Map, ValuesAreDeferred) {
  int calls = 0;
  M t{{1, 1}, {2, 2}, {3, 3}};
  auto f = t.fmap([&calls](Int v) {
    ++calls;
    return v * 10;
  });
  auto bad = t.insert(4, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("bad"); }));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bad.size(), 4);
  EXPECT_EQ(bad.keys(), (std::vector<Int>{1, 2, 3, 4}));
  EXPECT_THROW(bad.find(4)->force(), std::runtime_error);
  EXPECT_EQ(**f.find(2), 20);
  EXPECT_EQ(calls, 1);
  // A Lazy result of mapMaybeWithKey stays deferred.
  auto kept = t.mapMaybeWithKey([](Int, Int) -> Maybe<Lazy<Int>> {
    return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("unused"); });
  });
  EXPECT_EQ(kept.size(), 3);
  EXPECT_THROW(kept.find(1)->force(), std::runtime_error);
}

TEST(Map, FoldsInAscendingOrder) {
  M t{{5, 50}, {-2, -20}, {9, 90}, {0, 0}};
  std::vector<Int> want{-2, 0, 5, 9};
  std::vector<Int> viaFoldr = t.foldrWithKey<std::vector<Int>>(
      [](Int k, Int, const Lazy<std::vector<Int>>& rest) {
        std::vector<Int> r{k};
        r.insert(r.end(), rest->begin(), rest->end());
        return r;
      },
      Lazy<std::vector<Int>>(std::vector<Int>{}));
  EXPECT_EQ(viaFoldr, want);
  std::vector<Int> viaList;
  for (const auto& p : t.toList()) viaList.push_back(p.first);
  EXPECT_EQ(viaList, want);
  int visited = 0;
  Int firstPositive = t.foldr<Int>(
      [&visited](Int v, const Lazy<Int>& rest) {
        ++visited;
        return v > 0 ? v : rest.force();
      },
      Lazy<Int>(-1));
  EXPECT_EQ(firstPositive, 50);
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(t.foldl_([](Int a, Int v) { return a * 2 + v; }, Int{0}), ((-20 * 2 + 0) * 2 + 50) * 2 + 90);
}

TEST(Map, MillionKeys) {
  const Int n = 1000000;
  M t;
  for (Int i = 0; i < n; ++i) t = t.insert(i, i);  // ascending: the hardest order for balance
  EXPECT_EQ(t.size(), n);
  EXPECT_TRUE(t.valid());
  auto [l, found, r] = t.splitLookup(n / 3);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(l.size(), n / 3);
  M back = M::link(n / 3, -1, l, r);
  EXPECT_TRUE(back.valid());
  EXPECT_EQ(**back.find(n / 3), -1);
  M odd = t.mapMaybeWithKey([](Int k, Int v) -> Maybe<Int> {
    if (k % 2 == 0) return Nothing;
    return v;
  });
  EXPECT_TRUE(odd.valid());
  EXPECT_EQ(odd.size(), n / 2);
  auto inter = t.intersectionWith([](Int a, Int b) { return a + b; }, odd);
  EXPECT_EQ(inter.size(), n / 2);
  EXPECT_EQ(**inter.find(7), 14);
  M fewer = t;
  for (Int i = 0; i < n; i += 3) fewer = fewer.erase(i);
  EXPECT_TRUE(fewer.valid());
  EXPECT_EQ(t.foldl_([](Int a, Int v) { return a + v; }, Int{0}), n * (n - 1) / 2);
  // Through the lazy list and the interface defaults, without deep recursion.
  EXPECT_EQ(platform::length(t.toList()), n);
  EXPECT_EQ(sum(t), n * (n - 1) / 2);
  EXPECT_EQ(maximum(odd), n - 1);
}

namespace {
using Log = std::vector<Int>;
State<Log, Int> record(Int x, Int result) {
  return {[x, result](Log s) {
    s.push_back(x);
    return std::pair<Int, Log>(result, std::move(s));
  }};
}
}  // namespace

TEST(Map, InterfaceTables) {
  M t;
  for (Int k : {5, -3, 8, 1, 0, 12, -7}) t = t.insert(k, k * 10);
  EXPECT_EQ(show(fmap([](Int v) { return v / 10; }, t)), "fromList [(-7,-7),(-3,-3),(0,0),(1,1),(5,5),(8,8),(12,12)]");
  EXPECT_EQ(toList(t).toVector(), (std::vector<Int>{-70, -30, 0, 10, 50, 80, 120}));
  EXPECT_EQ(sum(t), 160);
  EXPECT_EQ(length(t), 7);
  EXPECT_EQ(minimum(t), -70);

  auto st = t.traverseWithKey([](Int k, Int v) { return record(k, v + k); });
  auto [result, log] = runState(st, Log{});
  EXPECT_EQ(log, (Log{-7, -3, 0, 1, 5, 8, 12}));
  EXPECT_TRUE(result.valid());
  EXPECT_EQ(result.key(), t.key());  // same shape
  EXPECT_EQ(result.keys(), t.keys());
  EXPECT_EQ(**result.find(8), 88);
  EXPECT_FALSE(traverse([](Int v) { return v == 0 ? Maybe<Int>() : Maybe<Int>(v); }, t).has_value());
  auto ok = traverse([](Int v) { return Maybe<Int>(v); }, t);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, t);
}

TEST(Map, DeepEvaluation) {
  int calls = 0;
  Map<std::string, Int> t = Map<std::string, Int>{{"b", 1}, {"a", 2}}.fmap([&calls](Int v) {
    ++calls;
    return v;
  });
  rnf(t);
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(rnf(t.insert("c", Lazy<Int>::defer([]() -> Int { throw std::runtime_error("deep"); }))),
               std::runtime_error);
}
