/*
 * Checks Seq mainly by running the same operations on it and on a std::vector model, then
 * comparing the two. Randomized construction varies the order of pushes, and fixed seeds make a
 * failing run repeatable. Later cases use captured counters and elements that throw when forced to
 * show which elements are evaluated and when. The rest pin down text form, equality, zips, folds,
 * the order of effects in traversal, and behaviour at large sizes.
 */
#include <gtest/gtest.h>
#include <scale.hpp>

#include <random>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/seq.hpp"
#include "platform/show.hpp"
#include "state_log.hpp"

using namespace platform;

namespace {

// A run of n consecutive values starting at `from`, empty when n is 0. It is the expected content
// of build(from, n, seed) whatever the seed.
std::vector<Int> iota(Int from, Int n) {
  std::vector<Int> v;
  for (Int i = 0; i < n; ++i) v.push_back(from + i);
  return v;
}

// Builds a sequence of n elements, alternating front and back pushes, so that trees of every
// shape appear.
Seq<Int> build(Int from, Int n, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<Int> v = iota(from, n);
  // Fill from the middle outwards: front pushes take the lower half in reverse.
  Int lo = n / 2, hi = n / 2;
  Seq<Int> s;
  while (lo > 0 || hi < n) {
    // The random choice counts only while both halves have elements left; after that the remaining
    // side is forced. For n = 4, lo and hi start at 2: front pushes take v[1] then v[0], back
    // pushes v[2] then v[3], so any interleaving ends in order.
    bool front = lo > 0 && (hi == n || g() % 2 == 0);
    if (front)
      s = cons(v[--lo], s);
    else
      s = snoc(s, v[hi++]);
  }
  return s;
}

// A failed ASSERT returns from this helper only, so the calling test carries on. The structure
// check comes first, before the size and elements are read from it.
void expectSame(const Seq<Int>& s, const std::vector<Int>& v) {
  ASSERT_TRUE(s.valid());
  ASSERT_EQ(s.size(), static_cast<Int>(v.size()));
  ASSERT_EQ(toVector(s), v);
}

}  // namespace

TEST(Seq, SplitAtEveryPositionAndConcatenateBack) {
  for (Int n = 0; n <= 40; ++n) {
    Seq<Int> s = build(0, n, static_cast<unsigned>(n));
    std::vector<Int> v = iota(0, n);
    expectSame(s, v);
    // Positions -1 and n + 1 lie outside the sequence and must act like 0 and n, which the clamp
    // below models.
    for (Int i = -1; i <= n + 1; ++i) {
      auto [l, r] = splitAt(i, s);
      Int k = std::clamp<Int>(i, 0, n);
      expectSame(l, std::vector<Int>(v.begin(), v.begin() + k));
      expectSame(r, std::vector<Int>(v.begin() + k, v.end()));
      Seq<Int> back = append(l, r);
      expectSame(back, v);
    }
  }
}

TEST(Seq, ConcatenatesEveryPairOfSizes) {
  for (Int a = 0; a <= 24; ++a)
    for (Int b = 0; b <= 24; ++b) {
      Seq<Int> x = build(0, a, static_cast<unsigned>(a * 31 + b));
      // y starts at the value a, where x ends, so the joined sequence must be exactly 0 .. a+b-1.
      Seq<Int> y = build(a, b, static_cast<unsigned>(b * 17 + a));
      expectSame(append(x, y), iota(0, a + b));
    }
}

