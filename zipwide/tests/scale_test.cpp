// Long inputs of each shape (a million elements in the plain build): built, consumed and dropped
// in loops, without deepening the stack.
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include <platform/foldable.hpp>
#include <platform/vector.hpp>

#include "scale.hpp"

namespace {

using namespace Data::Zipwide;
using platform::Int;
using platform::List;
using platform::ListF;
using platform::Vector;
using test_support::scaled;

using L = List<Int>;
using T = platform::These<Int, Int>;

TEST(ListScale, AlignZipAndUnzipOfLongLists) {
  const Int n = scaled(1000000);
  List<T> al = align(platform::enumFromTo(1, n), platform::enumFromTo(1, n / 2));
  Int these = 0, others = 0;
  for (const T& t : al) (t.isThese() ? these : others) += 1;
  EXPECT_EQ(these, n / 2);
  EXPECT_EQ(others, n / 2);
  EXPECT_EQ(platform::length(zip(platform::enumFromTo(1, n), platform::enumFromTo(1, n))), n);
  auto [as, bs] = unzip(zip(platform::enumFromTo(1, n), repeat<ListF>(Int{0})));
  EXPECT_EQ(platform::foldl_([](Int s, Int x) { return s + x; }, Int{0}, as), n * (n + 1) / 2);
  EXPECT_EQ(platform::length(bs), n);
  EXPECT_EQ(platform::length(lpadZip(platform::enumFromTo(1, n), platform::enumFromTo(1, n + 1))), n + 1);
}

// Long sources are folded in a loop, and a long lazy result is read without deepening the stack.
TEST(CrosswalkScale, LongLists) {
  using LL = List<L>;
  const Int n = scaled(1000000);
  LL rows = platform::map([](Int v) { return L{v, v}; }, platform::enumFromTo(Int{1}, n));
  LL cols = sequenceL(rows);
  Int total = 0, count = 0;
  for (const L& c : cols) {
    ++count;
    for (Int v : c) total += v;
  }
  EXPECT_EQ(count, 2);
  EXPECT_EQ(total, n * (n + 1));
  auto opt = sequenceL(platform::map([](Int v) { return std::optional<Int>(v); }, platform::enumFromTo(Int{1}, n)));
  ASSERT_TRUE(opt->has_value());
  EXPECT_EQ(platform::length(**opt), n);
}

TEST(VectorScale, LongVectors) {
  const Int n = scaled(1000000);
  std::vector<Int> xs(static_cast<std::size_t>(n));
  for (Int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
  const auto a = Vector<Int>::fromStdVector(xs);
  const auto b = Vector<Int>::fromStdVector(std::vector<Int>(xs.begin(), xs.begin() + n / 2));
  auto aligned = alignWith([](const T& t) { return t.hasThere() ? t.there() : -t.here(); }, a, b);
  auto indexed = ialignWith([](Int i, const T& t) { return i - (t.hasHere() ? t.here() : 0); }, b, a);
  auto zipped = zipWith([](Int x, Int y) { return x + y; }, a, b);
  ASSERT_EQ(aligned.size(), n);
  ASSERT_EQ(zipped.size(), n / 2);
  Int sum = 0;
  for (Int i = 0; i < n; ++i) sum += aligned[i] + indexed[i];
  for (Int i = 0; i < n / 2; ++i) sum += zipped[i];
  // aligned: the sum below n/2, minus the rest; indexed: the rest; zipped: twice the sum below n/2
  const Int low = (n / 2) * (n / 2 - 1) / 2;
  const Int all = n * (n - 1) / 2;
  EXPECT_EQ(sum, low - (all - low) + (all - low) + 2 * low);
  auto parts = unzip(zip(a, a));
  EXPECT_EQ(parts.second.force()[n - 1], n - 1);
}

}  // namespace
