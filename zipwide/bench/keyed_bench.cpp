// alignWith and zipWith over sequences, ordered maps and integer maps of n elements each,
// against the same combination on standard containers, timed alternately in one run: a
// std::vector index loop for Seq, a std::map merge walk (two iterators, results appended at
// the end with a hint) for Map and IntMap. Inputs are built before timing; each result is
// consumed (every value evaluated and summed). "ratio" is ours over the baseline, "ns/elem"
// ours per input element, "flt" and "base flt" the minor page faults per run of each side.
#include <Data/Zipwide.hpp>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <vector>

namespace {

using platform::Int;
using platform::IntMap;
using platform::Lazy;
using platform::Map;
using platform::Seq;
using T = platform::These<Int, Int>;
using Clock = std::chrono::steady_clock;

// The kernel's count is cumulative for the whole process, so a single reading means little: race
// subtracts readings taken around each side.
long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Each iteration calls ours and then base, adding up time and faults separately, so a slow spell
// of the machine tends to touch both. The callables passed below return a plain sum, so their
// temporary containers are already destroyed when they return: building, summing and freeing all
// count.
template <class Ours, class Base>
void race(benchmark::State& state, Ours ours, Base base) {
  const Int n = state.range(0);
  double tOurs = 0, tBase = 0;
  long fOurs = 0, fBase = 0;
  for (auto _ : state) {
    long f0 = minorFaults();
    auto t0 = Clock::now();
    // DoNotOptimize keeps the sum observable; without it the compiler could drop work whose result
    // is unused.
    benchmark::DoNotOptimize(ours());
    auto t1 = Clock::now();
    long f1 = minorFaults();
    benchmark::DoNotOptimize(base());
    auto t2 = Clock::now();
    long f2 = minorFaults();
    tOurs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    tBase += std::chrono::duration<double, std::nano>(t2 - t1).count();
    fOurs += f1 - f0;
    fBase += f2 - f1;
  }
  const double it = static_cast<double>(state.iterations());
  // A ratio of totals, so the iteration count cancels out and long iterations weigh more than
  // short ones.
  state.counters["ratio"] = tOurs / tBase;
  // n is the size of one side, not of both: 5 ms per iteration at n = 1000000 gives 5 ns.
  state.counters["ns/elem"] = tOurs / it / static_cast<double>(n);
  state.counters["base ns/elem"] = tBase / it / static_cast<double>(n);
  state.counters["flt"] = static_cast<double>(fOurs) / it;
  state.counters["base flt"] = static_cast<double>(fBase) / it;
}

// An absent side counts as 0, which makes this agree with stdAlign and vecAlign, where a lone
// value passes through unchanged.
Int combine(const T& t) { return (t.hasHere() ? t.here() : 0) + (t.hasThere() ? t.there() : 0); }

template <class C>
Int sumValues(const C& c) {
  Int s = 0;
  for (const auto& [k, v] : c) s += v;
  return s;
}

// Keys 2i and 3i (i < n): a third of each side is shared.
struct Inputs {
  std::map<Int, Int> sa, sb;
  Map<Int, Int> ma, mb;
  IntMap<Int> ia, ib;
  std::vector<Int> va, vb;
  Seq<Int> qa, qb;
  // The standard and platform containers get the same entries, so both sides of a race do the same
  // combination. insert and snoc return the new container, hence the reassignments.
  explicit Inputs(Int n) {
    for (Int i = 0; i < n; ++i) {
      sa[2 * i] = i;
      sb[3 * i] = i;
      ma = platform::insert(2 * i, Lazy<Int>(i), ma);
      mb = platform::insert(3 * i, Lazy<Int>(i), mb);
      ia = platform::insert(2 * i, Lazy<Int>(i), ia);
      ib = platform::insert(3 * i, Lazy<Int>(i), ib);
      va.push_back(i);
      qa = platform::snoc(qa, Lazy<Int>(i));
      // Multiplying before dividing keeps the integer result exact for the sizes used: n = 10000
      // gives 7500, so the last 2500 positions exist only in the first sequence.
      if (i < n * 3 / 4) {
        vb.push_back(i);
        qb = platform::snoc(qb, Lazy<Int>(i));
      }
    }
  }
};

// Builds the containers for a size on first request and shares them between benchmarks. The
// returned reference stays valid when other sizes are added, because std::map never moves its
// nodes.
const Inputs& inputs(Int n) {
  static std::map<Int, Inputs> cache;
  auto it = cache.find(n);
  if (it == cache.end()) it = cache.emplace(n, Inputs(n)).first;
  return it->second;
}

// For n = 4 the keys 0, 2, 4, 6 and 0, 3, 6, 9 merge into 0, 2, 3, 4, 6, 9; key 6 holds 3 + 2 = 5.
std::map<Int, Int> stdAlign(const std::map<Int, Int>& a, const std::map<Int, Int>& b) {
  std::map<Int, Int> out;
  auto i = a.begin(), j = b.begin();
  while (i != a.end() || j != b.end()) {
    // The end tests come before the key comparison so that no end iterator is dereferenced. If b
    // is finished, the loop condition guarantees that a is not.
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      // Keys come out in ascending order, so the end hint is always right and insertion takes
      // amortised constant time.
      out.emplace_hint(out.end(), i->first, i->second);
      ++i;
    } else if (i == a.end() || j->first < i->first) {
      out.emplace_hint(out.end(), j->first, j->second);
      ++j;
    } else {
      out.emplace_hint(out.end(), i->first, i->second + j->second);
      ++i;
      ++j;
    }
  }
  return out;
}

