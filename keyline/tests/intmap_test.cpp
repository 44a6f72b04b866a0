/*
 * Checks the insertion-ordered map that pairs a key index with an order map and a counter for
 * handing out order keys. Tables of small maps compare the order keys, the pairs and the counter
 * with expected values, and the shared invariant check confirms that index and order map agree.
 * Other tests cover the counter's upper limit, which operations renumber their result, when
 * deferred values are computed, folds and traversals, error messages with their call sites, and
 * text forms. Order keys are written as offsets from the smallest Int, so the first key inserted
 * into an empty map has offset 1.
 */
#include <Data/Keyline/IntMap.hpp>

#include "keyline_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/identity.hpp>

namespace KI = Data::Keyline::IntMap;
using platform::Int;
using platform::Lazy;
using M = KI::Keyline<std::string, Int>;
using P = std::pair<std::string, Int>;
using Ps = std::vector<P>;
using Ks = std::vector<std::pair<std::string, Int>>;  // key and order key

namespace {

constexpr Int kMin = std::numeric_limits<Int>::min();

M build(const Ps& xs) { return KI::fromList(xs); }

Ps pairs(const M& m) {
  Ps out;
  // Building a pair with a plain Int forces the value, so this can't be used on a map that holds
  // boom().
  for (auto [k, v] : m) out.emplace_back(k, v);
  return out;
}

// Keys with their order keys, as offsets from the smallest Int, in walk order.
Ks orderKeys(const M& m) {
  Ks out;
  // The subtraction fits in Int only while the order key is negative. Maps with a counter near the
  // largest Int therefore have to be read through orderKey() directly, as the limit test does.
  for (auto it = m.begin(); it != m.end(); ++it) out.emplace_back(it.pair().first, it.orderKey() - kMin);
  return out;
}

using kltest::brokenInvariant;

Lazy<Int> boom() {
  return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("value evaluated"); });
}

}  // namespace

