// Build-time cost of embedding a 40 MB file: this library's generator and its generated sources,
// against a number array written by `xxd -i` and against the linker's binary input
// (`ld -r -b binary`). Each case runs its build steps as child processes; the figures are
// wall-clock seconds and the peak resident memory of the largest step. The whole build of a
// project, cold and after touching the file, is measured by build_times.sh beside this file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSize = 40u << 20;

const fs::path& workDir() {
  static const fs::path dir =
      [] {
        fs::path d = fs::temp_directory_path() / ("blobinline-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::vector<char> data(kSize);
        std::mt19937_64 rng(42);
        for (std::size_t i = 0; i < kSize; i += 8) {
          std::uint64_t v = rng();
          std::memcpy(&data[i], &v, 8);
        }
        std::ofstream(d / "data.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(kSize));
        std::ofstream(d / "accessor.cpp")
            << "#include <platform/bytestring.hpp>\n"
               "extern \"C\" const unsigned char _binary_data_bin_start[];\n"
               "extern \"C\" const unsigned char _binary_data_bin_end[];\n"
               "const platform::ByteString& big() {\n"
               "  static const platform::ByteString b = platform::ByteString::unsafeFromStatic(\n"
               "      _binary_data_bin_start, _binary_data_bin_end - _binary_data_bin_start);\n"
               "  return b;\n}\n";
        return d;
      }();
  return dir;
}

struct Step {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs argv (through the shell when it holds a redirection) in the work directory.
Step runStep(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(workDir().c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Step s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.peakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return s;
}

const std::string kCompile = std::string(BENCH_COMPILER) + " -std=c++20 -O2 -c " + BENCH_INCLUDES;

struct Totals {
  double seconds = 0;
  long peakKiB = 0;
};
Totals xxdTotals, linkerTotals;

Totals runAll(benchmark::State& state, const std::vector<std::string>& commands) {
  Totals t;
  for (auto _ : state) {
    t = Totals{};
    for (const std::string& c : commands) {
      Step s = runStep(c);
      t.seconds += s.seconds;
      t.peakKiB = std::max(t.peakKiB, s.peakKiB);
    }
    state.SetIterationTime(t.seconds);
  }
  state.counters["seconds"] = t.seconds;
  state.counters["peak_MiB"] = static_cast<double>(t.peakKiB) / 1024.0;
  return t;
}

void BM_XxdArray(benchmark::State& state) {
  workDir();
  xxdTotals = runAll(state, {"xxd -i data.bin > xxd_data.cpp", kCompile + " xxd_data.cpp -o xxd_data.o"});
}

void BM_LinkerBinary(benchmark::State& state) {
  workDir();
  linkerTotals = runAll(state, {"ld -r -b binary -o data_bin.o data.bin", kCompile + " accessor.cpp -o accessor.o"});
}

void BM_BlobInline(benchmark::State& state) {
  workDir();
  Totals t = runAll(state, {"BLOBINLINE_BENCH_FILE=data.bin " + std::string(BENCH_GENERATOR) +
                                " --source big_decl.cpp --output-dir gen --stem big",
                            kCompile + " -I gen gen/big.cpp -o big.o", kCompile + " gen/big.data.cpp -o big_data.o"});
  if (linkerTotals.seconds > 0) {
    state.counters["time_vs_linker"] = t.seconds / linkerTotals.seconds;
    state.counters["memory_vs_linker"] = static_cast<double>(t.peakKiB) / static_cast<double>(linkerTotals.peakKiB);
  }
  if (xxdTotals.seconds > 0) {
    state.counters["xxd_time_over_ours"] = xxdTotals.seconds / t.seconds;
    state.counters["xxd_memory_over_ours"] = static_cast<double>(xxdTotals.peakKiB) / static_cast<double>(t.peakKiB);
  }
}

}  // namespace

BENCHMARK(BM_XxdArray)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkerBinary)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlobInline)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(workDir());
  return 0;
}
