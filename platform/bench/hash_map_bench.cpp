// The persistent hash map against std::unordered_map (the baseline) and tsl::ordered_map:
// building by insertion, inserting new keys into a map of n keys, lookup hits (in insertion order
// and in a shuffled order) and misses, hits one at a time (each key's position depending on the
// previous result: latency rather than throughput), delete and a full walk at 1e5 and 1e6 keys,
// and bytes per entry.
//
// Every benchmark is a pair: each iteration runs the baseline and the candidate on the same data,
// alternating which runs first, and times each with this thread's processor time; "ratio" is
// the median over the iterations of candidate / baseline. Page faults per key are printed for
// both sides. Allocations are counted only while measuring bytes.
//
// Hamt updates give up the old map (m = insert(k, v, std::move(m)): in place where unshared);
// HamtKeep updates through the copying form and keeps every old version alive until the timing
// ends (each update copies its path from the root; dropping the versions is not timed).
// HamtIter walks the map through its iterators instead of the callback walk. --multi-threaded:
// see main.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>
#include <tsl/ordered_map.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/hash_map.hpp"

using namespace platform;

namespace {
// Counted only while BM_Bytes measures, so that timed loops pay nothing for the counting.
std::atomic<bool> counting{false};
std::atomic<long long> liveBlocks{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  if (counting.load(std::memory_order_relaxed)) liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Distinct keys, the same keys in a shuffled order, and keys none of which is among them.
struct Keys {
  std::vector<Int> hit, shuffled, miss;
};
const Keys& keys(std::size_t n) {
  static std::map<std::size_t, Keys> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Keys k;
  std::uint64_t s = 42;
  for (std::size_t i = 0; i < n; ++i) k.hit.push_back(static_cast<Int>(splitmix(s) >> 1));
  for (std::size_t i = 0; i < n; ++i) k.miss.push_back(-1 - static_cast<Int>(splitmix(s) >> 2));
  k.shuffled = k.hit;
  std::shuffle(k.shuffled.begin(), k.shuffled.end(), std::mt19937_64(7));
  return cache[n] = std::move(k);
}

// ---- measuring ------------------------------------------------------------------------------

// This thread's processor time in nanoseconds, and its page faults.
double threadNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}
long faults() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt + u.ru_majflt;
}

struct Sample {
  double ns = 0;
  long faults = 0;
};
template <class F>
Sample timed(F&& f) {
  const long f0 = faults();
  const double t0 = threadNs();
  f();
  const double t1 = threadNs();
  return Sample{t1 - t0, faults() - f0};
}

struct Std;

// Runs the baseline's Op and the candidate's Op once per iteration, alternating which goes
// first. Each Op is built once (its setup untimed) and its run() gives the timed part and the
// number of keys it covered.
template <template <class> class Op, class Impl>
void BM_Pair(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  keys(n);
  std::optional<Op<Std>> base;
  std::optional<Op<Impl>> cand;
  base.emplace(n);
  cand.emplace(n);
  std::vector<double> ratios;
  Sample b, c;
  double perB = 0, perC = 0;
  bool candFirst = false;
  for (auto _ : state) {
    std::pair<Sample, double> x, y;
    if (candFirst) {
      y = cand->run();
      x = base->run();
    } else {
      x = base->run();
      y = cand->run();
    }
    candFirst = !candFirst;
    b.ns += x.first.ns;
    b.faults += x.first.faults;
    perB += x.second;
    c.ns += y.first.ns;
    c.faults += y.first.faults;
    perC += y.second;
    ratios.push_back((y.first.ns / y.second) / (x.first.ns / x.second));
  }
  std::sort(ratios.begin(), ratios.end());
  const std::size_t m = ratios.size();
  state.counters["ns_per_key"] = c.ns / perC;
  state.counters["base_ns_per_key"] = b.ns / perB;
  state.counters["ratio"] = m % 2 ? ratios[m / 2] : (ratios[m / 2 - 1] + ratios[m / 2]) / 2;
  state.counters["faults_per_key"] = static_cast<double>(c.faults) / perC;
  state.counters["base_faults_per_key"] = static_cast<double>(b.faults) / perB;
}

// ---- the three maps behind one interface ---------------------------------------------------

