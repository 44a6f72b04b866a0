// Results own the functions they keep: each alignment, zip and unzip is called with a temporary
// function object whose state dies with the call, its arguments dropped, and the whole result
// forced afterwards.
#include <Data/Crosswalk.hpp>
#include <Data/Zipwide.hpp>

#include <captures.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include <platform/hash_map.hpp>
#include <platform/int_map.hpp>
#include <platform/map.hpp>
#include <platform/seq.hpp>
#include <platform/show.hpp>
#include <platform/vector.hpp>

namespace {

using namespace Data::Zipwide;
using platform::HashMap;
using platform::Int;
using platform::IntMap;
using platform::List;
using platform::Map;
using platform::Seq;
using platform::show;
using platform::These;
using platform::Vector;
using test_support::CaptureCase;
using test_support::holding;
using T = These<Int, Int>;
using P = std::pair<Int, Int>;

// s plus the present sides, the right side times 10.
Int sides(Int s, const T& t) { return s + (t.hasHere() ? t.here() : 0) + (t.hasThere() ? 10 * t.there() : 0); }
// The index lands in the thousands, so a wrong position shows in the text: with s 100, index 1 and
// 2 on both sides, the result is 1000 + 100 + 2 + 20 = 1122.
Int isides(Int s, Int i, const T& t) { return 1000 * i + sides(s, t); }
Int plus3(Int s, Int a, Int b) { return a + b + s; }
Int iplus3(Int s, Int i, Int a, Int b) { return 1000 * i + plus3(s, a, b); }
// Odd values go left, even ones right, each plus s.
T split(Int s, Int v) { return v % 2 ? T::This(platform::Lazy<Int>(v + s)) : T::That(platform::Lazy<Int>(v + s)); }
// s is added on one side and taken away on the other, so swapped halves or a lost s change the
// text: 1 with s 100 gives (101, -99).
P pairUp(Int s, Int v) { return P(v + s, v - s); }
std::string both(const auto& r) { return show(r.first) + " " + show(r.second); }

// The table for a container whose two arguments come from a() and b(), and one-argument forms
// from c(); each expected text is the show form of the container kind. Only the maps unalign.
template <bool Unaligns, class MkA, class MkB, class MkC>
std::vector<CaptureCase> cases(const std::string& kind, MkA a, MkB b, MkC c, const std::string (&want)[4]) {
  // The closures copy the makers a, b and c, so a case can still run after this function has
  // returned. want is indexed by operation, not by the order of the rows: 0 alignWith, 1 zipWith,
  // 2 unalignWith, 3 unzipWith.
  std::vector<CaptureCase> r{
      {kind + " alignWith", [=] { return show(alignWith(holding(Int{100}, sides), a(), b())); }, want[0]},
      {kind + " zipWith", [=] { return show(zipWith(holding(Int{100}, plus3), a(), b())); }, want[1]},
      {kind + " unzipWith", [=] { return both(unzipWith(holding(Int{100}, pairUp), c())); }, want[3]},
  };
  // With Unaligns false this branch is never instantiated, so such a kind compiles without an
  // Unalign table and its want[2] is not read.
  if constexpr (Unaligns)
    r.push_back({kind + " unalignWith", [=] { return both(unalignWith(holding(Int{100}, split), c())); }, want[2]});
  return r;
}

TEST(ZipwideCaptures, Containers) {
  // An initializer_list only refers to an array that ends with the caller's expression, so the
  // returned maker holds its own vector and builds a new container on each call.
  auto list = [](std::initializer_list<Int> xs) {
    return [v = std::vector<Int>(xs)] { return platform::fromVector(v); };
  };
  auto seq = [](std::initializer_list<Int> xs) {
    return [v = std::vector<Int>(xs)] { return Seq<Int>::fromList(platform::fromVector(v)); };
  };
  auto vec = [](std::initializer_list<Int> xs) {
    return [v = std::vector<Int>(xs)] { return Vector<Int>::fromList(platform::fromVector(v)); };
  };
  // From [1,2,3] and [1,2] with s 100: aligning gives 100+1+10, 100+2+20 and, for the unmatched 3,
  // 100+3; zipping stops after two, at 100+1+1 and 100+2+2.
  const std::string seqWant[4] = {"[111,122,103]", "[102,104]", "", "[101,102] [-99,-98]"};
  // Rewrites the list texts into another kind's brackets, so the three sequence kinds share one
  // set of expected numbers.
  auto forSeqs = [&](const std::string& kind, auto mk, const std::string& open, const std::string& close) {
    std::string w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = seqWant[i];
      // The search resumes after the inserted text. An opening such as "fromList [" itself holds a
      // bracket, and starting again at the same place would find and replace that one without end.
      for (std::string::size_type at = 0; (at = w[i].find('[', at)) != std::string::npos; at += open.size())
        w[i].replace(at, 1, open);
      for (std::string::size_type at = 0; (at = w[i].find(']', at)) != std::string::npos; at += close.size())
        w[i].replace(at, 1, close);
    }
    return cases<false>(kind, mk({1, 2, 3}), mk({1, 2}), mk({1, 2}), w);
  };
  test_support::runCaptureCases(forSeqs("List", list, "[", "]"));
  test_support::runCaptureCases(forSeqs("Seq", seq, "fromList [", "]"));
  test_support::runCaptureCases(forSeqs("Vector", vec, "[", "]"));

