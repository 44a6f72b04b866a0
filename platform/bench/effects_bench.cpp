// Effectful traversals and the reader, against baselines in the same run.
//
// State traversals: ns per element at 1e4, 1e5 and 1e6 elements. "ratio" is the time per element
// over a plain C++ loop that threads the same state through the same per-element std::function
// calls into a std::vector; "growth" is the time per element over the same container's at 1e4
// (1.0 means linear; 10x the input within 11x the time is growth <= 1.1).
//
// The reader: ((((((((1,2),3),4),5),6),7),8) inside k redundant pairs of parentheses, ns per byte
// at k = 10, 100, 1000; "ratio" is over reading a flat list of numbers of about the same length
// (the reader's linear path), "growth" over k = 10.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/foldable.hpp"
#include "platform/hash_map.hpp"
#include "platform/list.hpp"
#include "platform/read.hpp"
#include "platform/seq.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/vector.hpp"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& recorded() {
  static std::map<std::string, double> m;
  return m;
}

// Times body per iteration; reports ns per item, the ratio to the baseline and the growth over
// the first size of the same series (both recorded in this run).
template <class Body>
void timed(benchmark::State& state, const std::string& baseline, const std::string& series, std::int64_t items,
           Body body) {
  double ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    body();
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
  }
  state.SetItemsProcessed(state.iterations() * items);
  const double perItem = ns / static_cast<double>(state.iterations() * items);
  state.counters["ns_per_item"] = perItem;
  const std::string key = baseline + "/" + std::to_string(state.range(0));
  if (series.empty()) {
    recorded()[key] = perItem;
    return;
  }
  if (recorded().count(key)) state.counters["ratio"] = perItem / recorded()[key];
  // The last run of each size is the one reported; the smallest size of a series runs first.
  const std::string mine = series + "/" + std::to_string(state.range(0));
  recorded()[mine] = perItem;
  if (!recorded().count(series + "/first")) recorded()[series + "/first"] = static_cast<double>(state.range(0));
  const std::string first = series + "/" + std::to_string(static_cast<std::int64_t>(recorded()[series + "/first"]));
  state.counters["growth"] = perItem / recorded()[first];
}

// f: number the element with the state, then count.
State<Int, Int> step(Int x) {
  return {[x](Int s) { return std::pair<Int, Int>(x + s, s + 1); }};
}

void BM_StateLoopBaseline(benchmark::State& state) {
  const Int n = state.range(0);
  std::vector<Int> xs(static_cast<std::size_t>(n));
  for (Int i = 0; i < n; ++i) xs[static_cast<std::size_t>(i)] = i;
  timed(state, "state", "", n, [&] {
    std::vector<State<Int, Int>> effects;
    effects.reserve(xs.size());
    for (Int x : xs) effects.push_back(step(x));
    std::vector<Int> out;
    out.reserve(xs.size());
    Int s = 0;
    for (const auto& e : effects) {
      auto r = e.run(s);
      out.push_back(r.first);
      s = r.second;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(s);
  });
}

template <class C>
void stateTraversal(benchmark::State& state, const std::string& name, const C& xs, Int n) {
  timed(state, "state", name, n, [&] {
    auto r = runState(traverse(step, xs), 0);
    benchmark::DoNotOptimize(r.second);
  });
}

void BM_StateTraverseList(benchmark::State& state) {
  const Int n = state.range(0);
  List<Int> xs = enumFromTo(0, n - 1);
  benchmark::DoNotOptimize(length(xs));
  stateTraversal(state, "list", xs, n);
}
void BM_StateTraverseSeq(benchmark::State& state) {
  const Int n = state.range(0);
  auto xs = Seq<Int>::fromList(enumFromTo(0, n - 1));
  stateTraversal(state, "seq", xs, n);
}
void BM_StateTraverseVector(benchmark::State& state) {
  const Int n = state.range(0);
  auto xs = Vector<Int>::fromList(enumFromTo(0, n - 1));
  stateTraversal(state, "vector", xs, n);
}
void BM_StateTraverseHashMap(benchmark::State& state) {
  const Int n = state.range(0);
  std::vector<std::pair<Int, Int>> kv;
  for (Int i = 0; i < n; ++i) kv.emplace_back(i, i);
  auto xs = HashMap<Int, Int>::fromList(kv);
  stateTraversal(state, "hashmap", xs, n);
}

// ---- the reader ---------------------------------------------------------------------------------

using P2 = std::pair<Int, Int>;
using P7 = std::pair<std::pair<std::pair<std::pair<std::pair<std::pair<P2, Int>, Int>, Int>, Int>, Int>, Int>;
const std::string kNested = "(((((((1,2),3),4),5),6),7),8)";

std::string inParens(std::int64_t k) {
  return std::string(static_cast<std::size_t>(k), '(') + kNested + std::string(static_cast<std::size_t>(k), ')');
}

void BM_ReadFlatListBaseline(benchmark::State& state) {
  const std::int64_t k = state.range(0);
  const std::int64_t bytes = static_cast<std::int64_t>(inParens(k).size());
  std::string text = "[1";
  for (Int i = 2; static_cast<std::int64_t>(text.size()) + 3 < bytes; ++i) {
    text += "," + std::to_string(i % 10);
  }
  text += "]";
  timed(state, "read", "", bytes, [&] { benchmark::DoNotOptimize(readMaybe<std::vector<Int>>(text)); });
}
void BM_ReadNestedInParens(benchmark::State& state) {
  const std::int64_t k = state.range(0);
  const std::string text = inParens(k);
  if (!readMaybe<P7>(text)) state.SkipWithError("no parse");
  timed(state, "read", "nested", static_cast<std::int64_t>(text.size()),
        [&] { benchmark::DoNotOptimize(readMaybe<P7>(text)); });
}

}  // namespace

BENCHMARK(BM_StateLoopBaseline)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateTraverseList)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateTraverseSeq)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateTraverseVector)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateTraverseHashMap)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFlatListBaseline)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadNestedInParens)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
