// createTempDirectory plus removal against the C library's mkdtemp plus rmdir, interleaved in
// batches in one run so both see the same machine; "ratio" is ours over the baseline.
#include <System/IO/Temp.hpp>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void BM_TempDirectoryVsMkdtemp(benchmark::State& state) {
  const std::string parent = System::IO::Temp::getCanonicalTemporaryDirectory();
  constexpr int kBatch = 64;
  double ours = 0, base = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      auto p = System::IO::Temp::createTempDirectory(parent, "bench");
      platform::removeDirectoryRecursive(p);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::string t = parent + "/bench-XXXXXX";
      if (!::mkdtemp(t.data()) || ::rmdir(t.c_str()) != 0) state.SkipWithError("mkdtemp");
    }
    auto t2 = Clock::now();
    ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base += std::chrono::duration<double, std::nano>(t2 - t1).count();
    n += kBatch;
  }
  state.counters["ours_ns"] = ours / n;
  state.counters["mkdtemp_ns"] = base / n;
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_TempDirectoryVsMkdtemp)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
