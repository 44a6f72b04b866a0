// Runs a baseline and a candidate in turns within one benchmark, each iteration both sides,
// the side that goes first alternating between iterations. Counters: base_ns and <name>_ns
// per item of each side, "ratio" = candidate / baseline, and the page faults of each side per
// iteration (base_faults, <name>_faults).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <type_traits>

namespace bench_support {

inline long pageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

// Time and page faults of one call of f (its result, if any, kept from the optimiser).
struct Cost {
  double ns = 0;
  long faults = 0;
};
template <class F>
Cost measured(F&& f) {
  const long f0 = pageFaults();
  const auto t0 = std::chrono::steady_clock::now();
  if constexpr (std::is_void_v<decltype(f())>)
    f();
  else
    benchmark::DoNotOptimize(f());
  const auto t1 = std::chrono::steady_clock::now();
  return Cost{std::chrono::duration<double, std::nano>(t1 - t0).count(), pageFaults() - f0};
}

// Both sides each iteration; items is the number of items one call covers, name the
// candidate's counter prefix.
template <class Base, class Ours>
void alternately(benchmark::State& st, double items, const std::string& name, Base base, Ours ours) {
  Cost b, o;
  bool oursFirst = false;
  for (auto _ : st) {
    Cost x, y;
    if (oursFirst) {
      y = measured(ours);
      x = measured(base);
    } else {
      x = measured(base);
      y = measured(ours);
    }
    oursFirst = !oursFirst;
    b.ns += x.ns;
    b.faults += x.faults;
    o.ns += y.ns;
    o.faults += y.faults;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["base_ns"] = b.ns / (n * items);
  st.counters[name + "_ns"] = o.ns / (n * items);
  st.counters["ratio"] = o.ns / b.ns;
  st.counters["base_faults"] = static_cast<double>(b.faults) / n;
  st.counters[name + "_faults"] = static_cast<double>(o.faults) / n;
}

}  // namespace bench_support
