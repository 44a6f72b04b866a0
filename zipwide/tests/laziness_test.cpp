// Values the alignments and zips leave unexamined, and the linear shapes at a million rows.
#include <gtest/gtest.h>
#include <Data/Align.hpp>
#include <Data/Crosswalk.hpp>
#include <Data/Zip.hpp>
#include <scale.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/hash_map.hpp>
#include <platform/int_map.hpp>
#include <platform/map.hpp>
#include <platform/proxy.hpp>
#include <platform/seq.hpp>
#include <platform/stream.hpp>
#include <platform/tree.hpp>
#include <platform/unboxed.hpp>
#include <platform/vector.hpp>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Align;
using Data::Crosswalk::bicrosswalk;
using Data::Crosswalk::crosswalk;
using Data::Crosswalk::sequenceL;
using Data::Zipwide::Internal::detail::settle;
using platform::HashMap;
using platform::Int;
using platform::IntMap;
using platform::Lazy;
using platform::List;
using platform::Map;
using platform::NonEmpty;
using platform::Seq;
using platform::These;
using platform::Vector;
using platform::ZipList;
using zwtest::render;

// The larger of the two row counts used by the linear-shape test at the end; scaled chooses it for
// the build.
constexpr Int kScale = test_support::scaled(1000000);

using LI = const Lazy<Int>&;
using T = These<Int, Int>;

// A value that can be stored and passed around but throws when evaluated. The runner compares the
// message text, so it has to stay "boom".
Lazy<Int> boom() {
  return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("boom"); });
}
// The list cell itself is sound and only its element fails, so the list can be walked without an
// exception.
List<Int> boomList() { return List<Int>::cons(boom(), List<Int>()); }
List<Int> five() { return List<Int>{5}; }
// Only slot 0 fails. Slot 1 holds 2, so reading one slot can be told apart from reading the whole
// vector.
Vector<Int> boomVector() { return Vector<Int>::fromSlots({boom(), Lazy<Int>(2)}); }
Vector<Int> smallVector() { return Vector<Int>::fromSlots({Lazy<Int>(5), Lazy<Int>(6)}); }
// The sequence has a known size of one; only its element fails. Compare failingSeq, where even
// asking for the size throws.
Seq<Int> boomSeq() { return Seq<Int>::singleton(boom()); }
Seq<Int> fiveSix() { return Seq<Int>{5, 6}; }
// The structure is what fails here, so size, empty and index each raise the exception, whatever
// the elements would have been.
Seq<Int> failingSeq() {
  return Seq<Int>::lazy([]() -> Seq<Int> { throw std::runtime_error("boom"); });
}
// The key is present and evaluated; only the value under it fails. Key 1 is also the key in
// fiveMap, so the two maps meet there.
HashMap<Int, Int> boomMap() { return platform::insert(Int{1}, boom(), HashMap<Int, Int>()); }
HashMap<Int, Int> fiveMap() { return platform::insert(Int{1}, Lazy<Int>(5), HashMap<Int, Int>()); }

// The first yielded element of a stream in the identity context (stepping past Skips).
template <class S>
auto firstElement(const S& s) {
  // The state is copied out and advanced locally. The stream must yield at least one element:
  // alternative 1 carries the next state, and at the end of a stream std::get for it would throw
  // std::bad_variant_access.
  auto st = s.state();
  for (;;) {
    auto r = s.step(st);
    // The element is returned as it was yielded, without evaluating it, which the stream rows
    // below rely on.
    if (auto* y = std::get_if<0>(&r.value)) return y->element;
    st = std::get<1>(r.value).state;
  }
}

// Each row: the operation with a function or reader that leaves the failing value alone (no
// exception), and the same with one that examines it (the failure, then).
struct Case {
  const char* row;
  // Must finish without an exception; it may also hold expectations of its own on the parts that
  // can be read.
  std::function<void()> unexamined;
  // Must throw std::runtime_error with the text "boom", which proves that the failing value really
  // was within reach of the operation.
  std::function<void()> examined;
};

