// The deferred value, the lazy list cell and the boxed vector's fmap against minimal versions
// written here (the floors). Each figure is the median over repetitions of the ratio of the two
// sides measured in the same repetition, the two sides alternating which runs first; times are
// processor time of the measuring thread; page faults of each side are printed; allocations are
// counted in a separate, untimed run.
//
//   floors_bench [repetitions] [threads]
//
// threads: 1 runs only the one-thread comparisons, 8 only the eight-thread ones; both by default
// (pin a one-thread run to one core and an eight-thread run to the cores it may use).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/types.hpp"
#include "platform/vector.hpp"

using namespace platform;

// ---- allocation counting (a thread-local count, the same on both sides) --------------------------

namespace {
thread_local long allocations = 0;
}
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

double threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}
long threadFaults() {
  rusage ru{};
  getrusage(RUSAGE_THREAD, &ru);
  return ru.ru_minflt + ru.ru_majflt;
}

struct Sample {
  double nsPerItem;
  double faultsPerRun;
};

// Runs body `runs` times on this thread: processor time per item and page faults per run.
Sample measure(const std::function<void()>& body, long items, int runs) {
  long f0 = threadFaults();
  double t0 = threadCpuNs();
  for (int r = 0; r < runs; ++r) body();
  double t1 = threadCpuNs();
  long f1 = threadFaults();
  return {(t1 - t0) / static_cast<double>(items * runs), static_cast<double>(f1 - f0) / runs};
}

// The same on `threads` threads at once: the mean over threads of each one's processor time per
// item; faults per run summed over the threads.
Sample measureOn(int threads, const std::function<void()>& body, long items, int runs) {
  if (threads == 1) return measure(body, items, runs);
  std::vector<Sample> out(static_cast<std::size_t>(threads));
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < threads; ++i)
    ts.emplace_back([&, i] {
      body();  // warm this thread's allocator cache
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      out[static_cast<std::size_t>(i)] = measure(body, items, runs);
    });
  for (auto& t : ts) t.join();
  Sample s{0, 0};
  for (const Sample& o : out) {
    s.nsPerItem += o.nsPerItem / threads;
    s.faultsPerRun += o.faultsPerRun;
  }
  return s;
}

long allocationsOf(const std::function<void()>& body) {
  long a0 = allocations;
  body();
  return allocations - a0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Comparison {
  const char* name;
  const char* goal;
  double limit;
  int threads;
  long items;  // per run of a body
  int runs;    // runs of a body per measurement
  std::function<void()> floor, ours;
};

void compare(const Comparison& c, int reps) {
  std::vector<double> ratios, floorNs, oursNs, floorFaults, oursFaults;
  c.floor();
  c.ours();
  for (int r = 0; r < reps; ++r) {
    Sample f{}, o{};
    if (r % 2 == 0) {
      f = measureOn(c.threads, c.floor, c.items, c.runs);
      o = measureOn(c.threads, c.ours, c.items, c.runs);
    } else {
      o = measureOn(c.threads, c.ours, c.items, c.runs);
      f = measureOn(c.threads, c.floor, c.items, c.runs);
    }
    ratios.push_back(o.nsPerItem / f.nsPerItem);
    floorNs.push_back(f.nsPerItem);
    oursNs.push_back(o.nsPerItem);
    floorFaults.push_back(f.faultsPerRun);
    oursFaults.push_back(o.faultsPerRun);
  }
  double af = static_cast<double>(allocationsOf(c.floor)) / static_cast<double>(c.items);
  double ao = static_cast<double>(allocationsOf(c.ours)) / static_cast<double>(c.items);
  double m = median(ratios);
  std::printf("%-44s threads %d  ratio %.2f (min %.2f max %.2f; goal %s%s)\n", c.name, c.threads, m,
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()), c.goal,
              c.limit > 1e8  ? ""
              : m <= c.limit ? ": met"
                             : ": NOT met");
  std::printf(
      "%-44s   ns/item floor %.1f ours %.1f; allocations/item floor %.2f ours %.2f; page faults/run floor %.0f ours "
      "%.0f\n",
      "", median(floorNs), median(oursNs), af, ao, median(floorFaults), median(oursFaults));
  std::fflush(stdout);
}

// ---- the floors -----------------------------------------------------------------------------------

