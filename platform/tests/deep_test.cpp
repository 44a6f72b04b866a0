// Chains of deferred values far deeper than a thread's stack: forced, dropped and folded on the
// main thread and on a std::thread with its default stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <scale.hpp>

#include "platform/error.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/teardown.hpp"
#include "platform/types.hpp"

using namespace platform;

namespace {

using test_support::scaled;

// Past a million levels, forcing costs more memory than a test should take (about 200 bytes of
// stack and heap per level). Chains of deferred values that are only dropped, and walks, go ten
// times deeper. The sanitizer build takes a tenth of each.
constexpr Int kDeep = scaled(1'000'000);
constexpr Int kDeeper = scaled(10'000'000);

// Counts the objects alive, and the most ever alive at once.
struct Census {
  std::atomic<Int> live{0}, peak{0};
  void born() {
    Int now = ++live;
    for (Int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {
    }
  }
  void died() { --live; }
};

struct Tracked {
  explicit Tracked(Census* c, Int v) : census(c), value(v) { census->born(); }
  Tracked(const Tracked& o) : census(o.census), value(o.value) { census->born(); }
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { census->died(); }
  Census* census;
  Int value;
};

// Lazy k = Lazy (k - 1) + 1, Lazy 0 = bottom: forcing the last needs every one before it.
Lazy<Int> chain(Int n, Lazy<Int> bottom) {
  Lazy<Int> x = std::move(bottom);
  for (Int i = 0; i < n; ++i) x = Lazy<Int>::defer([x] { return x.force() + 1; });
  return x;
}

// [from ..], each element a ready Tracked value held by its cell.
List<Tracked> tracked(Census* c, Int from) {
  return List<Tracked>::cons(Lazy<Tracked>(Tracked(c, from)),
                             List<Tracked>::lazy([c, from] { return tracked(c, from + 1); }));
}

template <class F>
void onThread(F f) {
  std::thread t(f);
  t.join();
}

struct Shape {
  const char* name;
  std::function<void()> run;
};

const std::vector<Shape>& deepShapes() {
  static const std::vector<Shape> shapes = {
      {"forcing a chain of deferred values", [] { EXPECT_EQ(chain(kDeep, Int{0}).force(), kDeep); }},
      {"dropping a chain never forced",
       [] {
         Census c;
         {
           Lazy<Int> x = Int{0};
           for (Int i = 0; i < kDeeper; ++i)
             x = Lazy<Int>::defer([x, t = Tracked(&c, i)] { return x.force() + t.value; });
           EXPECT_EQ(c.live.load(), kDeeper);
         }
         EXPECT_EQ(c.live.load(), 0);
       }},
      {"left-nested appends: first element forced, then dropped",
       [] {
         List<Int> xs;
         for (Int i = 0; i < kDeep; ++i) xs = append(std::move(xs), List<Int>{i});
         EXPECT_EQ(xs.head(), 0);
         EXPECT_EQ(index(xs, 1), 1);
       }},
      {"left-nested appends never forced, dropped",
       [] {
         List<Int> xs;
         for (Int i = 0; i < kDeep; ++i) xs = append(std::move(xs), List<Int>{i});
       }},
      {"foldr whose function forces the rest",
       [] {
         Int sum = foldr<Int, Int>([](const Int& x, const Lazy<Int>& rest) { return x + rest.force(); }, Int{0},
                                   enumFromTo(1, kDeep));
         EXPECT_EQ(sum, kDeep * (kDeep + 1) / 2);
       }},
      {"foldr on an infinite list, stopping at element n",
       [] {
         List<Int> nats = enumFromTo(0, std::numeric_limits<Int>::max());
         Int found = foldr<Int, Int>([](const Int& x, const Lazy<Int>& rest) { return x == kDeep ? -x : rest.force(); },
                                     Int{0}, nats);
         EXPECT_EQ(found, -kDeep);
       }},
  };
  return shapes;
}

}  // namespace

TEST(Deep, EachShapeOnTheMainThread) {
  for (const Shape& s : deepShapes()) {
    SCOPED_TRACE(s.name);
    s.run();
  }
}

TEST(Deep, EachShapeOnAThreadWithItsDefaultStack) {
  for (const Shape& s : deepShapes()) {
    SCOPED_TRACE(s.name);
    onThread(s.run);
  }
}

// Deep down, a computation keeps its once-only, exception-keeping and loop-detecting rules.
TEST(Deep, FailuresDeepDownKeepTheirRules) {
  constexpr Int depth = 150'000;  // past what the main thread's stack holds
  int runs = 0;
  Lazy<Int> bottom = Lazy<Int>::defer([&runs]() -> Int {
    ++runs;
    throw std::runtime_error("bottom");
  });
  Lazy<Int> top = chain(depth, bottom);
  for (int i = 0; i < 2; ++i) {
    try {
      top.force();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "bottom");
    }
  }
  EXPECT_EQ(runs, 1);

