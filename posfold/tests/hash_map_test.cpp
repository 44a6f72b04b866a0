// The indexed tables of the hash map: the key as index, every walk in node order.
#include <gtest/gtest.h>
#include <Data/Functor/WithIndex/Instances.hpp>
#include <scale.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "colliding_key.hpp"
#include "posfold_support.hpp"
#include "small_stack.hpp"

namespace {

using platform::Hash;
using platform::HashMap;
using platform::Int;
using platform::Lazy;
using platform::List;
using posfold_test::Shape;
using posfold_test::Sum;

// A key whose hash is chosen by the test: equal hashes for different keys make Collision nodes.
using Key = test_support::CollidingKey;

using KT = platform::TraversableWithIndex<platform::HashMapF<Key>>;
using IT = platform::TraversableWithIndex<platform::HashMapF<Int>>;
using Node = platform::HashMapNode<Key, Int>;

Hash mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<Hash>(x ^ (x >> 31));
}

// n keys; with colliding set, every third key's hash is one of a handful of small values.
HashMap<Key, Int> keyMap(Int n, bool colliding, std::uint64_t seed) {
  std::vector<std::pair<Key, Int>> xs;
  for (Int i = 0; i < n; ++i) {
    const Hash h = colliding && i % 3 == 0 ? mix(seed + static_cast<std::uint64_t>(i)) % 5
                                           : mix(seed * 7919 + static_cast<std::uint64_t>(i));
    xs.emplace_back(Key{i, h}, 10 * i + 1);
  }
  return HashMap<Key, Int>::fromList(xs);
}

// The hash's 5-bit fragments, least significant first: node order sorts by them.
std::array<unsigned, 13> fragments(Hash h) {
  std::array<unsigned, 13> f{};
  for (int d = 0; d < 13; ++d) f[static_cast<std::size_t>(d)] = static_cast<unsigned>((h >> (5 * d)) & 31u);
  return f;
}

std::vector<Key> iterationOrder(const HashMap<Key, Int>& m) {
  std::vector<Key> ks;
  for (auto it = m.begin(); it != m.end(); ++it) ks.push_back(it.key());
  return ks;
}

// Same kinds, bitmaps, hashes and keys at every position.
bool sameShape(Node::Child a, typename platform::HashMapNode<Key, std::string>::Child b) {
  if (static_cast<int>(a.kind()) != static_cast<int>(b.kind())) return false;
  if (a.isLeafOrCollision()) {
    if (a.hash() != b.hash() || a.leaves().size() != b.leaves().size()) return false;
    for (std::size_t i = 0; i < a.leaves().size(); ++i)
      if (!(a.leaves()[i].key == b.leaves()[i].key)) return false;
    return true;
  }
  if (a.kind() == Node::Kind::Empty) return true;
  if (a.bitmap() != b.bitmap() || a.childCount() != b.childCount()) return false;
  for (std::size_t i = 0; i < a.childCount(); ++i)
    if (!sameShape(a.child(i), b.child(i))) return false;
  return true;
}

