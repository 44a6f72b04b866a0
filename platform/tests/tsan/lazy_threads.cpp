// Lazy and List shared between threads. Built with ThreadSanitizer as its own program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/types.hpp"

using namespace platform;

namespace {

template <class F>
void onThreads(int n, F f) {
  std::vector<std::thread> ts;
  std::atomic<bool> go{false};
  for (int i = 0; i < n; ++i)
    ts.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      f(i);
    });
  go = true;
  for (auto& t : ts) t.join();
}

}  // namespace

TEST(LazyThreads, OneComputationManyReaders) {
  for (int round = 0; round < 100; ++round) {
    std::atomic<int> runs{0};
    auto l = Lazy<std::string>::defer([&] {
      ++runs;
      std::this_thread::yield();
      return std::string(100, 'x');
    });
    std::atomic<std::size_t> total{0};
    onThreads(8, [&, l](int) {
      Lazy<std::string> mine = l;  // copies taken and dropped concurrently
      total += mine.force().size();
    });
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(total.load(), 800u);
  }
}

TEST(LazyThreads, KeptExceptionSeenByEveryThread) {
  std::atomic<int> runs{0}, caught{0};
  auto l = Lazy<int>::defer([&]() -> int {
    ++runs;
    throw std::runtime_error("once");
  });
  onThreads(8, [&](int) {
    try {
      l.force();
    } catch (const std::runtime_error&) {
      ++caught;
    }
  });
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(caught.load(), 8);
}

TEST(LazyThreads, SharedListWalkedConcurrently) {
  // Each element and each cell of the shared list is computed once, whatever thread gets there.
  std::atomic<int> computed{0};
  List<Int> xs = map(
      [&computed](Int x) {
        ++computed;
        return x * x;
      },
      enumFromTo(1, 20000));
  std::vector<Int> sums(6);
  onThreads(6, [&](int i) {
    Int s = 0;
    for (Int x : xs) s += x;
    sums[static_cast<std::size_t>(i)] = s;
  });
  const Int expected = Int{20000} * 20001 * 40001 / 6;
  for (Int s : sums) EXPECT_EQ(s, expected);
  EXPECT_EQ(computed.load(), 20000);
}

TEST(LazyThreads, SleepingWaitersWokenByTheEnd) {
  // Threads that arrive while a slow computation runs sleep until it ends, then all see its
  // result: a value, a kept exception, or a value needed again by a second computation.
  struct Case {
    bool throws;
    int waiters;
  };
  for (Case c : {Case{false, 1}, Case{false, 7}, Case{true, 1}, Case{true, 7}}) {
    std::atomic<int> runs{0}, seen{0}, caught{0};
    std::atomic<bool> started{false};
    auto l = Lazy<std::string>::defer([&, c]() -> std::string {
      ++runs;
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (c.throws) throw std::runtime_error("slow");
      return std::string(64, 'y');
    });
    auto after = Lazy<std::size_t>::defer([l] { return l.force().size() + 1; });
    onThreads(c.waiters + 1, [&](int i) {
      if (i > 0)
        while (!started.load()) std::this_thread::yield();
      try {
        if (i % 2)
          seen += static_cast<int>(after.force());
        else
          seen += static_cast<int>(l.force().size());
      } catch (const std::runtime_error&) {
        ++caught;
      }
    });
    EXPECT_EQ(runs.load(), 1);
    const int odd = (c.waiters + 1) / 2, even = c.waiters + 1 - odd;
    EXPECT_EQ(caught.load(), c.throws ? c.waiters + 1 : 0);
    EXPECT_EQ(seen.load(), c.throws ? 0 : odd * 65 + even * 64);
  }
}

// Waiting and cycles of waiting threads, under ThreadSanitizer too.
#include "../lazy_wait_test.cpp"
