#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "colliding_key.hpp"
#include "hash_map_shape.hpp"
#include "platform/hash_map.hpp"
#include "platform/identity.hpp"

using namespace platform;

namespace {

// Keys whose hash is chosen by the test: collisions, long shared prefixes, or spread.
using Key = test_support::CollidingKey;
using test_support::checkShape;
using test_support::hashMode;

using KK = HashMapNode<Key, Int>::Kind;

template <class K, class V>
std::vector<std::pair<K, V>> entries(const HashMap<K, V>& m) {
  std::vector<std::pair<K, V>> r;
  for (const auto& [k, v] : m) r.emplace_back(k, v);
  return r;
}

std::vector<Int> keysOf(const HashMap<Key, Int>& m) {
  std::vector<Int> r;
  for (const auto& [k, v] : entries(m)) r.push_back(k.v);
  return r;
}

}  // namespace

TEST(HashMap, AgainstAModelUnderEveryHashShape) {
  for (int mode = 0; mode < 3; ++mode) {
    hashMode = mode;
    std::mt19937_64 rng(1234 + static_cast<unsigned>(mode));
    HashMap<Key, Int> m;
    std::unordered_map<Int, Int> model;
    // Earlier versions, which later updates (in place ones among them) must leave unchanged.
    std::vector<std::pair<HashMap<Key, Int>, std::unordered_map<Int, Int>>> snapshots;
    for (int step = 0; step < 4000; ++step) {
      Int k = static_cast<Int>(rng() % 300);
      Int v = static_cast<Int>(rng() % 1000);
      // Half the updates give up the old map, letting the update change unshared nodes in place.
      const bool give = rng() % 2;
      auto upd = [&](auto op) { m = give ? op(std::move(m)) : op(m); };
      switch (rng() % 5) {
        case 0:
        case 1:
          upd([&](auto&& x) { return insert(Key{k}, Lazy<Int>(v), std::forward<decltype(x)>(x)); });
          model[k] = v;
          break;
        case 2:
          upd([&](auto&& x) { return remove(Key{k}, std::forward<decltype(x)>(x)); });
          model.erase(k);
          break;
        case 3:
          m = adjust([](Int x) { return x * 2 + 1; }, Key{k}, m);
          if (model.count(k)) model[k] = model[k] * 2 + 1;
          break;
        default:
          upd([&](auto&& x) {
            return insertWith([](Int n, Int o) { return n - o; }, Key{k}, v, std::forward<decltype(x)>(x));
          });
          model[k] = model.count(k) ? v - model[k] : v;
          break;
      }
      ASSERT_EQ(m.size(), static_cast<Int>(model.size()));
      auto got = lookup(Key{k}, m);
      ASSERT_EQ(got.has_value(), model.count(k) == 1);
      if (got) {
        ASSERT_EQ(*got, model[k]);
      }
      if (step % 97 == 0) {
        checkShape<Key, Int>(m.root(), 0, 0, true);
        std::map<Int, Int> a(model.begin(), model.end()), b;
        for (const auto& [key, val] : entries(m)) b[key.v] = val;
        ASSERT_EQ(a, b);
      }
      if (step % 500 == 250) snapshots.emplace_back(m, model);
    }
    checkShape<Key, Int>(m.root(), 0, 0, true);
    // Persistence: every version taken along the way is unchanged.
    for (const auto& [snap, snapModel] : snapshots) {
      checkShape<Key, Int>(snap.root(), 0, 0, true);
      std::map<Int, Int> want(snapModel.begin(), snapModel.end()), have;
      for (const auto& [key, val] : entries(snap)) have[key.v] = val;
      ASSERT_EQ(have, want);
    }
    // Removing everything leaves the Empty node, and a moved-from map is empty.
    for (const auto& [k, v] : model) m = remove(Key{k}, std::move(m));
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.root()->kind(), KK::Empty);
    HashMap<Key, Int> moved = std::move(snapshots.back().first);
    EXPECT_TRUE(snapshots.back().first.empty());
    EXPECT_EQ(moved.size(), static_cast<Int>(snapshots.back().second.size()));
  }
}

