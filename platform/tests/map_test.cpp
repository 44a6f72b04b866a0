/*
 * Checks the persistent ordered Map by applying the same operations to a std::map and comparing
 * validity, size and entries. The two helpers carry that comparison: one builds a Map from a
 * model, the other asserts that both agree. Further tests pin down user-defined key orders, text
 * form and comparison, deferred values, fold order, traversal and large sizes. The last test moves
 * Map and IntMap values between threads, with a mutex and condition variable guarding the queue
 * between them.
 */
#include <gtest/gtest.h>
#include <scale.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/int_map.hpp"
#include "platform/map.hpp"
#include "platform/show.hpp"
#include "state_log.hpp"

using namespace platform;

namespace {

using M = Map<Int, Int>;

// The ASSERT macros return from this helper only, so after a failure the calling test carries on
// with its next statement.
void expectSame(const M& t, const std::map<Int, Int>& m) {
  ASSERT_TRUE(t.valid());
  ASSERT_EQ(t.size(), static_cast<Int>(m.size()));
  ASSERT_EQ((std::vector<std::pair<Int, Int>>(t.begin(), t.end())),
            (std::vector<std::pair<Int, Int>>(m.begin(), m.end())));
}

// The model is walked in ascending key order, so the Map is built by ascending inserts.
M fromModel(const std::map<Int, Int>& m) {
  M t;
  for (auto [k, v] : m) t = insert(k, v, t);
  return t;
}

}  // namespace

// Old versions are kept next to full copies of the model, which shows whether a later update
// altered nodes that an older Map still uses.
TEST(Map, RandomOperationsAgainstStdMapAndPersistence) {
  std::mt19937_64 g(5);
  M t;
  std::map<Int, Int> m;
  std::vector<std::pair<M, std::map<Int, Int>>> history;
  for (int step = 0; step < 6000; ++step) {
    // Keys run from -200 to 199, few enough over 6000 steps that hits, misses and overwrites all
    // come up often.
    Int k = static_cast<Int>(g() % 400) - 200;
    Int v = static_cast<Int>(g() % 1000);
    switch (g() % 6) {
      case 0:
      case 1:
        t = insert(k, v, t);
        m[k] = v;
        break;
      case 2:
        t = remove(k, t);
        m.erase(k);
        break;
      case 3: {
        auto it = m.find(k);
        auto r = lookup(k, t);
        ASSERT_EQ(r.has_value(), it != m.end());
        ASSERT_EQ(member(k, t), it != m.end());
        if (r) {
          EXPECT_EQ(*r, it->second);
        }
        break;
      }
      case 4: {  // split at k and link back with a new value at k
        auto [l, found, r] = splitLookup(k, t);
        auto it = m.find(k);
        ASSERT_EQ(found.has_value(), it != m.end());
        // lower_bound and upper_bound leave k itself out of both halves, matching splitLookup,
        // which reports the value at k separately.
        std::map<Int, Int> ml(m.begin(), m.lower_bound(k)), mr(m.upper_bound(k), m.end());
        expectSame(l, ml);
        expectSame(r, mr);
        // Neither half holds k, so link's order rule is met whether or not k was present, and the
        // result maps k to v just as the model does.
        t = M::link(k, v, l, r);
        m[k] = v;
        break;
      }
      case 5: {  // link with a part of any size beyond every key, on either side
        // Limits growth: one pass adds at most 199 keys plus base. The break leaves only the
        // switch, so the comparison after it still runs.
        if (m.size() > 500) break;
        bool above = g() % 2 == 0;
        // One step outside the present keys: with a largest key of 120, base is 121 and the other
        // part starts at 122. An empty map uses 0.
        Int base = m.empty() ? 0 : above ? m.rbegin()->first + 1 : m.begin()->first - 1;
        // One draw in three gives up to 199 keys, the others 0 to 3, so link meets empty, tiny and
        // large parts against whatever size t has.
        Int n = static_cast<Int>(g() % 3 == 0 ? g() % 200 : g() % 4);
        std::map<Int, Int> mo;
        for (Int i = 0; i < n; ++i) mo[above ? base + 1 + i : base - 1 - i] = i;
        M other = fromModel(mo);
        // link takes the smaller keys first, so the two parts swap places when the new keys lie
        // below.
        t = above ? M::link(base, v, t, other) : M::link(base, v, other, t);
        m[base] = v;
        // std::map::insert would keep the old value of a present key, but these keys are all new,
        // so the whole part goes in.
        m.insert(mo.begin(), mo.end());
        break;
      }
    }
    expectSame(t, m);
    if (step % 89 == 0) history.emplace_back(t, m);
  }
  // Checked only after the last step, when each kept version has had later updates made from it.
  for (auto& [old, om] : history) expectSame(old, om);
}