// Both halves of a row build their own inputs, so a value evaluated by one cannot affect the
// other. Nothing runs until the test calls the stored functions.
std::vector<Case> cases() {
  return {
      {"izipWith list",
       [] { EXPECT_EQ(platform::index(izipWith([](Int i, LI, LI) { return i; }, boomList(), five()), 0), 0); },
       [] { (void)platform::index(izipWith([](Int i, LI a, LI) { return i + *a; }, boomList(), five()), 0); }},
      {"izipWith list, plain function", [] { (void)izipWith([](Int i, Int, Int) { return i; }, boomList(), five()); },
       [] { (void)platform::index(izipWith([](Int i, Int, Int) { return i; }, boomList(), five()), 0); }},
      {"izipWith ZipList",
       [] {
         // Parameters of type LI receive the elements still deferred, so a function that returns
         // only the index does not touch the failing one.
         auto r = izipWith([](Int i, LI, LI) { return i; }, ZipList<Int>{boomList()}, ZipList<Int>{five()});
         EXPECT_EQ(platform::index(r.value, 0), 0);
       },
       [] {
         // Dereferencing a evaluates it, and the index call then needs the result, so the
         // exception appears there.
         auto r = izipWith([](Int i, LI a, LI) { return i + *a; }, ZipList<Int>{boomList()}, ZipList<Int>{five()});
         (void)platform::index(r.value, 0);
       }},
      {"izipWith NonEmpty",
       [] {
         // Both the head and the first tail element fail on the left, so the two places are
         // covered at once.
         auto r = izipWith([](Int i, LI, LI) { return i; }, NonEmpty<Int>(boom(), boomList()),
                           NonEmpty<Int>(Lazy<Int>(5), five()));
         EXPECT_EQ(r.head(), 0);
         // Indices run on from the head into the tail, so the first tail element has index 1.
         EXPECT_EQ(platform::index(r.tail(), 0), 1);
       },
       [] {
         // The head is a good value here, so the exception can only come from the tail element
         // that is read next.
         auto r = izipWith([](Int i, LI a, LI) { return i + *a; }, NonEmpty<Int>(Lazy<Int>(1), boomList()),
                           NonEmpty<Int>(Lazy<Int>(5), five()));
         (void)platform::index(r.tail(), 0);
       }},
      {"izipWith lazyArgs",
       [] {
         (void)platform::index(
             izipWith(platform::lazyArgs([](Int i, const auto&, const auto&) { return i; }), boomList(), five()), 0);
       },
       [] {
         (void)platform::index(
             izipWith(platform::lazyArgs([](Int i, const auto& a, const auto&) { return i + *a; }), boomList(), five()),
             0);
       }},
      {"Maybe unalign",
       [] {
         // Splitting a These needs its constructor only. Whether the left half is present is known
         // without its value, and settling the right half evaluates just the 5.
         auto [l, r] = unalign(std::optional<T>(T::MkThese(boom(), Lazy<Int>(5))));
         EXPECT_TRUE(l.has_value());
         EXPECT_EQ(settle(r), std::optional<Int>(5));
       },
       [] { (void)settle(unalign(std::optional<T>(T::MkThese(boom(), Lazy<Int>(5)))).first); }},
      {"Compose alignWith, one side only",
       [] {
         using C = platform::Compose<platform::ListF, platform::ListF, Int>;
         // The outer lists have one row against none, so the inner list has no partner and its
         // elements reach the function as This. Asking isThis reads the constructor, not the
         // payload.
         auto r = alignWith([](const T& t) { return t.isThis() ? Int{1} : Int{2}; }, C{List<List<Int>>{boomList()}},
                            C{List<List<Int>>()});
         EXPECT_EQ(platform::index(platform::index(r.value, 0), 0), 1);
       },
       [] {
         using C = platform::Compose<platform::ListF, platform::ListF, Int>;
         // The same layout, but here() needs the payload and so raises the failure.
         auto r = alignWith([](const T& t) { return t.here(); }, C{List<List<Int>>{boomList()}}, C{List<List<Int>>()});
         (void)platform::index(platform::index(r.value, 0), 0);
       }},
      {"Compose ialignWith, one side only",
       [] {
         using C = platform::Compose<platform::ListF, platform::ListF, Int>;
         // The index is a pair of outer and inner position. The only element is at (0, 0), so the
         // sum is 0. The operands are swapped compared with the row above, so the element arrives
         // as That.
         auto r = ialignWith([](const std::pair<Int, Int>& ij, const T&) { return ij.first + ij.second; },
                             C{List<List<Int>>()}, C{List<List<Int>>{boomList()}});
         EXPECT_EQ(platform::index(platform::index(r.value, 0), 0), 0);
       },
       [] {
         using C = platform::Compose<platform::ListF, platform::ListF, Int>;
         // The element sits on the right, so there() is the accessor that evaluates it.
         auto r = ialignWith([](const std::pair<Int, Int>&, const T& t) { return t.there(); }, C{List<List<Int>>()},
                             C{List<List<Int>>{boomList()}});
         (void)platform::index(platform::index(r.value, 0), 0);
       }},
      {"Compose alignWith over an inner Tree, one side only",
       [] {
         using C = platform::Compose<platform::ListF, platform::TreeF, Int>;
         // A tree of one node with a failing label and no children, so its shape can be aligned
         // without reading the label.
         const C l{List<platform::Tree<Int>>{platform::Tree<Int>(boom(), List<platform::Tree<Int>>())}};
         auto r = alignWith([](const T& t) { return t.isThis() ? Int{1} : Int{2}; }, l, C{List<platform::Tree<Int>>()});
         // The label of the result is computed from the constructor alone, giving 1.
         EXPECT_EQ(platform::index(r.value, 0).rootLabel(), 1);
       },
       [] {
         using C = platform::Compose<platform::ListF, platform::TreeF, Int>;
         // The same tree is passed as the right operand this time, so reading the root label of
         // the result goes through there() to the failing label.
         const C l{List<platform::Tree<Int>>{platform::Tree<Int>(boom(), List<platform::Tree<Int>>())}};
         (void)platform::index(alignWith([](const T& t) { return t.there(); }, C{List<platform::Tree<Int>>()}, l).value,
                               0)
             .rootLabel();
       }},
      {"Seq align, right side",
       [] {
         // Position 0 holds both sides, boom and 5, and only the right one is read. Position 1 has
         // no left partner and holds 6.
         auto r = align(boomSeq(), fiveSix());
         EXPECT_EQ(platform::index(r, 0).there(), 5);
         EXPECT_EQ(platform::index(r, 1).there(), 6);
       },
       [] { (void)platform::index(align(boomSeq(), fiveSix()), 0).here(); }},
      {"Seq align, built when used",
       [] {
         (void)align(failingSeq(), fiveSix());
         // The line before drops its result, so the failing structure is not reached. Here the
         // structure is good and only an element fails, so the size is known: the longer of 2 and
         // 1.
         EXPECT_EQ(align(fiveSix(), boomSeq()).size(), 2);
       },
       [] { (void)align(failingSeq(), fiveSix()).size(); }},
      {"Seq alignWith, built when used",
       [] { (void)alignWith([](const T&) { return Int{1}; }, fiveSix(), failingSeq()); },
       [] { (void)platform::index(alignWith([](const T&) { return Int{1}; }, fiveSix(), failingSeq()), 0); }},
      {"Seq ialignWith, built when used",
       [] { (void)ialignWith([](Int i, const T&) { return i; }, failingSeq(), fiveSix()); },
       [] { (void)ialignWith([](Int i, const T&) { return i; }, failingSeq(), fiveSix()).empty(); }},
      {"Seq alignWith, throwing g",
       [] { (void)alignWith([](const T&) -> Int { throw std::runtime_error("boom"); }, fiveSix(), boomSeq()); },
       [] {
         (void)platform::index(
             alignWith([](const T&) -> Int { throw std::runtime_error("boom"); }, fiveSix(), boomSeq()), 1);
       }},
      {"Seq alignWith, g ignores the element",
       [] {
         // The left sequence has one element, so position 1 is a That holding 6 and the function
         // answers 2. Position 0, with the failing element, is not read.
         EXPECT_EQ(platform::index(
                       alignWith([](const T& t) { return t.isThis() ? Int{1} : Int{2}; }, boomSeq(), fiveSix()), 1),
                   2);
       },
       [] { (void)platform::index(alignWith([](const T& t) { return t.here(); }, boomSeq(), fiveSix()), 0); }},
      {"Seq ialignWith, throwing g",
       [] { (void)ialignWith([](Int, const T&) -> Int { throw std::runtime_error("boom"); }, boomSeq(), fiveSix()); },
       [] {
         (void)platform::index(
             ialignWith([](Int, const T&) -> Int { throw std::runtime_error("boom"); }, boomSeq(), fiveSix()), 1);
       }},
      {"Seq ialignWith, g ignores the element",
       [] { EXPECT_EQ(platform::index(ialignWith([](Int i, const T&) { return i; }, boomSeq(), fiveSix()), 0), 0); },
       [] {
         (void)platform::index(ialignWith([](Int i, const T& t) { return i + t.here(); }, boomSeq(), fiveSix()), 0);
       }},
      {"Seq izipWith, g ignores the left element",
       [] { EXPECT_EQ(platform::index(izipWith([](Int i, LI, LI b) { return i + *b; }, boomSeq(), fiveSix()), 0), 5); },
       [] { (void)platform::index(izipWith([](Int i, LI a, LI) { return i + *a; }, boomSeq(), fiveSix()), 0); }},
      {"Seq zipWith, g ignores the left element",
       [] { EXPECT_EQ(platform::index(zipWith([](LI, LI b) { return *b; }, boomSeq(), fiveSix()), 0), 5); },
       [] { (void)platform::index(zipWith([](LI a, LI) { return *a; }, boomSeq(), fiveSix()), 0); }},
      {"Seq zipWith, throwing g",
       [] {
         // The size comes from the two inputs, so it is available although the function would
         // throw for both positions.
         EXPECT_EQ(zipWith([](Int, Int) -> Int { throw std::runtime_error("boom"); }, fiveSix(), fiveSix()).size(), 2);
       },
       [] {
         (void)platform::index(zipWith([](Int, Int) -> Int { throw std::runtime_error("boom"); }, fiveSix(), fiveSix()),
                               1);
       }},
      {"padZip, right half",
       [] { EXPECT_EQ(settle(platform::index(padZip(boomList(), five()), 0).second), std::optional<Int>(5)); },
       [] { (void)settle(platform::index(padZip(boomList(), five()), 0).first); }},
      {"padZipWith, deferred parameters",
       [] {
         // An optional around a deferred value separates being present from being evaluated. Both
         // sides are present at position 0, and only b is forced, which gives 5.
         auto k = [](const std::optional<Lazy<Int>>&, const std::optional<Lazy<Int>>& b) { return b ? b->force() : 0; };
         EXPECT_EQ(platform::index(padZipWith(k, boomList(), five()), 0), 5);
       },
       [] {
         // With plain optional<Int> parameters, an argument must hold a finished value, so the
         // left element is evaluated before the function can be called.
         auto k = [](const std::optional<Int>& a, const std::optional<Int>&) { return a.value_or(0); };
         (void)platform::index(padZipWith(k, boomList(), five()), 0);
       }},
      {"stream alignWith, plain elements",
       [] {
         // The elements are plain numbers that cannot fail, so it is the function that throws.
         // Stepping to the first element yields a deferred result and does not run it.
         const platform::UVector<Int> a{1}, b{2};
         auto f = [](const T&) -> Int { throw std::runtime_error("boom"); };
         (void)firstElement(alignWith(f, platform::stream(a), platform::stream(b)));
       },
       [] {
         // The same stream, but forcing the yielded element runs the function.
         const platform::UVector<Int> a{1}, b{2};
         auto f = [](const T&) -> Int { throw std::runtime_error("boom"); };
         (void)firstElement(alignWith(f, platform::stream(a), platform::stream(b))).force();
       }},
      {"stream zipWith, plain elements",
       [] {
         // As with alignWith above, the step delivers an element whose computation has not been
         // run.
         const platform::UVector<Int> a{1}, b{2};
         auto f = [](Int, Int) -> Int { throw std::runtime_error("boom"); };
         (void)firstElement(zipWith(f, platform::stream(a), platform::stream(b)));
       },
       [] {
         // Forcing is again what runs the function on 1 and 2.
         const platform::UVector<Int> a{1}, b{2};
         auto f = [](Int, Int) -> Int { throw std::runtime_error("boom"); };
         (void)firstElement(zipWith(f, platform::stream(a), platform::stream(b))).force();
       }},
      {"vector alignWith, g ignores the left element",
       [] {
         // there() reads only the right slots, so the failing left slot 0 does no harm and the
         // results are 5 and 6.
         auto r = alignWith([](const T& t) { return t.there(); }, boomVector(), smallVector());
         EXPECT_EQ(r[0], 5);
         EXPECT_EQ(r[1], 6);
         // With two good inputs the function may read both sides: slot 1 is 6 * 10 + 6 = 66.
         EXPECT_EQ(alignWith([](const T& t) { return t.here() * 10 + t.there(); }, smallVector(), smallVector())[1],
                   66);
       },
       [] { (void)alignWith([](const T& t) { return t.here(); }, boomVector(), smallVector())[0]; }},
      {"vector zip, .second", [] { EXPECT_EQ(zip(boomVector(), smallVector())[0].second.force(), 5); },
       [] { (void)zip(boomVector(), smallVector())[0].first.force(); }},
      {"vector zipWith", [] { EXPECT_EQ(zipWith([](LI, LI b) { return *b; }, boomVector(), smallVector())[0], 5); },
       [] { (void)zipWith([](LI a, LI) { return *a; }, boomVector(), smallVector())[0]; }},
      {"vector izipWith",
       [] { EXPECT_EQ(izipWith([](Int i, LI, LI b) { return i + *b; }, boomVector(), smallVector())[0], 5); },
       [] { (void)izipWith([](Int i, LI a, LI) { return i + *a; }, boomVector(), smallVector())[0]; }},
      {"hash-map zip, .second",
       [] { EXPECT_EQ(platform::lookup(Int{1}, zip(boomMap(), fiveMap()))->second.force(), 5); },
       [] { (void)platform::lookup(Int{1}, zip(boomMap(), fiveMap()))->first.force(); }},
      {"hash-map zipWith",
       [] { EXPECT_EQ(platform::lookup(Int{1}, zipWith([](LI, LI b) { return *b; }, boomMap(), fiveMap())), 5); },
       [] { (void)zipWith([](LI a, LI) { return *a; }, boomMap(), fiveMap()); }},
      {"hash-map izipWith",
       [] {
         // The function receives the key, so the value is 1 + 5 = 6. The hash-map rows with a
         // function differ from the others in their examined half: no entry is read there, as
         // zipWith and izipWith already run the function while building the map.
         EXPECT_EQ(platform::lookup(Int{1}, izipWith([](Int k, LI, LI b) { return k + *b; }, boomMap(), fiveMap())), 6);
       },
       [] { (void)izipWith([](Int k, Int a, Int) { return k + a; }, boomMap(), fiveMap()); }},
      {"crosswalk into lists, throwing g",
       [] {
         (void)crosswalk([](Int) -> List<Int> { throw std::runtime_error("boom"); }, List<Int>{1, 2});
       },
       [] {
         (void)crosswalk([](Int) -> List<Int> { throw std::runtime_error("boom"); }, List<Int>{1, 2}).null();
       }},
      {"crosswalk of a vector into lists, throwing g",
       [] {
         (void)crosswalk([](Int) -> List<Int> { throw std::runtime_error("boom"); }, Vector<Int>::fromStdVector({1}));
       },
       [] {
         (void)crosswalk([](Int) -> List<Int> { throw std::runtime_error("boom"); }, Vector<Int>::fromStdVector({1}))
             .null();
       }},
      {"crosswalk into an optional, throwing g",
       [] {
         (void)crosswalk([](Int) -> std::optional<Int> { throw std::runtime_error("boom"); }, List<Int>{1, 2});
       },
       [] {
         (void)crosswalk([](Int) -> std::optional<Int> { throw std::runtime_error("boom"); }, List<Int>{1, 2})
             ->has_value();
       }},
      {"sequenceL into an optional, a failing row",
       [] {
         using O = std::optional<Int>;
         // The row itself fails, not a number inside it, so whether it holds a value cannot be
         // known without raising the exception. Dropping the result of sequenceL leaves it alone.
         const List<O> rows = List<O>::cons(Lazy<O>::defer([]() -> O { throw std::runtime_error("boom"); }), List<O>());
         (void)sequenceL(rows);
         // An empty row is left out rather than emptying the whole result, so 1, nothing and 3
         // give [1,3].
         EXPECT_EQ(render(*sequenceL(List<O>{O(1), O(), O(3)})), "Just [1,3]");
       },
       [] {
         using O = std::optional<Int>;
         (void)sequenceL(List<O>::cons(Lazy<O>::defer([]() -> O { throw std::runtime_error("boom"); }), List<O>()))
             .force();
       }},
      {"crosswalk of an Identity into an optional, throwing g",
       [] {
         (void)crosswalk([](Int) -> std::optional<Int> { throw std::runtime_error("boom"); },
                         platform::Identity<Int>{1});
       },
       [] {
         (void)crosswalk([](Int) -> std::optional<Int> { throw std::runtime_error("boom"); },
                         platform::Identity<Int>{1})
             .force();
       }},
      {"crosswalk into a Map, throwing g",
       [] {
         (void)crosswalk([](Int) -> Map<Int, Int> { throw std::runtime_error("boom"); }, List<Int>{1, 2});
       },
       [] {
         (void)crosswalk([](Int) -> Map<Int, Int> { throw std::runtime_error("boom"); }, List<Int>{1, 2})->size();
       }},
      {"crosswalk of a vector into an IntMap, throwing g",
       [] {
         (void)crosswalk([](Int) -> IntMap<Int> { throw std::runtime_error("boom"); }, Vector<Int>::fromStdVector({1}));
       },
       [] {
         (void)crosswalk([](Int) -> IntMap<Int> { throw std::runtime_error("boom"); }, Vector<Int>::fromStdVector({1}))
             ->size();
       }},
      {"crosswalk of a Seq into a HashMap, throwing g",
       [] { (void)crosswalk([](Int) -> HashMap<Int, Int> { throw std::runtime_error("boom"); }, fiveSix()); },
       [] { (void)crosswalk([](Int) -> HashMap<Int, Int> { throw std::runtime_error("boom"); }, fiveSix())->size(); }},
      {"bicrosswalk of These into lists, throwing g",
       [] {
         // One function serves both sides of the These. The result is dropped, so neither call is
         // made.
         auto g = [](Int) -> List<Int> { throw std::runtime_error("boom"); };
         (void)bicrosswalk(g, g, T::MkThese(Lazy<Int>(1), Lazy<Int>(2)));
       },
       [] {
         // Asking whether the list is empty needs its first cell, and that needs the function.
         auto g = [](Int) -> List<Int> { throw std::runtime_error("boom"); };
         (void)bicrosswalk(g, g, T::MkThese(Lazy<Int>(1), Lazy<Int>(2))).null();
       }},
  };
}

