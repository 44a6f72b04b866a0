// Random sequences of updates against a simple model, with keys whose hashes collide.
#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keyline_support.hpp"

namespace KS = Data::Keyline::Seq;
namespace KI = Data::Keyline::IntMap;
using kltest::brokenInvariant;
using kltest::CKey;
using platform::Int;

namespace {

using M = KS::Keyline<CKey, Int>;
using MI = KI::Keyline<CKey, Int>;

// The pairs in insertion order, and a key -> index lookup into them.
struct Model {
  // Each key occurs at most once, because insertWith appends only after find has failed. The
  // vector order is the order in which a map must iterate.
  std::vector<std::pair<int, Int>> pairs;

  // Linear scan that gives -1 for an absent key, so callers test the sign before casting the index
  // to size_t.
  std::ptrdiff_t find(int k) const {
    auto it = std::find_if(pairs.begin(), pairs.end(), [k](const auto& p) { return p.first == k; });
    return it == pairs.end() ? -1 : it - pairs.begin();
  }
  // f takes the new value first and the stored one second; with combine, v = 2 on a stored 5 gives
  // 2 * 3 + 5 = 11. A present key keeps its place, and an absent one is appended with v as it is,
  // without a call to f.
  void insertWith(int k, Int v, Int (*f)(Int, Int)) {
    auto i = find(k);
    if (i < 0)
      pairs.emplace_back(k, v);
    else
      pairs[static_cast<std::size_t>(i)].second = f(v, pairs[static_cast<std::size_t>(i)].second);
  }
  // Later pairs shift down and keep their order, so a key that is erased and inserted again ends
  // up last.
  void erase(int k) {
    auto i = find(k);
    if (i >= 0) pairs.erase(pairs.begin() + i);
  }
};

template <class Map>
std::vector<std::pair<int, Int>> contents(const Map& m) {
  std::vector<std::pair<int, Int>> out;
  for (auto [k, v] : m) out.emplace_back(k.v, v);
  return out;
}

Int replace(Int n, Int) { return n; }
// Not symmetric, so swapped arguments show up: (2, 5) gives 11 but (5, 2) gives 17.
Int combine(Int n, Int o) { return n * 3 + o; }

// Compares order, size, invariants and single look-ups. A failed ASSERT returns from this helper
// alone; the calling test carries on.
template <class Map, class Ops>
void check(const Map& m, const Model& model, Ops ops) {
  ASSERT_EQ(contents(m), model.pairs);
  ASSERT_EQ(m.size(), static_cast<Int>(model.pairs.size()));
  ASSERT_EQ(brokenInvariant(m), "");
  std::unordered_map<int, Int> byKey(model.pairs.begin(), model.pairs.end());
  // Covers the whole key range of the first test, -3 to 39, so absent keys are probed too. The
  // second test draws keys up to 1500; there the larger ones are compared through contents.
  for (int k = -3; k < 40; ++k) {
    auto it = byKey.find(k);
    auto got = ops(CKey{k}, m);
    ASSERT_EQ(got.has_value(), it != byKey.end()) << k;
    if (got) {
      ASSERT_EQ(*got, it->second);
    }
  }
}

}  // namespace

// The lambdas fix the key and map types, which lets check take either variant's lookup as an
// ordinary argument.
const auto lookupSeq = [](const CKey& k, const M& m) { return KS::lookup(k, m); };
const auto lookupIntMap = [](const CKey& k, const MI& m) { return KI::lookup(k, m); };

