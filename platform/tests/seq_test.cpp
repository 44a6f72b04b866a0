#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/seq.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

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
    bool front = lo > 0 && (hi == n || g() % 2 == 0);
    if (front) s = s.cons(v[--lo]);
    else s = s.snoc(v[hi++]);
  }
  return s;
}

void expectSame(const Seq<Int>& s, const std::vector<Int>& v) {
  ASSERT_TRUE(s.valid());
  ASSERT_EQ(s.length(), static_cast<Int>(v.size()));
  ASSERT_EQ(s.toVector(), v);
}

}  // namespace

TEST(Seq, SplitAtEveryPositionAndConcatenateBack) {
  for (Int n = 0; n <= 40; ++n) {
    Seq<Int> s = build(0, n, static_cast<unsigned>(n));
    std::vector<Int> v = iota(0, n);
    expectSame(s, v);
    for (Int i = -1; i <= n + 1; ++i) {
      auto [l, r] = s.splitAt(i);
      Int k = std::clamp<Int>(i, 0, n);
      expectSame(l, std::vector<Int>(v.begin(), v.begin() + k));
      expectSame(r, std::vector<Int>(v.begin() + k, v.end()));
      Seq<Int> back = l.append(r);
      expectSame(back, v);
    }
  }
}

TEST(Seq, ConcatenatesEveryPairOfSizes) {
  for (Int a = 0; a <= 24; ++a)
    for (Int b = 0; b <= 24; ++b) {
      Seq<Int> x = build(0, a, static_cast<unsigned>(a * 31 + b));
      Seq<Int> y = build(a, b, static_cast<unsigned>(b * 17 + a));
      expectSame(x.append(y), iota(0, a + b));
    }
}

TEST(Seq, RandomOperationsAgainstVectorModelAndPersistence) {
  std::mt19937_64 g(20261217);
  Seq<Int> s;
  std::vector<Int> v;
  std::vector<std::pair<Seq<Int>, std::vector<Int>>> history;
  Int next = 0;
  for (int step = 0; step < 4000; ++step) {
    Int n = static_cast<Int>(v.size());
    switch (g() % 8) {
      case 0:
        s = s.cons(next);
        v.insert(v.begin(), next++);
        break;
      case 1:
      case 2:
        s = s.snoc(next);
        v.push_back(next++);
        break;
      case 3: {
        Int i = n == 0 ? 0 : static_cast<Int>(g() % static_cast<std::uint64_t>(n + 2)) - 1;
        s = s.update(i, next);
        if (i >= 0 && i < n) v[static_cast<std::size_t>(i)] = next;
        ++next;
        break;
      }
      case 4: {  // split and keep one side
        Int i = static_cast<Int>(g() % static_cast<std::uint64_t>(n + 1));
        auto [l, r] = s.splitAt(i);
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
          s = s.append(piece);
          v.insert(v.end(), pv.begin(), pv.end());
        } else {
          s = piece.append(s);
          v.insert(v.begin(), pv.begin(), pv.end());
        }
        break;
      }
      case 6: {  // pop an end
        if (n == 0) break;
        if (g() % 2) {
          auto vl = s.viewl();
          ASSERT_TRUE(vl.has_value());
          EXPECT_EQ(*vl->first, v.front());
          s = vl->second;
          v.erase(v.begin());
        } else {
          auto vr = s.viewr();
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
        EXPECT_EQ(s.index(i), v[static_cast<std::size_t>(i)]);
        EXPECT_EQ(*s.lookup(i).value(), v[static_cast<std::size_t>(i)]);
        break;
      }
    }
    expectSame(s, v);
    if (step % 97 == 0) history.emplace_back(s, v);
  }
  for (auto& [old, ov] : history) expectSame(old, ov);
}

TEST(Seq, OutOfRangeAccess) {
  Seq<Int> s{1, 2, 3};
  try {
    s.index(3);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "index out of bounds in call to: Seq.index 3");
  }
  EXPECT_THROW(s.index(-1), FatalError);
  EXPECT_THROW(Seq<Int>().index(0), FatalError);
  EXPECT_FALSE(s.lookup(3).has_value());
  EXPECT_EQ(s.update(3, 9), s);
  EXPECT_EQ(s.update(-1, 9), s);
  EXPECT_FALSE(Seq<Int>().viewl().has_value());
  EXPECT_FALSE(Seq<Int>().viewr().has_value());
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
  EXPECT_EQ(build(0, 30, 1), build(0, 30, 2));
  EXPECT_NE(build(0, 30, 1), build(0, 31, 1));
  EXPECT_NE(build(0, 30, 1), build(0, 30, 1).update(29, 0));
  EXPECT_EQ(Seq<Int>(), Seq<Int>());
}

TEST(Seq, ElementsAreDeferred) {
  int calls = 0;
  Seq<Int> s = build(0, 50, 3);
  auto m = s.fmap([&calls](Int x) {
    ++calls;
    return x * 2;
  });
  auto mi = s.mapWithIndex([&calls](Int i, Int x) {
    ++calls;
    return i * 1000 + x;
  });
  auto z = zipWith(
      [&calls](Int a, Int b) {
        ++calls;
        return a - b;
      },
      s, m);
  Seq<Int> failing = s.update(7, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("boom"); }));
  auto w = failing.fmap([](Int x) { return x + 1; });
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(m.length(), 50);
  EXPECT_EQ(z.length(), 50);
  EXPECT_EQ(m.index(10), 20);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(mi.index(4), 4004);
  EXPECT_EQ(z.index(3), 3 - 6);
  EXPECT_EQ(w.index(6), 7);
  EXPECT_THROW(w.index(7), std::runtime_error);
  EXPECT_EQ(s.adjust([](Int x) { return x + 100; }, 5).index(5), 105);
}