// Runs both halves of each row. The second half matters as much as the first: without it, a row
// whose failing value was lost on the way would pass unnoticed.
TEST(Laziness, ValuesLeftUnexamined) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.row);
    EXPECT_NO_THROW(c.unexamined());
    // A try block is used instead of a throw assertion because the message is checked too.
    try {
      c.examined();
      // Reached only when the examined half returned normally.
      ADD_FAILURE() << "no exception when the value is examined";
    } catch (const std::runtime_error& e) {
      // The text tells the planted failure from some other runtime_error raised on the way.
      EXPECT_STREQ(e.what(), "boom");
    }
  }
}

// crosswalk into a keyed target holds what the nested alignments hold: for each key, the rows'
// values at it, in row order.
template <class M>
void expectNestedShape(const std::vector<M>& rows) {
  using Col = List<Int>;
  // Extends the column kept for one key by one row. A key only in the new row starts a column, a
  // key only in the columns so far keeps its column unchanged, and a key in both gets the new
  // value in front. lazyHere passes the value on without evaluating it.
  auto cons = [](const These<Int, Col>& t) {
    if (t.isThis()) return List<Int>::cons(t.lazyHere(), Col());
    if (t.isThat()) return t.there();
    return List<Int>::cons(t.lazyHere(), t.there());
  };
  auto want = nil<platform::TagOf<M>, Col>();
  // Rows are taken from last to first because each step adds in front, which leaves row 0 at the
  // head. Rows {1: 10} and {1: 10, 2: 20} give key 1 the column [10,10] and key 2 the column [20].
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) want = alignWith(cons, *it, want);
  // The rows already are maps, so the function given to crosswalk just returns its argument.
  const auto got = crosswalk([](const M& m) { return m; }, List<M>::fromContainer(rows));
  EXPECT_EQ(render(*got), render(want));
}

