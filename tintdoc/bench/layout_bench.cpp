// Layout and output of a large JSON-like document at width 80, its scaling, and the same
// document shape laid out by prettier's document printer (when installed by the bench set-up).
#include <benchmark/benchmark.h>
#include <Text/PrettyPrint/ANSI/Quillon.hpp>
#include <platform/handle.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paired_run.hpp"

using namespace Text::PrettyPrint::ANSI::Quillon;
using platform::Int;

namespace {

// A JSON-like tree: objects, arrays, numbers and strings, drawn from a fixed generator.
struct Node {
  enum Kind { Object, Array, Number, String } kind;
  std::string text;  // key names of an object's fields, or the scalar
  std::vector<std::string> keys;
  std::vector<Node> children;
};

struct Gen {
  std::uint64_t s = 0x9e3779b97f4a7c15ULL;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

const char* kWords[] = {"alpha", "beta", "gamma", "delta", "id", "name", "value", "items", "kind", "count"};

// Builds a tree of about `budget` nodes; returns the number used.
Node build(Gen& g, Int& budget, int depth) {
  --budget;
  if (depth >= 6 || budget <= 0 || g.below(3) == 0) {
    if (g.below(2) == 0) return Node{Node::Number, std::to_string(g.below(100000)), {}, {}};
    return Node{Node::String, std::string(kWords[g.below(10)]) + "-" + std::to_string(g.below(100)), {}, {}};
  }
  Node n{g.below(2) ? Node::Object : Node::Array, "", {}, {}};
  int k = 1 + g.below(6);
  for (int i = 0; i < k && budget > 0; ++i) {
    if (n.kind == Node::Object) n.keys.push_back(kWords[g.below(10)]);
    n.children.push_back(build(g, budget, depth + 1));
  }
  return n;
}

Node tree(Int nodes) {
  Gen g;
  Int budget = nodes;
  std::vector<Node> top;
  while (budget > 0) top.push_back(build(g, budget, 1));
  return Node{Node::Array, "", {}, std::move(top)};
}

Int count(const Node& n) {
  Int c = 1;
  for (const Node& k : n.children) c += count(k);
  return c;
}

Doc toDoc(const Node& n) {
  switch (n.kind) {
    case Node::Number: return text(n.text);
    case Node::String: return dquotes(text(n.text));
    case Node::Array: {
      std::vector<Doc> items;
      for (const Node& c : n.children) items.push_back(toDoc(c));
      return encloseSep(lbracket(), rbracket(), comma(), items);
    }
    case Node::Object: {
      std::vector<Doc> fields;
      for (std::size_t i = 0; i < n.children.size(); ++i)
        fields.push_back(group(nest(2, catLine(Doc::Cat(dquotes(text(n.keys[i])), colon()), toDoc(n.children[i])))));
      return encloseSep(lbrace(), rbrace(), comma(), fields);
    }
  }
  return empty();
}

// Objects are written as {"obj":[["key",value],...]} so that repeated keys survive.
void toJson(const Node& n, std::string& out) {
  switch (n.kind) {
    case Node::Number: out += n.text; return;
    case Node::String: out += "\"" + n.text + "\""; return;
    case Node::Array:
    case Node::Object:
      out += n.kind == Node::Array ? "[" : "{\"obj\":[";
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        if (i) out += ",";
        if (n.kind == Node::Object) out += "[\"" + n.keys[i] + "\",";
        toJson(n.children[i], out);
        if (n.kind == Node::Object) out += "]";
      }
      out += n.kind == Node::Array ? "]" : "]}";
  }
}

// The same tree in the shape prettier's builders give it (see prettier_layout.mjs): brackets
// around an indented soft line break and the items joined by "," and a line, each field a group
// indented by 2 holding the key, a line and the value.
Doc toPrettierShape(const Node& n) {
  switch (n.kind) {
    case Node::Number: return text(n.text);
    case Node::String: return text("\"" + n.text + "\"");
    case Node::Array:
    case Node::Object: {
      std::vector<Doc> items;
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        Doc v = toPrettierShape(n.children[i]);
        items.push_back(
            n.kind == Node::Array ? v : group(nest(2, Doc::Cat(text("\"" + n.keys[i] + "\":"), Doc::Cat(line(), v)))));
      }
      Doc body = empty();
      for (std::size_t i = items.size(); i-- > 0;)
        body = i + 1 == items.size() ? items[i] : Doc::Cat(items[i], Doc::Cat(comma(), Doc::Cat(line(), body)));
      Doc open = n.kind == Node::Array ? lbracket() : lbrace();
      Doc close = n.kind == Node::Array ? rbracket() : rbrace();
      return group(Doc::Cat(open, Doc::Cat(nest(2, Doc::Cat(linebreak(), body)), Doc::Cat(linebreak(), close))));
    }
  }
  return empty();
}

// Time (seconds) and page faults of one run of f.
struct Sample {
  double seconds = 0;
  long faults = 0;
};
template <class F>
Sample measure(F&& f) {
  const bench_support::Cost c = bench_support::measured(f);
  return Sample{c.ns * 1e-9, c.faults};
}

