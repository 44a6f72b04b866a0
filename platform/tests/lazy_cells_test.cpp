// The deferred value's cell: over-aligned captures and values, and the last handle's free of a
// computed cell (leaks and double frees show under the sanitizers).
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/lazy.hpp"
#include "platform/types.hpp"

using platform::Int;
using platform::Lazy;

namespace {

struct alignas(64) Wide {
  Int x;
};

bool aligned64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

TEST(LazyCells, OverAlignedCapturesAndValues) {
  Wide w{21};
  Lazy<Int> a = Lazy<Int>::defer([w] { return aligned64(&w) ? w.x * 2 : Int{-1}; });
  EXPECT_EQ(a.force(), 42);

  Lazy<Wide> b = Lazy<Wide>::defer([w] { return Wide{w.x + 1}; });
  Lazy<Wide> c = b;
  EXPECT_EQ(c->x, 22);
  EXPECT_EQ(&b.force(), &c.force());
  EXPECT_TRUE(aligned64(&b.force()));
}

// A value whose move may throw keeps room of its own beside the captures.
struct ThrowingMove {
  std::string s;
  ThrowingMove(std::string x) : s(std::move(x)) {}
  ThrowingMove(ThrowingMove&& o) noexcept(false) : s(std::move(o.s)) {}
};

TEST(LazyCells, CapturesBesideAValueThatMayThrowWhenMoved) {
  const std::string big(100, 'x');
  Lazy<ThrowingMove> a = Lazy<ThrowingMove>::defer([big] { return ThrowingMove(big + "!"); });
  Lazy<ThrowingMove> b = Lazy<ThrowingMove>::defer([big]() -> ThrowingMove { throw std::runtime_error(big); });
  EXPECT_EQ(a->s, big + "!");
  EXPECT_THROW((void)b.force(), std::runtime_error);
  EXPECT_THROW((void)b.force(), std::runtime_error);
  Lazy<std::string> c = Lazy<std::string>::defer([big] { return big + "?"; });
  EXPECT_EQ(*c, big + "?");
}

TEST(LazyCells, LastHandleFreesComputedAndFailedCells) {
  constexpr int kThreads = 8;
  std::vector<Lazy<Int>> values;
  for (Int i = 0; i < 64; ++i)
    values.push_back(Lazy<Int>::defer([i]() -> Int {
      if (i % 4 == 0) throw std::runtime_error("odd one");
      return i * 3;
    }));
  std::vector<std::thread> ts;
  std::vector<Int> sums(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([copies = values, &sum = sums[static_cast<std::size_t>(t)]]() mutable {
      for (Lazy<Int>& l : copies) try {
          sum += l.force();
        } catch (const std::runtime_error&) {
          sum -= 1;
        }
      copies.clear();  // these handles may be the last ones
    });
  values.clear();
  for (auto& t : ts) t.join();
  for (Int s : sums) EXPECT_EQ(s, 3 * (64 * 63 / 2 - 4 * (16 * 15 / 2)) - 16);
}

}  // namespace
