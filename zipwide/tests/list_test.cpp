// Alignment, zips and unzips of lists and non-empty lists.
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Zipwide;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::ListF;
using platform::NonEmpty;
using platform::TheseCon;
using zwtest::failingCells;
using zwtest::render;
using zwtest::throwing;

using L = List<Int>;
using T = platform::These<Int, Int>;

L list(const std::vector<Int>& v) { return platform::fromVector(v); }

// The aligned list is as long as the longer input: positions both lists have give These, and the
// rest give This or That depending on which list goes on. For {1, 2, 3} and {10}, position one is
// These 1 10, and 2 and 3 follow as This.
TEST(ListAlign, Cases) {
  struct Case {
    std::vector<Int> xs, ys;
    std::string want;
  };
  const Case cases[] = {
      {{}, {}, "[]"},
      {{1, 2, 3}, {10}, "[These 1 10,This 2,This 3]"},
      {{1}, {10, 20}, "[These 1 10,That 20]"},
      {{1, 2}, {}, "[This 1,This 2]"},
      {{}, {10, 20}, "[That 10,That 20]"},
      {{1, 2}, {10, 20}, "[These 1 10,These 2 20]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(render(align(list(c.xs), list(c.ys))), c.want);
    // Passing the identity to alignWith must reproduce align, so both are held to the same
    // expected string.
    EXPECT_EQ(render(alignWith([](const T& t) { return t; }, list(c.xs), list(c.ys))), c.want);
    // nil and a default-constructed list have to act alike as the second argument. The two
    // renderings are compared with each other, so no extra column is needed in the table.
    EXPECT_EQ(render(align(list(c.xs), nil<ListF, Int>())), render(align(list(c.xs), L())));
  }
}

// Zipping stops at the shorter list, so {1} with {10, 20} keeps just (1,10) and its sum 11. The
// third check zips with nil, which gives the empty list whatever xs holds.
TEST(ListZip, Cases) {
  struct Case {
    std::vector<Int> xs, ys;
    std::string zipped, summed;
  };
  const Case cases[] = {
      {{}, {}, "[]", "[]"},
      {{1, 2, 3}, {10}, "[(1,10)]", "[11]"},
      {{1}, {10, 20}, "[(1,10)]", "[11]"},
      {{1, 2}, {10, 20}, "[(1,10),(2,20)]", "[11,22]"},
      {{1, 2}, {}, "[]", "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(zip(list(c.xs), list(c.ys))), c.zipped);
    EXPECT_EQ(render(zipWith([](Int a, Int b) { return a + b; }, list(c.xs), list(c.ys))), c.summed);
    EXPECT_EQ(render(zip(list(c.xs), nil<ListF, Int>())), "[]");
  }
}

TEST(ListUnzip, Cases) {
  using P = std::pair<Int, Int>;
  auto [as, bs] = unzip(List<P>{{1, 10}, {2, 20}});
  EXPECT_EQ(render(as), "[1,2]");
  EXPECT_EQ(render(bs), "[10,20]");
  auto [es, fs] = unzip(List<P>());
  EXPECT_TRUE(es.empty() && fs.empty());
  // The function here builds the pair from a single element, so 1, 2, 3 splits into the numbers
  // and their negations.
  auto [qs, rs] = unzipWith([](Int x) { return P(x, -x); }, L{1, 2, 3});
  EXPECT_EQ(render(qs), "[1,2,3]");
  EXPECT_EQ(render(rs), "[-1,-2,-3]");
}

// Alignment looks at the second list first and never evaluates elements.
TEST(ListAlign, ExaminesSecondListFirstAndNoElements) {
  // Examining a cell of one of these lists throws a runtime_error carrying the given label, so the
  // message that surfaces tells which input was looked at first.
  auto firstFails = failingCells<Int>("first");
  auto secondFails = failingCells<Int>("second");
  auto message = [](auto&& xs) {
    try {
      // Asking for null() forces just the first result cell, which is enough to trigger the first
      // failure. When nothing throws, the lambda falls through to "none".
      static_cast<void>(xs.null());
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("none");
  };
  EXPECT_EQ(message(align(firstFails, secondFails)), "second");
  // With a second list that can be examined, evaluation goes on to the first one, and its label
  // surfaces instead.
  EXPECT_EQ(message(align(firstFails, L{1})), "first");
  // An empty first list does not spare the second: the second is still examined, unlike in zip.
  EXPECT_EQ(message(align(L(), secondFails)), "second");
  // Building the result cells does not evaluate a single element.
  List<Int> bad = platform::cons<Int>(throwing<Int>(), platform::cons<Int>(throwing<Int>(), L()));
  struct Case {
    List<T> result;
    std::vector<TheseCon> want;
  };
  // The list named bad has two sound cells whose elements throw when evaluated. Against L{1, 2, 3}
  // it gives These, These, This, so the constructors depend on which cells exist and not on what
  // they hold.
  const Case cases[] = {
      {align(bad, L{1}), {TheseCon::These, TheseCon::This}},
      {align(L{1, 2, 3}, bad), {TheseCon::These, TheseCon::These, TheseCon::This}},
      {align(L(), bad), {TheseCon::That, TheseCon::That}},
      {align(bad, L()), {TheseCon::This, TheseCon::This}},
  };
  for (const Case& c : cases) {
    std::vector<TheseCon> got;
    // Reading con() evaluates the These value at this position but not the elements inside it.
    // Calling here() or there() on an element of bad would throw and end the test.
    for (List<T> p = c.result; !p.null(); p = p.tail()) got.push_back(p.head().con());
    EXPECT_EQ(got, c.want);
  }
}

// The combining function runs once per position that is used, never for unused ones.
TEST(ListAlign, CombiningFunctionAtMostOncePerPosition) {
  std::atomic<int> calls{0};
  auto counted = [&calls](const T& t) {
    ++calls;
    return t.isThese() ? t.here() + t.there() : 0;
  };
  // The first two positions are These and give sums, 1 + 10 and 2 + 20. The last two are This, for
  // which the function returns 0.
  List<Int> r = alignWith(counted, L{1, 2, 3, 4}, L{10, 20});
  EXPECT_EQ(calls, 0);
  // Indexing position 1 walks past position 0 without computing it, so one call is counted and not
  // two.
  EXPECT_EQ(platform::index(r, 1), 22);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(render(r), "[11,22,0,0]");
  // Rendering again must reuse the stored results. The first rendering adds three calls to the one
  // made by index, which gives four, and this one adds none.
  EXPECT_EQ(render(r), "[11,22,0,0]");
  EXPECT_EQ(calls, 4);
}

// Zip examines the first list first, the opposite order to align. An empty first list settles the
// result, so the failing second list is never touched. With L{1} in front the second has to be
// examined, and its failure surfaces.
TEST(ListZip, EmptyFirstListLeavesSecondUnexamined) {
  EXPECT_TRUE(zip(L(), failingCells<Int>("second")).null());
  EXPECT_TRUE(zipWith([](Int a, Int b) { return a + b; }, L(), failingCells<Int>("second")).null());
  EXPECT_THROW(static_cast<void>(zip(L{1}, failingCells<Int>("second")).null()), std::runtime_error);
}

// Infinite lists align and zip as far as the consumer goes.
TEST(ListAlign, InfiniteLists) {
  L ones = repeat<ListF>(Int{1});
  L count = platform::iterate<Int>([](Int n) { return n + 1; }, 0);
  // Once the finite list runs out, the endless one carries on alone, so the result has no end and
  // take is needed before rendering. The same holds with the endless list on the right, where That
  // follows.
  EXPECT_EQ(render(platform::take(4, align(ones, L{7, 8}))), "[These 1 7,These 1 8,This 1,This 1]");
  EXPECT_EQ(render(platform::take(3, align(L{7}, count))), "[These 7 0,That 1,That 2]");
  EXPECT_EQ(render(platform::take(3, zip(ones, count))), "[(1,0),(1,1),(1,2)]");
  EXPECT_EQ(render(platform::take(3, padZip(count, L{5}))), "[(Just 0,Just 5),(Just 1,Nothing),(Just 2,Nothing)]");
  // Both inputs are endless, so unzip must return without walking them. The second component is
  // read before the first to show that neither depends on the other having been consumed.
  auto [as, bs] = unzip(zip(count, ones));
  EXPECT_EQ(render(platform::take(3, bs)), "[1,1,1]");
  EXPECT_EQ(render(platform::take(3, as)), "[0,1,2]");
}

// Unzip computes each element's pair once and shares it between both lists; the tail of each
// result is only computed when used.
TEST(ListUnzip, SharedPerElement) {
  std::atomic<int> calls{0};
  auto split = [&calls](Int x) {
    ++calls;
    return std::pair<Int, Int>(x, 10 * x);
  };
  auto [as, bs] = unzipWith(split, L{1, 2, 3});
  // The first cell is split as soon as unzipWith is called, which accounts for one call before any
  // result is used. Rendering bs splits the other two elements, and rendering as then finds the
  // three pairs already computed.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(render(bs), "[10,20,30]");
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(render(as), "[1,2,3]");
  EXPECT_EQ(calls, 3);
  // Later cells of the input are not reached before a tail is used.
  List<std::pair<Int, Int>> input =
      platform::cons<std::pair<Int, Int>>(std::pair<Int, Int>(1, 2), failingCells<std::pair<Int, Int>>("rest"));
  auto [cs, ds] = unzip(input);
  // The heads come from the first input cell, which is sound. Reaching the second cell is what
  // throws, and that happens when a tail is examined.
  EXPECT_EQ(cs.head(), 1);
  EXPECT_EQ(ds.head(), 2);
  EXPECT_THROW(static_cast<void>(ds.tail().null()), std::runtime_error);
}

// unzipDefault: both components deferred, each one mapping over the input when first used.
TEST(UnzipDefault, ComponentsComputedWhenUsed) {
  using P = std::pair<Int, Int>;
  auto [e1, e2] = unzipDefault<ListF>(List<P>());
  // The result is a pair of deferred lists, not a pair of lists, so force() comes before any list
  // operation.
  EXPECT_FALSE(e1.isEvaluated());
  EXPECT_TRUE(e1.force().null());
  EXPECT_TRUE(e2.force().null());
  auto [as, bs] = unzipDefault<ListF>(List<P>{{1, 10}, {2, 20}});
  EXPECT_FALSE(as.isEvaluated());
  EXPECT_FALSE(bs.isEvaluated());
  EXPECT_EQ(render(bs.force()), "[10,20]");
  // Forcing the second component must leave the first one deferred, because the two do not share a
  // traversal as the results of unzip do.
  EXPECT_FALSE(as.isEvaluated());
  EXPECT_EQ(render(as.force()), "[1,2]");
  // The container is named explicitly, and an optional works the same way as a list.
  auto [ms, ns] = unzipDefault<platform::MaybeF>(std::optional<P>(P(3, 4)));
  EXPECT_EQ(ms.force(), std::optional<Int>(3));
  EXPECT_EQ(ns.force(), std::optional<Int>(4));
  // A failing input surfaces only in the component that is used.
  auto [fs, gs] = unzipDefault<ListF>(failingCells<P>("input"));
  EXPECT_THROW(static_cast<void>(fs.force().null()), std::runtime_error);
}

TEST(ListRepeat, ZippedWithFiniteKeepsItsLength) {
  // The length 0 matters: enumFromTo(1, 0) is empty, and zipping it with an endless list must
  // still end. The endless list is tried on the left in one check and on the right in the other.
  for (Int n : {0, 1, 5, 100}) {
    L xs = platform::enumFromTo(1, n);
    EXPECT_EQ(platform::length(zip(repeat<ListF>(Int{7}), xs)), n);
    EXPECT_EQ(platform::length(zipWith([](Int a, Int b) { return a * b; }, xs, repeat<ListF>(Int{2}))), n);
  }
}

// Laws over random lists.
TEST(ListLaws, RandomLists) {
  // The seed is fixed, so a failing round can be reproduced. Lengths start at 0, which lets empty
  // lists turn up among the inputs.
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> len(0, 12), val(-50, 50);
  auto randomList = [&] {
    std::vector<Int> v(static_cast<std::size_t>(len(rng)));
    for (Int& x : v) x = val(rng);
    return v;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<Int> a = randomList(), b = randomList();
    std::size_t n = std::max(a.size(), b.size()), m = std::min(a.size(), b.size());
    std::vector<T> al = align(list(a), list(b)).toVector();
    // This has to be an ASSERT, since the loop below indexes al up to n and would read out of
    // bounds if the result were shorter.
    ASSERT_EQ(al.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      std::optional<Int> here = i < a.size() ? std::optional<Int>(a[i]) : std::nullopt;
      std::optional<Int> there = i < b.size() ? std::optional<Int>(b[i]) : std::nullopt;
      // Positions below m exist in both lists. From m to n only the longer list has an element,
      // and its side decides between This and That.
      EXPECT_EQ(al[i].con(), i < m ? TheseCon::These : i < a.size() ? TheseCon::This : TheseCon::That);
      EXPECT_EQ(platform::justHere(al[i]), here);
      EXPECT_EQ(platform::justThere(al[i]), there);
    }
    auto zipped = zip(list(a), list(b)).toVector();
    ASSERT_EQ(zipped.size(), m);
    for (std::size_t i = 0; i < m; ++i) EXPECT_EQ(zipped[i], std::make_pair(a[i], b[i]));
    auto f = [](const T& t) { return (t.hasHere() ? t.here() : 1000) - (t.hasThere() ? t.there() : 7); };
    // Mapping f over align must equal alignWith f. The function subtracts and uses different
    // fallbacks for the two sides, so swapped sides show up: This 3 gives 3 - 7 = -4, while That 3
    // gives 1000 - 3 = 997.
    EXPECT_EQ(alignWith(f, list(a), list(b)), platform::fmap(f, align(list(a), list(b))));
    auto [ua, ub] = unzip(zip(list(a), list(b)));
    // Zipping drops what lies beyond the shorter list, so unzipping gives back the first m
    // elements of each input and not the whole inputs.
    EXPECT_EQ(ua, platform::take(static_cast<Int>(m), list(a)));
    EXPECT_EQ(ub, platform::take(static_cast<Int>(m), list(b)));
  }
}

// ---- ZipList: the same operations on the wrapped list ----

TEST(ZipList, Operations) {
  using Z = platform::ZipList<Int>;
  Z a{L{1, 2, 3}}, b{L{10}};
  EXPECT_EQ(render(align(a, b).value), "[These 1 10,This 2,This 3]");
  EXPECT_EQ(render(zip(a, b).value), "[(1,10)]");
  EXPECT_EQ(render(zipWith([](Int x, Int y) { return x + y; }, b, a).value), "[11]");
  EXPECT_TRUE(zip(Z{}, Z{failingCells<Int>("second")}).value.null());
  EXPECT_EQ(render(platform::take(2, repeat<platform::ZipListF>(Int{3}).value)), "[3,3]");
  // The extra parentheses keep the comma between the template arguments from being read as a
  // separator of macro arguments.
  EXPECT_TRUE((nil<platform::ZipListF, Int>().value.null()));
  // The unzip of a ZipList examines nothing before one of its lists is used.
  using P = std::pair<Int, Int>;
  auto [xs, ys] = unzip(platform::ZipList<P>{failingCells<P>("input")});
  // The unzip above has already returned without an error, so the failure comes from this use of
  // ys. The plain list unzip would have examined the first cell at once.
  EXPECT_THROW(static_cast<void>(ys.value.null()), std::runtime_error);
  auto [us, vs] = unzip(zip(a, a));
  EXPECT_EQ(us, a);
  EXPECT_EQ(vs, a);
  int calls = 0;
  auto [ps, qs] = unzipWith(
      [&calls](Int x) {
        ++calls;
        return P(x, x);
      },
      a);
  EXPECT_EQ(calls, 0);
  // Comparing the two results walks both to the end, yet the function runs three times and not
  // six, because each pair is shared between them.
  EXPECT_EQ(ps, qs);
  EXPECT_EQ(calls, 3);
}

// ---- Non-empty lists ----

using NE = NonEmpty<Int>;

// Both inputs have a head, so the first position is These in each case. Just the tails can differ
// in length, and they follow the rules for ordinary lists.
TEST(NonEmptyAlign, Cases) {
  struct Case {
    NE x, y;
    std::string aligned, zipped;
  };
  const Case cases[] = {
      {NE(1, {2}), NE(10, {}), "These 1 10 :| [This 2]", "(1,10) :| []"},
      {NE(1, {}), NE(10, {20, 30}), "These 1 10 :| [That 20,That 30]", "(1,10) :| []"},
      {NE(1, {2, 3}), NE(10, {20}), "These 1 10 :| [These 2 20,This 3]", "(1,10) :| [(2,20)]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(align(c.x, c.y)), c.aligned);
    EXPECT_EQ(render(alignWith([](const T& t) { return t; }, c.x, c.y)), c.aligned);
    EXPECT_EQ(render(zip(c.x, c.y)), c.zipped);
  }
  EXPECT_EQ(render(platform::take(3, repeat<platform::NonEmptyF>(Int{4}).tail())), "[4,4,4]");
  // The repeated value is endless, so the length comes from the other operand: two elements, a
  // head and one in the tail.
  EXPECT_EQ(render(zip(repeat<platform::NonEmptyF>(Int{4}), NE(1, {2}))), "(4,1) :| [(4,2)]");
}

TEST(NonEmptyAlign, NothingEvaluatedUntilUsed) {
  NE bad(throwing<Int>(), L{1});
  NonEmpty<T> al = align(bad, NE(throwing<Int>(), {}));
  // The head is evaluated to its constructor while both elements inside it would still throw.
  EXPECT_EQ(al.lazyHead().force().con(), TheseCon::These);
  EXPECT_EQ(render(al.tail()), "[This 1]");
  std::atomic<int> calls{0};
  auto counted = [&calls](const T& t) {
    ++calls;
    return Int{t.isThese() ? 1 : 2};
  };
  NonEmpty<Int> r = alignWith(counted, NE(1, {2, 3}), NE(1, {}));
  EXPECT_EQ(calls, 0);
  // The head is These and gives 1, and the two tail positions are This and give 2. The second
  // rendering reuses them, so the count stays at three.
  EXPECT_EQ(render(r), "1 :| [2,2]");
  EXPECT_EQ(render(r), "1 :| [2,2]");
  EXPECT_EQ(calls, 3);
}

TEST(NonEmptyUnzip, Cases) {
  using P = std::pair<Int, Int>;
  auto [as, bs] = unzip(NonEmpty<P>(P(1, 10), {P(2, 20)}));
  EXPECT_EQ(render(as), "1 :| [2]");
  EXPECT_EQ(render(bs), "10 :| [20]");
  // Nothing of the input is evaluated by unzip itself.
  auto [cs, ds] = unzip(NonEmpty<P>(throwing<P>(), failingCells<P>("tail")));
  // The input has a throwing head and a failing tail, so each use meets its own error: the head of
  // one result, then the tail of the other.
  EXPECT_THROW(static_cast<void>(cs.head()), std::runtime_error);
  EXPECT_THROW(static_cast<void>(ds.tail().null()), std::runtime_error);
  std::atomic<int> calls{0};
  auto split = [&calls](Int x) {
    ++calls;
    return P(x, x * x);
  };
  auto [es, fs] = unzipWith(split, NE(2, {3, 4}));
  // Unlike the plain list version, which splits its first element at once, nothing has run yet.
  // Rendering fs splits 2, 3 and 4 into squares 4, 9 and 16, and es then reuses the same pairs.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(render(fs), "4 :| [9,16]");
  EXPECT_EQ(render(es), "2 :| [3,4]");
  EXPECT_EQ(calls, 3);
}

}  // namespace
