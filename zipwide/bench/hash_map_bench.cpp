// align of two million-entry HashMap<Int, Int> (half their keys shared) against a merge loop over
// two std::unordered_maps and against aligning through toList and rebuilding with inserts,
// interleaved in one run. Each side builds its merged map and then walks it once, counting the
// entries held by both. "vs_unordered" and "vs_tolist" are align's time over the other side's;
// *_ms is the time per run, *_faults the minor page faults per run of each side.
#include <benchmark/benchmark.h>
#include <Data/Zipwide.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace {

using platform::HashMap;
using platform::Int;
using platform::Lazy;
using T = platform::These<Int, Int>;
using Clock = std::chrono::steady_clock;

constexpr Int kSize = 1'000'000;

struct Side {
  double ns = 0, faults = 0;
  template <class F>
  void run(F f) {
    const long f0 = minorFaults();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(f());
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    faults += static_cast<double>(minorFaults() - f0);
  }
  static long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  }
};

Int both(const HashMap<Int, T>& m) {
  Int c = 0;
  for (auto it = m.begin(); it != m.end(); ++it) c += it.lazy().force().con() == platform::TheseCon::These;
  return c;
}

// The std peer: a value-only These.
struct Pair {
  std::uint8_t con;  // 0 This, 1 That, 2 These
  Int a, b;
};

void BM_HashMapAlign(benchmark::State& state) {
  HashMap<Int, Int> a, b;
  std::unordered_map<Int, Int> ua, ub;
  for (Int i = 0; i < kSize; ++i) {
    a = platform::insert(i, Lazy<Int>(i), std::move(a));
    ua.emplace(i, i);
  }
  for (Int i = kSize / 2; i < kSize + kSize / 2; ++i) {
    b = platform::insert(i, Lazy<Int>(-i), std::move(b));
    ub.emplace(i, -i);
  }
  Side ours, unordered, tolist;
  Int runs = 0;
  for (auto _ : state) {
    ++runs;
    ours.run([&] { return both(Data::Zipwide::align(a, b)); });
    unordered.run([&] {
      std::unordered_map<Int, Pair> r;
      r.reserve(ua.size() + ub.size());
      for (const auto& [k, v] : ua) r.emplace(k, Pair{0, v, 0});
      for (const auto& [k, v] : ub) {
        auto [it, fresh] = r.try_emplace(k, Pair{1, 0, v});
        if (!fresh) it->second = Pair{2, it->second.a, v};
      }
      Int c = 0;
      for (const auto& [k, p] : r) c += p.con == 2;
      return c;
    });
    tolist.run([&] {
      HashMap<Int, T> r;
      for (const auto& [k, v] : platform::toListWithKey(a))
        r = platform::insert(k, Lazy<T>(T::This(Lazy<Int>(v))), std::move(r));
      for (const auto& [k, v] : platform::toListWithKey(b)) {
        const auto old = platform::lookup(k, r);
        r = platform::insert(k, Lazy<T>(old ? T::MkThese(old->lazyHere(), Lazy<Int>(v)) : T::That(Lazy<Int>(v))),
                             std::move(r));
      }
      return both(r);
    });
  }
  const double n = static_cast<double>(runs);
  state.counters["align_ms"] = ours.ns / n / 1e6;
  state.counters["unordered_ms"] = unordered.ns / n / 1e6;
  state.counters["tolist_ms"] = tolist.ns / n / 1e6;
  state.counters["vs_unordered"] = ours.ns / unordered.ns;
  state.counters["vs_tolist"] = ours.ns / tolist.ns;
  state.counters["align_faults"] = ours.faults / n;
  state.counters["unordered_faults"] = unordered.faults / n;
  state.counters["tolist_faults"] = tolist.faults / n;
}

BENCHMARK(BM_HashMapAlign)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
