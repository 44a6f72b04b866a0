// The shape rules of the platform's hash map, checked node by node with GoogleTest assertions.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include <platform/hash_map.hpp>

namespace test_support {

// The shape rules below n (met at shift with hash prefix; root: the map's root): no Empty child,
// 32 children exactly when Full, no array node left with one Leaf or Collision child, a Leaf
// inline exactly below the root, each hash consistent with its path, collision keys distinct,
// and each slot's copy of its sub-node's maps equal to the node's own.
template <class K, class V>
void checkShape(typename platform::HashMapNode<K, V>::Child n, int shift, platform::Hash prefix, bool root) {
  using N = platform::HashMapNode<K, V>;
  using Kind = typename N::Kind;
  const platform::Hash mask = shift >= 64 ? ~platform::Hash{0} : (platform::Hash{1} << shift) - 1;
  switch (n.kind()) {
    case Kind::Empty: ASSERT_TRUE(root) << "Empty child"; return;
    case Kind::Leaf:
    case Kind::Collision:
      ASSERT_EQ(n.leaves().size() == 1, n.kind() == Kind::Leaf);
      if (n.kind() == Kind::Leaf) {
        ASSERT_NE(root, n.isInline()) << "a Leaf below the root is stored inline";
      }
      ASSERT_EQ(n.hash() & mask, prefix);
      for (std::size_t i = 0; i < n.leaves().size(); ++i) {
        ASSERT_EQ(platform::Hashable<K>::hash(n.leaves()[i].key), n.hash());
        for (std::size_t j = 0; j < i; ++j) ASSERT_FALSE(n.leaves()[i].key == n.leaves()[j].key);
      }
      return;
    case Kind::BitmapIndexed:
    case Kind::Full: {
      const N& node = *n.node();
      ASSERT_EQ(static_cast<std::size_t>(std::popcount(n.bitmap())), n.childCount());
      ASSERT_EQ(n.kind() == Kind::Full, n.childCount() == 32);
      ASSERT_NE(n.childCount(), 0u);
      ASSERT_EQ(node.leafmap() & ~node.bitmap(), 0u);
      if (n.childCount() == 1) {
        ASSERT_FALSE(n.child(0).isLeafOrCollision()) << "one Leaf child kept";
      }
      std::size_t i = 0;
      for (std::uint32_t f = 0; f < 32; ++f)
        if (n.bitmap() & (1u << f)) {
          auto c = n.child(i);
          ASSERT_EQ(c.isInline(), (node.leafmap() >> f) & 1u);
          if (!c.isInline()) {
            const auto& sub = node.slots()[i].sub;
            const bool coll = c.kind() == Kind::Collision;
            ASSERT_EQ(sub.bitmap, coll ? 0u : c.node()->bitmap());
            ASSERT_EQ(sub.leafmap, coll ? 0u : c.node()->leafmap());
          }
          checkShape<K, V>(c, shift + 5, prefix | (platform::Hash{f} << shift), false);
          ++i;
        }
      return;
    }
  }
}
// The whole map's.
template <class K, class V>
void checkShape(const platform::HashMap<K, V>& m) {
  checkShape<K, V>(typename platform::HashMapNode<K, V>::Child(m.root()), 0, 0, true);
}

}  // namespace test_support