struct Std {
  using M = std::unordered_map<Int, Int>;
  static void reserve(M& m, std::size_t n) { m.reserve(n); }
  static void put(M& m, Int k, Int v) { m.insert_or_assign(k, v); }
  static bool has(const M& m, Int k) { return m.find(k) != m.end(); }
  static void del(M& m, Int k) { m.erase(k); }
  static Int walk(const M& m) {
    Int s = 0;
    for (const auto& [k, v] : m) s += v;
    return s;
  }
};
struct Tsl {
  using M = tsl::ordered_map<Int, Int>;
  static void reserve(M& m, std::size_t n) { m.reserve(n); }
  static void put(M& m, Int k, Int v) { m.insert_or_assign(k, v); }
  static bool has(const M& m, Int k) { return m.find(k) != m.end(); }
  // erase keeps the insertion order by shifting (linear per call); unordered_erase is constant.
  static void del(M& m, Int k) { m.unordered_erase(k); }
  static Int walk(const M& m) {
    Int s = 0;
    for (const auto& [k, v] : m) s += v;
    return s;
  }
};
struct Hamt {
  using M = HashMap<Int, Int>;
  static void reserve(M&, std::size_t) {}
  // The idiom for an update whose old map is not needed again.
  static void put(M& m, Int k, Int v) { m = insert(k, v, std::move(m)); }
  static bool has(const M& m, Int k) { return member(k, m); }
  static void del(M& m, Int k) { m = remove(k, std::move(m)); }
  static Int walk(const M& m) {
    Int s = 0;
    m.forEachLeaf([&](Hash, const HashMapLeaf<Int, Int>& l) { s += l.value.force(); });
    return s;
  }
};

struct HamtIter : Hamt {
  static Int walk(const M& m) {
    Int s = 0;
    for (const auto& [k, v] : m) s += v;
    return s;
  }
};

// The copying forms. In InsertNewOp each old version is collected in kept and dropped after the
// timing; elsewhere the old version is dropped at once, inside the timing.
struct HamtKeep : Hamt {
  static constexpr bool keeps = true;
  static void put(M& m, Int k, Int v) { m = insert(k, v, m); }
  static void del(M& m, Int k) { m = remove(k, m); }
  static void put(M& m, Int k, Int v, std::vector<M>& kept) {
    M r = insert(k, v, m);
    kept.push_back(std::move(m));
    m = std::move(r);
  }
};

template <class Impl>
concept Keeps = requires {
  Impl::keeps;
};

template <class Impl>
void put(typename Impl::M& m, Int k, Int v, std::vector<typename Impl::M>& kept) {
  if constexpr (Keeps<Impl>)
    Impl::put(m, k, v, kept);
  else
    Impl::put(m, k, v);
}

template <class Impl>
typename Impl::M build(std::size_t n) {
  typename Impl::M m;
  const auto& ks = keys(n).hit;
  for (std::size_t i = 0; i < n; ++i) Impl::put(m, ks[i], static_cast<Int>(i));
  return m;
}

// ---- the operations ------------------------------------------------------------------------

// Building a map of n keys by insertion, from empty (unreserved); the map dropped untimed.
template <class Impl>
struct BuildOp {
  std::size_t n;
  explicit BuildOp(std::size_t n) : n(n) {}
  std::pair<Sample, double> run() {
    typename Impl::M m;
    const auto& ks = keys(n).hit;
    Sample s = timed([&] {
      for (std::size_t i = 0; i < n; ++i) Impl::put(m, ks[i], static_cast<Int>(i));
    });
    benchmark::DoNotOptimize(m);
    return {s, static_cast<double>(n)};
  }
};

// Inserting new keys, one at a time, into a map of n keys (the baseline reserved for them);
// they are removed again, untimed, after each run.
template <class Impl>
struct InsertNewOp {
  static constexpr std::size_t batch = 2000;
  std::size_t n;
  typename Impl::M m;
  explicit InsertNewOp(std::size_t n) : n(n) {
    Impl::reserve(m, n + batch);
    const auto& ks = keys(n).hit;
    for (std::size_t i = 0; i < n; ++i) Impl::put(m, ks[i], static_cast<Int>(i));
  }
  std::pair<Sample, double> run() {
    const auto& ks = keys(n).miss;
    std::vector<typename Impl::M> kept;
    kept.reserve(batch);
    typename Impl::M orig;
    if constexpr (Keeps<Impl>) orig = m;
    Sample s = timed([&] {
      for (std::size_t i = 0; i < batch; ++i) put<Impl>(m, ks[i], static_cast<Int>(i), kept);
    });
    if constexpr (Keeps<Impl>) {
      m = std::move(orig);
    } else {
      for (std::size_t i = 0; i < batch; ++i) Impl::del(m, ks[i]);
    }
    return {s, static_cast<double>(batch)};
  }
};

enum Probe { Hit, HitShuffled, Miss };

template <Probe P>
struct LookupOf {
  template <class Impl>
  struct Op {
    std::size_t n;
    typename Impl::M m;
    explicit Op(std::size_t n) : n(n), m(build<Impl>(n)) {}
    std::pair<Sample, double> run() {
      const auto& ks = P == Hit ? keys(n).hit : P == HitShuffled ? keys(n).shuffled : keys(n).miss;
      std::size_t found = 0;
      Sample s = timed([&] {
        for (Int k : ks) found += Impl::has(m, k);
      });
      if (found != (P == Miss ? 0 : n)) std::abort();
      return {s, static_cast<double>(n)};
    }
  };
};

