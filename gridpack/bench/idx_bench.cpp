// decodeIDXFile and encodeIDXFile on the Fashion-MNIST training images (47 MB), each against a
// plain baseline in the same run: reading the file and widening every byte to a 64-bit integer,
// and narrowing every value to a byte and writing the file.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <Data/IDX.hpp>

using namespace Data::IDX;

namespace {

const std::string source = "/usr/share/datasets/fashion-mnist/train-images-idx3-ubyte.gz";

std::string tempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("gridpack-bench-") + std::to_string(::getpid()) + name))
      .string();
}

// The decompressed training images in a temporary file (made once).
const std::string& imagesFile() {
  static const std::string path = [] {
    gzFile f = gzopen(source.c_str(), "rb");
    if (!f) return std::string();
    std::string p = tempPath("-images.idx");
    std::ofstream out(p, std::ios::binary);
    char buf[1 << 16];
    int k;
    while ((k = gzread(f, buf, sizeof buf)) > 0) out.write(buf, k);
    gzclose(f);
    return p;
  }();
  return path;
}

// Peak resident memory since the last reset, in bytes (0 when the kernel does not offer it).
long readKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs f and gives its time in seconds and the growth of the peak resident set in bytes.
template <class F>
std::pair<double, double> measure(F f) {
  resetPeak();
  long before = readKb("VmRSS:");
  auto t0 = std::chrono::steady_clock::now();
  f();
  auto t1 = std::chrono::steady_clock::now();
  long peak = readKb("VmHWM:");
  return {std::chrono::duration<double>(t1 - t0).count(), (peak - before) * 1024.0};
}

// The baseline reader: the whole file into a buffer, then each element byte widened to Int.
Int baselineDecode(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  std::size_t size = static_cast<std::size_t>(st.st_size);
  std::unique_ptr<unsigned char[]> buf(new unsigned char[size]);
  for (std::size_t got = 0; got < size;) got += static_cast<std::size_t>(::read(fd, buf.get() + got, size - got));
  ::close(fd);
  std::size_t n = size - 16;
  std::unique_ptr<Int[]> values(new Int[n]);
  for (std::size_t i = 0; i < n; ++i) values[i] = buf[16 + i];
  benchmark::DoNotOptimize(values.get());
  return values[n / 2];
}

void DecodeIDXFile(benchmark::State& state) {
  const std::string& path = imagesFile();
  if (path.empty()) {
    state.SkipWithError("Fashion-MNIST is missing: install dataset-fashion-mnist");
    return;
  }
  double base = 0, ours = 0, baseMem = 0, ourMem = 0;
  for (auto _ : state) {
    auto b = measure([&] { benchmark::DoNotOptimize(baselineDecode(path)); });
    auto o = measure([&] {
      Maybe<IDXData> d = decodeIDXFile(path);
      benchmark::DoNotOptimize((*d->intValues())[1000]);
    });
    base += b.first, ours += o.first;
    baseMem = std::max(baseMem, b.second), ourMem = std::max(ourMem, o.second);
    state.SetIterationTime(o.first);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = 1000 * base / n;
  state.counters["gridpack_ms"] = 1000 * ours / n;
  state.counters["time_ratio"] = ours / base;
  state.counters["baseline_peak_MB"] = baseMem / 1e6;
  state.counters["gridpack_peak_MB"] = ourMem / 1e6;
  state.counters["memory_ratio"] = baseMem > 0 ? ourMem / baseMem : 0;
}
BENCHMARK(DecodeIDXFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The baseline writer: each value narrowed to a byte into a buffer, written when full.
void baselineEncode(const IDXData& d, const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  unsigned char buf[1 << 15];
  std::size_t k = 0;
  auto flush = [&] {
    for (std::size_t off = 0; off < k;) off += static_cast<std::size_t>(::write(fd, buf + off, k - off));
    k = 0;
  };
  const unsigned char head[4] = {0, 0, 8, static_cast<unsigned char>(d.dimensions().size())};
  std::memcpy(buf, head, 4);
  k = 4;
  for (Int s : d.dimensions())
    for (int i = 3; i >= 0; --i) buf[k++] = static_cast<unsigned char>(s >> (8 * i));
  for (Int v : *d.intValues()) {
    if (k == sizeof buf) flush();
    buf[k++] = static_cast<unsigned char>(v);
  }
  flush();
  ::close(fd);
}

void EncodeIDXFile(benchmark::State& state) {
  const std::string& path = imagesFile();
  if (path.empty()) {
    state.SkipWithError("Fashion-MNIST is missing: install dataset-fashion-mnist");
    return;
  }
  const IDXData d = *decodeIDXFile(path);
  const std::string out = tempPath("-out.idx");
  double base = 0, ours = 0;
  for (auto _ : state) {
    auto b = measure([&] { baselineEncode(d, out); });
    auto o = measure([&] { encodeIDXFile(d, out); });
    base += b.first, ours += o.first;
    state.SetIterationTime(o.first);
  }
  std::filesystem::remove(out);
  double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = 1000 * base / n;
  state.counters["gridpack_ms"] = 1000 * ours / n;
  state.counters["time_ratio"] = ours / base;
}
BENCHMARK(EncodeIDXFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!imagesFile().empty()) std::filesystem::remove(imagesFile());
  return 0;
}
