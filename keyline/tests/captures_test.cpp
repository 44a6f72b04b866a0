// Results own the functions they keep: every operation taking a function is called with a
// temporary whose state dies with the call, its arguments dropped, and the whole result forced
// afterwards. And the iterators model the standard concepts.
#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>
#include <Data/KeylineSet.hpp>

#include <captures.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/foldable.hpp>
#include <platform/functor.hpp>
#include <platform/show.hpp>
#include <platform/traversable.hpp>

namespace KS = Data::Keyline::Seq;
namespace KI = Data::Keyline::IntMap;
namespace KSet = Data::KeylineSet;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::show;
using test_support::CaptureCase;
using test_support::holding;
using Ps = std::vector<std::pair<Int, Int>>;

// Checked at compile time: a forward iterator must be default-constructible, copyable, comparable
// with its own kind, and multi-pass, so a saved copy can walk the same elements again. An iterator
// that loses one of these stops the build here, before a test runs.
static_assert(std::forward_iterator<KS::Keyline<Int, Int>::const_iterator>);
// The IntMap variant has its own iterator type, so the Seq check above proves nothing about it.
static_assert(std::forward_iterator<KI::Keyline<Int, Int>::const_iterator>);
// The set's iterator wraps the map's and must restate what the concept looks for: the five member
// types, a default constructor, operator== and a postfix ++ that returns the old position by
// value. The forward tag matters too, because the concept reads iterator_category when there is no
// iterator_concept. Operator != needs no code, since C++20 derives it from ==.
static_assert(std::forward_iterator<KSet::KeylineSet<Int>::const_iterator>);

