// Vector alignWith and zipWith of two 1e6-element vectors, and the stream alignment machine
// alone into an unboxed vector, each against a hand-written loop over two std::vectors doing the
// same combination. The two sides run alternately in one run; counters: ns per element of each
// side, "ratio" = ours / loop, and the page faults of each side per iteration. Both sides build
// their result and then sum it (a boxed result's slots are evaluated by the sum).
#include <Data/Zipwide.hpp>

#include <benchmark/benchmark.h>

#include <vector>

#include <platform/unboxed.hpp>

#include "paired_run.hpp"

namespace {

using platform::Int;
using T = platform::These<Int, Int>;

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
  bench_support::alternately(st, kN, "ours", alignLoop,
                             [] { return sum(Data::Zipwide::alignWith(combine, boxed(0), boxed(1))); });
}

void VectorZipWith(benchmark::State& st) {
  bench_support::alternately(st, kN, "ours", zipLoop, [] {
    return sum(Data::Zipwide::zipWith([](Int x, Int y) { return x + 2 * y; }, boxed(0), boxed(1)));
  });
}

// The alignment machine over two unboxed vectors' streams, built into an unboxed vector.
void StreamAlignUnboxed(benchmark::State& st) {
  bench_support::alternately(st, kN, "ours", alignLoop, [] {
    return sum(Data::Zipwide::Internal::alignVectorWith<platform::UVectorF>(combine, unboxedInput(0), unboxedInput(1)));
  });
}

// For scale: the platform's own deferred mapping of one boxed vector, against the zip loop.
void BoxedMapReference(benchmark::State& st) {
  bench_support::alternately(st, kN, "ours", zipLoop,
                             [] { return sum(platform::fmap([](Int x) { return 3 * x + 1; }, boxed(0))); });
}

BENCHMARK(VectorAlignWith)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorZipWith)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamAlignUnboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(BoxedMapReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
