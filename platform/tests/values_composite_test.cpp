// The value types, part two: ZipList, Product, Compose and their indexed tables (part one,
// These, Bifunctor, Tagged, Solo, Proxy and functions: values_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bifunctor.hpp"
#include "platform/compose.hpp"
#include "platform/function.hpp"
#include "platform/identity.hpp"
#include "platform/product.hpp"
#include "platform/proxy.hpp"
#include "platform/show.hpp"
#include "platform/solo.hpp"
#include "platform/tagged.hpp"
#include "platform/these.hpp"
#include "platform/traversable.hpp"
#include "platform/zip_list.hpp"

using namespace platform;

namespace {

// A deferred value that fails when forced.
template <class X>
Lazy<X> failing() {
  return Lazy<X>::defer([]() -> X { throw std::runtime_error("forced"); });
}

}  // namespace

// ---- ZipList, Product, Compose ----------------------------------------------------------------

namespace {

using LI = List<Int>;
using MI = std::optional<Int>;

LI listOf(const std::vector<Int>& v) { return fromVector(v); }

// Functor identity and composition, and the folds agreeing with toList, on one container.
template <class C>
void checkLaws(const C& c, const std::vector<Int>& elems) {
  const auto inc = [](Int x) { return x + 1; };
  const auto dbl = [](Int x) { return 2 * x; };
  EXPECT_EQ(fmap([](Int x) { return x; }, c), c);
  EXPECT_EQ(fmap([&](Int x) { return dbl(inc(x)); }, c), fmap(dbl, fmap(inc, c)));
  EXPECT_EQ(toList(c).toVector(), elems);
  std::vector<Int> viaFoldr, viaFoldl;
  (void)foldr(
      [&](Int x, const Lazy<Int>& rest) {
        viaFoldr.push_back(x);
        return rest.force();
      },
      Int{0}, c);
  (void)foldl(
      [&](Int acc, Int x) {
        viaFoldl.push_back(x);
        return acc;
      },
      Int{0}, c);
  EXPECT_EQ(viaFoldr, elems);
  EXPECT_EQ(viaFoldl, elems);
  EXPECT_EQ(length(c), Int(elems.size()));
  EXPECT_EQ(null(c), elems.empty());
  // traverse in the identity context rebuilds the mapped container.
  EXPECT_EQ(traverse([&](Int x) { return Identity<Int>{inc(x)}; }, c).value, fmap(inc, c));
  // traverse in Maybe fails exactly when some element is negative.
  const bool anyNeg = std::any_of(elems.begin(), elems.end(), [](Int x) { return x < 0; });
  EXPECT_EQ(traverse([](Int x) { return x < 0 ? MI() : MI(x); }, c).has_value(), !anyNeg);
}

std::vector<Int> randomInts(std::mt19937& rng, int maxLen) {
  std::vector<Int> v(std::uniform_int_distribution<int>(0, maxLen)(rng));
  for (auto& x : v) x = std::uniform_int_distribution<Int>(-3, 20)(rng);
  return v;
}

}  // namespace

TEST(ZipList, ApplicativeZipsAndListTablesApply) {
  const auto add = [](Int a, Int b) { return a + b; };
  struct Case {
    std::vector<Int> a, b, sum;
  };
  for (const auto& c : std::vector<Case>{{{}, {1}, {}}, {{1, 2, 3}, {10, 20}, {11, 22}}, {{5}, {5}, {10}}}) {
    const auto r = Applicative<ZipListF>::liftA2(add, zipList(listOf(c.a)), zipList(listOf(c.b)));
    EXPECT_EQ(getZipList(r).toVector(), c.sum);
  }
  // pure is infinite: zipping with it keeps the other side's length.
  const auto p = pure<ZipListF>(Int{100});
  EXPECT_EQ(take(3, getZipList(p)).toVector(), (std::vector<Int>{100, 100, 100}));
  EXPECT_EQ(getZipList(Applicative<ZipListF>::liftA2(add, p, zipList(listOf({1, 2})))).toVector(),
            (std::vector<Int>{101, 102}));
  EXPECT_EQ(show(zipList(listOf({1, -2}))), "ZipList [1,-2]");
  EXPECT_EQ(show(Just(zipList(listOf({})))), "Just (ZipList [])");
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    const auto v = randomInts(rng, 8);
    checkLaws(zipList(listOf(v)), v);
  }
}

