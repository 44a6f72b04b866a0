// Stream machines in the identity context built into vectors, against hand-written loops over
// std::vectors in the same run. Each benchmark runs the baseline and the stream form
// alternately and reports both times per element and "ratio" = stream / baseline, with the
// page faults of each side.
#include <benchmark/benchmark.h>

#include <optional>
#include <tuple>
#include <vector>

#include "paired_run.hpp"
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

// Two mapped passes fused into one loop, against one hand-written loop.
void MapTwiceUnboxed(benchmark::State& st) {
  bench_support::alternately(
      st, kN, "stream",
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
    if (auto* y = std::get_if<0>(&x))
      return Identity<Out>{Yield<Int, State>{s.pending + y->element, State{s.a, y->state, 0, false}}};
    if (auto* k = std::get_if<1>(&x)) return Identity<Out>{Skip<State>{State{s.a, k->state, s.pending, true}}};
    return Identity<Out>{Done{}};
  };
  return makeStream(step, State{l.state(), r.state(), 0, false});
}

void PairSumsUnboxed(benchmark::State& st) {
  bench_support::alternately(
      st, kN, "stream",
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
  bench_support::alternately(
      st, kN, "stream",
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
  bench_support::alternately(
      st, kN, "stream", [] { return fmap([](Int x) { return x + 1; }, v); },
      [] { return fromBundle(fmap([](Int x) { return x + 1; }, bundle(v))); });
}

}  // namespace

BENCHMARK(MapTwiceUnboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(PairSumsUnboxed)->Unit(benchmark::kMillisecond);
BENCHMARK(PairSumsUnboxedUnknownSize)->Unit(benchmark::kMillisecond);
BENCHMARK(MapBoxed)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
