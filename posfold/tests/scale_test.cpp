// A long vector (a million elements in the plain build) on a thread with a small stack: every
// indexed walk loops.
#include <Data/Functor/WithIndex/Instances.hpp>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include <platform/identity.hpp>

#include "posfold_support.hpp"
#include "scale.hpp"
#include "small_stack.hpp"

namespace {

using platform::Int;
using platform::Lazy;
using platform::Vector;
using posfold_test::Sum;
using VT = platform::TraversableWithIndex<platform::VectorF>;

// Walks a long vector with the indexed folds, imap and itraverse on a thread with a small stack,
// where one stack frame per element could overflow. Each element equals its own index, so the
// expected results have closed forms.
TEST(VectorIndexed, LongVectorOnASmallStack) {
  const Int n = test_support::scaled(1'000'000);
  // For n = 1,000,000 this is 499,999,500,000.
  const Int total = n * (n - 1) / 2;
  test_support::onSmallStack(1 << 20, [&] {
    std::vector<Int> xs(static_cast<std::size_t>(n));
    for (Int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
    const Vector<Int> v = Vector<Int>::fromStdVector(xs);
    EXPECT_EQ(VT::ifoldl_([](Int i, Int a, Int x) { return a + i + x; }, Int{0}, v), 2 * total);
    // Index and element cancel at each step, so any mismatch between them leaves a nonzero result.
    EXPECT_EQ(VT::ifoldr_([](Int i, Int x, Int a) { return a + i - x; }, Int{0}, v), 0);
    EXPECT_EQ(VT::ifoldMap([](Int i, Int) { return Sum{i}; }, v).v, total);
    EXPECT_EQ(VT::ifoldMap_([](Int i, Int) { return Sum{i}; }, v).v, total);
    EXPECT_EQ(VT::ifoldr([](Int i, Int, const Lazy<Int>& rest) { return i + rest.force(); }, Lazy<Int>(0), v), total);
    // The State context numbers the elements as it meets them.
    auto numbered = VT::itraverse(
        [](Int i, Int x) {
          // Since x equals i, the stored value is just the counter s. It matches the position only
          // if the effects run from the front.
          return platform::State<Int, Int>{[i, x](Int s) { return std::pair<Int, Int>(x - i + s, s + 1); }};
        },
        v);
    auto [w, count] = platform::runState(numbered, 0);
    EXPECT_EQ(count, n);
    EXPECT_EQ(w.size(), n);
    EXPECT_EQ(w[n - 1], n - 1);
    EXPECT_EQ(VT::imap([](Int i, Int x) { return i * x; }, v)[n - 1], (n - 1) * (n - 1));
  });
}

}  // namespace