// The middle key must lie strictly between the parts: 5 equals the left maximum, 7 equals the
// right minimum, 9 is past it, and 6 fits.
TEST(Map, LinkRefusesKeysOutOfOrder) {
  M l{{1, 1}, {5, 5}}, r{{7, 7}};
  EXPECT_THROW(static_cast<void>(M::link(5, 0, l, r)), FatalError);
  EXPECT_THROW(static_cast<void>(M::link(7, 0, l, r)), FatalError);
  EXPECT_THROW(static_cast<void>(M::link(9, 0, l, r)), FatalError);
  EXPECT_EQ(show(M::link(6, 0, l, r)), "fromList [(1,1),(5,5),(6,0),(7,7)]");
}

namespace {

// Key orders given as Ord tables of the user's own.
struct Descending {
  // The qualification matters: a plain compare would find this member first and call itself
  // without end. Swapping the arguments reverses the order.
  static Ordering compare(const Int& a, const Int& b) { return platform::compare(b, a); }
};
// "B" and "b" are one key.
struct CaseBlind {
  // Compares in both directions and yields EQ when neither string comes first, as with "B" and
  // "b".
  static Ordering compare(const std::string& a, const std::string& b) {
    // The unsigned char parameter keeps negative char values away from std::tolower, for which
    // they are undefined.
    auto lower = [](unsigned char c) { return std::tolower(c); };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); })
               ? Ordering::LT
           : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                          [&](char x, char y) { return lower(x) < lower(y); })
               ? Ordering::GT
               : Ordering::EQ;
  }
};

}  // namespace

TEST(Map, KeyOrderFromAnOrdTableOfTheUsers) {
  using D = Map<Int, Int, Descending>;
  std::mt19937_64 g(11);
  D t;
  // std::greater gives the model the same descending order, so its iteration and lower_bound line
  // up with the Map's.
  std::map<Int, Int, std::greater<Int>> m;
  for (int step = 0; step < 3000; ++step) {
    Int k = static_cast<Int>(g() % 300) - 150;
    switch (g() % 4) {
      case 0:
        t = remove(k, t);
        m.erase(k);
        break;
      case 1: {
        auto [lo, found, hi] = splitLookup(k, t);
        ASSERT_EQ(found.has_value(), m.count(k) == 1);
        ASSERT_TRUE(lo.valid() && hi.valid());
        // Counts the model's keys that come before k in this order, that is, the numerically
        // greater ones.
        ASSERT_EQ(lo.size(), static_cast<Int>(std::distance(m.begin(), m.lower_bound(k))));
        if (!lo.empty()) {
          ASSERT_GT(keys(lo).back(), k);  // "below" in this order: greater
        }
        if (!hi.empty()) {
          ASSERT_LT(keys(hi).front(), k);
        }
        break;
      }
      // Two of the four draws insert, and the step number as value makes each overwrite visible.
      default: t = insert(k, step, t); m[k] = step;
    }
  }
  ASSERT_TRUE(t.valid());
  EXPECT_EQ((std::vector<std::pair<Int, Int>>(t.begin(), t.end())),
            (std::vector<std::pair<Int, Int>>(m.begin(), m.end())));
  // Numerically ascending parts are out of order under Descending and are refused; the next line
  // passes them the other way round.
  EXPECT_THROW(static_cast<void>(D::link(0, 0, D{{-1, 0}}, D{{1, 0}})), FatalError);
  EXPECT_EQ(show(D::link(0, 0, D{{1, 1}}, D{{-1, -1}})), "fromList [(1,1),(0,0),(-1,-1)]");
  EXPECT_LT((D{{2, 0}}), (D{{1, 0}}));  // keys compare in the map's own order

  // Keys equal under the table are one key; the later insertion's key and value win.
  using C = Map<std::string, Int, CaseBlind>;
  C c{{"b", 1}, {"A", 2}, {"B", 3}, {"c", 4}};
  EXPECT_EQ(show(c), "fromList [(\"A\",2),(\"B\",3),(\"c\",4)]");
  EXPECT_EQ(lookup("a", c), Just(Int{2}));
  EXPECT_EQ(show(remove("C", c)), "fromList [(\"A\",2),(\"B\",3)]");
  EXPECT_EQ(show(fmap([](Int v) { return v * 10; }, c)), "fromList [(\"A\",20),(\"B\",30),(\"c\",40)]");
  C other{{"b", 100}, {"Z", 0}};
  // Only "b" and "B" match across the maps: 3 + 100 = 103, shown under the first map's key "B".
  EXPECT_EQ(show(intersectionWith([](Int x, Int y) { return x + y; }, c, other)), "fromList [(\"B\",103)]");
}

