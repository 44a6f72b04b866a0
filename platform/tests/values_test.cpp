// The value types, part one: These, Bifunctor, Tagged, Solo, Proxy and functions (part two:
// ZipList, Product, Compose and indexed tables: values_composite_test.cpp).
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

using T = These<Int, std::string>;

// A deferred value that fails when forced.
template <class X>
Lazy<X> failing() {
  // The return type is spelled out because the body only throws; a deduced one would be void
  // instead of X.
  return Lazy<X>::defer([]() -> X { throw std::runtime_error("forced"); });
}

// Doubling shows how many times a mapping ran: "b" becomes "bb" after one call and "bbbb" after
// two.
std::string twice(const std::string& s) { return s + s; }

// The three shapes every table below is checked on.
std::vector<T> samples() {
  // The order matters: tests pick s[0], s[1] and s[2] by position and pair them with expected
  // results. The explicit template argument names the type of the absent side, which the call
  // argument cannot supply. The negative -3 makes the printed form need parentheses, and "c" is
  // the value the Maybe traversal rejects.
  return {This<std::string>(Int{1}), That<Int>(std::string("b")), MkThese(Int{-3}, std::string("c"))};
}

}  // namespace

// ---- These ------------------------------------------------------------------------------------

TEST(These, ProjectionsAndText) {
  struct Case {
    T t;
    std::optional<Int> here;
    std::optional<std::string> there;
    std::string shown, shownAt11;
  };
  const std::vector<Case> cases = {
      {This<std::string>(Int{1}), 1, std::nullopt, "This 1", "(This 1)"},
      {That<Int>(std::string("b")), std::nullopt, "b", "That \"b\"", "(That \"b\")"},
      {MkThese(Int{-3}, std::string("c")), -3, "c", "These (-3) \"c\"", "(These (-3) \"c\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(justHere(c.t), c.here) << c.shown;
    EXPECT_EQ(justThere(c.t), c.there) << c.shown;
    EXPECT_EQ(show(c.t), c.shown);
    std::string out;
    // Precedence 11 is that of a constructor argument, so the whole value is wrapped: "This 1"
    // becomes "(This 1)". The negative field has its own parentheses at either level.
    showsPrec(11, c.t, out);
    EXPECT_EQ(out, c.shownAt11);
  }
  // Parentheses go around each nested constructor that has an argument, here the These inside the
  // outer Just and the Just inside the These, but not around the string.
  EXPECT_EQ(show(Just(MkThese(Just(Int{1}), std::string("x")))), "Just (These (Just 1) \"x\")");
}

TEST(These, ConstructorsKeepFieldsDeferred) {
  // The left field throws when forced, so building the value, asking for its shape and reading the
  // right field must all leave it alone. Only justHere below has to force it.
  const auto t = These<Int, Int>::MkThese(failing<Int>(), Lazy<Int>(2));
  EXPECT_TRUE(t.isThese());
  EXPECT_EQ(justThere(t), std::optional<Int>(2));
  EXPECT_THROW((void)justHere(t), std::runtime_error);
  // The constructor alone answers this: a That has no left value, so its failing right field must
  // not be forced.
  EXPECT_EQ(justHere(These<Int, Int>::That(failing<Int>())), std::nullopt);
}

TEST(These, MissingFieldRaisesInPlainWords) {
  const auto l = This<Int>(Int{1});
  const auto r = That<Int>(Int{1});
  // A try block is used because EXPECT_THROW cannot check the message. FAIL is reached only when
  // there() returns normally, and an exception of another type passes the handler and fails the
  // test.
  try {
    (void)l.there();
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "These: This holds no right value");
  }
  try {
    (void)r.here();
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "These: That holds no left value");
  }
}