TEST(KeylineIntMap, CoreEdgeCases) {
  const M e;
  EXPECT_EQ(KI::size(e), 0);
  EXPECT_TRUE(KI::null(e));
  // An empty map's counter is the smallest Int itself, which is never handed out as an order key:
  // the first insert gets the value one above it.
  EXPECT_EQ(e.lastOrderKey(), kMin);

  struct Case {
    const char* what;
    M got;
    Ks order;  // keys with order key offsets
    Ps pairs;
    Int counter;  // offset from the smallest Int
  };
  // Read from the inside out: a gets offset 1, b gets 2, and the second insert of a changes its
  // value to 3 but keeps offset 1 and leaves the counter at 2.
  const M ab = KI::insert("a", 3, KI::insert("b", 2, KI::insert("a", 1, M())));
  // Removing a gives up its offset for good. The new insert takes 3, so a now walks after b.
  const M moved = KI::insert("a", 4, KI::remove("a", ab));
  // Combining functions get the new value first: fromListWith gives 5 - 1 = 4 and insertWith gives
  // 7 * 10 + 2 = 72. For an absent key the function must not run, which the throwing lambdas check
  // once the values are forced. Deleting keys doesn't lower the counter, so the map with all keys
  // deleted still has 2.
  const std::vector<Case> cases = {
      {"insert a, b, a", ab, {{"a", 1}, {"b", 2}}, {{"a", 3}, {"b", 2}}, 2},
      {"delete a, insert a", moved, {{"b", 2}, {"a", 3}}, {{"b", 2}, {"a", 4}}, 3},
      {"delete absent", KI::remove("zz", ab), {{"a", 1}, {"b", 2}}, {{"a", 3}, {"b", 2}}, 2},
      {"fromList", build({{"a", 1}, {"b", 2}, {"a", 3}}), {{"a", 1}, {"b", 2}}, {{"a", 3}, {"b", 2}}, 2},
      {"fromListWith",
       KI::fromListWith([](Int x, Int y) { return x - y; }, Ps{{"a", 1}, {"a", 5}}),
       {{"a", 1}},
       {{"a", 4}},
       1},
      {"singleton", KI::singleton(std::string("s"), Int{9}), {{"s", 1}}, {{"s", 9}}, 1},
      {"all deleted", KI::remove("b", KI::remove("a", ab)), {}, {}, 2},
      {"insertWith present",
       KI::insertWith([](Int n, Int o) { return n * 10 + o; }, "b", 7, ab),
       {{"a", 1}, {"b", 2}},
       {{"a", 3}, {"b", 72}},
       2},
      {"insertWith absent",
       KI::insertWith([](Int, Int) -> Int { throw std::logic_error("f"); }, "c", 7, ab),
       {{"a", 1}, {"b", 2}, {"c", 3}},
       {{"a", 3}, {"b", 2}, {"c", 7}},
       3},
      {"adjust present",
       KI::adjust([](Int v) { return v + 1; }, "a", ab),
       {{"a", 1}, {"b", 2}},
       {{"a", 4}, {"b", 2}},
       2},
      {"adjust absent",
       KI::adjust([](Int) -> Int { throw std::logic_error("f"); }, "q", ab),
       {{"a", 1}, {"b", 2}},
       {{"a", 3}, {"b", 2}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(orderKeys(c.got), c.order);
    EXPECT_EQ(pairs(c.got), c.pairs);
    EXPECT_EQ(c.got.lastOrderKey() - kMin, c.counter);
    EXPECT_EQ(KI::size(c.got), static_cast<Int>(c.pairs.size()));
    EXPECT_EQ(KI::null(c.got), c.pairs.empty());
    EXPECT_EQ(brokenInvariant(c.got), "");
  }
  EXPECT_EQ(KI::lookupDefault(0, "zz", ab), 0);
  EXPECT_EQ(KI::lookupDefault(0, "a", ab), 3);
  EXPECT_TRUE(KI::member("b", ab));
  EXPECT_FALSE(KI::member("a", KI::remove("a", ab)));
  try {
    (void)KI::at(ab, "zz");
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "Data.Keyline.IntMap.(!): key not found");
    ASSERT_TRUE(e.callSite().has_value());
    // The whole location is compared, so the package, module, path and position reported for a
    // failed lookup are fixed by this test.
    EXPECT_EQ(e.callSite()->loc,
              (platform::SrcLoc{"keyline-0.1.0", "Data.Keyline.IntMap", "src/Data/Keyline/IntMap", 101, 16, 101, 21}));
  }
}

// A counter at the largest Int takes no new key; present keys still update.
TEST(KeylineIntMap, CounterAtTheLimitRejectsNewKeys) {
  const Int top = std::numeric_limits<Int>::max();
  const M base = build({{"a", 1}});
  // Reuses the index and order map of base and replaces just the counter, which may lie far above
  // the greatest order key in use. One order key is left, and the insert of b takes it.
  const M nearTop(base.keyIndex(), base.orderMap(), top - 1);
  const M full = KI::insert("b", 2, nearTop);
  EXPECT_EQ(full.lastOrderKey(), top);
  Int lastSeen = 0;
  for (auto it = full.begin(); it != full.end(); ++it) lastSeen = it.orderKey();
  EXPECT_EQ(lastSeen, top);
  // A present key keeps its order key, so this update needs nothing from the counter and works
  // even when it is used up.
  EXPECT_EQ(pairs(KI::insert("a", 5, full)), (Ps{{"a", 5}, {"b", 2}}));
  // In each operation c is absent from full and would need a new order key. The lambdas discard
  // their results, so the error has to come from the operation itself and not from reading the
  // map.
  for (auto op : std::vector<std::function<void()>>{
           [&] { (void)KI::insert("c", 3, full); },
           [&] { (void)KI::insertWith([](Int x, Int) { return x; }, "c", 3, full); },
           [&] {
             (void)KI::unite(full, build({{"c", 3}}));
           },
       }) {
    try {
      op();
      ADD_FAILURE() << "no error";
    } catch (const platform::FatalError& e) {
      EXPECT_NE(e.message().find("order-key counter"), std::string::npos) << e.message();
      EXPECT_NE(e.message().find("Data.Keyline.IntMap"), std::string::npos);
    }
  }
}

TEST(KeylineIntMap, BulkKeepOrRestartOrderKeys) {
  const M m1 = build({{"a", 1}, {"b", 2}});
  const M m2 = build({{"b", 20}, {"c", 30}});
  // The five keys get offsets 1 to 5, and removing w and x leaves a, b, c at 3, 4, 5 with the
  // counter at 5. An operation that renumbers gives offsets from 1, one that keeps order keys
  // still shows 3, so the two can be told apart.
  const M late = KI::remove("x", KI::remove("w", build({{"w", 0}, {"x", 0}, {"a", 1}, {"b", 2}, {"c", 3}})));
  struct Case {
    const char* what;
    M got;
    Ks order;
    Ps pairs;
    Int counter;
  };
  // The union rows keep the first map's order keys and number the second map's new keys after its
  // counter: c gets 3 after m1 but stays at 5 in late, which already has it. Plain union prefers
  // the first map's value, so b stays 2, while unionWith gives 2 + 20 = 22. intersectionWith gives
  // 2 * 100 + 20 = 220 for b.
  const std::vector<Case> cases = {
      {"union", KI::unite(m1, m2), {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 30}}, 3},
      {"unionWith",
       KI::unionWith([](Int x, Int y) { return x + y; }, m1, m2),
       {{"a", 1}, {"b", 2}, {"c", 3}},
       {{"a", 1}, {"b", 22}, {"c", 30}},
       3},
      {"unions of one restarts",
       KI::unions(std::vector<M>{late}),
       {{"a", 1}, {"b", 2}, {"c", 3}},
       {{"a", 1}, {"b", 2}, {"c", 3}},
       3},
      {"unions of none", KI::unions(std::vector<M>{}), {}, {}, 0},
      {"difference restarts", KI::difference(late, m2), {{"a", 1}}, {{"a", 1}}, 1},
      {"intersection restarts", KI::intersection(late, m2), {{"b", 1}, {"c", 2}}, {{"b", 2}, {"c", 3}}, 2},
      {"intersectionWith, first map's value first",
       KI::intersectionWith([](Int x, Int y) { return x * 100 + y; }, late, m2),
       {{"b", 1}, {"c", 2}},
       {{"b", 220}, {"c", 330}},
       2},
      {"filter keeping all restarts",
       KI::filter([](Int) { return true; }, late),
       {{"a", 1}, {"b", 2}, {"c", 3}},
       {{"a", 1}, {"b", 2}, {"c", 3}},
       3},
      {"filterWithKey",
       KI::filterWithKey([](const std::string& k, Int) { return k != "b"; }, late),
       {{"a", 1}, {"c", 2}},
       {{"a", 1}, {"c", 3}},
       2},
      {"union keeps late order keys",
       KI::unite(late, m2),
       {{"a", 3}, {"b", 4}, {"c", 5}},
       {{"a", 1}, {"b", 2}, {"c", 3}},
       5},
      {"map keeps late order keys",
       KI::map([](Int v) { return -v; }, late),
       {{"a", 3}, {"b", 4}, {"c", 5}},
       {{"a", -1}, {"b", -2}, {"c", -3}},
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(orderKeys(c.got), c.order);
    EXPECT_EQ(pairs(c.got), c.pairs);
    EXPECT_EQ(c.got.lastOrderKey() - kMin, c.counter);
    EXPECT_EQ(brokenInvariant(c.got), "");
  }
  EXPECT_EQ(KI::toList(late).toVector(), (Ps{{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(KI::keys(late).toVector(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(KI::elems(late).toVector(), (std::vector<Int>{1, 2, 3}));
}

TEST(KeylineIntMap, Deferral) {
  std::atomic<int> calls{0};
  const M m = KI::insert("bad", boom(), build({{"a", 1}, {"b", 2}}));
  // None of these evaluates a value.
  for (const M& r : {KI::remove("a", m), KI::insert("c", boom(), m), KI::unite(m, m),
                     KI::difference(m, build({{"a", 0}})), KI::intersection(m, m), KI::unions(std::vector<M>{m, m}),
                     KI::intersectionWith([](Int, Int) -> Int { throw std::logic_error("f"); }, m, m),
                     KI::unionWith([](Int, Int) -> Int { throw std::logic_error("f"); }, m, m)}) {
    // Size and keys must be available without touching a value. The combining functions throw as
    // well, so a call made while the maps were being built would fail the test.
    EXPECT_NO_THROW((void)KI::size(r));
    EXPECT_NO_THROW((void)platform::length(KI::keys(r)));
  }
  auto counted = KI::mapWithKey(
      [&calls](const std::string&, Int v) {
        ++calls;
        return v * 2;
      },
      build({{"a", 1}, {"b", 2}}));
  EXPECT_EQ(calls, 0);
  // The lookup forces a's value in the index alone, which accounts for the single call; b is still
  // deferred.
  EXPECT_EQ(KI::lookup("a", counted), std::optional<Int>(2));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(KI::toList(counted).toVector(), (Ps{{"a", 2}, {"b", 4}}));
  EXPECT_EQ(calls, 3);  // once per key through the order map, and a once through the index
  EXPECT_EQ(KI::lookup("a", counted), std::optional<Int>(2));
  EXPECT_EQ(KI::toList(counted).toVector(), (Ps{{"a", 2}, {"b", 4}}));
  EXPECT_EQ(calls, 3);  // each path computes its values once
  calls = 0;
  auto adj = KI::adjust(
      [&calls](Int v) {
        ++calls;
        return v + 1;
      },
      "a", build({{"a", 1}}));
  EXPECT_EQ(KI::at(adj, "a"), 2);
  EXPECT_EQ(pairs(adj), (Ps{{"a", 2}}));
  // Reading a by key and then by walking costs one call here, unlike mapWithKey above: the index
  // and the order map share the adjusted value.
  EXPECT_EQ(calls, 1);
}

TEST(KeylineIntMap, FoldsTraversalsTables) {
  // Inserting a again puts it last, and c was listed before b, so the walk order c, b, d, a
  // differs from sorted order. An accidental sort by key would fail the checks below.
  const M m = KI::insert("a", 9, KI::remove("a", build({{"a", 1}, {"c", 5}, {"b", 5}, {"d", 3}})));
  EXPECT_EQ(pairs(m), (Ps{{"c", 5}, {"b", 5}, {"d", 3}, {"a", 9}}));
  // The accumulator runs 0, 5, 55, 553, 5539, so the digits spell the values in walk order.
  EXPECT_EQ(KI::foldl_([](Int acc, Int v) { return acc * 10 + v; }, Int{0}, m), 5539);
  std::string ks = KI::foldrWithKey([](const std::string& k, Int, const Lazy<std::string>& r) { return k + r.force(); },
                                    std::string(), m);
  EXPECT_EQ(ks, "cbda");
  EXPECT_EQ(KI::foldlWithKey_([](std::string acc, const std::string& k, Int) { return acc + k; }, std::string(), m),
            "cbda");
  // The function ignores the deferred rest of the fold, so the result is the first value in walk
  // order.
  EXPECT_EQ(KI::foldr([](Int v, const Lazy<Int>&) { return v; }, Int{0}, m), 5);
  // Const carries no mapped values and just joins what the function returns, so the result shows
  // the order in which the keys are visited.
  auto rec = KI::traverseWithKey([](const std::string& k, Int) { return platform::Const<std::string, Int>{k}; }, m);
  EXPECT_EQ(rec.value, "cbda");
  auto doubled = KI::traverseWithKey([](const std::string&, Int v) { return std::optional<Int>(v * 2); }, m);
  ASSERT_TRUE(doubled);
  // A traversal keeps the order keys, here offsets 2 to 5, and doesn't number the result from 1.
  EXPECT_EQ(orderKeys(*doubled), orderKeys(m));
  EXPECT_EQ(KI::at(*doubled, "a"), 18);
  EXPECT_EQ(brokenInvariant(*doubled), "");

  EXPECT_EQ(platform::sum(m), 22);
  EXPECT_EQ(platform::product(m), 675);
  EXPECT_EQ(platform::length(m), 4);
  EXPECT_EQ(platform::maximum(m), 9);
  EXPECT_EQ(platform::minimum(m), 3);
  EXPECT_TRUE(platform::elem(Int{3}, m));
  EXPECT_EQ(platform::toList(m).toVector(), (std::vector<Int>{5, 5, 3, 9}));
  EXPECT_EQ(pairs(platform::replaceAll(Int{0}, m)), (Ps{{"c", 0}, {"b", 0}, {"d", 0}, {"a", 0}}));
  // Subtraction isn't associative, so this pins the grouping to the right: 9 - 0 = 9, 3 - 9 = -6,
  // 5 + 6 = 11, 5 - 11 = -6.
  EXPECT_EQ(platform::foldr_([](Int v, Int a) { return v - a; }, Int{0}, m), 5 - (5 - (3 - 9)));

  // The earliest of equal greatest values.
  struct ByFirst {
    Int k;
    std::string tag;
    // Comparison ignores the tag, so the two records with 5 are equal and the tag tells which of
    // them maximum returned.
    bool operator==(const ByFirst& o) const { return k == o.k; }
    auto operator<=>(const ByFirst& o) const { return k <=> o.k; }
  };
  auto tagged =
      KI::fromList(std::vector<std::pair<Int, ByFirst>>{{1, {3, "x"}}, {2, {5, "first"}}, {3, {5, "second"}}});
  EXPECT_EQ(platform::maximum(tagged).tag, "first");

  for (auto op : std::vector<std::pair<std::string, std::function<void()>>>{
           {"foldr1: empty structure", [] { (void)platform::foldr1([](Int v, const Lazy<Int>&) { return v; }, M()); }},
           {"foldl1: empty structure", [] { (void)platform::foldl1([](Int a, Int) { return a; }, M()); }},
           {"maximum: empty structure", [] { (void)platform::maximum(M()); }},
           {"minimum: empty structure", [] { (void)platform::minimum(M()); }},
       }) {
    try {
      op.second();
      ADD_FAILURE() << op.first;
    } catch (const platform::FatalError& e) {
      EXPECT_EQ(e.message(), op.first);
      // Unlike a failed key lookup, these errors carry no call site.
      EXPECT_FALSE(e.callSite().has_value());
    }
  }
}

TEST(KeylineIntMap, BrokenOrderMapRaisesInTraversal) {
  const M m = build({{"a", 1}});
  const M broken(m.keyIndex(), M::Order(), m.lastOrderKey());  // the order map lost its pair
  // This runs outside the try block, so the traversal itself must finish. The error is expected
  // when the value of a is read from the result.
  auto r = KI::traverseWithKey([](const std::string&, Int v) { return platform::Identity<Int>{v}; }, broken);
  try {
    (void)KI::at(r.value, "a");
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "fromJust: Nothing");
    EXPECT_EQ(e.callSite()->loc,
              (platform::SrcLoc{"keyline-0.1.0", "Data.Keyline.IntMap", "src/Data/Keyline/IntMap", 240, 42, 240, 50}));
  }
}

TEST(KeylineIntMap, TextFormsAndDeepEvaluation) {
  using IM = KI::Keyline<Int, Int>;
  const IM m = KI::fromList(std::vector<std::pair<Int, Int>>{{1, 2}});
  std::string p11;
  // At precedence 11, that of a function argument, the text form gets parentheses; show leaves
  // them out.
  platform::showsPrec(11, m, p11);
  EXPECT_EQ(platform::show(m), "fromList [(1,2)]");
  EXPECT_EQ(p11, "(fromList [(1,2)])");
  EXPECT_EQ(platform::show(KI::Entry<Int>{kMin + 1, Lazy<Int>(5)}), "Entry (-9223372036854775807) 5");
  EXPECT_EQ(platform::showList(std::vector<IM>{m, IM()}), "[fromList [(1,2)],fromList []]");
  // Deep evaluation reaches the stored values, so the deferred one raises here although insert
  // accepted it.
  EXPECT_THROW(platform::rnf(KI::insert("x", boom(), M())), std::runtime_error);
  EXPECT_NO_THROW(platform::rnf(build({{"x", 1}})));
}
