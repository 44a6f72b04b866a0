// Hash-map alignment, zips and unzips: the edge cases, a model over random maps with keys whose
// hashes collide, the result's node shape and walk order, evaluation, and a million entries.
#include <gtest/gtest.h>
#include <scale.hpp>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Data/Zipwide/Indexed.hpp"
#include "colliding_key.hpp"
#include "hash_map_shape.hpp"
#include "zipwide_support.hpp"

using namespace Data::Zipwide::Indexed;
using platform::Hash;
using platform::Hashable;
using platform::HashMap;
using platform::HashMapF;

namespace {

// Keys whose hash the test chooses: few hashes (collision nodes everywhere), long shared
// prefixes, or spread.
using Key = test_support::CollidingKey;
using test_support::checkShape;
using test_support::hashMode;

using M = HashMap<Key, Int>;
using T = These<Int, Int>;

// Keys in walk order.
template <class V>
std::vector<Int> walk(const HashMap<Key, V>& m) {
  // Only keys are read, so this also works on maps whose values throw. Many order checks below
  // depend on that.
  std::vector<Int> r;
  for (auto it = m.begin(); it != m.end(); ++it) r.push_back(it.key().v);
  return r;
}

// The components that are present are evaluated to print them, so this throws on an entry built
// from a failing value.
std::string text(const T& t) {
  return detail::caseThese(
      t, [](const Lazy<Int>& a) { return "This " + std::to_string(*a); },
      [](const Lazy<Int>& b) { return "That " + std::to_string(*b); },
      [](const Lazy<Int>& a, const Lazy<Int>& b) { return "These " + std::to_string(*a) + " " + std::to_string(*b); });
}

// (key, text of the value) in walk order.
std::vector<std::pair<Int, std::string>> entries(const HashMap<Key, T>& m) {
  // Forcing the entry yields the These, and text then evaluates what is inside it. Use walk
  // instead where values must stay untouched.
  std::vector<std::pair<Int, std::string>> r;
  for (auto it = m.begin(); it != m.end(); ++it) r.emplace_back(it.key().v, text(it.lazy().force()));
  return r;
}

// Pairs go in from first to last. A repeated key keeps its last value, and the order of insertion
// matters for keys with equal hashes, because it settles their order within the collision group.
M mapOf(const std::vector<std::pair<Int, Int>>& kvs) {
  M m;
  for (const auto& [k, v] : kvs) m = platform::insert(Key{k}, Lazy<Int>(v), std::move(m));
  return m;
}

// A map whose values throw when evaluated.
M failingMap(const std::vector<Int>& ks) {
  // The deferred value is stored without being run, so building the map succeeds and the exception
  // appears only when something evaluates an entry.
  M m;
  for (Int k : ks) m = platform::insert(Key{k}, zwtest::throwing<Int>(), std::move(m));
  return m;
}

// The mode is copied to hashMode before the maps are built. The order of the pairs in left and
// right is part of the case, since it decides the order inside a collision group.
struct AlignCase {
  const char* name;
  int mode;
  std::vector<std::pair<Int, Int>> left, right;
  std::vector<std::pair<Int, std::string>> expected;  // in walk order
};

// In the last case the left keys come first in their own order, 6 then 1, followed by the right
// map's new keys, 16 then 11. Key 1 keeps its left position although it also stands in the right
// map.
TEST(HashMapAlign, Cases) {
  const std::vector<AlignCase> cases = {
      {"common and right-only", 2, {{1, 10}}, {{1, 20}, {2, 30}}, {{1, "These 10 20"}, {2, "That 30"}}},
      {"empty right", 2, {{1, 10}, {2, 20}}, {}, {{1, "This 10"}, {2, "This 20"}}},
      {"empty left", 2, {}, {{1, 10}, {2, 20}}, {{1, "That 10"}, {2, "That 20"}}},
      {"both empty", 2, {}, {}, {}},
      // mode 0: keys equal modulo 5 share their full hash
      {"two leaves, equal hash", 0, {{1, 10}}, {{6, 60}}, {{1, "This 10"}, {6, "That 60"}}},
      {"left collision, right leaf",
       0,
       {{1, 10}, {6, 60}},
       {{11, 110}},
       {{1, "This 10"}, {6, "This 60"}, {11, "That 110"}}},
      {"left collision, right leaf, common", 0, {{1, 10}, {6, 60}}, {{6, 61}}, {{1, "This 10"}, {6, "These 60 61"}}},
      {"left leaf, right collision",
       0,
       {{11, 110}},
       {{1, 10}, {6, 60}},
       {{1, "That 10"}, {6, "That 60"}, {11, "This 110"}}},
      {"left leaf, right collision, common", 0, {{6, 1}}, {{1, 10}, {6, 60}}, {{1, "That 10"}, {6, "These 1 60"}}},
      {"two collisions",
       0,
       {{6, 1}, {1, 2}},
       {{16, 3}, {1, 4}, {11, 5}},
       {{6, "This 1"}, {1, "These 2 4"}, {16, "That 3"}, {11, "That 5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This must come before mapOf: keys are placed by their hash, so changing the mode under an
    // existing map would make it disagree with the hashes of its own keys.
    hashMode = c.mode;
    const M m = mapOf(c.left), n = mapOf(c.right);
    const auto r = align(m, n);
    checkShape(r);
    auto got = entries(r);
    if (c.mode == 0) {
      EXPECT_EQ(got, c.expected);  // one hash: the order inside the collision group is fixed
    } else {
      using S = std::map<Int, std::string>;
      // With more than one hash in play the walk order depends on the hash values, so both sides
      // go through a std::map and only the contents are compared.
      EXPECT_EQ(S(got.begin(), got.end()), S(c.expected.begin(), c.expected.end()));
    }
    EXPECT_EQ(r.size(), static_cast<Int>(got.size()));
    // Aligning with the empty map may change the values' type but must leave the keys and their
    // order as they were.
    const auto withNil = align(m, nil<HashMapF<Key>, Int>());
    EXPECT_EQ(walk(withNil), walk(m));
  }
}

// Fragments from the least significant: the order of an array walk.
std::vector<Hash> fragments(Hash h) {
  // Each step takes five bits, for thirteen fragments with s from 0 to 60. The hash 33 gives 1, 1
  // and then zeros. Vectors compare from the front, so the lowest five bits weigh most.
  std::vector<Hash> f;
  for (int s = 0; s < 64; s += 5) f.push_back((h >> s) & 31);
  return f;
}

TEST(HashMapAlign, AgainstModelWithCollidingHashes) {
  std::mt19937_64 rng(20);
  for (int mode : {0, 1, 2}) {
    hashMode = mode;
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " round " + std::to_string(round));
      // The range lies between 1 and 300 and is drawn anew each round. A small one gives many
      // overwrites and shared keys, a large one mostly separate keys.
      const Int range = 1 + static_cast<Int>(rng() % 300);
      std::unordered_map<Int, Int> ml, mr;
      M m, n;
      for (int i = static_cast<int>(rng() % 200); i > 0; --i) {
        Int k = static_cast<Int>(rng() % range), v = static_cast<Int>(rng() % 1000);
        // The model map and the map under test get the same writes in the same order, so the last
        // value for a repeated key wins in both.
        ml[k] = v;
        m = platform::insert(Key{k}, Lazy<Int>(v), std::move(m));
      }
      for (int i = static_cast<int>(rng() % 200); i > 0; --i) {
        Int k = static_cast<Int>(rng() % range), v = static_cast<Int>(rng() % 1000);
        mr[k] = v;
        n = platform::insert(Key{k}, Lazy<Int>(v), std::move(n));
      }
      // The model: a merge loop over two std::unordered_maps.
      std::map<Int, std::string> want;
      // Left entries are all entered as This first. The loop over the right map then replaces
      // those it shares with These and adds the rest as That.
      for (auto [k, v] : ml) want[k] = "This " + std::to_string(v);
      for (auto [k, v] : mr) {
        auto it = ml.find(k);
        want[k] = it == ml.end() ? "That " + std::to_string(v)
                                 : "These " + std::to_string(it->second) + " " + std::to_string(v);
      }
      const auto r = align(m, n);
      checkShape(r);
      const auto got = entries(r);
      ASSERT_EQ((std::map<Int, std::string>(got.begin(), got.end())), want);
      // Putting got into a std::map would hide a key that occurs twice, so the size is checked on
      // its own.
      ASSERT_EQ(r.size(), static_cast<Int>(want.size()));

      // Walk order: hash groups by fragments; inside a group, the left keys then the right
      // map's new keys, except that a single left key joins a right collision at its end.
      const auto lw = walk(m), rw = walk(n);
      // This picks the keys with hash h while keeping their order in w, which gives the order that
      // the input map itself used for that group.
      auto group = [](const std::vector<Int>& w, Hash h) {
        std::vector<Int> g;
        for (Int k : w)
          if (Hashable<Key>::hash(Key{k}) == h) g.push_back(k);
        return g;
      };
      // Keys already in first keep their place and the others are added at the end: {1,6} joined
      // with {6,11} gives {1,6,11}.
      auto joined = [](std::vector<Int> first, const std::vector<Int>& second) {
        for (Int k : second)
          if (std::find(first.begin(), first.end(), k) == first.end()) first.push_back(k);
        return first;
      };
      // The header has no increment because the inner loop moves i to the start of the next hash.
      // It always advances by at least one, since got[i] has the hash h taken from it.
      for (std::size_t i = 0; i < got.size();) {
        const Hash h = Hashable<Key>::hash(Key{got[i].first});
        std::vector<Int> run;
        for (; i < got.size() && Hashable<Key>::hash(Key{got[i].first}) == h; ++i) run.push_back(got[i].first);
        if (i < got.size()) {
          // The strict comparison also shows that the entries of one hash stand together: a hash
          // that came back later would break the rising order.
          ASSERT_LT(fragments(h), fragments(Hashable<Key>::hash(Key{got[i].first})));
        }
        const auto lg = group(lw, h), rg = group(rw, h);
        // With 11 alone on the left and {1,6} on the right, the right order leads and the result
        // is 1, 6, 11. In the other cases the left order leads.
        const auto want = lg.size() == 1 && rg.size() > 1 ? joined(rg, lg) : joined(lg, rg);
        ASSERT_EQ(run, want) << "hash " << h;
      }

      // The other operations against the same model.
      const auto z = zip(m, n);
      checkShape(z);
      // Each shared key is looked up and its pair compared, left value first. The size check after
      // the loop then rules out extra entries in the zip.
      std::size_t common = 0;
      for (auto [k, v] : mr)
        if (ml.count(k)) {
          ++common;
          auto p = platform::lookup(Key{k}, z);
          ASSERT_TRUE(p.has_value());
          ASSERT_EQ(p->first.force(), ml[k]);
          ASSERT_EQ(p->second.force(), v);
        }
      ASSERT_EQ(z.size(), static_cast<Int>(common));
      // Splitting the aligned map must give back both inputs, as each entry records which sides it
      // came from. The two projections are deferred, so they are forced before use.
      const auto [l2, r2] = unalign(r);
      checkShape(l2.force());
      checkShape(r2.force());
      ASSERT_EQ(l2.force(), m);
      ASSERT_EQ(r2.force(), n);
      const auto [f2, s2] = unzip(z);
      ASSERT_EQ(walk(f2.force()), walk(z));
      ASSERT_EQ(walk(s2.force()), walk(z));
    }
  }
}

// The only accepted order is a This followed by a That. Two of the same kind, the reverse order,
// and a These that is already merged must all fail with the same message.
TEST(HashMapAlign, MergeOfAnythingButThisThenThatIsTheFixedError) {
  const T x = detail::mkThis<Int, Int>(Lazy<Int>(1)), y = detail::mkThat<Int, Int>(Lazy<Int>(2));
  EXPECT_EQ(text(detail::mergeThese(x, y)), "These 1 2");
  const std::vector<std::pair<T, T>> bad = {{x, x}, {y, y}, {y, x}, {detail::mergeThese(x, y), y}};
  for (const auto& [a, b] : bad) {
    // The exception is caught by hand because its message and call site are checked too. FAIL is
    // reached only if the merge returns.
    try {
      (void)detail::mergeThese(a, b);
      FAIL() << "merged " << text(a) << " with " << text(b);
    } catch (const platform::FatalError& e) {
      EXPECT_EQ(e.message(), "Data.Align: internal error: Align HashMap: merge");
      ASSERT_TRUE(e.callSite().has_value());
      EXPECT_EQ(e.callSite()->loc.file, "src/Data/Zipwide/Internal");
    }
  }
}

TEST(HashMapAlign, ValuesAreNotEvaluated) {
  hashMode = 0;
  const M m = failingMap({1, 2, 6}), n = failingMap({2, 3, 11});
  const auto r = align(m, n);
  // The union of the keys is 1, 2, 3, 6 and 11. Every value would throw, so reaching this count
  // shows that align evaluated none of them.
  EXPECT_EQ(walk(r).size(), 5u);
  // alignWith: f fails for key 2 only, and only when that value is examined.
  int calls = 0;
  const auto w = alignWith(
      [&calls](const T& t) -> Int {
        ++calls;
        // Asking which case t is does not evaluate the components, so f can run even though they
        // would throw.
        if (t.con() == platform::TheseCon::These) throw std::runtime_error("both");
        return 1;
      },
      m, n);
  EXPECT_EQ(calls, 0);
  // Each lookup evaluates its own entry only. Key 1 is on the left alone and returns 1; key 2 is
  // on both sides and throws. That makes two calls, with the other three entries untouched.
  EXPECT_EQ(*platform::lookup(Key{1}, w), 1);
  EXPECT_THROW((void)platform::lookup(Key{2}, w), std::runtime_error);
  EXPECT_EQ(calls, 2);
  const auto iw = ialignWith([](const Key& k, const T&) { return k.v * 2; }, m, n);
  EXPECT_EQ(*platform::lookup(Key{11}, iw), 22);
  EXPECT_EQ(walk(iw), walk(r));
}

TEST(HashMapZip, Cases) {
  hashMode = 0;
  const M m = failingMap({1, 2, 6}), n = failingMap({2, 6, 3});
  const auto z = zip(m, n);  // the pairs are not evaluated
  std::vector<Int> inBoth;
  // Keys 2 and 6 are shared. Taking the expected order from the walk of m avoids assuming how the
  // hashes are ordered.
  for (Int k : walk(m))
    if (k != 1) inBoth.push_back(k);
  EXPECT_EQ(walk(z), inBoth);
  EXPECT_EQ(z.size(), 2);
  const auto p2 = platform::lookup(Key{2}, z);  // the pair is there; its components are deferred
  ASSERT_TRUE(p2.has_value());
  EXPECT_THROW((void)p2->first.force(), std::runtime_error);
  EXPECT_THROW((void)p2->second.force(), std::runtime_error);
  // zipWith evaluates f as the map is built.
  const M a = mapOf({{1, 10}, {2, 20}, {6, 60}}), b = mapOf({{2, 2}, {6, 6}, {3, 3}});
  // Only key 6 has a left value of 60, and its exception leaves zipWith itself. With alignWith
  // above, the same kind of failure waits for a lookup.
  EXPECT_THROW((void)zipWith(
                   [](Int x, Int y) -> Int {
                     if (x == 60) throw std::runtime_error("f");
                     return x + y;
                   },
                   a, b),
               std::runtime_error);
  const auto s = zipWith([](Int x, Int y) { return x + y; }, a, b);
  EXPECT_EQ(*platform::lookup(Key{6}, s), 66);
  EXPECT_EQ(*platform::lookup(Key{2}, s), 22);
  EXPECT_EQ(s.size(), 2);
  // The key comes first, then the left and right values: for key 2 this is 2 + 20 - 2 = 20.
  const auto iz = izipWith([](const Key& k, Int x, Int y) { return k.v + x - y; }, a, b);
  EXPECT_EQ(*platform::lookup(Key{2}, iz), 20);
  // No common key: the empty map.
  EXPECT_TRUE(zip(a, mapOf({{4, 1}, {9, 1}})).empty());
  EXPECT_TRUE(zip(a, nil<HashMapF<Key>, Int>()).empty());
}

TEST(HashMapUnalign, ProjectionsFailApart) {
  hashMode = 2;
  M left = failingMap({1});
  left = platform::insert(Key{2}, Lazy<Int>(20), std::move(left));
  const M right = mapOf({{2, 21}, {3, 31}});
  const auto [l, r] = unalign(align(left, right));
  // Forcing the left projection evaluates its values and so hits the failing one at key 1. That
  // key is missing from the right projection, which can still be built and read.
  EXPECT_THROW((void)l.force(), std::runtime_error);
  EXPECT_EQ(walk(r.force()), walk(right));
  EXPECT_EQ(*platform::lookup(Key{2}, r.force()), 21);
  // unalignWith: g once per entry for both projections.
  int calls = 0;
  const auto [l2, r2] = unalignWith(
      [&calls](Int v) {
        ++calls;
        // Odd values go to the left only; even ones go to both sides, negated on the right. From
        // 1, 2 and 3 the left gets three entries and the right one, -2 at key 2.
        return v % 2 ? detail::mkThis<Int, Int>(Lazy<Int>(v)) : detail::mkThese<Int, Int>(Lazy<Int>(v), Lazy<Int>(-v));
      },
      mapOf({{1, 1}, {2, 2}, {3, 3}}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(l2.force().size(), 3);
  EXPECT_EQ(r2.force().size(), 1);
  EXPECT_EQ(*platform::lookup(Key{2}, r2.force()), -2);
  // Three calls and not six: both projections have been forced by now, and they share the result
  // of g for each entry.
  EXPECT_EQ(calls, 3);
}

TEST(HashMapUnzip, DeferredAndSameShape) {
  hashMode = 0;
  using P = std::pair<Int, Int>;
  // Keys 1 and 6 have equal hashes, so the failing pair sits in a collision group beside a good
  // one.
  HashMap<Key, P> m;
  for (Int k : {1, 6, 2, 3})
    m = platform::insert(Key{k}, Lazy<P>::defer([k]() -> P {
                           if (k == 6) throw std::runtime_error("pair");
                           return P(k, -k);
                         }),
                         std::move(m));
  const auto [a, b] = unzip(m);
  // Both walks succeed despite the failing pair at key 6, so the projections are built without
  // evaluating the pairs. The failure shows only when that key is looked up.
  EXPECT_EQ(walk(a.force()), walk(m));
  EXPECT_EQ(walk(b.force()), walk(m));
  checkShape(a.force());
  EXPECT_EQ(*platform::lookup(Key{3}, b.force()), -3);
  EXPECT_THROW((void)platform::lookup(Key{6}, a.force()), std::runtime_error);
  int calls = 0;
  const auto [c, d] = unzipWith(
      [&calls](Int v) {
        ++calls;
        return P(v, v * 10);
      },
      mapOf({{1, 1}, {2, 2}}));
  EXPECT_EQ(*platform::lookup(Key{2}, c.force()) + *platform::lookup(Key{2}, d.force()), 22);
  EXPECT_EQ(*platform::lookup(Key{1}, d.force()), 10);
  EXPECT_EQ(*platform::lookup(Key{1}, c.force()), 1);
  // Four lookups over two entries need only two calls, since the first and second components of an
  // entry come from one shared result.
  EXPECT_EQ(calls, 2);
}

// The two key ranges overlap by half. For n of 1000000, a holds 0 to 999999 and b holds 500000 to
// 1499999, giving 1500000 keys in the union and 500000 in common.
TEST(HashMapScale, MillionEntries) {
  hashMode = 2;
  const Int n = test_support::scaled(1000000);
  M a, b;
  for (Int i = 0; i < n; ++i) a = platform::insert(Key{i}, Lazy<Int>(i), std::move(a));
  for (Int i = n / 2; i < n + n / 2; ++i) b = platform::insert(Key{i}, Lazy<Int>(i), std::move(b));
  const auto r = align(a, b);
  EXPECT_EQ(r.size(), n + n / 2);
  // Four letters are enough to tell the cases apart, as a These would be cut to "Thes".
  EXPECT_EQ(text(r.begin().lazy().force()).substr(0, 4), "This");
  EXPECT_EQ(zip(a, b).size(), n / 2);
  const auto [l, rr] = unalign(r);
  EXPECT_EQ(l.force().size(), n);
  EXPECT_EQ(rr.force().size(), n);
  const auto [f, s] = unzip(zipWith([](Int x, Int y) { return std::make_pair(x, y); }, a, b));
  EXPECT_EQ(s.force().size(), n / 2);
}

}  // namespace
