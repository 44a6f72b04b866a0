// The key index under random puts and erases, against a plain map, for hash functions that
// spread keys, collide on low fragments, share only high bits, or collide fully.
#include <Data/Keyline/Index.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>

namespace {

using Data::Keyline::detail::KeyIndex;
using platform::Hash;
using platform::Int;
using platform::Lazy;
using Idx = KeyIndex<std::string, Int>;
using Model = std::map<std::string, std::pair<Int, Int>>;

// The model's contents, checked against the index in both directions.
std::string differs(const Idx& ix, const Model& model, Hash (*hash)(Int)) {
  if (!ix.valid()) return "malformed";
  if (ix.size() != static_cast<Int>(model.size())) return "size";
  for (const auto& [k, pv] : model) {
    // Keys are decimal text, so std::stoll recovers the number the hash was made from. The lookup
    // has to pass the same hash that put was given.
    const auto* r = ix.find(hash(std::stoll(k)), k);
    if (!r || r->key != k || r->position != pv.first || r->value.force() != pv.second) return "record of " + k;
  }
  std::string bad;
  ix.forEach([&](const Idx::Record& r) {
    auto it = model.find(r.key);
    // The walk also compares the stored hash, which the lookups above don't read. A later mismatch
    // overwrites an earlier one, and an empty string means agreement.
    if (it == model.end() || r.hash != hash(std::stoll(r.key))) bad = "extra record " + r.key;
  });
  return bad;
}

struct HashCase {
  const char* name;
  Hash (*hash)(Int);
};

TEST(KeylineIndex, RandomUpdatesAgreeWithAMapAndKeepOldCopies) {
  // The functions group the 120 keys differently: k % 5 gives 24 keys to each of five hashes,
  // while the last one puts all of them under 7.
  const HashCase cases[] = {
      {"spread", [](Int k) -> Hash { return static_cast<Hash>(k) * 0x9e3779b97f4a7c15ULL; }},
      {"low fragments collide", [](Int k) { return static_cast<Hash>(k % 5); }},
      {"high bits only", [](Int k) { return static_cast<Hash>(k % 40) << 58; }},
      {"one hash", [](Int) { return Hash{7}; }},
  };
  for (const HashCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(11);
    Idx ix;
    Model model;
    Idx kept;
    Model keptModel;
    for (int step = 0; step < 3000; ++step) {
      const Int k = static_cast<Int>(rng() % 120);
      const std::string key = std::to_string(k);
      const Hash h = c.hash(k);
      const bool owned = rng() % 2 == 0;
      Idx before = owned ? Idx() : ix;  // a copy held elsewhere forces path copies
      if (rng() % 3 == 0) {
        EXPECT_EQ(ix.erase(h, key), model.erase(key) == 1);
      } else {
        const Int pos = step, val = static_cast<Int>(rng() % 1000);
        // put reports whether the key was new, so the model is consulted before the next line
        // assigns the key. The step number is the position, so a put over a present key must
        // replace the old position too.
        EXPECT_EQ(ix.put(h, key, pos, Lazy<Int>(val)), model.find(key) == model.end());
        model[key] = {pos, val};
      }
      const std::string d = differs(ix, model, c.hash);
      ASSERT_EQ(d, "") << "step " << step;
      // The last snapshot falls at step 2910 (97 * 30), so 89 more updates and then the full erase
      // run while it is held.
      if (step % 97 == 0) {
        kept = ix;
        keptModel = model;
      }
    }
    EXPECT_EQ(differs(kept, keptModel, c.hash), "");
    // Erasing everything leaves the empty index.
    for (const auto& [k, pv] : Model(model)) EXPECT_TRUE(ix.erase(c.hash(std::stoll(k)), k));
    EXPECT_TRUE(ix.empty());
    EXPECT_TRUE(ix.valid());
    EXPECT_EQ(differs(kept, keptModel, c.hash), "");
  }
}

TEST(KeylineIndex, WithValuesKeepsKeysAndPositions) {
  Idx ix;
  // Position k * 2 and value k differ for every k above 0, so swapped fields would show up in the
  // checks below.
  for (Int k = 0; k < 500; ++k) ix.put(platform::hash(std::to_string(k)), std::to_string(k), k * 2, Lazy<Int>(k));
  const KeyIndex<std::string, std::string> s = ix.withValues<std::string>(
      [](const Idx::Record& r) { return Lazy<std::string>(std::to_string(r.value.force() + 1)); });
  ASSERT_TRUE(s.valid());
  ASSERT_EQ(s.size(), 500);
  for (Int k = 0; k < 500; ++k) {
    // This find takes no hash, so it succeeds only if it arrives at the one platform::hash gave
    // for the put.
    const auto* r = s.find(std::to_string(k));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->position, k * 2);
    EXPECT_EQ(r->value.force(), std::to_string(k + 1));
  }
}

}  // namespace
