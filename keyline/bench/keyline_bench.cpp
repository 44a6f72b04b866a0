// Keyline, sequence variant (the baseline of the ratios) and int-map variant, against the
// platform HashMap (the floor both are built on), tsl::ordered_map (a mutable
// insertion-ordered map) and std::unordered_map, with integer and string keys at 1e5 and 1e6
// keys: lookup hits and misses, insertion of new keys, insertion of present keys, delete of
// every key in a shuffled order (with the compactions it triggers), the in-order walk of all
// pairs, and bytes per entry. Each other map reports "keyline_ratio" = the sequence variant's
// time (or bytes) per key / its own, measured in the same run. Keyline and HashMap updates are
// the persistent (copying) forms unless named "Owned", where the old map is given up. Times
// are the thread's processor time.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tsl/ordered_map.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>
#include <platform/hash_map.hpp>

namespace KS = Data::Keyline::Seq;
namespace KI = Data::Keyline::IntMap;
using platform::Int;

namespace {

std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

template <class K>
K makeKey(std::uint64_t x);
template <>
Int makeKey<Int>(std::uint64_t x) {
  return static_cast<Int>(x >> 1);
}
template <>
std::string makeKey<std::string>(std::uint64_t x) {
  return "user:" + std::to_string(x >> 20);
}

// Distinct keys, the same keys shuffled, and keys none of which is among them.
template <class K>
struct Keys {
  std::vector<K> hit, shuffled, miss;
};
template <class K>
const Keys<K>& keys(std::size_t n) {
  static std::map<std::size_t, Keys<K>> cache;
  auto it = cache.find(n);
  if (it != cache.end()) return it->second;
  Keys<K> k;
  std::uint64_t s = 42;
  std::unordered_map<K, int> seen;
  while (k.hit.size() < n) {
    K key = makeKey<K>(splitmix(s));
    if (seen.emplace(key, 0).second) k.hit.push_back(std::move(key));
  }
  while (k.miss.size() < n) {
    K key = makeKey<K>(splitmix(s));
    if (seen.emplace(key, 1).second) k.miss.push_back(std::move(key));
  }
  k.shuffled = k.hit;
  std::shuffle(k.shuffled.begin(), k.shuffled.end(), std::mt19937_64(7));
  return cache[n] = std::move(k);
}

std::map<std::string, double>& baselines() {
  static std::map<std::string, double> m;
  return m;
}

template <class K>
const char* keyName() {
  return std::is_same_v<K, Int> ? "int" : "string";
}

void report(benchmark::State& state, const std::string& what, bool isBaseline, double perKey,
            const char* counter = "ns_per_key") {
  state.counters[counter] = perKey;
  const std::string key = what + "/" + std::to_string(state.range(0));
  if (isBaseline)
    baselines()[key] = perKey;
  else if (baselines().count(key))
    state.counters["keyline_ratio"] = baselines()[key] / perKey;
}

// The thread's processor time: the machine is shared, and waiting for a core is not the map's.
struct Clock {
  using time_point = std::chrono::nanoseconds;
  static time_point now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }
};

// ---- the maps behind one interface -------------------------------------------------------------