TEST(Laziness, KeyedCrosswalkMatchesTheNestedAlignments) {
  // The rows mix an empty map, keys that come back later, a negative key and keys seen once, so
  // columns of different lengths arise.
  const std::vector<std::vector<std::pair<Int, Int>>> shapes = {
      {}, {{1, 10}}, {{1, 10}, {2, 20}}, {{2, 20}, {3, 30}, {-4, 40}}, {{1, 11}, {5, 50}}, {{3, 33}}};
  std::vector<Map<Int, Int>> ms;
  std::vector<IntMap<Int>> is;
  std::vector<HashMap<Int, Int>> hs;
  for (const auto& s : shapes) {
    ms.push_back(Map<Int, Int>::fromList(s));
    is.push_back(IntMap<Int>::fromList(s));
    HashMap<Int, Int> h;
    // The hash map is filled by insertion; no shape repeats a key, so the order of insertion does
    // not decide a value.
    for (auto [k, v] : s) h = platform::insert(k, Lazy<Int>(v), h);
    hs.push_back(h);
  }
  // Each prefix is tried, from no rows, where the expected value is the bare nil, to all six. With
  // five rows key 1 has the column [10,10,11], and the sixth makes key 3's column [30,33].
  for (std::size_t n = 0; n <= shapes.size(); ++n) {
    SCOPED_TRACE(n);
    expectNestedShape(std::vector<Map<Int, Int>>(ms.begin(), ms.begin() + static_cast<std::ptrdiff_t>(n)));
    expectNestedShape(std::vector<IntMap<Int>>(is.begin(), is.begin() + static_cast<std::ptrdiff_t>(n)));
    expectNestedShape(std::vector<HashMap<Int, Int>>(hs.begin(), hs.begin() + static_cast<std::ptrdiff_t>(n)));
  }
}

