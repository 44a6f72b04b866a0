// Helpers shared by the keyline tests: a key type whose hashes collide, and an invariant check.
#pragma once

#include <Data/Keyline/IntMap.hpp>
#include <Data/Keyline/Seq.hpp>

#include <gtest/gtest.h>

#include "colliding_key.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kltest {

using Data::Keyline::Seq::Keyline;
using platform::Int;

// A key whose hash is one of a handful, so most keys share a hash with others.
using CKey = test_support::CollidingKey;

// Pairs in slot order, values forced.
template <class K, class V>
std::vector<std::pair<K, V>> pairs(const Keyline<K, V>& m) {
  std::vector<std::pair<K, V>> out;
  for (auto [k, v] : m) out.emplace_back(k, v);
  return out;
}

// The slots, holes as nullopt.
template <class K, class V>
std::vector<std::optional<K>> slotKeys(const Keyline<K, V>& m) {
  std::vector<std::optional<K>> out;
  for (const auto& p : m.slots()) out.push_back(p.isJust() ? std::optional<K>(p.key()) : std::nullopt);
  return out;
}

// Checks the representation invariants; returns a description of the first one broken.
template <class K, class V>
std::string brokenInvariant(const Keyline<K, V>& m) {
  Int live = 0;
  Int i = 0;
  for (const auto& p : m.slots()) {
    if (p.isJust()) {
      ++live;
      const auto* e = m.keyIndex().find(p.key());
      if (!e) return "slot " + std::to_string(i) + " holds a key missing from the index";
      if (e->position != i) return "entry position differs from slot " + std::to_string(i);
      if (!(e->value.force() == p.value().force())) return "index value differs at slot " + std::to_string(i);
      auto en = Data::Keyline::Seq::entryOf(p.key(), m);
      if (!en || en->position != i) return "entry of slot " + std::to_string(i) + " differs";
      if (!(en->value.force() == p.value().force())) return "entry value differs at slot " + std::to_string(i);
    }
    ++i;
  }
  const Int len = m.slots().size();
  if (live != m.liveCount()) return "live slots differ from the live count";
  if (m.keyIndex().size() != m.liveCount()) return "index size differs from the live count";
  if (!m.keyIndex().valid()) return "index malformed";
  if (m.liveCount() < len / 2) return "more holes than the compaction rule allows";
  if (!m.slots().valid()) return "slot tree malformed";
  return "";
}

// The same for the int-map variant: both structures agree, order keys ascend within the counter.
template <class K, class V>
std::string brokenInvariant(const Data::Keyline::IntMap::Keyline<K, V>& m) {
  Int prev = Data::Keyline::IntMap::emptyOrderKey;
  Int n = 0;
  for (auto it = m.begin(); it != m.end(); ++it, ++n) {
    const Int i = it.orderKey();
    if (i <= prev) return "order keys not ascending above the smallest Int";
    if (i > m.lastOrderKey()) return "order key above the counter";
    prev = i;
    const auto* e = m.keyIndex().find(it.pair().first);
    if (!e) return "order map key missing from the index";
    if (e->position != i) return "index order key differs";
    if (!(e->value.force() == it.pair().second.force())) return "values differ";
  }
  if (n != m.keyIndex().size() || n != m.size()) return "sizes differ";
  if (!m.orderMap().valid()) return "order map malformed";
  if (!m.keyIndex().valid()) return "index malformed";
  return "";
}

}  // namespace kltest