TEST(Seq, RandomOperationsAgainstVectorModelAndPersistence) {
  std::mt19937_64 g(20261217);
  Seq<Int> s;
  std::vector<Int> v;
  std::vector<std::pair<Seq<Int>, std::vector<Int>>> history;
  // Each value put in is fresh, so a lost, repeated or misplaced element cannot hide behind an
  // equal one.
  Int next = 0;
  for (int step = 0; step < 4000; ++step) {
    Int n = static_cast<Int>(v.size());
    switch (g() % 8) {
      case 0:
        s = cons(next, s);
        v.insert(v.begin(), next++);
        break;
      case 1:
      case 2:
        s = snoc(s, next);
        v.push_back(next++);
        break;
      case 3: {
        // Picks from -1 to n, so both out-of-range neighbours come up: for n = 3, g() % 5 - 1
        // gives -1 .. 3. An update out of range must leave s as it was, and the model is then left
        // alone too.
        Int i = n == 0 ? 0 : static_cast<Int>(g() % static_cast<std::uint64_t>(n + 2)) - 1;
        s = update(i, next, s);
        if (i >= 0 && i < n) v[static_cast<std::size_t>(i)] = next;
        ++next;
        break;
      }
      case 4: {  // split and keep one side
        // The modulus n + 1 allows i = n, so either side of the split can be empty, and an empty s
        // does not divide by zero.
        Int i = static_cast<Int>(g() % static_cast<std::uint64_t>(n + 1));
        auto [l, r] = splitAt(i, s);
        if (g() % 2) {
          s = l;
          v.resize(static_cast<std::size_t>(i));
        } else {
          s = r;
          v.erase(v.begin(), v.begin() + i);
        }
        break;
      }
      case 5: {  // append a random piece on either side
        Int m = static_cast<Int>(g() % 30);
        Seq<Int> piece = build(next, m, static_cast<unsigned>(g()));
        std::vector<Int> pv = iota(next, m);
        next += m;
        if (g() % 2) {
          s = append(s, piece);
          v.insert(v.end(), pv.begin(), pv.end());
        } else {
          s = append(piece, s);
          v.insert(v.begin(), pv.begin(), pv.end());
        }
        break;
      }
      case 6: {  // pop an end
        // This break leaves the switch, not the loop, so the comparison after it still runs.
        if (n == 0) break;
        if (g() % 2) {
          auto vl = viewl(s);
          ASSERT_TRUE(vl.has_value());
          // viewl puts the element first and the rest second; viewr has them the other way round.
          // The element is dereferenced to get its value.
          EXPECT_EQ(*vl->first, v.front());
          s = vl->second;
          v.erase(v.begin());
        } else {
          auto vr = viewr(s);
          ASSERT_TRUE(vr.has_value());
          EXPECT_EQ(*vr->second, v.back());
          s = vr->first;
          v.pop_back();
        }
        break;
      }
      case 7: {
        if (n == 0) break;
        Int i = static_cast<Int>(g() % static_cast<std::uint64_t>(n));
        EXPECT_EQ(index(s, i), v[static_cast<std::size_t>(i)]);
        EXPECT_EQ(lookup(i, s), Just(v[static_cast<std::size_t>(i)]));
        break;
      }
    }
    expectSame(s, v);
    // Steps 0, 97, 194 and so on up to 3977 are kept, 42 snapshots in all.
    if (step % 97 == 0) history.emplace_back(s, v);
  }
  // Old versions are checked only after all later operations, so a change made in place to a
  // shared part would show here.
  for (auto& [old, ov] : history) expectSame(old, ov);
}

TEST(Seq, OutOfRangeAccess) {
  Seq<Int> s{1, 2, 3};
  try {
    static_cast<void>(index(s, 3));
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "index: index 3 is out of range for length 3");
  }
  EXPECT_THROW(static_cast<void>(index(s, -1)), FatalError);
  EXPECT_THROW(static_cast<void>(index(Seq<Int>(), 0)), FatalError);
  EXPECT_FALSE(lookup(3, s).has_value());
  EXPECT_FALSE(lookupLazy(-1, s).has_value());
  EXPECT_EQ(update(3, 9, s), s);
  EXPECT_EQ(update(-1, 9, s), s);
  EXPECT_FALSE(viewl(Seq<Int>()).has_value());
  EXPECT_FALSE(viewr(Seq<Int>()).has_value());
}

TEST(Seq, TextForm) {
  EXPECT_EQ(show(Seq<Int>{1, 2, 3}), "fromList [1,2,3]");
  EXPECT_EQ(show(Seq<Int>()), "fromList []");
  EXPECT_EQ(show(Seq<Int>{-1}), "fromList [-1]");
  EXPECT_EQ(show(Seq<std::string>{"a"}), "fromList [\"a\"]");
  EXPECT_EQ(show(Just(Seq<Int>{1})), "Just (fromList [1])");
  EXPECT_EQ(show(Seq<Char>{U'a', U'b'}), "fromList \"ab\"");
}

