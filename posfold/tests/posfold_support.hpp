// Helpers of the posfold tests: monoids that show how parts were combined.
#pragma once

#include <string>
#include <utility>

#include <platform/classes.hpp>
#include <platform/types.hpp>

namespace posfold_test {

using platform::Int;

// A combination that keeps its shape: "(a<>b)", with "e" for mempty. Not associative on
// purpose, so a result shows the order and nesting of the combinations.
struct Shape {
  std::string s;
  friend bool operator==(const Shape&, const Shape&) = default;
};
inline Shape leafShape(const std::string& s) { return Shape{s}; }

// Integer addition as a monoid.
struct Sum {
  Int v = 0;
  friend bool operator==(const Sum&, const Sum&) = default;
};

}  // namespace posfold_test

template <>
struct platform::Semigroup<posfold_test::Shape> {
  static posfold_test::Shape sappend(const posfold_test::Shape& a, const posfold_test::Shape& b) {
    return {"(" + a.s + "<>" + b.s + ")"};
  }
};
template <>
struct platform::Monoid<posfold_test::Shape> : platform::MonoidDefaults<posfold_test::Shape> {
  static posfold_test::Shape mempty() { return {"e"}; }
};
template <>
struct platform::Semigroup<posfold_test::Sum> {
  static posfold_test::Sum sappend(const posfold_test::Sum& a, const posfold_test::Sum& b) { return {a.v + b.v}; }
};
template <>
struct platform::Monoid<posfold_test::Sum> : platform::MonoidDefaults<posfold_test::Sum> {
  static posfold_test::Sum mempty() { return {}; }
};
