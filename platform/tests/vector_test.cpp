/*
 * Checks immutable Vector and mutable MVector, whose elements are Lazy slots that may be pending,
 * failing or never written. Mutable slices share storage with their parent, while freeze, thaw and
 * grow give results that later writes to the source or the copy must not disturb. Random
 * operations are compared with std::vector models; the other tests use counters and failing slots
 * to show when an element is really computed. Fixed cases cover bounds, text, equality, folds and
 * traversals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/show.hpp"
#include "platform/vector.hpp"

using namespace platform;

namespace {

std::vector<Int> elems(const Vector<Int>& v) { return toStdVector(v); }

// Random operations on mutable and immutable vectors, checked against std::vector models.
// Frozen copies taken along the way must never change afterwards.
TEST(Vector, RandomOperationsMatchModel) {
  // The seeds are fixed, so a failing sequence can be run again unchanged.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 g(seed);
    // Gives a value from 0 to n - 1. n must be positive, since 0 would make the remainder
    // undefined, hence the length checks before the calls below.
    auto rnd = [&g](Int n) { return static_cast<Int>(g() % static_cast<unsigned>(n)); };
    Int n0 = rnd(20);
    MVector<Int> m = MVector<Int>::replicate(n0, Lazy<Int>(Int(-1)));
    std::vector<Int> model(static_cast<std::size_t>(n0), -1);
    std::vector<std::pair<Vector<Int>, std::vector<Int>>> frozen;
    for (int step = 0; step < 200; ++step) {
      switch (rnd(5)) {
        case 0:
        case 1:
          if (m.length() > 0) {
            Int i = rnd(m.length());
            Int x = rnd(1000);
            m.write(i, Lazy<Int>(x));
            model[static_cast<std::size_t>(i)] = x;
          }
          break;
        case 2: {
          // Write through a slice: the parent sees it.
          if (m.length() == 0) break;
          Int i = rnd(m.length());
          // Keeps the slice non-empty and inside m: with length 10 and i = 7, n is 1 to 3.
          Int n = rnd(m.length() - i) + 1;
          MVector<Int> s = m.slice(i, n);
          Int j = rnd(n);
          s.write(j, Lazy<Int>(Int(5000 + step)));
          // Slot j of the slice is slot i + j of the parent. Values from 5000 up cannot be
          // confused with the ordinary writes, which stay below 1000.
          model[static_cast<std::size_t>(i + j)] = 5000 + step;
          ASSERT_EQ(m.read(i + j).force(), 5000 + step);
          break;
        }
        case 3: {
          // May be 0, and even then the result must be separate from m, as the write of 7777 below
          // checks.
          Int by = rnd(4);
          MVector<Int> grown = m.grow(by);
          ASSERT_EQ(grown.length(), m.length() + by);
          // Added slots start unwritten and reading one is fatal, so they are filled with the same
          // -2 that the model uses.
          for (Int k = 0; k < by; ++k) grown.write(m.length() + k, Lazy<Int>(Int(-2)));
          // The old vector is not changed by writes to the grown one.
          if (m.length() > 0) {
            grown.write(0, Lazy<Int>(Int(7777)));
            ASSERT_EQ(m.read(0).force(), model[0]);
            // Puts the original slot back, because grown becomes m and has to match the model
            // again.
            grown.write(0, m.read(0));
          }
          m = grown;
          model.resize(model.size() + static_cast<std::size_t>(by), -2);
          break;
        }
        // The model is copied at the same moment, so the pair can be compared after all later
        // writes.
        case 4: frozen.emplace_back(m.freeze(), model); break;
      }
      ASSERT_EQ(m.length(), static_cast<Int>(model.size()));
    }
    Vector<Int> v = m.freeze();
    ASSERT_EQ(elems(v), model);
    // Immutable slices against the model.
    for (int k = 0; k < 20 && v.size() > 0; ++k) {
      // i may equal the size, which leaves n = 0 and so covers empty slices at the very end.
      Int i = rnd(v.size() + 1);
      Int n = rnd(v.size() - i + 1);
      Vector<Int> s = slice(i, n, v);
      std::vector<Int> sm(model.begin() + i, model.begin() + i + n);
      ASSERT_EQ(elems(s), sm);
      ASSERT_EQ(toVector(toList(s)), sm);
      if (n > 0) {
        Int j = rnd(n);
        // Offsets add up: slot 0 of ss is slot j of s and slot i + j of v.
        Vector<Int> ss = slice(j, n - j, s);
        ASSERT_EQ(elems(ss), std::vector<Int>(sm.begin() + j, sm.end()));
        ASSERT_EQ(indexM(ss, 0).force(), sm[static_cast<std::size_t>(j)]);
        ASSERT_EQ(index(ss, 0), sm[static_cast<std::size_t>(j)]);
      }
      // Thawing a slice copies it: writes do not reach v.
      MVector<Int> t = thaw(s);
      if (n > 0) t.write(0, Lazy<Int>(Int(-99)));
      ASSERT_EQ(elems(s), sm);
    }
    for (const auto& [fv, fm] : frozen) ASSERT_EQ(elems(fv), fm);
  }
}

TEST(Vector, ElementsStayDeferred) {
  std::atomic<int> runs{0};
  Vector<Int> v = Vector<Int>::generate(5, [&runs](Int i) {
    ++runs;
    if (i == 3) error("boom");
    return i * 10;
  });
  // v would be 0, 10, 20, a failure, 40, so w stands for 11, 21 and a failure.
  Vector<Int> w = slice(1, 3, fmap([](Int x) { return x + 1; }, v));
  MVector<Int> m = thaw(w);
  // Copies the failing slot over slot 0 without forcing it, so f stands for a failure, 21 and a
  // failure.
  m.write(0, indexM(w, 2));
  Vector<Int> f = m.freeze();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(f.size(), 3);
  EXPECT_EQ(f[1], 21);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_THROW(static_cast<void>(f[0]), FatalError);  // element 3 fails only when used
  EXPECT_EQ(v[0], 0);
  // One run each for elements 2, 3 and 0; elements 1 and 4 were never asked for.
  EXPECT_EQ(runs.load(), 3);
}

TEST(Vector, FmapOverEvaluatedPendingAndFailedSlots) {
  // Slots 0-1 evaluated before the fmap, 2 pending, 3 failing, 4 ready from the start: the mapped
  // slots agree whatever the input slot's state, and f runs once per slot, only when forced.
  std::atomic<int> gens{0}, calls{0};
  Vector<Int> v = Vector<Int>::generate(4, [&gens](Int i) {
    ++gens;
    if (i == 3) error("boom");
    return i * 10;
  });
  // The first four slots are taken over unevaluated, and the fifth already holds its value.
  v = Vector<Int>::fromSlots({indexM(v, 0), indexM(v, 1), indexM(v, 2), indexM(v, 3), Lazy<Int>(40)});
  // Forces slots 0 and 1 before the fmap, which accounts for the generator count of 2 below.
  EXPECT_EQ(v[0] + v[1], 10);
  Vector<Int> w = fmap(
      [&calls](Int x) {
        ++calls;
        return x + 1;
      },
      v);
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(gens.load(), 2);
  struct Case {
    Int i;
    std::optional<Int> expect;  // nullopt: fails
  };
  // Slot 2 is listed twice so that its second read has to come from the stored result.
  for (Case c : {Case{0, 1}, Case{1, 11}, Case{2, 21}, Case{3, std::nullopt}, Case{4, 41}, Case{2, 21}}) {
    if (c.expect)
      EXPECT_EQ(w[c.i], *c.expect) << c.i;
    else
      EXPECT_THROW(static_cast<void>(w[c.i]), FatalError) << c.i;
  }
  // Slots 0, 1, 2 and 4 call f once each. Slot 3 fails while its input is computed, before f can
  // run.
  EXPECT_EQ(calls.load(), 4);
  EXPECT_EQ(gens.load(), 4);
  // The mapped vector outlives its input.
  v = Vector<Int>();
  EXPECT_EQ(w[2], 21);
}

TEST(Vector, BuildCallsTheSlotFunctionInOrder) {
  // A negative length gives an empty vector and no calls to the slot function.
  for (Int n : {-2, 0, 1, 5}) {
    std::vector<Int> seen;
    Vector<Int> v = Vector<Int>::build(n, [&seen](Int i) {
      seen.push_back(i);
      // The failure sits inside the deferred slot, so build succeeds and only reading slot 2
      // throws.
      return i == 2 ? Lazy<Int>::defer([]() -> Int { error("boom"); }) : Lazy<Int>(i * 3);
    });
    ASSERT_EQ(v.size(), n < 0 ? 0 : n);
    ASSERT_EQ(static_cast<Int>(seen.size()), v.size());
    for (Int i = 0; i < v.size(); ++i) {
      EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
      if (i == 2)
        EXPECT_THROW(static_cast<void>(v[i]), FatalError);
      else
        EXPECT_EQ(v[i], i * 3);
    }
  }
  // A slot function that throws leaves nothing behind.
  auto failsAt3 = [](Int i) {
    // Here the slot function itself throws, after three slots have been made, so build must clean
    // those up and pass the error on.
    if (i == 3) error("no slot");
    return Lazy<std::string>(std::string(40, 'x'));
  };
  EXPECT_THROW(static_cast<void>(Vector<std::string>::build(4, failsAt3)), FatalError);
}

TEST(Vector, BoundsAndUnwrittenSlotsAreFatal) {
  Vector<Int> v{1, 2, 3};
  EXPECT_THROW(static_cast<void>(indexM(v, 3)), FatalError);
  EXPECT_THROW(static_cast<void>(indexM(v, -1)), FatalError);
  EXPECT_THROW(static_cast<void>(index(v, 3)), FatalError);
  EXPECT_THROW(static_cast<void>(v[3]), FatalError);
  // The start is valid but 2 + 2 goes past the length of 3.
  EXPECT_THROW(static_cast<void>(slice(2, 2, v)), FatalError);
  EXPECT_THROW(static_cast<void>(slice(-1, 1, v)), FatalError);
  // A start equal to the size is allowed when the length is 0.
  EXPECT_EQ(slice(3, 0, v).size(), 0);
  MVector<Int> m = MVector<Int>::new_(2);
  EXPECT_THROW(m.write(2, Lazy<Int>(Int(0))), FatalError);
  EXPECT_THROW(static_cast<void>(m.slice(1, 2)), FatalError);
  EXPECT_THROW(static_cast<void>(MVector<Int>::new_(-1)), FatalError);
  m.write(0, Lazy<Int>(Int(4)));
  // Freezing does not read the slots, so it succeeds with slot 1 never written and slot 2 newly
  // added; each fails when it is read.
  Vector<Int> f = m.grow(1).freeze();
  EXPECT_EQ(f[0], 4);
  EXPECT_THROW(static_cast<void>(f[1]), FatalError);
  EXPECT_THROW(static_cast<void>(f[2]), FatalError);
}

TEST(Vector, TextFormAndEquality) {
  EXPECT_EQ(show(Vector<Int>{1, -2, 3}), "[1,-2,3]");
  EXPECT_EQ(show(Vector<Int>()), "[]");
  EXPECT_EQ(show(Vector<std::string>{"a\"b"}), "[\"a\\\"b\"]");
  Vector<Int> v{0, 1, 2, 3, 4};
  // Equality looks at the elements, not at where a slice starts in its storage.
  EXPECT_EQ(slice(1, 3, v), (Vector<Int>{1, 2, 3}));
  EXPECT_FALSE(slice(1, 3, v) == (Vector<Int>{1, 2, 4}));
  EXPECT_FALSE(slice(1, 3, v) == (Vector<Int>{1, 2}));
  EXPECT_EQ(slice(0, 0, v), Vector<Int>());
}

TEST(Vector, InterfaceTables) {
  // Using a slice makes each function below respect its bounds: v is 2, 3, 4.
  Vector<Int> v = slice(1, 3, Vector<Int>{1, 2, 3, 4});
  EXPECT_EQ(fmap([](Int x) { return std::to_string(x); }, v), (Vector<std::string>{"2", "3", "4"}));
  // Indices count from the start of the slice, so the 2 has index 0 and the 4 gives 2 * 100 + 4.
  EXPECT_EQ(imap([](Int i, Int x) { return i * 100 + x; }, v), (Vector<Int>{2, 103, 204}));
  // From the left the steps are 2, 23, 234; the right fold below goes 4, 43, 432.
  EXPECT_EQ(foldl_([](Int a, Int x) { return a * 10 + x; }, Int(0), v), 234);
  EXPECT_EQ(foldr_([](Int x, Int a) { return a * 10 + x; }, Int(0), v), 432);
  EXPECT_EQ(length(v), 3);
  EXPECT_EQ(sum(v), 9);
  EXPECT_TRUE(elem(Int(4), v));
  // 1 is in the vector that was sliced but outside the slice.
  EXPECT_FALSE(elem(Int(1), v));
  // Lazy right fold stops at the first element over 2 without touching the failing one.
  Vector<Int> bad = Vector<Int>::generate(3, [](Int i) -> Int {
    if (i == 2) error("never");
    return i + 2;
  });
  // The elements are 2, 3 and a failure: 2 forces the rest, 3 is returned at once.
  Int first = foldr([](const Int& x, const Lazy<Int>& rest) { return x > 2 ? x : rest.force(); }, Int(-1), bad);
  EXPECT_EQ(first, 3);
  // Traversal: effects in order, stops at Nothing.
  auto half = [](Int x) { return x % 2 == 0 ? std::optional<Int>(x / 2) : std::nullopt; };
  EXPECT_EQ(traverse(half, Vector<Int>{2, 4, 8}), std::optional<Vector<Int>>(Vector<Int>{1, 2, 4}));
  EXPECT_EQ(traverse(half, Vector<Int>{2, 3, 8}), std::nullopt);
  auto numbered =
      traverse([](Int x) { return State<Int, Int>{[x](Int s) { return std::pair<Int, Int>(x * 10 + s, s + 1); }}; }, v);
  // The counter starts at 0 and goes up by one per element: 20 + 0, 30 + 1, 40 + 2.
  EXPECT_EQ(evalState(numbered, 0), (Vector<Int>{20, 31, 42}));
}

}  // namespace
