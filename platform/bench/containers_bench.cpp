// Map and IntMap against std::map at a million keys; Seq operations at growing sizes.
// Each benchmark reports its time per operation against a baseline from the same run:
// std::map for the maps (run alternately in one benchmark), and for Seq the 1e3-element
// sequence and a std::map of the same size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "platform/int_map.hpp"
#include "platform/map.hpp"
#include "platform/seq.hpp"

using namespace platform;

namespace {

constexpr Int kKeys = 1000000;

const std::vector<Int>& keys() {
  static const std::vector<Int> ks = [] {
    std::mt19937_64 g(42);
    std::vector<Int> v(kKeys);
    for (auto& k : v) k = static_cast<Int>(g());  // negative and positive
    return v;
  }();
  return ks;
}
// Keys that are not in the maps, for insertion.
const std::vector<Int>& freshKeys() {
  static const std::vector<Int> ks = [] {
    std::mt19937_64 g(4242);
    std::vector<Int> v(kKeys);
    for (auto& k : v) k = static_cast<Int>(g());
    return v;
  }();
  return ks;
}
// Lookup order: the keys shuffled.
const std::vector<Int>& probes() {
  static const std::vector<Int> ps = [] {
    std::vector<Int> v = keys();
    std::shuffle(v.begin(), v.end(), std::mt19937_64(7));
    return v;
  }();
  return ps;
}

// The maps under test, built once. Path copying scatters a persistent map's live nodes over
// the heap, while a std::map built alone gets its nodes in allocation order, packed together.
// Both baselines are kept: `compact` is built first, on its own; `together` is built in the
// same loop as the persistent maps, key by key, so its nodes share the heap with theirs.
struct Maps {
  std::map<Int, Int> compact, together;
  Map<Int, Int> map;
  IntMap<Int> intMap;
};
const Maps& maps() {
  static const Maps* m = [] {
    auto* r = new Maps;
    const auto& ks = keys();
    for (Int i = 0; i < kKeys; ++i) r->compact.emplace(ks[static_cast<std::size_t>(i)], i);
    for (Int i = 0; i < kKeys; ++i) {
      Int k = ks[static_cast<std::size_t>(i)];
      r->together.emplace(k, i);
      r->map = insert(k, i, r->map);
      r->intMap = insert(k, i, r->intMap);
    }
    return r;
  }();
  return *m;
}
const std::map<Int, Int>& stdMap() { return maps().compact; }
const Map<Int, Int>& ourMap() { return maps().map; }
const IntMap<Int>& ourIntMap() { return maps().intMap; }

using Clock = std::chrono::steady_clock;
double nsPerIteration(Clock::time_point t0, Clock::time_point t1, const benchmark::State& st) {
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(st.iterations());
}

// Runs batches of the baseline and of the candidate alternately, so that both meet the same
// machine load, and reports each one's time per operation and their ratio.
constexpr int kBatch = 512;

template <class Base, class Ours>
void interleaved(benchmark::State& st, Base base, Ours ours) {
  double baseNs = 0, oursNs = 0;
  std::size_t i = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) base(i + static_cast<std::size_t>(k));
    auto t1 = Clock::now();
    for (int k = 0; k < kBatch; ++k) ours(i + static_cast<std::size_t>(k));
    auto t2 = Clock::now();
    baseNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    oursNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    i = (i + kBatch) % static_cast<std::size_t>(kKeys - kBatch);
  }
  double ops = static_cast<double>(st.iterations()) * kBatch;
  st.counters["std_map_ns"] = baseNs / ops;
  st.counters["ours_ns"] = oursNs / ops;
  st.counters["ratio"] = oursNs / baseNs;
}

// Lookups against both std::map baselines, in alternating batches.
template <class Ours>
void lookups(benchmark::State& st, Ours ours) {
  const auto& compact = maps().compact;
  const auto& together = maps().together;
  const auto& ps = probes();
  double cNs = 0, tNs = 0, oNs = 0;
  std::size_t i = 0;
  for (auto _ : st) {
    auto t0 = Clock::now();
    for (int k = 0; k < kBatch; ++k) benchmark::DoNotOptimize(compact.find(ps[i + static_cast<std::size_t>(k)])->second);
    auto t1 = Clock::now();
    for (int k = 0; k < kBatch; ++k) benchmark::DoNotOptimize(together.find(ps[i + static_cast<std::size_t>(k)])->second);
    auto t2 = Clock::now();
    for (int k = 0; k < kBatch; ++k) ours(ps[i + static_cast<std::size_t>(k)]);
    auto t3 = Clock::now();
    cNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    tNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    oNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
    i = (i + kBatch) % static_cast<std::size_t>(kKeys - kBatch);
  }
  double ops = static_cast<double>(st.iterations()) * kBatch;
  st.counters["std_compact_ns"] = cNs / ops;
  st.counters["std_together_ns"] = tNs / ops;
  st.counters["ours_ns"] = oNs / ops;
  st.counters["ratio_compact"] = oNs / cNs;
  st.counters["ratio_together"] = oNs / tNs;
}

// ---- maps ---------------------------------------------------------------------------------------

void BM_Map_Lookup_vs_StdMap(benchmark::State& st) {
  const auto& m = ourMap();
  lookups(st, [&](Int k) { benchmark::DoNotOptimize(*lookup(k, m)); });
}

void BM_IntMap_Lookup_vs_StdMap(benchmark::State& st) {
  const auto& m = ourIntMap();
  lookups(st, [&](Int k) { benchmark::DoNotOptimize(*lookup(k, m)); });
}

// Insertion of a new key into a map of a million keys. std::map (a copy of the compact one)
// inserts and erases again to keep its size; the persistent maps make a new version and drop it.
void BM_Map_Insert_vs_StdMap(benchmark::State& st) {
  auto sm = stdMap();
  const auto& m = ourMap();
  const auto& fs = freshKeys();
  interleaved(
      st,
      [&](std::size_t i) {
        auto r = sm.emplace(fs[i], 1);
        benchmark::DoNotOptimize(r.first);
        if (r.second) sm.erase(r.first);
      },
      [&](std::size_t i) {
        auto r = insert(fs[i], 1, m);
        benchmark::DoNotOptimize(r);
      });
}

void BM_IntMap_Insert_vs_StdMap(benchmark::State& st) {
  auto sm = stdMap();
  const auto& m = ourIntMap();
  const auto& fs = freshKeys();
  interleaved(
      st,
      [&](std::size_t i) {
        auto r = sm.emplace(fs[i], 1);
        benchmark::DoNotOptimize(r.first);
        if (r.second) sm.erase(r.first);
      },
      [&](std::size_t i) {
        auto r = insert(fs[i], 1, m);
        benchmark::DoNotOptimize(r);
      });
}

BENCHMARK(BM_Map_Lookup_vs_StdMap);
BENCHMARK(BM_IntMap_Lookup_vs_StdMap);
BENCHMARK(BM_Map_Insert_vs_StdMap);
BENCHMARK(BM_IntMap_Insert_vs_StdMap);

// ---- sequences ----------------------------------------------------------------------------------

const Seq<Int>& seqOf(Int n) {
  static std::map<Int, Seq<Int>> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    Seq<Int> s;
    for (Int i = 0; i < n; ++i) s = snoc(s, i);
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
BENCHMARK(BM_Seq_Split)->Arg(1000)->Arg(100000)->Arg(10000000);

}  // namespace

BENCHMARK_MAIN();
