// The indexed tables of the boxed vector: index Int from 0.
#include <gtest/gtest.h>
#include <Data/Functor/WithIndex/Instances.hpp>

#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <platform/identity.hpp>

#include "posfold_support.hpp"

namespace {

using platform::Int;
using platform::Lazy;
using platform::List;
using platform::Vector;
using posfold_test::Shape;
using posfold_test::Sum;
using VT = platform::TraversableWithIndex<platform::VectorF>;

// Checks the indexed operations of Vector: when they call the passed function, in which order, and
// how they group the results. The helpers build vectors whose element equals its index or whose
// elements fail when forced, and spell out the expected nesting of Shape parts. Call counters,
// recorded indices and a text log make evaluation visible, so the tests can tell a deferred step
// from one already run. The last test compares the indexed forms with the plain ones on random
// slices.
Lazy<Int> unusable() {
  return Lazy<Int>::defer([]() -> Int { throw std::runtime_error("unusable element"); });
}
// Element i has the value i; n of 0 gives an empty vector.
Vector<Int> iota(Int n) {
  std::vector<Int> xs(static_cast<std::size_t>(n));
  for (Int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
  return Vector<Int>::fromStdVector(xs);
}
// n elements: the first is 7, every other one fails when used.
Vector<Int> firstUsable(Int n) {
  // Needs n of at least 1, because slot 0 is overwritten next. Filling the array copies one
  // deferred value and forces nothing.
  Vector<Int>::Array a(static_cast<std::size_t>(n), unusable());
  a[0] = Lazy<Int>(7);
  return Vector<Int>::fromSlots(std::move(a));
}
// The shape of the parts combined from the right, and from mempty on the left.
std::string rightNested(Int n) {
  // For n = 2 the loop makes "(1<>e)" and then "(0<>(1<>e))"; for n = 0 it returns "e". The test
  // i-- > 0 compares before decrementing, so the body sees n-1 down to 0.
  std::string s = "e";
  for (Int i = n; i-- > 0;) s = "(" + std::to_string(i) + "<>" + s + ")";
  return s;
}
// For n = 2 this gives "((e<>0)<>1)", the start value staying innermost.
std::string leftNested(Int n) {
  std::string s = "e";
  for (Int i = 0; i < n; ++i) s = "(" + s + "<>" + std::to_string(i) + ")";
  return s;
}

// Slot 1 holds a failing element, so mapping eagerly would throw before the first assertion.
// Reading the slots out of order then shows that each one is computed on its own.
TEST(VectorIndexed, ImapDefersEveryApplication) {
  int calls = 0;
  Vector<Int> v = Vector<Int>::fromSlots({Lazy<Int>(1), unusable(), Lazy<Int>(3)});
  Vector<Int> r = VT::imap(
      [&calls](Int i, Int x) {
        ++calls;
        return 10 * i + x;
      },
      v);
  ASSERT_EQ(r.size(), 3);
  // Asking for the size must not have run the function.
  EXPECT_EQ(calls, 0);
  // 10 * 2 + 3; the failing slot 1 is not touched on the way.
  EXPECT_EQ(r[2], 23);
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(calls, 2);
  // The lambda takes a plain Int, so the element has to be evaluated for the call, and its failure
  // comes out of the read.
  EXPECT_THROW((void)r[1], std::runtime_error);
  EXPECT_EQ(r.offset(), 0);
  EXPECT_TRUE(VT::imap([](Int i, Int) { return i; }, Vector<Int>()).empty());
  // A slice maps its own elements, counted from 0.
  Vector<Int> s = VT::imap([](Int i, Int x) { return 100 * i + x; }, slice(2, 3, iota(6)));
  EXPECT_EQ(s, (Vector<Int>{2, 103, 204}));
}

TEST(VectorIndexed, EmptyVectorGivesTheStartValue) {
  const Vector<Int> e;
  // Its return type still selects the Shape monoid, although the body must not run.
  auto never = [](Int, Int) -> Shape { throw std::logic_error("called"); };
  // A bare "e" also shows that mempty is returned alone, since combining it with itself would give
  // "(e<>e)".
  EXPECT_EQ(VT::ifoldMap(never, e), Shape{"e"});
  EXPECT_EQ(VT::ifoldMap_(never, e), Shape{"e"});
  EXPECT_EQ(VT::ifoldr([](Int, Int, const Lazy<Int>&) -> Int { throw std::logic_error("called"); }, Lazy<Int>(5), e),
            5);
  EXPECT_EQ(VT::ifoldl([](Int, Int, Int) -> Int { throw std::logic_error("called"); }, 6, e), 6);
  EXPECT_EQ(VT::ifoldl_([](Int, Int, Int) -> Int { throw std::logic_error("called"); }, 7, e), 7);
  EXPECT_EQ(VT::ifoldr_([](Int, Int, Int) -> Int { throw std::logic_error("called"); }, 8, e), 8);
  // The function is never applied here, but its return type tells itraverse to use the optional
  // context, so the result is a present, empty vector.
  auto t = VT::itraverse([](Int, Int x) { return std::optional<Int>(x); }, e);
  ASSERT_TRUE(t.has_value());
  EXPECT_TRUE(t->empty());
}

// ifoldMap combines from the right ending in mempty, ifoldMap_ from mempty on the left.
TEST(VectorIndexed, FoldMapShapes) {
  // Zero covers the bare mempty, and 1 is the smallest size where the two nestings differ:
  // "(0<>e)" against "(e<>0)".
  for (Int n : {0, 1, 2, 3, 5}) {
    auto part = [](Int i, Int) { return Shape{std::to_string(i)}; };
    EXPECT_EQ(VT::ifoldMap(part, iota(n)).s, rightNested(n)) << n;
    EXPECT_EQ(VT::ifoldMap_(part, iota(n)).s, leftNested(n)) << n;
  }
  // List concatenation is associative with the empty list as identity, so the two groupings must
  // agree here, unlike with Shape.
  auto indices = [](Int i, Int) { return List<Int>{i}; };
  Vector<Int> ab{40, 50};
  EXPECT_EQ(VT::ifoldMap(indices, ab), (List<Int>{0, 1}));
  EXPECT_EQ(VT::ifoldMap_(indices, ab), (List<Int>{0, 1}));
}

// A right fold whose function ignores the rest stops after the first element: the others,
// unusable, are never evaluated.
TEST(VectorIndexed, RightFoldStopsEarly) {
  // The call count has to be 1 whatever the length, so the work does not depend on n.
  for (Int n : {1, 2, 1'000'000}) {
    int calls = 0;
    Int r = VT::ifoldr(
        [&calls](Int i, Int x, const Lazy<Int>&) {
          ++calls;
          // At index 0 this is 7 + 0. Forcing the rest would reach an unusable element whenever n
          // is above 1.
          return x + i;
        },
        Lazy<Int>(0), firstUsable(n));
    EXPECT_EQ(r, 7) << n;
    EXPECT_EQ(calls, 1) << n;
  }
  // Stopping at the first index past 5 of a million.
  Int r = VT::ifoldr([](Int i, Int x, const Lazy<Int>& rest) { return i > 5 ? x : x + rest.force(); }, Lazy<Int>(-1),
                     iota(1'000'000));
  EXPECT_EQ(r, 0 + 1 + 2 + 3 + 4 + 5 + 6);
}

// The strict folds apply f at every step, in their order; the first failure ends the fold.
TEST(VectorIndexed, StrictFoldsStepInOrder) {
  const Int n = 6;
  struct Case {
    const char* name;
    std::vector<Int> order;
    // Runs one fold and hands each visited index to the given observer. An exception thrown by the
    // observer passes out through the fold.
    std::function<void(std::function<void(Int)>)> run;
  };
  std::vector<Int> up, down;
  for (Int i = 0; i < n; ++i) up.push_back(i);
  // Counts from n-1 to 0 by testing before the decrement, the order expected of ifoldr_.
  for (Int i = n; i-- > 0;) down.push_back(i);
  const Vector<Int> v = iota(n);
  std::vector<Case> cases = {
      {"ifoldl_", up,
       [&](auto see) {
         (void)VT::ifoldl_(
             [see](Int i, Int a, Int x) {
               see(i);
               return a + x;
             },
             Int{0}, v);
       }},
      {"ifoldl", up,
       [&](auto see) {
         (void)VT::ifoldl(
             [see](Int i, Int a, Int x) {
               see(i);
               return a + x;
             },
             Int{0}, v);
       }},
      {"ifoldr_", down,
       [&](auto see) {
         (void)VT::ifoldr_(
             [see](Int i, Int x, Int a) {
               see(i);
               return a + x;
             },
             Int{0}, v);
       }},
      {"ifoldMap_", up,
       [&](auto see) {
         (void)VT::ifoldMap_(
             [see](Int i, Int x) {
               see(i);
               return Sum{x};
             },
             v);
       }},
      {"ifoldMap", up,
       [&](auto see) {
         (void)VT::ifoldMap(
             [see](Int i, Int x) {
               // Although ifoldMap groups its parts from the right, the function is still applied
               // from index 0 upwards.
               see(i);
               return Sum{x};
             },
             v);
       }},
      {"itraverse", up,
       [&](auto see) {
         (void)VT::itraverse(
             [see](Int i, Int x) {
               see(i);
               // Always a present value, so the traversal is not cut short by the optional and
               // visits each index.
               return std::optional<Int>(x);
             },
             v);
       }},
  };
  for (const Case& c : cases) {
    std::vector<Int> seen;
    c.run([&seen](Int i) { seen.push_back(i); });
    EXPECT_EQ(seen, c.order) << c.name;
    // Failing at the third step: exactly three steps ran.
    seen.clear();
    EXPECT_THROW(c.run([&seen](Int i) {
      // Recorded before the check, so the failing step counts too and the size ends at exactly
      // three.
      seen.push_back(i);
      if (seen.size() == 3) throw std::runtime_error("step");
    }),
                 std::runtime_error)
        << c.name;
    EXPECT_EQ(seen.size(), 3u) << c.name;
  }
}

// With deferred accumulators: the strict folds evaluate the start value first and each step's
// result before the next application; ifoldl leaves them as f returns them.
TEST(VectorIndexed, StrictFoldsEvaluateEachDeferredStep) {
  using LI = Lazy<Int>;
  const LI bad = LI::defer([]() -> Int { throw std::runtime_error("start value used"); });
  // With no elements the function cannot run, so the exception can come only from evaluating the
  // start value itself.
  EXPECT_THROW((void)VT::ifoldl_([](Int, LI a, Int) { return a; }, bad, Vector<Int>()), std::runtime_error);
  EXPECT_THROW((void)VT::ifoldr_([](Int, Int, LI a) { return a; }, bad, Vector<Int>()), std::runtime_error);
  // The function replaces the accumulator with the element and never forces it, so ifoldl must
  // leave the failing start value alone.
  EXPECT_NO_THROW((void)VT::ifoldl([](Int, const LI&, Int x) { return LI(x); }, bad, iota(2)));

  std::string log;
  // Logs "a" and the index when the fold applies it, and "e" and the index when the returned value
  // is forced. That value forces the previous accumulator and adds one, so three steps from 0 give
  // 3.
  auto step = [&log](Int i, const LI& acc) {
    log += "a" + std::to_string(i);
    return LI::defer([&log, i, acc]() -> Int {
      log += "e" + std::to_string(i);
      return acc.force() + 1;
    });
  };
  // A fresh start value for each case, logging its evaluation.
  auto start = [&log] {
    // A new Lazy is needed each time because a value already evaluated is not run again, and would
    // leave no "z" in the log.
    return LI::defer([&log]() -> Int {
      log += "z";
      return 0;
    });
  };
  struct Case {
    const char* name;
    std::function<LI(LI)> run;
    // The log expected when the fold returns. In "za0e0a1e1a2e2" each "e" comes before the next
    // "a", the mark of a strict fold; "a0a1a2" has no "z" or "e" because ifoldl evaluated nothing.
    std::string log;
  };
  const Vector<Int> v = iota(3);
  const std::vector<Case> cases = {
      {"ifoldl_", [&](LI z) { return VT::ifoldl_([&](Int i, LI a, Int) { return step(i, a); }, z, v); },
       "za0e0a1e1a2e2"},
      {"ifoldr_", [&](LI z) { return VT::ifoldr_([&](Int i, Int, LI a) { return step(i, a); }, z, v); },
       "za2e2a1e1a0e0"},
      {"ifoldl", [&](LI z) { return VT::ifoldl([&](Int i, LI a, Int) { return step(i, a); }, z, v); }, "a0a1a2"},
  };
  for (const Case& c : cases) {
    log.clear();
    LI r = c.run(start());
    // Must be compared before r is forced, since forcing the ifoldl result runs the pending steps
    // and appends to the log.
    EXPECT_EQ(log, c.log) << c.name;
    EXPECT_EQ(r.force(), 3) << c.name;
  }
}

// The free functions of the indexed interfaces find the vector's tables.
TEST(VectorIndexed, FreeFunctionsFindTheTables) {
  const Vector<Int> v{5, 6, 7};
  // The terms are 0 * 5, 1 * 6 and 2 * 7.
  EXPECT_EQ(platform::ifoldr([](Int i, Int x, const Lazy<Int>& r) { return i * x + r.force(); }, Int{0}, v), 6 + 14);
  // The accumulator goes 5, 57, 579, so a wrong order or index changes a digit.
  EXPECT_EQ(platform::ifoldl_([](Int i, Int a, Int x) { return a * 10 + i + x; }, Int{0}, v), 5 * 100 + 7 * 10 + 9);
  EXPECT_EQ(platform::ifoldMap([](Int i, Int) { return List<Int>{i}; }, v), (List<Int>{0, 1, 2}));
  EXPECT_EQ(platform::imap([](Int i, Int x) { return i - x; }, v), (Vector<Int>{-5, -5, -5}));
  auto t = platform::itraverse([](Int i, Int x) { return std::optional<Int>(i + x); }, v);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, (Vector<Int>{5, 7, 9}));
}

// With the index ignored, each indexed form is the plain one; with the element ignored, the
// indices are 0, 1, ... n-1.
TEST(VectorIndexed, AgreesWithThePlainFormsOnRandomVectors) {
  // A fixed seed makes each run use the same vectors, so a failure can be repeated.
  std::mt19937_64 rng(18);
  for (int round = 0; round < 60; ++round) {
    // Sizes run from 0 to 39, which lets empty vectors occur.
    const Int n = static_cast<Int>(rng() % 40);
    std::vector<Int> xs(static_cast<std::size_t>(n));
    for (Int& x : xs) x = static_cast<Int>(rng() % 1000) - 500;
    // A slice of a larger array, so that positions count from the slice's start.
    const Int off = static_cast<Int>(rng() % 5);
    // The padding values 999 and -999 lie outside the element range of -500 to 499, so an element
    // read from beyond the slice would stand out.
    std::vector<Int> padded(static_cast<std::size_t>(off), 999);
    padded.insert(padded.end(), xs.begin(), xs.end());
    padded.push_back(-999);
    const Vector<Int> v = slice(off, n, Vector<Int>::fromStdVector(padded));
    ASSERT_EQ(toStdVector(v), xs);
    auto h = [](Int x) { return 3 * x - 1; };
    EXPECT_EQ(VT::imap([h](Int, Int x) { return h(x); }, v), platform::fmap(h, v));
    auto part = [](Int x) { return List<Int>{x, -x}; };
    EXPECT_EQ(VT::ifoldMap([part](Int, Int x) { return part(x); }, v), platform::foldMap(part, v));
    EXPECT_EQ(VT::ifoldMap_([part](Int, Int x) { return part(x); }, v), platform::foldMap_(part, v));
    // Subtraction depends on order and nesting, so a fold running the wrong way would give a
    // different number where a sum would not.
    auto minus = [](Int x, const Lazy<Int>& r) { return x - r.force(); };
    EXPECT_EQ(VT::ifoldr([minus](Int, Int x, const Lazy<Int>& r) { return minus(x, r); }, Lazy<Int>(1), v),
              platform::foldr(minus, Int{1}, v));
    // Doubling at each step makes the result depend on position. With at most 39 elements it stays
    // below 2^48 in size, within a 64-bit integer.
    auto lminus = [](Int a, Int x) { return 2 * a - x; };
    EXPECT_EQ(VT::ifoldl([lminus](Int, Int a, Int x) { return lminus(a, x); }, Int{1}, v),
              platform::foldl(lminus, Int{1}, v));
    EXPECT_EQ(VT::ifoldl_([lminus](Int, Int a, Int x) { return lminus(a, x); }, Int{1}, v),
              platform::foldl_(lminus, Int{1}, v));
    auto rminus = [](Int x, Int a) { return 2 * a - x; };
    EXPECT_EQ(VT::ifoldr_([rminus](Int, Int x, Int a) { return rminus(x, a); }, Int{1}, v),
              platform::foldr_(rminus, Int{1}, v));
    // A nonzero multiple of 7 makes the whole traversal empty, while 0 passes and becomes 1, so
    // both outcomes can be compared with the plain form.
    auto check = [](Int x) { return x % 7 == 0 && x != 0 ? std::nullopt : std::optional<Int>(x + 1); };
    EXPECT_EQ(VT::itraverse([check](Int, Int x) { return check(x); }, v), platform::traverse(check, v));

    std::vector<Int> positions;
    for (Int i = 0; i < n; ++i) positions.push_back(i);
    EXPECT_EQ(toStdVector(VT::imap([](Int i, Int) { return i; }, v)), positions);
    EXPECT_EQ(VT::ifoldr_(
                  [](Int i, Int, std::vector<Int> a) {
                    // The fold visits the last index first, so inserting at the front ends in
                    // ascending order; a walk from the front would produce the reverse.
                    a.insert(a.begin(), i);
                    return a;
                  },
                  std::vector<Int>{}, v),
              positions);
  }
}

}  // namespace
