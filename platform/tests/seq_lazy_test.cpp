// Seq::lazy: a sequence whose structure is computed when first used.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include <scale.hpp>
#include "platform/seq.hpp"

namespace {

using platform::Int;
using platform::Seq;

Seq<Int> failing() {
  return Seq<Int>::lazy([]() -> Seq<Int> { throw std::runtime_error("boom"); });
}

std::vector<Int> elems(const Seq<Int>& s) { return std::vector<Int>(s.begin(), s.end()); }

TEST(SeqLazy, BuiltOnceWhenFirstUsed) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  const Seq<Int> s = Seq<Int>::lazy([runs] {
    ++*runs;
    return Seq<Int>{1, 2, 3};
  });
  const Seq<Int> copy = s;
  EXPECT_EQ(*runs, 0);
  EXPECT_EQ(copy.size(), 3);
  EXPECT_EQ(elems(s), (std::vector<Int>{1, 2, 3}));
  EXPECT_EQ(*runs, 1);
  EXPECT_TRUE(s.valid());
}

// Every operation on it uses the computed structure; a copy held elsewhere is never changed by
// an update in place.
TEST(SeqLazy, OperationsSeeTheStructure) {
  auto make = [] { return Seq<Int>::lazy([] { return Seq<Int>{1, 2, 3}; }); };
  EXPECT_EQ(elems(platform::cons(Int{0}, make())), (std::vector<Int>{0, 1, 2, 3}));
  EXPECT_EQ(elems(platform::snoc(make(), Int{4})), (std::vector<Int>{1, 2, 3, 4}));
  EXPECT_EQ(elems(platform::append(make(), make())), (std::vector<Int>{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(platform::index(make(), 2), 3);
  EXPECT_EQ(elems(platform::update(1, Int{9}, make())), (std::vector<Int>{1, 9, 3}));
  EXPECT_EQ(elems(platform::splitAt(1, make()).second), (std::vector<Int>{2, 3}));
  const Seq<Int> kept = make();
  Seq<Int> s = kept;
  s = platform::snoc(std::move(s), Int{4});
  s = platform::cons(Int{0}, std::move(s));
  EXPECT_EQ(elems(s), (std::vector<Int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(elems(kept), (std::vector<Int>{1, 2, 3}));
  Seq<Int> moved = make();
  Seq<Int> to = std::move(moved);
  EXPECT_EQ(to.size(), 3);
}

TEST(SeqLazy, FailureRaisedByEveryUse) {
  Seq<Int> s;
  EXPECT_NO_THROW(s = failing());
  EXPECT_THROW((void)s.size(), std::runtime_error);
  EXPECT_THROW((void)s.empty(), std::runtime_error);
  EXPECT_THROW((void)platform::snoc(s, Int{1}), std::runtime_error);
  EXPECT_THROW((void)platform::snoc(failing(), Int{1}), std::runtime_error);
}

// A long chain of sequences each built from the one before is forced, and another dropped
// unforced, without overflowing the stack.
TEST(SeqLazy, LongChain) {
  const Int n = test_support::scaled(1000000);
  auto chain = [](Int len) {
    Seq<Int> s{0};
    for (Int i = 1; i < len; ++i) s = Seq<Int>::lazy([s, i] { return platform::snoc(s, i); });
    return s;
  };
  { const Seq<Int> dropped = chain(n); }
  const Seq<Int> s = chain(n);
  EXPECT_EQ(s.size(), n);
  EXPECT_EQ(platform::index(s, n - 1), n - 1);
}

}  // namespace