template <class K>
struct Keyline {
  using M = KS::Keyline<K, Int>;
  static constexpr bool baseline = true;
  static constexpr const char* name = "keyline";
  static void put(M& m, const K& k, Int v) { m = KS::insert(k, v, m); }
  static bool has(const M& m, const K& k) { return KS::lookup(k, m).has_value(); }
  static void del(M& m, const K& k) { m = KS::remove(k, m); }
  static Int walk(const M& m) {
    Int s = 0;
    for (auto [k, v] : m) s += v;
    return s;
  }
};
template <class K>
struct KeylineIntMap {
  using M = KI::Keyline<K, Int>;
  static constexpr bool baseline = false;
  static void put(M& m, const K& k, Int v) { m = KI::insert(k, v, m); }
  static bool has(const M& m, const K& k) { return KI::lookup(k, m).has_value(); }
  static void del(M& m, const K& k) { m = KI::remove(k, m); }
  static Int walk(const M& m) {
    Int s = 0;
    for (auto [k, v] : m) s += v;
    return s;
  }
};
template <class K>
struct Hamt {
  using M = platform::HashMap<K, Int>;
  static constexpr bool baseline = false;
  static void put(M& m, const K& k, Int v) { m = platform::insert_(platform::Hashable<K>::hash(k), k, v, m); }
  static bool has(const M& m, const K& k) { return platform::lookup(k, m).has_value(); }
  static void del(M& m, const K& k) { m = platform::remove(k, m); }
  // Node order, not insertion order: the floor of a walk.
  static Int walk(const M& m) {
    Int s = 0;
    m.forEachLeaf([&](platform::Hash, const platform::HashMapLeaf<K, Int>& l) { s += l.value.force(); });
    return s;
  }
};
template <class K>
struct HamtOwned : Hamt<K> {
  using M = platform::HashMap<K, Int>;
  static void put(M& m, const K& k, Int v) { m = platform::insert_(platform::Hashable<K>::hash(k), k, v, std::move(m)); }
  static void del(M& m, const K& k) { m = platform::remove(k, std::move(m)); }
};
template <class K>
struct Tsl {
  using M = tsl::ordered_map<K, Int>;
  static constexpr bool baseline = false;
  static void put(M& m, const K& k, Int v) { m.insert_or_assign(k, v); }
  static bool has(const M& m, const K& k) { return m.find(k) != m.end(); }
  // erase keeps the order by shifting the rest (linear per call, quadratic over all keys);
  // unordered_erase moves the last pair into the gap in constant time and loses the order.
  static void del(M& m, const K& k) { m.unordered_erase(k); }
  static Int walk(const M& m) {
    Int s = 0;
    for (const auto& [k, v] : m) s += v;
    return s;
  }
};
template <class K>
struct Std {
  using M = std::unordered_map<K, Int>;
  static constexpr bool baseline = false;
  static void put(M& m, const K& k, Int v) { m.insert_or_assign(k, v); }
  static bool has(const M& m, const K& k) { return m.find(k) != m.end(); }
  static void del(M& m, const K& k) { m.erase(k); }
  static Int walk(const M& m) {
    Int s = 0;
    for (const auto& [k, v] : m) s += v;
    return s;
  }
};

template <class Impl, class K>
typename Impl::M build(std::size_t n) {
  typename Impl::M m;
  const auto& ks = keys<K>(n).hit;
  for (std::size_t i = 0; i < n; ++i) Impl::put(m, ks[i], static_cast<Int>(i));
  return m;
}

