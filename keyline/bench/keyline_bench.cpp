// Keyline (both variants) against its peers, every figure a ratio measured in the same run:
// the platform HashMap (the index both variants are built on) for inserts and lookups, in the
// same form on both sides (keeping the old map against keeping it; the rvalue idiom
// m = insert(k, v, std::move(m)) against the same idiom); tsl::ordered_map for the in-order
// walk; bytes per entry of a map of 1e6 Int keys against HashMap and tsl::ordered_map.
//
// Each row runs its two sides in turn, the side that goes first alternating from one
// repetition to the next, and prints the median of the per-repetition ratios (keyline / peer),
// each side's median time per key (the thread's processor time: the machine is shared) and
// each side's minor page faults per 1000 keys. Setup (building the maps a row reads, dropping
// the old maps a row kept) is outside the timed part.
//
// Usage: keyline_keyline_bench [repetitions [text]]   (default 5 repetitions, every row; with
// text, only the rows whose name holds it)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tsl/ordered_map.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>
#include <platform/hash_map.hpp>

namespace KS = Data::Keyline::Seq;
namespace KI = Data::Keyline::IntMap;
using platform::Int;
using platform::Lazy;

namespace {

template <class T>
void keep(const T& x) {
  asm volatile("" : : "g"(&x) : "memory");
}

std::uint64_t splitmix(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

template <class K>
K makeKey(std::uint64_t x);
template <>
Int makeKey<Int>(std::uint64_t x) {
  return static_cast<Int>(x >> 1);
}
template <>
std::string makeKey<std::string>(std::uint64_t x) {
  return "user:" + std::to_string(x >> 20);
}

// n distinct keys to build from, the same shuffled (the lookups), and `extra` more keys, none
// among them (the new keys of the insert rows).
template <class K>
struct Keys {
  std::vector<K> hit, shuffled, fresh;
};
template <class K>
Keys<K> makeKeys(std::size_t n, std::size_t extra) {
  Keys<K> k;
  std::uint64_t s = 42;
  std::unordered_set<K> seen;
  while (k.hit.size() < n) {
    K key = makeKey<K>(splitmix(s));
    if (seen.insert(key).second) k.hit.push_back(std::move(key));
  }
  while (k.fresh.size() < extra) {
    K key = makeKey<K>(splitmix(s));
    if (seen.insert(key).second) k.fresh.push_back(std::move(key));
  }
  k.shuffled = k.hit;
  std::shuffle(k.shuffled.begin(), k.shuffled.end(), std::mt19937_64(7));
  return k;
}

double cpuNow() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}
long minorFaults() {
  rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

// One side's measurement: timed nanoseconds, page faults, keys handled.
struct Sample {
  double ns = 0;
  long faults = 0;
  double keys = 1;
};
// A side: runs once and reports its timed part (it may pause around setup through Timer).
struct Timer {
  double ns = 0;
  long faults = 0;
  double t0 = 0;
  long f0 = 0;
  void start() {
    f0 = minorFaults();
    t0 = cpuNow();
  }
  void stop() {
    ns += cpuNow() - t0;
    faults += minorFaults() - f0;
  }
};
using Side = std::function<Sample()>;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

int reps = 5;
std::string only;  // rows whose name holds this text; all when empty

// Runs a and b in turn `reps` times, alternating which goes first, and prints the medians.
void row(const std::string& what, const std::string& peer, std::size_t n, const Side& a, const Side& b, double goal) {
  if (what.find(only) == std::string::npos) return;
  std::vector<double> ra, rb, ratio, fa, fb;
  for (int r = 0; r < reps; ++r) {
    Sample x, y;
    if (r % 2 == 0) {
      x = a();
      y = b();
    } else {
      y = b();
      x = a();
    }
    ra.push_back(x.ns / x.keys);
    rb.push_back(y.ns / y.keys);
    ratio.push_back((x.ns / x.keys) / (y.ns / y.keys));
    fa.push_back(1000.0 * static_cast<double>(x.faults) / x.keys);
    fb.push_back(1000.0 * static_cast<double>(y.faults) / y.keys);
  }
  const double q = median(ratio);
  std::printf("%-44s %8zu  %9.1f  %9.1f  %-22s %6.2fx  %8.1f %8.1f   %s\n", what.c_str(), n, median(ra), median(rb),
              peer.c_str(), q, median(fa), median(fb),
              goal > 0 ? (q <= goal ? ("goal " + std::to_string(goal).substr(0, 4) + "x met").c_str()
                                    : ("goal " + std::to_string(goal).substr(0, 4) + "x NOT met").c_str())
                       : "");
  std::fflush(stdout);
}

// ---- the maps behind one interface -------------------------------------------------------------

template <class K>
struct Seq {
  using M = KS::Keyline<K, Int>;
  static void put(M& m, const K& k, Int v) { m = KS::insert(k, Lazy<Int>(v), m); }
  static void putOwned(M& m, const K& k, Int v) { m = KS::insert(k, Lazy<Int>(v), std::move(m)); }
  static bool has(const M& m, const K& k) { return KS::lookup(k, m).has_value(); }
  static Int walk(const M& m) {
    Int s = 0;
    for (auto [k, v] : m) s += v;
    return s;
  }
};
template <class K>
struct IntMapVariant {
  using M = KI::Keyline<K, Int>;
  static void put(M& m, const K& k, Int v) { m = KI::insert(k, Lazy<Int>(v), m); }
  static void putOwned(M& m, const K& k, Int v) { m = KI::insert(k, Lazy<Int>(v), std::move(m)); }
  static bool has(const M& m, const K& k) { return KI::lookup(k, m).has_value(); }
  static Int walk(const M& m) {
    Int s = 0;
    for (auto [k, v] : m) s += v;
    return s;
  }
};
template <class K>
struct Hamt {
  using M = platform::HashMap<K, Int>;
  static void put(M& m, const K& k, Int v) { m = platform::insert(k, Lazy<Int>(v), m); }
  static void putOwned(M& m, const K& k, Int v) { m = platform::insert(k, Lazy<Int>(v), std::move(m)); }
  static bool has(const M& m, const K& k) { return platform::lookup(k, m).has_value(); }
  static Int walk(const M& m) {
    Int s = 0;
    for (auto [k, v] : m) s += v;
    return s;
  }
};
template <class K>
struct Tsl {
  using M = tsl::ordered_map<K, Int>;
  static void putOwned(M& m, const K& k, Int v) { m.insert_or_assign(k, v); }
  static bool has(const M& m, const K& k) { return m.find(k) != m.end(); }
  static Int walk(const M& m) {
    Int s = 0;
    for (const auto& [k, v] : m) s += v;
    return s;
  }
};

template <class I, class K>
typename I::M build(const std::vector<K>& ks) {
  typename I::M m;
  for (std::size_t i = 0; i < ks.size(); ++i) I::putOwned(m, ks[i], static_cast<Int>(i));
  return m;
}

// Inserting the fresh keys into a map of n keys, each old map kept (dropped after the timed
// part, in batches).
template <class I, class K>
Side insertKeeping(const typename I::M& m0, const std::vector<K>& fresh) {
  return [&m0, &fresh] {
    Timer t;
    std::vector<typename I::M> olds;
    constexpr std::size_t batch = 256;
    olds.reserve(batch);
    typename I::M m = m0;
    for (std::size_t i = 0; i < fresh.size(); i += batch) {
      const std::size_t end = std::min(fresh.size(), i + batch);
      t.start();
      for (std::size_t j = i; j < end; ++j) {
        olds.push_back(m);
        I::put(m, fresh[j], static_cast<Int>(j));
      }
      t.stop();
      olds.clear();
    }
    keep(m);
    return Sample{t.ns, t.faults, static_cast<double>(fresh.size())};
  };
}
// Building a map of the keys with the rvalue idiom; the map is dropped after the timed part.
template <class I, class K>
Side insertOwned(const std::vector<K>& ks) {
  return [&ks] {
    Timer t;
    t.start();
    typename I::M m = build<I, K>(ks);
    t.stop();
    keep(m);
    return Sample{t.ns, t.faults, static_cast<double>(ks.size())};
  };
}
template <class I, class K>
Side lookups(const typename I::M& m, const std::vector<K>& ks) {
  return [&m, &ks] {
    Timer t;
    t.start();
    std::size_t found = 0;
    for (const K& k : ks) found += I::has(m, k);
    t.stop();
    if (found != ks.size()) std::abort();
    return Sample{t.ns, t.faults, static_cast<double>(ks.size())};
  };
}
template <class I>
Side walks(const typename I::M& m, std::size_t n, int times) {
  return [&m, n, times] {
    Timer t;
    t.start();
    Int s = 0;
    for (int i = 0; i < times; ++i) s += I::walk(m);
    t.stop();
    keep(s);
    return Sample{t.ns, t.faults, static_cast<double>(n) * times};
  };
}

// Measured in a child process, so that no structure finds blocks another one freed in the
// node pools (which keep them for reuse) and every structure starts from the same heap.
template <class I, class K>
double bytesPerEntry(const std::vector<K>& ks) {
  int fd[2];
  if (::pipe(fd) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    malloc_trim(0);
    const auto before = mallinfo2();
    typename I::M m = build<I, K>(ks);
    const auto after = mallinfo2();
    keep(m);
    const double r = static_cast<double>((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) /
                     static_cast<double>(ks.size());
    _exit(::write(fd[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  ::close(fd[1]);
  double r = -1;
  if (pid < 0 || ::read(fd[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = -1;
  ::close(fd[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return r;
}

template <class K>
void rows(const char* keyName, std::size_t n) {
  const Keys<K> ks = makeKeys<K>(n, 20000);
  const std::vector<K> sample(ks.shuffled.begin(),
                              ks.shuffled.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, 200000)));
  const std::string kn = keyName;
  {
    const auto seq = build<Seq<K>, K>(ks.hit);
    const auto hamt = build<Hamt<K>, K>(ks.hit);
    row("seq insert new key, keeping the old map, " + kn, "HashMap, keeping", n,
        insertKeeping<Seq<K>, K>(seq, ks.fresh), insertKeeping<Hamt<K>, K>(hamt, ks.fresh), 1.5);
    row("seq lookup hit, " + kn, "HashMap", n, lookups<Seq<K>, K>(seq, sample), lookups<Hamt<K>, K>(hamt, sample), 1.3);
  }
  row("seq insert, rvalue (build of n keys), " + kn, "HashMap, rvalue", n, insertOwned<Seq<K>, K>(ks.hit),
      insertOwned<Hamt<K>, K>(ks.hit), 1.5);
  {
    const auto im = build<IntMapVariant<K>, K>(ks.hit);
    const auto hamt = build<Hamt<K>, K>(ks.hit);
    row("int-map insert new key, keeping the old map, " + kn, "HashMap, keeping", n,
        insertKeeping<IntMapVariant<K>, K>(im, ks.fresh), insertKeeping<Hamt<K>, K>(hamt, ks.fresh), 1.5);
    row("int-map lookup hit, " + kn, "HashMap", n, lookups<IntMapVariant<K>, K>(im, sample),
        lookups<Hamt<K>, K>(hamt, sample), 1.3);
  }
  row("int-map insert, rvalue (build of n keys), " + kn, "HashMap, rvalue", n, insertOwned<IntMapVariant<K>, K>(ks.hit),
      insertOwned<Hamt<K>, K>(ks.hit), 1.5);
  {
    const auto seq = build<Seq<K>, K>(ks.hit);
    const auto im = build<IntMapVariant<K>, K>(ks.hit);
    const auto tsl = build<Tsl<K>, K>(ks.hit);
    const int times = n < 1000000 ? 10 : 2;
    row("seq in-order walk, " + kn, "tsl::ordered_map", n, walks<Seq<K>>(seq, n, times), walks<Tsl<K>>(tsl, n, times),
        10);
    row("int-map in-order walk, " + kn, "tsl::ordered_map", n, walks<IntMapVariant<K>>(im, n, times),
        walks<Tsl<K>>(tsl, n, times), 10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) reps = std::max(1, std::atoi(argv[1]));
  if (argc > 2) only = argv[2];
  std::printf(
      "%d repetitions per row; times are ns per key (thread processor time), medians; faults are minor page "
      "faults per 1000 keys\n\n",
      reps);
  // Bytes per entry of a freshly built map (the rvalue idiom, so no old versions linger), each
  // in its own child process, before any row runs.
  const Keys<Int> ks = makeKeys<Int>(1000000, 0);
  const double seq = bytesPerEntry<Seq<Int>, Int>(ks.hit);
  const double im = bytesPerEntry<IntMapVariant<Int>, Int>(ks.hit);
  const double hamt = bytesPerEntry<Hamt<Int>, Int>(ks.hit);
  const double tsl = bytesPerEntry<Tsl<Int>, Int>(ks.hit);
  std::printf("bytes per entry at 1e6 Int keys (malloc in use):\n");
  std::printf("  seq      %6.1f  (%.2fx HashMap, %.2fx tsl::ordered_map)  goal 120: %s\n", seq, seq / hamt, seq / tsl,
              seq <= 120 ? "met" : "NOT met");
  std::printf("  int-map  %6.1f  (%.2fx HashMap, %.2fx tsl::ordered_map)  goal 120: %s\n", im, im / hamt, im / tsl,
              im <= 120 ? "met" : "NOT met");
  std::printf("  HashMap  %6.1f\n  tsl::ordered_map %6.1f\n\n", hamt, tsl);
  std::printf("%-44s %8s  %9s  %9s  %-22s %7s  %8s %8s\n", "what (keyline side)", "n", "keyline", "peer", "peer",
              "ratio", "flt(kl)", "flt(peer)");
  for (std::size_t n : {std::size_t{100000}, std::size_t{1000000}}) rows<Int>("Int keys", n);
  rows<std::string>("string keys", 1000000);

  return 0;
}
