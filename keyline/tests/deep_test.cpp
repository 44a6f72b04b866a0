// A million keys with many deletes (a tenth under the sanitizers): every operation, fold,
// traversal and destructor works in loops or bounded recursion.
#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>
#include <Data/KeylineSet.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <platform/identity.hpp>

#include "scale.hpp"

namespace KS = Data::Keyline::Seq;
namespace KI = Data::Keyline::IntMap;
using platform::Int;
using platform::Lazy;

// The sum of the multiples of 3 below n (the keys the deletes keep; n - 1 is one of them).
constexpr Int kept3(Int n) { return 3 * ((n - 1) / 3) * ((n - 1) / 3 + 1) / 2; }
static_assert(kept3(1'000'000) == 166'666'833'333);

TEST(KeylineDeep, MillionKeysManyDeletes) {
  constexpr Int n = test_support::scaled(1'000'000);
  std::vector<std::pair<Int, Int>> xs;
  xs.reserve(n);
  for (Int i = 0; i < n; ++i) xs.emplace_back(i, i);
  auto m = KS::fromList(xs);
  // Delete every key not divisible by 3: holes pile up until compaction.
  Int compactions = 0;
  for (Int i = 0; i < n; ++i) {
    if (i % 3 == 0) continue;
    const Int before = m.slots().size();
    m = KS::remove(i, m);
    if (m.slots().size() < before) ++compactions;
  }
  EXPECT_EQ(KS::size(m), (n + 2) / 3);
  EXPECT_GE(compactions, 1);
  EXPECT_GE(m.liveCount(), m.slots().size() / 2);
  EXPECT_EQ(KS::at(m, n - 1), n - 1);

  EXPECT_EQ(KS::foldl_([](Int a, Int v) { return a + v; }, Int{0}, m), kept3(n));
  EXPECT_EQ(platform::length(KS::toList(m)), KS::size(m));
  EXPECT_EQ(platform::sum(m), kept3(n));
  EXPECT_EQ(platform::maximum(m), n - 1);
  EXPECT_EQ(platform::length(m), KS::size(m));
  // A lazy right fold that builds a list keeps the stack flat.
  auto back = KS::foldr(
      [](Int v, const Lazy<platform::List<Int>>& rest) {
        return platform::List<Int>::cons(Lazy<Int>(v), platform::List<Int>::lazy([rest] { return rest.force(); }));
      },
      platform::List<Int>(), m);
  EXPECT_EQ(platform::length(back), KS::size(m));

  // Each derived map is dropped before the next is built, to keep the peak memory down.
  {
    auto doubled = KS::map([](Int v) { return v * 2; }, m);
    EXPECT_EQ(KS::at(doubled, 3), 6);
    platform::rnf(doubled);
  }
  {
    auto traversed = KS::traverseWithKey([](Int, Int v) { return std::optional<Int>(v + 1); }, m);
    ASSERT_TRUE(traversed.has_value());
    EXPECT_EQ(KS::at(*traversed, n - 1), n);
  }
  {
    auto kept = KS::filter([](Int v) { return v % 2 == 0; }, m);
    EXPECT_EQ(KS::size(kept), (KS::size(m) + 1) / 2);
    auto joined = KS::unions(std::vector<decltype(m)>{kept, m});
    EXPECT_EQ(KS::size(joined), KS::size(m));
  }
  EXPECT_EQ(platform::show(KS::pack(m)).size(), platform::show(m).size());

  // Deleting everything else compacts all the way down.
  for (Int i = 0; i < n; i += 3) m = KS::remove(i, m);
  EXPECT_TRUE(KS::null(m));
  EXPECT_LE(m.slots().size(), 1);
}

TEST(KeylineDeep, MillionElementSetAndUnits) {
  constexpr Int n = test_support::scaled(1'000'000);
  std::vector<Int> xs;
  for (Int i = 0; i < n; ++i) xs.push_back(n - i);
  auto s = Data::KeylineSet::fromList(xs);
  EXPECT_EQ(Data::KeylineSet::size(s), n);
  EXPECT_EQ(platform::length(Data::KeylineSet::toList(s)), n);
  // units is infinite and frees the cells walked.
  EXPECT_EQ(platform::length(platform::take(n, Data::KeylineSet::units())), n);
}

TEST(KeylineDeep, MillionKeysManyDeletesIntMapVariant) {
  constexpr Int n = test_support::scaled(1'000'000);
  std::vector<std::pair<Int, Int>> xs;
  xs.reserve(n);
  for (Int i = 0; i < n; ++i) xs.emplace_back(i, i);
  auto m = KI::fromList(xs);
  for (Int i = 0; i < n; ++i)
    if (i % 3 != 0) m = KI::remove(i, m);
  EXPECT_EQ(KI::size(m), (n + 2) / 3);
  EXPECT_EQ(KI::at(m, n - 1), n - 1);
  EXPECT_EQ(KI::foldl_([](Int a, Int v) { return a + v; }, Int{0}, m), kept3(n));
  EXPECT_EQ(platform::length(KI::toList(m)), KI::size(m));
  EXPECT_EQ(platform::maximum(m), n - 1);
  {
    auto doubled = KI::map([](Int v) { return v * 2; }, m);
    EXPECT_EQ(KI::at(doubled, 3), 6);
    platform::rnf(doubled);
  }
  {
    auto traversed = KI::traverseWithKey([](Int, Int v) { return std::optional<Int>(v + 1); }, m);
    ASSERT_TRUE(traversed.has_value());
    EXPECT_EQ(KI::at(*traversed, n - 1), n);
  }
  {
    auto joined = KI::unions(std::vector<decltype(m)>{KI::filter([](Int v) { return v % 2 == 0; }, m), m});
    EXPECT_EQ(KI::size(joined), KI::size(m));
  }
  EXPECT_EQ(platform::show(m).size(), platform::show(KI::unions(std::vector<decltype(m)>{m})).size());
  for (Int i = 0; i < n; i += 3) m = KI::remove(i, m);
  EXPECT_TRUE(KI::null(m));
  EXPECT_EQ(m.lastOrderKey(), KI::emptyOrderKey + n);
}
