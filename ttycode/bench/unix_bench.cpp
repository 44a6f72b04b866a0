// Writing sequences to a block-buffered handle against snprintf + fwrite, and the time of a
// cursor query answered by a real terminal (tmux).
#include <System/Console/ANSI.hpp>

#include <benchmark/benchmark.h>

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace System::Console::ANSI;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWrites = 1000000;

// Returns the seconds spent on the writes. The handle is opened and given its buffering before the
// clock starts, while the flush falls inside the timed span, so bytes still waiting in the buffer
// are paid for too.
double handleRun() {
  platform::Handle h = platform::Handle::openFile("/dev/null", platform::IOMode::WriteMode);
  h.setBuffering(platform::BufferMode::BlockBuffering);
  auto t0 = Clock::now();
  for (int i = 0; i < kWrites; ++i) {
    // The mask keeps the colour in 0 to 7, so i = 9 selects 1 and yields ESC[91m, the same bytes
    // the baseline prints from 90 + (i & 7).
    hSetSGR(h, {SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, static_cast<Color>(i & 7)}});
    // Row and column count from 0 here and the builder adds 1 to each, which is why the baseline
    // adds 1 by hand.
    hSetCursorPosition(h, i % 50, i % 80);
  }
  h.flush();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double baselineRun() {
  std::FILE* f = std::fopen("/dev/null", "w");
  // The stream uses this array until fclose, so it must stay alive until then.
  static char buffer[8192];
  std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
  auto t0 = Clock::now();
  char tmp[64];
  for (int i = 0; i < kWrites; ++i) {
    int n = std::snprintf(tmp, sizeof tmp, "\x1b[%dm", 90 + (i & 7));
    std::fwrite(tmp, 1, static_cast<std::size_t>(n), f);
    n = std::snprintf(tmp, sizeof tmp, "\x1b[%d;%dH", i % 50 + 1, i % 80 + 1);
    std::fwrite(tmp, 1, static_cast<std::size_t>(n), f);
  }
  std::fflush(f);
  // Read after the flush but before fclose, to cover the same span as handleRun.
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::fclose(f);
  return s;
}

// A million SGR sequences and a million cursor moves, both ways, in one iteration.
void BM_WriteSequences(benchmark::State& state) {
  double handle = 0, baseline = 0;
  for (auto _ : state) {
    handle += handleRun();
    baseline += baselineRun();
  }
  const double n = static_cast<double>(state.iterations());
  // The totals are in seconds: 2.5 s over 5 iterations gives 500 ms. The ratio needs no division
  // by n, and a value above 1 means the handle was slower.
  state.counters["handle_ms"] = handle / n * 1e3;
  state.counters["snprintf_fwrite_ms"] = baseline / n * 1e3;
  state.counters["ratio"] = handle / baseline;
}
BENCHMARK(BM_WriteSequences)->Iterations(5)->Unit(benchmark::kMillisecond);

constexpr int kQueries = 200;

// Inside the pane: time the queries and write the mean in microseconds to the file.
int probe(const char* out) {
  double total = 0;
  int answered = 0;
  for (int i = 0; i < kQueries; ++i) {
    auto t0 = Clock::now();
    auto p = getCursorPosition();
    // A query without an answer still adds its waiting time to the mean; only the answered count
    // tells the two apart.
    total += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (p) ++answered;
  }
  std::ofstream f(std::string(out) + ".part");
  f << total / kQueries << " " << answered << "\n";
  f.close();
  // The parent polls for the final name, so the finished file is closed first and then renamed
  // into place; the parent cannot read a half-written result.
  std::filesystem::rename(std::string(out) + ".part", out);
  return 0;
}

std::string self() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminating NUL, so the string is built from the returned length; a failure
  // gives an empty string.
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// The mean time of a cursor query in a tmux pane (measured by the program inside it).
void BM_CursorQueryInTmux(benchmark::State& state) {
  std::string id = std::to_string(::getpid());
  std::string out = (std::filesystem::temp_directory_path() / ("ttycode-bench-" + id)).string();
  double mean = 0, answered = 0;
  for (auto _ : state) {
    // A file left from an earlier iteration would end the wait below at once.
    std::filesystem::remove(out);
    std::string socket = "ttycode-bench-" + id;
    // The private socket name and empty configuration keep this server apart from the user's own
    // tmux. The pane runs this same executable, and the environment variable makes main call
    // probe.
    std::string cmd = "tmux -L " + socket +
                      " -f /dev/null new-session -d -x 80 -y 24 \"env TTYCODE_BENCH_PROBE=" + out + " " + self() + "\"";
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("tmux did not start");
      return;
    }
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(out) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
    std::ifstream f(out);
    f >> mean >> answered;
  }
  std::filesystem::remove(out);
  state.counters["query_us"] = mean;
  state.counters["answered"] = answered;
  state.counters["ratio_to_limit"] = mean / 500000.0;
}
// One iteration is enough because probe already averages kQueries queries.
BENCHMARK(BM_CursorQueryInTmux)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmarks start, since the copy inside the pane would otherwise launch
  // tmux again.
  if (const char* out = std::getenv("TTYCODE_BENCH_PROBE")) return probe(out);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
