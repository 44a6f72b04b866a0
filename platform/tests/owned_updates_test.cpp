// Updates on an rvalue container against the copying forms, for every persistent container:
// the same result, and a container anyone else still holds (the whole of it, or subtrees shared
// with an older version) left as it was. 1e5 entries, so that the structures are deep.
#include <gtest/gtest.h>
#include <scale.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hash_map.hpp"
#include "platform/int_map.hpp"
#include "platform/map.hpp"
#include "platform/seq.hpp"

using namespace platform;

namespace {

constexpr Int entries = test_support::scaled(100000);
constexpr Int steps = 1000;

// Scattered keys: k * odd constant, some of them negative.
Int keyAt(Int i) {
  return static_cast<Int>(static_cast<std::uint64_t>(i) * 0x9e3779b97f4a7c15ULL >> 20) - (Int{1} << 42);
}

using Content = std::vector<std::pair<Int, Int>>;

// How the container given up to the rvalue update relates to the one the test keeps.
enum class Sharing { Alone, WholeShared, SubtreesShared };

template <class C>
struct Row {
  const char* name;
  std::function<C(const C&, Int)> copying;
  std::function<C(C&&, Int)> owning;
};

// For every row and every kind of sharing: `steps` updates through the copying form (one old
// version checked intact halfway) and through the rvalue form; the results agree, and the kept
// container is unchanged.
template <class C, class Fresh, class Touch, class Read>
void checkRows(const std::vector<Row<C>>& rows, Fresh fresh, Touch touch, Read read) {
  const C base = fresh();
  const Content baseContent = read(base);
  for (const auto& row : rows) {
    for (Sharing sharing : {Sharing::Alone, Sharing::WholeShared, Sharing::SubtreesShared}) {
      SCOPED_TRACE(std::string(row.name) + " sharing " + std::to_string(static_cast<int>(sharing)));
      C given = sharing == Sharing::Alone ? fresh() : sharing == Sharing::WholeShared ? base : touch(base);
      C copied = base;
      for (Int i = 0; i < steps; ++i) {
        C next = row.copying(copied, i);
        if (i == steps / 2) {
          const Content before = read(copied);
          ASSERT_EQ(read(row.copying(copied, i)), read(next));
          ASSERT_EQ(read(copied), before);
        }
        copied = std::move(next);
        given = row.owning(std::move(given), i);
      }
      ASSERT_EQ(read(given), read(copied));
      ASSERT_EQ(read(base), baseContent);
    }
  }
}

template <class M>
Content sortedPairs(const M& m) {
  Content r;
  for (const auto& [k, v] : m) r.emplace_back(k, v);
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace

TEST(OwnedUpdates, HashMap) {
  using M = HashMap<Int, Int>;
  auto fresh = [] {
    M m;
    for (Int i = 0; i < entries; ++i) m = insert(keyAt(i), i, std::move(m));
    return m;
  };
  // Same entries, the path to one key copied: the rest shared with m.
  auto touch = [](const M& m) { return insert(keyAt(0), 0, m); };
  auto plus = [](Int a, Int b) { return a + b; };
  auto twice = [](Int v) { return 2 * v; };
  // New keys, existing keys, and absent ones.
  auto fresh_ = [](Int i) { return keyAt(entries + i); };
  auto old_ = [](Int i) { return keyAt(i * 37 % entries); };
  std::vector<Row<M>> rows = {
      {"insert new", [&](const M& m, Int i) { return insert(fresh_(i), i, m); },
       [&](M&& m, Int i) { return insert(fresh_(i), i, std::move(m)); }},
      {"insert over", [&](const M& m, Int i) { return insert(old_(i), -i, m); },
       [&](M&& m, Int i) { return insert(old_(i), -i, std::move(m)); }},
      {"insert_", [&](const M& m, Int i) { return insert_(Hashable<Int>::hash(fresh_(i)), fresh_(i), i, m); },
       [&](M&& m, Int i) { return insert_(Hashable<Int>::hash(fresh_(i)), fresh_(i), i, std::move(m)); }},
      {"insertWith", [&](const M& m, Int i) { return insertWith(plus, old_(i), i, m); },
       [&](M&& m, Int i) { return insertWith(plus, old_(i), i, std::move(m)); }},
      {"adjust", [&](const M& m, Int i) { return adjust(twice, old_(i), m); },
       [&](M&& m, Int i) { return adjust(twice, old_(i), std::move(m)); }},
      {"adjust absent", [&](const M& m, Int i) { return adjust(twice, fresh_(i), m); },
       [&](M&& m, Int i) { return adjust(twice, fresh_(i), std::move(m)); }},
      {"remove", [&](const M& m, Int i) { return remove(old_(i), m); },
       [&](M&& m, Int i) { return remove(old_(i), std::move(m)); }},
  };
  checkRows<M>(rows, fresh, touch, [](const M& m) {
    EXPECT_EQ(static_cast<std::size_t>(m.size()), static_cast<std::size_t>(std::distance(m.begin(), m.end())));
    return sortedPairs(m);
  });
}

// Map and IntMap take the same rows; `over` is the update of a present key.
template <class M, class Over>
void checkOrderedMap(const char* overName, Over over) {
  auto fresh = [] {
    M m;
    for (Int i = 0; i < entries; ++i) m = insert(keyAt(i), i, std::move(m));
    return m;
  };
  auto touch = [](const M& m) { return insert(keyAt(0), 0, m); };
  auto fresh_ = [](Int i) { return keyAt(entries + i); };
  auto old_ = [](Int i) { return keyAt(i * 37 % entries); };
  std::vector<Row<M>> rows = {
      {"insert new", [&](const M& m, Int i) { return insert(fresh_(i), i, m); },
       [&](M&& m, Int i) { return insert(fresh_(i), i, std::move(m)); }},
      {overName, [&](const M& m, Int i) { return over(old_(i), -i, m); },
       [&](M&& m, Int i) { return over(old_(i), -i, std::move(m)); }},
      {"remove", [&](const M& m, Int i) { return remove(old_(i), m); },
       [&](M&& m, Int i) { return remove(old_(i), std::move(m)); }},
      {"remove absent", [&](const M& m, Int i) { return remove(fresh_(i), m); },
       [&](M&& m, Int i) { return remove(fresh_(i), std::move(m)); }},
  };
  checkRows<M>(rows, fresh, touch, [](const M& m) {
    EXPECT_TRUE(m.valid());
    return sortedPairs(m);
  });
}

TEST(OwnedUpdates, Map) {
  checkOrderedMap<Map<Int, Int>>("insert over",
                                 [](Int k, Int v, auto&& m) { return insert(k, v, std::forward<decltype(m)>(m)); });
}

TEST(OwnedUpdates, IntMap) {
  checkOrderedMap<IntMap<Int>>("insertStrict over",
                               [](Int k, Int v, auto&& m) { return insertStrict(k, v, std::forward<decltype(m)>(m)); });
}

TEST(OwnedUpdates, Seq) {
  using S = Seq<Int>;
  auto fresh = [] {
    S s;
    for (Int i = 0; i < entries; ++i) s = snoc(std::move(s), i);
    return s;
  };
  // Same elements, one path copied: the rest shared with s.
  auto touch = [](const S& s) { return update(entries / 3, index(s, entries / 3), s); };
  auto at = [](Int i) { return i * 37 % entries; };
  auto twice = [](Int v) { return 2 * v; };
  std::vector<Row<S>> rows = {
      {"snoc", [](const S& s, Int i) { return snoc(s, i); }, [](S&& s, Int i) { return snoc(std::move(s), i); }},
      {"cons", [](const S& s, Int i) { return cons(i, s); }, [](S&& s, Int i) { return cons(i, std::move(s)); }},
      {"update", [&](const S& s, Int i) { return update(at(i), -i, s); },
       [&](S&& s, Int i) { return update(at(i), -i, std::move(s)); }},
      {"update out of range", [&](const S& s, Int i) { return update(entries + i, -i, s); },
       [&](S&& s, Int i) { return update(entries + i, -i, std::move(s)); }},
      {"adjust", [&](const S& s, Int i) { return adjust(twice, at(i), s); },
       [&](S&& s, Int i) { return adjust(twice, at(i), std::move(s)); }},
  };
  checkRows<S>(rows, fresh, touch, [](const S& s) {
    EXPECT_TRUE(s.valid());
    Content r;
    Int i = 0;
    for (const Int& x : s) r.emplace_back(i++, x);
    EXPECT_EQ(i, s.size());
    return r;
  });
}

// Threads that each give up their own copy of one shared map: each first copies the shared path,
// then edits its own nodes; the shared map stays as it was. Each thread's result is dropped by
// another thread.
TEST(OwnedUpdates, CopiesGivenUpOnSeveralThreads) {
  using M = HashMap<Int, Int>;
  M base;
  for (Int i = 0; i < entries; ++i) base = insert(keyAt(i), i, std::move(base));
  const Content baseContent = sortedPairs(base);
  constexpr int threads = 4;
  std::vector<M> results(threads);
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] {
      M m = base;
      for (Int i = 0; i < steps; ++i) {
        m = insert(keyAt(entries + t * steps + i), i, std::move(m));
        m = remove(keyAt(i * 7 % entries), std::move(m));
      }
      results[static_cast<std::size_t>(t)] = std::move(m);
    });
  for (auto& th : ts) th.join();
  ts.clear();
  for (int t = 0; t < threads; ++t) {
    M expected = base;
    for (Int i = 0; i < steps; ++i) {
      expected = insert(keyAt(entries + t * steps + i), i, expected);
      expected = remove(keyAt(i * 7 % entries), expected);
    }
    ASSERT_EQ(sortedPairs(results[static_cast<std::size_t>(t)]), sortedPairs(expected));
  }
  for (int t = 0; t < threads; ++t)
    ts.emplace_back([&, t] { results[static_cast<std::size_t>((t + 1) % threads)] = M(); });
  for (auto& th : ts) th.join();
  ASSERT_EQ(sortedPairs(base), baseContent);
}
