/*
 * Checks unboxed vectors: slices that view their parent's storage, range errors with their exact
 * messages, equality, show, and the builder, concat and map. Failing calls sit in try blocks so
 * that the message can be compared; a call that does not throw is recorded and the loop goes on.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/error.hpp"
#include "platform/show.hpp"
#include "platform/unboxed.hpp"

using namespace platform;

TEST(Unboxed, SlicesShareStorageAndCheckBounds) {
  UVector<Int> v = UVector<Int>::generate(6, [](Int i) { return i * 10; });
  UVector<Int> s = v.slice(2, 3);
  EXPECT_EQ(s, (UVector<Int>{20, 30, 40}));
  EXPECT_TRUE(s.sharesStorageWith(v));
  EXPECT_EQ(s.data(), v.data() + 2);
  // An empty slice may start at the very end, 6 for length 6; a start of 7 is refused even for no
  // elements.
  EXPECT_EQ(v.slice(6, 0).size(), 0);
  EXPECT_EQ(s.index(2), 40);

  struct Case {
    Int start, n;
    const char* message;
  };
  for (const Case& c : {Case{4, 3, "unboxed::Vector::slice: 3 elements from 4 are out of range for length 6"},
                        Case{-1, 1, "unboxed::Vector::slice: 1 elements from -1 are out of range for length 6"},
                        Case{2, -3, "unboxed::Vector::slice: -3 elements from 2 are out of range for length 6"},
                        Case{7, 0, "unboxed::Vector::slice: 0 elements from 7 are out of range for length 6"}}) {
    try {
      (void)v.slice(c.start, c.n);
      ADD_FAILURE() << c.start << " " << c.n;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  // Index 3 would still land in v's storage, on the element 50, so the check has to use the
  // slice's length and not the parent's.
  for (Int i : {Int{-1}, Int{3}}) {
    try {
      (void)s.index(i);
      ADD_FAILURE() << i;
    } catch (const FatalError& e) {
      EXPECT_EQ(e.message(), "unboxed::Vector::index: index " + std::to_string(i) + " is out of range for length 3");
    }
  }
}

TEST(Unboxed, EqualityShowAndBuilder) {
  const double nan = std::nan("");
  // Elements are compared as numbers, not as bits: NaN differs from itself, and the two zeros are
  // equal though their sign bits differ.
  EXPECT_FALSE((UVector<double>{nan}) == (UVector<double>{nan}));
  EXPECT_TRUE((UVector<double>{0.0}) == (UVector<double>{-0.0}));
  EXPECT_FALSE((UVector<Int>{1, 2}) == (UVector<Int>{1}));
  EXPECT_EQ(show(UVector<Int>{0, -3, 255}), "[0,-3,255]");
  EXPECT_EQ(show(UVector<double>{1.5, -0.1}), "[1.5,-0.1]");
  EXPECT_EQ(show(UVector<Int>{}), "[]");

  unboxed::Builder<Int> b;
  for (Int i = 0; i < 100000; ++i) b.push(i);
  // freeze is called on an rvalue, so b is given up here and not used again.
  UVector<Int> big = std::move(b).freeze();
  ASSERT_EQ(big.size(), 100000);
  EXPECT_EQ(big[99999], 99999);
  EXPECT_EQ(unboxed::concat<Int>({UVector<Int>{1}, UVector<Int>{}, UVector<Int>{2, 3}}), (UVector<Int>{1, 2, 3}));
  EXPECT_EQ(unboxed::map<double>([](Int x) { return x / 2.0; }, UVector<Int>{1, 4}), (UVector<double>{0.5, 2.0}));
}