TEST(Seq, ZipAndUnzip) {
  Seq<Int> a{1, 2, 3, 4};
  Seq<std::string> b{"x", "y", "z"};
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
  EXPECT_EQ(q.index(2), -3);
  EXPECT_EQ(p.index(2), 3);
  EXPECT_EQ(calls, 1);  // both projections share one application
  EXPECT_EQ(zip(a, Seq<Int>()).length(), 0);
}

TEST(Seq, FoldsInOrder) {
  Seq<Int> s = build(1, 100, 9);
  EXPECT_EQ(foldl_([](std::string acc, Int x) { return acc + std::to_string(x % 10); }, std::string(), s.take(12)),
            "123456789012");
  EXPECT_EQ(foldr_([](Int x, std::string acc) { return acc + std::to_string(x % 10); }, std::string(), s.take(5)),
            "54321");
  // The lazy right fold stops where f stops: only three elements are visited.
  int visited = 0;
  Int r = foldr(
      [&visited](Int x, const Lazy<Int>& rest) -> Int {
        ++visited;
        return x >= 3 ? x : x + rest.force();
      },
      Lazy<Int>(0), s);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(visited, 3);
  EXPECT_EQ(s.toList().toVector(), s.toVector());
}

TEST(Seq, MillionElements) {
  const Int n = 1000000;
  Seq<Int> s;
  for (Int i = 0; i < n; ++i) s = (i % 3 == 0) ? s.cons(-i) : s.snoc(i);
  EXPECT_EQ(s.length(), n);
  EXPECT_TRUE(s.valid());
  auto [l, r] = s.splitAt(n / 2 + 7);
  EXPECT_EQ(l.length() + r.length(), n);
  Seq<Int> back = r.append(l);
  EXPECT_EQ(back.index(0), s.index(n / 2 + 7));
  EXPECT_EQ(back.update(n - 1, 42).index(n - 1), 42);
  Int total = foldl_([](Int a, Int x) { return a + x; }, Int{0}, s);
  Int expect = 0;
  for (Int i = 0; i < n; ++i) expect += (i % 3 == 0) ? -i : i;
  EXPECT_EQ(total, expect);
  Int count = 0;
  for (Int x : back) count += x != 0 ? 1 : 0;
  EXPECT_EQ(count, n - 1);
  auto doubled = s.fmap([](Int x) { return 2 * x; });
  EXPECT_EQ(doubled.index(n - 1), 2 * s.index(n - 1));
  auto zs = zip(s, doubled);
  EXPECT_EQ(zs.length(), n);
  // Through the lazy list and the interface defaults, without deep recursion.
  EXPECT_EQ(platform::length(s.toList()), n);
  EXPECT_EQ(sum(s), expect);
  EXPECT_EQ(maximum(s), n - 1 - ((n - 1) % 3 == 0 ? 1 : 0));
}

namespace {
// An action that records x in the state and yields f's result.
using Log = std::vector<Int>;
State<Log, Int> record(Int x, Int result) {
  return {[x, result](Log s) {
    s.push_back(x);
    return std::pair<Int, Log>(result, std::move(s));
  }};
}
}  // namespace

TEST(Seq, InterfaceTables) {
  Seq<Int> s = build(1, 6, 4);
  EXPECT_EQ(fmap([](Int x) { return x * x; }, s), (Seq<Int>{1, 4, 9, 16, 25, 36}));
  EXPECT_EQ(sum(s), 21);
  EXPECT_EQ(maximum(s), 6);
  EXPECT_EQ(length(s), 6);
  EXPECT_TRUE(elem(Int{4}, s));
  EXPECT_EQ(toList(s).toVector(), s.toVector());
  EXPECT_THROW(maximum(Seq<Int>()), FatalError);
  EXPECT_TRUE(null(Seq<Int>()));

  auto allJust = traverse([](Int x) { return Maybe<Int>(x + 1); }, s);
  ASSERT_TRUE(allJust.has_value());
  EXPECT_EQ(*allJust, (Seq<Int>{2, 3, 4, 5, 6, 7}));
  auto oneNothing = traverse([](Int x) { return x == 4 ? Maybe<Int>() : Maybe<Int>(x); }, s);
  EXPECT_FALSE(oneNothing.has_value());

  auto st = traverse([](Int x) { return record(x, -x); }, s);
  auto [result, log] = runState(st, Log{});
  EXPECT_EQ(log, (Log{1, 2, 3, 4, 5, 6}));  // effects in order
  EXPECT_EQ(result, (Seq<Int>{-1, -2, -3, -4, -5, -6}));
}

TEST(Seq, DeepEvaluation) {
  int calls = 0;
  Seq<Int> s = build(0, 20, 5).fmap([&calls](Int x) {
    ++calls;
    return x;
  });
  rnf(s);
  EXPECT_EQ(calls, 20);
  Seq<Seq<Int>> nested{Seq<Int>{1}, Seq<Int>{2}.update(0, Lazy<Int>::defer([]() -> Int { throw std::runtime_error("deep"); }))};
  EXPECT_THROW(rnf(nested), std::runtime_error);
}
