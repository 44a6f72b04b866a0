// Stored values left unevaluated by the operations that never look at them, and updates that
// take their map as an rvalue: the same results as the copying forms, copies left unchanged.
#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>
#include <Data/KeylineSet.hpp>

#include "keyline_support.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace KS = Data::Keyline::Seq;
namespace KI = Data::Keyline::IntMap;
namespace S = Data::KeylineSet;
using kltest::brokenInvariant;
using platform::Int;
using platform::Lazy;

namespace {

Lazy<Int> boom() {
  return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("boom"); });
}

// Gives 42 entries: "0" to "39" at positions 0 to 39, then "bad" at 40 and "z" at 41 in the
// slot-based map. The counts and positions in the tests below rely on this layout. The unqualified
// insert is found through the map's namespace, so the same code serves both map types.
template <class M>
M withBoom() {
  M m;
  for (Int i = 0; i < 40; ++i) m = insert(std::to_string(i), Lazy<Int>(i), std::move(m));
  m = insert(std::string("bad"), boom(), std::move(m));
  return insert(std::string("z"), Lazy<Int>(99), std::move(m));
}

// Each operation runs on a map holding a throwing value under "bad" and must not raise; the
// value raises only when examined afterwards (check returns the value's handle, if still held).
template <class M>
void noEvaluationTable() {
  using Op = std::function<std::optional<Lazy<Int>>(const M&)>;
  auto plus = [](Int a, Int b) { return a + b; };
  // Each row returns the handle of the value under "bad", taken from the operation's result or,
  // where that no longer has the key or isn't a map, from m. The loop below then forces it, which
  // shows both that the operation left it alone and that it is still a value that raises.
  const std::vector<std::pair<const char*, Op>> ops = {
      {"lookupLazy", [](const M& m) { return lookupLazy(std::string("bad"), m); }},
      {"member",
       [](const M& m) {
         EXPECT_TRUE(member(std::string("bad"), m));
         return lookupLazy(std::string("bad"), m);
       }},
      {"size and null",
       [](const M& m) {
         EXPECT_EQ(m.size(), 42);
         EXPECT_FALSE(m.empty());
         return lookupLazy(std::string("bad"), m);
       }},
      {"insert another key",
       [](const M& m) { return lookupLazy(std::string("bad"), insert(std::string("new"), Lazy<Int>(1), m)); }},
      {"insert another key, rvalue",
       [](const M& m) {
         // The rvalue form may take its argument apart, so it gets a copy. m has to stay usable
         // for the rows that follow.
         M c = m;
         return lookupLazy(std::string("bad"), insert(std::string("new"), Lazy<Int>(1), std::move(c)));
       }},
      {"insert over it",
       [](const M& m) {
         auto r = insert(std::string("bad"), boom(), m);
         return lookupLazy(std::string("bad"), r);
       }},
      {"remove another key", [](const M& m) { return lookupLazy(std::string("bad"), remove(std::string("3"), m)); }},
      {"remove it",
       [](const M& m) {
         // The result has no "bad" any more, so the handle comes from the source map, which must
         // still hold it.
         EXPECT_FALSE(member(std::string("bad"), remove(std::string("bad"), m)));
         return lookupLazy(std::string("bad"), m);
       }},
      {"remove most, compacting",
       [](const M& m) {
         // Removing 40 of 42 entries leaves far more holes than the slot-based map tolerates, so
         // it has to move the survivors. "bad" is one of them and must be moved without being
         // forced.
         M r = m;
         for (Int i = 0; i < 40; ++i) r = remove(std::to_string(i), std::move(r));
         EXPECT_EQ(r.size(), 2);
         return lookupLazy(std::string("bad"), r);
       }},
      {"keys",
       [](const M& m) {
         EXPECT_EQ(platform::length(keys(m)), 42);
         return lookupLazy(std::string("bad"), m);
       }},
      {"elems, length",
       [](const M& m) {
         EXPECT_EQ(platform::length(elems(m)), 42);
         return lookupLazy(std::string("bad"), m);
       }},
      {"toList, length",
       [](const M& m) {
         EXPECT_EQ(platform::length(toList(m)), 42);
         return lookupLazy(std::string("bad"), m);
       }},
      {"insertWith over it",
       [plus](const M& m) {
         // The sum is deferred, and its old operand is the throwing value, so it raises only when
         // the result is forced.
         return lookupLazy(std::string("bad"), insertWith(plus, std::string("bad"), Lazy<Int>(1), m));
       }},
      {"adjust it",
       [](const M& m) {
         return lookupLazy(std::string("bad"), adjust([](Int v) { return v + 1; }, std::string("bad"), m));
       }},
      {"unite", [](const M& m) { return lookupLazy(std::string("bad"), unite(M(), m)); }},
      {"unionWith", [plus](const M& m) { return lookupLazy(std::string("bad"), unionWith(plus, m, m)); }},
      {"mapWithKey", [](const M& m) { return lookupLazy(std::string("bad"), map([](Int v) { return v * 2; }, m)); }},
      {"mapWithKey, f ignoring the value",
       [](const M& m) {
         using LI = const Lazy<Int>&;
         // A function that takes the Lazy handle decides for itself whether to force it. This one
         // uses only the key, so "bad" maps to its length 3 although its stored value raises.
         const auto r = mapWithKey([](const std::string& k, LI) { return Int(k.size()); }, m);
         EXPECT_EQ(lookup(std::string("bad"), r), 3);
         EXPECT_EQ(lookup(std::string("bad"), platform::fmap([](LI) { return Int{7}; }, m)), 7);
         EXPECT_EQ(lookup(std::string("bad"), platform::replaceAll(Int{7}, m)), 7);
         // Each entry becomes 1 without its old value being read, so the sum equals the entry
         // count.
         EXPECT_EQ(foldl_([](Int a, Int v) { return a + v; }, Int{0}, map([](LI) { return Int{1}; }, m)), 42);
         EXPECT_EQ(lookup(std::string("z"), mapWithKey([](const std::string&, LI v) { return *v + 1; }, m)), 100);
         // This function dereferences its handle, so the mapped value raises, but not before the
         // loop below forces it.
         return lookupLazy(std::string("bad"), mapWithKey([](const std::string&, LI v) { return *v; }, m));
       }},
      {"difference",
       [](const M& m) { return lookupLazy(std::string("bad"), difference(m, remove(std::string("bad"), m))); }},
      {"intersection", [](const M& m) { return lookupLazy(std::string("bad"), intersection(m, m)); }},
  };
  const M m = withBoom<M>();
  for (const auto& [what, op] : ops) {
    std::optional<Lazy<Int>> v;
    EXPECT_NO_THROW(v = op(m)) << what;
    ASSERT_TRUE(v.has_value()) << what;
    // Forcing comes last, after the operation has finished without an error, so an exception here
    // can't be mistaken for one raised by the operation.
    EXPECT_THROW((void)v->force(), std::runtime_error) << what;
  }
  // Only examining the value raises.
  EXPECT_THROW((void)lookup(std::string("bad"), m), std::runtime_error);
  EXPECT_THROW((void)at(m, std::string("bad")), std::runtime_error);
  EXPECT_EQ(lookup(std::string("z"), m), 99);
}