// Three keys put the middle one at the root with a leaf on each side. Asking an empty map for its
// key raises FatalError.
TEST(Map, NodeStructure) {
  M t{{2, 20}, {1, 10}, {3, 30}};
  EXPECT_EQ(t.key(), 2);
  EXPECT_EQ(*t.value(), 20);
  EXPECT_EQ(t.left().key(), 1);
  EXPECT_EQ(t.right().key(), 3);
  EXPECT_TRUE(t.left().left().empty());
  EXPECT_THROW(static_cast<void>(M().key()), FatalError);
}

TEST(Map, TextFormEqualityAndOrdering) {
  Map<std::string, Int> s{{"b", 2}, {"a", -1}};
  EXPECT_EQ(show(s), "fromList [(\"a\",-1),(\"b\",2)]");
  EXPECT_EQ(show(M()), "fromList []");
  EXPECT_EQ(show(Just(M{{1, 1}})), "Just (fromList [(1,1)])");
  // a and b hold the same entries listed in different orders, so equality must not depend on that
  // order.
  M a{{1, 1}, {2, 2}}, b{{2, 2}, {1, 1}}, c{{1, 1}, {2, 3}}, d{{1, 1}}, e{{0, 9}, {5, 5}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_LT(a, c);
  EXPECT_LT(d, a);  // a prefix is smaller
  EXPECT_LT(e, d);  // keys compare first
  EXPECT_GT(c, b);
  EXPECT_EQ(M() <=> M(), std::weak_ordering::equivalent);
}

// Up to 59 draws from 100 keys: repeats overwrite, so a map may have fewer entries than draws, and
// either may be empty.
TEST(Map, MappingsAndIntersectionsAgainstModel) {
  std::mt19937_64 g(17);
  for (int round = 0; round < 150; ++round) {
    std::map<Int, Int> a, b;
    int na = static_cast<int>(g() % 60), nb = static_cast<int>(g() % 60);
    for (int i = 0; i < na; ++i) a[static_cast<Int>(g() % 100)] = static_cast<Int>(g() % 100);
    for (int i = 0; i < nb; ++i) b[static_cast<Int>(g() % 100)] = static_cast<Int>(g() % 100);
    M ta = fromModel(a), tb = fromModel(b);
    int calls = 0;
    // The factor 1000 exposes swapped operands: k=3, x=2, y=5 gives 2008, but 5005 the other way
    // round.
    auto r = intersectionWithKey(
        [&calls](Int k, Int x, Int y) {
          ++calls;
          return k + x * 1000 + y;
        },
        ta, tb);
    EXPECT_EQ(calls, 0);  // deferred
    std::map<Int, Int> want;
    for (auto [k, x] : a)
      if (b.count(k)) want[k] = k + x * 1000 + b[k];
    expectSame(r, want);
    auto r2 = intersectionWith([](Int x, Int y) { return x - y; }, ta, tb);
    ASSERT_TRUE(r2.valid());
    EXPECT_EQ(keys(r2), keys(r));

    // Whether a key stays depends on the function's result, so the function runs while the map is
    // built and seen is full before any value is read.
    std::vector<Int> seen;
    auto mm = mapMaybeWithKey(
        [&seen](Int k, Int v) -> Maybe<Int> {
          seen.push_back(k);
          if (v % 3 == 0) return Nothing;
          return v * 2;
        },
        ta);
    std::map<Int, Int> wantMM;
    std::vector<Int> order;
    for (auto [k, v] : a) {
      order.push_back(k);
      if (v % 3 != 0) wantMM[k] = v * 2;
    }
    EXPECT_EQ(seen, order);  // ascending key order
    expectSame(mm, wantMM);
    auto mk = mapWithKey([](Int k, Int v) { return k - v; }, ta);
    ASSERT_TRUE(mk.valid());
    // The values in mk are already k - v, so k=2, v=5 adds 14 - 3 = 11 to the sum.
    Int sum = foldlWithKey_([](Int acc, Int k, Int v) { return acc + k * 7 + v; }, Int{0}, mk);
    Int wantSum = 0;
    for (auto [k, v] : a) wantSum += k * 7 + (k - v);
    EXPECT_EQ(sum, wantSum);
  }
}

TEST(Map, ValuesAreDeferred) {
  int calls = 0;
  M t{{1, 1}, {2, 2}, {3, 3}};
  auto f = fmap(
      [&calls](Int v) {
        ++calls;
        return v * 10;
      },
      t);
  // The throwing value acts as a probe: insert, size and keys must all succeed without evaluating
  // it, while lookup must raise its error.
  auto bad = insert(4, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("bad"); }), t);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(bad.size(), 4);
  EXPECT_EQ(keys(bad), (std::vector<Int>{1, 2, 3, 4}));
  EXPECT_THROW(static_cast<void>(lookup(4, bad)), std::runtime_error);
  EXPECT_TRUE(lookupLazy(4, bad).has_value());  // the stored value, not evaluated
  EXPECT_EQ(lookup(2, f), Just(Int{20}));
  // Only the value at key 2 has been computed; those at 1 and 3 are still deferred.
  EXPECT_EQ(calls, 1);
  // A Lazy result of mapMaybeWithKey stays deferred.
  auto kept = mapMaybeWithKey(
      [](Int, Int) -> Maybe<Lazy<Int>> {
        return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("unused"); });
      },
      t);
  // The Maybe alone decides that a key stays, so three entries exist although forcing any of their
  // values throws.
  EXPECT_EQ(kept.size(), 3);
  EXPECT_THROW(lookupLazy(1, kept)->force(), std::runtime_error);
}

