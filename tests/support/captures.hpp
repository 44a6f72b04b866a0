// Helpers for the tests that deferred results own what they keep, and that iterators model the
// standard concepts: a function object whose state lives on the heap and dies with it, and the
// standard algorithms run over an iterator range.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// A function object holding `state` on the heap and calling g(state, args...). Passed as a
// temporary, it is destroyed when the call returns: a result that kept a reference to it (or to
// a copy on the callee's stack) reads freed memory, which the sanitizer reports, or a stale
// state, which changes the result.
template <class S, class G>
auto holding(S state, G g) {
  return [s = std::make_shared<const S>(std::move(state)), g](const auto&... xs) { return g(*s, xs...); };
}

// A named case: run() builds a result from temporaries only (every argument dropped when the
// call returns), forces all of it and returns its text form.
struct CaptureCase {
  std::string name;
  std::function<std::string()> run;
  std::string expected;
};

inline void runCaptureCases(const std::vector<CaptureCase>& cases) {
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
  }
}

// [first, last) holds exactly `want`, distinct values, in order: std::distance, std::equal and
// std::find agree with it, and iterators compare equal exactly at the same position.
template <class It, class T>
void expectWalk(It first, It last, const std::vector<T>& want) {
  using Ref = std::iter_reference_t<It>;
  EXPECT_EQ(std::distance(first, last), static_cast<std::ptrdiff_t>(want.size()));
  EXPECT_TRUE(std::equal(first, last, want.begin(), want.end(), [](Ref a, const T& b) { return a == Ref(b); }));
  for (std::size_t i = 0; i < want.size(); ++i) {
    It at = std::find(first, last, Ref(want[i]));
    EXPECT_EQ(std::distance(first, at), static_cast<std::ptrdiff_t>(i));
  }
  It a = first;
  It b = first;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(last == last);
  EXPECT_EQ(first == last, want.empty());
  for (std::size_t i = 0; i < want.size(); ++i) {
    It before = b++;
    EXPECT_TRUE(before == a);
    EXPECT_FALSE(b == a);
    ++a;
    EXPECT_TRUE(b == a);
  }
  EXPECT_TRUE(b == last);
}

}  // namespace test_support