namespace {

// f(s, a, b) = a + b + s, g(s, a, b) = a * s + b, h(s, v) = v + s.
Int plus3(Int s, Int a, Int b) { return a + b + s; }
// Unlike plus3, this depends on argument order, so the expected texts also pin which argument
// comes first. In fromListWith, key 1 gets 1 and then 2, and the result 21 is 2 * 10 + 1: the new
// value is a and the old one is b; swapped, it would be 12. With mapWithKey the key is a, so key 2
// with value 2 and s = 100 gives 202.
Int scale(Int s, Int a, Int b) { return a * s + b; }
// With s = 100 an element 1 becomes 101, so both the element and the held state can be read from
// the result. In the adjust case just key 2 moves, from 2 to 102, while key 1 stays 1.
Int plus2(Int s, Int v) { return v + s; }
// A lazy list of v * s in front of the rest, which stays deferred.
List<Int> consLazy(Int s, Int v, const Lazy<List<Int>>& rest) {
  // The product is computed now, but the tail is forced only when a reader gets that far, which
  // can be after the fold has returned. That is why the inner lambda copies rest: the parameter is
  // a reference, and capturing it by reference could leave the tail pointing at an ended object.
  return List<Int>::cons(Lazy<Int>(v * s), List<Int>::lazy([rest] { return rest.force(); }));
}

// The table for one variant; NS is its namespace.
#define KEYLINE_CAPTURE_CASES(NS)                                                                                   \
  [] {                                                                                                              \
    auto mk = [](Ps xs) { return NS::fromList(xs); };                                                               \
    return std::vector<CaptureCase>{                                                                                \
        {"unionWith",                                                                                               \
         [=] {                                                                                                      \
           auto r = NS::unionWith(holding(Int{100}, plus3), mk({{1, 1}}), mk({{1, 2}}));                            \
           return std::to_string(NS::lookup(1, r).value()) + " " + show(r);                                         \
         },                                                                                                         \
         "103 fromList [(1,103)]"},                                                                                 \
        {"unionWith, many keys",                                                                                    \
         [=] {                                                                                                      \
           auto r =                                                                                                 \
               NS::unionWith(holding(Int{100}, plus3), mk({{1, 1}, {2, 2}, {3, 3}}), mk({{3, 4}, {1, 5}, {4, 6}})); \
           return show(r);                                                                                          \
         },                                                                                                         \
         "fromList [(1,106),(2,2),(3,107),(4,6)]"},                                                                 \
        {"fromListWith",                                                                                            \
         [=] {                                                                                                      \
           return show(NS::fromListWith(holding(Int{10}, scale), Ps{{1, 1}, {2, 5}, {1, 2}}));                      \
         },                                                                                                         \
         "fromList [(1,21),(2,5)]"},                                                                                \
        {"insertWith",                                                                                              \
         [=] {                                                                                                      \
           return show(NS::insertWith(holding(Int{10}, scale), 1, Lazy<Int>(2), mk({{1, 1}, {2, 2}})));             \
         },                                                                                                         \
         "fromList [(1,21),(2,2)]"},                                                                                \
        {"adjust",                                                                                                  \
         [=] {                                                                                                      \
           auto r = NS::adjust(holding(Int{100}, plus2), 2, mk({{1, 1}, {2, 2}}));                                  \
           return std::to_string(NS::at(r, 2)) + " " + show(r);                                                     \
         },                                                                                                         \
         "102 fromList [(1,1),(2,102)]"},                                                                           \
        {"intersectionWith",                                                                                        \
         [=] {                                                                                                      \
           return show(NS::intersectionWith(holding(Int{100}, plus3), mk({{1, 1}, {2, 2}}), mk({{2, 5}, {3, 3}}))); \
         },                                                                                                         \
         "fromList [(2,107)]"},                                                                                     \
        {"filterWithKey",                                                                                           \
         [=] {                                                                                                      \
           auto p = holding(Int{2}, [](Int s, Int k, Int v) { return (k + v) % s == 0; });                          \
           return show(NS::filterWithKey(std::move(p), mk({{1, 1}, {2, 3}, {3, 5}})));                              \
         },                                                                                                         \
         "fromList [(1,1),(3,5)]"},                                                                                 \
        {"filter",                                                                                                  \
         [=] {                                                                                                      \
           return show(NS::filter(holding(Int{3}, [](Int s, Int v) { return v > s; }), mk({{1, 1}, {2, 5}})));      \
         },                                                                                                         \
         "fromList [(2,5)]"},                                                                                       \
        {"mapWithKey",                                                                                              \
         [=] {                                                                                                      \
           auto r = NS::mapWithKey(holding(Int{100}, scale), mk({{1, 1}, {2, 2}}));                                 \
           return std::to_string(NS::at(r, 2)) + " " + show(r);                                                     \
         },                                                                                                         \
         "202 fromList [(1,101),(2,202)]"},                                                                         \
        {"map",                                                                                                     \
         [=] {                                                                                                      \
           auto r = NS::map(holding(Int{100}, plus2), mk({{1, 1}, {2, 2}}));                                        \
           return std::to_string(NS::at(r, 1)) + " " + show(r);                                                     \
         },                                                                                                         \
         "101 fromList [(1,101),(2,102)]"},                                                                         \
        {"fmap",                                                                                                    \
         [=] {                                                                                                      \
           return show(platform::fmap(holding(Int{100}, plus2), mk({{1, 1}})));                                     \
         },                                                                                                         \
         "fromList [(1,101)]"},                                                                                     \
        {"foldr",                                                                                                   \
         [=] {                                                                                                      \
           return show(NS::foldr(holding(Int{10}, consLazy), List<Int>(), mk({{1, 1}, {2, 2}, {3, 3}})));           \
         },                                                                                                         \
         "[10,20,30]"},                                                                                             \
        {"foldrWithKey",                                                                                            \
         [=] {                                                                                                      \
           auto f = holding(                                                                                        \
               Int{10}, [](Int s, Int k, Int v, const Lazy<List<Int>>& rest) { return consLazy(s, k + v, rest); }); \
           return show(NS::foldrWithKey(std::move(f), List<Int>(), mk({{1, 1}, {2, 2}})));                          \
         },                                                                                                         \
         "[20,40]"},                                                                                                \
        {"Foldable foldr",                                                                                          \
         [=] {                                                                                                      \
           return show(                                                                                             \
               platform::foldr(holding(Int{10}, consLazy), Lazy<List<Int>>(List<Int>()), mk({{1, 1}, {2, 2}})));    \
         },                                                                                                         \
         "[10,20]"},                                                                                                \
        {"foldl_",                                                                                                  \
         [=] {                                                                                                      \
           return show(NS::foldl_(holding(Int{10}, scale), Int{1}, mk({{1, 1}, {2, 2}})));                          \
         },                                                                                                         \
         "112"},                                                                                                    \
        {"foldlWithKey_",                                                                                           \
         [=] {                                                                                                      \
           auto f = holding(Int{10}, [](Int s, Int acc, Int k, Int v) { return acc * s + k + v; });                 \
           return show(NS::foldlWithKey_(std::move(f), Int{0}, mk({{1, 1}, {2, 2}})));                              \
         },                                                                                                         \
         "24"},                                                                                                     \
        {"traverseWithKey",                                                                                         \
         [=] {                                                                                                      \
           auto f = holding(Int{100}, [](Int s, Int k, Int v) { return std::optional<Int>(k * s + v); });           \
           auto r = NS::traverseWithKey(std::move(f), mk({{1, 1}, {2, 2}})).value();                                \
           return std::to_string(NS::at(r, 2)) + " " + show(r);                                                     \
         },                                                                                                         \
         "202 fromList [(1,101),(2,202)]"},                                                                         \
        {"traverse",                                                                                                \
         [=] {                                                                                                      \
           auto f = holding(Int{100}, [](Int s, Int v) { return std::optional<Int>(v + s); });                      \
           return show(platform::traverse(std::move(f), mk({{1, 1}})).value());                                     \
         },                                                                                                         \
         "fromList [(1,101)]"},                                                                                     \
    };                                                                                                              \
  }()

// The macro expands to a lambda called on the spot, which returns the table with NS replaced by
// KS. Its mk is local to that lambda, so each case copies it with [=]; a reference would dangle
// once the table is returned. In the many-keys union, key 1 gives 1 + 5 + 100 = 106 and key 3
// gives 3 + 4 + 100 = 107, key 2 keeps 2, and key 4, found only on the right, goes last with 6.
TEST(KeylineCaptures, SeqVariant) { test_support::runCaptureCases(KEYLINE_CAPTURE_CASES(KS)); }
// Both variants must produce exactly the same texts, so a change to an expected string applies to
// both. Keys in this table come out ascending, which here is also insertion order; telling the two
// orders apart is left to the walks in StandardAlgorithms.
TEST(KeylineCaptures, IntMapVariant) { test_support::runCaptureCases(KEYLINE_CAPTURE_CASES(KI)); }

// The set gets its own table because its functions see one element, not a key and a value. It
// covers the four set operations that take a function; one added to the set needs a case here as
// well.
TEST(KeylineCaptures, Set) {
  // Taking a vector fixes the element type at Int. A braced list given straight to fromList would
  // pick the initializer_list overload and deduce the type from the literals instead.
  auto mk = [](std::vector<Int> xs) { return KSet::fromList(xs); };
  // Each entry holds a name, a function that builds and shows the result, and the text it must
  // return.
  test_support::runCaptureCases({
      {"map",
       [=] {
         // The set's map calls f on every element while it runs, collects the results in a vector
         // and rebuilds through fromList. The results 101 and 102 differ, so nothing merges here;
         // equal results would leave one element at the first one's position.
         return show(KSet::map(holding(Int{100}, plus2), mk({1, 2})));
       },
       "fromList [101,102]"},
      {"filter",
       [=] {
         // The set's filter wraps p in a lambda that holds it by reference, and p is filter's own
         // parameter. The case therefore relies on the map being done with the predicate before
         // filter returns. The comparison is strict: 1 > 1 fails and 2 > 1 holds, leaving just 2.
         return show(KSet::filter(holding(Int{1}, [](Int s, Int x) { return x > s; }), mk({1, 2})));
       },
       "fromList [2]"},
      {"foldl_",
       [=] {
         // The accumulator is the first argument: 1 * 10 + 1 = 11, then 11 * 10 + 2 = 112. Walking
         // the elements backwards would give 121, so the text also pins the direction.
         return show(KSet::foldl_(holding(Int{10}, scale), Int{1}, mk({1, 2})));
       },
       "112"},
      {"foldr",
       [=] {
         // Here f can still be needed after foldr returns, since the tail for 2 is built only when
         // show reaches it. The set's foldr therefore copies f into the wrapper it hands to the
         // map. Forcing the list gives 1 * 10, then 2 * 10, then the empty list passed as the
         // starting value.
         return show(KSet::foldr(holding(Int{10}, consLazy), List<Int>(), mk({1, 2})));
       },
       "[10,20]"},
  });
}

// The standard algorithms over each container, after a delete (a hole in the Seq variant).
TEST(KeylineIterators, StandardAlgorithms) {
  // The keys are deliberately in neither ascending nor descending order, so a walk that sorted
  // them would not match.
  const Ps want{{5, 50}, {3, 30}, {9, 90}, {1, 10}};
  // Key 7 goes in second and is then removed, so the gap lies between live entries. The iterator
  // has to step over it from 5 straight to 3, not merely stop early or start late.
  auto withHole = KS::remove(7, KS::fromList(Ps{{5, 50}, {7, 70}, {3, 30}, {9, 90}, {1, 10}}));
  test_support::expectWalk(withHole.begin(), withHole.end(), want);
  // Same input for the integer-keyed variant: walking by key value would give 1, 3, 5, 9, so
  // matching the same list shows that it too iterates by insertion.
  auto im = KI::remove(7, KI::fromList(Ps{{5, 50}, {7, 70}, {3, 30}, {9, 90}, {1, 10}}));
  test_support::expectWalk(im.begin(), im.end(), want);
  // No removal here; this checks that the set's iterator yields bare elements, so the expected
  // sequence is a list of Int and not of pairs.
  auto set = KSet::fromList(std::vector<Int>{5, 3, 9, 1});
  test_support::expectWalk(set.begin(), set.end(), std::vector<Int>{5, 3, 9, 1});
  // An empty map must have begin equal to end from the start, because reading even one element
  // would go past the range. Ps{} is still needed, as fromList takes the key and value types from
  // it.
  const auto emptyS = KS::fromList(Ps{});
  test_support::expectWalk(emptyS.begin(), emptyS.end(), Ps{});
  // Repeated for IntMap because its begin and end are separate code with an empty case of their
  // own.
  const auto emptyI = KI::fromList(Ps{});
  test_support::expectWalk(emptyI.begin(), emptyI.end(), Ps{});
}

}  // namespace
