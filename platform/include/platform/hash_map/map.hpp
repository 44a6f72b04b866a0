// The HashMap class: a root node and the number of entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/hash_map/node.hpp"
#include "platform/key_value_ref.hpp"
#include "platform/list.hpp"

namespace platform {

// A persistent hash map: a root node and the number of entries. Copies share every node (constant
// time); updates return a new map and leave this one as it was.
template <class K, class V>
class HashMap {
 public:
  using Node = HashMapNode<K, V>;
  using NodePtr = typename Node::Ptr;
  using Kind = typename Node::Kind;
  using L = HashMapLeaf<K, V>;
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using size_type = Int;

  // The empty map: a map without a root node reads as the Empty node.
  HashMap() = default;
  // A map over a root built with the node API. Counts the entries: linear in the map's size.
  explicit HashMap(NodePtr root) : root_(std::move(root)), size_(root_ ? count(*root_) : 0) {}
  // Later pairs win; the values are evaluated.
  HashMap(std::initializer_list<std::pair<K, V>> xs);
  HashMap(const HashMap&) = default;
  HashMap& operator=(const HashMap&) = default;
  // A moved-from map is empty.
  HashMap(HashMap&& o) noexcept : root_(std::move(o.root_)), size_(std::exchange(o.size_, 0)) {}
  HashMap& operator=(HashMap&& o) noexcept {
    root_ = std::move(o.root_);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }

  // Strict: values evaluated; a later pair replaces an earlier one with an equal key. Key
  // equality and hashing as for insert.
  template <class E = void, class H = void>
  [[nodiscard]] static HashMap fromList(const List<std::pair<K, V>>& xs);
  template <class E = void, class H = void>
  [[nodiscard]] static HashMap fromList(const std::vector<std::pair<K, V>>& xs);

  // The root node; the shared Empty node for an empty map.
  [[nodiscard]] const NodePtr& root() const { return root_ ? root_ : Node::empty(); }
  // The number of entries, kept beside the root: constant time.
  [[nodiscard]] Int size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Every record in node order (depth first, arrays in index order): f(hash, record).
  template <class F>
  void forEachLeaf(F f) const {
    walk(*root(), f);
  }

  // Walks the entries in node order with an explicit stack (at most one frame per level);
  // dereferencing gives the key and the value, evaluated, as a KeyValueRef. A forward iterator
  // (its legacy category is input, as its reference is a pair of references).
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<K, V>;
    using difference_type = std::ptrdiff_t;
    using reference = KeyValueRef<K, V>;
    iterator() = default;
    explicit iterator(const Node* n) {
      push(n);
      settle();
    }
    reference operator*() const { return reference(cur_->key, cur_->value.force()); }
    const K& key() const { return cur_->key; }
    const Lazy<V>& lazy() const { return cur_->value; }
    iterator& operator++() {
      settle();
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const { return cur_ == o.cur_; }

   private:
    // An array node with the bits (and the slot index) still to visit, or a Leaf or Collision
    // node with the index of its next record.
    struct Frame {
      const Node* n;
      std::uint32_t rest;
      std::uint32_t j;
    };
    void push(const Node* n) { stack_[sp_++] = Frame{n, n->isLeafOrCollision() ? 0u : n->bitmap(), 0}; }
    void settle() {
      while (sp_ > 0) {
        Frame& f = stack_[sp_ - 1];
        if (f.n->isLeafOrCollision()) {
          auto ls = f.n->leaves();
          if (f.j < ls.size()) {
            cur_ = &ls[f.j++];
            return;
          }
          --sp_;
          continue;
        }
        if (!f.rest) {
          --sp_;
          continue;
        }
        const std::uint32_t bit = f.rest & (0u - f.rest);
        const auto& s = f.n->slots()[f.j];
        f.rest &= f.rest - 1;
        ++f.j;
        if (f.n->leafmap() & bit) {
          cur_ = &s.entry.leaf;
          return;
        }
        push(s.sub.node);
      }
      cur_ = nullptr;
    }
    // 64-bit hashes give at most 13 array levels, then a Collision node.
    Frame stack_[16];
    int sp_ = 0;
    const L* cur_ = nullptr;
  };
  // Iteration in node order; iterators stay valid while the map (or a copy) lives.
  [[nodiscard]] iterator begin() const { return iterator(root().get()); }
  [[nodiscard]] iterator end() const { return iterator(); }

 private:
  template <class, class>
  friend struct detail::hash_map::Ops;
  friend struct detail::hash_map::Make;

  // A root whose number of entries the caller knows.
  HashMap(NodePtr root, Int n) : root_(std::move(root)), size_(n) {}

  template <class F>
  static void walk(const Node& n, F& f) {
    if (n.isLeafOrCollision()) {
      const Hash h = n.hash();
      for (const L& l : n.leaves()) f(h, l);
      return;
    }
    const auto* s = n.slots();
    std::size_t j = 0;
    for (std::uint32_t rest = n.bitmap(); rest; rest &= rest - 1, ++j) {
      if (n.leafmap() & rest & (0u - rest))
        f(s[j].entry.hash, s[j].entry.leaf);
      else
        walk(*s[j].sub.node, f);
    }
  }
  static Int count(const Node& n) {
    if (n.isLeafOrCollision()) return static_cast<Int>(n.leaves().size());
    Int c = Node::popcount32(n.leafmap());
    const auto* s = n.slots();
    std::size_t j = 0;
    for (std::uint32_t rest = n.bitmap(); rest; rest &= rest - 1, ++j)
      if (!(n.leafmap() & rest & (0u - rest))) c += count(*s[j].sub.node);
    return c;
  }

  NodePtr root_;
  Int size_ = 0;
};

namespace detail::hash_map {
// Builds a map over a root whose number of entries is known, and reaches that number.
struct Make {
  template <class K, class V>
  static HashMap<K, V> map(typename HashMapNode<K, V>::Ptr root, Int n) {
    return HashMap<K, V>(std::move(root), n);
  }
  template <class K, class V>
  static Int& size(HashMap<K, V>& m) {
    return m.size_;
  }
};
}  // namespace detail::hash_map

}  // namespace platform
