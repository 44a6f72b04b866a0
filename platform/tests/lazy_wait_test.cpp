// Threads waiting for a deferred value another thread computes: every waiter is woken by the
// end of the computation, and threads whose computations need each other get the loop error
// instead of waiting for ever. Also compiled into the ThreadSanitizer program.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/lazy.hpp"

namespace {

using platform::FatalError;
using platform::Lazy;

// Values 0..n-1 where value i needs value i + 1; the last needs value 0 when the ring is closed,
// and is a plain 100 otherwise. Each computation starts only once all have started, so that each
// thread holds its own value running before it asks for the next.
struct Ring {
  explicit Ring(int n) : started(0), values(static_cast<std::size_t>(n)) {}
  std::atomic<int> started;
  std::vector<std::optional<Lazy<int>>> values;
};

std::shared_ptr<Ring> makeRing(int n, bool closed) {
  auto ring = std::make_shared<Ring>(n);
  for (int i = 0; i < n; ++i)
    ring->values[static_cast<std::size_t>(i)] = Lazy<int>::defer([ring, i, n, closed] {
      ring->started.fetch_add(1);
      while (ring->started.load() < n) std::this_thread::yield();
      if (i + 1 == n && !closed) {
        // Let the others fall asleep waiting for this one.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return 100;
      }
      return **ring->values[static_cast<std::size_t>((i + 1) % n)] + 1;
    });
  return ring;
}

TEST(LazyWait, ThreadsThatNeedEachOtherGetTheLoopError) {
  struct Case {
    int threads;
    bool closed;
  };
  for (Case c : {Case{2, true}, Case{3, true}, Case{5, true}, Case{3, false}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, closed " << c.closed);
    std::shared_ptr<Ring> ring = makeRing(c.threads, c.closed);
    std::vector<std::string> seen(static_cast<std::size_t>(c.threads));
    std::vector<std::thread> ts;
    for (int i = 0; i < c.threads; ++i)
      ts.emplace_back([ring, i, &seen] {
        std::string& out = seen[static_cast<std::size_t>(i)];
        try {
          out = std::to_string(**ring->values[static_cast<std::size_t>(i)]);
        } catch (const FatalError& e) {
          out = e.what();
        }
      });
    for (auto& t : ts) t.join();
    for (int i = 0; i < c.threads; ++i)
      EXPECT_EQ(seen[static_cast<std::size_t>(i)],
                c.closed ? "a deferred value depends on itself" : std::to_string(100 + c.threads - 1 - i));
    // The error is kept: forcing again, from any thread, throws it again.
    if (c.closed) {
      EXPECT_THROW((void)**ring->values[0], FatalError);
    }
    ring->values.clear();
  }
}

TEST(LazyWait, EveryWaiterWokenWithoutATimeout) {
  // Many threads force one value per round; its computation ends after a varying spin, so that
  // waiters arrive just before, while and just after it finishes. A missed wake-up would leave a
  // thread asleep for good (waits have no timeout), and the test would not end.
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  auto runs = std::make_shared<std::atomic<int>>(0);
  std::vector<Lazy<long>> values;
  for (int r = 0; r < kRounds; ++r)
    values.push_back(Lazy<long>::defer([runs, r, spin = (r * 7919) % 2000]() -> long {
      runs->fetch_add(1);
      std::atomic<int> k{0};
      while (k.load(std::memory_order_relaxed) < spin) k.fetch_add(1, std::memory_order_relaxed);
      if (r % 5 == 0) throw std::runtime_error("kept");
      return r;
    }));
  std::atomic<long> sum{0}, caught{0};
  std::barrier sync(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&values, &sum, &caught, &sync] {
      for (const Lazy<long>& v : values) {
        sync.arrive_and_wait();
        try {
          sum += *v;
        } catch (const std::runtime_error&) {
          ++caught;
        }
      }
    });
  for (auto& t : ts) t.join();
  long expected = 0, failures = 0;
  for (int r = 0; r < kRounds; ++r) {
    if (r % 5 == 0)
      ++failures;
    else
      expected += r;
  }
  EXPECT_EQ(runs->load(), kRounds);
  EXPECT_EQ(sum.load(), expected * kThreads);
  EXPECT_EQ(caught.load(), failures * kThreads);
}

// Threads that pass it leave together: each spins (yielding after a while) for the last one.
class SpinBarrier {
 public:
  explicit SpinBarrier(int n) : n_(n) {}
  void arriveAndWait() {
    const int g = generation_.load();
    if (arrived_.fetch_add(1) + 1 == n_) {
      arrived_.store(0);
      generation_.fetch_add(1);
      return;
    }
    for (int i = 0; generation_.load() == g; ++i)
      if (i > 500) std::this_thread::yield();
  }

 private:
  const int n_;
  std::atomic<int> arrived_{0}, generation_{0};
};

TEST(LazyWait, CellsRacedByTheirMakerAndOthersRunOnce) {
  // A thread makes cells (claimed by it without an atomic instruction until another thread
  // forces one of them), then it and other threads force them all at once. Or the maker ends
  // first, and a thread started after it (which may take over its record) forces them with the
  // others.
  struct Case {
    int others;
    bool makerStays;
  };
  constexpr int kCells = 600;
  for (Case c : {Case{1, true}, Case{3, true}, Case{2, false}}) {
    SCOPED_TRACE(testing::Message() << c.others << " other threads, maker stays " << c.makerStays);
    auto runs = std::make_shared<std::vector<std::atomic<int>>>(kCells);
    std::vector<Lazy<int>> cells;
    std::atomic<long> sum{0};
    SpinBarrier sync(c.others + 1);
    auto forceAll = [&cells, &sum, &sync] {  // every thread forces each cell at the same moment
      sync.arriveAndWait();
      long s = 0;
      for (const Lazy<int>& cell : cells) {
        sync.arriveAndWait();
        s += *cell;
      }
      sum += s;
    };
    auto takeRecord = [] {
      (void)*Lazy<int>::defer([] { return 0; });  // the first claim gives a thread its record
      return platform::detail::onceOwner != nullptr;
    };
    std::vector<std::thread> ts;
    for (int t = 0; t < c.others; ++t) ts.emplace_back(forceAll);
    bool owned = false, successorOwned = true;
    std::thread maker([&, c] {
      owned = takeRecord();
      for (int i = 0; i < kCells; ++i)
        cells.push_back(Lazy<int>::defer([runs, i] {
          (*runs)[static_cast<std::size_t>(i)].fetch_add(1);
          return i * 3;
        }));
      if (c.makerStays) forceAll();
    });
    if (!c.makerStays) {
      maker.join();
      maker = std::thread([&] {
        successorOwned = takeRecord();
        forceAll();
      });
    }
    maker.join();
    for (auto& t : ts) t.join();
    EXPECT_TRUE(owned && successorOwned);
    for (int i = 0; i < kCells; ++i) EXPECT_EQ((*runs)[static_cast<std::size_t>(i)].load(), 1) << i;
    EXPECT_EQ(sum.load(), static_cast<long>(c.others + 1) * 3 * kCells * (kCells - 1) / 2);
  }
}

}  // namespace