// Both variants run the same operations; after every step each matches the model (so they
// also match each other), and old versions stay as they were.
TEST(KeylineProperty, RandomUpdatesMatchTheModel) {
  // The generator restarts from each seed and the trace prints it, so a failing run can be
  // repeated with the same standard library.
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    M m;
    MI mi;
    Model model;
    std::vector<std::tuple<M, MI, Model>> history;
    for (int step = 0; step < 300; ++step) {
      const int op = pick(0, 9);
      // Just 43 possible keys, so updates often hit a present key and removals often leave holes.
      const int k = pick(-3, 39);
      const Int v = pick(-100, 100);
      switch (op) {
        case 0:
        case 1:
          m = KS::insert(CKey{k}, v, m);
          mi = KI::insert(CKey{k}, v, mi);
          model.insertWith(k, v, replace);
          break;
        case 2:
        case 3:
        case 4:
          m = KS::remove(CKey{k}, m);
          mi = KI::remove(CKey{k}, mi);
          model.erase(k);
          break;
        case 5:
          m = KS::insertWith(combine, CKey{k}, v, m);
          mi = KI::insertWith(combine, CKey{k}, v, mi);
          model.insertWith(k, v, combine);
          break;
        case 6: {
          m = KS::adjust([](Int x) { return x + 1; }, CKey{k}, m);
          mi = KI::adjust([](Int x) { return x + 1; }, CKey{k}, mi);
          auto i = model.find(k);
          if (i >= 0) ++model.pairs[static_cast<std::size_t>(i)].second;
          break;
        }
        // The second operand gets 0 to 5 inserts, so a union with an empty map occurs as well. A
        // key drawn twice keeps its first place and takes the later value.
        case 7: {
          M other;
          MI otherI;
          Model otherModel;
          for (int j = pick(0, 5); j > 0; --j) {
            const int ok = pick(-3, 39);
            const Int ov = pick(-100, 100);
            other = KS::insert(CKey{ok}, ov, other);
            otherI = KI::insert(CKey{ok}, ov, otherI);
            otherModel.insertWith(ok, ov, replace);
          }
          if (pick(0, 1)) {
            // The left map wins on shared keys; keys found only in the other map are appended in
            // that map's order.
            m = KS::unite(m, other);
            mi = KI::unite(mi, otherI);
            for (const auto& [ok, ov] : otherModel.pairs)
              if (model.find(ok) < 0) model.pairs.emplace_back(ok, ov);
          } else {
            // a comes from m and b from other: 7 in m and 3 in other must give 4, not -4.
            m = KS::unionWith([](Int a, Int b) { return a - b; }, m, other);
            mi = KI::unionWith([](Int a, Int b) { return a - b; }, mi, otherI);
            for (const auto& [ok, ov] : otherModel.pairs) {
              auto i = model.find(ok);
              if (i < 0)
                model.pairs.emplace_back(ok, ov);
              else
                model.pairs[static_cast<std::size_t>(i)].second -= ov;
            }
          }
          break;
        }
        case 8:
          // One draw in four filters, since a filter can drop up to about half the keys at once;
          // the rest insert and refill the map.
          if (pick(0, 3) == 0) {
            const int mod = pick(2, 4);
            m = KS::filterWithKey([mod](const CKey& key, Int) { return key.v % mod != 0; }, m);
            mi = KI::filterWithKey([mod](const CKey& key, Int) { return key.v % mod != 0; }, mi);
            // erase_if takes the keys to drop, hence the opposite test. A negative key such as -3
            // has remainder 0 for mod 3 and a nonzero one for mod 2, so comparing with zero works
            // for it too.
            std::erase_if(model.pairs, [mod](const auto& p) { return p.first % mod == 0; });
          } else {
            m = KS::insert(CKey{k}, v, m);
            mi = KI::insert(CKey{k}, v, mi);
            model.insertWith(k, v, replace);
          }
          break;
        case 9:
          // Packing changes no pair, so the model stays as it is; slot count equal to size means
          // that no hole is left.
          m = KS::pack(m);
          ASSERT_EQ(m.slots().size(), KS::size(m));
          break;
      }
      check(m, model, lookupSeq);
      check(mi, model, lookupIntMap);
      if (step % 25 == 0) history.emplace_back(m, mi, model);
    }
    for (const auto& [old, oldI, oldModel] : history) {  // old versions unchanged
      check(old, oldModel, lookupSeq);
      check(oldI, oldModel, lookupIntMap);
    }
  }
}

// The same updates in their rvalue forms (m = op(..., std::move(m))) on maps that snapshots
// share at random steps: each step must edit in place only what the map alone holds. Keys
// spread wider, so that the slot array grows inner levels.
TEST(KeylineProperty, RvalueUpdatesMatchTheModelAndKeepSnapshots) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    M m;
    MI mi;
    Model model;
    std::vector<std::tuple<M, MI, Model>> history;
    for (int step = 0; step < 2500; ++step) {
      const int op = pick(0, 9);
      const int k = pick(-3, 1500);
      const Int v = pick(-100, 100);
      switch (op) {
        // Four draws in ten insert and two remove, so the map grows over the run.
        case 0:
        case 1:
        case 2:
        case 3:
          m = KS::insert(CKey{k}, v, std::move(m));
          mi = KI::insert(CKey{k}, v, std::move(mi));
          model.insertWith(k, v, replace);
          break;
        case 4:
        case 5:
          // The moved-from variable is assigned the result in the same statement, so its state in
          // between is not read.
          m = KS::remove(CKey{k}, std::move(m));
          mi = KI::remove(CKey{k}, std::move(mi));
          model.erase(k);
          break;
        case 6:
          m = KS::insertWith(combine, CKey{k}, v, std::move(m));
          mi = KI::insertWith(combine, CKey{k}, v, std::move(mi));
          model.insertWith(k, v, combine);
          break;
        case 7: {
          m = KS::adjust([](Int x) { return x + 1; }, CKey{k}, std::move(m));
          mi = KI::adjust([](Int x) { return x + 1; }, CKey{k}, std::move(mi));
          auto i = model.find(k);
          if (i >= 0) ++model.pairs[static_cast<std::size_t>(i)].second;
          break;
        }
        case 8: {
          // Passed as a const lvalue, so the left map is the one operand offered for reuse.
          const M other = KS::insert(CKey{k}, v, M());
          const MI otherI = KI::insert(CKey{k}, v, MI());
          if (pick(0, 1)) {
            m = KS::unite(std::move(m), other);
            mi = KI::unite(std::move(mi), otherI);
            if (model.find(k) < 0) model.pairs.emplace_back(k, v);
          } else {
            m = KS::unionWith([](Int a, Int b) { return a - b; }, std::move(m), other);
            mi = KI::unionWith([](Int a, Int b) { return a - b; }, std::move(mi), otherI);
            auto i = model.find(k);
            if (i < 0)
              model.pairs.emplace_back(k, v);
            else
              model.pairs[static_cast<std::size_t>(i)].second -= v;
          }
          break;
        }
        case 9:
          // The copies share structure with m and mi from here on. A later in-place edit that
          // reached shared nodes would change the snapshot and fail the loop at the end.
          if (pick(0, 9) == 0) history.emplace_back(m, mi, model);
          break;
      }
      // A check walks the whole map, so it runs every 50 steps and then on each of the last 99.
      if (step % 50 == 0 || step > 2400) {
        check(m, model, lookupSeq);
        check(mi, model, lookupIntMap);
      }
    }
    check(m, model, lookupSeq);
    check(mi, model, lookupIntMap);
    for (const auto& [old, oldI, oldModel] : history) {  // snapshots unchanged
      check(old, oldModel, lookupSeq);
      check(oldI, oldModel, lookupIntMap);
    }
  }
}
