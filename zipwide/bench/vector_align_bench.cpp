// alignWith over boxed vectors against a floor of one heap cell per element, in one run.
//
// ours:  alignWith(f, l, r) over two boxed vectors of n Int (both already built), then every
//        slot of the result evaluated and summed, then the result dropped.
// floor: the same n combinations as deferred cells written here: one heap allocation per
//        element (a function pointer, a state flag, the two inputs, the result), each evaluated
//        once and summed, then freed.
// Each repetition runs both sides, alternating which goes first; "ratio" is the median of the
// repetitions' ours/floor ratios of processor time on this thread. Minor page faults per run of
// each side are printed beside. The goal is ratio <= 1.3.
//
// glibc's own thresholds by default: each run pays a page fault for every page glibc gave back at
// the end of the previous one, so the footprint of a slot counts. --keep-freed-memory keeps freed
// memory with the allocator on both sides alike (mallopt, as in platform's floors_bench), so
// that repetitions measure allocation and work alone.
#include <Data/Zipwide.hpp>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using platform::Int;
using platform::Vector;
using T = platform::These<Int, Int>;

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

struct Side {
  std::vector<double> secs;
  double faults = 0;
  template <class F>
  void run(F f) {
    const long f0 = minorFaults();
    const double t0 = threadSeconds();
    benchmark::DoNotOptimize(f());
    secs.push_back(threadSeconds() - t0);
    faults += static_cast<double>(minorFaults() - f0);
  }
};

Int combine(const T& t) { return (t.hasHere() ? t.here() : 0) * 3 + (t.hasThere() ? t.there() : 0); }

// The floor's deferred cell: computed on first use, once.
struct Cell {
  Int (*fn)(Int, Int, bool, bool);
  Int x, y;
  bool hasX, hasY;
  bool done = false;
  Int value = 0;
  Int force() {
    if (!done) {
      value = fn(x, y, hasX, hasY);
      done = true;
    }
    return value;
  }
};
Int plainCombine(Int x, Int y, bool hx, bool hy) { return (hx ? x : 0) * 3 + (hy ? y : 0); }

void BM_AlignWithBoxedVector(benchmark::State& state) {
  const Int n = state.range(0);
  std::vector<Int> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
  for (Int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] = i;
  const Vector<Int> l = Vector<Int>::fromStdVector(a), r = Vector<Int>::fromStdVector(b);
  for (Int i = 0; i < n; ++i) {  // inputs evaluated, as the floor's are
    benchmark::DoNotOptimize(platform::index(l, i));
    benchmark::DoNotOptimize(platform::index(r, i));
  }
  Side ours, floor;
  auto runOurs = [&] {
    Vector<Int> out = Data::Zipwide::alignWith(combine, l, r);
    Int s = 0;
    for (Int i = 0; i < out.size(); ++i) s += platform::index(out, i);
    return s;
  };
  auto runFloor = [&] {
    std::vector<Cell*> cells(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = new Cell{plainCombine, a[i], b[i], true, true};
    Int s = 0;
    for (Cell* c : cells) s += c->force();
    for (Cell* c : cells) delete c;
    return s;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      ours.run(runOurs);
      floor.run(runFloor);
    } else {
      floor.run(runFloor);
      ours.run(runOurs);
    }
    oursFirst = !oursFirst;
  }
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.secs.size(); ++i) ratios.push_back(ours.secs[i] / floor.secs[i]);
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(ratios.size());
  double sumOurs = 0, sumFloor = 0;
  for (double x : ours.secs) sumOurs += x;
  for (double x : floor.secs) sumFloor += x;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ours_ns"] = sumOurs / runs / static_cast<double>(n) * 1e9;
  state.counters["floor_ns"] = sumFloor / runs / static_cast<double>(n) * 1e9;
  state.counters["ours_faults"] = ours.faults / runs;
  state.counters["floor_faults"] = floor.faults / runs;
}

BENCHMARK(BM_AlignWithBoxedVector)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  bool keepFreed = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep-freed-memory") == 0)
      keepFreed = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  if (keepFreed) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