// A minimal thunk: a heap cell with a function pointer, a state flag and the value.
struct MiniThunk {
  Int (*fn)(MiniThunk*);
  std::atomic<unsigned char> done;
  Int value;
  Int captured;
};
Int miniTwice(MiniThunk* t) { return t->captured * 2; }
[[gnu::noinline]] Int miniForce(MiniThunk* t) {
  if (!t->done.load(std::memory_order_acquire)) {
    t->value = t->fn(t);
    t->done.store(1, std::memory_order_release);
  }
  return t->value;
}

// The same made safe to force from several threads at once: claimed by a compare-and-swap (the
// least any at-most-once computation shared between threads needs), finished by a store.
[[gnu::noinline]] Int miniForceClaimed(MiniThunk* t) {
  unsigned char s = t->done.load(std::memory_order_acquire);
  if (s != 2) {
    if (s != 0 || !t->done.compare_exchange_strong(s, 1, std::memory_order_acquire)) std::abort();  // no waiting here
    t->value = t->fn(t);
    t->done.store(2, std::memory_order_release);
  }
  return t->value;
}

// A minimal lazy cons cell of an Int range: forced, it holds its head and an unforced next cell.
struct MiniCons {
  bool (*fn)(MiniCons*);  // computes the cell; false for the end
  bool done, nil;
  Int from, to;  // the captures
  Int head;
  MiniCons* tail;
};
bool miniRange(MiniCons* c);
MiniCons* miniRangeCell(Int from, Int to) {
  auto* c = new MiniCons{&miniRange, false, false, from, to, 0, nullptr};
  benchmark::DoNotOptimize(c);
  return c;
}
bool miniRange(MiniCons* c) {
  if (c->from > c->to) return false;
  c->head = c->from;
  c->tail = miniRangeCell(c->from + 1, c->to);
  return true;
}
[[gnu::noinline]] bool miniConsForce(MiniCons* c) {
  if (!c->done) {
    c->nil = !c->fn(c);
    c->done = true;
  }
  return !c->nil;
}

// One heap cell per element: a function pointer, a flag, the argument and the result.
struct MiniSlot {
  Int (*fn)(MiniSlot*);
  bool done;
  Int arg;
  Int value;
};
Int miniPlusOne(MiniSlot* s) { return s->arg + 1; }
[[gnu::noinline]] Int miniSlotForce(MiniSlot* s) {
  if (!s->done) {
    s->value = s->fn(s);
    s->done = true;
  }
  return s->value;
}

// The same in 24 bytes: the result takes the argument's room (as a deferred cell's value takes
// its captures').
struct MiniSlotShared {
  Int (*fn)(Int);
  bool done;
  Int argOrValue;
};
Int miniPlusOneOf(Int x) { return x + 1; }
[[gnu::noinline]] Int miniSlotSharedForce(MiniSlotShared* s) {
  if (!s->done) {
    s->argOrValue = s->fn(s->argOrValue);
    s->done = true;
  }
  return s->argOrValue;
}

[[gnu::noinline]] Int miniSlotForceClaimed(MiniSlot* s) {
  auto& flag = reinterpret_cast<std::atomic<bool>&>(s->done);
  if (!flag.load(std::memory_order_acquire)) {
    bool expected = false;
    if (!flag.compare_exchange_strong(expected, true, std::memory_order_acquire)) std::abort();  // no waiting here
    s->value = s->fn(s);
  }
  return s->value;
}

// A floor for fmap then sum: one cell per element made by make(x), each forced once and summed,
// then all freed.
template <class Cell, class Make>
void cellsThenSum(const std::vector<Int>& xs, Make make, Int (*force)(Cell*)) {
  std::vector<Cell*> slots;
  slots.reserve(xs.size());
  for (Int x : xs) {
    Cell* c = make(x);
    benchmark::DoNotOptimize(c);
    slots.push_back(c);
  }
  Int s = 0;
  for (Cell* c : slots) s += force(c);
  for (Cell* c : slots) delete c;
  benchmark::DoNotOptimize(s);
}

