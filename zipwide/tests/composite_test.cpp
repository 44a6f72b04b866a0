// Product (two containers side by side) and Compose (a container of containers).
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Zipwide;
using platform::Compose;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::ListF;
using platform::MaybeF;
using platform::Product;
using platform::These;
using platform::Unit;
using zwtest::render;
using zwtest::throwing;

using L = List<Int>;
using M = std::optional<Int>;
using T = These<Int, Int>;
using P = std::pair<Int, Int>;
using PF = platform::ProductF<ListF, MaybeF>;
using LM = Product<ListF, MaybeF, Int>;
using CF = platform::ComposeF<ListF, ListF>;
using LL = Compose<ListF, ListF, Int>;

LM pair(L xs, M m) { return platform::Pair(std::move(xs), std::move(m)); }
LL comp(List<L> xss) { return {std::move(xss)}; }

// Plain tables of the parts, to compare each part of a product with.
struct ProductCase {
  // xs1 and m1 form the left product, xs2 and m2 the right one.
  L xs1;
  M m1;
  L xs2;
  M m2;
};
// The rows vary which side is longer, empty or missing, independently for the two parts, so a
// mix-up between parts or sides changes some result.
const std::vector<ProductCase> productCases = {
    {{1, 2}, 3, {10}, std::nullopt},
    {{}, std::nullopt, {}, std::nullopt},
    {{1}, std::nullopt, {10, 20, 30}, 4},
    {{}, 5, {7}, 6},
    {{1, 2, 3}, 9, {}, 8},
};

TEST(ProductAlign, Example) {
  EXPECT_EQ(render(align(pair({1, 2}, 3), pair({10}, std::nullopt))), "Pair [These 1 10,This 2] (Just (This 3))");
}

// Every operation is the part's own operation on each part.
TEST(ProductLaws, PartByPart) {
  // k and add keep the sides apart by weight: 1 on the left and 10 on the right give 110, and a
  // lone left 2 gives 200 under k. Swapped arguments would therefore be noticed.
  auto k = [](const T& t) { return (t.hasHere() ? t.here() : 0) * 100 + (t.hasThere() ? t.there() : 0); };
  auto add = [](Int a, Int b) { return a * 100 + b; };
  for (const ProductCase& c : productCases) {
    LM p = pair(c.xs1, c.m1), q = pair(c.xs2, c.m2);
    auto a = align(p, q);
    EXPECT_EQ(render(a.firstPart()), render(align(c.xs1, c.xs2)));
    EXPECT_EQ(a.secondPart(), align(c.m1, c.m2));
    // Checked two ways: as fmap of k over the alignment already made, and as the separate
    // alignments of the two parts put back together.
    auto aw = alignWith(k, p, q);
    EXPECT_EQ(render(aw), render(platform::Functor<PF>::fmap(k, a)));
    EXPECT_EQ(render(aw), render(pair(alignWith(k, c.xs1, c.xs2), alignWith(k, c.m1, c.m2))));
    auto z = zip(p, q);
    EXPECT_EQ(render(z.firstPart()), render(zip(c.xs1, c.xs2)));
    EXPECT_EQ(z.secondPart(), zip(c.m1, c.m2));
    EXPECT_EQ(render(zipWith(add, p, q)), render(pair(zipWith(add, c.xs1, c.xs2), zipWith(add, c.m1, c.m2))));
    // Zipping has dropped the tail of the longer list, so unzip can only return the common prefix.
    // In the first row the zipped length is 1, and the halves are [1] and [10], not the original
    // [1,2].
    auto [r1, r2] = unzip(z);
    EXPECT_EQ(render(r1.firstPart()), render(platform::take(platform::length(z.firstPart()), c.xs1)));
    EXPECT_EQ(render(r2.firstPart()), render(platform::take(platform::length(z.firstPart()), c.xs2)));
    // Indexed forms ignoring the index are the plain ones.
    auto ia = ialignWith([&k](const platform::Either<Int, Unit>&, const T& t) { return k(t); }, p, q);
    EXPECT_EQ(render(ia), render(aw));
    auto iz = izipWith([&add](const platform::Either<Int, Unit>&, Int x, Int y) { return add(x, y); }, p, q);
    EXPECT_EQ(render(iz), render(zipWith(add, p, q)));
    // nil aligns to This everywhere; repeat zipped keeps the shape of the other side.
    auto an = align(p, nil<PF, Int>());
    EXPECT_EQ(render(an.firstPart()), render(align(c.xs1, L())));
    EXPECT_EQ(an.secondPart(), align(c.m1, M()));
    // The list part of repeat never ends; only the zipped result may be measured, since there the
    // other side's list sets the length.
    auto zr = zip(repeat<PF>(Int{7}), p);
    EXPECT_EQ(platform::length(zr.firstPart()), platform::length(c.xs1));
    EXPECT_EQ(zr.secondPart().has_value(), c.m1.has_value());
  }
}