// Hits one at a time: the position of each key depends on the previous result, so no two
// lookups overlap and the time is one lookup's latency (the plain lookup benchmarks measure
// throughput, where the processor overlaps consecutive lookups as far as it can).
template <class Impl>
struct ChainedOp {
  std::size_t n;
  typename Impl::M m;
  explicit ChainedOp(std::size_t n) : n(n), m(build<Impl>(n)) {}
  std::pair<Sample, double> run() {
    const auto& ks = keys(n).shuffled;
    std::size_t found = 0;
    Sample s = timed([&] {
      std::size_t miss = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = i + miss < n ? i + miss : 0;
        const std::size_t hit = Impl::has(m, ks[j]);
        found += hit;
        miss = hit ^ 1u;
      }
    });
    if (found != n) std::abort();
    return {s, static_cast<double>(n)};
  }
};

// Deleting every key of a map of n keys (built untimed for each run).
template <class Impl>
struct DeleteOp {
  std::size_t n;
  explicit DeleteOp(std::size_t n) : n(n) {}
  std::pair<Sample, double> run() {
    auto m = build<Impl>(n);
    const auto& ks = keys(n).hit;
    Sample s = timed([&] {
      for (Int k : ks) Impl::del(m, k);
    });
    benchmark::DoNotOptimize(m);
    return {s, static_cast<double>(n)};
  }
};

template <class Impl>
struct WalkOp {
  std::size_t n;
  typename Impl::M m;
  explicit WalkOp(std::size_t n) : n(n), m(build<Impl>(n)) {}
  std::pair<Sample, double> run() {
    Int r = 0;
    Sample s = timed([&] { r = Impl::walk(m); });
    benchmark::DoNotOptimize(r);
    return {s, static_cast<double>(n)};
  }
};

// Bytes in use by malloc (arena and mapped blocks) per entry of a freshly built map, the
// baseline measured in the same iteration.
template <class Impl>
double bytesOf(std::size_t n, double& blocksPerKey) {
  auto before = mallinfo2();
  counting.store(true);
  long long blocksBefore = liveBlocks.load();
  double bytes;
  {
    auto m = build<Impl>(n);
    auto after = mallinfo2();
    bytes = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    blocksPerKey = static_cast<double>(liveBlocks.load() - blocksBefore) / static_cast<double>(n);
    counting.store(false);
    benchmark::DoNotOptimize(m);
  }
  return bytes / static_cast<double>(n);
}
template <class Impl>
void BM_Bytes(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  keys(n);
  for (auto _ : state) {
    double bb = 0, bc = 0;
    const double base = bytesOf<Std>(n, bb);
    const double cand = bytesOf<Impl>(n, bc);
    state.counters["bytes_per_key"] = cand;
    state.counters["blocks_per_key"] = bc;
    state.counters["base_bytes_per_key"] = base;
    state.counters["ratio"] = cand / base;
  }
}

}  // namespace

#define PAIR(Op, Impl, iters)                                                                                 \
  BENCHMARK_TEMPLATE(BM_Pair, Op, Impl)->Arg(100000)->Iterations(3 * (iters))->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_Pair, Op, Impl)->Arg(1000000)->Iterations(iters)->Unit(benchmark::kMillisecond);
#define FOR_EACH_MAP(Op, iters) \
  PAIR(Op, Tsl, iters)          \
  PAIR(Op, Hamt, iters)

FOR_EACH_MAP(BuildOp, 6)
PAIR(BuildOp, HamtKeep, 4)
FOR_EACH_MAP(InsertNewOp, 20)
PAIR(InsertNewOp, HamtKeep, 20)
FOR_EACH_MAP(LookupOf<Hit>::Op, 6)
FOR_EACH_MAP(LookupOf<HitShuffled>::Op, 6)
FOR_EACH_MAP(LookupOf<Miss>::Op, 6)
FOR_EACH_MAP(ChainedOp, 6)
FOR_EACH_MAP(DeleteOp, 6)
PAIR(DeleteOp, HamtKeep, 4)
FOR_EACH_MAP(WalkOp, 6)
PAIR(WalkOp, HamtIter, 6)

BENCHMARK_TEMPLATE(BM_Bytes, Tsl)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Hamt)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// --multi-threaded starts (and joins) a thread first: the process then counts as
// multi-threaded, and the persistent map's count changes use locked instructions.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--multi-threaded") == 0)
      std::thread([] {}).join();
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