TEST(HashMap, NodeOrderAndCollisions) {
  // Identity hashes: 1 and 33 share the fragment 1 at the root, and part at the next level.
  HashMap<Int, std::string> m{{2, "b"}, {33, "y"}, {1, "a"}};
  EXPECT_EQ(show(m), "fromList [(1,\"a\"),(33,\"y\"),(2,\"b\")]");
  std::vector<std::pair<Int, Int>> all;
  for (Int i = 0; i < 32; ++i) all.emplace_back(31 - i, i);
  auto full = HashMap<Int, Int>::fromList(all);
  EXPECT_EQ(full.root()->kind(), (HashMapNode<Int, Int>::Kind::Full));
  EXPECT_EQ(show(toList(full)), show(fmap([](Int k) { return 31 - k; }, enumFromTo(0, 31))));
  EXPECT_EQ(remove(Int{5}, full).root()->kind(), (HashMapNode<Int, Int>::Kind::BitmapIndexed));

  // Given up by its only holder, a map is updated in place; a map someone else holds is copied.
  const auto* fullRoot = full.root().get();
  full = insert_(Hashable<Int>::hash(5), Int{5}, Int{99}, std::move(full));
  full = remove(Int{40}, std::move(full));
  EXPECT_EQ(full.root().get(), fullRoot);
  const auto held = full;
  auto changed = remove(Int{5}, insert_(Hashable<Int>::hash(7), Int{7}, Int{70}, std::move(full)));
  EXPECT_NE(changed.root().get(), fullRoot);
  EXPECT_EQ(held.root().get(), fullRoot);
  EXPECT_EQ(lookup(Int{5}, held), std::optional<Int>(99));
  EXPECT_EQ(lookup(Int{7}, held), std::optional<Int>(24));
  EXPECT_EQ(lookup(Int{7}, changed), std::optional<Int>(70));
  EXPECT_EQ(changed.size(), 31);
  // A combination that throws leaves a map given up for an in-place update as it was.
  auto before = entries(changed);
  EXPECT_THROW(
      changed = insertWith([](Int, Int) -> Int { throw std::runtime_error("no"); }, Int{9}, Int{0}, std::move(changed)),
      std::runtime_error);
  EXPECT_EQ(entries(changed), before);

  // One hash for all: a Collision array in insertion order; a removal keeps the others' order.
  hashMode = 0;
  HashMap<Key, Int> c;
  for (Int k : {0, 5, 10, 15}) c = insert(Key{k}, Lazy<Int>(k), c);
  EXPECT_EQ(keysOf(c), (std::vector<Int>{0, 5, 10, 15}));
  EXPECT_EQ(c.root()->kind(), KK::Collision);
  c = insert(Key{5}, Lazy<Int>(50), remove(Key{5}, c));
  EXPECT_EQ(keysOf(c), (std::vector<Int>{0, 10, 15, 5}));
  // Down to one record: a Leaf again.
  auto one = remove(Key{10}, remove(Key{15}, remove(Key{0}, c)));
  EXPECT_EQ(one.root()->kind(), KK::Leaf);
  // A removal inside a subtree hoists a lone Collision child up to the root.
  auto mixed = insert(Key{1}, Lazy<Int>(1), c);
  EXPECT_EQ(mixed.root()->kind(), KK::BitmapIndexed);
  EXPECT_EQ(remove(Key{1}, mixed).root()->kind(), KK::Collision);
  // An absent key leaves the very same nodes.
  EXPECT_EQ(remove(Key{7}, mixed).root(), mixed.root());
  EXPECT_EQ(adjust([](Int x) { return x; }, Key{7}, mixed).root(), mixed.root());
}

