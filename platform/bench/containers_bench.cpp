// Map and IntMap against std::map at a million keys; Seq operations at growing sizes.
// Each benchmark also reports its time per operation against a baseline from the same run:
// std::map for the maps, the 1e3-element sequence for Seq.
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

const std::map<Int, Int>& stdMap() {
  static const std::map<Int, Int> m = [] {
    std::map<Int, Int> r;
    for (Int i = 0; i < kKeys; ++i) r.emplace(keys()[static_cast<std::size_t>(i)], i);
    return r;
  }();
  return m;
}
const Map<Int, Int>& ourMap() {
  static const Map<Int, Int> m = [] {
    Map<Int, Int> r;
    for (Int i = 0; i < kKeys; ++i) r = r.insert(keys()[static_cast<std::size_t>(i)], i);
    return r;
  }();
  return m;
}
const IntMap<Int>& ourIntMap() {
  static const IntMap<Int> m = [] {
    IntMap<Int> r;
    for (Int i = 0; i < kKeys; ++i) r = r.insert(keys()[static_cast<std::size_t>(i)], i);
    return r;
  }();
  return m;
}

using Clock = std::chrono::steady_clock;
double nsPerIteration(Clock::time_point t0, Clock::time_point t1, const benchmark::State& st) {
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(st.iterations());
}

double stdLookupNs = 0, stdInsertNs = 0;

void report(benchmark::State& st, double ns, double baseline, const char* name) {
  st.counters["ns_per_op"] = ns;
  if (baseline > 0) st.counters[name] = ns / baseline;
}

// ---- maps ---------------------------------------------------------------------------------------

void BM_StdMap_Lookup(benchmark::State& st) {
  const auto& m = stdMap();
  const auto& ps = probes();
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto it = m.find(ps[i]);
    benchmark::DoNotOptimize(it->second);
    if (++i == ps.size()) i = 0;
  }
  stdLookupNs = nsPerIteration(t0, Clock::now(), st);
  report(st, stdLookupNs, 0, "");
}

void BM_Map_Lookup(benchmark::State& st) {
  const auto& m = ourMap();
  const auto& ps = probes();
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    const Lazy<Int>* v = m.find(ps[i]);
    benchmark::DoNotOptimize(v->force());
    if (++i == ps.size()) i = 0;
  }
  report(st, nsPerIteration(t0, Clock::now(), st), stdLookupNs, "vs_std_map");
}

void BM_IntMap_Lookup(benchmark::State& st) {
  const auto& m = ourIntMap();
  const auto& ps = probes();
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    const Lazy<Int>* v = m.find(ps[i]);
    benchmark::DoNotOptimize(v->force());
    if (++i == ps.size()) i = 0;
  }
  report(st, nsPerIteration(t0, Clock::now(), st), stdLookupNs, "vs_std_map");
}

// Insertion of a new key into a map of a million keys. std::map inserts and erases again to
// keep its size; the persistent maps make a new version and drop it.
void BM_StdMap_Insert(benchmark::State& st) {
  auto m = stdMap();
  const auto& fs = freshKeys();
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto r = m.emplace(fs[i], 1);
    benchmark::DoNotOptimize(r.first);
    if (r.second) m.erase(r.first);
    if (++i == fs.size()) i = 0;
  }
  stdInsertNs = nsPerIteration(t0, Clock::now(), st);
  report(st, stdInsertNs, 0, "");
}

void BM_Map_Insert(benchmark::State& st) {
  const auto& m = ourMap();
  const auto& fs = freshKeys();
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto r = m.insert(fs[i], 1);
    benchmark::DoNotOptimize(r);
    if (++i == fs.size()) i = 0;
  }
  report(st, nsPerIteration(t0, Clock::now(), st), stdInsertNs, "vs_std_map");
}

void BM_IntMap_Insert(benchmark::State& st) {
  const auto& m = ourIntMap();
  const auto& fs = freshKeys();
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto r = m.insert(fs[i], 1);
    benchmark::DoNotOptimize(r);
    if (++i == fs.size()) i = 0;
  }
  report(st, nsPerIteration(t0, Clock::now(), st), stdInsertNs, "vs_std_map");
}

BENCHMARK(BM_StdMap_Lookup);
BENCHMARK(BM_Map_Lookup);
BENCHMARK(BM_IntMap_Lookup);
BENCHMARK(BM_StdMap_Insert);
BENCHMARK(BM_Map_Insert);
BENCHMARK(BM_IntMap_Insert);

// ---- sequences ----------------------------------------------------------------------------------

const Seq<Int>& seqOf(Int n) {
  static std::map<Int, Seq<Int>> cache;
  auto it = cache.find(n);
  if (it == cache.end()) {
    Seq<Int> s;
    for (Int i = 0; i < n; ++i) s = s.snoc(i);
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

void BM_Seq_Index(benchmark::State& st) {
  Int n = st.range(0);
  const Seq<Int>& s = seqOf(n);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.index(ps[i]));
    i = (i + 1) & 4095;
  }
  reportSeq(st, 0, n, nsPerIteration(t0, Clock::now(), st));
}

void BM_Seq_Update(benchmark::State& st) {
  Int n = st.range(0);
  const Seq<Int>& s = seqOf(n);
  auto ps = positions(n);
  std::size_t i = 0;
  auto t0 = Clock::now();
  for (auto _ : st) {
    auto r = s.update(ps[i], 7);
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
    s = (k & 1) ? s.snoc(k) : s.cons(k);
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
    auto r = s.splitAt(ps[i]);
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 4095;
  }
  reportSeq(st, 3, n, nsPerIteration(t0, Clock::now(), st));
}

BENCHMARK(BM_Seq_Index)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Update)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Push)->Arg(1000)->Arg(100000)->Arg(10000000);
BENCHMARK(BM_Seq_Split)->Arg(1000)->Arg(100000)->Arg(10000000);

}  // namespace

BENCHMARK_MAIN();