// Every walk visits the keys in node order: the iterator's order, which sorts by the hash's
// fragments (equal hashes in their stored order).
TEST(HashMapIndexed, EveryWalkFollowsNodeOrder) {
  struct Case {
    Int n;
    bool colliding;
  };
  for (Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{7, true}, Case{60, true}, Case{60, false},
                 Case{3000, true}}) {
    const HashMap<Key, Int> m = keyMap(c.n, c.colliding, static_cast<std::uint64_t>(c.n));
    const std::vector<Key> order = iterationOrder(m);
    ASSERT_EQ(static_cast<Int>(order.size()), c.n);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](const Key& a, const Key& b) { return fragments(a.h) < fragments(b.h); }));
    std::vector<Key> reversed(order.rbegin(), order.rend());

    std::vector<Key> ks;
    (void)KT::ifoldr(
        [&ks](const Key& k, Int, const Lazy<Int>& rest) {
          ks.push_back(k);
          return rest.force();
        },
        Lazy<Int>(0), m);
    EXPECT_EQ(ks, order) << "ifoldr " << c.n;
    EXPECT_EQ(KT::ifoldl(
                  [](const Key& k, std::vector<Key> a, Int) {
                    a.push_back(k);
                    return a;
                  },
                  std::vector<Key>{}, m),
              order);
    EXPECT_EQ(KT::ifoldl_(
                  [](const Key& k, std::vector<Key> a, Int) {
                    a.push_back(k);
                    return a;
                  },
                  std::vector<Key>{}, m),
              order);
    EXPECT_EQ(KT::ifoldr_(
                  [](const Key& k, Int, std::vector<Key> a) {
                    a.push_back(k);
                    return a;
                  },
                  std::vector<Key>{}, m),
              reversed);
    auto one = [](const Key& k, Int) { return List<Key>{k}; };
    EXPECT_EQ(platform::toVector(KT::ifoldMap(one, m)), order) << "ifoldMap " << c.n;
    EXPECT_EQ(platform::toVector(KT::ifoldMap_(one, m)), order) << "ifoldMap_ " << c.n;
    // itraverse records the keys in the order ifoldr lists them.
    auto recorded = KT::itraverse(
        [](const Key& k, Int x) {
          return platform::State<std::vector<Key>, Int>{[k, x](std::vector<Key> s) {
            s.push_back(k);
            return std::pair<Int, std::vector<Key>>(x + 1, std::move(s));
          }};
        },
        m);
    auto [traversed, seen] = platform::runState(recorded, std::vector<Key>{});
    EXPECT_EQ(seen, order) << "itraverse " << c.n;
    EXPECT_EQ(traversed.size(), c.n);
    // The values follow the keys: imap and itraverse keep each key's value at its key.
    auto mapped = KT::imap([](const Key& k, Int x) { return std::to_string(k.v) + ":" + std::to_string(x); }, m);
    EXPECT_TRUE(sameShape(Node::Child(m.root()), platform::HashMapNode<Key, std::string>::Child(mapped.root())));
    for (const Key& k : order) {
      EXPECT_EQ(platform::lookup(k, mapped), std::to_string(k.v) + ":" + std::to_string(10 * k.v + 1));
      EXPECT_EQ(platform::lookup(k, traversed), 10 * k.v + 2);
    }
    auto shown = KT::itraverse([](const Key& k, Int) { return std::optional<std::string>(std::to_string(k.v)); }, m);
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(sameShape(Node::Child(m.root()), platform::HashMapNode<Key, std::string>::Child(shown->root())));
    EXPECT_EQ(shown->size(), c.n);
  }
}

// ifoldMap works node by node: a Leaf alone, array nodes and Collisions from the right ending
// in mempty. Hashes are chosen to give each shape.
TEST(HashMapIndexed, FoldMapFollowsTheNodes) {
  struct Case {
    std::vector<Hash> hashes;  // key i gets hashes[i]
    std::string shape;         // keys shown by id, in node order
  };
  const std::vector<Case> cases = {
      {{}, "e"},
      {{9}, "0"},
      {{1, 2}, "(0<>(1<>e))"},
      // Hashes 0 and 32 share fragment 0: a node below the root, then the leaf of hash 1.
      {{0, 32, 1}, "((0<>(1<>e))<>(2<>e))"},
      // One Collision at the root.
      {{5, 5}, "(0<>(1<>e))"},
      // A Collision beside a leaf.
      {{5, 5, 6}, "((0<>(1<>e))<>(2<>e))"},
  };
  for (const Case& c : cases) {
    HashMap<Key, Int> m;
    for (std::size_t i = 0; i < c.hashes.size(); ++i)
      m = platform::insert(Key{static_cast<Int>(i), c.hashes[i]}, Int{0}, m);
    EXPECT_EQ(KT::ifoldMap([](const Key& k, Int) { return Shape{std::to_string(k.v)}; }, m).s, c.shape);
    // The strict form always starts from mempty and combines on the left.
    std::string left = "e";
    for (const Key& k : iterationOrder(m)) left = "(" + left + "<>" + std::to_string(k.v) + ")";
    EXPECT_EQ(KT::ifoldMap_([](const Key& k, Int) { return Shape{std::to_string(k.v)}; }, m).s, left);
  }
}

