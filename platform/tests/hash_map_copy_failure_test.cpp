// A key copy that throws in the middle of a path copy: the map given stays as it was, the
// partial copy is freed (every key made is destroyed in the end), and a later update succeeds.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "hash_map_shape.hpp"
#include "platform/hash_map.hpp"

using namespace platform;

namespace {

// Copies left before one throws (negative: none throws), and the keys alive.
int copiesLeft = -1;
Int liveKeys = 0;

struct FragileKey {
  Int v;
  explicit FragileKey(Int x) : v(x) { ++liveKeys; }
  FragileKey(const FragileKey& o) : v(o.v) {
    if (copiesLeft >= 0 && copiesLeft-- == 0) throw std::runtime_error("key copy");
    ++liveKeys;
  }
  FragileKey& operator=(const FragileKey&) = default;
  ~FragileKey() { --liveKeys; }
  friend bool operator==(const FragileKey& a, const FragileKey& b) { return a.v == b.v; }
};

}  // namespace

template <>
struct platform::Hashable<FragileKey> : Eq<FragileKey> {
  static Hash hash(const FragileKey& k) { return static_cast<Hash>(k.v) * 0x9e3779b97f4a7c15ULL; }
};

namespace {

void expectHolds(const HashMap<FragileKey, Int>& m, Int n) {
  ASSERT_EQ(m.size(), n);
  for (Int k = 0; k < n; ++k) ASSERT_EQ(lookup(FragileKey(k), m), std::optional<Int>(10 * k)) << k;
  test_support::checkShape(m);
}

TEST(HashMapCopyFailure, InsertAndRemoveLeaveTheMapAsItWas) {
  constexpr Int n = 3000;
  {  // the map and its updates die before the count is read
    HashMap<FragileKey, Int> m;
    for (Int k = 0; k < n; ++k) m = insert(FragileKey(k), Lazy<Int>(10 * k), std::move(m));
    struct Case {
      const char* name;
      HashMap<FragileKey, Int> (*update)(const HashMap<FragileKey, Int>&);
      Int size;
    };
    const Case cases[] = {
        {"insert", [](const HashMap<FragileKey, Int>& x) { return insert(FragileKey(n), Lazy<Int>(1), x); }, n + 1},
        {"remove", [](const HashMap<FragileKey, Int>& x) { return remove(FragileKey(n / 2), x); }, n - 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      int thrown = 0;
      for (int budget = 0;; ++budget) {
        copiesLeft = budget;
        try {
          HashMap<FragileKey, Int> r = c.update(m);
          copiesLeft = -1;
          EXPECT_EQ(r.size(), c.size);
          test_support::checkShape(r);
          break;
        } catch (const std::runtime_error&) {
          copiesLeft = -1;
          ++thrown;
        }
        expectHolds(m, n);
      }
      // The path copies records of the nodes it passes: some copy failed on the way.
      EXPECT_GT(thrown, 1);
    }
    expectHolds(m, n);
  }
  EXPECT_EQ(liveKeys, 0);
}

}  // namespace
