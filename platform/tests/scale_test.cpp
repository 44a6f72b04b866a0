// Long values (a million elements or levels in the plain build): built, walked and freed in
// loops, without deepening the stack and without leaks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/bytestring.hpp"
#include "platform/json.hpp"
#include "platform/show.hpp"
#include "platform/vector.hpp"
#include "scale.hpp"

using namespace platform;

namespace {

using test_support::scaled;

TEST(Vector, LongVectors) {
  const Int n = scaled(1000000);
  MVector<Int> m = MVector<Int>::new_(0);
  m = m.grow(n);
  for (Int i = 0; i < n; ++i) m.write(i, Lazy<Int>(i));
  // Freezing comes after the last write to m, so nothing changes v once it is in use.
  Vector<Int> v = m.unsafeFreeze();
  Vector<Int> w = fmap([](Int x) { return x * 2; }, v);
  // Doubling 0 .. n-1 gives a sum of n * (n - 1): for n = 4, 0 + 2 + 4 + 6 = 12.
  EXPECT_EQ(foldl_([](Int a, Int x) { return a + x; }, Int(0), w), n * (n - 1));
  EXPECT_EQ(platform::length(toList(w)), n);
  EXPECT_EQ(Vector<Int>::fromList(toList(w)), w);
  auto t = traverse([](Int x) { return std::optional<Int>(x); }, v);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->size(), n);
  std::string s = show(slice(n - 2, 2, v));
  EXPECT_EQ(s, "[" + std::to_string(n - 2) + "," + std::to_string(n - 1) + "]");
}

TEST(Json, DeepNestingIsEncodedAndFreedWithoutRecursion) {
  using json::Value;
  const int n = static_cast<int>(scaled(1000000));
  Value v = Value::null();
  for (int i = 0; i < n; ++i) v = i % 2 ? Value::array({v}) : Value::object({{Text("k"), v}});
  // Each object level adds the 6 characters {"k":} and each array level the 2 of []. The loop
  // starts with an object at i = 0, so the formula needs an even n: for n = 2, [{"k":null}] has 2
  // + 6 + 4 = 12.
  EXPECT_EQ(json::encode(v).length(), static_cast<std::size_t>(n / 2 * 2 + n / 2 * 6 + 4));
}

TEST(Builder, LongChainsOfAppendsNeitherRecurseNorLeak) {
  const int n = static_cast<int>(scaled(1000000));
  Builder b;
  for (int i = 0; i < n; ++i) b += Builder::word8(static_cast<Word8>('0' + i % 10));
  EXPECT_EQ(b.toLazyByteString().length(), static_cast<std::size_t>(n));
  Builder r;
  // The loop above adds at the end; this one adds at the front, so the chain grows from its other
  // side.
  for (int i = 0; i < n; ++i) r = Builder::word8('x') + r;
  EXPECT_EQ(r.toStrict().size(), static_cast<std::size_t>(n));
}

}  // namespace