TEST(HashMap, UnionKeepsTheLeftFirst) {
  hashMode = 0;
  auto mk = [](std::vector<Int> ks, Int base) {
    HashMap<Key, Int> m;
    for (Int k : ks) m = insert(Key{k}, Lazy<Int>(base + k), m);
    return m;
  };
  auto pairUp = [](Int l, Int r) { return l * 1000 + r; };
  // Left leaf, right collision of the same hash: the right array, the new left key appended.
  EXPECT_EQ(keysOf(unionWith(pairUp, mk({0}, 0), mk({5, 10}, 0))), (std::vector<Int>{5, 10, 0}));
  // Left collision, right leaf: the left array, the new right key appended.
  EXPECT_EQ(keysOf(unionWith(pairUp, mk({5, 10}, 0), mk({0}, 0))), (std::vector<Int>{5, 10, 0}));
  // Two collisions: left array first, then the right's new keys in their order.
  auto u = unionWith(pairUp, mk({5, 10, 20}, 100), mk({15, 10, 0}, 200));
  EXPECT_EQ(keysOf(u), (std::vector<Int>{5, 10, 20, 15, 0}));
  EXPECT_EQ(u.size(), 5);
  EXPECT_EQ(lookup(Key{10}, u), std::optional<Int>(110 * 1000 + 210));
  // Matching keys combine left value first in every pairing.
  EXPECT_EQ(lookup(Key{5}, unionWith(pairUp, mk({5}, 1), mk({5, 10}, 2))), std::optional<Int>(6 * 1000 + 7));
  EXPECT_EQ(lookup(Key{5}, unionWith(pairUp, mk({5, 10}, 1), mk({5}, 2))), std::optional<Int>(6 * 1000 + 7));
  EXPECT_EQ(lookup(Key{5}, unionWith(pairUp, mk({5}, 1), mk({5}, 2))), std::optional<Int>(6 * 1000 + 7));

  // Against a model with spread hashes, and the shape after it.
  hashMode = 2;
  std::mt19937 rng(7);
  HashMap<Key, Int> a, b;
  std::map<Int, Int> model;
  std::map<Int, Int> ma, mb;
  for (int i = 0; i < 2000; ++i) {
    Int k = static_cast<Int>(rng() % 3000);
    if (i % 2) {
      a = insert(Key{k}, Lazy<Int>(Int{i}), a);
      ma[k] = i;
    } else {
      b = insert(Key{k}, Lazy<Int>(Int{i}), b);
      mb[k] = i;
    }
  }
  model = mb;
  for (auto [k, v] : ma) model[k] = mb.count(k) ? v - mb[k] : v;
  auto ab = unionWith([](Int x, Int y) { return x - y; }, a, b);
  checkShape<Key, Int>(ab.root(), 0, 0, true);
  std::map<Int, Int> got;
  for (const auto& [k, v] : entries(ab)) got[k.v] = v;
  EXPECT_EQ(got, model);
  EXPECT_EQ(ab.size(), static_cast<Int>(model.size()));

  // Intersection: keys of both, the first map's value first, evaluated when built.
  auto both = intersectionWith([](Int x, Int y) { return std::make_pair(x, y); }, a, b);
  Int common = 0;
  for (auto [k, v] : ma)
    if (mb.count(k)) {
      ++common;
      EXPECT_EQ(lookup(Key{k}, both), std::optional(std::make_pair(v, mb[k])));
    }
  EXPECT_EQ(both.size(), common);
  checkShape<Key, std::pair<Int, Int>>(both.root(), 0, 0, true);
  auto keyed = intersectionWithKey([](const Key& k, Int, Int) { return k.v; }, a, b);
  Int commonKeys = 0;
  for (auto [k, v] : ma) commonKeys += mb.count(k) ? k : 0;
  EXPECT_EQ(sum(keyed), commonKeys);
}