TEST(These, EqualityAndOrderFollowConstructorsThenFields) {
  // In ascending order.
  const std::vector<T> sorted = {This<std::string>(Int{1}),         This<std::string>(Int{2}),
                                 That<Int>(std::string("a")),       That<Int>(std::string("b")),
                                 MkThese(Int{0}, std::string("z")), MkThese(Int{1}, std::string("a")),
                                 MkThese(Int{1}, std::string("b"))};
  // Comparing all pairs in both directions also checks that equality is reflexive and that
  // swapping the operands reverses the order. In the list, (0, "z") comes before (1, "a") because
  // the left field decides first, and (1, "a") before (1, "b") because the right field breaks the
  // tie.
  for (std::size_t i = 0; i < sorted.size(); ++i)
    for (std::size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(sorted[i] == sorted[j], i == j) << i << " " << j;
      EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " " << j;
      EXPECT_EQ(Ord<T>::compare(sorted[i], sorted[j]), i < j ? Ordering::LT : i > j ? Ordering::GT : Ordering::EQ);
    }
}

TEST(These, NFDataForcesEveryPresentField) {
  // The good field comes first here, so a version of rnf that stopped after the left field would
  // not throw.
  EXPECT_THROW(rnf(These<Int, Int>::MkThese(Lazy<Int>(1), failing<Int>())), std::runtime_error);
  EXPECT_THROW(rnf(These<Int, Int>::This(failing<Int>())), std::runtime_error);
  EXPECT_NO_THROW(rnf(These<Int, Int>::MkThese(Lazy<Int>(1), Lazy<Int>(2))));
}

