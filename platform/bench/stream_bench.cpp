// Stream machines in the identity context built into vectors, against hand-written loops over
// std::vectors in the same run. Each benchmark runs the baseline and the stream form
// alternately and reports both times per element and "ratio" = stream / baseline, with the
// page faults of each side.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/bundle.hpp"
#include "platform/stream.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"

using namespace platform;

namespace {

constexpr Int kN = 1'000'000;

const std::vector<Int>& stdLeft() {
  static const std::vector<Int> v = [] {
    std::vector<Int> out(kN);
    for (Int i = 0; i < kN; ++i) out[static_cast<std::size_t>(i)] = i * 7 % 1000;
    return out;
  }();
  return v;
}
const std::vector<Int>& stdRight() {
  static const std::vector<Int> v = [] {
    std::vector<Int> out(kN);
    for (Int i = 0; i < kN; ++i) out[static_cast<std::size_t>(i)] = i * 13 % 777;
    return out;
  }();
  return v;
}
const UVector<Int>& left() {
  static const UVector<Int> v = UVector<Int>::fromStdVector(stdLeft());
  return v;
}
const UVector<Int>& right() {
  static const UVector<Int> v = UVector<Int>::fromStdVector(stdRight());
  return v;
}

long faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

using Clock = std::chrono::steady_clock;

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
  st.counters["stream_ns"] = oursNs / items;
  st.counters["ratio"] = oursNs / baseNs;
  st.counters["base_faults"] = static_cast<double>(baseFaults) / static_cast<double>(st.iterations());
  st.counters["stream_faults"] = static_cast<double>(oursFaults) / static_cast<double>(st.iterations());
}

// Two mapped passes fused into one loop, against one hand-written loop.
void MapTwiceUnboxed(benchmark::State& st) {
  alternately(
      st,
      [] {
        const auto& in = stdLeft();
        std::vector<Int> out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = (in[i] + 1) * 3;
        return out;
      },
      [] { return fromBundle(fmap([](Int x) { return x * 3; }, fmap([](Int x) { return x + 1; }, bundle(left())))); });
}

// A two-stream machine (left stepped first, its element held pending while the right one
// steps; the state is both inner states and the pending element) summing pairs, against a
// hand-written loop over two std::vectors: the shape of the alignment and zip machines.
template <class L, class R>
auto pairSums(L l, R r) {
  struct State {
    typename L::state_type a;
    typename R::state_type b;
    Int pending;
    bool hasPending;
  };
  auto step = [l, r](const State& s) {
    using Out = Step<Int, State>;
    if (!s.hasPending) {
      auto lx = l.step(s.a);
      auto& x = lx.value;
      if (auto* y = std::get_if<0>(&x)) return Identity<Out>{Skip<State>{State{y->state, s.b, y->element, true}}};
      if (auto* k = std::get_if<1>(&x)) return Identity<Out>{Skip<State>{State{k->state, s.b, 0, false}}};
      return Identity<Out>{Done{}};
    }
    auto rx = r.step(s.b);
    auto& x = rx.value;
    if (auto* y = std::get_if<0>(&x)) return Identity<Out>{Yield<Int, State>{s.pending + y->element, State{s.a, y->state, 0, false}}};
    if (auto* k = std::get_if<1>(&x)) return Identity<Out>{Skip<State>{State{s.a, k->state, s.pending, true}}};
    return Identity<Out>{Done{}};
  };
  return makeStream(step, State{l.state(), r.state(), 0, false});
}

void PairSumsUnboxed(benchmark::State& st) {
  alternately(
      st,
      [] {
        const auto& a = stdLeft();
        const auto& b = stdRight();
        std::vector<Int> out(std::min(a.size(), b.size()));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] + b[i];
        return out;
      },
      [] {
        return fromBundle(fromStream<UVectorF>(pairSums(stream(left()), stream(right())),
                                              smaller(Size::Exact(left().size()), Size::Exact(right().size()))));
      });
}

// The same machine with no size hint: the builder grows its storage.
void PairSumsUnboxedUnknownSize(benchmark::State& st) {
  alternately(
      st,
      [] {
        const auto& a = stdLeft();
        const auto& b = stdRight();
        std::vector<Int> out;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) out.push_back(a[i] + b[i]);
        return out;
      },
      [] { return fromBundle(fromStream<UVectorF>(pairSums(stream(left()), stream(right())))); });
}

// Boxed: mapping a bundle of a boxed vector (deferred results) against the vector's own fmap.
void MapBoxed(benchmark::State& st) {
  static const Vector<Int> v = Vector<Int>::fromStdVector(stdLeft());
  alternately(
      st, [] { return fmap([](Int x) { return x + 1; }, v); },
      [] { return fromBundle(fmap([](Int x) { return x + 1; }, bundle(v))); });
}

}  // namespace

BENCHMARK(MapTwiceUnboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(PairSumsUnboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(PairSumsUnboxedUnknownSize)->Unit(benchmark::kMillisecond);
BENCHMARK(MapBoxed)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