  // The bottom needs the top: a loop, reported as on a shallow one.
  auto holder = std::make_shared<Lazy<Int>>(Int{0});
  Lazy<Int> needsTop = Lazy<Int>::defer([w = std::weak_ptr<Lazy<Int>>(holder)] { return w.lock()->force(); });
  *holder = chain(depth, needsTop);
  EXPECT_THROW(holder->force(), FatalError);
  onThread([&] { EXPECT_THROW(holder->force(), FatalError); });

  // Another thread that needs a value computed deep down on this one waits for it.
  std::atomic<bool> started{false}, release{false};
  Lazy<Int> slow = Lazy<Int>::defer([&] {
    started = true;
    while (!release.load()) std::this_thread::yield();
    return Int{7};
  });
  Lazy<Int> deepTop = chain(depth, slow);
  Int seen = 0;
  std::thread other([&] {
    while (!started.load()) std::this_thread::yield();
    seen = deepTop.force();
  });
  std::thread finisher([&] {
    while (!started.load()) std::this_thread::yield();
    release = true;
  });
  EXPECT_EQ(deepTop.force(), depth + 7);
  other.join();
  finisher.join();
  EXPECT_EQ(seen, depth + 7);
}

// Walks that consume a temporary list free the cells behind them: at most a few cells are
// alive at any time, however long the list.
TEST(Deep, WalksOverTemporariesFreeBehindThem) {
  struct Walk {
    const char* name;
    std::function<Int(Census*)> run;
    Int expected;
  };
  const Walk walks[] = {
      {"length", [](Census* c) { return length(take(kDeep, tracked(c, 1))); }, kDeep},
      {"index", [](Census* c) { return index(tracked(c, 0), kDeep).value; }, kDeep},
      {"foldl_",
       [](Census* c) {
         return foldl_([](Int a, const Tracked& t) { return a + t.value; }, Int{0}, take(kDeep, tracked(c, 1)));
       },
       kDeep * (kDeep + 1) / 2},
      {"toVector of a filter",
       [](Census* c) {
         return toVector(filter([](const Tracked& t) { return t.value % kDeep == 0; }, take(kDeep, tracked(c, 1))))
             .front()
             .value;
       },
       kDeep},
      {"drop", [](Census* c) { return drop(kDeep, tracked(c, 0)).head().value; }, kDeep},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.name);
    Census c;
    EXPECT_EQ(w.run(&c), w.expected);
    EXPECT_LE(c.peak.load(), 4);
    EXPECT_EQ(c.live.load(), 0);
  }
  EXPECT_EQ(length(enumFromTo(1, kDeeper)), kDeeper);
}

namespace {
// A node of a chain that hands its successor to the work list as it dies, and counts the
// deaths it sees and the deepest nesting of destructors.
struct ChainNode {
  std::shared_ptr<ChainNode> next;
  static inline int alive = 0, depth = 0, deepest = 0;
  ChainNode() { ++alive; }
  ~ChainNode() {
    ++depth;
    deepest = std::max(deepest, depth);
    using Work = platform::detail::Teardown<std::shared_ptr<ChainNode>>;
    Work::run([this](Work& w) { w.push(std::move(next)); });
    --alive;
    --depth;
  }
};
}  // namespace

// Dropping the head of a chain a million long frees every node with destructors nested two
// deep at most (the head's, and the one its loop is freeing); a part someone else still holds
// survives.
TEST(Deep, TeardownFreesChainsInALoop) {
  constexpr int kLength = scaled(1000000), kKept = 10;
  for (bool shareTail : {false, true}) {
    std::shared_ptr<ChainNode> kept;
    {
      auto head = std::make_shared<ChainNode>();
      ChainNode* last = head.get();
      for (int i = 1; i < kLength; ++i) {
        auto n = std::make_shared<ChainNode>();
        if (shareTail && i == kLength - kKept) kept = n;
        last->next = std::move(n);
        last = last->next.get();
      }
      ChainNode::deepest = 0;
    }
    EXPECT_EQ(ChainNode::deepest, 2) << shareTail;
    EXPECT_EQ(ChainNode::alive, shareTail ? kKept : 0) << shareTail;
    kept.reset();
    EXPECT_EQ(ChainNode::alive, 0);
  }
}