template <template <class> class I, class K>
void BM_InsertNew(benchmark::State& state) {
  using Impl = I<K>;
  const auto n = static_cast<std::size_t>(state.range(0));
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto m = build<Impl, K>(n);
    ns += static_cast<double>((Clock::now() - t0).count());
    state.PauseTiming();
    { auto drop = std::move(m); }
    state.ResumeTiming();
  }
  report(state, std::string("insert_new_") + keyName<K>(), Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

template <template <class> class I, class K>
void BM_InsertPresent(benchmark::State& state) {
  using Impl = I<K>;
  const auto n = static_cast<std::size_t>(state.range(0));
  auto m = build<Impl, K>(n);
  const auto& ks = keys<K>(n).shuffled;
  double ns = 0;
  Int round = 0;
  for (auto _ : state) {
    ++round;
    auto t0 = Clock::now();
    for (const K& k : ks) Impl::put(m, k, round);
    ns += static_cast<double>((Clock::now() - t0).count());
  }
  report(state, std::string("insert_present_") + keyName<K>(), Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

template <template <class> class I, class K, bool Hit>
void BM_Lookup(benchmark::State& state) {
  using Impl = I<K>;
  const auto n = static_cast<std::size_t>(state.range(0));
  auto m = build<Impl, K>(n);
  const auto& ks = Hit ? keys<K>(n).shuffled : keys<K>(n).miss;
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::size_t found = 0;
    for (const K& k : ks) found += Impl::has(m, k);
    ns += static_cast<double>((Clock::now() - t0).count());
    if (found != (Hit ? n : 0)) state.SkipWithError("wrong lookup result");
  }
  report(state, std::string(Hit ? "lookup_hit_" : "lookup_miss_") + keyName<K>(), Impl::baseline,
         ns / static_cast<double>(state.iterations() * n));
}

template <template <class> class I, class K>
void BM_Delete(benchmark::State& state) {
  using Impl = I<K>;
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto& ks = keys<K>(n).shuffled;
  double ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = build<Impl, K>(n);
    state.ResumeTiming();
    auto t0 = Clock::now();
    for (const K& k : ks) Impl::del(m, k);
    ns += static_cast<double>((Clock::now() - t0).count());
    benchmark::DoNotOptimize(m);
  }
  report(state, std::string("delete_") + keyName<K>(), Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

template <template <class> class I, class K>
void BM_Walk(benchmark::State& state) {
  using Impl = I<K>;
  const auto n = static_cast<std::size_t>(state.range(0));
  auto m = build<Impl, K>(n);
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Int s = Impl::walk(m);
    ns += static_cast<double>((Clock::now() - t0).count());
    benchmark::DoNotOptimize(s);
  }
  report(state, std::string("walk_") + keyName<K>(), Impl::baseline, ns / static_cast<double>(state.iterations() * n));
}

// Bytes in use by malloc per entry of a freshly built map.
template <template <class> class I, class K>
void BM_Bytes(benchmark::State& state) {
  using Impl = I<K>;
  const auto n = static_cast<std::size_t>(state.range(0));
  keys<K>(n);
  for (auto _ : state) {
    malloc_trim(0);
    auto before = mallinfo2();
    auto m = build<Impl, K>(n);
    auto after = mallinfo2();
    const double bytes = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd));
    report(state, std::string("bytes_") + keyName<K>(), Impl::baseline, bytes / static_cast<double>(n), "bytes_per_key");
    benchmark::DoNotOptimize(m);
  }
}

}  // namespace

// The Keyline first: it is the baseline of the ratios.
#define KL_SIZES ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
#define KL_ALL(BM, K, ...)                                          \
  BENCHMARK_TEMPLATE(BM, Keyline, K __VA_OPT__(, ) __VA_ARGS__) KL_SIZES; \
  BENCHMARK_TEMPLATE(BM, KeylineIntMap, K __VA_OPT__(, ) __VA_ARGS__) KL_SIZES; \
  BENCHMARK_TEMPLATE(BM, Hamt, K __VA_OPT__(, ) __VA_ARGS__) KL_SIZES;    \
  BENCHMARK_TEMPLATE(BM, Tsl, K __VA_OPT__(, ) __VA_ARGS__) KL_SIZES;     \
  BENCHMARK_TEMPLATE(BM, Std, K __VA_OPT__(, ) __VA_ARGS__) KL_SIZES;
#define KL_UPDATES(BM, K) \
  KL_ALL(BM, K)           \
  BENCHMARK_TEMPLATE(BM, HamtOwned, K) KL_SIZES;

KL_ALL(BM_Lookup, Int, true)
KL_ALL(BM_Lookup, Int, false)
KL_ALL(BM_Lookup, std::string, true)
KL_ALL(BM_Lookup, std::string, false)
KL_UPDATES(BM_InsertNew, Int)
KL_UPDATES(BM_InsertNew, std::string)
KL_UPDATES(BM_InsertPresent, Int)
KL_UPDATES(BM_InsertPresent, std::string)
KL_UPDATES(BM_Delete, Int)
KL_UPDATES(BM_Delete, std::string)
KL_ALL(BM_Walk, Int)
KL_ALL(BM_Walk, std::string)

BENCHMARK_TEMPLATE(BM_Bytes, Keyline, Int)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, KeylineIntMap, Int)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Hamt, Int)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Tsl, Int)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Std, Int)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Keyline, std::string)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, KeylineIntMap, std::string)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Hamt, std::string)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Tsl, std::string)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Bytes, Std, std::string)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