TEST(Seq, Equality) {
  // Different seeds push in different orders, so equality must depend on the elements and not on
  // the shape of the tree.
  EXPECT_EQ(build(0, 30, 1), build(0, 30, 2));
  EXPECT_NE(build(0, 30, 1), build(0, 31, 1));
  EXPECT_NE(build(0, 30, 1), update(29, 0, build(0, 30, 1)));
  EXPECT_EQ(Seq<Int>(), Seq<Int>());
}

TEST(Seq, ElementsAreDeferred) {
  // One counter serves all three mappings below, so a single zero proves that none of them ran its
  // function.
  int calls = 0;
  Seq<Int> s = build(0, 50, 3);
  auto m = fmap(
      [&calls](Int x) {
        ++calls;
        return x * 2;
      },
      s);
  auto mi = mapWithIndex(
      [&calls](Int i, Int x) {
        ++calls;
        return i * 1000 + x;
      },
      s);
  auto z = zipWith(
      [&calls](Int a, Int b) {
        ++calls;
        return a - b;
      },
      s, m);
  Seq<Int> failing = update(7, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("boom"); }), s);
  auto w = fmap([](Int x) { return x + 1; }, failing);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m.size(), 50);
  EXPECT_EQ(z.size(), 50);
  EXPECT_EQ(index(m, 10), 20);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(index(mi, 4), 4004);
  // Forces element 3 of m as well, which is 3 * 2 = 6.
  EXPECT_EQ(index(z, 3), 3 - 6);
  EXPECT_EQ(index(w, 6), 7);
  // Element 7 of w fails only now, when its own source is forced; element 6 beside it was read
  // without trouble.
  EXPECT_THROW(static_cast<void>(index(w, 7)), std::runtime_error);
  EXPECT_TRUE(lookupLazy(7, w).has_value());  // the stored element, not evaluated
  EXPECT_EQ(index(adjust([](Int x) { return x + 100; }, 5, s), 5), 105);
}

TEST(Seq, ZipAndUnzip) {
  Seq<Int> a{1, 2, 3, 4};
  Seq<std::string> b{"x", "y", "z"};
  // The shorter input decides the length: 4 and 3 elements give 3 pairs, and the 4 in a is
  // dropped.
  auto z = zip(a, b);
  EXPECT_EQ(show(z), "fromList [(1,\"x\"),(2,\"y\"),(3,\"z\")]");
  auto [l, r] = unzip(z);
  EXPECT_EQ(l, (Seq<Int>{1, 2, 3}));
  EXPECT_EQ(r, (Seq<std::string>{"x", "y", "z"}));
  int calls = 0;
  auto [p, q] = unzipWith(
      [&calls](Int x) {
        ++calls;
        return std::pair<Int, Int>(x, -x);
      },
      a);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(index(q, 2), -3);
  EXPECT_EQ(index(p, 2), 3);
  EXPECT_EQ(calls, 1);  // both projections share one application
  EXPECT_EQ(zip(a, Seq<Int>()).size(), 0);
}

TEST(Seq, FoldsInOrder) {
  Seq<Int> s = build(1, 100, 9);
  EXPECT_EQ(foldl_([](std::string acc, Int x) { return acc + std::to_string(x % 10); }, std::string(), take(12, s)),
            "123456789012");
  // The right fold handles the last element first, so 5 is the first digit appended to the empty
  // accumulator.
  EXPECT_EQ(foldr_([](Int x, std::string acc) { return acc + std::to_string(x % 10); }, std::string(), take(5, s)),
            "54321");
  // The lazy right fold stops where f stops: only three elements are visited.
  int visited = 0;
  // Evaluates 1 + (2 + 3) = 6; at x = 3 the function returns without forcing the rest.
  Int r = foldr(
      [&visited](Int x, const Lazy<Int>& rest) -> Int {
        ++visited;
        return x >= 3 ? x : x + rest.force();
      },
      Lazy<Int>(0), s);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(toList(s).toVector(), toVector(s));
}

