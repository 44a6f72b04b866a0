// Alignment of trees and of composed lists against two peers, interleaved in one run: "plain"
// is the platform's mapping of one input (the floor for making a lazy result of that size) and
// "loop" a hand-written alignment over std::vector containers. Counters: ns per result
// position of each side, ratios ours/plain and ours/loop, and minor page faults per run of each
// side. Results are consumed to the end (every label or element evaluated).
#include <Data/Zipwide.hpp>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <utility>
#include <vector>

namespace {

using platform::Int;
using platform::Lazy;
using platform::List;
using T = platform::These<Int, Int>;
using Tr = platform::Tree<Int>;
using Clock = std::chrono::steady_clock;

// Running totals for one contestant; they grow with each call of run and become averages only in
// report.
struct Side {
  double ns = 0, faults = 0;
  template <class F>
  void run(F f) {
    // The fault counter is read before the clock starts and again after the elapsed time is taken,
    // so the getrusage calls are not timed.
    const long f0 = minorFaults();
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(f());
    ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    faults += static_cast<double>(minorFaults() - f0);
  }
  // The kernel's figure counts up over the life of the process, so only a difference between two
  // readings is meaningful.
  static long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  }
};

// The positions argument is the size of one run's result, so times are divided by runs and then by
// positions; faults stay per run.
void report(benchmark::State& state, const Side& ours, const Side& plain, const Side& loop, double positions) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["ours_ns"] = ours.ns / runs / positions;
  state.counters["plain_ns"] = plain.ns / runs / positions;
  state.counters["loop_ns"] = loop.ns / runs / positions;
  state.counters["vs_plain"] = ours.ns / plain.ns;
  state.counters["vs_loop"] = ours.ns / loop.ns;
  state.counters["ours_faults"] = ours.faults / runs;
  state.counters["plain_faults"] = plain.faults / runs;
  state.counters["loop_faults"] = loop.faults / runs;
}

Int combine(const T& t) { return (t.hasHere() ? t.here() : 0) + (t.hasThere() ? t.there() : 0); }

// ---- trees: complete trees of the given fan-out and depth --------------------------------

Tr fullTree(Int fan, Int depth, Int label) {
  // Builds from the leaves up, since a node needs its finished children. Depth must be at least 1,
  // or there is no root to return.
  std::vector<Tr> level;
  for (Int d = 0; d < depth; ++d) {
    std::vector<Tr> up;
    Int width = 1;
    // Level d above the leaves has fan^(depth - 1 - d) nodes: fan 4 and depth 3 give 16, 4, 1.
    for (Int k = d + 1; k < depth; ++k) width *= fan;
    for (Int i = 0; i < width; ++i) {
      std::vector<Tr> cs;
      // Node i owns the slice of the level below that starts at i * fan; with fan 4, node 2 takes
      // children 8 to 11. On the first round that level is empty, which makes leaves.
      for (Int c = 0; c < fan && !level.empty(); ++c) cs.push_back(level[static_cast<std::size_t>(i * fan + c)]);
      up.emplace_back(Lazy<Int>(label + i), List<Tr>::fromContainer(cs));
    }
    level = std::move(up);
  }
  return level.front();
}

struct VTree {
  Int label;
  std::vector<VTree> children;
};
// Recurses once per tree level, and runs before timing starts, so the loop's side does not pay for
// the conversion.
VTree toVTree(const Tr& t) {
  VTree v{t.rootLabel(), {}};
  for (const Tr& c : t.subForest()) v.children.push_back(toVTree(c));
  return v;
}
// The aligned labels combined, summed, with an explicit stack; one side's extra subtrees are
// walked alone.
Int alignSum(const VTree& a, const VTree& b) {
  Int s = 0;
  // A null pointer stands for a missing subtree. At least one pointer of each pair is set, because
  // children are pushed only up to the longer count.
  std::vector<std::pair<const VTree*, const VTree*>> stack{{&a, &b}};
  while (!stack.empty()) {
    // Copies the pair, which pop_back is about to destroy. The pointers stay valid because neither
    // tree changes during the walk.
    auto [x, y] = stack.back();
    stack.pop_back();
    s += (x ? x->label : 0) + (y ? y->label : 0);
    const std::size_t nx = x ? x->children.size() : 0, ny = y ? y->children.size() : 0;
    for (std::size_t i = 0; i < std::max(nx, ny); ++i)
      stack.emplace_back(i < nx ? &x->children[i] : nullptr, i < ny ? &y->children[i] : nullptr);
  }
  return s;
}

