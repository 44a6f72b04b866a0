// Map and IntMap against std::map at 1e5 and 1e6 keys; Seq operations at growing sizes.
// Each benchmark reports its time per operation against a baseline from the same run:
// std::map for the maps (run in alternating batches in one benchmark, with the minor page
// faults of each side), and for Seq the 1e3-element sequence and a std::map of the same size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/int_map.hpp"
#include "platform/map.hpp"
#include "platform/seq.hpp"

using namespace platform;

namespace {

std::vector<Int> randomKeys(Int n, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<Int> v(static_cast<std::size_t>(n));
  for (auto& k : v) k = static_cast<Int>(g());  // negative and positive
  return v;
}

// How the maps of one size are built. Alone: each map on its own, one after the other, so its
// nodes come from the allocator in its own order. Interleaved: all three in one loop, key by
// key, so their nodes (and a persistent map's path copies) share the heap.
enum Build : int { Alone = 0, Interleaved = 1 };

struct Maps {
  Int n = 0;
  int build = -1;
  std::vector<Int> keys, fresh, probes;  // stored keys; keys not stored; stored keys shuffled
  std::map<Int, Int> std;
  Map<Int, Int> map;
  IntMap<Int> intMap;
};

// One set of maps at a time (a million keys of each kind take a few hundred MB).
Maps& maps(Int n, int build) {
  static std::unique_ptr<Maps> m;
  if (m && m->n == n && m->build == build) return *m;
  m.reset();
  m = std::make_unique<Maps>();
  m->n = n;
  m->build = build;
  m->keys = randomKeys(n, 42);
  m->fresh = randomKeys(n, 4242);
  m->probes = m->keys;
  std::shuffle(m->probes.begin(), m->probes.end(), std::mt19937_64(7));
  const auto& ks = m->keys;
  if (build == Alone) {
    for (Int i = 0; i < n; ++i) m->std.emplace(ks[static_cast<std::size_t>(i)], i);
    for (Int i = 0; i < n; ++i) m->map = insert(ks[static_cast<std::size_t>(i)], i, std::move(m->map));
    for (Int i = 0; i < n; ++i) m->intMap = insert(ks[static_cast<std::size_t>(i)], i, std::move(m->intMap));
  } else {
    for (Int i = 0; i < n; ++i) {
      Int k = ks[static_cast<std::size_t>(i)];
      m->std.emplace(k, i);
      m->map = insert(k, i, std::move(m->map));
      m->intMap = insert(k, i, std::move(m->intMap));
    }
  }
  return *m;
}

using Clock = std::chrono::steady_clock;
double nsPerIteration(Clock::time_point t0, Clock::time_point t1, const benchmark::State& st) {
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(st.iterations());
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Runs batches of the baseline and of the candidate alternately, so that both meet the same
// machine load, and reports each one's time per operation, their ratio and the minor page
// faults taken while each side ran.
constexpr int kBatch = 512;

template <class Base, class Ours>
void alternate(benchmark::State& st, Int n, Base base, Ours ours) {
  double baseNs = 0, oursNs = 0;
  long baseFaults = 0, oursFaults = 0;
  std::size_t i = 0;
  for (auto _ : st) {
    long f0 = minorFaults();
    auto t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) base(i + static_cast<std::size_t>(k));
    auto t1 = Clock::now();
    long f1 = minorFaults();
    auto t2 = Clock::now();
    for (int k = 0; k < kBatch; ++k) ours(i + static_cast<std::size_t>(k));
    auto t3 = Clock::now();
    long f2 = minorFaults();
    baseNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    oursNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    baseFaults += f1 - f0;
    oursFaults += f2 - f1;
    i = (i + kBatch) % static_cast<std::size_t>(n - kBatch);
  }
  double ops = static_cast<double>(st.iterations()) * kBatch;
  st.counters["std_map_ns"] = baseNs / ops;
  st.counters["ours_ns"] = oursNs / ops;
  st.counters["ratio"] = oursNs / baseNs;
  st.counters["std_faults"] = static_cast<double>(baseFaults);
  st.counters["ours_faults"] = static_cast<double>(oursFaults);
}

// ---- maps ---------------------------------------------------------------------------------------

template <class Ours>
void lookups(benchmark::State& st, Int n, int build, Ours ours) {
  Maps& m = maps(n, build);
  const auto& ps = m.probes;
  alternate(
      st, m.n, [&](std::size_t i) { benchmark::DoNotOptimize(m.std.find(ps[i])->second); },
      [&](std::size_t i) { ours(m, ps[i]); });
}

// Insertion of a new key. std::map inserts and erases again to keep its size; the persistent
// maps make a new version and drop it.
template <class Ours>
void inserts(benchmark::State& st, Int n, int build, Ours ours) {
  Maps& m = maps(n, build);
  const auto& fs = m.fresh;
  alternate(
      st, m.n,
      [&](std::size_t i) {
        auto r = m.std.emplace(fs[i], 1);
        benchmark::DoNotOptimize(r.first);
        if (r.second) m.std.erase(r.first);
      },
      [&](std::size_t i) { ours(m, fs[i]); });
}

// Named <operation>/<keys>/<build>; grouped by size and build, so that each set of maps is
// built once.
const bool registered = [] {
  for (Int n : {Int(100000), Int(1000000)})
    for (int b : {Alone, Interleaved}) {
      std::string at = "/" + std::to_string(n) + (b == Alone ? "/alone" : "/interleaved");
      benchmark::RegisterBenchmark(("BM_Map_Lookup_vs_StdMap" + at).c_str(), [n, b](benchmark::State& st) {
        lookups(st, n, b, [](const Maps& m, Int k) { benchmark::DoNotOptimize(*lookup(k, m.map)); });
      });
      benchmark::RegisterBenchmark(("BM_IntMap_Lookup_vs_StdMap" + at).c_str(), [n, b](benchmark::State& st) {
        lookups(st, n, b, [](const Maps& m, Int k) { benchmark::DoNotOptimize(*lookup(k, m.intMap)); });
      });
      benchmark::RegisterBenchmark(("BM_Map_Insert_vs_StdMap" + at).c_str(), [n, b](benchmark::State& st) {
        inserts(st, n, b, [](const Maps& m, Int k) {
          auto r = insert(k, 1, m.map);
          benchmark::DoNotOptimize(r);
        });
      });
      benchmark::RegisterBenchmark(("BM_IntMap_Insert_vs_StdMap" + at).c_str(), [n, b](benchmark::State& st) {
        inserts(st, n, b, [](const Maps& m, Int k) {
          auto r = insert(k, 1, m.intMap);
          benchmark::DoNotOptimize(r);
        });
      });
      // Giving up the old version, as std::map does: insert and remove again, both in place.
      benchmark::RegisterBenchmark(("BM_Map_InsertOwned_vs_StdMap" + at).c_str(), [n, b](benchmark::State& st) {
        inserts(st, n, b, [](Maps& m, Int k) {
          m.map = insert(k, 1, std::move(m.map));
          m.map = remove(k, std::move(m.map));
        });
      });
      benchmark::RegisterBenchmark(("BM_IntMap_InsertOwned_vs_StdMap" + at).c_str(), [n, b](benchmark::State& st) {
        inserts(st, n, b, [](Maps& m, Int k) {
          m.intMap = insert(k, 1, std::move(m.intMap));
          m.intMap = remove(k, std::move(m.intMap));
        });
      });
    }
  return true;
}();

// ---- sequences ----------------------------------------------------------------------------------

const Seq<Int>& seqOf(Int n) {
  static std::map<Int, Seq<Int>> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    Seq<Int> s;
    for (Int i = 0; i < n; ++i) s = snoc(std::move(s), i);
    it = cache.emplace(n, std::move(s)).first;
  }
  return it->second;
}