  auto hm = [](std::vector<P> xs) { return [xs] { return HashMap<Int, Int>::fromList(xs); }; };
  auto om = [](std::vector<P> xs) { return [xs] { return Map<Int, Int>::fromList(xs); }; };
  auto im = [](std::vector<P> xs) { return [xs] { return IntMap<Int>::fromList(xs); }; };
  // Key 1 is on both sides (100+1+10), key 2 only on the left (100+2), key 3 only on the right
  // (100+30); zipping keeps key 1 alone. Unaligning sends the odd value 1 left and the even value
  // 2 right.
  const std::string mapWant[4] = {"fromList [(1,111),(2,102),(3,130)]", "fromList [(1,102)]",
                                  "fromList [(1,101)] fromList [(2,102)]",
                                  "fromList [(1,101),(2,102)] fromList [(1,-99),(2,-98)]"};
  test_support::runCaptureCases(
      cases<true>("HashMap", hm({{1, 1}, {2, 2}}), hm({{1, 1}, {3, 3}}), hm({{1, 1}, {2, 2}}), mapWant));
  test_support::runCaptureCases(
      cases<true>("Map", om({{1, 1}, {2, 2}}), om({{1, 1}, {3, 3}}), om({{1, 1}, {2, 2}}), mapWant));
  test_support::runCaptureCases(
      cases<true>("IntMap", im({{1, 1}, {2, 2}}), im({{1, 1}, {3, 3}}), im({{1, 1}, {2, 2}}), mapWant));
}

TEST(ZipwideCaptures, IndexedAndPadded) {
  auto xs = [] { return platform::fromVector(std::vector<Int>{1, 2, 3}); };
  auto ys = [] { return platform::fromVector(std::vector<Int>{1, 2}); };
  test_support::runCaptureCases({
      {"List ialignWith", [=] { return show(ialignWith(holding(Int{100}, isides), xs(), ys())); }, "[111,1122,2103]"},
      {"List izipWith", [=] { return show(izipWith(holding(Int{100}, iplus3), xs(), ys())); }, "[102,1104]"},
      {"Vector izipWith",
       [=] {
         return show(izipWith(holding(Int{100}, iplus3), Vector<Int>::fromList(xs()), Vector<Int>::fromList(ys())));
       },
       "[102,1104]"},
      {"Map ialignWith",
       [=] {
         // For maps the index is the key, not the position: key 1 on the left gives 1000+100+1,
         // key 2 on the right gives 2000+100+20.
         return show(ialignWith(holding(Int{100}, isides), Map<Int, Int>::fromList({{1, 1}}),
                                Map<Int, Int>::fromList({{2, 2}})));
       },
       "fromList [(1,1101),(2,2120)]"},
      {"padZipWith",
       [=] {
         // A side that has run out arrives as an empty optional and counts as 0 here, so the third
         // position is 100+3+0 = 103.
         auto f = holding(Int{100}, [](Int s, const std::optional<Int>& a, const std::optional<Int>& b) {
           return s + a.value_or(0) + 10 * b.value_or(0);
         });
         return show(padZipWith(std::move(f), xs(), ys()));
       },
       "[111,122,103]"},
      {"irepeat",
       [=] {
         // The list has no end, so it must be cut with take before show walks it.
         return show(
             platform::take(3, irepeat<platform::ListF>(holding(Int{100}, [](Int s, Int i) { return s + i; }))));
       },
       "[100,101,102]"},
      {"crosswalk",
       [=] {
         // Each element becomes a one-element list, [101], [102] and [103]; crosswalk gathers
         // their first positions into a single inner list, hence one row of three rather than
         // three rows of one.
         auto f = holding(Int{100}, [](Int s, Int v) { return platform::fromVector(std::vector<Int>{v + s}); });
         return show(crosswalk(std::move(f), xs()));
       },
       "[[101,102,103]]"},
  });
}

}  // namespace