TEST(HashMapIndexed, EmptyMap) {
  const HashMap<Key, Int> e;
  auto never = [](const Key&, Int) -> Sum { throw std::logic_error("called"); };
  EXPECT_EQ(KT::ifoldMap(never, e), Sum{});
  EXPECT_EQ(KT::ifoldMap_(never, e), Sum{});
  EXPECT_EQ(
      KT::ifoldr([](const Key&, Int, const Lazy<Int>&) -> Int { throw std::logic_error("called"); }, Lazy<Int>(1), e),
      1);
  EXPECT_EQ(KT::ifoldl([](const Key&, Int, Int) -> Int { throw std::logic_error("called"); }, Int{2}, e), 2);
  EXPECT_EQ(KT::ifoldl_([](const Key&, Int, Int) -> Int { throw std::logic_error("called"); }, Int{3}, e), 3);
  EXPECT_EQ(KT::ifoldr_([](const Key&, Int, Int) -> Int { throw std::logic_error("called"); }, Int{4}, e), 4);
  auto t = KT::itraverse([](const Key&, Int x) { return std::optional<Int>(x); }, e);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->empty());
  EXPECT_EQ(t->root()->kind(), Node::Kind::Empty);
}

// With deferred accumulators: which folds evaluate the start value and each step.
TEST(HashMapIndexed, StrictFoldsEvaluateWhereStated) {
  using LI = Lazy<Int>;
  const LI bad = LI::defer([]() -> Int { throw std::runtime_error("start value used"); });
  const HashMap<Key, Int> empty;
  const HashMap<Key, Int> two = keyMap(2, false, 3);
  // ifoldl_ evaluates the start value even for an empty map; ifoldr_ hands it to f unevaluated.
  EXPECT_THROW((void)KT::ifoldl_([](const Key&, LI a, Int) { return a; }, bad, empty), std::runtime_error);
  EXPECT_NO_THROW((void)KT::ifoldr_([](const Key&, Int x, const LI&) { return LI(x); }, bad, two));
  EXPECT_NO_THROW((void)KT::ifoldl([](const Key&, const LI&, Int x) { return LI(x); }, bad, two));

  // The log of applications (a) and evaluations (e) of each step's deferred result.
  std::string log;
  auto step = [&log](const Key& k, const LI& acc) {
    log += "a" + std::to_string(k.v);
    return LI::defer([&log, k, acc]() -> Int {
      log += "e" + std::to_string(k.v);
      return acc.force() + 1;
    });
  };
  const std::vector<Key> order = iterationOrder(two);
  const std::string first = std::to_string(order[0].v), second = std::to_string(order[1].v);
  (void)KT::ifoldr_([&](const Key& k, Int, LI a) { return step(k, a); }, LI(0), two);
  EXPECT_EQ(log, "a" + second + "e" + second + "a" + first + "e" + first);
  log.clear();
  // Two leaves under the root: evaluated on entering each node, the last result left as is.
  ASSERT_EQ(two.root()->kind(), Node::Kind::BitmapIndexed);
  LI r = KT::ifoldl_([&](const Key& k, LI a, Int) { return step(k, a); }, LI(0), two);
  EXPECT_EQ(log, "a" + first + "e" + first + "a" + second);
  EXPECT_EQ(r.force(), 2);
  log.clear();
  (void)KT::ifoldl([&](const Key& k, LI a, Int) { return step(k, a); }, LI(0), two);
  EXPECT_EQ(log, "a" + first + "a" + second);
}