std::vector<Int> positions(Int n) {
  std::mt19937_64 g(static_cast<std::uint64_t>(n));
  std::vector<Int> v(4096);
  for (auto& p : v) p = static_cast<Int>(g() % static_cast<std::uint64_t>(n));
  return v;
}

// Time per operation at the smallest size, per operation kind.
std::map<int, double> smallest;

void reportSeq(benchmark::State& st, int kind, Int n, double ns) {
  st.counters["ns_per_op"] = ns;
  st.counters["ns_per_log2n"] = ns / std::log2(static_cast<double>(n));
  if (n == 1000) smallest[kind] = ns;
  if (smallest.count(kind)) st.counters["vs_1e3"] = ns / smallest[kind];
}

// A balanced search tree of the same size, looked up at the same positions: the memory
// hierarchy makes every tree's per-level cost grow with its size, and this shows by how much.
std::map<Int, double> stdAtSize;

void BM_StdMap_LookupAtSize(benchmark::State& st) {
  Int n = st.range(0);
  std::map<Int, Int> m;
  for (Int i = 0; i < n; ++i) m.emplace_hint(m.end(), i, i);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    benchmark::DoNotOptimize(m.find(ps[i])->second);
    i = (i + 1) & 4095;
  }
  double ns = nsPerIteration(t0, Clock::now(), st);
  stdAtSize[n] = ns;
  st.counters["ns_per_op"] = ns;
  st.counters["ns_per_log2n"] = ns / std::log2(static_cast<double>(n));
}