TEST(Map, FoldsInAscendingOrder) {
  M t{{5, 50}, {-2, -20}, {9, 90}, {0, 0}};
  std::vector<Int> want{-2, 0, 5, 9};
  // Puts its own key in front of the folded remainder, which gives ascending order.
  std::vector<Int> viaFoldr = foldrWithKey(
      [](Int k, Int, const Lazy<std::vector<Int>>& rest) {
        std::vector<Int> r{k};
        r.insert(r.end(), rest->begin(), rest->end());
        return r;
      },
      Lazy<std::vector<Int>>(std::vector<Int>{}), t);
  EXPECT_EQ(viaFoldr, want);
  std::vector<Int> viaList;
  for (const auto& p : toListWithKey(t)) viaList.push_back(p.first);
  EXPECT_EQ(viaList, want);
  int visited = 0;
  // Values arrive as -20, 0, 50; at 50 the function returns without forcing rest, so 90 is never
  // visited and the count is 3.
  Int firstPositive = foldr(
      [&visited](Int v, const Lazy<Int>& rest) {
        ++visited;
        return v > 0 ? v : rest.force();
      },
      Lazy<Int>(-1), t);
  EXPECT_EQ(firstPositive, 50);
  EXPECT_EQ(visited, 3);
  // The accumulator goes -20, -40, -30, 30, a result that depends on visiting order.
  EXPECT_EQ(foldl_([](Int a, Int v) { return a * 2 + v; }, Int{0}, t), ((-20 * 2 + 0) * 2 + 50) * 2 + 90);
}

