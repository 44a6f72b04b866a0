// Costs of the deferred values and lazy lists against plain C++ baselines. Each comparison
// runs its baseline first; the others report "ratio" = their time (or bytes) per item divided
// by the baseline's: make_shared<Int> for Lazy<Int>, std::vector for walks, a std::list node
// for the bytes of a list cell.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/types.hpp"

using namespace platform;

// ---- allocation counting ------------------------------------------------------------------------

namespace {
std::atomic<long long> liveBytes{0};
std::atomic<long long> liveBlocks{0};
}  // namespace

void* operator new(std::size_t n) {
  liveBytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  // The size is kept in front so that delete can subtract it.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  liveBytes.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(base)), std::memory_order_relaxed);
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Nanoseconds per item of each finished baseline, by name.
std::map<std::string, double>& baselines() {
  static std::map<std::string, double> m;
  return m;
}

using Clock = std::chrono::steady_clock;

// Runs body once per benchmark iteration, timing it; records or compares ns per item.
template <class Body>
void timed(benchmark::State& state, const char* baseline, bool isBaseline, std::int64_t items, Body body) {
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    body();
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  state.SetItemsProcessed(state.iterations() * items);
  double perItem = ns / static_cast<double>(state.iterations() * items);
  state.counters["ns_per_item"] = perItem;
  if (isBaseline)
    baselines()[baseline] = perItem;
  else if (baselines().count(baseline))
    state.counters["ratio"] = perItem / baselines()[baseline];
}

constexpr std::int64_t kBatch = 1000;
constexpr std::int64_t kLen = 1'000'000;

// ---- Lazy<Int> against make_shared<Int> -------------------------------------------------------

void BM_MakeSharedInt(benchmark::State& state) {
  timed(state, "shared", true, kBatch, [] {
    for (Int i = 0; i < kBatch; ++i) {
      auto p = std::make_shared<Int>(i);
      benchmark::DoNotOptimize(*p);
    }
  });
}
void BM_LazyIntDeferredForce(benchmark::State& state) {
  timed(state, "shared", false, kBatch, [] {
    for (Int i = 0; i < kBatch; ++i) {
      auto l = Lazy<Int>::defer([i] { return i; });
      benchmark::DoNotOptimize(l.force());
    }
  });
}
void BM_LazyIntReadyForce(benchmark::State& state) {
  timed(state, "shared", false, kBatch, [] {
    for (Int i = 0; i < kBatch; ++i) {
      Lazy<Int> l(i);
      benchmark::DoNotOptimize(l.force());
    }
  });
}

// ---- walking a million elements -----------------------------------------------------------------

void BM_VectorWalk(benchmark::State& state) {
  std::vector<Int> v(kLen);
  std::iota(v.begin(), v.end(), Int{0});
  timed(state, "walk", true, kLen, [&] {
    Int s = 0;
    for (Int x : v) s += x;
    benchmark::DoNotOptimize(s);
  });
}
void BM_ListWalk(benchmark::State& state) {
  List<Int> xs = enumFromTo(0, kLen - 1);
  benchmark::DoNotOptimize(length(xs));  // every cell evaluated before timing
  timed(state, "walk", false, kLen, [&] {
    Int s = 0;
    for (Int x : xs) s += x;
    benchmark::DoNotOptimize(s);
  });
}
void BM_StdListWalk(benchmark::State& state) {
  std::list<Int> l;
  for (Int i = 0; i < kLen; ++i) l.push_back(i);
  timed(state, "walk", false, kLen, [&] {
    Int s = 0;
    for (Int x : l) s += x;
    benchmark::DoNotOptimize(s);
  });
}
void BM_VectorBuildWalk(benchmark::State& state) {
  timed(state, "buildwalk", true, kLen, [] {
    std::vector<Int> v;
    for (Int i = 0; i < kLen; ++i) v.push_back(i);
    Int s = 0;
    for (Int x : v) s += x;
    benchmark::DoNotOptimize(s);
  });
}
void BM_ListBuildWalk(benchmark::State& state) {
  timed(state, "buildwalk", false, kLen, [] {
    Int s = 0;
    for (Int x : enumFromTo(0, kLen - 1)) s += x;
    benchmark::DoNotOptimize(s);
  });
}

// ---- bytes per cell -----------------------------------------------------------------------------

// Live bytes requested from operator new, and bytes in use by malloc (with its headers), per
// element of a fully evaluated container of n Ints.
std::size_t mallocInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;  // arena blocks and mapped blocks
}

// baseline: the name under which the malloc'd bytes per element are recorded or compared.
template <class Make>
void bytesPer(benchmark::State& state, const char* baseline, bool isBaseline, Make make) {
  for (auto _ : state) {
    long long before = liveBytes.load(), blocksBefore = liveBlocks.load();
    auto heapBefore = mallocInUse();
    {
      auto c = make();
      long long bytes = liveBytes.load() - before, blocks = liveBlocks.load() - blocksBefore;
      auto heap = static_cast<long long>(mallocInUse() - heapBefore);
      state.counters["requested_bytes_per_elem"] = static_cast<double>(bytes) / kLen;
      state.counters["blocks_per_elem"] = static_cast<double>(blocks) / kLen;
      // Without the 16 bytes the counting operator new adds to each block.
      double perElem = static_cast<double>(heap - 16 * blocks) / kLen;
      state.counters["malloc_bytes_per_elem"] = perElem;
      if (isBaseline)
        baselines()[baseline] = perElem;
      else if (baselines().count(baseline))
        state.counters["ratio"] = perElem / baselines()[baseline];
      benchmark::DoNotOptimize(c);
    }
  }
}
void BM_BytesPerListCell(benchmark::State& state) {
  bytesPer(state, "bytes", false, [] {
    List<Int> xs = enumFromTo(0, kLen - 1);
    benchmark::DoNotOptimize(length(xs));
    return xs;
  });
}
void BM_BytesPerStdListNode(benchmark::State& state) {
  bytesPer(state, "bytes", true, [] {
    std::list<Int> l;
    for (Int i = 0; i < kLen; ++i) l.push_back(i);
    return l;
  });
}
void BM_BytesPerVectorElem(benchmark::State& state) {
  bytesPer(state, "bytes", false, [] { return std::vector<Int>(kLen); });
}

}  // namespace

BENCHMARK(BM_MakeSharedInt);
BENCHMARK(BM_LazyIntDeferredForce);
BENCHMARK(BM_LazyIntReadyForce);
BENCHMARK(BM_VectorWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdListWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorBuildWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBuildWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerStdListNode)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerListCell)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerVectorElem)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
