// A hash-map key whose hash the test chooses: equal hashes for different keys make collision
// nodes, hashes with long shared prefixes make chains of one-child nodes.
#pragma once

#include <platform/classes.hpp>
#include <platform/show.hpp>
#include <platform/types.hpp>

#include <ostream>

namespace test_support {

// How keys made without an explicit hash are hashed: 0, a handful of hashes (collision nodes
// everywhere); 1, deep chains of one-child nodes, then collisions; 2, spread (Full nodes).
inline int hashMode = 0;

inline platform::Hash chosenHash(platform::Int v, int mode) {
  const platform::Hash h = static_cast<platform::Hash>(v);
  switch (mode) {
    case 0: return h % 5;
    case 1: return (h % 64) << 52 | 7;
    default: return h * 0x9e3779b97f4a7c15ULL;
  }
}

// Keys are equal when their values are; the hash is fixed when the key is made (by hashMode
// unless given).
struct CollidingKey {
  platform::Int v;
  platform::Hash h = chosenHash(v, hashMode);
  friend bool operator==(const CollidingKey& a, const CollidingKey& b) { return a.v == b.v; }
  friend std::ostream& operator<<(std::ostream& o, const CollidingKey& k) { return o << k.v << "#" << k.h; }
};

}  // namespace test_support

template <>
struct platform::Hashable<test_support::CollidingKey> : platform::Eq<test_support::CollidingKey> {
  static platform::Hash hash(const test_support::CollidingKey& k) { return k.h; }
};
template <>
struct platform::NFData<test_support::CollidingKey> {
  static void rnf(const test_support::CollidingKey&) {}
};
template <>
struct platform::Show<test_support::CollidingKey> {
  static void showsPrec(int d, const test_support::CollidingKey& k, std::string& out) {
    platform::showsPrec(d, k.v, out);
  }
};