template <class M>
std::vector<std::pair<std::string, Int>> pairsOf(const M& m) {
  std::vector<std::pair<std::string, Int>> out;
  // Copying into a plain Int forces each value, so this suits the maps of the update table, not
  // those from withBoom.
  for (auto it = m.begin(); it != m.end(); ++it) out.emplace_back((*it).first, (*it).second);
  return out;
}
template <class M>
std::string check(const M& m) {
  // Overload resolution picks the check by map type: slots, holes and live count for one,
  // ascending order keys below the counter for the other.
  return brokenInvariant(m);
}
// A table of updates: the rvalue form gives what the copying form gives, and a copy of the map
// taken before it stays as it was.
template <class M>
void rvalueTable() {
  using Op = std::function<M(M &&)>;
  using COp = std::function<M(const M&)>;
  auto plus = [](Int a, Int b) { return a + b; };
  struct Row {
    const char* what;
    COp copying;
    Op owning;
  };
  // Both forms in a row must describe the same update, since their results are compared pair by
  // pair. The maps hold the keys "0" to "99", so "5" is present and "new", "nope" and "q" are
  // absent.
  const std::vector<Row> rows = {
      {"insert new", [](const M& m) { return insert(std::string("new"), Lazy<Int>(7), m); },
       [](M&& m) { return insert(std::string("new"), Lazy<Int>(7), std::move(m)); }},
      {"insert present", [](const M& m) { return insert(std::string("5"), Lazy<Int>(7), m); },
       [](M&& m) { return insert(std::string("5"), Lazy<Int>(7), std::move(m)); }},
      {"remove", [](const M& m) { return remove(std::string("5"), m); },
       [](M&& m) { return remove(std::string("5"), std::move(m)); }},
      {"remove absent", [](const M& m) { return remove(std::string("nope"), m); },
       [](M&& m) { return remove(std::string("nope"), std::move(m)); }},
      {"insertWith", [plus](const M& m) { return insertWith(plus, std::string("5"), Lazy<Int>(7), m); },
       [plus](M&& m) { return insertWith(plus, std::string("5"), Lazy<Int>(7), std::move(m)); }},
      {"adjust", [](const M& m) { return adjust([](Int v) { return v * 10; }, std::string("6"), m); },
       [](M&& m) { return adjust([](Int v) { return v * 10; }, std::string("6"), std::move(m)); }},
      {"unionWith", [plus](const M& m) { return unionWith(plus, m, insert(std::string("q"), Lazy<Int>(1), M())); },
       [plus](M&& m) { return unionWith(plus, std::move(m), insert(std::string("q"), Lazy<Int>(1), M())); }},
      {"unite", [](const M& m) { return unite(m, insert(std::string("5"), Lazy<Int>(-1), M())); },
       [](M&& m) { return unite(std::move(m), insert(std::string("5"), Lazy<Int>(-1), M())); }},
  };
  for (const Row& r : rows) {
    // With holes (before compaction) and without.
    for (int holes = 0; holes < 2; ++holes) {
      M m;
      for (Int i = 0; i < 100; ++i) m = insert(std::to_string(i), Lazy<Int>(i), std::move(m));
      // Removing every third key drops 34 of 100 entries and leaves 66, more than half, so the
      // slot-based map keeps its holes. "6" is among the removed keys, so the adjust row meets an
      // absent key in this round, while "5" stays present.
      if (holes)
        for (Int i = 0; i < 100; i += 3) m = remove(std::to_string(i), std::move(m));
      const auto before = pairsOf(m);
      const M want = r.copying(m);
      // m stays alive beside this copy, so the rvalue form works on contents that another map
      // still refers to. Editing them in place without regard to that would change m, which the
      // comparison with before detects.
      M shared = m;
      const M got = r.owning(std::move(shared));
      EXPECT_EQ(pairsOf(got), pairsOf(want)) << r.what;
      EXPECT_EQ(pairsOf(m), before) << r.what << ": a copy changed";
      EXPECT_EQ(check(got), "") << r.what;
      EXPECT_EQ(check(m), "") << r.what;
      // Alone: the result is the same.
      M alone = r.copying(m);
      // The update is applied a second time, to its own result, and the map is assigned from its
      // own moved-from state. The second pass can take another path: "new" is now present and "5"
      // is already removed.
      alone = r.owning(std::move(alone));
      EXPECT_EQ(check(alone), "") << r.what;
    }
  }
}

}  // namespace