// Traversing into ZipList transposes, cut to the shortest list, lazily and without a chain of
// zips as deep as the number of effects.
TEST(ZipList, SequenceTransposes) {
  const List<ZipList<Int>> rows{zipList(listOf({1, 2, 3})), zipList(listOf({4, 5})), zipList(listOf({6, 7, 8}))};
  const auto cols = sequenceA(rows);
  std::vector<std::vector<Int>> got;
  for (const auto& col : getZipList(cols)) got.push_back(col.toVector());
  EXPECT_EQ(got, (std::vector<std::vector<Int>>{{1, 4, 6}, {2, 5, 7}}));
  EXPECT_EQ(take(2, getZipList(sequenceA(List<ZipList<Int>>()))).size(), 2);  // pure: no end
  // An infinite effect does not stop the walk; an element that fails is not computed.
  const List<ZipList<Int>> mixed{zipList(repeat<Int>(Lazy<Int>(1))),
                                 zipList(List<Int>::cons(failing<Int>(), listOf({9})))};
  EXPECT_EQ(getZipList(sequenceA(mixed)).size(), 2);
  // A million effects.
  std::vector<ZipList<Int>> many(1000000, zipList(listOf({1, 2})));
  Int total = 0;
  const auto manyCols = SequenceVector<ZipListF>::run(std::move(many));
  for (const auto& col : getZipList(manyCols)) total += Int(col.size());
  EXPECT_EQ(total, 2000000);
}

TEST(Product, PartsAndTables) {
  using P = Product<ListF, MaybeF, Int>;
  struct Case {
    std::vector<Int> xs;
    MI m;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt, "Pair [] Nothing"},
      {{1, 2}, 3, "Pair [1,2] (Just 3)"},
      {{-1}, std::nullopt, "Pair [-1] Nothing"},
  };
  for (const auto& c : cases) {
    const P p = Pair(listOf(c.xs), c.m);
    EXPECT_EQ(show(p), c.shown);
    std::vector<Int> elems = c.xs;
    if (c.m) elems.push_back(*c.m);
    checkLaws(p, elems);
  }
  EXPECT_EQ(show(Just(Pair(listOf({1}), MI(2)))), "Just (Pair [1] (Just 2))");
  // Parts are deferred: mapping one failing part leaves the other usable.
  const P broken(Lazy<LI>(listOf({1})), failing<MI>());
  const auto mapped = fmap([](Int x) { return x * 3; }, broken);
  EXPECT_EQ(mapped.firstPart().toVector(), std::vector<Int>{3});
  EXPECT_THROW((void)mapped.secondPart(), std::runtime_error);
  EXPECT_EQ(foldr([](Int x, const Lazy<Int>&) { return x; }, Int{0}, broken), 1);
  // Ordering: first part, then second.
  EXPECT_LT(Pair(listOf({1}), MI(9)), Pair(listOf({2}), MI()));
  EXPECT_LT(Pair(listOf({1}), MI()), Pair(listOf({1}), MI(0)));
  EXPECT_EQ(Pair(listOf({1}), MI(0)), Pair(listOf({1}), MI(0)));
}