template <class F>
double seconds(F f) {
  // A steady clock is not moved by changes to the system time, so the difference cannot come out
  // negative.
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// n rows with distinct keys into each keyed target, and the Zippy and vector monoid folds over
// strings, at kScale / 10 and kScale: linear (the nested forms would take hours at kScale). The
// times are printed, not checked.
void linearShapes(Int n) {
  // Row i holds the number i, from 0 to n - 1, which makes the keys in the map shapes below
  // distinct.
  const Vector<Int> rows = Vector<Int>::fromStdVector([n] {
    std::vector<Int> v(static_cast<std::size_t>(n));
    for (Int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
  }());
  using Shape = std::pair<const char*, std::function<void()>>;
  // The functions capture n and rows by reference, so they have to run before this function
  // returns; the loop at the end does that.
  const std::vector<Shape> shapes = {
      {"crosswalk into Map",
       [&] {
         // Each row becomes a map with a single entry, so the result has one key for each row.
         auto r = crosswalk([](Int i) { return platform::insert(i, Lazy<Int>(i), Map<Int, Int>()); }, rows);
         EXPECT_EQ(r->size(), n);
         // No key occurs twice, so the column under the last key has exactly one value.
         EXPECT_EQ(platform::lookup(n - 1, *r)->size(), 1);
       }},
      {"crosswalk into IntMap",
       [&] {
         auto r = crosswalk([](Int i) { return platform::insert(i, Lazy<Int>(i), IntMap<Int>()); }, rows);
         EXPECT_EQ(r->size(), n);
         // Looking up key 7 requires n to be at least 8.
         EXPECT_EQ(platform::lookup(Int{7}, *r)->size(), 1);
       }},
      {"crosswalk into HashMap",
       [&] {
         auto r = crosswalk([](Int i) { return platform::insert(i, Lazy<Int>(i), HashMap<Int, Int>()); }, rows);
         EXPECT_EQ(r->size(), n);
         // Besides the count, the content is read: the column at key 7 begins with the value from
         // row 7.
         EXPECT_EQ(platform::index(*platform::lookup(Int{7}, *r), 0), 7);
       }},
      {"Zippy mconcat of string lists",
       [&] {
         using Z = Data::Zip::Zippy<platform::ListF, std::string>;
         // Zippy joins lists position by position, so n copies of {"a", "bc"} collapse into two
         // long strings instead of one long list.
         auto zs = platform::map([](Int) { return Z{List<std::string>{"a", "bc"}}; }, platform::enumFromTo(Int{1}, n));
         auto r = platform::mconcat(zs).getZippy;
         // Position 0 gains one character for each row and position 1 gains two.
         EXPECT_EQ(platform::index(r, 0).size(), static_cast<std::size_t>(n));
         EXPECT_EQ(platform::index(r, 1).size(), static_cast<std::size_t>(2 * n));
         EXPECT_EQ(platform::length(r), 2);
       }},
      {"Zippy mconcat of a std::vector",
       [&] {
         using Z = Data::Zip::Zippy<platform::ListF, std::string>;
         std::vector<Z> zs;
         zs.reserve(static_cast<std::size_t>(n));
         // The first string cycles through a, b and c, so the joined text starts with "abca". The
         // third string exists only to be cut off by the last element.
         for (Int i = 0; i < n; ++i) zs.push_back(Z{List<std::string>{std::string(1, char('a' + i % 3)), "xy", "z"}});
         // This last element has only two strings, and the result is as long as the shortest list,
         // so the "z" column disappears.
         zs.push_back(Z{List<std::string>{"-", "!"}});
         auto r = platform::mconcat(zs).getZippy;
         EXPECT_EQ(platform::length(r), 2);
         EXPECT_EQ(platform::index(r, 0).substr(0, 4), "abca");
         // One letter from each of the n rows and the closing "-".
         EXPECT_EQ(platform::index(r, 0).size(), static_cast<std::size_t>(n + 1));
         EXPECT_EQ(platform::index(r, 0).back(), '-');
         // Two characters from each of the n rows and the closing "!".
         EXPECT_EQ(platform::index(r, 1).size(), static_cast<std::size_t>(2 * n + 1));
         // The same as the nested combination z0 <> (z1 <> (... <> mempty)) on a prefix.
         const std::vector<Z> few(zs.end() - 4, zs.end());
         // The fold starts from the neutral element and works from the back, which reproduces the
         // right-nested grouping. The last four elements are used so that the short one is among
         // them.
         Z nested = platform::mempty<Z>();
         for (auto it = few.rbegin(); it != few.rend(); ++it) nested = platform::mappend(*it, nested);
         EXPECT_EQ(render(platform::mconcat(few).getZippy), render(nested.getZippy));
       }},
      {"foldMap of a Vector into strings",
       [&] {
         // Each row adds two characters, so the total length is 2 * n.
         EXPECT_EQ(platform::foldMap([](Int) { return std::string("ab"); }, rows).size(),
                   static_cast<std::size_t>(2 * n));
       }},
  };
  for (const auto& [name, run] : shapes) {
    SCOPED_TRACE(name);
    // The shape runs while the arguments of printf are evaluated, so its expectations are checked
    // here as well. Removing the printout would also remove the test.
    std::printf("%-32s %8lld rows: %.3f s\n", name, static_cast<long long>(n), seconds(run));
  }
}

// A Proxy target has no position: the crosswalk never calls g, even when its result is used.
TEST(Laziness, CrosswalkIntoProxyCallsNothing) {
  // The counter is held by shared ownership, so it stays valid for as long as the deferred result
  // keeps a copy of the function, and copies count in one place.
  auto calls = std::make_shared<int>(0);
  auto r = crosswalk(
      [calls](Int) -> platform::Proxy<Int> {
        // Counting comes before the throw, so a call would be recorded even if its exception were
        // swallowed.
        ++*calls;
        throw std::runtime_error("boom");
      },
      List<Int>{1, 2});
  // Forcing the result is the strongest use made of it here, and it must neither throw nor count a
  // call.
  EXPECT_NO_THROW((void)r.force());
  EXPECT_EQ(*calls, 0);
}

TEST(Laziness, LinearShapes) {
  // Two sizes a factor of ten apart let the printed times be compared: linear work should take
  // roughly ten times as long in the second run.
  linearShapes(kScale / 10);
  linearShapes(kScale);
}

}  // namespace
