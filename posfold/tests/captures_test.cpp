// Results own the functions they keep: each indexed operation is called with a temporary
// function object whose state dies with the call, its arguments dropped, and the whole result
// forced afterwards.
#include <Data/Functor/WithIndex/Instances.hpp>

#include <captures.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include <platform/show.hpp>

namespace {

using platform::HashMap;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::show;
using platform::Solo;
using platform::Vector;
using test_support::holding;

// Only a type argument for tagged below; no Label object is ever created.
struct Label {};

// With s = 100, the vector {1, 2} gives 0 * 100 + 1 = 1 and 1 * 100 + 2 = 102, so a wrong index or
// a lost s shows in the result.
Int plusKey(Int s, Int i, Int v) { return i * s + v; }
// A lazy list of i * s + v in front of the rest, which stays deferred.
List<Int> consLazy(Int s, Int i, Int v, const Lazy<List<Int>>& rest) {
  // The tail captures rest by value, so the list can still be forced once the fold's call has
  // returned.
  return List<Int>::cons(Lazy<Int>(i * s + v), List<Int>::lazy([rest] { return rest.force(); }));
}
std::string describe(std::string s, Int i, Int v) { return s + std::to_string(i) + ":" + std::to_string(v) + " "; }
// Multiplying acc makes the order count: with s = 10 from 0, {1, 2} gives 1 and then 1 * 10 + 1 +
// 2 = 13, while the reverse order would give 31.
Int accumulate(Int s, Int i, Int acc, Int v) { return acc * s + i + v; }
// Never empty, so the cases may call value() on the traversed result.
std::optional<Int> checked(Int s, Int i, Int v) { return std::optional<Int>(i * s + v); }
// The unit index as a number, so one function serves every container.
Int plusUnit(Int s, platform::Unit, Int v) { return v + s; }
// Index 0 cancels s, so these folds list the bare element: [5] and [6], not 105 and 106.
List<Int> consLazyUnit(Int s, platform::Unit, Int v, const Lazy<List<Int>>& rest) { return consLazy(s, 0, v, rest); }

TEST(PosfoldCaptures, IndexedOperations) {
  auto vec = [] { return Vector<Int>{1, 2}; };
  // A single entry keeps the expected text independent of the hash order of keys. Starting from 1,
  // ifoldl gives 1 * 10 + 3 + 4 = 17.
  auto map1 = [] { return HashMap<Int, Int>{{3, 4}}; };
  auto solo = [] { return Solo<Int>(Lazy<Int>(5)); };
  auto tag = [] { return platform::tagged<Label>(Int{6}); };
  // Each case is a name, a callable and the text it must return. The callables copy the small
  // factories above and build their own container when run, so no case depends on another.
  test_support::runCaptureCases({
      {"Vector imap", [=] { return show(platform::imap(holding(Int{100}, plusKey), vec())); }, "[1,102]"},
      {"Vector ifoldr", [=] { return show(platform::ifoldr(holding(Int{100}, consLazy), List<Int>(), vec())); },
       "[1,102]"},
      {"Vector ifoldMap", [=] { return platform::ifoldMap(holding(std::string("v"), describe), vec()); }, "v0:1 v1:2 "},
      {"Vector ifoldMap_", [=] { return platform::ifoldMap_(holding(std::string("v"), describe), vec()); },
       "v0:1 v1:2 "},
      {"Vector ifoldl", [=] { return show(platform::ifoldl(holding(Int{10}, accumulate), Int{0}, vec())); }, "13"},
      {"Vector itraverse", [=] { return show(platform::itraverse(holding(Int{100}, checked), vec()).value()); },
       "[1,102]"},
      {"HashMap imap", [=] { return show(platform::imap(holding(Int{100}, plusKey), map1())); }, "fromList [(3,304)]"},
      {"HashMap ifoldr", [=] { return show(platform::ifoldr(holding(Int{100}, consLazy), List<Int>(), map1())); },
       "[304]"},
      {"HashMap ifoldMap", [=] { return platform::ifoldMap(holding(std::string("h"), describe), map1()); }, "h3:4 "},
      {"HashMap ifoldl", [=] { return show(platform::ifoldl(holding(Int{10}, accumulate), Int{1}, map1())); }, "17"},
      {"HashMap itraverse", [=] { return show(platform::itraverse(holding(Int{100}, checked), map1()).value()); },
       "fromList [(3,304)]"},
      {"Solo imap", [=] { return show(platform::imap(holding(Int{100}, plusUnit), solo())); }, "MkSolo 105"},
      {"Solo ifoldr", [=] { return show(platform::ifoldr(holding(Int{100}, consLazyUnit), List<Int>(), solo())); },
       "[5]"},
      {"Tagged imap", [=] { return show(platform::imap(holding(Int{100}, plusUnit), tag())); }, "Tagged 106"},
      {"Tagged ifoldr", [=] { return show(platform::ifoldr(holding(Int{100}, consLazyUnit), List<Int>(), tag())); },
       "[6]"},
  });
}

}  // namespace