TEST(Map, MillionKeys) {
  const Int n = test_support::scaled(1000000);
  M t;
  for (Int i = 0; i < n; ++i) t = insert(i, i, t);  // ascending: the hardest order for balance
  EXPECT_EQ(t.size(), n);
  EXPECT_TRUE(t.valid());
  // Keys are 0 to n - 1, so n / 3 is present and exactly n / 3 keys lie below it.
  auto [l, found, r] = splitLookup(n / 3, t);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(l.size(), n / 3);
  M back = M::link(n / 3, -1, l, r);
  EXPECT_TRUE(back.valid());
  EXPECT_EQ(lookup(n / 3, back), Just(Int{-1}));
  M odd = mapMaybeWithKey(
      [](Int k, Int v) -> Maybe<Int> {
        if (k % 2 == 0) return Nothing;
        return v;
      },
      t);
  EXPECT_TRUE(odd.valid());
  EXPECT_EQ(odd.size(), n / 2);
  auto inter = intersectionWith([](Int a, Int b) { return a + b; }, t, odd);
  EXPECT_EQ(inter.size(), n / 2);
  EXPECT_EQ(lookup(7, inter), Just(Int{14}));
  M fewer = t;
  // Removes multiples of 3 from a second handle; the sum over t below shows that t still has its
  // full content.
  for (Int i = 0; i < n; i += 3) fewer = remove(i, fewer);
  EXPECT_TRUE(fewer.valid());
  EXPECT_EQ(foldl_([](Int a, Int v) { return a + v; }, Int{0}, t), n * (n - 1) / 2);
  // Through the lazy list and the interface defaults, without deep recursion.
  EXPECT_EQ(platform::length(toListWithKey(t)), n);
  EXPECT_EQ(sum(t), n * (n - 1) / 2);
  // Holds for even n, where the largest key, n - 1, is odd and so was kept.
  EXPECT_EQ(maximum(odd), n - 1);
}

using test_support::Log;
using test_support::record;

TEST(Map, InterfaceTables) {
  M t;
  for (Int k : {5, -3, 8, 1, 0, 12, -7}) t = insert(k, k * 10, t);
  EXPECT_EQ(show(fmap([](Int v) { return v / 10; }, t)), "fromList [(-7,-7),(-3,-3),(0,0),(1,1),(5,5),(8,8),(12,12)]");
  EXPECT_EQ(toList(t).toVector(), (std::vector<Int>{-70, -30, 0, 10, 50, 80, 120}));
  EXPECT_EQ(sum(t), 160);
  EXPECT_EQ(length(t), 7);
  EXPECT_EQ(minimum(t), -70);

  // The log lists keys in the order visited, and the new values are v + k: 80 + 8 = 88 at key 8.
  auto st = traverseWithKey([](Int k, Int v) { return record(k, v + k); }, t);
  auto [result, log] = runState(st, Log{});
  EXPECT_EQ(log, (Log{-7, -3, 0, 1, 5, 8, 12}));
  EXPECT_TRUE(result.valid());
  EXPECT_EQ(result.key(), t.key());  // same shape
  EXPECT_EQ(keys(result), keys(t));
  EXPECT_EQ(lookup(8, result), Just(Int{88}));
  // The value 0 stored under key 0 yields an empty Maybe, which makes the whole traversal empty.
  EXPECT_FALSE(traverse([](Int v) { return v == 0 ? Maybe<Int>() : Maybe<Int>(v); }, t).has_value());
  auto ok = traverse([](Int v) { return Maybe<Int>(v); }, t);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, t);
}