constexpr long kBatch = 10'000;
constexpr long kCells = 100'000;
constexpr long kVector = 1'000'000;

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 21;
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  const auto wanted = [only](int threads) { return only == 0 || only == threads; };
  // Freed memory stays with the allocator (both sides alike), so that repetitions after the first
  // measure allocation rather than the kernel mapping fresh pages; the faults are printed.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  std::printf("median of %d paired repetitions (sides alternate which runs first); processor time per thread\n", reps);

  // make + force + drop of one deferred Int.
  auto thunkFloor = [] {
    Int s = 0;
    for (Int i = 0; i < kBatch; ++i) {
      auto* t = new MiniThunk{&miniTwice, {0}, 0, i};
      benchmark::DoNotOptimize(t);
      s += miniForce(t);
      delete t;
    }
    benchmark::DoNotOptimize(s);
  };
  auto thunkOurs = [] {
    Int s = 0;
    for (Int i = 0; i < kBatch; ++i) {
      Lazy<Int> l = Lazy<Int>::defer([i] { return i * 2; });
      benchmark::DoNotOptimize(l);
      s += l.force();
    }
    benchmark::DoNotOptimize(s);
  };
  auto claimedFloor = [] {
    Int s = 0;
    for (Int i = 0; i < kBatch; ++i) {
      auto* t = new MiniThunk{&miniTwice, {0}, 0, i};
      benchmark::DoNotOptimize(t);
      s += miniForceClaimed(t);
      delete t;
    }
    benchmark::DoNotOptimize(s);
  };
  for (int threads : {1, 8})
    if (wanted(threads))
      compare({"Lazy<Int>: defer, force, drop", "<= 1.3x", 1.3, threads, kBatch, 20, thunkFloor, thunkOurs}, reps);
  for (int threads : {1, 8})
    if (wanted(threads))
      compare({"  the same against a thunk claimed by a CAS", "(no goal)", 1e9, threads, kBatch, 20, claimedFloor,
               thunkOurs},
              reps);
  if (!wanted(1)) return 0;

  // A list of Ints built and walked to its end (the walk frees the cells behind it).
  auto consFloor = [] {
    Int s = 0;
    MiniCons* p = miniRangeCell(1, kCells);
    while (miniConsForce(p)) {
      s += p->head;
      MiniCons* next = p->tail;
      delete p;
      p = next;
    }
    delete p;
    benchmark::DoNotOptimize(s);
  };
  auto consOurs = [] {
    Int s = foldl_([](Int a, Int x) { return a + x; }, Int{0}, enumFromTo(1, kCells));
    benchmark::DoNotOptimize(s);
  };
  compare({"List<Int> cell (enumFromTo, foldl_)", "<= 2x", 2.0, 1, kCells, 5, consFloor, consOurs}, reps);

  // fmap (+1) over a boxed vector of a million Ints, then the sum.
  Vector<Int> input = Vector<Int>::generate(kVector, [](Int i) { return i; });
  for (Int i = 0; i < kVector; ++i) benchmark::DoNotOptimize(index(input, i));
  std::vector<Int> plain(static_cast<std::size_t>(kVector));
  for (Int i = 0; i < kVector; ++i) plain[static_cast<std::size_t>(i)] = i;
  auto newMiniSlot = [](Int x) { return new MiniSlot{&miniPlusOne, false, x, 0}; };
  auto fmapFloor = [&plain, newMiniSlot] { cellsThenSum<MiniSlot>(plain, newMiniSlot, miniSlotForce); };
  auto fmapOurs = [&input] {
    Vector<Int> out = Functor<VectorF>::fmap([](Int x) { return x + 1; }, input);
    Int s = 0;
    for (Int x : out) s += x;
    benchmark::DoNotOptimize(s);
  };
  auto fmapClaimed = [&plain, newMiniSlot] { cellsThenSum<MiniSlot>(plain, newMiniSlot, miniSlotForceClaimed); };
  auto fmapShared = [&plain] {
    cellsThenSum<MiniSlotShared>(
        plain,
        [](Int x) {
          return new MiniSlotShared{&miniPlusOneOf, false, x};
        },
        miniSlotSharedForce);
  };
  compare({"Vector<Int> fmap then sum (1e6)", "<= 1.3x", 1.3, 1, kVector, 1, fmapFloor, fmapOurs}, reps);
  compare({"  the same against 24-byte cells", "(no goal)", 1e9, 1, kVector, 1, fmapShared, fmapOurs}, reps);
  compare({"  the same against cells claimed by a CAS", "(no goal)", 1e9, 1, kVector, 1, fmapClaimed, fmapOurs}, reps);
  return 0;
}
