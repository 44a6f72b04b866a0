// Results own the functions they keep: every operation taking a function is called with a
// temporary whose state dies with the call, its arguments dropped, and the whole result forced
// afterwards. And each container's iterator models the standard concept it claims.
#include <captures.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/bundle.hpp"
#include "platform/bytestring.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/hash_map.hpp"
#include "platform/int_map.hpp"
#include "platform/list.hpp"
#include "platform/map.hpp"
#include "platform/monad.hpp"
#include "platform/non_empty.hpp"
#include "platform/seq.hpp"
#include "platform/show.hpp"
#include "platform/solo.hpp"
#include "platform/stream.hpp"
#include "platform/traversable.hpp"
#include "platform/tree.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"
#include "platform/with_index.hpp"

using namespace platform;
using test_support::CaptureCase;
using test_support::holding;

// Checked at compile time: a container whose iterator loses an operation of its concept stops this
// file from building.
static_assert(std::forward_iterator<HashMap<Int, Int>::iterator>);
static_assert(std::forward_iterator<Map<Int, Int>::iterator>);
static_assert(std::forward_iterator<IntMap<Int>::iterator>);
static_assert(std::forward_iterator<Seq<Int>::iterator>);
static_assert(std::random_access_iterator<Vector<Int>::iterator>);
static_assert(std::forward_iterator<Tree<Int>::iterator>);
static_assert(std::forward_iterator<NonEmpty<Int>::iterator>);
static_assert(std::forward_iterator<List<Int>::iterator>);
// Contiguous iterators promise elements side by side in memory. The const reference selects the
// begin() that read-only callers get.
static_assert(std::contiguous_iterator<decltype(std::declval<const UVector<Int>&>().begin())>);
static_assert(std::contiguous_iterator<decltype(std::declval<const ByteString&>().begin())>);

