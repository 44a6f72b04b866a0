// Pretty-printing real JSON (the data.json files of two npm packages, fetched into the build tree
// by the jovelform_bench_data target) with encodePretty under defConfig, RapidJSON's PrettyWriter
// and nlohmann::json's dump(4), in one run. Skips when the data is absent.
//
// Each side does the same work in two forms:
//   stream  what a program that writes the output somewhere does: encodePretty's chunks walked and
//           dropped one by one; the peers write into one buffer that the program keeps and
//           reuses across runs (reserved once, as their users do);
//   string  one result string made afresh each run: encodePretty(v).toString() and .toStrict(),
//           a fresh rapidjson::StringBuffer, nlohmann's dump(4).
// The allocator is the same for every side (the process's malloc; see docs/performance.md for
// runs with MALLOC_ env settings). Next to each figure the page faults per run of that side are
// printed (getrusage), since a fresh 57 MB string costs this machine more in page faults than in
// writing. The closing "Ratios" block measures the sides again in paired repetitions (see
// pairedRatios; JOVELFORM_RATIO_REPS sets how many, 7 by default).
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <Data/Jovel/Encode/Pretty.hpp>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "../tests/json_reader.hpp"

namespace Pretty = Data::Jovel::Encode::Pretty;

namespace {

struct Dataset {
  std::string name;
  std::string text;
  platform::json::Value ours;
  rapidjson::Document rapid;
  nlohmann::json nl;
  // The buffers the stream form of the peers keeps across runs.
  rapidjson::StringBuffer rapidBuffer;
  std::string nlBuffer;
};

std::vector<std::unique_ptr<Dataset>>& datasets() {
  static std::vector<std::unique_ptr<Dataset>> d;
  return d;
}

// Every side's one run (returns the output bytes), by dataset, form and side: run by the
// benchmarks above and, for the ratios, in paired repetitions of their own.
std::map<std::string, std::map<std::string, std::map<std::string, std::function<std::size_t()>>>> runners;

bool load(const std::string& name, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  auto d = std::make_unique<Dataset>();
  d->name = name;
  std::stringstream ss;
  ss << in.rdbuf();
  d->text = ss.str();
  d->ours = testjson::read(d->text);
  d->rapid.Parse(d->text.c_str(), d->text.size());
  d->nl = nlohmann::json::parse(d->text);
  datasets().push_back(std::move(d));
  return true;
}

long minorFaults() {
  rusage r;
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_minflt;
}

// CPU time of this thread (page-fault handling included), which a busy machine disturbs less than
// the time on the clock.
double cpuSeconds() {
  timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
void timed(benchmark::State& state, const Dataset& d, const char* form, const char* side, F run) {
  runners[d.name][form][side] = run;
  // One run before the clock starts: the buffers a side keeps are allocated and touched then.
  std::size_t bytes = run();
  long f0 = minorFaults();
  for (auto _ : state) bytes = run();
  double faults = static_cast<double>(minorFaults() - f0) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["out_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["faults"] = faults;
}

// ---- paired repetitions for the ratios -------------------------------------------------------

struct Figure {
  double rate = 0;    // output bytes per CPU second
  double faults = 0;  // minor page faults per run
};

// `runs` runs of one side, timed by this thread's CPU time.
Figure measureRuns(const std::function<std::size_t()>& run, int runs) {
  long f0 = minorFaults();
  double t0 = cpuSeconds();
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) bytes = run();
  double secs = cpuSeconds() - t0;
  return {static_cast<double>(bytes) * runs / secs, static_cast<double>(minorFaults() - f0) / runs};
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// For each dataset and form: every side measured in each repetition, the order reversed from one
// repetition to the next; each ratio is the median over repetitions of jovelform's rate over the
// peer's in the same repetition. Each side runs once untimed first, which also sets how many runs
// make one measurement (about a fifth of a second of CPU time).
void pairedRatios(int reps) {
  std::printf(
      "\nRatios (output bytes per CPU second, jovelform over the peer: the median over %d repetitions of the "
      "ratio within one repetition, the sides' order reversed in every other; median MB/s and page faults "
      "per run in brackets)\n",
      reps);
  for (auto& [name, forms] : runners)
    for (auto& [form, sides] : forms) {
      if (!sides.count("nlohmann") || !sides.count("rapidjson")) continue;
      std::vector<std::string> order;
      std::map<std::string, int> runs;
      for (auto& [side, run] : sides) {
        order.push_back(side);
        double t0 = cpuSeconds();
        run();
        double one = std::max(cpuSeconds() - t0, 1e-6);
        runs[side] = std::max(1, static_cast<int>(0.2 / one));
      }
      std::map<std::string, std::vector<Figure>> got;
      for (int r = 0; r < reps; ++r) {
        for (const std::string& side : order) got[side].push_back(measureRuns(sides[side], runs[side]));
        std::reverse(order.begin(), order.end());
      }
      auto med = [&](const std::string& side, double Figure::*field) {
        std::vector<double> v;
        for (const Figure& f : got[side]) v.push_back(f.*field);
        return medianOf(v);
      };
      auto ratio = [&](const std::string& ours, const std::string& peer) {
        std::vector<double> v;
        for (int r = 0; r < reps; ++r) v.push_back(got[ours][r].rate / got[peer][r].rate);
        return medianOf(v);
      };
      for (const char* ours : {"jovelform", "jovelform toStrict"}) {
        if (!sides.count(ours)) continue;
        std::printf(
            "%-20s %-6s %-18s %5.0f MB/s [%6.0f]  %5.2fx nlohmann (%4.0f MB/s [%6.0f])  %5.2fx RapidJSON "
            "(%4.0f MB/s [%6.0f])\n",
            name.c_str(), form.c_str(), ours, med(ours, &Figure::rate) / 1e6, med(ours, &Figure::faults),
            ratio(ours, "nlohmann"), med("nlohmann", &Figure::rate) / 1e6, med("nlohmann", &Figure::faults),
            ratio(ours, "rapidjson"), med("rapidjson", &Figure::rate) / 1e6, med("rapidjson", &Figure::faults));
      }
      std::fflush(stdout);
    }
}

// ---- stream form ---------------------------------------------------------------------------

void BM_RapidJSONReused(benchmark::State& state, Dataset* d) {
  d->rapidBuffer.Reserve(d->text.size() * 4);  // once; Clear keeps the memory
  timed(state, *d, "stream", "rapidjson", [d] {
    d->rapidBuffer.Clear();
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(d->rapidBuffer);
    d->rapid.Accept(w);
    benchmark::DoNotOptimize(d->rapidBuffer.GetString());
    return d->rapidBuffer.GetSize();
  });
}

void BM_NlohmannReused(benchmark::State& state, Dataset* d) {
  d->nlBuffer.reserve(d->text.size() * 4);  // once; clear keeps the capacity
  timed(state, *d, "stream", "nlohmann", [d] {
    d->nlBuffer.clear();
    nlohmann::detail::serializer<nlohmann::json> s(nlohmann::detail::output_adapter<char>(d->nlBuffer), ' ');
    s.dump(d->nl, true, false, 4);
    benchmark::DoNotOptimize(d->nlBuffer.data());
    return d->nlBuffer.size();
  });
}

void BM_EncodePrettyChunks(benchmark::State& state, Dataset* d) {
  timed(state, *d, "stream", "jovelform", [d] {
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
}

// ---- string form ---------------------------------------------------------------------------

void BM_RapidJSONFresh(benchmark::State& state, Dataset* d) {
  timed(state, *d, "string", "rapidjson", [d] {
    rapidjson::StringBuffer sb;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
    d->rapid.Accept(w);
    benchmark::DoNotOptimize(sb.GetString());
    return sb.GetSize();
  });
}

void BM_NlohmannDump(benchmark::State& state, Dataset* d) {
  timed(state, *d, "string", "nlohmann", [d] {
    std::string s = d->nl.dump(4);
    benchmark::DoNotOptimize(s.data());
    return s.size();
  });
}

void BM_EncodePrettyToString(benchmark::State& state, Dataset* d) {
  timed(state, *d, "string", "jovelform", [d] {
    std::string s = Pretty::encodePretty(d->ours).toString();
    benchmark::DoNotOptimize(s.data());
    return s.size();
  });
}

void BM_EncodePrettyToStrict(benchmark::State& state, Dataset* d) {
  timed(state, *d, "string", "jovelform toStrict", [d] {
    platform::ByteString s = Pretty::encodePretty(d->ours).toStrict();
    benchmark::DoNotOptimize(s.data());
    return s.size();
  });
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
  std::printf(
      "%-22s output %.1f MB written to a file; resident before %.1f MB, peak while writing %.1f MB "
      "(+%.2f MB)%s\n",
      d.name.c_str(), outMB, before / 1e3, peak / 1e3, (peak - before) / 1e3,
      hwmBefore > before + 1024 ? " [peak reset unavailable]" : "");
}

// Our output and nlohmann's dump(4) are the same bytes apart from the text of some numbers;
// both are printed with their sizes so that a reader sees the work is the same.
void sizes(const Dataset& d) {
  std::string ours = Pretty::encodePretty(d.ours).toString();
  std::string nl = d.nl.dump(4);
  rapidjson::StringBuffer sb;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> w(sb);
  d.rapid.Accept(w);
  std::printf("%-22s output bytes: jovelform %zu, nlohmann %zu, RapidJSON %zu (document order)\n", d.name.c_str(),
              ours.size(), nl.size(), sb.GetSize());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = JOVELFORM_BENCH_DATA;
  bool any = false;
  any |= load("mdn-browser-compat", dir + "/node_modules/@mdn/browser-compat-data/data.json");
  any |= load("caniuse-db", dir + "/node_modules/caniuse-db/data.json");
  if (!any) {
    std::printf(
        "jovelform benchmark skipped: no data in %s (build the jovelform_bench_data target "
        "with npm available)\n",
        dir.c_str());
    return 0;
  }
  for (auto& d : datasets()) {
    memoryCheck(*d);
    sizes(*d);
  }
  // The allocator settings of this run (the same for every side).
  std::string alloc;
  for (const char* v : {"MALLOC_MMAP_MAX_", "MALLOC_TRIM_THRESHOLD_", "MALLOC_TOP_PAD_", "GLIBC_TUNABLES"})
    if (const char* x = std::getenv(v)) alloc += std::string(" ") + v + "=" + x;
  std::printf("allocator: glibc malloc,%s\n", alloc.empty() ? " default settings" : alloc.c_str());
  auto reg = [](const std::string& name, void (*f)(benchmark::State&, Dataset*), Dataset* d) {
    benchmark::RegisterBenchmark(name.c_str(), f, d)->Unit(benchmark::kMillisecond);
  };
  for (auto& d : datasets()) {
    Dataset* p = d.get();
    reg("stream/rapidjson_reused_buffer/" + d->name, BM_RapidJSONReused, p);
    reg("stream/nlohmann_dump4_reused_buffer/" + d->name, BM_NlohmannReused, p);
    reg("stream/encodePretty_chunks/" + d->name, BM_EncodePrettyChunks, p);
    reg("string/rapidjson_fresh_buffer/" + d->name, BM_RapidJSONFresh, p);
    reg("string/nlohmann_dump4/" + d->name, BM_NlohmannDump, p);
    reg("string/encodePretty_toString/" + d->name, BM_EncodePrettyToString, p);
    reg("string/encodePretty_toStrict/" + d->name, BM_EncodePrettyToStrict, p);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* repsEnv = std::getenv("JOVELFORM_RATIO_REPS");
  pairedRatios(repsEnv ? std::max(1, std::atoi(repsEnv)) : 7);
  return 0;
}
