// Maps and folds hand a function that takes a Lazy the element unevaluated.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "platform/hash_map.hpp"
#include "platform/int_map.hpp"
#include "platform/list.hpp"
#include "platform/map.hpp"
#include "platform/tree.hpp"
#include "platform/with_index.hpp"

namespace {

using platform::HashMap;
using platform::Int;
using platform::IntMap;
using platform::Lazy;
using platform::List;
using platform::Map;
using LI = const Lazy<Int>&;

// Building the value never throws; the exception appears when something forces it. Each call makes
// a separate deferred value, so one row's failure is not already stored for the next.
Lazy<Int> boom() {
  return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("boom"); });
}
// Key 1 holds the failing value, key 2 holds 5.
template <class M>
M withBoom() {
  // The inner insert runs first, so the failing value is already in the map when key 2 is added.
  // Neither insert may force it, or building the map would throw before the operation under test
  // is reached.
  return platform::insert(Int{2}, Lazy<Int>(5), platform::insert(Int{1}, boom(), M()));
}
// Position 0 fails when read and position 1 is 5, so a row can show that reading one element
// leaves the other alone.
const List<Int> boomFive = List<Int>::cons(boom(), List<Int>{5});

// Each row: the operation with a function that leaves the failing element alone (no exception,
// the other values as they should be), and with one that reads it (the failure, then).
struct Case {
  // Shown in the trace when a row fails, since the rows share a single test body.
  const char* row;
  std::function<void()> unexamined;
  std::function<void()> examined;
};

// mapWithKey, fmap and foldrWithKey; the indexed strict folds where the platform has M's indexed table
// (ifoldRow not null).
template <class M>
std::vector<Case> keyedCases(const char* mapRow, const char* fmapRow, const char* foldRow, const char* ifoldRow) {
  // Forces what remains of a right fold. The fold passes that remainder deferred, so the callback
  // has to ask for it.
  auto rest = [](const Lazy<Int>& r) { return r.force(); };
  std::vector<Case> cs = {
      {mapRow,
       [] {
         // The result for key 1 is 1 * 10, computed from the key alone. Because the callback takes
         // a Lazy, the stored failure is never touched, even when lookup forces the mapped value.
         auto r = platform::mapWithKey([](Int k, LI) { return k * 10; }, withBoom<M>());
         EXPECT_EQ(platform::lookup(Int{1}, r), 10);
       },
       [] { (void)platform::lookup(Int{1}, platform::mapWithKey([](Int k, LI v) { return k + *v; }, withBoom<M>())); }},
      {fmapRow,
       [] {
         const M m = withBoom<M>();
         EXPECT_EQ(platform::lookup(Int{1}, platform::fmap([](LI) { return Int{7}; }, m)), 7);
         EXPECT_EQ(platform::lookup(Int{1}, platform::replaceAll(Int{7}, m)), 7);
         // With a plain Int parameter the element has to be forced, but only once the mapped
         // result is read. Looking up key 2 gives 5 + 1 and leaves key 1 pending; the examined
         // half reads key 1 and fails.
         EXPECT_EQ(platform::lookup(Int{2}, platform::fmap([](Int v) { return v + 1; }, m)), 6);
         EXPECT_EQ(platform::lookup(Int{2}, platform::fmap([](LI v) { return *v + 1; }, m)), 6);
       },
       [] { (void)platform::lookup(Int{1}, platform::fmap([](Int v) { return v + 1; }, withBoom<M>())); }},
      {foldRow,
       [rest] {
         // Sums the keys only: 1 + (2 + 0) is 3.
         EXPECT_EQ(platform::foldrWithKey([rest](Int k, LI, const Lazy<Int>& r) { return k + rest(r); }, Lazy<Int>(0),
                                          withBoom<M>()),
                   3);
       },
       [rest] {
         (void)platform::foldrWithKey([rest](Int, LI v, const Lazy<Int>& r) { return *v + rest(r); }, Lazy<Int>(0),
                                      withBoom<M>());
       }},
  };
  // For HashMap this branch is discarded at compile time, so the indexed folds need not accept it
  // and its null row name is never used.
  if constexpr (!std::is_same_v<M, HashMap<Int, Int>>)
    cs.push_back({ifoldRow,
                  [] {
                    const M m = withBoom<M>();
                    EXPECT_EQ(platform::ifoldl([](Int k, Int acc, LI) { return acc + k; }, Int{0}, m), 3);
                    EXPECT_EQ(platform::ifoldl_([](Int k, Int acc, LI) { return acc + k; }, Int{0}, m), 3);
                    // The right fold takes the element before the accumulator, the reverse of the
                    // two left folds above. Addition gives 1 + 2 = 3 in either direction.
                    EXPECT_EQ(platform::ifoldr_([](Int k, LI, Int acc) { return acc + k; }, Int{0}, m), 3);
                  },
                  [] { (void)platform::ifoldl([](Int, Int acc, LI v) { return acc + *v; }, Int{0}, withBoom<M>()); }});
  return cs;
}