TEST(KeylineLaziness, SeqOperationsLeaveAStoredValueUnevaluated) { noEvaluationTable<KS::Keyline<std::string, Int>>(); }
TEST(KeylineLaziness, IntMapOperationsLeaveAStoredValueUnevaluated) {
  noEvaluationTable<KI::Keyline<std::string, Int>>();
}

TEST(KeylineOwnership, SeqRvalueUpdates) { rvalueTable<KS::Keyline<std::string, Int>>(); }
TEST(KeylineOwnership, IntMapRvalueUpdates) { rvalueTable<KI::Keyline<std::string, Int>>(); }

// A long loop of rvalue updates: each step edits in place; a snapshot taken midway survives.
TEST(KeylineOwnership, LoopOfRvalueUpdatesKeepsSnapshots) {
  using M = KS::Keyline<Int, Int>;
  M m;
  M snapshot;
  constexpr Int n = 100'000;
  for (Int i = 0; i < n; ++i) {
    m = KS::insert(i, Lazy<Int>(i), std::move(m));
    // Taken after the insert of n / 2, so the snapshot holds 0 to 50000, which is 50001 entries.
    // The remaining inserts and the removals below must leave it unchanged.
    if (i == n / 2) snapshot = m;
  }
  for (Int i = 0; i < n; i += 2) m = KS::remove(i, std::move(m));
  EXPECT_EQ(KS::size(m), n / 2);
  EXPECT_EQ(KS::size(snapshot), n / 2 + 1);
  EXPECT_EQ(brokenInvariant(m), "");
  EXPECT_EQ(brokenInvariant(snapshot), "");
  EXPECT_EQ(KS::lookup(Int{0}, snapshot), 0);
  EXPECT_EQ(KS::lookup(Int{0}, m), std::nullopt);
  // The sum from 0 to 50000 is 50000 * 50001 / 2 = 1250025000. It would differ if a later removal
  // of an even key had reached the snapshot.
  EXPECT_EQ(KS::foldl_([](Int a, Int v) { return a + v; }, Int{0}, snapshot), (n / 2) * (n / 2 + 1) / 2);

  S::KeylineSet<Int> s;
  // The last 300 inserts repeat the keys 0 to 299, so the set ends with 700 elements.
  for (Int i = 0; i < 1000; ++i) s = S::insert(i % 700, std::move(s));
  for (Int i = 0; i < 700; i += 7) s = S::remove(i, std::move(s));
  // 0 was removed by the loop above, as a multiple of 7, and 5000 was never present, so both count
  // as new: 700 - 100 + 2 = 602.
  s = S::unite(std::move(s), S::fromList({Int{0}, Int{5000}}));
  EXPECT_EQ(S::size(s), 700 - 100 + 2);
  EXPECT_EQ(brokenInvariant(s.asMap()), "");
}

// entryOf gives the position and the stored value, unevaluated; a hole's key has none.
TEST(KeylineLaziness, EntryOfLeavesTheValueUnevaluated) {
  using M = KS::Keyline<std::string, Int>;
  const M m = KS::remove(std::string("3"), withBoom<M>());
  std::optional<KS::Entry<Int>> e;
  EXPECT_NO_THROW(e = KS::entryOf(std::string("bad"), m));
  ASSERT_TRUE(e.has_value());
  // Removing "3" leaves a hole and doesn't shift the later slots, so "bad" and "z" stay at 40 and
  // 41.
  EXPECT_EQ(e->position, 40);
  // Has to come before the force below, because it shows that entryOf handed the value over
  // without computing it.
  EXPECT_FALSE(e->value.isEvaluated());
  EXPECT_THROW((void)e->value.force(), std::runtime_error);
  EXPECT_FALSE(KS::entryOf(std::string("3"), m).has_value());
  EXPECT_EQ(KS::entryOf(std::string("z"), m)->position, 41);
}