// Over the right value: fmap, folds and traversals leave a This alone.
TEST(These, OneParameterTables) {
  struct Case {
    T t;
    std::string mapped;
    std::vector<std::string> elems;
    std::string traversed;  // traverse into Maybe, failing on "c"
  };
  const auto s = samples();
  const std::vector<Case> cases = {
      {s[0], "This 1", {}, "Just (This 1)"},
      {s[1], "That \"bb\"", {"b"}, "Just (That \"b\")"},
      {s[2], "These (-3) \"cc\"", {"c"}, "Nothing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(fmap(twice, c.t)), c.mapped);
    EXPECT_EQ(toList(c.t).toVector(), c.elems);
    EXPECT_EQ(length(c.t), Int(c.elems.size()));
    // For the This sample there is no right value to pass, so the function is not called and the
    // result is still a Just. The These sample passes "c", and its Nothing replaces the whole
    // result, left field included.
    const auto tr = traverse(
        [](const std::string& x) { return x == "c" ? std::optional<std::string>() : std::optional<std::string>(x); },
        c.t);
    EXPECT_EQ(show(tr), c.traversed);
    // Functor identity and composition.
    EXPECT_EQ(fmap([](const std::string& x) { return x; }, c.t), c.t);
    // Both sides double twice, so "b" becomes "bbbb" whether the work is done in one pass or two.
    EXPECT_EQ(fmap([](const std::string& x) { return twice(twice(x)); }, c.t), fmap(twice, fmap(twice, c.t)));
  }
  // The mapped value is computed on first use.
  int calls = 0;
  // The mapping also changes the element type, from string to size_t. Creating m must leave the
  // counter at 0.
  const auto m = fmap(
      [&calls](const std::string& x) {
        ++calls;
        return x.size();
      },
      s[2]);
  EXPECT_EQ(calls, 0);
  // Reading the right field forces it: "c" has length 1, and the counter goes up to 1.
  EXPECT_EQ(justThere(m), std::optional<std::size_t>(1));
  EXPECT_EQ(calls, 1);
}

// ---- Bifunctor and Bifoldable -----------------------------------------------------------------

TEST(Bifunctor, TheseBimapFirstSecond) {
  const auto neg = [](Int x) { return -x; };
  struct Case {
    T t;
    std::string bimapped, firsted, seconded;
  };
  const auto s = samples();
  const std::vector<Case> cases = {
      {s[0], "This (-1)", "This (-1)", "This 1"},
      {s[1], "That \"bb\"", "That \"b\"", "That \"bb\""},
      {s[2], "These 3 \"cc\"", "These 3 \"c\"", "These (-3) \"cc\""},
  };
  for (const auto& c : cases) {
    // In the These sample, negating -3 gives 3, which needs no parentheses, so the text changes
    // from "(-3)" to "3".
    EXPECT_EQ(show(bimap(neg, twice, c.t)), c.bimapped);
    EXPECT_EQ(show(first(neg, c.t)), c.firsted);
    EXPECT_EQ(show(second(twice, c.t)), c.seconded);
    // bimap f g = first f . second g, and identity.
    EXPECT_EQ(bimap(neg, twice, c.t), first(neg, second(twice, c.t)));
    EXPECT_EQ(bimap([](Int x) { return x; }, [](const std::string& x) { return x; }, c.t), c.t);
    // second agrees with fmap.
    EXPECT_EQ(second(twice, c.t), fmap(twice, c.t));
  }
  // Fields stay deferred: a failing left value is not touched by mapping the right one.
  const auto lazyLeft = These<Int, Int>::MkThese(failing<Int>(), Lazy<Int>(4));
  // Reading the mapped right field gives -4. The left field would throw if bimap or justThere
  // forced it.
  EXPECT_EQ(justThere(bimap(neg, neg, lazyLeft)), std::optional<Int>(-4));
}

TEST(Bifunctor, EitherAndPairs) {
  const auto neg = [](Int x) { return -x; };
  using E = Either<Int, std::string>;
  // The outer parentheses keep the comma between the template arguments from splitting the macro
  // argument. The alias E has no such comma and needs none.
  EXPECT_EQ(bimap(neg, twice, E::Left(2)), (Either<Int, std::string>::Left(-2)));
  EXPECT_EQ(bimap(neg, twice, E::Right("a")), (Either<Int, std::string>::Right("aa")));
  // A side that is absent is passed through: first leaves a Right as it is, and second leaves a
  // Left as it is. A pair has both sides, so there each function finds a value to change.
  EXPECT_EQ(first(neg, E::Right("a")), E::Right("a"));
  EXPECT_EQ(second(twice, E::Left(5)), E::Left(5));
  EXPECT_EQ(bimap(neg, twice, std::pair<Int, std::string>(2, "x")), (std::pair<Int, std::string>(-2, "xx")));
  EXPECT_EQ(first(neg, std::pair<Int, std::string>(2, "x")), (std::pair<Int, std::string>(-2, "x")));
  EXPECT_EQ(second(twice, std::pair<Int, std::string>(2, "x")), (std::pair<Int, std::string>(2, "xx")));
}

// Every fold visits the left value, then the right one, and the three folds agree.
TEST(Bifoldable, FoldsAgreeInElementOrder) {
  const auto l = [](Int x) { return "L" + std::to_string(x); };
  const auto r = [](const std::string& x) { return "R" + x; };
  const auto s = samples();
  // The L and R prefixes make both the side and the visiting order visible. For the third sample a
  // fold that went right to left would give "RcL-3".
  const std::vector<std::string> expected = {"L1", "Rb", "L-3Rc"};
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(bifoldMap(l, r, s[i]), expected[i]);
    // The right fold puts each text in front of the forced rest, while the left fold below appends
    // to its accumulator. Starting from an empty string, both must give the same text as
    // bifoldMap.
    EXPECT_EQ(bifoldr([&](Int x, const Lazy<std::string>& rest) { return l(x) + rest.force(); },
                      [&](const std::string& x, const Lazy<std::string>& rest) { return r(x) + rest.force(); },
                      std::string(), s[i]),
              expected[i]);
    EXPECT_EQ(bifoldl([&](std::string acc, Int x) { return acc + l(x); },
                      [&](std::string acc, const std::string& x) { return acc + r(x); }, std::string(), s[i]),
              expected[i]);
  }
  using E = Either<Int, std::string>;
  EXPECT_EQ(bifoldMap(l, r, E::Left(7)), "L7");
  EXPECT_EQ(bifoldMap(l, r, E::Right("q")), "Rq");
  // A non-empty start shows where the accumulator enters: the left fold begins with ">", then adds
  // "L4", then "Rp".
  EXPECT_EQ(bifoldl([&](std::string acc, Int x) { return acc + l(x); },
                    [&](std::string acc, const std::string& x) { return acc + r(x); }, std::string(">"),
                    std::pair<Int, std::string>(4, "p")),
            ">L4Rp");
}