// With the key ignored, each indexed form is the plain one.
TEST(HashMapIndexed, AgreesWithThePlainFormsOnRandomMaps) {
  std::mt19937_64 rng(5102);
  for (int round = 0; round < 40; ++round) {
    const Int n = static_cast<Int>(rng() % 120);
    const HashMap<Key, Int> m = keyMap(n, round % 2 == 0, rng());
    auto h = [](Int x) { return 5 * x - 3; };
    EXPECT_EQ(KT::imap([h](const Key&, Int x) { return h(x); }, m), platform::fmap(h, m));
    auto part = [](Int x) { return List<Int>{x, -x}; };
    EXPECT_EQ(KT::ifoldMap([part](const Key&, Int x) { return part(x); }, m), platform::foldMap(part, m));
    EXPECT_EQ(KT::ifoldMap_([part](const Key&, Int x) { return part(x); }, m), platform::foldMap_(part, m));
    auto minus = [](Int x, const Lazy<Int>& r) { return x - r.force(); };
    EXPECT_EQ(KT::ifoldr([minus](const Key&, Int x, const Lazy<Int>& r) { return minus(x, r); }, Lazy<Int>(1), m),
              platform::foldr(minus, Int{1}, m));
    auto lminus = [](Int a, Int x) { return (31 * a - x) % 1000003; };
    EXPECT_EQ(KT::ifoldl([lminus](const Key&, Int a, Int x) { return lminus(a, x); }, Int{1}, m),
              platform::foldl(lminus, Int{1}, m));
    EXPECT_EQ(KT::ifoldl_([lminus](const Key&, Int a, Int x) { return lminus(a, x); }, Int{1}, m),
              platform::foldl_(lminus, Int{1}, m));
    auto rminus = [](Int x, Int a) { return (31 * a - x) % 1000003; };
    EXPECT_EQ(KT::ifoldr_([rminus](const Key&, Int x, Int a) { return rminus(x, a); }, Int{1}, m),
              platform::foldr_(rminus, Int{1}, m));
    auto check = [](Int x) { return x % 13 == 4 ? std::nullopt : std::optional<Int>(x + 1); };
    EXPECT_EQ(KT::itraverse([check](const Key&, Int x) { return check(x); }, m), platform::traverse(check, m));
    // The free functions find these tables.
    EXPECT_EQ(platform::ifoldl_([](const Key& k, Int a, Int x) { return a + k.v * x; }, Int{0}, m),
              KT::ifoldl_([](const Key& k, Int a, Int x) { return a + k.v * x; }, Int{0}, m));
    EXPECT_EQ(platform::imap([](const Key& k, Int) { return k.v; }, m),
              KT::imap([](const Key& k, Int) { return k.v; }, m));
  }
}

// A million entries on a thread with a small stack.
TEST(HashMapIndexed, MillionEntriesOnASmallStack) {
  const Int n = test_support::scaled(1'000'000);
  const Int total = n * (n - 1) / 2;
  std::vector<std::pair<Int, Int>> xs;
  for (Int i = 0; i < n; ++i) xs.emplace_back(i, i);
  const HashMap<Int, Int> m = HashMap<Int, Int>::fromList(xs);
  test_support::onSmallStack(1 << 20, [&] {
    EXPECT_EQ(IT::ifoldl_([](Int k, Int a, Int x) { return a + k + x; }, Int{0}, m), 2 * total);
    EXPECT_EQ(IT::ifoldl([](Int k, Int a, Int x) { return a + k - x; }, Int{0}, m), 0);
    EXPECT_EQ(IT::ifoldr_([](Int k, Int, Int a) { return a + k; }, Int{0}, m), total);
    EXPECT_EQ(IT::ifoldMap([](Int k, Int) { return Sum{k}; }, m).v, total);
    EXPECT_EQ(IT::ifoldMap_([](Int k, Int) { return Sum{k}; }, m).v, total);
    // A right fold that stops at its first entry applies f once.
    int calls = 0;
    Int firstKey = IT::ifoldr(
        [&calls](Int k, Int, const Lazy<Int>&) {
          ++calls;
          return k;
        },
        Lazy<Int>(-1), m);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(firstKey, m.begin().key());
    auto counted = IT::itraverse(
        [](Int k, Int x) {
          return platform::State<Int, Int>{[k, x](Int s) { return std::pair<Int, Int>(k + x, s + 1); }};
        },
        m);
    auto [doubled, count] = platform::runState(counted, 0);
    EXPECT_EQ(count, n);
    EXPECT_EQ(platform::lookup(n - 1, doubled), 2 * (n - 1));
    EXPECT_EQ(platform::lookup(n - 1, IT::imap([](Int k, Int x) { return k * x; }, m)), (n - 1) * (n - 1));
  });
}

}  // namespace