// unalign gives back both sides of an alignment (parts with Unalign tables).
TEST(ProductUnalign, UndoesAlign) {
  using MM = Product<MaybeF, platform::ProxyF, Int>;
  // All nine pairs of these values are tried, so the Maybe part meets both sides present, either
  // one alone, and neither.
  const M ms[] = {std::nullopt, 1, 2};
  for (const M& a : ms) {
    for (const M& b : ms) {
      MM p = platform::Pair(a, platform::Proxy<Int>()), q = platform::Pair(b, platform::Proxy<Int>());
      auto [p2, q2] = unalign(align(p, q));
      EXPECT_EQ(p2, p);
      EXPECT_EQ(q2, q);
      // The function picks a different constructor by value: 2 becomes That 2, leaving the left
      // side empty, while 1 becomes These 1 -1 and fills both. An empty a stays empty on both
      // sides.
      auto [l, r] =
          unalignWith([](Int x) { return x > 1 ? T::That(Lazy<Int>(x)) : T::MkThese(Lazy<Int>(x), Lazy<Int>(-x)); },
                      platform::Pair(a, platform::Proxy<Int>()));
      EXPECT_EQ(l.firstPart(), a && *a <= 1 ? a : M());
      EXPECT_EQ(r.firstPart(), a ? M(*a > 1 ? *a : -*a) : M());
    }
  }
  EXPECT_EQ((nil<platform::ProductF<MaybeF, platform::ProxyF>, Int>()), platform::Pair(M(), platform::Proxy<Int>()));
}

TEST(ProductIndexed, LeftForFirstPartRightForSecond) {
  // The callback below appends here through a reference, and it runs only when the result is
  // forced, so seen has to outlive that forcing.
  std::vector<std::string> seen;
  auto tag = [](const platform::Either<Int, Unit>& e) {
    return e.isLeft() ? "Left " + std::to_string(e.left()) : std::string("Right ()");
  };
  auto r = ialignWith(
      [&](const platform::Either<Int, Unit>& e, const T&) {
        seen.push_back(tag(e));
        return Int{0};
      },
      pair({1, 2}, 3), pair({10}, std::nullopt));
  // Building the alignment calls nothing; rendering does, list part first. Position 1 exists only
  // on the left and still gets its call, while the second part contributes its single unit index.
  EXPECT_TRUE(seen.empty());
  static_cast<void>(render(r));
  EXPECT_EQ(seen, (std::vector<std::string>{"Left 0", "Left 1", "Right ()"}));
  // The first part is an endless list, so only a prefix of it is rendered.
  auto ir = irepeat<PF>([&tag](const platform::Either<Int, Unit>& e) { return tag(e); });
  EXPECT_EQ(render(platform::take(2, ir.firstPart())), "[\"Left 0\",\"Left 1\"]");
  EXPECT_EQ(ir.secondPart(), std::optional<std::string>("Right ()"));
  // Only list position 0 is common to both sides, giving 1+10 = 11; the Maybe part gives 3+4 = 7.
  auto iz = izipWith(
      [&tag](const platform::Either<Int, Unit>& e, Int x, Int y) { return tag(e) + ":" + std::to_string(x + y); },
      pair({1, 2}, 3), pair({10}, 4));
  EXPECT_EQ(render(iz), "Pair [\"Left 0:11\"] (Just \"Right ():7\")");
}

// A failing part of an argument fails only the matching part of the result, when it is used.
TEST(ProductDeferral, FailingPartsStayInTheirPart) {
  // Both parts are passed deferred: the list throws once it is forced, while the Maybe part is
  // ready to use.
  LM bad(throwing<L>(), Lazy<M>(M(1)));
  LM good = pair({1}, 2);
  auto a = align(bad, good);
  EXPECT_EQ(a.secondPart(), align(M(1), M(2)));
  EXPECT_THROW(static_cast<void>(a.firstPart()), std::runtime_error);
  // The failing product is now the right argument, so the deferral is checked for both argument
  // places.
  auto z = zip(good, bad);
  EXPECT_EQ(z.secondPart(), zip(M(2), M(1)));
  EXPECT_THROW(static_cast<void>(z.firstPart()), std::runtime_error);
  // Here the input of a one-argument operation fails in its first part. The second parts of the
  // results must stay readable, and reading a first part must throw.
  Product<MaybeF, MaybeF, T> badT(throwing<std::optional<T>>(), Lazy<std::optional<T>>(std::nullopt));
  auto [u1, u2] = unalign(badT);
  EXPECT_EQ(u1.secondPart(), M());
  EXPECT_THROW(static_cast<void>(u2.firstPart()), std::runtime_error);
  Product<ListF, MaybeF, P> badP(Lazy<List<P>>(List<P>{{1, 2}}), throwing<std::optional<P>>());
  // calls shows that unzipWith does not run the function when it is called; it is read before any
  // part of the results is forced.
  int calls = 0;
  auto [v1, v2] = unzipWith(
      [&calls](const P& p) {
        ++calls;
        return p;
      },
      badP);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(render(v2.firstPart()), "[2]");
  EXPECT_THROW(static_cast<void>(v1.secondPart()), std::runtime_error);
  // The function throws for every element, yet the length is still 1, because counting the cells
  // does not evaluate what they hold. Only taking the head does.
  auto w = alignWith([](const T&) -> Int { throw std::runtime_error("k"); }, good, good);
  EXPECT_EQ(platform::length(w.firstPart()), 1);
  EXPECT_THROW(static_cast<void>(w.firstPart().head()), std::runtime_error);
}