void BM_Seq_Index(benchmark::State& st) {
  Int n = st.range(0);
  const Seq<Int>& s = seqOf(n);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    benchmark::DoNotOptimize(index(s, ps[i]));
    i = (i + 1) & 4095;
  }
  double ns = nsPerIteration(t0, Clock::now(), st);
  reportSeq(st, 0, n, ns);
  if (stdAtSize.count(n)) st.counters["vs_std_map"] = ns / stdAtSize[n];
}

void BM_Seq_Update(benchmark::State& st) {
  Int n = st.range(0);
  const Seq<Int>& s = seqOf(n);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto r = update(ps[i], 7, s);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 4095;
  }
  reportSeq(st, 1, n, nsPerIteration(t0, Clock::now(), st));
}

// Pushes at the back and the front, continuing from the previous version.
void BM_Seq_Push(benchmark::State& st) {
  Int n = st.range(0);
  Seq<Int> s = seqOf(n);
  Int k = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    s = (k & 1) ? snoc(s, k) : cons(k, s);
    ++k;
  }
  reportSeq(st, 2, n, nsPerIteration(t0, Clock::now(), st));
}

// The same pushes giving up each old version (s = snoc(std::move(s), x)): the parts the
// sequence holds alone are changed in place.
void BM_Seq_PushOwned(benchmark::State& st) {
  Int n = st.range(0);
  Seq<Int> s = seqOf(n);
  Int k = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    s = (k & 1) ? snoc(std::move(s), k) : cons(k, std::move(s));
    ++k;
  }
  reportSeq(st, 4, n, nsPerIteration(t0, Clock::now(), st));
}

// Updates at the same positions giving up each old version.
void BM_Seq_UpdateOwned(benchmark::State& st) {
  Int n = st.range(0);
  Seq<Int> s = seqOf(n);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    s = update(ps[i], 7, std::move(s));
    i = (i + 1) & 4095;
  }
  reportSeq(st, 5, n, nsPerIteration(t0, Clock::now(), st));
}

void BM_Seq_Split(benchmark::State& st) {
  Int n = st.range(0);
  const Seq<Int>& s = seqOf(n);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto r = splitAt(ps[i], s);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 4095;
  }
  reportSeq(st, 3, n, nsPerIteration(t0, Clock::now(), st));
}

BENCHMARK(BM_StdMap_LookupAtSize)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Index)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Update)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Push)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_PushOwned)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_UpdateOwned)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Split)->Arg(1000)->Arg(100000)->Arg(10000000);

}  // namespace

BENCHMARK_MAIN();