TEST(HashMap, MappingFoldingTraversing) {
  hashMode = 1;
  HashMap<Key, Int> m;
  for (Int k = 0; k < 200; ++k) m = insert(Key{k}, Lazy<Int>(k), m);
  checkShape<Key, Int>(m.root(), 0, 0, true);
  std::vector<Int> order = keysOf(m);

  // mapWithKey keeps the shape and defers f.
  int calls = 0;
  auto mm = mapWithKey(
      [&calls](const Key& k, Int v) {
        ++calls;
        return k.v + v;
      },
      m);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(lookup(Key{7}, mm), std::optional<Int>(14));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(keysOf(fmap([](Int v) { return v; }, mm)), order);

  // Folds in node order.
  std::string viaFold = foldrWithKey(
      [](const Key& k, Int, const Lazy<std::string>& rest) { return std::to_string(k.v) + "," + rest.force(); },
      Lazy<std::string>(std::string()), m);
  std::string expected;
  for (Int k : order) expected += std::to_string(k) + ",";
  EXPECT_EQ(viaFold, expected);
  EXPECT_EQ(sum(m), 199 * 200 / 2);
  EXPECT_EQ(length(m), 200);
  EXPECT_EQ(show(toList(m)), show(fromVector(order)));

  // Traversals run the effects in node order and keep the shape.
  auto st = traverse(
      [](Int v) { return State<Int, Int>{[v](Int s) { return std::pair<Int, Int>(v * 1000 + s, s + 1); }}; }, m);
  auto [numbered, count] = runState(st, 0);
  EXPECT_EQ(count, 200);
  std::vector<Int> seen;
  for (const auto& [k, v] : entries(numbered)) seen.push_back(v % 1000);
  std::vector<Int> ascending(200);
  for (Int i = 0; i < 200; ++i) ascending[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(seen, ascending);
  EXPECT_EQ(keysOf(numbered.size() ? fmap([](Int v) { return v; }, numbered) : m), order);
  EXPECT_EQ(traverse([](Int v) { return v == 50 ? std::optional<Int>() : std::optional<Int>(v); }, m), std::nullopt);
  auto rec = traverse([](Int v) { return Const<std::vector<Int>, Unit>{{v}}; }, m);
  EXPECT_EQ(getConst(rec), order);

  // Partial mapping restores the shape.
  auto evens =
      mapMaybeWithKey([](const Key& k, Int v) { return k.v % 2 ? std::optional<Int>() : std::optional<Int>(v); }, m);
  EXPECT_EQ(evens.size(), 100);
  checkShape<Key, Int>(evens.root(), 0, 0, true);
  auto none = mapMaybeWithKey([](const Key&, Int) { return std::optional<Int>(); }, m);
  EXPECT_TRUE(none.empty());
  auto single = mapMaybeWithKey([](const Key& k, Int v) { return k.v == 3 ? std::optional<Int>(v) : std::nullopt; }, m);
  EXPECT_EQ(single.root()->kind(), KK::Leaf);

  // Deep evaluation, equality, text form.
  int forced = 0;
  auto lazyVals = mapWithKey(
      [&forced](const Key&, Int v) {
        ++forced;
        return v;
      },
      m);
  rnf(lazyVals);
  EXPECT_EQ(forced, 200);
  EXPECT_TRUE(lazyVals == m);
  EXPECT_FALSE(adjust([](Int v) { return v + 1; }, Key{9}, m) == m);
  EXPECT_EQ(show(Just(HashMap<Int, bool>{{1, true}})), "Just (fromList [(1,True)])");
  EXPECT_EQ(show(HashMap<Int, Int>()), "fromList []");
}

TEST(HashMap, AMillionEntries) {
  std::vector<std::pair<Int, Int>> kv;
  kv.reserve(1'000'000);
  for (Int i = 0; i < 1'000'000; ++i) kv.emplace_back(i * 7919, i);
  auto m = HashMap<Int, Int>::fromList(kv);
  EXPECT_EQ(m.size(), 1'000'000);
  Int hits = 0;
  for (Int i = 0; i < 1'000'000; i += 1000) hits += lookup(i * 7919, m).value_or(-1) == i;
  EXPECT_EQ(hits, 1000);
  EXPECT_EQ(lookup(Int{-1}, m), std::nullopt);
  EXPECT_EQ(sum(m), Int{999'999} * 1'000'000 / 2);
  auto doubled = fmap([](Int v) { return v * 2; }, m);
  EXPECT_EQ(lookup(Int{7919 * 10}, doubled), std::optional<Int>(20));
  checkShape<Int, Int>(m.root(), 0, 0, true);
}

namespace {
struct CaseEq {
  static bool eq(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
};
struct CaseHash {
  static Hash hash(const std::string& s) {
    std::string l = s;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return platform::hash(l);
  }
};
}  // namespace

TEST(HashMap, BuiltThroughTheNodeApi) {
  using N = HashMapNode<Int, std::string>;
  using Lf = HashMapLeaf<Int, std::string>;
  auto leaf = [](Int k, const char* v) { return N::leaf(Hashable<Int>::hash(k), Lf{k, Lazy<std::string>(v)}); };
  // Identity hashes: 1 and 33 share the fragment at the root, so two() nests them one level down.
  auto pair = N::two(0, 1, leaf(1, "a"), 33, leaf(33, "y"));
  ASSERT_EQ(pair->kind(), N::Kind::BitmapIndexed);
  ASSERT_EQ(pair->childCount(), 1u);
  auto root = N::bitmapIndexedOrFull(0b110, {pair->child(0).ptr(), leaf(2, "b")});
  HashMap<Int, std::string> m(root);
  checkShape<Int, std::string>(m.root(), 0, 0, true);
  EXPECT_EQ(show(m), "fromList [(1,\"a\"),(33,\"y\"),(2,\"b\")]");
  // Leaf children live inline; a handle to one is a Leaf node of its own.
  EXPECT_EQ(m.root()->leafmap(), 0b100u);
  auto two = m.root()->child(1);
  EXPECT_TRUE(two.isInline());
  EXPECT_EQ(two.ptr()->kind(), N::Kind::Leaf);
  EXPECT_EQ(two.ptr()->leaves()[0].value.force(), "b");
  EXPECT_EQ(lookup(Int{33}, m), std::optional<std::string>("y"));
  EXPECT_EQ(lookup(Int{65}, m), std::nullopt);
  // Updating a copy, in place or not, leaves the built map alone.
  auto other = remove(Int{1}, insert(Int{65}, Lazy<std::string>("z"), HashMap<Int, std::string>(m)));
  EXPECT_EQ(show(other), "fromList [(33,\"y\"),(65,\"z\"),(2,\"b\")]");
  EXPECT_EQ(show(m), "fromList [(1,\"a\"),(33,\"y\"),(2,\"b\")]");

  std::vector<HashMapNode<Int, Int>::Ptr> cs;
  std::vector<std::pair<Int, Int>> kv;
  for (Int k = 0; k < 32; ++k) {
    cs.push_back(HashMapNode<Int, Int>::leaf(Hash(k), HashMapLeaf<Int, Int>{k, Lazy<Int>(k * k)}));
    kv.emplace_back(k, k * k);
  }
  HashMap<Int, Int> full(HashMapNode<Int, Int>::full(std::move(cs)));
  EXPECT_EQ(full.root()->kind(), (HashMapNode<Int, Int>::Kind::Full));
  EXPECT_EQ(full.root()->leafmap(), 0xffffffffu);
  EXPECT_TRUE((full == HashMap<Int, Int>::fromList(kv)));
  // A bitmap that does not match the children is refused.
  EXPECT_THROW(N::bitmapIndexedOrFull(0b111, {leaf(0, "x"), leaf(1, "y")}), FatalError);
  using IntNode = HashMapNode<Int, Int>;
  EXPECT_THROW(IntNode::full({}), FatalError);
}

// Each broken shape is refused with a FatalError naming the rule, in every build type.
TEST(HashMap, NodeBuildersRefuseBrokenShapes) {
  using N = HashMapNode<Int, Int>;
  using Lf = HashMapLeaf<Int, Int>;
  auto leaf = [](Hash h, Int k) { return N::leaf(h, Lf{k, Lazy<Int>(k)}); };
  auto rec = [](Int k) { return Lf{k, Lazy<Int>(k)}; };
  auto thirtyTwo = [&](std::size_t emptyAt) {
    std::vector<N::Ptr> cs;
    for (Hash h = 0; h < 32; ++h) cs.push_back(h == emptyAt ? N::empty() : leaf(h, static_cast<Int>(h)));
    return cs;
  };
  struct Case {
    const char* name;
    std::function<void()> build;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no children", [] { (void)N::bitmapIndexedOrFull(0, std::vector<N::Ptr>{}); }, "at least one child"},
      {"fewer children than bits", [&] { (void)N::bitmapIndexedOrFull(0b11, {leaf(0, 0)}); }, "one child per set bit"},
      {"Empty child",
       [&] {
         (void)N::bitmapIndexedOrFull(0b11, {leaf(0, 0), N::empty()});
       },
       "Empty child"},
      {"null child",
       [&] {
         (void)N::bitmapIndexedOrFull(0b11, {leaf(0, 0), N::Ptr()});
       },
       "null node handle"},
      {"lone Leaf child", [&] { (void)N::bitmapIndexedOrFull(0b1, {leaf(0, 0)}); },
       "only child is a Leaf or Collision"},
      {"lone Collision child",
       [&] {
         (void)N::bitmapIndexedOrFull(0b1, {N::collision(0, {rec(1), rec(2)})});
       },
       "only child is a Leaf or Collision"},
      {"Full with an Empty child", [&] { (void)N::full(thirtyTwo(7)); }, "Empty child"},
      {"Full with 31 children",
       [&] {
         auto cs = thirtyTwo(99);
         cs.pop_back();
         (void)N::full(cs);
       },
       "one child per set bit"},
      {"two with equal hashes", [&] { (void)N::two(0, 5, leaf(5, 1), 5, leaf(5, 2)); }, "different hashes"},
      {"two with a wrong hash", [&] { (void)N::two(0, 5, leaf(6, 1), 7, leaf(7, 2)); }, "hash other than its node's"},
      {"two with an Empty node", [&] { (void)N::two(0, 0, N::empty(), 7, leaf(7, 2)); }, "Leaf or Collision"},
      {"two below the differing bits", [&] { (void)N::two(5, 1, leaf(1, 1), 2, leaf(2, 2)); }, "differ at or above"},
      {"Collision of one record", [&] { (void)N::collision(3, {rec(1)}); }, "at least two records"},
      {"Collision of none", [&] { (void)N::collision(3, {}); }, "at least two records"},
      {"builder left unfinished",
       [&] {
         N::ArrayBuilder b(0b101);
         b.item(0b1, N::Item::record(0, rec(0)));
         (void)b.finish();
       },
       "finished before every set bit"},
      {"builder slot out of order",
       [&] {
         N::ArrayBuilder b(0b101);
         b.item(0b100, N::Item::record(2, rec(2)));
       },
       "ascending bit order"},
  };
  for (const Case& c : cases) {
    try {
      c.build();
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const FatalError& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.name << ": " << e.message();
    }
  }
  // The same builders accept the shapes they describe.
  auto ok = N::two(0, 1, leaf(1, 1), 33, N::collision(33, {rec(33), rec(65)}));
  EXPECT_EQ((HashMap<Int, Int>(ok).size()), 3);
  EXPECT_EQ(N::full(thirtyTwo(99))->kind(), N::Kind::Full);
}

TEST(HashMap, GivenKeyInterfacesAndArrayHelpers) {
  // The key's equality and hashing are parameters.
  auto m = insert<CaseEq, CaseHash>(std::string("Key"), Lazy<Int>(1), HashMap<std::string, Int>());
  m = insert<CaseEq, CaseHash>(std::string("KEY"), Lazy<Int>(2), m);
  EXPECT_EQ(m.size(), 1);
  EXPECT_EQ((lookup<CaseEq, CaseHash>(std::string("kEy"), m)), std::optional<Int>(2));
  EXPECT_EQ(lookup(std::string("kEy"), m), std::nullopt);
  EXPECT_TRUE((remove<CaseEq, CaseHash>(std::string("key"), m).empty()));

  // insert' with a hash the caller computed: the value is evaluated, an old value replaced.
  auto n = insert_(Hash{42}, Int{1}, std::string("a"), HashMap<Int, std::string>());
  n = insert_(Hash{42}, Int{2}, std::string("b"), n);
  n = insert_(Hash{42}, Int{1}, std::string("c"), n);
  EXPECT_EQ(n.root()->kind(), (HashMapNode<Int, std::string>::Kind::Collision));
  EXPECT_EQ(n.root()->hash(), Hash{42});
  EXPECT_EQ(n.root()->leaves()[0].value.force(), "c");
  EXPECT_TRUE(n.root()->leaves()[0].value.isEvaluated());

  // The collision-array helpers: the given (or first array's) value first, new keys appended.
  using Lf = HashMapLeaf<Int, std::string>;
  std::vector<Lf> ary{{1, Lazy<std::string>("x")}, {2, Lazy<std::string>("y")}};
  auto cat = [](const Int&, const std::string& a, const std::string& b) { return a + b; };
  auto s1 = updateOrSnocWithKey(cat, Int{2}, Lazy<std::string>("N"), ary);
  ASSERT_EQ(s1.size(), 2u);
  EXPECT_EQ(s1[1].value.force(), "Ny");
  auto s2 = updateOrSnocWithKey(cat, Int{3}, Lazy<std::string>("N"), ary);
  ASSERT_EQ(s2.size(), 3u);
  EXPECT_EQ(s2[2].key, 3);
  std::vector<Lf> other{{3, Lazy<std::string>("p")}, {1, Lazy<std::string>("q")}, {4, Lazy<std::string>("r")}};
  auto c = updateOrConcatWithKey(cat, ary, other);
  std::vector<std::pair<Int, std::string>> got;
  for (const auto& l : c) got.emplace_back(l.key, l.value.force());
  EXPECT_EQ(got, (std::vector<std::pair<Int, std::string>>{{1, "xq"}, {2, "y"}, {3, "p"}, {4, "r"}}));
}
