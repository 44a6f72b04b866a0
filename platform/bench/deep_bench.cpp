// Deep chains of deferred values: forcing a chain whose every value needs the one before,
// dropping a chain that was never forced, and a right fold whose function forces the rest.
// Each shape runs at growing depths; the 1e4 run of a shape is its baseline (a depth that
// needs no more than the thread's own stack), and deeper runs report "ratio" = their time per
// element divided by the baseline's, with the minor page faults per element of each run. The
// same file built against an earlier platform gives that platform's figures to compare with.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/types.hpp"

using namespace platform;

namespace {

// CPU time of this thread (page faults included): steadier than wall time on a busy machine.
double threadNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}
constexpr Int kBaseDepth = 10'000;

std::map<std::string, double>& baselines() {
  static std::map<std::string, double> m;
  return m;
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Lazy n = 1 + Lazy (n - 1), with Lazy 0 = 0: forcing the last needs every one before it.
Lazy<Int> chain(Int n) {
  Lazy<Int> x = Int{0};
  for (Int i = 0; i < n; ++i) x = Lazy<Int>::defer([x] { return x.force() + 1; });
  return x;
}

// Runs setup() untimed and body(setup's result) timed, once per iteration.
template <class Setup, class Body>
void deep(benchmark::State& state, const char* shape, Setup setup, Body body) {
  const Int n = state.range(0);
  double ns = 0;
  long faults = 0;
  for (auto _ : state) {
    auto input = setup(n);
    long f0 = minorFaults();
    double t0 = threadNs();
    body(std::move(input), n);
    ns += threadNs() - t0;
    faults += minorFaults() - f0;
  }
  const double items = static_cast<double>(state.iterations()) * static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(items));
  const double perItem = ns / items;
  state.counters["ns_per_elem"] = perItem;
  state.counters["faults_per_elem"] = static_cast<double>(faults) / items;
  if (n == kBaseDepth)
    baselines()[shape] = perItem;
  else if (baselines().count(shape))
    state.counters["ratio"] = perItem / baselines()[shape];
}

void BM_ForceChain(benchmark::State& state) {
  deep(state, "force", chain, [](Lazy<Int> x, Int n) {
    if (x.force() != n) std::abort();
    benchmark::DoNotOptimize(x);
  });
}

void BM_DropChain(benchmark::State& state) {
  deep(state, "drop", chain, [](Lazy<Int> x, Int) { Lazy<Int> gone = std::move(x); });
}

void BM_DropAppendChain(benchmark::State& state) {
  deep(
      state, "append",
      [](Int n) {
        List<Int> xs;
        for (Int i = 0; i < n; ++i) xs = append(std::move(xs), List<Int>{i});
        return xs;
      },
      [](List<Int> xs, Int) { List<Int> gone = std::move(xs); });
}

void BM_FoldrForcingRest(benchmark::State& state) {
  deep(
      state, "foldr", [](Int n) { return enumFromTo(1, n); },
      [](List<Int> xs, Int n) {
        Int s = foldr<Int, Int>([](const Int& x, const Lazy<Int>& rest) { return x + rest.force(); }, Int{0}, xs);
        if (s != n * (n + 1) / 2) std::abort();
      });
}

}  // namespace

// Depths: the baseline first, then one that worked before deep chains were supported (1e5)
// and one that did not (1e6).
BENCHMARK(BM_ForceChain)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropChain)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropAppendChain)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldrForcingRest)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
