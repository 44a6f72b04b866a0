// The persistent hash map against std::unordered_map (the baseline) and tsl::ordered_map:
// insert, lookup hits (in insertion order and in a shuffled order) and misses, hits one at a time
// (each key's position depending on the previous result: latency rather than throughput), delete
// and a full walk at 1e5 and 1e6 keys, and bytes per entry. Each candidate reports "ratio" = its
// time (or bytes) per key / the baseline's. Hamt updates give up the old map (in place where
// unshared); HamtKeep updates through the copying form, as when the old version is kept: each
// update copies its path from the root. HamtIter walks the map through its iterators instead
// of the callback walk.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tsl/ordered_map.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hash_map.hpp"

using namespace platform;

namespace {
std::atomic<long long> liveBlocks{0};
}

void* operator new(std::size_t n) {
  liveBlocks.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  liveBlocks.fetch_sub(1, std::memory_order_relaxed);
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

std::map<std::string, double>& baselines() {
  static std::map<std::string, double> m;
  return m;
}

void report(benchmark::State& state, const std::string& what, bool isBaseline, double nsPerKey,
            const char* counter = "ns_per_key") {
  state.counters[counter] = nsPerKey;
  std::string key = what + "/" + std::to_string(state.range(0));
  if (isBaseline)
    baselines()[key] = nsPerKey;
  else if (baselines().count(key))
    state.counters["ratio"] = nsPerKey / baselines()[key];
}

using Clock = std::chrono::steady_clock;

// ---- the three maps behind one interface ---------------------------------------------------

struct Std {
  using M = std::unordered_map<Int, Int>;
  static constexpr bool baseline = true;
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
  static constexpr bool baseline = false;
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
  static constexpr bool baseline = false;
  static void put(M& m, Int k, Int v) { m = insert_(Hashable<Int>::hash(k), k, v, std::move(m)); }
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

struct HamtKeep : Hamt {
  static void put(M& m, Int k, Int v) { m = insert_(Hashable<Int>::hash(k), k, v, m); }
  static void del(M& m, Int k) { m = remove(k, m); }
};

template <class Impl>
typename Impl::M build(std::size_t n) {
  typename Impl::M m;
  const auto& ks = keys(n).hit;
  for (std::size_t i = 0; i < n; ++i) Impl::put(m, ks[i], static_cast<Int>(i));
  return m;
}

template <class Impl>
void BM_Insert(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto m = build<Impl>(n);
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(m);
  }
  report(state, "insert", Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

enum Probe { Hit, HitShuffled, Miss };

template <class Impl, Probe P>
void BM_Lookup(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  auto m = build<Impl>(n);
  const auto& ks = P == Hit ? keys(n).hit : P == HitShuffled ? keys(n).shuffled : keys(n).miss;
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::size_t found = 0;
    for (Int k : ks) found += Impl::has(m, k);
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    if (found != (P == Miss ? 0 : n)) state.SkipWithError("wrong lookup result");
  }
  report(state, P == Hit ? "lookup_hit" : P == HitShuffled ? "lookup_hit_shuffled" : "lookup_miss", Impl::baseline,
         ns / static_cast<double>(state.iterations() * n));
}

// Hits one at a time: the position of each key depends on the previous result, so no two
// lookups overlap and the time is one lookup's latency (the plain lookup benchmarks measure
// throughput, where the processor overlaps consecutive lookups as far as it can).
template <class Impl>
void BM_LookupChained(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  auto m = build<Impl>(n);
  const auto& ks = keys(n).shuffled;
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::size_t found = 0, miss = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t j = i + miss < n ? i + miss : 0;
      const std::size_t hit = Impl::has(m, ks[j]);
      found += hit;
      miss = hit ^ 1u;
    }
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    if (found != n) state.SkipWithError("wrong lookup result");
  }
  report(state, "lookup_chained", Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

template <class Impl>
void BM_Delete(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  const auto& ks = keys(n).hit;
  double ns = 0;
  for (auto _ : state) {
    auto m = build<Impl>(n);
    auto t0 = Clock::now();
    for (Int k : ks) Impl::del(m, k);
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(m);
  }
  report(state, "delete", Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

template <class Impl>
void BM_Walk(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  auto m = build<Impl>(n);
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Int s = Impl::walk(m);
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    benchmark::DoNotOptimize(s);
  }
  report(state, "walk", Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

// Bytes in use by malloc (arena and mapped blocks) per entry of a freshly built map.
template <class Impl>
void BM_Bytes(benchmark::State& state) {
  std::size_t n = static_cast<std::size_t>(state.range(0));
  keys(n);
  for (auto _ : state) {
    auto before = mallinfo2();
    long long blocksBefore = liveBlocks.load();
    auto m = build<Impl>(n);
    auto after = mallinfo2();
    double bytes = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    state.counters["blocks_per_key"] = static_cast<double>(liveBlocks.load() - blocksBefore) / static_cast<double>(n);
    report(state, "bytes", Impl::baseline, bytes / static_cast<double>(n), "bytes_per_key");
    benchmark::DoNotOptimize(m);
  }
}

}  // namespace

#define FOR_EACH_MAP(BM, ...)                                                         \
  BENCHMARK_TEMPLATE(BM, Std __VA_OPT__(, ) __VA_ARGS__)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM, Tsl __VA_OPT__(, ) __VA_ARGS__)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM, Hamt __VA_OPT__(, ) __VA_ARGS__)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

#define KEEP(BM) BENCHMARK_TEMPLATE(BM, HamtKeep)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

FOR_EACH_MAP(BM_Insert)
KEEP(BM_Insert)
FOR_EACH_MAP(BM_Lookup, Hit)
FOR_EACH_MAP(BM_Lookup, HitShuffled)
FOR_EACH_MAP(BM_Lookup, Miss)
FOR_EACH_MAP(BM_LookupChained)
FOR_EACH_MAP(BM_Delete)
KEEP(BM_Delete)
FOR_EACH_MAP(BM_Walk)
BENCHMARK_TEMPLATE(BM_Walk, HamtIter)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_TEMPLATE(BM_Bytes, Std)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Tsl)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Hamt)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