// rnf must force the values that fmap left deferred, one call each, and let an error from a stored
// value through.
TEST(Map, DeepEvaluation) {
  int calls = 0;
  Map<std::string, Int> t = fmap(
      [&calls](Int v) {
        ++calls;
        return v;
      },
      Map<std::string, Int>{{"b", 1}, {"a", 2}});
  rnf(t);
  EXPECT_EQ(calls, 2);
  EXPECT_THROW(rnf(insert("c", Lazy<Int>::defer([]() -> Int { throw std::runtime_error("deep"); }), t)),
               std::runtime_error);
}

// Nodes come from per-thread free lists: maps made on one thread and dropped on another, maps
// that outlive the thread that made them, and a thread's own maps dropped as it ends.
TEST(Map, NodesMadeAndDroppedOnDifferentThreads) {
  struct Both {
    M map;
    IntMap<Int> intMap;
    Int n;
  };
  // Key i * 7 + salt holds i, so salt maps to 0 and the last key to n - 1.
  auto make = [](Int n, Int salt) {
    Both b{M(), IntMap<Int>(), n};
    for (Int i = 0; i < n; ++i) {
      b.map = insert(i * 7 + salt, i, b.map);
      b.intMap = insert(i * 7 + salt, i, b.intMap);
    }
    return b;
  };
  // The values 0 to n - 1 add up to n * (n - 1) / 2. Needs n of at least 1, since the key salt is
  // looked up.
  auto intact = [](const Both& b, Int salt) {
    Int expected = b.n * (b.n - 1) / 2;
    return b.map.valid() && b.intMap.valid() && b.map.size() == b.n && b.intMap.size() == b.n &&
           foldlWithKey_([](Int z, Int, Int v) { return z + v; }, Int{0}, b.map) == expected &&
           foldlWithKey_([](Int z, Int, Int v) { return z + v; }, Int{0}, b.intMap) == expected &&
           lookup(salt, b.map) == Just(Int{0}) && lookup((b.n - 1) * 7 + salt, b.intMap) == Just(b.n - 1);
  };

  // A producer hands every version to a consumer, which checks and drops it.
  std::mutex m;
  // The mutex guards queue and done. bad belongs to the consumer until it is joined.
  std::condition_variable cv;
  std::deque<Both> queue;
  bool done = false;
  int bad = 0;
  std::thread consumer([&] {
    for (;;) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return done || !queue.empty(); });
      // An empty queue after the wait means done is set, so the consumer leaves only once
      // everything queued has been handled.
      if (queue.empty()) return;
      Both b = std::move(queue.front());
      queue.pop_front();
      // Checking and dropping b happen outside the lock, so the producer can go on making and
      // queueing maps meanwhile.
      lock.unlock();
      if (!intact(b, 3)) ++bad;
    }
  });
  std::thread producer([&] {
    for (Int round = 0; round < 300; ++round) {
      Both b = make(50 + round % 200, 3);
      std::lock_guard<std::mutex> lock(m);
      queue.push_back(std::move(b));
      cv.notify_one();
    }
  });
  producer.join();
  {
    // Set after the producer is joined, so nothing is pushed later, and under the lock, so the
    // consumer cannot miss it between testing and sleeping.
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  consumer.join();
  EXPECT_EQ(bad, 0);

  // Maps outlive the threads that made them; each thread also drops a map of its own as it ends.
  std::vector<Both> kept(8);
  // Each thread writes only its own slot and kept is not resized while they run, so no lock is
  // needed.
  std::vector<std::thread> makers;
  for (std::size_t t = 0; t < kept.size(); ++t)
    makers.emplace_back([&kept, &make, t] {
      // Destroyed at thread exit, which makes this map's nodes go back while the thread is
      // shutting down.
      thread_local Both own{M(), IntMap<Int>(), 0};
      own = make(2000, 5);
      kept[t] = make(1000 + static_cast<Int>(t), static_cast<Int>(t));
    });
  for (auto& t : makers) t.join();
  for (std::size_t t = 0; t < kept.size(); ++t) EXPECT_TRUE(intact(kept[t], static_cast<Int>(t))) << t;
  // Drops the maps on the main thread after their makers have ended.
  kept.clear();
  EXPECT_TRUE(intact(make(5000, 1), 1));  // blocks given back by the ended threads are reused
}
