// sequenceL of a list of rows into lists (a transposition that keeps ragged rows) and Zippy's
// liftA2 over lists, each against a hand-written loop over std::vectors doing the same work,
// timed alternately in one run. "ratio" is ours over the loop; "faults"/"base faults" are the
// minor page faults per run of each side (getrusage). Every result is consumed to the end.
#include <Data/Crosswalk.hpp>
#include <Data/Zip.hpp>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using platform::Int;
using platform::List;
using Clock = std::chrono::steady_clock;

long minorFaults() {
  rusage r;
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_minflt;
}

template <class Ours, class Base>
void race(benchmark::State& state, Ours ours, Base base) {
  const Int n = state.range(0);
  double tOurs = 0, tBase = 0, fOurs = 0, fBase = 0;
  for (auto _ : state) {
    long f0 = minorFaults();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(ours(n));
    auto t1 = Clock::now();
    long f1 = minorFaults();
    benchmark::DoNotOptimize(base(n));
    auto t2 = Clock::now();
    long f2 = minorFaults();
    tOurs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    tBase += std::chrono::duration<double, std::nano>(t2 - t1).count();
    fOurs += static_cast<double>(f1 - f0);
    fBase += static_cast<double>(f2 - f1);
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["ratio"] = tOurs / tBase;
  state.counters["ns/elem"] = tOurs / it / static_cast<double>(n);
  state.counters["faults"] = fOurs / it;
  state.counters["base faults"] = fBase / it;
}

// Row r of n has 1 + r % 4 elements, r, r+1, ...
std::vector<std::vector<Int>> rowsOf(Int n) {
  std::vector<std::vector<Int>> rows(static_cast<std::size_t>(n));
  for (Int r = 0; r < n; ++r)
    for (Int k = 0; k <= r % 4; ++k) rows[static_cast<std::size_t>(r)].push_back(r + k);
  return rows;
}

void BM_SequenceLRows(benchmark::State& state) {
  const auto rows = rowsOf(state.range(0));
  std::vector<List<Int>> rv;
  for (const auto& r : rows) rv.push_back(platform::fromVector(r));
  const List<List<Int>> input = platform::fromVector(rv);
  race(
      state,
      [&](Int) {
        Int s = 0;
        for (const List<Int>& col : Data::Crosswalk::sequenceL(input))
          for (Int v : col) s += v;
        return s;
      },
      [&](Int) {
        std::vector<std::vector<Int>> cols;
        for (const auto& r : rows)
          for (std::size_t i = 0; i < r.size(); ++i) {
            if (cols.size() <= i) cols.emplace_back();
            cols[i].push_back(r[i]);
          }
        Int s = 0;
        for (const auto& c : cols)
          for (Int v : c) s += v;
        return s;
      });
}

void BM_ZippyLiftA2(benchmark::State& state) {
  using App = platform::Applicative<Data::Zip::ZippyF<platform::ListF>>;
  race(
      state,
      [](Int n) {
        auto z = App::liftA2([](Int a, Int b) { return a * b; }, App::pure(Int{3}),
                             Data::Zip::zippy(platform::enumFromTo(1, n)));
        Int s = 0;
        for (Int v : z.getZippy) s += v;
        return s;
      },
      [](Int n) {
        std::vector<Int> a(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<Int>(i) + 1;
        std::vector<Int> r(a.size());
        for (std::size_t i = 0; i < r.size(); ++i) r[i] = 3 * a[i];
        Int s = 0;
        for (Int x : r) s += x;
        return s;
      });
}

BENCHMARK(BM_SequenceLRows)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZippyLiftA2)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