TEST(Seq, MillionElements) {
  const Int n = test_support::scaled(1000000);
  Seq<Int> s;
  // Multiples of 3 go to the front negated, the others to the back: after i = 5 the sequence is
  // -3, 0, 1, 2, 4, 5.
  for (Int i = 0; i < n; ++i) s = (i % 3 == 0) ? cons(-i, s) : snoc(s, i);
  EXPECT_EQ(s.size(), n);
  EXPECT_TRUE(s.valid());
  auto [l, r] = splitAt(n / 2 + 7, s);
  EXPECT_EQ(l.size() + r.size(), n);
  Seq<Int> back = append(r, l);
  // The halves are joined in swapped order, so the first element of back is the one at the split
  // point. That needs n / 2 + 7 < n, so n must be at least 15.
  EXPECT_EQ(index(back, 0), index(s, n / 2 + 7));
  EXPECT_EQ(index(update(n - 1, 42, back), n - 1), 42);
  Int total = foldl_([](Int a, Int x) { return a + x; }, Int{0}, s);
  Int expect = 0;
  for (Int i = 0; i < n; ++i) expect += (i % 3 == 0) ? -i : i;
  EXPECT_EQ(total, expect);
  Int count = 0;
  for (Int x : back) count += x != 0 ? 1 : 0;
  // Only i = 0 stores a zero, since negating 0 leaves it 0.
  EXPECT_EQ(count, n - 1);
  auto doubled = fmap([](Int x) { return 2 * x; }, s);
  EXPECT_EQ(index(doubled, n - 1), 2 * index(s, n - 1));
  auto zs = zip(s, doubled);
  EXPECT_EQ(zs.size(), n);
  // Through the lazy list and the interface defaults, without deep recursion.
  EXPECT_EQ(platform::length(toList(s)), n);
  EXPECT_EQ(sum(s), expect);
  // The largest value is the last i that is not a multiple of 3. For n = 1000000, n - 1 = 999999
  // is one and was stored negated, so the maximum is 999998.
  EXPECT_EQ(maximum(s), n - 1 - ((n - 1) % 3 == 0 ? 1 : 0));
}

using test_support::Log;
using test_support::record;

TEST(Seq, InterfaceTables) {
  Seq<Int> s = build(1, 6, 4);
  EXPECT_EQ(fmap([](Int x) { return x * x; }, s), (Seq<Int>{1, 4, 9, 16, 25, 36}));
  EXPECT_EQ(sum(s), 21);
  EXPECT_EQ(maximum(s), 6);
  EXPECT_EQ(length(s), 6);
  EXPECT_TRUE(elem(Int{4}, s));
  EXPECT_EQ(toList(s).toVector(), toVector(s));
  EXPECT_THROW(static_cast<void>(maximum(Seq<Int>())), FatalError);
  EXPECT_TRUE(null(Seq<Int>()));

  auto allJust = traverse([](Int x) { return Maybe<Int>(x + 1); }, s);
  ASSERT_TRUE(allJust.has_value());
  EXPECT_EQ(*allJust, (Seq<Int>{2, 3, 4, 5, 6, 7}));
  // A single empty result, here at x = 4, makes the whole traversal empty.
  auto oneNothing = traverse([](Int x) { return x == 4 ? Maybe<Int>() : Maybe<Int>(x); }, s);
  EXPECT_FALSE(oneNothing.has_value());

  // Each step logs x and returns -x, so the log shows the order of effects separately from the
  // results.
  auto st = traverse([](Int x) { return record(x, -x); }, s);
  auto [result, log] = runState(st, Log{});
  EXPECT_EQ(log, (Log{1, 2, 3, 4, 5, 6}));  // effects in order
  EXPECT_EQ(result, (Seq<Int>{-1, -2, -3, -4, -5, -6}));
}

TEST(Seq, DeepEvaluation) {
  int calls = 0;
  Seq<Int> s = fmap(
      [&calls](Int x) {
        ++calls;
        return x;
      },
      build(0, 20, 5));
  rnf(s);
  EXPECT_EQ(calls, 20);
  // The outer elements are plain sequences; the failure sits one level down, so it appears only if
  // rnf also evaluates the elements of the inner sequences.
  Seq<Seq<Int>> nested{Seq<Int>{1},
                       update(0, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("deep"); }), Seq<Int>{2})};
  EXPECT_THROW(rnf(nested), std::runtime_error);
}