TEST(Compose, NestedContainersAsOne) {
  using C = Compose<ListF, MaybeF, Int>;
  const C c = compose(List<MI>{MI(1), MI(), MI(3)});
  EXPECT_EQ(show(c), "Compose [Just 1,Nothing,Just 3]");
  EXPECT_EQ(show(Just(c)), "Just (Compose [Just 1,Nothing,Just 3])");
  checkLaws(c, {1, 3});
  std::mt19937 rng(11);
  for (int i = 0; i < 20; ++i) {
    List<LI> outer;
    std::vector<Int> flat;
    std::vector<LI> rows;
    for (int r = std::uniform_int_distribution<int>(0, 4)(rng); r > 0; --r) {
      const auto v = randomInts(rng, 3);
      flat.insert(flat.end(), v.begin(), v.end());
      rows.push_back(listOf(v));
    }
    checkLaws(compose(fromVector(rows)), flat);
  }
  // Traversal goes in the outer order, then the inner order, through the inner tables.
  const auto cl = compose(List<LI>{listOf({1, 2}), listOf({}), listOf({3})});
  EXPECT_EQ(show(traverse([](Int x) { return x > 2 ? MI() : MI(x); }, cl)), "Nothing");
  EXPECT_EQ(show(traverse([](Int x) { return MI(x * 10); }, cl)), "Just (Compose [[10,20],[],[30]])");
  // A million empty inner lists fold in constant stack.
  const auto wide = compose(replicate<LI>(1000000, Lazy<LI>(LI())));
  EXPECT_EQ(length(wide), 0);
  EXPECT_EQ(foldr([](Int x, const Lazy<Int>&) { return x; }, Int{-1}, wide), -1);
}

// ---- indexed tables ---------------------------------------------------------------------------

namespace {

// The indices of a container in its order, through three routes that must agree; and the
// indexed forms agreeing with the plain ones when the index is ignored.
template <class C>
std::vector<std::string> indicesOf(const C& c) {
  using I = IndexOf<TagOf<C>>;
  std::vector<std::string> viaList, viaFoldr, viaMap;
  for (const auto& p : itoList(c)) viaList.push_back(show(p.first));
  (void)ifoldr(
      [&](const I& i, Int, const Lazy<Int>& rest) {
        viaFoldr.push_back(show(i));
        return rest.force();
      },
      Int{0}, c);
  for (const auto& s : toList(imap([](const I&i, Int) { return show(i); }, c))) viaMap.push_back(s);
  EXPECT_EQ(viaFoldr, viaList);
  EXPECT_EQ(viaMap, viaList);
  const auto inc = [](Int x) { return x + 1; };
  EXPECT_EQ(imap([&](const I&, Int x) { return inc(x); }, c), fmap(inc, c));
  EXPECT_EQ(ifoldl_([](const I&, Int acc, Int x) { return acc * 31 + x; }, Int{7}, c),
            foldl([](Int acc, Int x) { return acc * 31 + x; }, Int{7}, c));
  EXPECT_EQ(ifoldr_([](const I&, Int x, Int acc) { return acc * 31 + x; }, Int{7}, c),
            foldr_([](Int x, Int acc) { return acc * 31 + x; }, Int{7}, c));
  EXPECT_EQ(ifoldMap([](const I&, Int x) { return std::to_string(x) + ";"; }, c),
            foldMap([](Int x) { return std::to_string(x) + ";"; }, c));
  EXPECT_EQ(itraverse([&](const I&, Int x) { return MI(inc(x)); }, c), std::optional(fmap(inc, c)));
  const auto nonNeg = [](Int x) { return x < 0 ? MI() : MI(x); };
  EXPECT_EQ(itraverse([&](const I&, Int x) { return nonNeg(x); }, c), traverse(nonNeg, c));
  // itraverse runs the effects in the container's order, each with its index.
  std::vector<std::string> order;
  const auto st = itraverse(
      [](const I& i, Int x) {
        return State<std::vector<std::string>, Int>{[i, x](std::vector<std::string> s) {
          s.push_back(show(i));
          return std::pair<Int, std::vector<std::string>>(x, std::move(s));
        }};
      },
      c);
  EXPECT_EQ(execState(st, {}), viaList);
  return viaList;
}

}  // namespace