Int sumTree(const Tr& t) {
  Int s = 0;
  for (Int x : t) s += x;
  return s;
}

void BM_TreeAlignWith(benchmark::State& state) {
  const Int depth = state.range(0);
  // The second tree is one level shorter, so the deepest level of the first aligns with nothing.
  // Its shape lies wholly inside the first, which is why a.size() counts the result positions.
  const Tr a = fullTree(4, depth, 1), b = fullTree(4, depth - 1, 2);
  const VTree va = toVTree(a), vb = toVTree(b);
  Side ours, plain, loop;
  for (auto _ : state) {
    ours.run([&] { return sumTree(Data::Zipwide::alignWith(combine, a, b)); });
    plain.run([&] { return sumTree(platform::Functor<platform::TreeF>::fmap([](Int x) { return x + 1; }, a)); });
    loop.run([&] { return alignSum(va, vb); });
  }
  report(state, ours, plain, loop, static_cast<double>(a.size()));
}

// ---- composed lists: rows of varying length --------------------------------------------------

using LL = platform::Compose<platform::ListF, platform::ListF, Int>;

// Row i has (i + shift) % width + 1 elements, because the range includes both ends, so no row is
// empty. With width 16, row 15 has 16 elements for shift 0 but only 1 for shift 1.
LL rows(Int n, Int width, Int shift) {
  std::vector<List<Int>> rs;
  for (Int i = 0; i < n; ++i) rs.push_back(platform::enumFromTo(shift, shift + (i + shift) % width));
  return {List<List<Int>>::fromContainer(rs)};
}
std::vector<std::vector<Int>> toVectors(const LL& c) {
  std::vector<std::vector<Int>> v;
  for (const List<Int>& r : c.value) v.push_back(r.toVector());
  return v;
}

void BM_ComposeAlignWith(benchmark::State& state) {
  const Int n = state.range(0);
  // The different shifts make either side the longer one depending on the row, and the second half
  // of a's rows has no partner.
  const LL a = rows(n, 16, 0), b = rows(n / 2, 16, 1);
  const auto va = toVectors(a), vb = toVectors(b);
  auto sumRows = [](const LL& c) {
    Int s = 0;
    for (const List<Int>& r : c.value)
      for (Int x : r) s += x;
    return s;
  };
  // Sums the longer length of each row pair; walking va suffices because vb has fewer rows. A
  // paired block of sixteen rows contributes 2 + 3 + ... + 16 + 16 = 151.
  Int positions = 0;
  for (std::size_t i = 0; i < va.size(); ++i)
    positions += static_cast<Int>(std::max(va[i].size(), i < vb.size() ? vb[i].size() : std::size_t{0}));
  Side ours, plain, loop;
  for (auto _ : state) {
    ours.run([&] { return sumRows(Data::Zipwide::alignWith(combine, a, b)); });
    plain.run([&] {
      return sumRows(platform::Functor<platform::ComposeF<platform::ListF, platform::ListF>>::fmap(
          [](Int x) { return x + 1; }, a));
    });
    loop.run([&] {
      Int s = 0;
      for (std::size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
        // A shared empty row for the missing side. Being const like the rows, it lets the
        // conditionals below bind a reference instead of copying a vector.
        static const std::vector<Int> none;
        const auto& x = i < va.size() ? va[i] : none;
        const auto& y = i < vb.size() ? vb[i] : none;
        for (std::size_t j = 0; j < std::max(x.size(), y.size()); ++j)
          s += (j < x.size() ? x[j] : 0) + (j < y.size() ? y[j] : 0);
      }
      return s;
    });
  }
  report(state, ours, plain, loop, static_cast<double>(positions));
}

// The argument is the depth: with fan-out 4, 7 gives 5461 nodes and 10 gives 349525.
BENCHMARK(BM_TreeAlignWith)->Arg(7)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeAlignWith)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