std::vector<Case> cases() {
  std::vector<Case> cs = {
      {"list map",
       [] {
         auto r = platform::map([](LI) { return Int{7}; }, boomFive);
         EXPECT_EQ(platform::index(r, 0), 7);
       },
       [] { (void)platform::index(platform::map([](LI x) { return *x; }, boomFive), 0); }},
      {"list map, plain parameter",
       [] { EXPECT_EQ(platform::index(platform::map([](Int x) { return x; }, boomFive), 1), 5); },
       [] { (void)platform::index(platform::map([](Int x) { return x; }, boomFive), 0); }},
      {"list map, lazyArgs",
       [] {
         // A generic parameter does not say whether it wants the element or its Lazy, so lazyArgs
         // marks the function as taking it deferred. The examined half confirms this, since *x
         // needs a Lazy.
         EXPECT_EQ(platform::index(platform::map(platform::lazyArgs([](const auto&) { return Int{7}; }), boomFive), 0),
                   7);
       },
       [] { (void)platform::index(platform::map(platform::lazyArgs([](const auto& x) { return *x; }), boomFive), 0); }},
      {"list map of optional deferred elements, the optional taken as it is",
       [] {
         using O = std::optional<Lazy<Int>>;
         // The optional is the element here, and the Lazy inside it is plain data to map. Testing
         // has_value therefore answers true and false without forcing the failing value.
         const List<O> os{O(boom()), O()};
         auto r = platform::map([](const O& o) { return o.has_value(); }, os);
         EXPECT_TRUE(platform::index(r, 0));
         EXPECT_FALSE(platform::index(r, 1));
       },
       [] {
         using O = std::optional<Lazy<Int>>;
         (void)platform::index(platform::map([](const O& o) { return o->force(); }, List<O>{O(boom())}), 0);
       }},
      {"Tree fmap",
       [] {
         // The failure sits in the root label, the one read below, so a result of 7 shows that
         // mapping did not force it.
         const platform::Tree<Int> t(boom(), List<platform::Tree<Int>>{platform::Tree<Int>(Int{5})});
         auto r = platform::fmap([](LI) { return Int{7}; }, t);
         EXPECT_EQ(r.rootLabel(), 7);
       },
       [] {
         (void)platform::fmap([](LI x) { return *x; }, platform::Tree<Int>(boom(), List<platform::Tree<Int>>()))
             .rootLabel();
       }},
  };
  for (auto c : keyedCases<HashMap<Int, Int>>("HashMap mapWithKey", "HashMap fmap", "HashMap foldrWithKey", nullptr))
    cs.push_back(c);
  for (auto c : keyedCases<Map<Int, Int>>("Map mapWithKey", "Map fmap", "Map foldrWithKey", "Map ifoldl"))
    cs.push_back(c);
  for (auto c : keyedCases<IntMap<Int>>("IntMap mapWithKey", "IntMap fmap", "IntMap foldrWithKey", "IntMap ifoldl"))
    cs.push_back(c);
  // The list is rebuilt on each call, and the rows build their own maps when run, so they can run
  // in any order.
  return cs;
}

TEST(DeferredArgs, ElementsLeftUnexamined) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.row);
    EXPECT_NO_THROW(c.unexamined());
    // Only std::runtime_error is caught, which is what boom throws; another exception type would
    // leave the loop and fail the test. ADD_FAILURE records a missing exception and lets the
    // remaining rows run.
    try {
      c.examined();
      ADD_FAILURE() << "no exception when the element is examined";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "boom");
    }
  }
}

}  // namespace
