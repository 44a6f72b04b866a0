// Indexed mapping, folding and traversal: edge cases per container, agreement with the plain
// forms when the index is ignored, strictness and laziness of the folds, long walks.
#include <gtest/gtest.h>
#include <scale.hpp>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/identity.hpp"
#include "platform/int_map.hpp"
#include "platform/list.hpp"
#include "platform/map.hpp"
#include "platform/non_empty.hpp"
#include "platform/seq.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"
#include "small_stack.hpp"

using namespace platform;

namespace {

using Pairs = std::vector<std::pair<Int, Int>>;

// Records each (index, element) pair that f sees, in the order it is called.
State<Pairs, Int> record(Int i, Int x) {
  // The logged element is x itself while the result is x * 10, so a test can tell the two apart:
  // record(1, 5) run on {(0, 4)} gives 50 and the log {(0, 4), (1, 5)}.
  return {[i, x](Pairs s) {
    s.emplace_back(i, x);
    return std::pair<Int, Pairs>(x * 10, std::move(s));
  }};
}

// Both ends of the length range are included, so empty lists turn up among the random ones. The
// generator is taken by reference, so successive calls continue one sequence instead of repeating
// the same list.
List<Int> randomList(std::mt19937& gen, Int maxLen) {
  std::uniform_int_distribution<Int> len(0, maxLen), val(-50, 50);
  std::vector<Int> v(static_cast<std::size_t>(len(gen)));
  for (auto& x : v) x = val(gen);
  return fromVector(v);
}

// ---- lists ----------------------------------------------------------------------------------

TEST(WithIndexList, EdgeCases) {
  const List<Int> empty;
  const List<Int> abc{7, 8, 9};
  // The got values are computed while the table is being built, so every form has already run
  // before the first comparison. The name identifies the failing row.
  struct Case {
    const char* name;
    std::vector<Int> got;
    std::vector<Int> want;
  };
  // Weighting the index by 100 keeps it apart from these one-digit elements: 8 at index 1 becomes
  // 108.
  auto tag = [](Int i, Int x) { return 100 * i + x; };
  // The left folds cons each new value onto the front, so their results come out reversed: 0 + 7,
  // 1 + 8, 2 + 9 ends as {11, 9, 7}. The right folds keep the list's order. In the ifoldl_ row i -
  // x is -7 for all three elements, so that row checks the pairing of index and element but not
  // the order.
  const Case cases[] = {
      {"imap empty", toVector(imap(tag, empty)), {}},
      {"imap", toVector(imap(tag, abc)), {7, 108, 209}},
      {"ifoldMap indices", toVector(ifoldMap([](Int i, Int) { return List<Int>{i}; }, abc)), {0, 1, 2}},
      {"ifoldMap_ indices", toVector(ifoldMap_([](Int i, Int) { return List<Int>{i}; }, abc)), {0, 1, 2}},
      {"ifoldr",
       toVector(ifoldr([](Int i, Int x, const Lazy<List<Int>>& r) { return cons<Int>(i * x, r.force()); }, List<Int>(),
                       abc)),
       {0, 8, 18}},
      {"ifoldr_",
       toVector(ifoldr_([](Int i, Int x, List<Int> acc) { return cons<Int>(i + x, acc); }, List<Int>(), abc)),
       {7, 9, 11}},
      {"ifoldl",
       toVector(ifoldl([](Int i, List<Int> acc, Int x) { return cons<Int>(i + x, acc); }, List<Int>(), abc)),
       {11, 9, 7}},
      {"ifoldl_",
       toVector(ifoldl_([](Int i, List<Int> acc, Int x) { return cons<Int>(i - x, acc); }, List<Int>(), abc)),
       {-7, -7, -7}},
      {"itoList",
       toVector(platform::map([](const std::pair<Int, Int>& p) { return p.first * 1000 + p.second; }, itoList(abc))),
       {7, 1008, 2009}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // With no element the function is not called and the start value comes back unchanged.
  EXPECT_EQ(ifoldl_([](Int, Int acc, Int x) { return acc + x; }, Int{5}, empty), 5);
  EXPECT_EQ(ifoldr_([](Int, Int x, Int acc) { return acc + x; }, Int{5}, empty), 5);
  EXPECT_EQ(ifoldr([](Int, Int x, const Lazy<Int>& r) { return x + r.force(); }, Int{5}, empty), 5);
}

TEST(WithIndexList, ItraverseRecordsIndicesInOrder) {
  // runState yields a pair: the rebuilt list first, then the final log.
  const auto r = runState(itraverse(record, List<Int>{4, 5, 6}), Pairs{});
  EXPECT_EQ(toVector(r.first), (std::vector<Int>{40, 50, 60}));
  EXPECT_EQ(r.second, (Pairs{{0, 4}, {1, 5}, {2, 6}}));
  // Maybe: the first Nothing wins.
  auto half = [](Int i, Int x) { return x % 2 == 0 ? std::optional<Int>(x / 2 + i) : std::nullopt; };
  // The halves get their index added: 2 / 2 + 0 = 1 and 4 / 2 + 1 = 3. In the next line the odd 3
  // makes the whole result empty, although the 2 before it succeeded.
  EXPECT_EQ(itraverse(half, List<Int>{2, 4}).value(), (List<Int>{1, 3}));
  EXPECT_FALSE(itraverse(half, List<Int>{2, 3}).has_value());
}

// Each indexed form equals the plain one when f ignores the index.
TEST(WithIndexList, AgreesWithPlainFormsOnRandomLists) {
  // A fixed seed gives the same lists on every run, so a failing round can be reproduced.
  std::mt19937 gen(20261217);
  for (int round = 0; round < 200; ++round) {
    const List<Int> xs = randomList(gen, 30);
    auto g = [](Int x) { return 3 * x - 1; };
    EXPECT_EQ(imap([g](Int, Int x) { return g(x); }, xs), fmap(g, xs));
    auto one = [](Int x) { return List<Int>{x}; };
    EXPECT_EQ(ifoldMap([one](Int, Int x) { return one(x); }, xs), foldMap(one, xs));
    EXPECT_EQ(ifoldMap_([one](Int, Int x) { return one(x); }, xs), foldMap_(one, xs));
    // Doubling the accumulator makes the result depend on the order of the elements. From 1 over
    // {3, 4} it goes 2 - 3 = -1, then -2 - 4 = -6, while the reverse order would give -7. Over 30
    // elements the value can grow to about 51 * 2^30, so Int must be wider than 32 bits.
    auto minus = [](Int acc, Int x) { return 2 * acc - x; };
    EXPECT_EQ(ifoldl([minus](Int, Int acc, Int x) { return minus(acc, x); }, Int{1}, xs), foldl(minus, Int{1}, xs));
    EXPECT_EQ(ifoldl_([minus](Int, Int acc, Int x) { return minus(acc, x); }, Int{1}, xs), foldl_(minus, Int{1}, xs));
    // The mirror of minus for right folds, which begin at the last element: over {3, 4} from 1 it
    // goes 4 - 2 = 2, then 3 - 4 = -1.
    auto rminus = [](Int x, Int acc) { return x - 2 * acc; };
    EXPECT_EQ(ifoldr_([rminus](Int, Int x, Int acc) { return rminus(x, acc); }, Int{1}, xs),
              foldr_(rminus, Int{1}, xs));
    // Forcing the rest at every element makes the lazy right fold walk the whole list and reach
    // the start value.
    auto lazyMinus = [](Int x, const Lazy<Int>& r) { return x - 2 * r.force(); };
    EXPECT_EQ(ifoldr([lazyMinus](Int, Int x, const Lazy<Int>& r) { return lazyMinus(x, r); }, Int{1}, xs),
              foldr(lazyMinus, Int{1}, xs));
    // The index is fixed at 0 here, so both logs hold the same first components and the comparison
    // is about elements, results and the order of effects.
    auto st = [](Int x) { return record(0, x); };
    EXPECT_EQ(runState(itraverse([st](Int, Int x) { return st(x); }, xs), Pairs{}),
              runState(traverse(st, xs), Pairs{}));
    // and the indices are the positions
    Int n = 0;
    for (const auto& p : itoList(xs)) EXPECT_EQ(p.first, n++);
    // After the loop n is the number of pairs seen, so this catches an itoList that stops short,
    // which the position check alone would let through.
    EXPECT_EQ(n, length(xs));
  }
}

// ---- optional values ----------------------------------------------------------------------------

TEST(WithIndexMaybe, EdgeCases) {
  const std::optional<Int> none;
  const std::optional<Int> some(4);
  // An optional has one place at most, so its index carries no information and has type Unit.
  auto f = [](Unit, Int x) { return x + 1; };
  EXPECT_EQ(imap(f, none), std::nullopt);
  EXPECT_EQ(imap(f, some), std::optional<Int>(5));
  EXPECT_EQ(ifoldMap([](Unit, Int x) { return std::to_string(x); }, none), "");
  EXPECT_EQ(ifoldMap_([](Unit, Int x) { return std::to_string(x); }, some), "4");
  // The single element meets the start value once in each fold: 4 * 3 = 12 here, then 3 - 4 = -1
  // from the left and 4 - 3 = 1 from the right. Subtraction shows a swap of element and
  // accumulator.
  EXPECT_EQ(ifoldr([](Unit, Int x, const Lazy<Int>& r) { return x * r.force(); }, Int{3}, some), 12);
  EXPECT_EQ(ifoldl([](Unit, Int acc, Int x) { return acc - x; }, Int{3}, some), -1);
  EXPECT_EQ(ifoldr_([](Unit, Int x, Int acc) { return x - acc; }, Int{3}, some), 1);
  EXPECT_EQ(ifoldl_([](Unit, Int acc, Int x) { return acc - x; }, Int{3}, none), 3);
  const auto r = runState(itraverse([](Unit, Int x) { return record(0, x); }, some), Pairs{});
  EXPECT_EQ(r.first, std::optional<Int>(40));
  EXPECT_EQ(r.second, (Pairs{{0, 4}}));
  // With nothing to visit, the traversal wraps the empty optional in the list effect, which gives
  // a list of one entry and not an empty list.
  EXPECT_EQ(itraverse([](Unit, Int x) { return List<Int>{x, -x}; }, none), (List<std::optional<Int>>{std::nullopt}));
}

// ---- every container ------------------------------------------------------------------------------

// Builders: a container from deferred values, and the indices its elements get. Keyed maps use
// the keys 10 * n - 25 (some negative), which also are their indices.
Int keyFor(std::size_t n) { return 10 * static_cast<Int>(n) - 25; }

// All builders share this shape, which the typed tests rely on: the allowed lengths, make, and
// index(n), the index expected for the n-th element in walking order. Consing from the back gives
// the list the order of xs and passes the deferred values on unforced. Counting k down to 1 and
// reading k - 1 keeps the unsigned counter from wrapping on an empty vector.
struct ListB {
  static constexpr std::size_t minLen = 0, maxLen = 40;
  static List<Int> make(const std::vector<Lazy<Int>>& xs) {
    List<Int> r;
    for (std::size_t k = xs.size(); k > 0; --k) r = cons<Int>(xs[k - 1], r);
    return r;
  }
  static Int index(std::size_t n) { return static_cast<Int>(n); }
};
// minLen is 1 because make reads xs[0] and steps past it to build the tail, so an empty vector
// must not be passed.
struct NonEmptyB {
  static constexpr std::size_t minLen = 1, maxLen = 40;
  static NonEmpty<Int> make(const std::vector<Lazy<Int>>& xs) {
    return NonEmpty<Int>(xs[0], ListB::make(std::vector<Lazy<Int>>(xs.begin() + 1, xs.end())));
  }
  static Int index(std::size_t n) { return static_cast<Int>(n); }
};
struct SeqB {
  static constexpr std::size_t minLen = 0, maxLen = 40;
  static Seq<Int> make(const std::vector<Lazy<Int>>& xs) {
    Seq<Int> s;
    for (const auto& x : xs) s = snoc(s, x);
    return s;
  }
  static Int index(std::size_t n) { return static_cast<Int>(n); }
};
struct MapB {
  static constexpr std::size_t minLen = 0, maxLen = 40;
  static Map<Int, Int> make(const std::vector<Lazy<Int>>& xs) {
    Map<Int, Int> m;
    // inserted in a scrambled order; the walks go by key
    for (std::size_t k = 0; k < xs.size(); ++k) {
      // Stepping by 7 visits every position once as long as the size is not a multiple of 7: for
      // size 5 the order is 0, 2, 4, 1, 3. An empty vector skips the loop, so there is no modulo
      // by zero.
      const std::size_t j = (k * 7) % xs.size();
      // For a multiple of 7 the step would repeat positions (for size 7, j is 0 every time) and
      // leave elements out. The check fires on the first pass, before anything is inserted.
      if (xs.size() % 7 == 0) return makeInOrder(xs);
      m = insert(keyFor(j), xs[j], m);
    }
    return m;
  }
  static Map<Int, Int> makeInOrder(const std::vector<Lazy<Int>>& xs) {
    Map<Int, Int> m;
    for (std::size_t k = 0; k < xs.size(); ++k) m = insert(keyFor(k), xs[k], m);
    return m;
  }
  static Int index(std::size_t n) { return keyFor(n); }
};
struct IntMapB {
  static constexpr std::size_t minLen = 0, maxLen = 40;
  static IntMap<Int> make(const std::vector<Lazy<Int>>& xs) {
    IntMap<Int> m;
    // Inserted from the largest key down, whereas index expects ascending keys: -25, -15, -5, 5
    // and so on. The walks therefore have to order by signed key, negative ones first, and not by
    // insertion.
    for (std::size_t k = xs.size(); k > 0; --k) m = insert(keyFor(k - 1), xs[k - 1], m);
    return m;
  }
  static Int index(std::size_t n) { return keyFor(n); }
};
struct MaybeB {
  static constexpr std::size_t minLen = 0, maxLen = 1;
  static std::optional<Int> make(const std::vector<Lazy<Int>>& xs) {
    if (xs.empty()) return std::nullopt;
    // The optional holds a plain Int, so the element is evaluated while building. An unusable
    // element would throw here, which is why this builder is not used in the laziness suite.
    return xs[0].force();
  }
  static Unit index(std::size_t) { return unit; }
};
// Exactly one element, so both length limits are 1. Like MaybeB it forces the element in make and
// has the unit as its index.
struct IdentityB {
  static constexpr std::size_t minLen = 1, maxLen = 1;
  static Identity<Int> make(const std::vector<Lazy<Int>>& xs) { return {xs[0].force()}; }
  static Unit index(std::size_t) { return unit; }
};

// The fixture is empty; it only carries the builder type. Each TYPED_TEST body below is
// instantiated once per entry in Builders, with TypeParam as that builder.
template <class B>
struct WithIndexEvery : testing::Test {};
using Builders = testing::Types<ListB, NonEmptyB, SeqB, MapB, IntMapB, MaybeB, IdentityB>;
TYPED_TEST_SUITE(WithIndexEvery, Builders);

// Turns any of the containers into a plain vector, so results can be compared in walking order. It
// needs the value of every element, so a deferred element that fails throws here.
template <class C>
std::vector<Int> elems(const C& c) {
  return toVector(toList(c));
}

// Each indexed form equals the plain one when f ignores the index, and the indices are the
// positions (or keys, or the unit) in the container's order.
TYPED_TEST(WithIndexEvery, IgnoringTheIndexGivesThePlainForms) {
  using B = TypeParam;
  std::mt19937 gen(7);
  // The builder's own limits keep make within its precondition; for IdentityB every round has
  // length 1.
  std::uniform_int_distribution<std::size_t> len(B::minLen, B::maxLen);
  std::uniform_int_distribution<Int> val(-50, 50);
  for (int round = 0; round < 100; ++round) {
    std::vector<Lazy<Int>> xs;
    for (std::size_t n = len(gen); n > 0; --n) xs.emplace_back(val(gen));
    const auto c = B::make(xs);
    using I = IndexOf<TagOf<decltype(c)>>;
    auto g = [](Int x) { return 3 * x - 1; };
    // The functions take the index as const I&, so the same body compiles for Int positions, Int
    // keys and Unit.
    EXPECT_EQ(elems(imap([g](const I&, Int x) { return g(x); }, c)), elems(fmap(g, c)));
    auto one = [](Int x) { return List<Int>{x}; };
    EXPECT_EQ(ifoldMap([one](const I&, Int x) { return one(x); }, c), foldMap(one, c));
    EXPECT_EQ(ifoldMap_([one](const I&, Int x) { return one(x); }, c), foldMap_(one, c));
    auto minus = [](Int acc, Int x) { return 2 * acc - x; };
    EXPECT_EQ(ifoldl([minus](const I&, Int acc, Int x) { return minus(acc, x); }, Int{1}, c), foldl(minus, Int{1}, c));
    EXPECT_EQ(ifoldl_([minus](const I&, Int acc, Int x) { return minus(acc, x); }, Int{1}, c),
              foldl_(minus, Int{1}, c));
    auto rminus = [](Int x, Int acc) { return x - 2 * acc; };
    EXPECT_EQ(ifoldr_([rminus](const I&, Int x, Int acc) { return rminus(x, acc); }, Int{1}, c),
              foldr_(rminus, Int{1}, c));
    auto lazyMinus = [](Int x, const Lazy<Int>& r) { return x - 2 * r.force(); };
    EXPECT_EQ(ifoldr([lazyMinus](const I&, Int x, const Lazy<Int>& r) { return lazyMinus(x, r); }, Int{1}, c),
              foldr(lazyMinus, Int{1}, c));
    auto st = [](Int x) { return record(0, x); };
    const auto ri = runState(itraverse([st](const I&, Int x) { return st(x); }, c), Pairs{});
    const auto rp = runState(traverse(st, c), Pairs{});
    EXPECT_EQ(elems(ri.first), elems(rp.first));
    EXPECT_EQ(ri.second, rp.second);
    // the indices, through every form
    std::vector<I> want;
    // The expected indices come from the builder alone, independent of the container's own walks.
    // Four separate routes are then compared with them, since a container may implement each form
    // on its own.
    for (std::size_t n = 0; n < xs.size(); ++n) want.push_back(B::index(n));
    std::vector<I> viaList, viaMap, viaFold, viaTraverse;
    for (const auto& p : itoList(c)) viaList.push_back(p.first);
    // Replacing each element by its index and reading the result back shows which index imap
    // handed to which place.
    for (const auto& p : toList(imap([](const I&i, Int) { return i; }, c))) viaMap.push_back(p);
    viaFold = ifoldl_(
        [](const I& i, std::vector<I> acc, Int) {
          acc.push_back(i);
          return acc;
        },
        std::vector<I>{}, c);
    // Logs the index and passes the element through unchanged; execState then drops the rebuilt
    // container and keeps the log.
    auto recordIndex = [](const I& i, Int x) {
      return State<std::vector<I>, Int>{[i, x](std::vector<I> s) {
        s.push_back(i);
        return std::pair(x, std::move(s));
      }};
    };
    viaTraverse = execState(itraverse(recordIndex, c), std::vector<I>{});
    EXPECT_EQ(viaList, want);
    EXPECT_EQ(viaMap, want);
    EXPECT_EQ(viaFold, want);
    EXPECT_EQ(viaTraverse, want);
  }
}

// The containers that defer their elements: imap over an unusable element succeeds until that
// element of the result is used; a right fold that ignores the rest stops at the first element;
// the strict folds over an empty container give the start value; indices in ifoldMap.
template <class B>
struct WithIndexLazy : testing::Test {};
using LazyBuilders = testing::Types<ListB, NonEmptyB, SeqB, MapB, IntMapB>;
TYPED_TEST_SUITE(WithIndexLazy, LazyBuilders);

TYPED_TEST(WithIndexLazy, EdgeCases) {
  using B = TypeParam;
  // The lambda has no return statement, so its result type must be spelled out. The failure
  // happens when the value is forced, not when it is created.
  const Lazy<Int> unusable = Lazy<Int>::defer([]() -> Int { error("unusable element"); });
  // The unusable element sits in the middle, so the first can be used without touching it and a
  // full walk must hit it.
  const auto c = B::make({Lazy<Int>(4), unusable, Lazy<Int>(6)});
  using I = IndexOf<TagOf<decltype(c)>>;
  const auto mapped = imap([](const I&, Int x) { return x + 1; }, c);
  // Reading the head evaluates 4 + 1 alone; the next line walks on into the second element and
  // fails.
  EXPECT_EQ(toList(mapped).head(), 5);
  EXPECT_THROW((void)elems(mapped), FatalError);
  EXPECT_EQ(ifoldr([](const I&, Int x, const Lazy<Int>&) { return x; }, Int{0}, c), 4);
  EXPECT_THROW((void)ifoldr([](const I&, Int x, const Lazy<Int>& r) { return x + r.force(); }, Int{0}, c), FatalError);
  const auto two = B::make({Lazy<Int>(1), Lazy<Int>(2)});
  EXPECT_EQ(toVector(ifoldMap([](const I& i, Int) { return List<I>{i}; }, two)),
            (std::vector<I>{B::index(0), B::index(1)}));
  EXPECT_EQ(toVector(ifoldMap_([](const I& i, Int) { return List<I>{i}; }, two)),
            (std::vector<I>{B::index(0), B::index(1)}));
  // A container that needs at least one element cannot be built from an empty vector, so this
  // block is discarded at compile time for NonEmptyB.
  if constexpr (B::minLen == 0) {
    const auto empty = B::make({});
    EXPECT_TRUE(null(imap([](const I&, Int x) { return x; }, empty)));
    const Lazy<Int> start = Lazy<Int>::defer([] { return Int{9}; });
    // The step is not called on an empty container, so the only thing that can have evaluated the
    // result is the fold forcing its start value.
    const Lazy<Int> left = ifoldl_([](const I&, Lazy<Int> acc, Int) { return acc; }, start, empty);
    EXPECT_TRUE(left.isEvaluated());
    EXPECT_EQ(left.force(), 9);
    EXPECT_EQ(ifoldr_([](const I&, Int, Int acc) { return acc; }, Int{9}, empty), 9);
    EXPECT_TRUE(ifoldMap([](const I& i, Int) { return List<I>{i}; }, empty).null());
    EXPECT_TRUE(ifoldMap_([](const I& i, Int) { return List<I>{i}; }, empty).null());
  }
}

// A strict fold evaluates a deferred accumulator at every step, on every container.
TYPED_TEST(WithIndexEvery, StrictFoldsEvaluateEveryStep) {
  using B = TypeParam;
  std::vector<Lazy<Int>> xs;
  // Three elements where the container can hold them, otherwise as many as it allows: MaybeB and
  // IdentityB get one.
  for (std::size_t n = 0; n < std::max<std::size_t>(B::minLen, std::min<std::size_t>(B::maxLen, 3)); ++n)
    xs.emplace_back(static_cast<Int>(n + 1));
  const auto c = B::make(xs);
  using I = IndexOf<TagOf<decltype(c)>>;
  Int steps = 0;
  // The counter rises when a returned value is forced, not when the fold calls the function. That
  // makes steps a measure of evaluation, which is what separates strict from lazy folds here.
  auto left = [&steps](const I&, Lazy<Int> acc, Int x) {
    return Lazy<Int>::defer([&steps, acc, x]() -> Int {
      ++steps;
      return acc.force() + x;
    });
  };
  auto right = [&steps](const I&, Int x, Lazy<Int> acc) {
    return Lazy<Int>::defer([&steps, acc, x]() -> Int {
      ++steps;
      return acc.force() + x;
    });
  };
  // The elements are 1 to n, so the sum is n * (n + 1) / 2: 6 for three elements, 1 for one.
  const Int want = static_cast<Int>(xs.size() * (xs.size() + 1) / 2);
  // The lazy fold returns a chain of deferred additions with none of them run; forcing the
  // outermost then runs each one once.
  const Lazy<Int> lazy = ifoldl(left, Lazy<Int>(0), c);
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(lazy.force(), want);
  EXPECT_EQ(steps, static_cast<Int>(xs.size()));
  steps = 0;
  const Lazy<Int> strict = ifoldl_(left, Lazy<Int>(0), c);
  // The count is read before the result is forced, so these evaluations must have happened inside
  // the fold.
  EXPECT_EQ(steps, static_cast<Int>(xs.size()));
  EXPECT_EQ(strict.force(), want);
  steps = 0;
  const Lazy<Int> strictRight = ifoldr_(right, Lazy<Int>(0), c);
  EXPECT_EQ(steps, static_cast<Int>(xs.size()));
  EXPECT_EQ(strictRight.force(), want);
  // The start value is evaluated by the strict folds, even with no element.
  const Lazy<Int> bad = Lazy<Int>::defer([]() -> Int { error("bad start"); });
  EXPECT_THROW((void)ifoldl_(left, bad, c), FatalError);
  EXPECT_THROW((void)ifoldr_(right, bad, c), FatalError);
  // The lazy fold only wraps the bad start value, and the discarded result is not forced, so
  // nothing is thrown.
  EXPECT_NO_THROW((void)ifoldl(left, bad, c));
}

// A table that gives ifoldMap alone: the other folds come from the defaults.
template <class A>
struct Bag {
  std::vector<A> xs;
};
// The tag under which the platform traits are specialised for Bag; apply goes back from an element
// type to the container type.
struct BagF {
  template <class A>
  using apply = Bag<A>;
};

}  // namespace

// Links a concrete Bag<A> to its tag and element type. The specialisations name platform
// templates, so they stand outside the unnamed namespace, and they must come before the test that
// first uses them.
template <class A>
struct platform::Unapply<Bag<A>> {
  using tag = BagF;
  using arg = A;
};
// Only toList is written by hand; the remaining plain folds are inherited from the defaults.
template <>
struct platform::Foldable<BagF> : FoldableDefaults<BagF> {
  template <class A>
  static List<A> toList(const Bag<A>& b) {
    return fromVector(b.xs);
  }
};
template <>
struct platform::FoldableWithIndex<BagF> : FoldableWithIndexDefaults<BagF> {
  using Index = Int;
  // Counted from the back, so the defaults visibly use these indices.
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const Bag<A>& b) {
    using M = IResultOf<Fn, Int, A>;
    M acc = Monoid<M>::mempty();
    // Walking from the back and putting each new part on the left keeps the result in element
    // order. For {5, 6, 7} the first step has k = 3 and gives 7 index 0, the last has k = 1 and
    // gives 5 index 2. An empty bag returns mempty.
    for (std::size_t k = b.xs.size(); k > 0; --k)
      acc = Semigroup<M>::sappend(f(static_cast<Int>(b.xs.size() - k), b.xs[k - 1]), acc);
    return acc;
  }
};

namespace {

TEST(WithIndexDefaults, FromIfoldMapAlone) {
  const Bag<Int> bag{{5, 6, 7}};
  const List<Int> same{5, 6, 7};
  // Reversed indices: 2, 1, 0 for 5, 6, 7.
  auto pairsOf = [](const auto& ps) {
    std::vector<std::pair<Int, Int>> v;
    for (const auto& p : ps) v.push_back(p);
    return v;
  };
  EXPECT_EQ(pairsOf(itoList(bag)), (std::vector<std::pair<Int, Int>>{{2, 5}, {1, 6}, {0, 7}}));
  // One digit each for index and element: 5 at index 2 gives 25, 6 at index 1 gives 16, 7 at index
  // 0 gives 7.
  auto cell = [](Int i, Int x) { return 10 * i + x; };
  EXPECT_EQ(ifoldr([cell](Int i, Int x, const Lazy<List<Int>>& r) { return cons<Int>(cell(i, x), r.force()); },
                   List<Int>(), bag),
            (List<Int>{25, 16, 7}));
  EXPECT_EQ(ifoldr([](Int, Int x, const Lazy<Int>&) { return x; }, Int{0}, bag), 5);
  // Each step shifts the accumulator by two digits, so the number spells out the visiting order:
  // 25, then 2516, then 251607.
  EXPECT_EQ(ifoldl([cell](Int i, Int acc, Int x) { return acc * 100 + cell(i, x); }, Int{0}, bag), 251607);
  EXPECT_EQ(ifoldl_([cell](Int i, Int acc, Int x) { return acc * 100 + cell(i, x); }, Int{0}, bag), 251607);
  // From the right the same cells are visited last first: 7, then 716, then 71625.
  EXPECT_EQ(ifoldr_([cell](Int i, Int x, Int acc) { return acc * 100 + cell(i, x); }, Int{0}, bag), 71625);
  EXPECT_EQ(ifoldMap_([cell](Int i, Int x) { return List<Int>{cell(i, x)}; }, bag), (List<Int>{25, 16, 7}));
  EXPECT_EQ(ifoldl_([](Int, Int acc, Int) { return acc + 1; }, Int{0}, Bag<Int>{}), 0);
}

// ---- strictness and laziness ----------------------------------------------------------------------

// A strict fold evaluates a deferred accumulator at every step; the lazy left fold does not.
TEST(WithIndexFolds, StrictFoldsEvaluateEveryStep) {
  const List<Int> xs{1, 2, 3};
  std::vector<Int> seen;
  // The deferred value captures i, acc and x by value because it may run after the step has
  // returned. seen is captured by reference, so it must outlive the values. The index is logged
  // after acc is forced, so forcing the lazy chain from the outside still logs 0, 1, 2.
  auto step = [&seen](Int i, Lazy<Int> acc, Int x) {
    return Lazy<Int>::defer([&seen, i, acc, x]() -> Int {
      const Int v = acc.force() + x;
      seen.push_back(i);
      return v;
    });
  };
  const Lazy<Int> lazyResult = ifoldl(step, Lazy<Int>(0), xs);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(lazyResult.force(), 6);
  EXPECT_EQ(seen, (std::vector<Int>{0, 1, 2}));
  seen.clear();
  const Lazy<Int> strictResult = ifoldl_(step, Lazy<Int>(0), xs);
  EXPECT_EQ(seen, (std::vector<Int>{0, 1, 2}));
  // Checked without calling force first, which would itself evaluate the value and hide a lazy
  // result.
  EXPECT_TRUE(strictResult.isEvaluated());
  seen.clear();
  const Lazy<Int> rightResult = ifoldr_(
      [&seen](Int i, Int x, Lazy<Int> acc) {
        return Lazy<Int>::defer([&seen, i, acc, x]() -> Int {
          seen.push_back(i);
          return acc.force() + x;
        });
      },
      Lazy<Int>(0), xs);
  // Nothing has been forced from outside yet, so a right fold that only built a chain would leave
  // the log empty. The order shows that it starts at the last element.
  EXPECT_EQ(seen, (std::vector<Int>{2, 1, 0}));
  EXPECT_EQ(rightResult.force(), 6);
  // A failing start value surfaces in the strict fold even over an empty list.
  const Lazy<Int> bad = Lazy<Int>::defer([]() -> Int { error("bad start"); });
  EXPECT_THROW((void)ifoldl_(step, bad, List<Int>()), FatalError);
  EXPECT_NO_THROW((void)ifoldl(step, bad, List<Int>()));
}

TEST(WithIndexFolds, RightFoldsStopEarlyOnInfiniteLists) {
  // An infinite list in which each element equals its index. The tests below end only if the folds
  // leave the rest unforced once they have enough.
  const List<Int> naturals = iterate([](Int x) { return x + 1; }, Lazy<Int>(0));
  // The first index whose element exceeds 1000.
  const Int first =
      ifoldr([](Int i, Int x, const Lazy<Int>& r) { return x > 1000 ? i : r.force(); }, Int{-1}, naturals);
  // Elements up to 1000 fail the test, so 1001 at index 1001 is the first to pass. The start value
  // -1 is not reached on a list without end.
  EXPECT_EQ(first, 1001);
  const List<Int> firstIndices = ifoldMap([](Int i, Int) { return List<Int>{i}; }, naturals);
  EXPECT_EQ(toVector(take(4, firstIndices)), (std::vector<Int>{0, 1, 2, 3}));
  EXPECT_EQ(toVector(take(3, imap([](Int i, Int x) { return i + x; }, naturals))), (std::vector<Int>{0, 2, 4}));
}

// ---- long walks ------------------------------------------------------------------------------------

// A million elements; the sanitizer build, which checks memory rather than depth (each step
// costs some twenty times more there), walks a tenth.
constexpr Int kLong = test_support::scaled(1'000'000);

// Pairs (k, k) in ascending key order, with n as the count and not the last key.
std::vector<std::pair<Int, Int>> rangePairs(Int n) {
  std::vector<std::pair<Int, Int>> v;
  v.reserve(static_cast<std::size_t>(n));
  for (Int k = 0; k < n; ++k) v.emplace_back(k, k);
  return v;
}
// 0 .. n-1, with the same keys for the maps (so index and element agree everywhere).
struct ListR {
  static constexpr Int n = kLong;
  static List<Int> make(Int n) { return enumFromTo(0, n - 1); }
};
struct NonEmptyR {
  static constexpr Int n = kLong;
  static NonEmpty<Int> make(Int n) { return NonEmpty<Int>::fromList(enumFromTo(0, n - 1)); }
};
struct SeqR {
  static constexpr Int n = kLong;
  static Seq<Int> make(Int n) { return Seq<Int>::fromList(enumFromTo(0, n - 1)); }
};
struct MapR {
  static constexpr Int n = kLong;
  static Map<Int, Int> make(Int n) { return Map<Int, Int>::fromList(rangePairs(n)); }
};
struct IntMapR {
  static constexpr Int n = kLong;
  static IntMap<Int> make(Int n) { return IntMap<Int>::fromList(rangePairs(n)); }
};

template <class R>
struct WithIndexLong : testing::Test {};
using Ranges = testing::Types<ListR, NonEmptyR, SeqR, MapR, IntMapR>;
TYPED_TEST_SUITE(WithIndexLong, Ranges);

TYPED_TEST(WithIndexLong, MillionElementWalks) {
  // 512 KiB: a walk that recursed on the number of elements outside deferred values (which
  // move to stack segments of their own) would overflow it.
  test_support::onSmallStack(512 * 1024, [] {
    constexpr Int n = TypeParam::n;
    const auto xs = TypeParam::make(n);
    // For a million elements this is 499,999,500,000, beyond 32 bits, and later checks use up to
    // ten times as much.
    const Int total = n * (n - 1) / 2;
    // Index and element cancel when they agree, so each step adds exactly 1 and the result counts
    // the elements.
    EXPECT_EQ(ifoldl_([](Int i, Int acc, Int x) { return acc + i - x + 1; }, Int{0}, xs), n);
    EXPECT_EQ(ifoldl([](Int i, Int acc, Int) { return acc + i; }, Int{0}, xs), total);
    EXPECT_EQ(ifoldr_([](Int i, Int x, Int acc) { return acc + i + x; }, Int{0}, xs), 2 * total);
    // A right fold that forces every rest nests n deferred steps.
    EXPECT_EQ(ifoldr([](Int i, Int, const Lazy<Int>& r) { return r.force() + i; }, Int{0}, xs), total);
    // and one that stops early returns at once
    EXPECT_EQ(ifoldr([](Int i, Int, const Lazy<Int>& r) { return i == 3 ? i : r.force(); }, Int{-1}, xs), 3);
    EXPECT_EQ(length(toList(imap([](Int i, Int x) { return i + x; }, xs))), n);
    // Only the last index contributes text, so the result shows that the strict fold got to the
    // end.
    EXPECT_EQ(ifoldMap_([](Int i, Int) { return std::optional<std::string>(i == n - 1 ? "end" : ""); }, xs),
              std::optional<std::string>("end"));
    EXPECT_EQ(length(ifoldMap([](Int i, Int) { return List<Int>{i}; }, xs)), n);
    const auto r = runState(itraverse(record, xs), Pairs{});
    EXPECT_EQ(r.second.size(), static_cast<std::size_t>(n));
    // The last entry in the log belongs to the last element, so the effects ran from front to
    // back.
    EXPECT_EQ(r.second.back(), (std::pair<Int, Int>(n - 1, n - 1)));
    // record multiplies each element by 10, so the sum over the rebuilt container is ten times the
    // total; it also shows that the traversal kept every element.
    EXPECT_EQ(sum(r.first), 10 * total);
  });
}

}  // namespace
