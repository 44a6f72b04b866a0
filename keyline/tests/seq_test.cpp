/*
 * Tests an insertion-ordered persistent map that pairs a key index, holding each key's position
 * and value, with a slot array in which a deletion may leave a hole. Most tests build a small map
 * with fromList, often remove a key to get a hole, run an operation, and compare the live pairs
 * with the raw slots; brokenInvariant must then report nothing. Values are lazy, so later tests
 * plant ones that throw or count when evaluated, to pin down when each operation runs its
 * function. Others fix the exact messages and source positions of fatal errors, and the text
 * forms.
 */
#include <Data/Keyline/Seq.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/identity.hpp>

#include "keyline_support.hpp"

namespace KS = Data::Keyline::Seq;
using kltest::brokenInvariant;
using kltest::pairs;
using kltest::slotKeys;
using platform::Int;
using platform::Lazy;
using M = KS::Keyline<std::string, Int>;
using P = std::pair<std::string, Int>;
using Ps = std::vector<P>;
using Slots = std::vector<std::optional<std::string>>;

namespace {

M build(const Ps& xs) { return KS::fromList(xs); }

// Positions as stored in the index, in slot order.
std::vector<Int> positions(const M& m) {
  std::vector<Int> out;
  // The found entry is dereferenced directly, so each key met in iteration must be in the index.
  // Positions count holes: slots [hole, b, c] give 1 and 2.
  for (auto [k, v] : m) out.push_back(m.keyIndex().find(std::string(k))->position);
  return out;
}

// Throws when forced, not when created or stored, so an operation that accepts it without throwing
// has left the value alone.
Lazy<Int> boom() {
  return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("value evaluated"); });
}

}  // namespace

// ---- core operations ---------------------------------------------------------------------------

TEST(KeylineCore, EmptyAndSingleton) {
  M e = KS::empty<std::string, Int>();
  EXPECT_TRUE(KS::null(e));
  EXPECT_EQ(KS::size(e), 0);
  EXPECT_EQ(e.slots().size(), 0);
  M s = KS::singleton(std::string("a"), Int{1});
  EXPECT_EQ(pairs(s), (Ps{{"a", 1}}));
  EXPECT_EQ(positions(s), (std::vector<Int>{0}));
  EXPECT_EQ(brokenInvariant(s), "");
}