TEST(ComposeAlign, Examples) {
  struct Case {
    List<L> x, y;
    std::string aligned;
  };
  // In the first case outer position 0 is on both sides, so its inner lists are aligned in turn;
  // position 1 is only on the right, so its elements all become That. An empty inner list on one
  // side still counts as a present outer position, as the third case shows.
  const Case cases[] = {
      {{{1, 2}}, {{10}, {20}}, "Compose [[These 1 10,This 2],[That 20]]"},
      {{}, {}, "Compose []"},
      {{{}, {1}}, {{2}}, "Compose [[That 2],[This 1]]"},
      {{{1}, {2, 3}}, {}, "Compose [[This 1],[This 2,This 3]]"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(align(comp(c.x), comp(c.y))), c.aligned);
  // nil has no outer positions at all, rather than one position holding an empty list.
  EXPECT_TRUE((nil<CF, Int>().value.null()));
}

// align keeps every position, zip the common ones, alignWith is fmap over align, the indexed
// forms ignoring their index are the plain ones.
TEST(ComposeLaws, Cases) {
  // Each sample is paired with each, itself included. Among them are an empty outer list, empty
  // inner lists, and outer and inner lengths that differ.
  const std::vector<List<L>> samples = {{}, {{}}, {{1, 2}}, {{10}, {20}}, {{1}, {2, 3, 4}, {}}, {{5, 6}, {7}}};
  auto k = [](const T& t) { return (t.hasHere() ? t.here() : 0) * 100 + (t.hasThere() ? t.there() : 0); };
  auto add = [](Int a, Int b) { return a * 100 + b; };
  for (const List<L>& xs : samples) {
    for (const List<L>& ys : samples) {
      LL x = comp(xs), y = comp(ys);
      auto a = align(x, y);
      // Outer shape is the outer alignment; each outer position has the inner alignment's length.
      List<platform::These<L, L>> outer = align(xs, ys);
      // This has to come before the zip below, which stops at the shorter list and would hide
      // missing or extra outer positions.
      ASSERT_EQ(platform::length(a.value), platform::length(outer));
      auto inner = platform::zip(a.value, outer);
      for (const auto& [got, o] : inner) {
        // A missing side is replaced by an empty list, so one inner align covers all three cases:
        // against an empty list it yields This, or That, at each position.
        L u = o.hasHere() ? o.here() : L(), w = o.hasThere() ? o.there() : L();
        EXPECT_EQ(render(got), render(align(u, w)));
      }
      EXPECT_EQ(render(alignWith(k, x, y)), render(platform::Functor<CF>::fmap(k, a)));
      EXPECT_EQ(render(ialignWith([&k](const P&, const T& t) { return k(t); }, x, y)), render(alignWith(k, x, y)));
      auto z = zipWith(add, x, y);
      EXPECT_EQ(render(z),
                render(comp(platform::zipWith([&add](const L& u, const L& w) { return zipWith(add, u, w); }, xs, ys))));
      EXPECT_EQ(render(izipWith([&add](const P&, Int a1, Int b1) { return add(a1, b1); }, x, y)), render(z));
      EXPECT_EQ(render(zip(x, y)), render(platform::Functor<CF>::fmap([](const P& p) { return p; }, zip(x, y))));
      // align with nil is This everywhere; repeat zipped keeps the other side's shape.
      EXPECT_EQ(render(align(x, nil<CF, Int>())),
                render(platform::Functor<CF>::fmap([](Int v) { return T::This(Lazy<Int>(v)); }, x)));
      // The repeated side is endless at both levels and is cut by x at both. Keeping the second
      // argument must then give x back exactly, including its empty inner lists.
      EXPECT_EQ(render(zipWith([](Int, Int b) { return b; }, repeat<CF>(Int{0}), x)), render(x));
    }
  }
}

TEST(ComposeAlign, InnerAlignmentWhereBothHaveAPosition) {
  // The These branch uses the inner alignment: elements are not evaluated.
  List<L> xs{L{1, 2}};
  // The cell itself exists, only its element throws, so the alignment can see a position here
  // without touching the value.
  L badInner = platform::cons<Int>(throwing<Int>(), L());
  auto a = align(comp(xs), comp(List<L>{badInner}));
  // Asking for the constructor evaluates neither side; the error appears only when the failing
  // side is read, and the following position remains usable.
  EXPECT_EQ(a.value.head().head().con(), platform::TheseCon::These);
  EXPECT_THROW(static_cast<void>(a.value.head().head().there()), std::runtime_error);
  EXPECT_EQ(a.value.head().tail().head().here(), 2);
}

TEST(ComposeIndexed, OuterIndexFirst) {
  std::vector<P> seen;
  auto r = ialignWith(
      [&seen](const P& ij, const T&) {
        seen.push_back(ij);
        return ij.first * 10 + ij.second;
      },
      comp({{1, 2}}), comp({{10}, {20, 30}}));
  // Each value is ten times the outer index plus the inner one. Outer position 1 exists only on
  // the right, and its elements are still indexed from (1,0).
  EXPECT_EQ(render(r), "Compose [[0,1],[10,11]]");
  EXPECT_EQ(seen, (std::vector<P>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  // Positions common to both levels are (0,0) and (1,0): 0+0+1+10 = 11 and 1000+0+3+20 = 1023. The
  // 2 and the 30 have no partner and are dropped.
  auto z = izipWith([](const P& ij, Int a, Int b) { return ij.first * 1000 + ij.second * 100 + a + b; },
                    comp({{1, 2}, {3}}), comp({{10}, {20, 30}}));
  EXPECT_EQ(render(z), "Compose [[11],[1023]]");
  auto ir = irepeat<CF>([](const P& ij) { return ij.first * 10 + ij.second; });
  // Both levels are endless, so each inner list is cut to three and the outer one to two before
  // rendering.
  auto firstTwo = platform::take(2, platform::map([](const L& inner) { return platform::take(3, inner); }, ir.value));
  EXPECT_EQ(render(firstTwo), "[[0,1,2],[10,11,12]]");
}

TEST(ComposeRepeatAndUnzip, Cases) {
  auto r = repeat<platform::ComposeF<MaybeF, ListF>>(Int{4});
  // The dereference below needs a value, so the test stops here if there is none.
  ASSERT_TRUE(r.value.has_value());
  EXPECT_EQ(render(platform::take(3, *r.value)), "[4,4,4]");
  int calls = 0;
  auto [as, bs] = unzipWith(
      [&calls](Int x) {
        ++calls;
        return P(x, -x);
      },
      comp({{1, 2}, {}, {3}}));
  // The second half is forced before the first, so neither half may depend on the other having
  // been read earlier.
  EXPECT_EQ(render(bs), "Compose [[-1,-2],[],[-3]]");
  EXPECT_EQ(render(as), "Compose [[1,2],[],[3]]");
  // Three elements give three calls although both halves were read: the pair made for an element
  // is shared by the two results, where separate runs would count six.
  EXPECT_EQ(calls, 3);
  // The empty inner list stays in both results, so the outer length is kept.
  auto [cs, ds] = unzip(Compose<ListF, ListF, P>{List<List<P>>{{{1, 2}}, {}}});
  EXPECT_EQ(render(cs), "Compose [[1],[]]");
  EXPECT_EQ(render(ds), "Compose [[2],[]]");
}

// Tagged values: one position, index Unit; the indexed forms are the plain ones with the unit.
TEST(TaggedIndexed, UnitIndex) {
  // Serves only as the type-level tag; no value of it is made.
  struct Label {};
  using TG = platform::Tagged<Label, Int>;
  const Int values[] = {-3, 0, 7};
  for (Int a : values) {
    for (Int b : values) {
      TG x{a}, y{b};
      // Reads both sides without asking whether they are there: two tagged values always meet at
      // their one position, so the argument has both.
      auto k = [](const T& t) { return t.here() * 10 + t.there(); };
      EXPECT_EQ(ialignWith([&k](Unit, const T& t) { return k(t); }, x, y).value, alignWith(k, x, y).value);
      EXPECT_EQ(izipWith([](Unit, Int p, Int q) { return p - q; }, x, y).value, a - b);
    }
  }
  // Checked after the value has been read, so it shows that the function ran once for the single
  // position.
  int calls = 0;
  auto r = irepeat<platform::TaggedF<Label>>([&calls](Unit) {
    ++calls;
    return std::string("u");
  });
  EXPECT_EQ(r.value, "u");
  EXPECT_EQ(calls, 1);
}

}  // namespace