// A right fold whose function ignores the rest never computes it.
TEST(Bifoldable, RightFoldStopsEarly) {
  const auto t = These<Int, Int>::MkThese(Lazy<Int>(1), failing<Int>());
  // The left function returns 1 without forcing rest, so neither the right function nor the
  // failing right field is reached.
  const Int got = bifoldr([](Int x, const Lazy<Int>&) { return x; },
                          [](Int, const Lazy<Int>& rest) { return rest.force(); }, Int{0}, t);
  EXPECT_EQ(got, 1);
  // Here the starting value is the one that fails, so it has to be passed on unevaluated. The
  // first component's function returns 5 and drops everything after it.
  EXPECT_EQ(bifoldr([](Int x, const Lazy<Int>&) { return x; }, [](Int y, const Lazy<Int>&) { return y; },
                    failing<Int>(), std::pair<Int, Int>(5, 6)),
            5);
}

// ---- Tagged, Solo, Proxy, functions -----------------------------------------------------------

namespace {
// Tagged can therefore use the label as a name only: storing a Label or taking its size would not
// compile.
struct Label;  // a label type that is never defined
using TgI = Tagged<Label, Int>;
}  // namespace

TEST(Tagged, NoBoxAndItsTables) {
  // Checked at compile time: the label adds no storage to the Int.
  static_assert(sizeof(TgI) == sizeof(Int));
  const auto neg = [](Int x) { return -x; };
  for (Int v : {Int{0}, Int{5}, Int{-7}}) {
    const TgI t = tagged<Label>(v);
    EXPECT_EQ(unTagged(fmap(neg, t)), -v);
    EXPECT_EQ(fmap([](Int x) { return x; }, t), t);
    EXPECT_EQ(toList(t).toVector(), std::vector<Int>{v});
    EXPECT_EQ(length(t), 1);
    EXPECT_EQ(sum(t), v);
    // One element means one step from the start value 1: 1 * 10 + v, so -7 gives 3.
    EXPECT_EQ(foldl([](Int acc, Int x) { return acc * 10 + x; }, Int{1}, t), 10 + v);
    // A negative value turns the whole result into nullopt. Otherwise the label is put back around
    // the new value: 5 gives a Tagged holding 6.
    const auto tr = traverse([](Int x) { return x < 0 ? std::optional<Int>() : std::optional<Int>(x + 1); }, t);
    EXPECT_EQ(tr, v < 0 ? std::optional<TgI>() : std::optional<TgI>(tagged<Label>(v + 1)));
  }
  EXPECT_EQ(show(tagged<Label>(Int{-2})), "Tagged (-2)");
  EXPECT_EQ(show(Just(tagged<Label>(Int{2}))), "Just (Tagged 2)");
  EXPECT_LT(tagged<Label>(Int{1}), tagged<Label>(Int{2}));
}

