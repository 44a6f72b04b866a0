// alignWith and zipWith over lists of n elements against a std::vector index loop doing the
// same combination, timed alternately in one run; "ratio" is ours over the loop, "ns/elem" ours
// per position. The list result is consumed to the end (each element evaluated).
#include <Data/Zipwide.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using platform::Int;
using platform::List;
using T = platform::These<Int, Int>;
using Clock = std::chrono::steady_clock;

// Both callables receive n and run back to back in every iteration, so slow drift in machine speed
// falls on both. Whatever a callable builds, inputs included, is inside its measured span. The
// library's own reported time covers the two sides together; the counters separate them.
template <class Ours, class Base>
void race(benchmark::State& state, Ours ours, Base base) {
  const Int n = state.range(0);
  double tOurs = 0, tBase = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(ours(n));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(base(n));
    auto t2 = Clock::now();
    tOurs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    tBase += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const double it = static_cast<double>(state.iterations());
  // Both totals cover the same iterations, so the count cancels here, while the per-element
  // figures must divide by it.
  state.counters["ratio"] = tOurs / tBase;
  state.counters["ns/elem"] = tOurs / it / static_cast<double>(n);
  state.counters["base ns/elem"] = tBase / it / static_cast<double>(n);
}

Int sumList(List<Int>&& xs) {
  return platform::foldl_([](Int s, Int x) { return s + x; }, Int{0}, std::move(xs));
}

void BM_AlignWithList(benchmark::State& state) {
  // Handles a position held by one side or both by counting the absent side as 0. For n = 4 the
  // inputs 1..4 and 1..2 combine to 2, 4, 3, 4, which sum to 13.
  auto f = [](const T& t) { return (t.hasHere() ? t.here() : 0) + (t.hasThere() ? t.there() : 0); };
  race(
      state,
      [&](Int n) {
        return sumList(Data::Zipwide::alignWith(f, platform::enumFromTo(1, n), platform::enumFromTo(1, n / 2)));
      },
      [](Int n) {
        // The loop also fills its inputs and stores a full result before summing, rather than
        // folding everything into one pass.
        std::vector<Int> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n / 2));
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Int>(i) + 1;
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<Int>(i) + 1;
        std::vector<Int> r(std::max(a.size(), b.size()));
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
        Int s = 0;
        for (Int x : r) s += x;
        return s;
      });
}

void BM_ZipWithList(benchmark::State& state) {
  race(
      state,
      [](Int n) {
        // Equal lengths, so zipping drops nothing and the loop needs no bounds tests.
        return sumList(Data::Zipwide::zipWith([](Int a, Int b) { return a * b; }, platform::enumFromTo(1, n),
                                              platform::enumFromTo(1, n)));
      },
      [](Int n) {
        std::vector<Int> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<Int>(i) + 1;
        std::vector<Int> r(a.size());
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = a[i] * b[i];
        Int s = 0;
        for (Int x : r) s += x;
        return s;
      });
}

// Each Arg is the n that race reads through state.range(0).
BENCHMARK(BM_AlignWithList)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWithList)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
