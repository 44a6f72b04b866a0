/*
 * Runs one set of generic operations (mapping, folding, combining, traversing) over lists,
 * optionals, Either, Identity, pairs and NonEmpty, with Const and State as further contexts, and
 * compares results mostly by value or printed text. The local types at the top plug into the same
 * operations by specialising the library's tables, and those specialisations must stand before the
 * tests that use them. Infinite lists and deferred elements that throw show how much an operation
 * evaluates; lists of up to a million elements check that it does not recurse deeply.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/identity.hpp"
#include "platform/non_empty.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"

using namespace platform;

namespace {

using MI = std::optional<Int>;
using EI = Either<std::string, Int>;

// The endless list 0, 1, 2 and so on. Use it with operations that stop by themselves, or under
// take; a length or sum would not return.
List<Int> nats() {
  return iterate<Int>([](Int x) { return x + 1; }, Int{0});
}

// Compared by key only, so that ties are visible through the tag.
struct Keyed {
  Int key;
  char tag;
};

// The message alone, with no call-site record.
template <class F>
std::string fatalMessage(F f) {
  // Catches FatalError alone: another exception type leaves the helper and fails the test. If f
  // returns normally, the text below is handed back and the caller's comparison fails on it.
  try {
    f();
  } catch (const FatalError& e) {
    EXPECT_FALSE(e.callSite().has_value());
    return e.message();
  }
  return "no error";
}

// A list combined position by position, with two Apply tables: one giving liftF2 only, one
// giving apF only, so that the defaults fill in the rest.
template <class A>
struct Zipped {
  List<A> xs;
};
// The tag stands for the container without its element type. apply goes from tag and element to
// the full type, and the Unapply specialisations below go the other way, so a call given a Zipped
// value can find the tables for ZippedF.
struct ZippedF {
  template <class A>
  using apply = Zipped<A>;
};
template <class A>
struct Zipped2 {
  List<A> xs;
};
struct Zipped2F {
  template <class A>
  using apply = Zipped2<A>;
};

}  // namespace

// Specialisations of platform templates cannot be declared inside the unnamed namespace, since it
// does not enclose platform. They can still name the types declared there.
template <class A>
struct platform::Unapply<Zipped<A>> {
  using tag = ZippedF;
  using arg = A;
};
template <class A>
struct platform::Unapply<Zipped2<A>> {
  using tag = Zipped2F;
  using arg = A;
};
template <>
struct platform::Functor<ZippedF> : FunctorDefaults<ZippedF> {
  template <class Fn, class A>
  static Zipped<ResultOf<Fn, A>> fmap(Fn f, const Zipped<A>& z) {
    return {platform::map(std::move(f), z.xs)};
  }
};
template <>
struct platform::Functor<Zipped2F> : FunctorDefaults<Zipped2F> {
  template <class Fn, class A>
  static Zipped2<ResultOf<Fn, A>> fmap(Fn f, const Zipped2<A>& z) {
    return {platform::map(std::move(f), z.xs)};
  }
};
template <>
struct platform::Apply<ZippedF> : ApplyDefaults<ZippedF> {
  // zipWith ends with the shorter list, and the sequencing operations derived from this function
  // inherit that cut.
  template <class Fn, class A, class B>
  static Zipped<ResultOf<Fn, A, B>> liftF2(Fn f, const Zipped<A>& a, const Zipped<B>& b) {
    return {platform::zipWith(std::move(f), a.xs, b.xs)};
  }
};
template <>
struct platform::Apply<Zipped2F> : ApplyDefaults<Zipped2F> {
  // Pairs each function with the argument at the same position. ArgOf recovers the function type
  // from the container, and the result's element type follows from calling it.
  template <class GF, class A>
  static auto apF(const GF& fs, const Zipped2<A>& a) {
    using Fn = ArgOf<GF>;
    return Zipped2<ResultOf<Fn, A>>{platform::zipWith([](const Fn& f, const A& x) { return f(x); }, fs.xs, a.xs)};
  }
};

template <>
struct platform::Eq<Keyed> : EqDefaults<Keyed> {
  static bool eq(const Keyed& a, const Keyed& b) { return a.key == b.key; }
};
template <>
struct platform::Ord<Keyed> : OrdDefaults<Keyed> {
  // Leaves tag out just as Eq does, so two values that compare as equal here are also equal there.
  static Ordering compare(const Keyed& a, const Keyed& b) { return platform::compare(a.key, b.key); }
};

TEST(Functor, MapsEveryContainer) {
  auto twice = [](Int x) { return x * 2; };
  EXPECT_EQ(show(fmap(twice, List<Int>{1, 2, 3})), "[2,4,6]");
  EXPECT_EQ(fmap(twice, MI(4)), MI(8));
  EXPECT_EQ(fmap(twice, MI()), MI());
  // Mapping reaches the Right value; a Left passes through with its content unchanged.
  EXPECT_EQ(fmap(twice, EI::Right(5)), EI::Right(10));
  EXPECT_EQ(fmap(twice, EI::Left("e")), EI::Left("e"));
  EXPECT_EQ(fmap(twice, Identity<Int>{7}), Identity<Int>{14});
  // The result type follows the function.
  EXPECT_EQ(fmap([](Int x) { return show(x); }, MI(-1)), std::optional<std::string>("-1"));

  EXPECT_EQ(show(replaceAll(std::string("k"), List<Int>{1, 2})), "[\"k\",\"k\"]");
  // Nothing is replaced in an empty optional, yet its element type still changes from Int to bool.
  EXPECT_EQ(replaceAll(true, MI()), std::optional<bool>());
  EXPECT_EQ((replaceAll(Int{0}, Either<std::string, bool>::Right(true))), EI::Right(0));

  // Lazy over lists: an infinite list, and elements computed only when used.
  EXPECT_EQ(show(take(3, fmap(twice, nats()))), "[0,2,4]");
  // The second element throws when computed. length walks the cells without reading elements, and
  // index reads the third one alone, so neither meets the exception.
  auto partial = fmap(
      [](Int x) -> Int {
        if (x == 2) throw std::runtime_error("2");
        return x;
      },
      List<Int>{1, 2, 3});
  EXPECT_EQ(length(partial), 3);
  EXPECT_EQ(index(partial, 2), 3);

  // Composition law on a sample.
  auto inc = [](Int x) { return x + 1; };
  List<Int> xs{1, 5, 9};
  EXPECT_TRUE(fmap([&](Int x) { return twice(inc(x)); }, xs) == fmap(twice, fmap(inc, xs)));
}

TEST(Foldable, AllOperationsOnAList) {
  List<Int> xs{3, 1, 4, 1, 5};
  auto cat = [](const std::string& acc, Int x) { return acc + show(x); };
  EXPECT_EQ(fold(List<std::string>{"ab", "", "c"}), "abc");
  EXPECT_EQ(foldMap([](Int x) { return show(x); }, xs), "31415");
  // The monoid here is vector concatenation, so each element adds two entries and their order
  // follows the list.
  EXPECT_EQ(foldMap_([](Int x) { return std::vector<Int>{x, x}; }, List<Int>{1, 2}), (std::vector<Int>{1, 1, 2, 2}));
  EXPECT_EQ(foldr([](Int x, const Lazy<std::string>& r) { return show(x) + ":" + r.force(); }, std::string("[]"), xs),
            "3:1:4:1:5:[]");
  // The accumulating right fold starts at the last element, so appending yields the digits
  // reversed. foldr above keeps list order because each step puts its own element in front of the
  // rest.
  EXPECT_EQ(foldr_([](Int x, std::string acc) { return acc + show(x); }, std::string(), xs), "51413");
  EXPECT_EQ(foldl(cat, std::string(), xs), "31415");
  EXPECT_EQ(foldl_(cat, std::string(">"), xs), ">31415");
  // From the inside out: 1 - 5 is -4, 4 + 4 is 8, 1 - 8 is -7, and 3 + 7 is 10.
  EXPECT_EQ(foldr1([](Int x, const Lazy<Int>& r) { return x - r.force(); }, xs), 10);  // 3-(1-(4-(1-5)))
  EXPECT_EQ(foldl1([](Int a, Int x) { return a - x; }, xs), -8);                       // (((3-1)-4)-1)-5
  EXPECT_TRUE(toList(xs) == xs);
  EXPECT_FALSE(null(xs));
  EXPECT_TRUE(null(List<Int>()));
  EXPECT_EQ(length(xs), 5);
  EXPECT_TRUE(elem(Int{4}, xs));
  EXPECT_FALSE(elem(Int{9}, xs));
  EXPECT_EQ(maximum(xs), 5);
  EXPECT_EQ(minimum(xs), 1);
  EXPECT_EQ(sum(xs), 14);
  EXPECT_EQ(product(xs), 60);
  // 0.5 and 0.25 have exact binary forms, so comparing doubles with plain equality is sound here.
  EXPECT_EQ(sum(List<double>{0.5, 0.25}), 0.75);
  EXPECT_EQ(sum(List<Int>()), 0);
  EXPECT_EQ(product(List<Int>()), 1);
}

TEST(Foldable, SmallContainers) {
  // optional, Either and Identity hold zero or one element.
  struct Row {
    Int length, sum, product;
    bool null;
    std::string list;
  };
  // Generic, so the same five operations run on each container. An empty one must give length 0,
  // sum 0 and product 1, the neutral values, and a Left counts as empty.
  auto row = [](const auto& c) { return Row{length(c), sum(c), product(c), null(c), show(toList(c))}; };
  auto check = [](Row r, Row e) {
    EXPECT_EQ(r.length, e.length);
    EXPECT_EQ(r.sum, e.sum);
    EXPECT_EQ(r.product, e.product);
    EXPECT_EQ(r.null, e.null);
    EXPECT_EQ(r.list, e.list);
  };
  check(row(MI(7)), {1, 7, 7, false, "[7]"});
  check(row(MI()), {0, 0, 1, true, "[]"});
  check(row(EI::Right(6)), {1, 6, 6, false, "[6]"});
  check(row(EI::Left("no")), {0, 0, 1, true, "[]"});
  check(row(Identity<Int>{9}), {1, 9, 9, false, "[9]"});

  EXPECT_EQ(foldr([](Int x, const Lazy<Int>& r) { return x + r.force(); }, Int{100}, MI(1)), 101);
  EXPECT_EQ(foldl([](Int a, Int x) { return a * x; }, Int{3}, Identity<Int>{5}), 15);
  // With a single element there is nothing to combine, so the element itself is the answer.
  EXPECT_EQ(foldr1([](Int x, const Lazy<Int>&) { return x; }, EI::Right(4)), 4);
  EXPECT_EQ(foldMap([](Int x) { return show(x); }, EI::Left("e")), "");
  EXPECT_EQ(fold(std::optional<std::string>("s")), "s");
  EXPECT_TRUE(elem(Int{9}, Identity<Int>{9}));
  EXPECT_EQ(maximum(MI(2)), 2);
}

TEST(Foldable, EmptyStructureErrors) {
  // The message carries the name of the operation that was called, so maximum and minimum must
  // report themselves and not a fold they may be built on.
  EXPECT_EQ(fatalMessage([] { static_cast<void>(foldr1([](Int x, const Lazy<Int>&) { return x; }, List<Int>())); }),
            "foldr1: empty structure");
  EXPECT_EQ(fatalMessage([] { static_cast<void>(foldl1([](Int a, Int) { return a; }, MI())); }),
            "foldl1: empty structure");
  EXPECT_EQ(fatalMessage([] { static_cast<void>(maximum(EI::Left("x"))); }), "maximum: empty structure");
  EXPECT_EQ(fatalMessage([] { static_cast<void>(minimum(List<Int>())); }), "minimum: empty structure");
  EXPECT_EQ(fatalMessage([] { static_cast<void>(maximum(MI())); }), "maximum: empty structure");
}

TEST(Foldable, TiesLazinessAndScale) {
  // maximum keeps the last of the greatest, minimum the first of the least.
  List<Keyed> ks{{1, 'a'}, {2, 'b'}, {0, 'c'}, {2, 'd'}, {0, 'e'}};
  // Keys 2 and 0 both occur twice, so the tag tells which of the equal elements was kept.
  EXPECT_EQ(maximum(ks).tag, 'd');
  EXPECT_EQ(minimum(ks).tag, 'c');
  EXPECT_TRUE(elem(Keyed{0, 'z'}, ks));  // through Eq<Keyed>

  // Lazy where the operation allows it: infinite lists.
  EXPECT_FALSE(null(nats()));
  // The search ends at the first match. Looking for a value that is absent from an endless list
  // would not return.
  EXPECT_TRUE(elem(Int{1000}, nats()));
  EXPECT_EQ(foldr([](Int x, const Lazy<Int>& r) { return x >= 3 ? x : r.force(); }, Int{-1}, nats()), 3);
  // The lists are joined lazily: 0 gives 0 and -0, which prints as 0, then 1 gives 1 and -1, and
  // take asks for no more.
  EXPECT_EQ(show(take(4, foldMap([](Int x) { return List<Int>{x, -x}; }, nats()))), "[0,0,1,-1]");

  // A million elements through the defaults: loops, no deep recursion.
  List<Int> big = enumFromTo(1, 1'000'000);
  EXPECT_EQ(length(big), 1'000'000);
  EXPECT_EQ(sum(big), Int{500'000'500'000});
  EXPECT_EQ(foldr_([](Int x, Int acc) { return acc + (x & 1); }, Int{0}, big), 500'000);
  // The multiples of 250,000 up to a million number four, hence four letters; the other elements
  // add empty strings.
  EXPECT_EQ(foldMap_([](Int x) { return std::string(x % 250'000 == 0 ? "x" : ""); }, big), "xxxx");
  EXPECT_EQ(maximum(big), 1'000'000);
}

TEST(Applicative, Contexts) {
  // A bare value does not say which context it should enter, so pure needs the tag spelled out.
  EXPECT_EQ(pure<MaybeF>(Int{3}), MI(3));
  EXPECT_EQ(pure<EitherF<std::string>>(Int{3}), EI::Right(3));
  EXPECT_EQ(show(pure<ListF>(Int{3})), "[3]");
  EXPECT_EQ(pure<IdentityF>(Int{3}), Identity<Int>{3});

  using Fn = std::function<Int(Int)>;
  EXPECT_EQ(ap(std::optional<Fn>(Fn([](Int x) { return x + 1; })), MI(1)), MI(2));
  EXPECT_EQ(ap(std::optional<Fn>(), MI(1)), MI());
  // Each function is applied to all arguments before the next function starts: 1 + 1 and 2 + 1,
  // then 1 * 10 and 2 * 10.
  EXPECT_EQ(show(ap(List<Fn>{Fn([](Int x) { return x + 1; }), Fn([](Int x) { return x * 10; })}, List<Int>{1, 2})),
            "[2,3,10,20]");

  auto add = [](Int a, Int b) { return a + b; };
  EXPECT_EQ(liftA2(add, MI(1), MI(2)), MI(3));
  EXPECT_EQ(liftA2(add, MI(1), MI()), MI());
  // With two failures the left one is reported. The second is seen when the left side succeeds, as
  // the next line shows.
  EXPECT_EQ(liftA2(add, EI::Left("first"), EI::Left("second")), EI::Left("first"));
  EXPECT_EQ(liftA2(add, EI::Right(1), EI::Left("second")), EI::Left("second"));
  EXPECT_EQ(show(liftA2(add, List<Int>{10, 20}, List<Int>{1, 2, 3})), "[11,12,13,21,22,23]");
  // The left list is the outer loop, so it may be endless while the right one is finite: 0 meets 0
  // and 100, then 1 does.
  EXPECT_EQ(show(take(4, liftA2(add, nats(), List<Int>{0, 100}))), "[0,100,1,101]");

  EXPECT_EQ(seqRight(EI::Right(1), EI::Right(2)), EI::Right(2));
  EXPECT_EQ(seqLeft(EI::Right(1), EI::Right(2)), EI::Right(1));
  // seqLeft returns the left result but still takes account of the right side, so a Left there
  // decides the outcome.
  EXPECT_EQ(seqLeft(EI::Right(1), EI::Left("r")), EI::Left("r"));
  // The right list appears once for each element on the left, although the left values themselves
  // are dropped.
  EXPECT_EQ(show(seqRight(List<Int>{1, 2}, List<Int>{7, 8})), "[7,8,7,8]");

  // Const accumulates with the monoid; the results are phantoms.
  using C = Const<std::string, Int>;
  EXPECT_EQ(getConst(liftA2(add, C{"ab"}, C{"cd"})), "abcd");
  EXPECT_EQ(getConst(pure<ConstF<std::string>>(Int{1})), "");

  // State: the left action runs first, then the right one on the state it leaves.
  State<Int, Int> tick{[](Int s) { return std::pair<Int, Int>(s, s + 1); }};
  State<Int, Int> dbl{[](Int s) { return std::pair<Int, Int>(s * 100, s * 2); }};
  // From state 5, tick yields 5 and leaves 6; dbl then yields 600 and leaves 12. Running them in
  // the other order would yield 500 and 10 and end at 11.
  EXPECT_EQ(runState(liftA2(add, tick, dbl), 5), (std::pair<Int, Int>(5 + 600, 12)));
  EXPECT_EQ(runState(seqRight(tick, dbl), 5), (std::pair<Int, Int>(600, 12)));
  EXPECT_EQ(runState(seqLeft(tick, dbl), 5), (std::pair<Int, Int>(5, 12)));
  EXPECT_EQ(evalState(fmap([](Int x) { return -x; }, tick), 4), -4);
  // pure touches no state, so the 4 comes back unchanged whatever the result type is.
  EXPECT_EQ(execState(pure<StateF<Int>>(std::string("x")), 4), 4);
}

TEST(Traversable, ListsThroughEveryContext) {
  List<Int> xs{1, 2, 3};
  auto half = [](Int x) { return x % 2 == 0 ? MI(x / 2) : MI(); };
  EXPECT_EQ(show(traverse([](Int x) { return MI(x * 2); }, xs)), "Just [2,4,6]");
  // The first element, 1, is odd and gives Nothing, which makes the whole traversal Nothing.
  EXPECT_EQ(show(traverse(half, xs)), "Nothing");
  EXPECT_EQ(show(traverse(half, List<Int>{2, 4})), "Just [1,2]");

  // The leftmost failure wins.
  auto check = [](Int x) { return x > 1 ? EI::Left("bad " + show(x)) : EI::Right(x); };
  // Both 2 and 3 are rejected, and the message names 2 because it comes first.
  EXPECT_EQ(show(traverse(check, xs)), "Left \"bad 2\"");
  EXPECT_EQ(show(traverse(check, List<Int>{1, 1})), "Right [1,1]");

  // In the list context a traversal picks one element from each inner list in each possible way,
  // with the last list varying fastest. An empty inner list leaves no way to pick, so the next
  // result is empty.
  EXPECT_EQ(show(sequenceA(List<List<Int>>{{1, 2}, {3, 4}})), "[[1,3],[1,4],[2,3],[2,4]]");
  EXPECT_EQ(show(sequenceA(List<List<Int>>{{1, 2}, {}})), "[]");
  EXPECT_EQ(show(sequence(List<MI>{MI(1), MI(2)})), "Just [1,2]");
  EXPECT_EQ(show(sequence(List<MI>{MI(1), MI()})), "Nothing");

  // Recording: Const collects what each element contributes, in order.
  auto rec = traverse([](Int x) { return Const<std::vector<Int>, Unit>{{x, x * 10}}; }, xs);
  EXPECT_EQ(getConst(rec), (std::vector<Int>{1, 10, 2, 20, 3, 30}));

  // State threads through the elements left to right.
  auto label = [](Int x) {
    return State<Int, std::pair<Int, Int>>{[x](Int s) { return std::pair<std::pair<Int, Int>, Int>({s, x}, s + 1); }};
  };
  auto [labelled, next] = runState(mapM(label, List<Int>{7, 8, 9}), 10);
  EXPECT_EQ(show(labelled), "[(10,7),(11,8),(12,9)]");
  EXPECT_EQ(next, 13);

  auto ids = traverse([](Int x) { return Identity<Int>{x + 1}; }, enumFromTo(1, 200'000));
  EXPECT_EQ(length(runIdentity(ids)), 200'000);
  // Index 199,999 holds the element 200,000, and the mapping adds one.
  EXPECT_EQ(index(runIdentity(ids), 199'999), 200'001);
  EXPECT_EQ(show(traverse([](Int x) { return Identity<Int>{x}; }, List<Int>())), "Identity []");
}

TEST(Traversable, SmallContainers) {
  auto around = [](Int x) { return List<Int>{x, x + 1}; };
  EXPECT_EQ(show(traverse(around, MI(3))), "[Just 3,Just 4]");
  // An empty optional has no element to pass to the function, so the result is the unchanged
  // container in a list of one.
  EXPECT_EQ(show(traverse(around, MI())), "[Nothing]");
  EXPECT_EQ(show(traverse([](Int x) { return MI(x); }, EI::Left("e"))), "Just (Left \"e\")");
  EXPECT_EQ(show(traverse([](Int x) { return MI(-x); }, EI::Right(2))), "Just (Right (-2))");
  EXPECT_EQ(show(traverse([](Int) { return MI(); }, EI::Right(2))), "Nothing");
  EXPECT_EQ(show(traverse(around, Identity<Int>{1})), "[Identity 1,Identity 2]");
  EXPECT_EQ(show(sequenceA(Identity<MI>{MI(5)})), "Just (Identity 5)");
  EXPECT_EQ(show(sequenceA(std::optional<List<Int>>(List<Int>{1, 2}))), "[Just 1,Just 2]");
  auto st =
      traverse([](Int x) { return State<Int, Int>{[x](Int s) { return std::pair<Int, Int>(x + s, s * 3); }}; }, MI(10));
  // The action starts in state 2: the element becomes 10 + 2 and the state 2 * 3.
  EXPECT_EQ(runState(st, 2), (std::pair<MI, Int>(MI(12), 6)));
}

TEST(Pair, ContainerOfTheSecondComponent) {
  using P = std::pair<std::string, Int>;
  const P p{"k", 4};
  EXPECT_EQ(fmap([](Int x) { return x * 2.5; }, p), (std::pair<std::string, double>{"k", 10.0}));
  EXPECT_EQ(replaceAll('c', p), (std::pair<std::string, char>{"k", 'c'}));
  // One element and one starting value: 4 - 10. Swapped arguments would give 6.
  EXPECT_EQ(foldr([](Int x, const Lazy<Int>& r) { return x - r.force(); }, Int{10}, p), -6);
  EXPECT_EQ(length(p), 1);
  EXPECT_FALSE(null(p));
  EXPECT_EQ(sum(p), 4);
  EXPECT_EQ(toVector(toList(p)), (std::vector<Int>{4}));
  EXPECT_TRUE(elem(4, p));
  EXPECT_FALSE(elem(0, p));
  auto half = [](Int x) { return x % 2 == 0 ? MI(x / 2) : MI(); };
  EXPECT_EQ(traverse(half, p), (std::optional<P>(P{"k", 2})));
  EXPECT_EQ(traverse(half, P{"k", 3}), std::nullopt);
  // The first component is copied into each result, because the traversal varies the second one
  // alone.
  EXPECT_EQ(traverse([](Int x) { return List<Int>{x, -x}; }, p), (List<P>{{"k", 4}, {"k", -4}}));
  EXPECT_EQ(sequenceA(std::pair<char, List<Int>>{'z', {1, 2}}), (List<std::pair<char, Int>>{{'z', 1}, {'z', 2}}));
}

TEST(Apply, TablesAndDefaults) {
  // Weighting the left argument by ten shows swapped arguments: 1 and 2 give 12, not 21.
  auto add = [](Int a, Int b) { return 10 * a + b; };
  // The Applicative-derived tables agree with their Applicative.
  const List<Int> xs{1, 2}, ys{3, 4, 5};
  EXPECT_EQ(liftF2(add, xs, ys), liftA2(add, xs, ys));
  EXPECT_EQ(seqRightF(xs, ys), seqRight(xs, ys));
  EXPECT_EQ(seqLeftF(xs, ys), seqLeft(xs, ys));
  const List<std::function<Int(const Int&)>> fs{[](Int x) { return x + 1; }, [](Int x) { return -x; }};
  EXPECT_EQ(apF(fs, ys), ap(fs, ys));
  EXPECT_EQ(liftF2(add, MI(1), MI(2)), MI(12));
  EXPECT_EQ(liftF2(add, MI(), MI(2)), MI());
  EXPECT_EQ(seqLeftF(MI(1), MI()), MI());
  EXPECT_EQ(liftF2(add, Identity<Int>{1}, Identity<Int>{2}), Identity<Int>{12});
  EXPECT_EQ(seqRightF(Identity<Int>{1}, Identity<Int>{2}), Identity<Int>{2});
  // The defaults: from liftF2 alone, and from apF alone; position by position, cut to the
  // shorter side.
  const Zipped<Int> a{xs}, b{ys};
  EXPECT_EQ(liftF2(add, a, b).xs, (List<Int>{13, 24}));
  EXPECT_EQ(seqRightF(a, b).xs, (List<Int>{3, 4}));
  // The kept values come from the longer left side, yet the result is cut to two because the other
  // side has two. Taking b unchanged would give three.
  EXPECT_EQ(seqLeftF(b, a).xs, (List<Int>{3, 4}));
  // Position by position: 3 + 1 is 4, and the second function negates 4. The list's own apF on the
  // same data, checked above, combines each function with each value.
  EXPECT_EQ(apF(Zipped<std::function<Int(const Int&)>>{fs}, b).xs, (List<Int>{4, -4}));
  const Zipped2<Int> a2{xs}, b2{ys};
  EXPECT_EQ(liftF2(add, a2, b2).xs, (List<Int>{13, 24}));
  EXPECT_EQ(seqRightF(a2, b2).xs, (List<Int>{3, 4}));
  EXPECT_EQ(seqLeftF(b2, a2).xs, (List<Int>{3, 4}));
  EXPECT_EQ(apF(Zipped2<std::function<Int(const Int&)>>{fs}, b2).xs, (List<Int>{4, -4}));
}

TEST(NonEmpty, ZipAndRepeat) {
  using NE = NonEmpty<Int>;
  struct Case {
    NE a;
    NE b;
    std::vector<Int> want;  // zipWith (10 * x + y)
  };
  const Case cases[] = {
      {NE(1, {}), NE(2, {}), {12}},
      {NE(1, {2, 3}), NE(4, {}), {14}},
      {NE(1, {2}), NE(3, {4, 5}), {13, 24}},
      {NE(1, {2, 3}), NE::repeat(7), {17, 27, 37}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toVector(toList(zipWith([](Int x, Int y) { return 10 * x + y; }, c.a, c.b))), c.want);
    const auto z = zip(c.a, c.b);
    EXPECT_EQ(z.head(), (std::pair<Int, Int>(c.a.head(), c.b.head())));
    EXPECT_EQ(length(z), static_cast<Int>(c.want.size()));
  }
  // Elements are deferred: an unusable one fails only when its result is used.
  const NE bad(Lazy<Int>::defer([]() -> Int { error("unusable"); }), {5});
  const auto zw = zipWith([](Int x, Int y) { return x + y; }, bad, NE(1, {2}));
  // Reading the second element computes 5 + 2 and leaves the head unevaluated; asking for the head
  // on the next line raises the error.
  EXPECT_EQ(toList(zw).tail().head(), 7);
  EXPECT_THROW((void)zw.head(), FatalError);
  // repeat: the head, then the same value without end; two infinite ones zip lazily.
  const auto twos = NE::repeat(2);
  EXPECT_EQ(toVector(take(4, toList(zipWith([](Int x, Int y) { return x * y; }, twos, NE::repeat(3))))),
            (std::vector<Int>{6, 6, 6, 6}));
  EXPECT_EQ(index(twos.tail(), 999'999), 2);
  // No owning cycle: walking and dropping a repeat releases the shared value.
  const auto token = std::make_shared<int>(1);
  {
    // The inner scope matters: ne must be destroyed before the count is read. Walking a thousand
    // steps first makes the tail build its cells, and a cell that owned itself would keep the
    // token alive and the count above 1.
    const auto ne = NonEmpty<std::shared_ptr<int>>::repeat(token);
    EXPECT_EQ(index(ne.tail(), 1000), token);
  }
  EXPECT_EQ(token.use_count(), 1);
}
