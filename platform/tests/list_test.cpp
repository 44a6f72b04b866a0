#include <gtest/gtest.h>
#include <scale.hpp>

#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/types.hpp"

using namespace platform;

using test_support::allocations;

namespace {

// Unbounded for every practical purpose; its elements are ready values.
List<Int> nats() { return enumFromTo(0, std::numeric_limits<Int>::max()); }

std::vector<Int> v(const List<Int>& xs) { return toVector(xs); }

}  // namespace

TEST(ListEdges, TakeDropBounds) {
  List<Int> xs{1, 2, 3};
  struct Case {
    Int n;
    std::vector<Int> take, drop;
  };
  for (const Case& c : {Case{-1, {}, {1, 2, 3}}, Case{0, {}, {1, 2, 3}}, Case{2, {1, 2}, {3}}, Case{3, {1, 2, 3}, {}},
                        Case{10, {1, 2, 3}, {}}}) {
    EXPECT_EQ(v(take(c.n, xs)), c.take) << c.n;
    EXPECT_EQ(v(drop(c.n, xs)), c.drop) << c.n;
  }
  EXPECT_TRUE(take(5, List<Int>()).null());
  EXPECT_TRUE(drop(5, List<Int>()).null());
  // On an infinite list.
  EXPECT_EQ(v(take(3, drop(1'000'000, nats()))), (std::vector<Int>{1'000'000, 1'000'001, 1'000'002}));
  EXPECT_EQ(index(nats(), 123'456), 123'456);
}

TEST(ListEdges, ZipWithStopsAtTheShorter) {
  auto add = [](Int a, Int b) { return a + b; };
  EXPECT_EQ(v(zipWith(add, List<Int>{1, 2, 3}, List<Int>{10, 20})), (std::vector<Int>{11, 22}));
  EXPECT_EQ(v(zipWith(add, List<Int>{}, nats())), std::vector<Int>{});
  EXPECT_EQ(v(zipWith(add, nats(), List<Int>{5, 5, 5})), (std::vector<Int>{5, 6, 7}));
  EXPECT_EQ(v(take(3, zipWith(add, nats(), nats()))), (std::vector<Int>{0, 2, 4}));
  // The combination is deferred per element.
  auto boom = zipWith(
      [](Int a, Int) -> Int {
        if (a == 1) throw std::runtime_error("1");
        return a;
      },
      List<Int>{0, 1, 2}, List<Int>{0, 0, 0});
  EXPECT_EQ(length(boom), 3);
  EXPECT_EQ(index(boom, 2), 2);
  EXPECT_THROW(static_cast<void>(index(boom, 1)), std::runtime_error);
  EXPECT_EQ(show(zip(List<Int>{1, 2, 3}, List<bool>{true})), "[(1,True)]");
}

TEST(ListEdges, InfiniteInputsStayLazy) {
  EXPECT_EQ(v(take(3, filter([](Int x) { return x % 1000 == 0; }, nats()))), (std::vector<Int>{0, 1000, 2000}));
  EXPECT_EQ(v(take(2, append(nats(), List<Int>{-1}))), (std::vector<Int>{0, 1}));
  EXPECT_EQ(v(take(4, append(List<Int>{9}, nats()))), (std::vector<Int>{9, 0, 1, 2}));
  EXPECT_EQ(v(take(5, concat(map([](Int n) { return replicate<Int>(n, n); }, nats())))),
            (std::vector<Int>{1, 2, 2, 3, 3}));
  EXPECT_EQ(v(replicate<Int>(0, 5)), std::vector<Int>{});
  EXPECT_EQ(v(replicate<Int>(-3, 5)), std::vector<Int>{});
  EXPECT_EQ(v(enumFromTo(3, 2)), std::vector<Int>{});
  // A filter that finds nothing in a long stretch walks it in a loop.
  EXPECT_EQ(v(take(1, filter([](Int x) { return x > 3'000'000; }, nats()))), (std::vector<Int>{3'000'001}));
}

TEST(ListEdges, ConversionsAndIteration) {
  std::deque<Int> d{4, 5, 6};
  std::list<std::string> l{"a", "b"};
  EXPECT_EQ(v(List<Int>::fromContainer(d)), (std::vector<Int>{4, 5, 6}));
  EXPECT_EQ(toVector(List<std::string>::fromContainer(l)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(v(List<Int>::fromIterators(d.rbegin(), d.rend())), (std::vector<Int>{6, 5, 4}));
  EXPECT_TRUE(List<Int>{}.null());
  EXPECT_EQ(v(fromVector(std::vector<Int>{})), std::vector<Int>{});

  // Range-for, including a temporary and early exit on an infinite list.
  Int sum = 0;
  for (Int x : take(4, nats())) sum += x;
  EXPECT_EQ(sum, 6);
  Int seen = 0;
  for (Int x : nats()) {
    if (x == 50) break;
    ++seen;
  }
  EXPECT_EQ(seen, 50);
  // Iterators of one list agree, and walking does not change the list.
  List<Int> xs{7, 8};
  auto it = xs.begin();
  EXPECT_EQ(*it, 7);
  ++it;
  EXPECT_EQ(*it, 8);
  ++it;
  EXPECT_TRUE(it == xs.end());
  EXPECT_EQ(v(xs), (std::vector<Int>{7, 8}));
  EXPECT_THROW(List<Int>().tail(), FatalError);
}

TEST(ListEdges, LongListsOfHeapValues) {
  // Every cell and element evaluated, elements owning heap memory: freed in a loop, no leak.
  {
    const Int n = test_support::scaled(2'000'000);
    List<std::string> xs = map([](Int i) { return std::to_string(i); }, enumFromTo(1, n));
    Int chars = 0, expected = 0;
    for (const std::string& s : xs) chars += static_cast<Int>(s.size());
    for (Int i = 1; i <= n; ++i) expected += static_cast<Int>(std::to_string(i).size());
    EXPECT_EQ(chars, expected);
    EXPECT_EQ(index(reverse(xs), 0), std::to_string(n));
  }
  // A list whose head is dropped while it is being walked frees as it goes.
  const Int m = test_support::scaled(3'000'000);
  Int last = 0;
  for (Int x : map([](Int i) { return i * 3; }, enumFromTo(1, m))) last = x;
  EXPECT_EQ(last, 3 * m);
  // One value repeated, walked far and dropped: nothing refers back, so nothing leaks.
  List<std::vector<Int>> reps = repeat<std::vector<Int>>(std::vector<Int>(8, 1));
  EXPECT_EQ(index(reps, test_support::scaled(1'000'000)).size(), 8u);
}

TEST(ListCells, OneAllocationPerCellBuiltInPlace) {
  // Allocations per cell of a list built and walked to its end: the deferred cell itself, plus
  // one deferred element where the operation computes elements.
  constexpr Int n = 10'000;
  struct Case {
    const char* name;
    std::function<Int()> walk;  // builds and walks n cells, returns the sum
    Int sum;
    double perCell;
  };
  auto sumOf = [](List<Int> xs) { return foldl_([](Int a, Int x) { return a + x; }, Int{0}, std::move(xs)); };
  const Int tri = n * (n + 1) / 2;
  for (const Case& c : {
           Case{"enumFromTo", [&] { return sumOf(enumFromTo(1, n)); }, tri, 1},
           Case{"take", [&] { return sumOf(take(n, nats())); }, tri - n, 2},
           Case{"replicate", [&] { return sumOf(replicate<Int>(n, 2)); }, 2 * n, 1},
           Case{"take repeat", [&] { return sumOf(take(n, repeat<Int>(3))); }, 3 * n, 2},
           Case{"append", [&] { return sumOf(append(enumFromTo(1, n / 2), enumFromTo(n / 2 + 1, n))); }, tri, 1.5},
           Case{"filter", [&] { return sumOf(filter([](Int x) { return x > 0; }, enumFromTo(1, n))); }, tri, 2},
           Case{"map", [&] { return sumOf(map([](Int x) { return x; }, enumFromTo(1, n))); }, tri, 3},
       }) {
    allocations = 0;
    EXPECT_EQ(c.walk(), c.sum) << c.name;
    const double per = static_cast<double>(allocations) / static_cast<double>(n);
    EXPECT_LE(per, c.perCell + 0.01) << c.name;
    EXPECT_GE(per, c.perCell - 0.01) << c.name;
  }
}

TEST(ListCells, LazyFromAListOrACell) {
  // lazy() takes a computation of a List (its first cell moved over when it holds it alone,
  // copied when shared) or of a cell.
  List<Int> shared{1, 2};
  auto fromShared = List<Int>::lazy([shared] { return shared; });
  auto fromFresh = List<Int>::lazy([] { return cons<Int>(5, List<Int>{6}); });
  auto fromCell = List<Int>::lazy([] { return List<Int>::consCell(7, List<Int>{8}); });
  auto fromNil = List<Int>::lazy([] { return List<Int>::nilCell(); });
  EXPECT_EQ(v(fromShared), (std::vector<Int>{1, 2}));
  EXPECT_EQ(v(shared), (std::vector<Int>{1, 2}));
  EXPECT_EQ(v(fromFresh), (std::vector<Int>{5, 6}));
  EXPECT_EQ(v(fromCell), (std::vector<Int>{7, 8}));
  EXPECT_TRUE(fromNil.null());
  // Still computed once, on first use, and kept.
  Int runs = 0;
  auto once = List<std::string>::lazy([&runs] {
    ++runs;
    return List<std::string>::consCell(std::string("x"), List<std::string>());
  });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(once.head(), "x");
  EXPECT_EQ(once.head(), "x");
  EXPECT_EQ(runs, 1);
}