TEST(Indexed, IndicesOfEachContainer) {
  using S = std::vector<std::string>;
  EXPECT_EQ(indicesOf(zipList(listOf({5, 6, 7}))), (S{"0", "1", "2"}));
  EXPECT_EQ(indicesOf(zipList(listOf({}))), S{});
  EXPECT_EQ(indicesOf(Pair(listOf({1, 2}), MI(3))), (S{"Left 0", "Left 1", "Right ()"}));
  EXPECT_EQ(indicesOf(Pair(listOf({}), MI())), S{});
  EXPECT_EQ(indicesOf(Pair(MI(1), listOf({4, 5}))), (S{"Left ()", "Right 0", "Right 1"}));
  EXPECT_EQ(indicesOf(compose(List<LI>{listOf({1, 2}), listOf({}), listOf({3})})), (S{"(0,0)", "(0,1)", "(2,0)"}));
  EXPECT_EQ(indicesOf(compose(List<MI>{MI(), MI(9), MI(8)})), (S{"(1,())", "(2,())"}));
  // Nested composites: a product inside a composition.
  using PL = Product<ListF, MaybeF, Int>;
  EXPECT_EQ(indicesOf(Compose<MaybeF, ProductF<ListF, MaybeF>, Int>{std::optional<PL>(Pair(listOf({1}), MI(2)))}),
            (S{"((),Left 0)", "((),Right ())"}));
  std::mt19937 rng(3);
  for (int i = 0; i < 20; ++i) {
    const auto v = randomInts(rng, 6);
    S expect;
    for (std::size_t k = 0; k < v.size(); ++k) expect.push_back(std::to_string(k));
    EXPECT_EQ(indicesOf(zipList(listOf(v))), expect);
  }
}

TEST(Indexed, ProxyNeverCallsTheFunction) {
  const auto boom = [](const Void&, Int) -> Int { throw std::runtime_error("called"); };
  const Proxy<Int> p;
  EXPECT_EQ(imap(boom, p), Proxy<Int>{});
  EXPECT_EQ(ifoldr([](const Void&, Int, const Lazy<Int>&) -> Int { throw std::runtime_error("called"); }, Int{4}, p),
            4);
  EXPECT_EQ(ifoldl_([](const Void&, Int, Int) -> Int { throw std::runtime_error("called"); }, Int{5}, p), 5);
  EXPECT_TRUE(itoList(p).null());
  EXPECT_EQ(itraverse([](const Void&, Int) -> MI { throw std::runtime_error("called"); }, p),
            std::optional<Proxy<Int>>(Proxy<Int>{}));
}

TEST(Indexed, FunctionsAreIndexedByTheirArgument) {
  const std::function<Int(Int)> sq = [](Int x) { return x * x; };
  const auto tagged = imap([](Int i, Int y) { return std::to_string(i) + ":" + std::to_string(y); }, sq);
  const auto same = imap([](Int, Int y) { return y; }, sq);
  for (Int x : {Int{-2}, Int{0}, Int{3}}) {
    EXPECT_EQ(tagged(x), std::to_string(x) + ":" + std::to_string(x * x));
    EXPECT_EQ(same(x), sq(x));
  }
  const std::function<std::size_t(const std::string&)> len = [](const std::string& s) { return s.size(); };
  EXPECT_EQ(imap([](const std::string& i, std::size_t n) { return i + std::to_string(n); }, len)("abc"), "abc3");
}

TEST(Indexed, CompositesStayLazy) {
  // A Product's parts are mapped on first use; the untouched part may fail.
  const Product<ListF, MaybeF, Int> broken(Lazy<LI>(listOf({1, 2})), failing<MI>());
  const auto m = imap([](const Either<Int, Unit>& i, Int x) { return i.isLeft() ? x + i.left() : -x; }, broken);
  EXPECT_EQ(m.firstPart().toVector(), (std::vector<Int>{1, 3}));
  EXPECT_THROW((void)m.secondPart(), std::runtime_error);
  EXPECT_EQ(ifoldr([](const Either<Int, Unit>&, Int x, const Lazy<Int>&) { return x; }, Int{0}, broken), 1);
  // A composition of an infinite outer list: the indexed walk stops where the fold does.
  const auto inf = compose(repeat<LI>(Lazy<LI>(listOf({1, 2}))));
  using Ix = std::pair<Int, Int>;
  const auto firstAtOuter3 =
      ifoldr([](const Ix& i, Int, const Lazy<Ix>& rest) { return i.first == 3 ? i : rest.force(); }, Ix(-1, -1), inf);
  EXPECT_EQ(firstAtOuter3, Ix(3, 0));
  EXPECT_EQ(take(3, getCompose(imap([](const Ix& i, Int) { return i.first * 10 + i.second; }, inf)))
                .toVector()
                .at(2)
                .toVector(),
            (std::vector<Int>{20, 21}));
}