TEST(Solo, BoxWithOneDeferredField) {
  const auto s = Solo<Int>(failing<Int>());  // building does not evaluate the field
  EXPECT_THROW((void)s.get(), std::runtime_error);
  // The field is still failing at this point, so a throw shows that rnf reaches inside the box.
  EXPECT_THROW(rnf(s), std::runtime_error);
  int calls = 0;
  const auto m = fmap(
      [&calls](Int x) {
        ++calls;
        return x * 2;
      },
      MkSolo(Int{21}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m.get(), 42);
  // The second read must reuse the first result, which the count of 1 below confirms.
  EXPECT_EQ(m.get(), 42);
  EXPECT_EQ(calls, 1);
  struct Case {
    Int v;
    std::string shown;
  };
  for (const auto& c : std::vector<Case>{{3, "MkSolo 3"}, {-3, "MkSolo (-3)"}}) {
    const auto x = MkSolo(c.v);
    EXPECT_EQ(show(x), c.shown);
    EXPECT_EQ(toList(x).toVector(), std::vector<Int>{c.v});
    // The single element is added to the start value, which arrives as the deferred rest: 3 gives
    // 103 and -3 gives 97.
    EXPECT_EQ(foldr([](Int a, const Lazy<Int>& rest) { return a + rest.force(); }, Int{100}, x), 100 + c.v);
    EXPECT_EQ(fmap([](Int a) { return a; }, x), x);
    // Identity adds no effect, so the traversal amounts to a plain map and .value unwraps the
    // rebuilt Solo.
    EXPECT_EQ(traverse([](Int a) { return Identity<Int>{a + 1}; }, x).value, MkSolo(c.v + 1));
  }
  EXPECT_EQ(show(Just(MkSolo(Int{1}))), "Just (MkSolo 1)");
  EXPECT_LT(MkSolo(Int{1}), MkSolo(Int{2}));
  EXPECT_NE(MkSolo(Int{1}), MkSolo(Int{2}));
}

TEST(Proxy, HoldsNothingAndCallsNothing) {
  // It throws if it is ever called, so a passing fmap shows that no element was handed to it.
  const auto boom = [](Int) -> Int { throw std::runtime_error("called"); };
  const Proxy<Int> p;
  EXPECT_EQ(fmap(boom, p), Proxy<Int>{});
  EXPECT_TRUE(null(p));
  EXPECT_EQ(length(p), 0);
  EXPECT_EQ(foldr([](Int, const Lazy<Int>&) -> Int { throw std::runtime_error("called"); }, Int{9}, p), 9);
  EXPECT_EQ(sum(p), 0);
  // An empty sum has the natural answer 0, but an empty maximum has none, so it fails instead of
  // returning a value.
  EXPECT_THROW((void)maximum(p), FatalError);
  EXPECT_EQ(traverse([](Int) -> std::optional<Int> { throw std::runtime_error("called"); }, p),
            std::optional<Proxy<Int>>(Proxy<Int>{}));
  // The function would give two results per element, but there is no element, so the list holds
  // exactly one Proxy.
  EXPECT_EQ(traverse([](Int x) { return List<Int>{x, x}; }, p).toVector(), std::vector<Proxy<Int>>{Proxy<Int>{}});
  EXPECT_EQ(show(p), "Proxy");
  EXPECT_EQ(show(Just(p)), "Just Proxy");
  // All values of the type are alike, so comparing two of them can only give equal.
  EXPECT_EQ(Proxy<Int>{} <=> Proxy<Int>{}, std::strong_ordering::equal);
}

TEST(Function, MapsAfterTheFunction) {
  const std::function<Int(Int)> sq = [](Int x) { return x * x; };
  // Mapping over a function composes after it: sq runs first and its result goes to the mapped
  // function, so shown(-3) is "9".
  const auto shown = fmap([](Int y) { return std::to_string(y); }, sq);
  // The argument type stays Int while the result type follows the mapped function.
  static_assert(std::is_same_v<std::decay_t<decltype(shown)>, std::function<std::string(Int)>>);
  const auto id = fmap([](Int y) { return y; }, sq);
  // The inner map applies first, so 4 goes to 16, then 32, then 33. In the other order it would be
  // 34.
  const auto composed = fmap([](Int y) { return y + 1; }, fmap([](Int y) { return 2 * y; }, sq));
  for (Int x : {Int{-3}, Int{0}, Int{4}}) {
    EXPECT_EQ(shown(x), std::to_string(x * x));
    EXPECT_EQ(id(x), sq(x));
    EXPECT_EQ(composed(x), 2 * x * x + 1);
    // The answer is "k" for each of the three arguments, so the result does not depend on x.
    EXPECT_EQ((constFunction<Int>(std::string("k"))(x)), "k");
  }
}
