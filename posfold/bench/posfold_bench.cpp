// imap and ifoldl_ over a million-element Vector<Int> and a million-entry HashMap<Int, Int>
// against the plain fmap and foldl_ of the same container and a hand-written index loop over a
// std::vector, interleaved in one run so every side sees the same machine. Counters are ns per
// element; "vs_plain" and "vs_loop" are the indexed time over the plain and the loop time;
// *_faults are minor page faults per run of each side.
// A mapping is timed with the use of every result (each slot holds a deferred value until then).
#include <benchmark/benchmark.h>
#include <Data/Functor/WithIndex/Instances.hpp>

#include <sys/resource.h>

#include <chrono>
#include <utility>
#include <vector>

namespace {

using platform::HashMap;
using platform::Int;
using platform::Vector;
using Clock = std::chrono::steady_clock;

constexpr Int kSize = 1'000'000;

// Time and minor page faults of one side.
struct Side {
  double ns = 0, faults = 0;
  template <class F>
  void run(F f) {
    const long f0 = minorFaults();
    auto t0 = Clock::now();
    f();
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    faults += static_cast<double>(minorFaults() - f0);
  }
  static long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  }
};

struct Sides {
  Side indexed, plain, loop;
  void report(benchmark::State& state, Int runs) const {
    const double n = static_cast<double>(runs * kSize);
    state.counters["indexed_ns"] = indexed.ns / n;
    state.counters["plain_ns"] = plain.ns / n;
    state.counters["loop_ns"] = loop.ns / n;
    state.counters["vs_plain"] = indexed.ns / plain.ns;
    state.counters["vs_loop"] = indexed.ns / loop.ns;
    state.counters["indexed_faults"] = indexed.faults / static_cast<double>(runs);
    state.counters["plain_faults"] = plain.faults / static_cast<double>(runs);
    state.counters["loop_faults"] = loop.faults / static_cast<double>(runs);
  }
};

std::vector<Int> numbers() {
  std::vector<Int> xs(static_cast<std::size_t>(kSize));
  for (Int i = 0; i < kSize; ++i) xs[static_cast<std::size_t>(i)] = (i * 7919) % 1000003;
  return xs;
}

template <class C>
Int total(const C& c) {
  return platform::foldl_([](Int a, Int x) { return a + x; }, Int{0}, c);
}

void BM_VectorImap(benchmark::State& state) {
  const std::vector<Int> xs = numbers();
  const Vector<Int> v = Vector<Int>::fromStdVector(xs);
  std::vector<Int> out(xs.size());  // the loop's output, allocated once
  Sides s;
  Int runs = 0;
  for (auto _ : state) {
    s.indexed.run([&] { benchmark::DoNotOptimize(total(platform::imap([](Int i, Int x) { return 3 * x + i; }, v))); });
    s.plain.run([&] { benchmark::DoNotOptimize(total(platform::fmap([](Int x) { return 3 * x + 1; }, v))); });
    s.loop.run([&] {
      for (std::size_t i = 0; i < xs.size(); ++i) out[i] = 3 * xs[i] + static_cast<Int>(i);
      Int t = 0;
      for (Int x : out) t += x;
      benchmark::DoNotOptimize(t);
    });
    ++runs;
  }
  s.report(state, runs);
}
BENCHMARK(BM_VectorImap)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_VectorIfoldl(benchmark::State& state) {
  const std::vector<Int> xs = numbers();
  const Vector<Int> v = Vector<Int>::fromStdVector(xs);
  Sides s;
  Int runs = 0;
  for (auto _ : state) {
    s.indexed.run([&] {
      benchmark::DoNotOptimize(platform::ifoldl_([](Int i, Int a, Int x) { return a + (x ^ i); }, Int{0}, v));
    });
    s.plain.run(
        [&] { benchmark::DoNotOptimize(platform::foldl_([](Int a, Int x) { return a + (x ^ 1); }, Int{0}, v)); });
    s.loop.run([&] {
      Int a = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) a += xs[i] ^ static_cast<Int>(i);
      benchmark::DoNotOptimize(a);
    });
    ++runs;
  }
  s.report(state, runs);
}
BENCHMARK(BM_VectorIfoldl)->MinTime(2.0)->Unit(benchmark::kMillisecond);

HashMap<Int, Int> numbersMap(const std::vector<Int>& xs) {
  std::vector<std::pair<Int, Int>> ps;
  ps.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) ps.emplace_back(static_cast<Int>(i), xs[i]);
  return HashMap<Int, Int>::fromList(ps);
}

void BM_HashMapImap(benchmark::State& state) {
  const std::vector<Int> xs = numbers();
  const HashMap<Int, Int> m = numbersMap(xs);
  std::vector<Int> out(xs.size());  // the loop's output, allocated once
  Sides s;
  Int runs = 0;
  for (auto _ : state) {
    s.indexed.run([&] { benchmark::DoNotOptimize(total(platform::imap([](Int k, Int x) { return 3 * x + k; }, m))); });
    s.plain.run([&] { benchmark::DoNotOptimize(total(platform::fmap([](Int x) { return 3 * x + 1; }, m))); });
    s.loop.run([&] {
      for (std::size_t i = 0; i < xs.size(); ++i) out[i] = 3 * xs[i] + static_cast<Int>(i);
      Int t = 0;
      for (Int x : out) t += x;
      benchmark::DoNotOptimize(t);
    });
    ++runs;
  }
  s.report(state, runs);
}
BENCHMARK(BM_HashMapImap)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_HashMapIfoldl(benchmark::State& state) {
  const std::vector<Int> xs = numbers();
  const HashMap<Int, Int> m = numbersMap(xs);
  Sides s;
  Int runs = 0;
  for (auto _ : state) {
    s.indexed.run([&] {
      benchmark::DoNotOptimize(platform::ifoldl_([](Int k, Int a, Int x) { return a + (x ^ k); }, Int{0}, m));
    });
    s.plain.run(
        [&] { benchmark::DoNotOptimize(platform::foldl_([](Int a, Int x) { return a + (x ^ 1); }, Int{0}, m)); });
    s.loop.run([&] {
      Int a = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) a += xs[i] ^ static_cast<Int>(i);
      benchmark::DoNotOptimize(a);
    });
    ++runs;
  }
  s.report(state, runs);
}
BENCHMARK(BM_HashMapIfoldl)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