namespace {

// The held state is the first parameter of these helpers: holding(Int{100}, plus) called with 1
// gives 101.
Int plus(Int s, Int v) { return v + s; }
// Key and value carry different weights, so swapped arguments would show: key 1 and value 2 with
// state 100 give 102, the other way round 201.
Int plusKey(Int s, Int k, Int v) { return k * s + v; }
Int plus3(Int s, Int a, Int b) { return a + b + s; }
// A lazy list of v + s in front of the rest, which stays deferred.
List<Int> consLazy(Int s, Int v, const Lazy<List<Int>>& rest) {
  return List<Int>::cons(Lazy<Int>(v + s), List<Int>::lazy([rest] { return rest.force(); }));
}
// Puts k * v + s at the front, so key 2 and value 2 with state 10 give 14.
List<Int> consLazyKey(Int s, Int k, Int v, const Lazy<List<Int>>& rest) { return consLazy(s, k * v, rest); }
Lazy<List<Int>> nil() { return Lazy<List<Int>>(List<Int>()); }

// Each case has a name, a callable and the text it must return. Inside the callable the operation
// finishes and its temporaries die before or while show forces the result, so an operation that
// kept a reference to its function would read dead state.
TEST(PlatformCaptures, Lists) {
  test_support::runCaptureCases({
      {"map",
       [] {
         return show(map(holding(Int{100}, plus), List<Int>{1, 2}));
       },
       "[101,102]"},
      {"filter",
       [] {
         // Keeps the values above the held 1.
         return show(filter(holding(Int{1}, [](Int s, Int v) { return v > s; }), List<Int>{1, 2, 3}));
       },
       "[2,3]"},
      {"zipWith",
       [] {
         // 1 + 10 + 100 = 111 and 2 + 20 + 100 = 122.
         return show(zipWith(holding(Int{100}, plus3), List<Int>{1, 2}, List<Int>{10, 20}));
       },
       "[111,122]"},
      {"iterate",
       [] { return show(take(3, iterate(holding(Int{2}, [](Int s, Int v) { return v * s; }), Lazy<Int>(1)))); },
       "[1,2,4]"},
      {"lazy", [] { return show(List<Int>::lazy(holding(Int{7}, [](Int s) { return List<Int>{s}; }))); }, "[7]"},
      {"foldr",
       [] {
         // The second step runs when the tail is forced, so the fold has to keep its own copy of
         // the function until then.
         return show(foldr<Int, List<Int>>(holding(Int{100}, consLazy), nil(), List<Int>{1, 2}));
       },
       "[101,102]"},
      {"foldl_",
       [] {
         // Adds the state once per element: 0 + 1 + 10 = 11, then 11 + 2 + 10 = 23.
         return show(foldl_(holding(Int{10}, plus3), Int{0}, List<Int>{1, 2}));
       },
       "23"},
      {"fmap", [] { return show(fmap(holding(Int{100}, plus), List<Int>{1})); }, "[101]"},
      {"imap",
       [] {
         // Positions count from 0, giving 0 * 100 + 1 = 1 and 1 * 100 + 2 = 102.
         return show(imap(holding(Int{100}, plusKey), List<Int>{1, 2}));
       },
       "[1,102]"},
      {"ifoldr",
       [] {
         // Here the end of the fold is passed as a plain list, not a deferred one. The elements
         // are 0 * 1 + 10 and 1 * 2 + 10.
         return show(ifoldr(holding(Int{10}, consLazyKey), List<Int>(), List<Int>{1, 2}));
       },
       "[10,12]"},
  });
}

TEST(PlatformCaptures, Maps) {
  // These build a new map for each case, so the container argument is a temporary as well and the
  // result cannot lean on it.
  auto hm = [] { return HashMap<Int, Int>{{1, 1}, {2, 2}}; };
  auto om = [] { return Map<Int, Int>{{1, 1}, {2, 2}}; };
  auto im = [] { return IntMap<Int>{{1, 1}, {2, 2}}; };
  // Packs the values into one number in iteration order, three decimal digits each: 101 followed
  // by 102 gives 101 * 1000 + 102 = 101102.
  auto sumOf = [](const auto& m) {
    Int n = 0;
    for (const auto& kv : m) n = n * 1000 + kv.second;
    return show(n);
  };
  test_support::runCaptureCases({
      {"HashMap mapWithKey", [=] { return show(mapWithKey(holding(Int{100}, plusKey), hm())); },
       "fromList [(1,101),(2,202)]"},
      {"HashMap fmap", [=] { return show(fmap(holding(Int{100}, plus), hm())); }, "fromList [(1,101),(2,102)]"},
      {"HashMap adjust", [=] { return show(adjust(holding(Int{100}, plus), 2, hm())); }, "fromList [(1,1),(2,102)]"},
      {"HashMap insertWith", [=] { return show(insertWith(holding(Int{100}, plus3), 2, 5, hm())); },
       "fromList [(1,1),(2,107)]"},
      {"HashMap unionWith",
       [=] {
         // Key 2 is in both maps and is combined to 5 + 2 + 100 = 107. Keys 1 and 3 are each in
         // one map and keep their values without a call.
         return show(unionWith(holding(Int{100}, plus3), hm(), HashMap<Int, Int>{{2, 5}, {3, 3}}));
       },
       "fromList [(1,1),(2,107),(3,3)]"},
      {"HashMap intersectionWith",
       [=] {
         // Key 1 has no partner and is dropped.
         return show(intersectionWith(holding(Int{100}, plus3), hm(), HashMap<Int, Int>{{2, 5}}));
       },
       "fromList [(2,107)]"},
      {"HashMap mapMaybeWithKey",
       [=] {
         // An empty optional removes the entry: key 1 is not above the held 1, key 2 is.
         auto f = holding(Int{1}, [](Int s, Int k, Int v) { return k > s ? std::optional<Int>(v) : std::nullopt; });
         return show(mapMaybeWithKey(std::move(f), hm()));
       },
       "fromList [(2,2)]"},
      {"HashMap foldrWithKey",
       [=] {
         // With a single entry the result does not depend on hash order: 3 * 3 + 10 = 19.
         return show(foldrWithKey(holding(Int{10}, consLazyKey), nil(), HashMap<Int, Int>{{3, 3}}));
       },
       "[19]"},
      {"HashMap traverse",
       [=] {
         // The function returns an optional for each value; since none is empty, the traversal
         // yields a whole map inside one optional.
         return sumOf(
             traverse(holding(Int{100}, [](Int s, Int v) { return std::optional<Int>(v + s); }), hm()).value());
       },
       "101102"},
      {"Map mapWithKey", [=] { return show(mapWithKey(holding(Int{100}, plusKey), om())); },
       "fromList [(1,101),(2,202)]"},
      {"Map fmap", [=] { return show(fmap(holding(Int{100}, plus), om())); }, "fromList [(1,101),(2,102)]"},
      {"Map intersectionWith",
       [=] {
         return show(intersectionWith(holding(Int{100}, plus3), om(), Map<Int, Int>{{2, 5}}));
       },
       "fromList [(2,107)]"},
      {"Map foldrWithKey", [=] { return show(foldrWithKey(holding(Int{10}, consLazyKey), nil(), om())); }, "[11,14]"},
      {"Map traverseWithKey",
       [=] {
         // The function is moved into the traversal, which leaves the local f without the state it
         // was given. Key 2 gives 2 * 100 + 2 = 202.
         auto f = holding(Int{100}, [](Int s, Int k, Int v) { return std::optional<Int>(k * s + v); });
         return show(traverseWithKey(std::move(f), om()).value());
       },
       "fromList [(1,101),(2,202)]"},
      {"IntMap mapWithKey", [=] { return show(mapWithKey(holding(Int{100}, plusKey), im())); },
       "fromList [(1,101),(2,202)]"},
      {"IntMap fmap", [=] { return show(fmap(holding(Int{100}, plus), im())); }, "fromList [(1,101),(2,102)]"},
      {"IntMap intersectionWith",
       [=] {
         return show(intersectionWith(holding(Int{100}, plus3), im(), IntMap<Int>{{2, 5}}));
       },
       "fromList [(2,107)]"},
      {"IntMap foldrWithKey", [=] { return show(foldrWithKey(holding(Int{10}, consLazyKey), nil(), im())); },
       "[11,14]"},
      {"IntMap foldr", [=] { return show(foldr(holding(Int{10}, consLazy), nil(), im())); }, "[11,12]"},
      {"IntMap traverseWithKey",
       [=] {
         // As for Map, the optional is unwrapped first and the values are shown afterwards.
         auto f = holding(Int{100}, [](Int s, Int k, Int v) { return std::optional<Int>(k * s + v); });
         return show(traverseWithKey(std::move(f), im()).value());
       },
       "fromList [(1,101),(2,202)]"},
  });
}

TEST(PlatformCaptures, Sequences) {
  test_support::runCaptureCases({
      {"Seq adjust",
       [] {
         // Changes the element at position 1 and leaves the one at position 0 alone.
         return show(adjust(holding(Int{100}, plus), 1, Seq<Int>{1, 2}));
       },
       "fromList [1,102]"},
      {"Seq mapWithIndex",
       [] {
         return show(mapWithIndex(holding(Int{100}, plusKey), Seq<Int>{1, 2}));
       },
       "fromList [1,102]"},
      {"Seq zipWith",
       [] {
         return show(zipWith(holding(Int{100}, plus3), Seq<Int>{1, 2}, Seq<Int>{10, 20}));
       },
       "fromList [111,122]"},
      {"Seq unzipWith",
       [] {
         // One call yields both halves, so 1 becomes 101 and -99. The two result sequences are
         // forced separately, and each has to reach the function's results after unzipWith has
         // returned.
         auto f = holding(Int{100}, [](Int s, Int v) { return std::pair<Int, Int>(v + s, v - s); });
         auto [a, b] = unzipWith(std::move(f), Seq<Int>{1, 2});
         return show(a) + " " + show(b);
       },
       "fromList [101,102] fromList [-99,-98]"},
      {"Seq fmap", [] { return show(fmap(holding(Int{100}, plus), Seq<Int>{1})); }, "fromList [101]"},
      {"Seq foldr",
       [] {
         // The end of the fold is a temporary too, so the deferred tail must own it as well as the
         // function.
         return show(foldr(holding(Int{100}, consLazy), nil(), Seq<Int>{1, 2}));
       },
       "[101,102]"},
      {"Vector generate", [] { return show(Vector<Int>::generate(2, holding(Int{100}, plus))); }, "[100,101]"},
      {"Vector imap",
       [] {
         // The function gets the position first and the element second, the same order as for
         // lists.
         return show(imap(holding(Int{100}, plusKey), Vector<Int>{1, 2}));
       },
       "[1,102]"},
      {"Vector fmap", [] { return show(fmap(holding(Int{100}, plus), Vector<Int>{1})); }, "[101]"},
      {"Vector foldr",
       [] {
         return show(foldr(holding(Int{100}, consLazy), nil(), Vector<Int>{1, 2}));
       },
       "[101,102]"},
      {"Tree fmap",
       [] { return show(fmap(holding(Int{100}, plus), Tree<Int>(Lazy<Int>(1), List<Tree<Int>>{Tree<Int>(2)}))); },
       "Node {rootLabel = 101, subForest = [Node {rootLabel = 102, subForest = []}]}"},
      {"Tree foldr",
       [] {
         // The root is visited before its subtree, so 101 comes ahead of 102.
         return show(foldr(holding(Int{100}, consLazy), nil(), Tree<Int>(Lazy<Int>(1), List<Tree<Int>>{Tree<Int>(2)})));
       },
       "[101,102]"},
      {"NonEmpty fmap", [] { return show(fmap(holding(Int{100}, plus), NonEmpty<Int>(1, {2}))); }, "101 :| [102]"},
      {"NonEmpty zipWith",
       [] { return show(zipWith(holding(Int{100}, plus3), NonEmpty<Int>(1, {2}), NonEmpty<Int>(10, {20}))); },
       "111 :| [122]"},
      {"NonEmpty imap", [] { return show(imap(holding(Int{100}, plusKey), NonEmpty<Int>(1, {2}))); }, "1 :| [102]"},
      {"Solo fmap", [] { return show(fmap(holding(Int{100}, plus), Solo<Int>(Lazy<Int>(1)))); }, "MkSolo 101"},
      {"State fmap",
       [] {
         // Run from 5, the inner action returns (5,6). fmap changes the result to 5 + 100 and
         // leaves the new state at 6.
         auto st = State<Int, Int>{[](Int s) { return std::pair<Int, Int>(s, s + 1); }};
         return show(runState(fmap(holding(Int{100}, plus), st), 5));
       },
       "(105,6)"},
  });
}

TEST(PlatformCaptures, StreamsAndBundles) {
  test_support::runCaptureCases({
      {"Stream fmap over deferred elements",
       [] {
         // The stream is built from a temporary vector and consumed by toList, which hands its
         // list back in a wrapper; value takes it out.
         return show(toList(fmap(holding(Int{100}, plus), stream(Vector<Int>{1, 2}))).value);
       },
       "[101,102]"},
      {"Stream fmap over plain elements",
       [] {
         // UVector stores plain elements where Vector holds deferred ones, so the function goes
         // through a different element form.
         return show(toList(fmap(holding(Int{100}, plus), stream(UVector<Int>::fromStdVector({1, 2})))).value);
       },
       "[101,102]"},
      {"Stream fmap in a recorded context",
       [] {
         // Same elements, but the stream runs in the RecordedF context instead of the default one.
         return show(toList(fmap(holding(Int{100}, plus), stream<RecordedF>(Vector<Int>{1, 2}))).value);
       },
       "[101,102]"},
      {"Bundle fmap",
       [] {
         // A bundle is mapped and turned back into a vector by fromBundle, so the function has to
         // survive until that conversion has read it.
         return show(fromBundle(fmap(holding(Int{100}, plus), bundle(Vector<Int>{1, 2}))));
       },
       "[101,102]"},
      {"Bundle fmap, unboxed",
       [] {
         return show(fromBundle(fmap(holding(Int{100}, plus), bundle(UVector<Int>::fromStdVector({1, 2})))));
       },
       "[101,102]"},
  });
}

// Each container's iterator over distinct elements: std::distance, std::equal and std::find, and
// equality by position.
TEST(PlatformIterators, StandardAlgorithms) {
  using P = std::pair<Int, Int>;
  // The order is neither ascending nor descending, so a sequence that sorted or reversed its
  // elements would fail.
  const std::vector<Int> xs{4, 1, 3};
  const List<Int> list{4, 1, 3};
  test_support::expectWalk(list.begin(), list.end(), xs);
  const NonEmpty<Int> ne(4, {1, 3});
  test_support::expectWalk(ne.begin(), ne.end(), xs);
  const Seq<Int> seq{4, 1, 3};
  test_support::expectWalk(seq.begin(), seq.end(), xs);
  const Vector<Int> vec{4, 1, 3};
  test_support::expectWalk(vec.begin(), vec.end(), xs);
  // Distance, indexing, ordering and stepping back are what random access adds to a forward
  // iterator.
  EXPECT_EQ(vec.end() - vec.begin(), 3);
  EXPECT_EQ(vec.begin()[2], 3);
  EXPECT_TRUE(vec.begin() < vec.end());
  EXPECT_EQ(*std::prev(vec.end()), 3);
  // A chain: 4 has the child 1, which has the child 3, so walking each root before its children
  // gives 4, 1, 3.
  const Tree<Int> tree(Lazy<Int>(4), List<Tree<Int>>{Tree<Int>(Lazy<Int>(1), List<Tree<Int>>{Tree<Int>(3)})});
  test_support::expectWalk(tree.begin(), tree.end(), xs);
  // Inserted as 3, 1, 4 and walked in ascending key order.
  const Map<Int, Int> om{{3, 30}, {1, 10}, {4, 40}};
  test_support::expectWalk(om.begin(), om.end(), std::vector<P>{{1, 10}, {3, 30}, {4, 40}});
  // The negative key must come first; ordering the keys by their unsigned bits would put -1 last.
  const IntMap<Int> im{{3, 30}, {-1, 10}, {4, 40}};
  test_support::expectWalk(im.begin(), im.end(), std::vector<P>{{-1, 10}, {3, 30}, {4, 40}});
  const HashMap<Int, Int> hm{{3, 30}, {1, 10}, {4, 40}};
  // A hash map promises no key order, so the expected walk is recorded from forEachLeaf and the
  // iterator must agree with it.
  std::vector<P> nodeOrder;
  hm.forEachLeaf([&](Hash, const HashMapLeaf<Int, Int>& l) { nodeOrder.emplace_back(l.key, l.value.force()); });
  // Stops here if leaves are missing or repeated, since two walks with the same mistake would
  // still match.
  ASSERT_EQ(nodeOrder.size(), 3u);
  test_support::expectWalk(hm.begin(), hm.end(), nodeOrder);
  const UVector<Int> uv = UVector<Int>::fromStdVector({4, 1, 3});
  test_support::expectWalk(uv.begin(), uv.end(), xs);
  // One subtree at two places, one leaf at two positions: still distinct positions.
  const Tree<Int> leaf(7);
  const Tree<Int> twice(Lazy<Int>(1), List<Tree<Int>>{leaf, leaf});
  EXPECT_EQ(std::distance(twice.begin(), twice.end()), 3);
  // Both iterators stand on the same shared subtree with the same value 7, so comparing node
  // addresses or elements would call them equal. Equality has to take the position into account;
  // otherwise a loop or std::find could stop early.
  EXPECT_FALSE(std::next(twice.begin()) == std::next(twice.begin(), 2));
  const Seq<Int> seven{7};
  // Joining a sequence to itself puts one leaf at two positions.
  const Seq<Int> doubled = append(seven, seven);
  EXPECT_EQ(std::distance(doubled.begin(), doubled.end()), 2);
  EXPECT_FALSE(doubled.begin() == std::next(doubled.begin()));
  // Empty containers: begin is end.
  test_support::expectWalk(List<Int>().begin(), List<Int>().end(), std::vector<Int>{});
  // Named, so that begin and end come from the same object.
  const Seq<Int> noSeq;
  test_support::expectWalk(noSeq.begin(), noSeq.end(), std::vector<Int>{});
}

}  // namespace
