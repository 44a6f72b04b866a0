// createTempDirectory plus removal against the C library's mkdtemp plus rmdir, interleaved in
// batches in one run so both see the same machine; "ratio" is ours over the baseline.
// The removal of a deep tree by withTempDirectory against `rm -rf` of the same tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <System/IO/Temp.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

void BM_TempDirectoryVsMkdtemp(benchmark::State& state) {
  const std::string parent = System::IO::Temp::getCanonicalTemporaryDirectory();
  constexpr int kBatch = 64;
  double ours = 0, base = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      auto p = System::IO::Temp::createTempDirectory(parent, "bench");
      platform::removeDirectoryRecursive(p);
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      std::string t = parent + "/bench-XXXXXX";
      if (!::mkdtemp(t.data()) || ::rmdir(t.c_str()) != 0) state.SkipWithError("mkdtemp");
    }
    auto t2 = Clock::now();
    ours += std::chrono::duration<double, std::nano>(t1 - t0).count();
    base += std::chrono::duration<double, std::nano>(t2 - t1).count();
    n += kBatch;
  }
  state.counters["ours_ns"] = ours / n;
  state.counters["mkdtemp_ns"] = base / n;
  state.counters["ratio"] = ours / base;
}
BENCHMARK(BM_TempDirectoryVsMkdtemp)->MinTime(2.0);

// A chain of `depth` directories called `name` below top, each holding one empty file.
void buildChain(const std::string& top, long depth, const std::string& name) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (long i = 0; fd >= 0 && i < depth; ++i) {
    int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (f >= 0) ::close(f);
    if (::mkdirat(fd, name.c_str(), 0700) != 0) std::abort();
    int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
  }
  if (fd < 0) std::abort();
  ::close(fd);
}

// Seconds and peak resident KiB of `rm -rf path` in a child process.
std::pair<double, long> rmRf(const std::string& path) {
  auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("rm", "rm", "-rf", "--", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage u{};
  ::wait4(pid, &status, 0, &u);
  return {std::chrono::duration<double>(Clock::now() - t0).count(), u.ru_maxrss};
}

// args: depth, name length. Each iteration builds the tree twice: once inside withTempDirectory
// (the clock runs from the action's end to the call's return), once for rm -rf.
void BM_DeepRemovalVsRmRf(benchmark::State& state) {
  const std::string parent = System::IO::Temp::getCanonicalTemporaryDirectory();
  const long depth = state.range(0);
  const std::string name(static_cast<std::size_t>(state.range(1)), 'd');
  double ours = 0, rm = 0;
  long rmPeak = 0;
  for (auto _ : state) {
    Clock::time_point end;
    System::IO::Temp::withTempDirectory(parent, "bench-deep", [&](const std::string& p) {
      buildChain(p, depth, name);
      end = Clock::now();
    });
    const double mine = std::chrono::duration<double>(Clock::now() - end).count();
    ours += mine;
    std::string other = System::IO::Temp::createTempDirectory(parent, "bench-rm");
    buildChain(other, depth, name);
    auto [seconds, peak] = rmRf(other);
    rm += seconds;
    rmPeak = std::max(rmPeak, peak);
    state.SetIterationTime(mine);
  }
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["rm_rf_s"] = rm / n;
  state.counters["ratio"] = ours / rm;
  state.counters["rm_rf_peak_MiB"] = static_cast<double>(rmPeak) / 1024.0;
  state.counters["our_process_peak_MiB"] = static_cast<double>(self.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_DeepRemovalVsRmRf)
    ->Args({2000, 255})
    ->Args({100000, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
