// Pretty-printing real JSON (the data.json files of two npm packages, fetched into the build tree
// by the jovelform_bench_data target) with encodePretty under defConfig, RapidJSON's PrettyWriter
// and nlohmann::json's dump(4), in one run. Skips when the data is absent.
#include <benchmark/benchmark.h>

#include <Data/Jovel/Encode/Pretty.hpp>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "../tests/json_reader.hpp"

namespace Pretty = Data::Jovel::Encode::Pretty;

namespace {

struct Dataset {
  std::string name;
  std::string path;
  std::string text;
  platform::json::Value ours;
  rapidjson::Document rapid;
  nlohmann::json nl;
};

std::vector<std::unique_ptr<Dataset>>& datasets() {
  static std::vector<std::unique_ptr<Dataset>> d;
  return d;
}

// name -> peer -> output bytes per second
std::map<std::string, std::map<std::string, double>> rates;

bool load(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  auto d = std::make_unique<Dataset>();
  d->name = name;
  d->path = path;
  std::stringstream ss;
  ss << in.rdbuf();
  d->text = ss.str();
  d->ours = testjson::read(d->text);
  d->rapid.Parse(d->text.c_str(), d->text.size());
  d->nl = nlohmann::json::parse(d->text);
  datasets().push_back(std::move(d));
  return true;
}

template <class F>
void timed(benchmark::State& state, const Dataset& d, const char* peer, F run) {
  std::size_t bytes = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) bytes = run();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double rate = static_cast<double>(bytes) * static_cast<double>(state.iterations()) / secs;
  rates[d.name][peer] = rate;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["out_MBps"] = rate / 1e6;
}

void BM_RapidJSON(benchmark::State& state, const Dataset* d) {
  timed(state, *d, "rapidjson", [&] {
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    d->rapid.Accept(w);
    benchmark::DoNotOptimize(sb.GetString());
    return sb.GetSize();
  });
}

void BM_Nlohmann(benchmark::State& state, const Dataset* d) {
  timed(state, *d, "nlohmann", [&] {
    std::string s = d->nl.dump(4);
    benchmark::DoNotOptimize(s.data());
    return s.size();
  });
}

void BM_EncodePretty(benchmark::State& state, const Dataset* d) {
  timed(state, *d, "jovelform", [&] {
    std::size_t n = 0;
    // Consume chunk by chunk, dropping each one once counted.
    platform::List<platform::ByteString> rest = Pretty::encodePretty(d->ours).chunks();
    while (!rest.null()) {
      n += rest.head().size();
      platform::List<platform::ByteString> next = rest.tail();
      rest = std::move(next);
    }
    return n;
  });
  auto& r = rates[d->name];
  if (r.count("rapidjson")) state.counters["x_rapidjson"] = r["jovelform"] / r["rapidjson"];
  if (r.count("nlohmann")) state.counters["x_nlohmann"] = r["jovelform"] / r["nlohmann"];
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

// Peak memory while the pretty output is written to a file, chunk by chunk.
void memoryCheck(const Dataset& d) {
  std::string path = "/tmp/jovelform_bench_" + std::to_string(::getpid()) + ".json";
  {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
  }
  long before = statusKb("VmRSS:");
  long hwmBefore = statusKb("VmHWM:");
  platform::writeFile(path, Pretty::encodePretty(d.ours));
  long peak = statusKb("VmHWM:");
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  double outMB = static_cast<double>(f.tellg()) / 1e6;
  std::remove(path.c_str());
  std::printf("%-22s output %.1f MB written to a file; resident before %.1f MB, peak while writing %.1f MB "
              "(+%.2f MB)%s\n",
              d.name.c_str(), outMB, before / 1e3, peak / 1e3, (peak - before) / 1e3,
              hwmBefore > before + 1024 ? " [peak reset unavailable]" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = JOVELFORM_BENCH_DATA;
  bool any = false;
  any |= load("mdn-browser-compat", dir + "/node_modules/@mdn/browser-compat-data/data.json");
  any |= load("caniuse-db", dir + "/node_modules/caniuse-db/data.json");
  if (!any) {
    std::printf("jovelform benchmark skipped: no data in %s (build the jovelform_bench_data target "
                "with npm available)\n",
                dir.c_str());
    return 0;
  }
  for (auto& d : datasets()) memoryCheck(*d);
  for (auto& d : datasets()) {
    benchmark::RegisterBenchmark(("rapidjson_PrettyWriter/" + d->name).c_str(), BM_RapidJSON, d.get())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("nlohmann_dump4/" + d->name).c_str(), BM_Nlohmann, d.get())
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("encodePretty/" + d->name).c_str(), BM_EncodePretty, d.get())
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [name, r] : rates)
    if (r.count("jovelform") && r.count("rapidjson") && r.count("nlohmann"))
      std::printf("%-22s encodePretty %.0f MB/s, RapidJSON %.0f MB/s, nlohmann %.0f MB/s: %.2fx RapidJSON, %.2fx "
                  "nlohmann\n",
                  name.c_str(), r["jovelform"] / 1e6, r["rapidjson"] / 1e6, r["nlohmann"] / 1e6,
                  r["jovelform"] / r["rapidjson"], r["jovelform"] / r["nlohmann"]);
  return 0;
}
