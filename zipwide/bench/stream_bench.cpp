// Vector alignWith and zipWith of two 1e6-element vectors, and the stream alignment machine
// alone into an unboxed vector, each against a hand-written loop over two std::vectors doing the
// same combination. The two sides run alternately in one run; counters: ns per element of each
// side, "ratio" = ours / loop, and the page faults of each side per iteration. Both sides build
// their result and then sum it (a boxed result's slots are evaluated by the sum).
#include <Data/Zipwide.hpp>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <vector>

#include <platform/unboxed.hpp>

namespace {

using platform::Int;
using T = platform::These<Int, Int>;
using Clock = std::chrono::steady_clock;

constexpr Int kN = 1000000;

const std::vector<Int>& stdInput(Int salt) {
  static const std::vector<Int> a = [] {
    std::vector<Int> v(kN);
    for (Int i = 0; i < kN; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
  }();
  static const std::vector<Int> b = [] {
    std::vector<Int> v(kN);
    for (Int i = 0; i < kN; ++i) v[static_cast<std::size_t>(i)] = 3 * i + 1;
    return v;
  }();
  return salt == 0 ? a : b;
}
const platform::Vector<Int>& boxed(Int salt) {
  static const auto a = platform::Vector<Int>::fromStdVector(stdInput(0));
  static const auto b = platform::Vector<Int>::fromStdVector(stdInput(1));
  return salt == 0 ? a : b;
}
const platform::UVector<Int>& unboxedInput(Int salt) {
  static const auto a = platform::UVector<Int>::fromStdVector(stdInput(0));
  static const auto b = platform::UVector<Int>::fromStdVector(stdInput(1));
  return salt == 0 ? a : b;
}

long faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

template <class Base, class Ours>
void alternately(benchmark::State& st, Base base, Ours ours) {
  double baseNs = 0, oursNs = 0;
  long baseFaults = 0, oursFaults = 0;
  for (auto _ : st) {
    long f0 = faults();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(base());
    auto t1 = Clock::now();
    long f1 = faults();
    benchmark::DoNotOptimize(ours());
    auto t2 = Clock::now();
    long f2 = faults();
    baseNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    oursNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    baseFaults += f1 - f0;
    oursFaults += f2 - f1;
  }
  const double items = static_cast<double>(st.iterations()) * kN;
  st.counters["base_ns"] = baseNs / items;
  st.counters["ours_ns"] = oursNs / items;
  st.counters["ratio"] = oursNs / baseNs;
  st.counters["base_faults"] = static_cast<double>(baseFaults) / static_cast<double>(st.iterations());
  st.counters["ours_faults"] = static_cast<double>(oursFaults) / static_cast<double>(st.iterations());
}

constexpr auto combine = [](const T& t) { return (t.hasHere() ? t.here() : 0) + 2 * (t.hasThere() ? t.there() : 0); };

// The alignment, by hand: positions both have, then the rest of the longer side.
Int alignLoop() {
  const auto& a = stdInput(0);
  const auto& b = stdInput(1);
  std::vector<Int> r(std::max(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = (i < a.size() ? a[i] : 0) + 2 * (i < b.size() ? b[i] : 0);
  Int s = 0;
  for (Int x : r) s += x;
  return s;
}

Int zipLoop() {
  const auto& a = stdInput(0);
  const auto& b = stdInput(1);
  std::vector<Int> r(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = a[i] + 2 * b[i];
  Int s = 0;
  for (Int x : r) s += x;
  return s;
}

template <class V>
Int sum(const V& v) {
  Int s = 0;
  for (Int i = 0; i < v.size(); ++i) s += v[i];
  return s;
}

void VectorAlignWith(benchmark::State& st) {
  alternately(st, alignLoop, [] { return sum(Data::Zipwide::alignWith(combine, boxed(0), boxed(1))); });
}

void VectorZipWith(benchmark::State& st) {
  alternately(st, zipLoop, [] {
    return sum(Data::Zipwide::zipWith([](Int x, Int y) { return x + 2 * y; }, boxed(0), boxed(1)));
  });
}

// The alignment machine over two unboxed vectors' streams, built into an unboxed vector.
void StreamAlignUnboxed(benchmark::State& st) {
  alternately(st, alignLoop, [] {
    return sum(Data::Zipwide::Internal::alignVectorWith<platform::UVectorF>(combine, unboxedInput(0), unboxedInput(1)));
  });
}

// For scale: the platform's own deferred mapping of one boxed vector, against the zip loop.
void BoxedMapReference(benchmark::State& st) {
  alternately(st, zipLoop, [] { return sum(platform::fmap([](Int x) { return 3 * x + 1; }, boxed(0))); });
}

BENCHMARK(VectorAlignWith)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorZipWith)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamAlignUnboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(BoxedMapReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