double renderSeconds(const Node& t, float ribbon, std::size_t* bytes) {
  Doc d = toDoc(t);
  auto t0 = std::chrono::steady_clock::now();
  std::string out = displayS(renderPretty(ribbon, 80, d));
  auto t1 = std::chrono::steady_clock::now();
  if (bytes) *bytes = out.size();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Layout and output of a fresh document per iteration (building and freeing it not timed).
void BM_RenderJsonTree(benchmark::State& state) {
  Node t = tree(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    double s = renderSeconds(t, 0.4f, &bytes);
    state.SetIterationTime(s);
  }
  state.counters["nodes"] = static_cast<double>(count(t));
  state.counters["output_MB/s"] = benchmark::Counter(
      static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_RenderJsonTree)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten times the document in at most eleven times the time: time(10n) / time(n).
void BM_Scaling(benchmark::State& state) {
  Node small = tree(100000);
  Node large = tree(1000000);
  double ts = 0, tl = 0;
  for (auto _ : state) {
    ts = renderSeconds(small, 0.4f, nullptr);
    tl = renderSeconds(large, 0.4f, nullptr);
    state.SetIterationTime(ts + tl);
  }
  state.counters["time_ratio_10x"] = tl / ts;
}
BENCHMARK(BM_Scaling)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Three ways to write the same fresh document, in turns within one run: renderPretty with
// displayS (the reference), renderCompact with displayS, and renderPretty with displayIO to
// /dev/null. Best of the iterations on each side; ratios are times against the reference.
void BM_OutputForms(benchmark::State& state) {
  Node t = tree(state.range(0));
  platform::Handle devNull = platform::Handle::openFile("/dev/null", platform::IOMode::WriteMode);
  Sample pretty{1e300, 0}, compact{1e300, 0}, io{1e300, 0};
  auto best = [](Sample& b, Sample s) {
    if (s.seconds < b.seconds) b = s;
  };
  for (auto _ : state) {
    Doc d1 = toDoc(t), d2 = toDoc(t), d3 = toDoc(t);
    Sample a = measure([&] { benchmark::DoNotOptimize(displayS(renderPretty(0.4f, 80, d1))); });
    Sample b = measure([&] { benchmark::DoNotOptimize(displayS(renderCompact(d2))); });
    Sample c = measure([&] { displayIO(devNull, renderPretty(0.4f, 80, d3)); });
    best(pretty, a);
    best(compact, b);
    best(io, c);
    state.SetIterationTime(a.seconds + b.seconds + c.seconds);
  }
  devNull.close();
  state.counters["pretty_displayS_ms"] = pretty.seconds * 1e3;
  state.counters["compact_displayS_ms"] = compact.seconds * 1e3;
  state.counters["pretty_displayIO_ms"] = io.seconds * 1e3;
  state.counters["compact_ratio"] = compact.seconds / pretty.seconds;
  state.counters["displayIO_ratio"] = io.seconds / pretty.seconds;
  state.counters["pretty_faults"] = static_cast<double>(pretty.faults);
  state.counters["compact_faults"] = static_cast<double>(compact.faults);
  state.counters["displayIO_faults"] = static_cast<double>(io.faults);
}
BENCHMARK(BM_OutputForms)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same tree, built in the same shape on both sides, laid out by prettier's
// printDocToString at width 80 and by renderPretty at width 80 with ribbon fraction 1 (prettier
// has no ribbon). Both outputs must be the same bytes before anything is timed. Best of five on
// each side, with the page faults of that run (getrusage on our side, the process's resource
// usage on prettier's).
void BM_VersusPrettier(benchmark::State& state) {
  const std::string dir = TINTDOC_PRETTIER_DIR;
  if (std::ifstream(dir + "/node_modules/prettier/package.json").fail()) {
    state.SkipWithError("prettier is not installed: build the target tintdoc_bench_setup");
    return;
  }
  Node t = tree(state.range(0));
  std::string json;
  toJson(t, json);
  const std::string path = dir + "/tree.json";
  const std::string theirOut = dir + "/tree.out";
  std::ofstream(path) << json;
  std::string cmd = "node " + dir + "/prettier_layout.mjs " + path + " " + theirOut;
  FILE* p = popen(cmd.c_str(), "r");
  double theirs = 0;
  long theirFaults = 0;
  if (p == nullptr || std::fscanf(p, "%lf %ld", &theirs, &theirFaults) != 2) {
    if (p) pclose(p);
    state.SkipWithError("running prettier failed");
    return;
  }
  pclose(p);
  std::string expected = readAll(theirOut);
  {
    Doc d = toPrettierShape(t);
    if (displayS(renderPretty(1.0f, 80, d)) != expected) {
      state.SkipWithError("the two printers' outputs differ");
      return;
    }
  }
  Sample ours{1e300, 0};
  for (auto _ : state) {
    Doc d = toPrettierShape(t);
    std::string out;
    Sample s = measure([&] { out = displayS(renderPretty(1.0f, 80, d)); });
    if (s.seconds < ours.seconds) ours = s;
    state.SetIterationTime(s.seconds);
  }
  state.counters["ours_ms"] = ours.seconds * 1e3;
  state.counters["prettier_ms"] = theirs * 1e3;
  state.counters["speedup"] = theirs / ours.seconds;
  state.counters["bytes"] = static_cast<double>(expected.size());
  state.counters["our_faults"] = static_cast<double>(ours.faults);
  state.counters["prettier_faults"] = static_cast<double>(theirFaults);
}
BENCHMARK(BM_VersusPrettier)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
