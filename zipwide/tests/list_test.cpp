// Alignment, zips and unzips of lists and non-empty lists.
#include <Data/Zipwide.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "zipwide_support.hpp"

namespace {

using namespace Data::Zipwide;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::NonEmpty;
using zwtest::render;
using zwtest::throwing;

using L = List<Int>;

TEST(ListAlign, Table) {
  struct Case {
    std::vector<Int> xs, ys;
    std::string want;
  };
  const Case cases[] = {
      {{}, {}, "[]"},
      {{1, 2, 3}, {10}, "[These 1 10,This 2,This 3]"},
      {{1}, {10, 20}, "[These 1 10,That 20]"},
      {{1, 2}, {}, "[This 1,This 2]"},
      {{}, {10, 20}, "[That 10,That 20]"},
      {{1, 2}, {10, 20}, "[These 1 10,These 2 20]"},
  };
  for (const Case& c : cases) {
    L xs = platform::fromVector(c.xs), ys = platform::fromVector(c.ys);
    EXPECT_EQ(render(align(xs, ys)), c.want);
    EXPECT_EQ(render(align(xs, nil<platform::ListF, Int>())), render(align(xs, L())));
  }
}
}  // namespace