TEST(KeylineCore, FromList) {
  struct Case {
    Ps in;
    Ps out;
  };
  // A repeated key keeps its first place and takes its last value: in the last case a stays first
  // with 5 and c stays third with 7.
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"a", 1}, {"b", 2}, {"a", 3}}, {{"a", 3}, {"b", 2}}},
      {{{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {{{"x", 1}, {"x", 2}, {"x", 3}}, {{"x", 3}}},
      {{{"a", 1}, {"b", 2}, {"b", 3}, {"c", 4}, {"a", 5}, {"d", 6}, {"c", 7}},
       {{"a", 5}, {"b", 3}, {"c", 7}, {"d", 6}}},
  };
  for (const auto& c : cases) {
    M m = build(c.in);
    EXPECT_EQ(pairs(m), c.out);
    EXPECT_EQ(KS::size(m), static_cast<Int>(c.out.size()));
    EXPECT_EQ(m.slots().size(), static_cast<Int>(c.out.size()));  // no holes
    EXPECT_EQ(brokenInvariant(m), "");
  }
}

TEST(KeylineCore, InsertPresentKeepsPositionNewGoesAfterHoles) {
  M m = build({{"a", 1}, {"b", 2}, {"c", 3}});
  M r = KS::insert("b", 20, m);
  EXPECT_EQ(pairs(r), (Ps{{"a", 1}, {"b", 20}, {"c", 3}}));
  EXPECT_EQ(KS::size(r), 3);
  EXPECT_EQ(pairs(m), (Ps{{"a", 1}, {"b", 2}, {"c", 3}}));  // persistence

  M holed = KS::remove("a", m);  // 3 >> 1 = 1 < 3: keeps the hole
  EXPECT_EQ(slotKeys(holed), (Slots{std::nullopt, "b", "c"}));
  // The new position comes from the slot count, 3, not from the live count, 2; position 2 already
  // belongs to c.
  M added = KS::insert("d", 4, holed);
  EXPECT_EQ(positions(added), (std::vector<Int>{1, 2, 3}));  // d at the slot count before
  EXPECT_EQ(brokenInvariant(added), "");
}

// A present key leaves a hole while half the slot count, rounded down, is below the live count
// before the delete; otherwise the slots are compacted. One key in one slot: 0 < 1, so a hole
// stays. Four slots with two live: 2 < 2 fails, so the survivors move together. Removing an absent
// key applies the same test and can compact too.
TEST(KeylineCore, DeleteHoleOrCompact) {
  struct Case {
    const char* what;
    M m;
    std::string key;
    Slots slots;  // after the delete
    Int size;
  };
  const M abcd = build({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  // Two slots with two live keys: 1 < 2 keeps the hole. The next delete sees two slots and one
  // live key, 1 < 1 fails, and it compacts.
  const M holeLive = KS::remove("a", build({{"a", 1}, {"b", 2}}));  // [hole, b]
  const std::vector<Case> cases = {
      {"only key of a one-key map keeps one hole", build({{"a", 1}}), "a", {std::nullopt}, 0},
      {"second of [hole, live] empties completely", holeLive, "b", {}, 0},
      {"empty map", M(), "a", {}, 0},
      {"present, live above half", abcd, "b", {"a", std::nullopt, "c", "d"}, 3},
      {"absent, live above half: unchanged", abcd, "z", {"a", "b", "c", "d"}, 4},
      {"absent at half: compacted", holeLive, "z", {"b"}, 1},
      {"present at half: compacted", KS::remove("b", KS::remove("a", abcd)), "c", {"d"}, 1},
      {"absent at half: holes dropped", KS::remove("b", KS::remove("a", abcd)), "z", {"c", "d"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    M r = KS::remove(c.key, c.m);
    EXPECT_EQ(slotKeys(r), c.slots);
    EXPECT_EQ(KS::size(r), c.size);
    EXPECT_EQ(KS::null(r), c.size == 0);
    EXPECT_FALSE(KS::member(c.key, r));
    EXPECT_EQ(brokenInvariant(r), "");
  }
  // After deleting the only key, another key lands at position 1.
  M one = KS::insert("b", 2, KS::remove("a", build({{"a", 1}})));
  // The hole left by a still counts as a slot, so b gets position 1 and not 0.
  EXPECT_EQ(positions(one), (std::vector<Int>{1}));
}

// Look-ups must treat a removed key as absent although its slot is still there as a hole.
TEST(KeylineCore, LookupsAndPack) {
  M m = KS::remove("b", build({{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_EQ(KS::lookup("a", m), std::optional<Int>(1));
  EXPECT_EQ(KS::lookup("b", m), std::nullopt);
  EXPECT_EQ(KS::lookupDefault(7, "c", m), 3);
  EXPECT_EQ(KS::lookupDefault(7, "b", m), 7);
  EXPECT_TRUE(KS::member("c", m));
  EXPECT_EQ(KS::at(m, "c"), 3);
  // Packing renumbers the index together with the slots: c moves from position 2 to 1. The source
  // map m keeps its hole, as the check on its slots below shows.
  M p = KS::pack(m);
  EXPECT_EQ(pairs(p), pairs(m));
  EXPECT_EQ(slotKeys(p), (Slots{"a", "c"}));
  EXPECT_EQ(positions(p), (std::vector<Int>{0, 1}));
  EXPECT_EQ(slotKeys(m), (Slots{"a", std::nullopt, "c"}));
  // With no hole to drop, packing leaves the positions as they were.
  M q = KS::pack(build({{"x", 1}, {"y", 2}}));
  EXPECT_EQ(positions(q), (std::vector<Int>{0, 1}));
}

TEST(KeylineCore, MissingKeyIsFatalWithItsCallSite) {
  M m = build({{"a", 1}});
  try {
    (void)KS::at(m, "zz");
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "Data.Keyline.Seq.(!): key not found");
    // ASSERT rather than EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->function, "error");
    // The four numbers are start line, start column, end line and end column. The end column is
    // one past the last letter: 21 - 16 = 5, the length of "error".
    const platform::SrcLoc want{"keyline-0.1.0", "Data.Keyline.Seq", "src/Data/Keyline/Seq", 188, 16, 188, 21};
    EXPECT_EQ(e.callSite()->loc, want);
  }
}

// A key that is not equal to itself (NaN) is lost right after it is placed: the internal
// look-ups that cannot miss with a lawful equality raise the fromJust failure.
TEST(KeylineCore, GuardsAgainstKeysUnequalToThemselves) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Runs f and hands back the call site of the fatal error. A normal return gives an empty
  // optional, so the ASSERT_TRUE after each use also catches an error that was not raised.
  auto site = [](auto f) -> std::optional<platform::CallSite> {
    try {
      f();
    } catch (const platform::FatalError& e) {
      EXPECT_EQ(e.message(), "fromJust: Nothing");
      return e.callSite();
    }
    return std::nullopt;
  };
  auto collapsing = site([&] {
    (void)KS::fromList(std::vector<std::pair<double, Int>>{{1.0, 1}, {1.0, 2}, {nan, 3}});
  });
  ASSERT_TRUE(collapsing);
  EXPECT_EQ(collapsing->function, "fromJust");
  EXPECT_EQ(collapsing->loc.startLine, 114);
  EXPECT_EQ(collapsing->loc.startCol, 22);
  EXPECT_EQ(collapsing->loc.endCol, 30);
  // Starting from an empty map is enough: NaN compares unequal to the key just stored, so looking
  // it up again finds nothing.
  auto with = site([&] { (void)KS::insertWith([](Int a, Int) { return a; }, nan, 1, KS::Keyline<double, Int>()); });
  ASSERT_TRUE(with);
  EXPECT_EQ(with->loc,
            (platform::SrcLoc{"keyline-0.1.0", "Data.Keyline.Seq", "src/Data/Keyline/Seq", 217, 24, 217, 32}));
}

// ---- bulk operations ---------------------------------------------------------------------------

TEST(KeylineBulk, InsertWithAndFromListWith) {
  auto minus = [](Int a, Int b) { return a - b; };
  M m = build({{"a", 0}, {"k", 10}, {"z", 0}});
  // The function gets the new value first and the old one second: 1 - 10 = -9. The key keeps its
  // place between a and z.
  M r = KS::insertWith(minus, "k", 1, m);
  EXPECT_EQ(pairs(r), (Ps{{"a", 0}, {"k", -9}, {"z", 0}}));
  // Removing a leaves a hole in the first of three slots, and the new key goes behind the last
  // slot without filling it.
  M n = KS::insertWith(minus, "new", 5, KS::remove("a", m));
  EXPECT_EQ(slotKeys(n), (Slots{std::nullopt, "k", "z", "new"}));
  // Repeats fold from left to right, each new value against the result so far: 1, then 10 - 1 = 9,
  // then 100 - 9 = 91.
  M f = KS::fromListWith(minus, Ps{{"q", 0}, {"k", 1}, {"k", 10}, {"k", 100}});
  EXPECT_EQ(pairs(f), (Ps{{"q", 0}, {"k", 91}}));
  EXPECT_TRUE(KS::null(KS::fromListWith(minus, Ps{})));
  EXPECT_EQ(brokenInvariant(f), "");
}

TEST(KeylineBulk, UnionsKeepOrAppend) {
  const M m1 = build({{"a", 1}, {"b", 2}});
  const M m2 = build({{"b", 20}, {"c", 30}});
  // The left map's value is the first argument: b gives 2 * 100 + 20 = 220. With the maps swapped
  // it would be 2002.
  EXPECT_EQ(pairs(KS::unionWith([](Int x, Int y) { return x * 100 + y; }, m1, m2)),
            (Ps{{"a", 1}, {"b", 220}, {"c", 30}}));
  EXPECT_EQ(pairs(KS::unite(m1, m2)), (Ps{{"a", 1}, {"b", 2}, {"c", 30}}));

  // Three slots with three live keys, so the removal leaves [hole, a, b].
  const M holed = KS::remove("x", build({{"x", 0}, {"a", 1}, {"b", 2}}));
  // A union extends the left map's slots, so its hole survives and c lands after b.
  M u = KS::unite(holed, m2);
  EXPECT_EQ(slotKeys(u), (Slots{std::nullopt, "a", "b", "c"}));
  // The same maps given to unions come out without the hole, while the earlier map still wins on
  // b, with 2 over 20.
  M us = KS::unions(std::vector<M>{holed, m2});
  EXPECT_EQ(slotKeys(us), (Slots{"a", "b", "c"}));
  EXPECT_EQ(pairs(us), (Ps{{"a", 1}, {"b", 2}, {"c", 30}}));
  EXPECT_TRUE(KS::null(KS::unions(std::vector<M>{})));
  EXPECT_EQ(brokenInvariant(u), "");
  EXPECT_EQ(brokenInvariant(us), "");
}

// Each operation here builds its result without holes, even when it drops no key, as with an empty
// right operand. Order follows the left map: m2 lists c before a, yet the intersections give a,
// then c. Plain intersection also keeps the left values, 1 and 3.
TEST(KeylineBulk, DifferenceIntersectionFilter) {
  const M m1 = KS::remove("x", build({{"x", 0}, {"a", 1}, {"b", 2}, {"c", 3}}));
  const M m2 = build({{"c", 30}, {"a", 10}});
  const M none;
  struct Case {
    const char* what;
    M got;
    Slots slots;
    Ps pairs;
  };
  const std::vector<Case> cases = {
      {"difference", KS::difference(m1, m2), {"b"}, {{"b", 2}}},
      {"difference with empty", KS::difference(m1, none), {"a", "b", "c"}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"intersection", KS::intersection(m1, m2), {"a", "c"}, {{"a", 1}, {"c", 3}}},
      {"intersection with empty", KS::intersection(m1, none), {}, {}},
      {"intersectionWith",
       KS::intersectionWith([](Int x, Int y) { return x + y; }, m1, m2),
       {"a", "c"},
       {{"a", 11}, {"c", 33}}},
      {"filter keeping all", KS::filter([](Int) { return true; }, m1), {"a", "b", "c"}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {"filter keeping none", KS::filter([](Int) { return false; }, m1), {}, {}},
      {"filterWithKey",
       KS::filterWithKey([](const std::string& k, Int v) { return k != "a" && v != 3; }, m1),
       {"b"},
       {{"b", 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(slotKeys(c.got), c.slots);
    EXPECT_EQ(pairs(c.got), c.pairs);
    EXPECT_EQ(brokenInvariant(c.got), "");
  }
}

// Changing values leaves positions alone, so holes and slot order must come through unchanged.
TEST(KeylineBulk, AdjustAndMapKeepSlots) {
  const M m = KS::remove("x", build({{"x", 0}, {"a", 1}, {"b", 2}}));
  M a = KS::adjust([](Int v) { return v * 10; }, "b", m);
  EXPECT_EQ(pairs(a), (Ps{{"a", 1}, {"b", 20}}));
  EXPECT_EQ(slotKeys(a), slotKeys(m));
  // An absent key leaves the pairs as they were; the function has nothing to apply to.
  M same = KS::adjust([](Int v) { return v * 10; }, "zz", m);
  EXPECT_EQ(pairs(same), pairs(m));
  // The value type may change, here from Int to string; the key is passed along, so b with 2
  // becomes "b2".
  auto mk = KS::mapWithKey([](const std::string& k, Int v) { return k + std::to_string(v); }, m);
  EXPECT_EQ(slotKeys(mk), slotKeys(m));
  EXPECT_EQ(KS::at(mk, "b"), "b2");
  // An insert after the map shows that the index and slots still agree on the next free position,
  // the hole included.
  auto added = KS::insert("c", std::string("c3"), mk);
  EXPECT_EQ(slotKeys(added), (Slots{std::nullopt, "a", "b", "c"}));
  EXPECT_EQ(brokenInvariant(added), "");
  EXPECT_EQ(brokenInvariant(a), "");
  // The Functor table: fmap is map, <$ replaces every value; both keep the holes.
  auto viaFmap = platform::fmap([](Int v) { return v + 1; }, m);
  EXPECT_EQ(pairs(viaFmap), (Ps{{"a", 2}, {"b", 3}}));
  auto replaced = platform::replaceAll(Int{9}, m);
  EXPECT_EQ(pairs(replaced), (Ps{{"a", 9}, {"b", 9}}));
  EXPECT_EQ(slotKeys(replaced), slotKeys(m));
  EXPECT_EQ(brokenInvariant(replaced), "");
}

TEST(KeylineBulk, ListingsSkipHolesAndAreIncremental) {
  const M m = KS::remove("h", build({{"a", 1}, {"h", 0}, {"b", 2}}));
  EXPECT_EQ(slotKeys(m), (Slots{"a", std::nullopt, "b"}));
  EXPECT_EQ(KS::toList(m).toVector(), (Ps{{"a", 1}, {"b", 2}}));
  EXPECT_EQ(KS::keys(m).toVector(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(KS::elems(m).toVector(), (std::vector<Int>{1, 2}));

  // Only the values walked are forced: the third would throw.
  KS::Keyline<Int, Int> big;
  // Key 2 carries the throwing value; keys 0 and 1 before it are plain.
  for (Int i = 0; i < 100; ++i) big = KS::insert(i, i == 2 ? boom() : Lazy<Int>(i), big);
  auto first2 = platform::take(2, KS::elems(big));
  EXPECT_EQ(first2.toVector(), (std::vector<Int>{0, 1}));
  // The third element is the throwing one, and turning the list into a vector forces it.
  EXPECT_THROW((void)platform::take(3, KS::elems(big)).toVector(), std::runtime_error);
  EXPECT_EQ(platform::length(KS::toList(big)), 100);  // cells only, no values
}

// ---- deferral ---------------------------------------------------------------------------------

TEST(KeylineDeferral, OperationsThatDoNotEvaluateValues) {
  // The values are a = 1, b = 2 and a throwing one under "bad"; the operations below carry that
  // one along or replace it.
  M m = KS::insert("bad", boom(), build({{"a", 1}, {"b", 2}}));
  const M other = build({{"b", 5}, {"c", 6}});
  // Each operation runs while this list is being built, so one that forced a value or called its
  // function early would throw right here.
  std::vector<M> results = {
      KS::insert("c", boom(), m),
      KS::insert("bad", boom(), m),
      KS::remove("a", m),
      KS::remove("b", KS::remove("a", m)),
      KS::pack(m),
      KS::fromList(std::vector<std::pair<std::string, Lazy<Int>>>{{"x", boom()}, {"y", 1}, {"x", boom()}}),
      KS::unite(m, other),
      KS::unite(other, m),
      KS::unionWith([](Int, Int) -> Int { throw std::logic_error("f ran"); }, m, KS::insert("bad", 9, other)),
      KS::insertWith([](Int, Int) -> Int { throw std::logic_error("f ran"); }, "a", 1, m),
      KS::adjust([](Int) -> Int { throw std::logic_error("f ran"); }, "a", m),
      KS::difference(m, other),
      KS::intersection(m, KS::insert("bad", 0, other)),
      KS::unions(std::vector<M>{m, other}),
      KS::fromListWith([](Int, Int) -> Int { throw std::logic_error("f ran"); },
                       std::vector<std::pair<std::string, Lazy<Int>>>{{"x", boom()}, {"x", boom()}}),
  };
  // Size, key listing and membership must not force values either, "bad" included.
  for (const M& r : results) {
    EXPECT_NO_THROW((void)KS::size(r));
    EXPECT_NO_THROW((void)platform::length(KS::keys(r)));
    EXPECT_NO_THROW((void)KS::member("bad", r));
  }
  // The indices follow the order of the list above: 9 is insertWith and 10 is adjust. An entry
  // added before them shifts these numbers.
  EXPECT_THROW((void)KS::lookup("a", results[9]), std::logic_error);
  EXPECT_THROW((void)KS::lookup("a", results[10]), std::logic_error);
  // adjust defers its function for a alone, so b can be read without an exception.
  EXPECT_EQ(KS::lookup("b", results[10]), std::optional<Int>(2));
}

// Building the result must not call the function, the first read calls it once, and later reads
// reuse the stored value.
TEST(KeylineDeferral, FunctionsRunOnceWhenUsed) {
  std::atomic<int> calls{0};
  const M m = build({{"a", 1}, {"b", 2}});
  auto counted = [&calls](Int v) {
    ++calls;
    return v + 100;
  };
  struct Case {
    const char* what;
    std::function<M()> op;
  };
  // The inputs are chosen so that a reads 101 in each case: 1 + 100 for the maps and adjust, (0 +
  // 1) + 100 for insertWith, (1 + 0) + 100 for unionWith.
  const std::vector<Case> cases = {
      {"map", [&] { return KS::map(counted, m); }},
      {"mapWithKey", [&] { return KS::mapWithKey([&](const std::string&, Int v) { return counted(v); }, m); }},
      {"adjust", [&] { return KS::adjust(counted, "a", m); }},
      {"insertWith", [&] { return KS::insertWith([&](Int n, Int o) { return counted(n + o); }, "a", 0, m); }},
      {"unionWith",
       [&] {
         return KS::unionWith([&](Int x, Int y) { return counted(x + y); }, m, build({{"a", 0}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter is shared by the cases, so it starts again from zero for each.
    calls = 0;
    M r = c.op();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(KS::at(r, "a"), 101);
    // One call, not two, even for map and mapWithKey: the value under b stays deferred until
    // someone reads it.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ((*r.begin()).second, 101);  // the slots share the index's value
    EXPECT_EQ(KS::lookup("a", r), std::optional<Int>(101));
    EXPECT_EQ(calls, 1);
  }
  // filter and intersectionWith apply their function when the result is built.
  EXPECT_THROW((void)KS::filter(
                   [](Int v) -> bool {
                     // The predicate decides which keys exist in the result, so it cannot wait
                     // until a value is read.
                     if (v == 2) throw std::logic_error("p");
                     return true;
                   },
                   m),
               std::logic_error);
  EXPECT_THROW((void)KS::intersectionWith([](Int, Int) -> Int { throw std::logic_error("f"); }, m, m),
               std::logic_error);
}

// ---- folds, traversals, tables ----------------------------------------------------------------

TEST(KeylineFolds, InSlotOrderSkippingHoles) {
  // The slots are [c, hole, a, d] with values 3, 1 and 4: insertion order, not key order.
  const M m = KS::remove("b", build({{"c", 3}, {"b", 2}, {"a", 1}, {"d", 4}}));
  auto consed =
      KS::foldr([](Int v, const Lazy<platform::List<Int>>& rest) { return platform::cons(Lazy<Int>(v), rest.force()); },
                platform::List<Int>(), m);
  EXPECT_EQ(consed.toVector(), (std::vector<Int>{3, 1, 4}));
  std::vector<std::string> seen;
  // Each step shifts the digits left and adds the next value: 3, then 31, then 314, so the number
  // spells the visiting order.
  Int total = KS::foldlWithKey_(
      [&](Int acc, const std::string& k, Int v) {
        seen.push_back(k);
        return acc * 10 + v;
      },
      Int{0}, m);
  EXPECT_EQ(total, 314);
  EXPECT_EQ(seen, (std::vector<std::string>{"c", "a", "d"}));
  // 0 - 3 - 1 - 4 = -8, grouped from the left.
  EXPECT_EQ(KS::foldl_([](Int acc, Int v) { return acc - v; }, Int{0}, m), -8);
  std::string keys = KS::foldrWithKey(
      [](const std::string& k, Int, const Lazy<std::string>& rest) { return k + rest.force(); }, std::string(), m);
  EXPECT_EQ(keys, "cad");
  // A right fold that stops early never walks further.
  KS::Keyline<Int, Int> big;
  for (Int i = 0; i < 50; ++i) big = KS::insert(i, i == 3 ? boom() : Lazy<Int>(i), big);
  // The function ignores the lazy rest, so the fold ends at the first value, 0, and the throwing
  // one at key 3 is not reached.
  EXPECT_EQ(KS::foldr([](Int v, const Lazy<Int>&) { return v; }, Int{-1}, big), 0);
}

TEST(KeylineFolds, FoldableSlots) {
  // The removed key had the largest value, 9. If its slot still counted, maximum, sum and the test
  // for 9 below would give it away.
  const M m = KS::remove("x", build({{"x", 9}, {"a", 2}, {"b", 5}, {"c", 5}, {"d", 1}}));
  EXPECT_EQ(platform::toList(m).toVector(), (std::vector<Int>{2, 5, 5, 1}));
  EXPECT_EQ(platform::length(m), 4);
  EXPECT_FALSE(platform::null(m));
  EXPECT_EQ(platform::sum(m), 13);
  EXPECT_EQ(platform::product(m), 50);
  EXPECT_EQ(platform::maximum(m), 5);
  EXPECT_EQ(platform::minimum(m), 1);
  EXPECT_TRUE(platform::elem(Int{5}, m));
  EXPECT_FALSE(platform::elem(Int{9}, m));
  EXPECT_EQ(platform::foldl_([](Int a, Int v) { return a - v; }, Int{0}, m), -13);
  // Grouped from the right: 5 - 1 = 4, 5 - 4 = 1, 2 - 1 = 1. The left folds give -13 and -9, so a
  // mix-up of direction shows.
  EXPECT_EQ(platform::foldr_([](Int v, Int a) { return v - a; }, Int{0}, m), 2 - (5 - (5 - 1)));
  EXPECT_EQ(platform::foldl1([](Int a, Int v) { return a - v; }, m), 2 - 5 - 5 - 1);
  EXPECT_EQ(platform::foldr1([](Int v, const Lazy<Int>& r) { return v - r.force(); }, m), 2 - (5 - (5 - 1)));
  EXPECT_EQ(platform::foldMap([](Int v) { return std::to_string(v); }, m), "2551");
  EXPECT_EQ(platform::foldMap_([](Int v) { return std::to_string(v); }, m), "2551");

  // maximum and minimum keep the earliest of equal values.
  using Q = std::pair<Int, std::string>;
  // Equality and order look at k alone, so the tag tells which of two equal values was returned.
  struct ByFirst {
    Int k;
    std::string tag;
    bool operator==(const ByFirst& o) const { return k == o.k; }
    auto operator<=>(const ByFirst& o) const { return k <=> o.k; }
  };
  auto tagged = KS::fromList(std::vector<std::pair<Int, ByFirst>>{
      {1, {5, "first5"}}, {2, {1, "first1"}}, {3, {5, "second5"}}, {4, {1, "second1"}}});
  EXPECT_EQ(platform::maximum(tagged).tag, "first5");
  EXPECT_EQ(platform::minimum(tagged).tag, "first1");
  (void)sizeof(Q);
}

TEST(KeylineFolds, AllHolesIsEmpty) {
  // One slot with one live key, 0 < 1, so the hole stays and the map is empty while its slot array
  // is not. Emptiness must therefore come from the live count.
  const M holes = KS::remove("a", build({{"a", 1}}));
  ASSERT_EQ(holes.slots().size(), 1);
  EXPECT_TRUE(KS::null(holes));
  EXPECT_TRUE(platform::null(holes));
  EXPECT_EQ(platform::length(holes), 0);
  struct Case {
    const char* message;
    std::function<void()> run;
  };
  const std::vector<Case> cases = {
      {"maximum: empty structure", [&] { (void)platform::maximum(holes); }},
      {"minimum: empty structure", [&] { (void)platform::minimum(holes); }},
      {"foldr1: empty structure", [&] { (void)platform::foldr1([](Int v, const Lazy<Int>&) { return v; }, holes); }},
      {"foldl1: empty structure", [&] { (void)platform::foldl1([](Int a, Int) { return a; }, holes); }},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      // ADD_FAILURE does not return, so the remaining cases still run.
      ADD_FAILURE() << c.message << ": no error";
    } catch (const platform::FatalError& e) {
      EXPECT_EQ(e.message(), c.message);
      EXPECT_FALSE(e.callSite().has_value());
    }
  }
}

TEST(KeylineTraverse, EffectsInInsertionOrderHolesKept) {
  // Visiting order c, a, d differs from key order, so the effects show which order was followed.
  const M m = KS::remove("b", build({{"c", 3}, {"b", 2}, {"a", 1}, {"d", 4}}));
  // Recording context: the constant monoid of the keys visited.
  auto rec = KS::traverseWithKey([](const std::string& k, Int) { return platform::Const<std::string, Int>{k}; }, m);
  EXPECT_EQ(rec.value, "cad");
  // Optional context: a result with the same slots and the new values.
  auto ok = KS::traverseWithKey([](const std::string&, Int v) { return std::optional<Int>(v * 2); }, m);
  // The slots below are read through the optional, so an empty result has to end the test here.
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(slotKeys(*ok), slotKeys(m));
  EXPECT_EQ(pairs(*ok), (Ps{{"c", 6}, {"a", 2}, {"d", 8}}));
  EXPECT_EQ(KS::at(*ok, "d"), 8);
  EXPECT_EQ(brokenInvariant(*ok), "");
  // A single empty optional, at a, makes the whole result empty; no partial map comes out.
  auto stop = platform::traverse([](Int v) { return v == 1 ? std::nullopt : std::optional<Int>(v); }, m);
  EXPECT_FALSE(stop.has_value());
  // Turns a map of optionals into an optional map, which has a value because each element has one.
  auto seq = platform::sequenceA(KS::map([](Int v) { return std::optional<Int>(v); }, m));
  ASSERT_TRUE(seq.has_value());
  EXPECT_EQ(pairs(*seq), pairs(m));
}

TEST(KeylineTraverse, BrokenSlotRaisesWhenTheValueIsUsed) {
  // An index entry pointing at a hole: the public constructor lets the invariants be broken.
  using Idx = M::Index;
  Idx idx;
  // The entry claims position 0 for a, while the only slot is a hole; the live count of 1 agrees
  // with the index and not with the slots.
  idx.put(platform::hash(std::string("a")), "a", 0, Lazy<Int>(5));
  M broken(idx, M::Slots{KS::NothingPair<std::string, Int>()}, 1);
  // The traversal itself goes through, since the bad slot is matched when the value is read by the
  // at call below.
  auto r = KS::traverseWithKey([](const std::string&, Int v) { return platform::Identity<Int>{v}; }, broken);
  try {
    (void)KS::at(r.value, "a");
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "src/Data/Keyline/Seq:276:32-59|JustPair _ v2");
    EXPECT_FALSE(e.callSite().has_value());
  }
}

TEST(KeylineShow, TextForms) {
  using IM = KS::Keyline<Int, Int>;
  const IM m = KS::fromList(std::vector<std::pair<Int, Int>>{{1, 2}, {3, 4}});
  struct Case {
    std::string got;
    std::string want;
  };
  std::string prec11;
  // Precedence 11 is that of a function argument, so forms that take arguments get parentheses.
  // NothingPair has none and stays bare.
  platform::showsPrec(11, m, prec11);
  std::string entry11;
  platform::showsPrec(11, KS::Entry<Int>{2, Lazy<Int>(-3)}, entry11);
  std::string just11;
  platform::showsPrec(11, KS::JustPair<Int, Int>(-1, Lazy<Int>(2)), just11);
  std::string nothing11;
  platform::showsPrec(11, KS::NothingPair<Int, Int>(), nothing11);
  const std::vector<Case> cases = {
      {platform::show(m), "fromList [(1,2),(3,4)]"},
      {prec11, "(fromList [(1,2),(3,4)])"},
      {platform::show(KS::Entry<Int>{-1, Lazy<Int>(5)}), "Entry (-1) 5"},
      {entry11, "(Entry 2 (-3))"},
      {platform::show(KS::JustPair<std::string, Int>("k", Lazy<Int>(7))), "JustPair \"k\" 7"},
      {just11, "(JustPair (-1) 2)"},
      {nothing11, "NothingPair"},
      {platform::show(KS::remove(Int{1}, KS::insert(Int{5}, Int{-6}, m))), "fromList [(3,4),(5,-6)]"},
      {platform::show(IM()), "fromList []"},
      {platform::showList(std::vector<IM>{m, IM()}), "[fromList [(1,2),(3,4)],fromList []]"},
      {platform::showList(std::vector<KS::Entry<Int>>{{0, Lazy<Int>(1)}, {-2, Lazy<Int>(3)}}),
       "[Entry 0 1,Entry (-2) 3]"},
  };
  // Negative numbers are parenthesised as constructor arguments, as in Entry (-1) 5, but not
  // inside a tuple, as in (5,-6).
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(KeylineNFData, ForcesEveryValue) {
  std::vector<std::string> forced;
  // Records its tag at evaluation, so the list shows which values were forced and how often.
  auto tracked = [&forced](const char* tag) {
    return Lazy<Int>::defer([&forced, tag]() -> Int {
      forced.push_back(tag);
      return 0;
    });
  };
  M m = KS::insert("b", tracked("b"), KS::insert("a", tracked("a"), M()));
  // Removing an absent key must not force values either; the list is still empty afterwards.
  m = KS::remove("zz", m);
  EXPECT_TRUE(forced.empty());
  platform::rnf(m);
  // Sorted because the test does not fix the order in which rnf visits the values, only that each
  // is forced once.
  std::sort(forced.begin(), forced.end());
  EXPECT_EQ(forced, (std::vector<std::string>{"a", "b"}));
  EXPECT_THROW(platform::rnf(KS::insert("x", boom(), M())), std::runtime_error);
  EXPECT_THROW(platform::rnf(KS::JustPair<std::string, Int>("x", boom())), std::runtime_error);
  EXPECT_THROW(platform::rnf(KS::Entry<Int>{0, boom()}), std::runtime_error);
  EXPECT_NO_THROW(platform::rnf(KS::NothingPair<std::string, Int>()));
  // The hole must not hold on to the removed value, or rnf would reach it and throw.
  EXPECT_NO_THROW(platform::rnf(KS::remove("x", KS::insert("x", boom(), M()))));  // only a hole left
}

TEST(KeylineConvention, MembersWalkInSlotOrder) {
  // Three slots with the middle one a hole, so the size of 2 below counts live keys and not slots.
  const M m = KS::remove("b", build({{"c", 3}, {"b", 2}, {"a", 1}}));
  EXPECT_EQ(m.size(), 2);
  EXPECT_FALSE(m.empty());
  std::vector<std::string> ks;
  // Range iteration skips the hole and follows insertion order, which gives c before a.
  for (auto [k, v] : m) ks.push_back(k);
  EXPECT_EQ(ks, (std::vector<std::string>{"c", "a"}));
  EXPECT_TRUE(M().empty());
}
