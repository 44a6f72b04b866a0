// Layout and output of a large JSON-like document at width 80, its scaling, and the same
// document shape laid out by prettier's document printer (when installed by the bench set-up).
#include <Text/PrettyPrint/ANSI/Quillon.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Text::PrettyPrint::ANSI::Quillon;
using platform::Int;

namespace {

// A JSON-like tree: objects, arrays, numbers and strings, drawn from a fixed generator.
struct Node {
  enum Kind { Object, Array, Number, String } kind;
  std::string text;           // key names of an object's fields, or the scalar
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
    case Node::Number:
      return text(n.text);
    case Node::String:
      return dquotes(text(n.text));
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
  state.counters["output_MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) * static_cast<double>(state.iterations()) / 1e6,
                         benchmark::Counter::kIsRate);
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

// The same tree laid out by prettier's printDocToString at width 80 (ribbon fraction 1.0 here).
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
  std::ofstream(path) << json;
  std::size_t bytes = 0;
  // Best of the iterations on both sides: the script prints the best of several runs in
  // seconds and the output length.
  double ours = 1e300;
  for (auto _ : state) {
    double s = renderSeconds(t, 1.0f, &bytes);
    ours = std::min(ours, s);
    state.SetIterationTime(s);
  }
  std::string cmd = "node " + dir + "/prettier_layout.mjs " + path;
  FILE* p = popen(cmd.c_str(), "r");
  double theirs = 0;
  std::size_t theirBytes = 0;
  if (p == nullptr || std::fscanf(p, "%lf %zu", &theirs, &theirBytes) != 2) {
    if (p) pclose(p);
    state.SkipWithError("running prettier failed");
    return;
  }
  pclose(p);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["prettier_ms"] = theirs * 1e3;
  state.counters["speedup"] = theirs / ours;
  state.counters["our_bytes"] = static_cast<double>(bytes);
  state.counters["prettier_bytes"] = static_cast<double>(theirBytes);
}
BENCHMARK(BM_VersusPrettier)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