// The smaller key has no partner and is skipped; the loop stops when either map ends. For n = 4
// only keys 0 and 6 remain, with values 0 and 3 * 2 = 6.
std::map<Int, Int> stdZip(const std::map<Int, Int>& a, const std::map<Int, Int>& b) {
  std::map<Int, Int> out;
  auto i = a.begin(), j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (i->first < j->first)
      ++i;
    else if (j->first < i->first)
      ++j;
    else {
      out.emplace_hint(out.end(), i->first, i->second * j->second);
      ++i;
      ++j;
    }
  }
  return out;
}

std::vector<Int> vecAlign(const std::vector<Int>& a, const std::vector<Int>& b) {
  std::vector<Int> r(std::max(a.size(), b.size()));
  // The bounds tests supply 0 past the shorter vector: with n = 10000, r[7499] is 14998 and
  // r[7500] is 7500.
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
  return r;
}
std::vector<Int> vecZip(const std::vector<Int>& a, const std::vector<Int>& b) {
  // The shorter length keeps both unchecked reads below in range.
  std::vector<Int> r(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = a[i] * b[i];
  return r;
}
Int sumVec(const std::vector<Int>& v) {
  Int s = 0;
  for (Int x : v) s += x;
  return s;
}
Int sumSeq(const Seq<Int>& s) {
  Int t = 0;
  for (Int x : s) t += x;
  return t;
}

void BM_AlignWithMap(benchmark::State& state) {
  // Fetched before race starts, so building the inputs stays out of its timings.
  const Inputs& in = inputs(state.range(0));
  race(
      state, [&] { return sumValues(Data::Zipwide::alignWith(combine, in.ma, in.mb)); },
      [&] { return sumValues(stdAlign(in.sa, in.sb)); });
}
void BM_ZipWithMap(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0));
  race(
      state, [&] { return sumValues(Data::Zipwide::zipWith([](Int a, Int b) { return a * b; }, in.ma, in.mb)); },
      [&] { return sumValues(stdZip(in.sa, in.sb)); });
}
void BM_AlignWithIntMap(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0));
  race(
      state, [&] { return sumValues(Data::Zipwide::alignWith(combine, in.ia, in.ib)); },
      [&] { return sumValues(stdAlign(in.sa, in.sb)); });
}
void BM_ZipWithIntMap(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0));
  race(
      state, [&] { return sumValues(Data::Zipwide::zipWith([](Int a, Int b) { return a * b; }, in.ia, in.ib)); },
      [&] { return sumValues(stdZip(in.sa, in.sb)); });
}
void BM_AlignWithSeq(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0));
  race(
      state, [&] { return sumSeq(Data::Zipwide::alignWith(combine, in.qa, in.qb)); },
      [&] { return sumVec(vecAlign(in.va, in.vb)); });
}
void BM_ZipWithSeq(benchmark::State& state) {
  const Inputs& in = inputs(state.range(0));
  race(
      state, [&] { return sumSeq(Data::Zipwide::zipWith([](Int a, Int b) { return a * b; }, in.qa, in.qb)); },
      [&] { return sumVec(vecZip(in.va, in.vb)); });
}

// Arg supplies the n read through state.range(0). The library's own millisecond figure spans both
// sides of an iteration; only the counters separate them.
BENCHMARK(BM_AlignWithMap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWithMap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignWithIntMap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWithIntMap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignWithSeq)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipWithSeq)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
