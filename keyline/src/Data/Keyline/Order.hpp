// The order map of the int-map variant: order key to (key, deferred value), a persistent trie
// over the order key's bits, 32 records to a leaf (16 when a record is larger than 24 bytes).
//
// Each leaf is one allocation of plain (key, value) records and a bit mask of the present ones;
// an inner node has as many children and a mask of the present ones. An order key is placed by
// its bits with the sign bit flipped, so that ascending slots are ascending order keys as
// signed integers, and the keys a counter issues one after another fill a leaf in turn. Empty
// nodes are taken out. Copies share every node (constant time). The mutating members edit in
// place the nodes this map holds alone and copy, along the path they change, the nodes it
// shares; a copy taken before an update stays as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include <platform/lazy.hpp>
#include <platform/node_pool.hpp>
#include <platform/types.hpp>

namespace Data::Keyline::IntMap::detail {

using platform::Int;
using platform::Lazy;

template <class K, class V>
class OrderArray {
 public:
  // A present order key's record.
  using Pair = std::pair<K, Lazy<V>>;

 private:
  template <class, class>
  friend class OrderArray;

  static constexpr int kBits = sizeof(Pair) <= 24 ? 5 : 4;
  static constexpr std::uint32_t kWidth = 1u << kBits;
  static constexpr std::uint64_t kMask = kWidth - 1;
  static constexpr int kMaxDepth = 16;  // inner levels at most: 64 bits, 4 or 5 per level

  static std::uint64_t slotOf(Int i) { return static_cast<std::uint64_t>(i) ^ (std::uint64_t{1} << 63); }
  static Int orderKeyOf(std::uint64_t u) { return static_cast<Int>(u ^ (std::uint64_t{1} << 63)); }

  struct Node {
    mutable std::atomic<std::uint32_t> refs{1};
    bool leaf;
    explicit Node(bool l) : leaf(l) {}
  };
  // Record j is constructed exactly when bit j of live is set; a leaf in the trie has one.
  struct Leaf : Node, platform::detail::PooledNode<Leaf> {
    std::uint32_t live = 0;
    alignas(Pair) unsigned char storage[sizeof(Pair) * kWidth];
    Leaf() : Node(true) {}
    Pair* rec(std::uint32_t j) { return std::launder(reinterpret_cast<Pair*>(storage) + j); }
    const Pair* rec(std::uint32_t j) const { return std::launder(reinterpret_cast<const Pair*>(storage) + j); }
    bool has(std::uint32_t j) const { return (live >> j) & 1u; }
    ~Leaf() {
      for (std::uint32_t rest = live; rest; rest &= rest - 1)
        rec(static_cast<std::uint32_t>(__builtin_ctz(rest)))->~Pair();
    }
  };
  // child[j] is non-null exactly when bit j of kids is set; an inner node in the trie has one.
  struct Inner : Node, platform::detail::PooledNode<Inner> {
    std::uint32_t kids = 0;
    Node* child[kWidth] = {};
    Inner() : Node(false) {}
    ~Inner() {
      for (std::uint32_t rest = kids; rest; rest &= rest - 1) unref(child[__builtin_ctz(rest)]);
    }
  };

  static void unref(const Node* n) noexcept {
    if (n->refs.load(std::memory_order_acquire) == 1 || n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (n->leaf)
        delete static_cast<const Leaf*>(n);
      else
        delete static_cast<const Inner*>(n);
    }
  }
  static Node* ref(Node* n) noexcept {
    if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
    return n;
  }
  static Node* clone(const Node* n) {
    if (n->leaf) {
      const Leaf* l = static_cast<const Leaf*>(n);
      Leaf* c = new Leaf();
      try {
        for (std::uint32_t rest = l->live; rest; rest &= rest - 1) {
          const auto j = static_cast<std::uint32_t>(__builtin_ctz(rest));
          ::new (static_cast<void*>(c->rec(j))) Pair(*l->rec(j));
          c->live |= 1u << j;
        }
      } catch (...) {
        delete c;
        throw;
      }
      return c;
    }
    const Inner* i = static_cast<const Inner*>(n);
    Inner* c = new Inner();
    c->kids = i->kids;
    for (std::uint32_t rest = i->kids; rest; rest &= rest - 1) {
      const auto j = static_cast<std::uint32_t>(__builtin_ctz(rest));
      c->child[j] = ref(i->child[j]);
    }
    return c;
  }
  // Makes p a node this map holds alone, copying it when shared.
  static void own(Node*& p) {
    if (p->refs.load(std::memory_order_acquire) == 1) return;
    Node* c = clone(p);
    unref(p);
    p = c;
  }
  // Whether slot u lies below the root's reach.
  bool covers(std::uint64_t u) const { return shift_ + kBits >= 64 || (u >> (shift_ + kBits)) == 0; }

 public:
  // The empty map.
  OrderArray() = default;
  OrderArray(const OrderArray& o) noexcept : root_(ref(o.root_)), shift_(o.shift_), count_(o.count_) {}
  OrderArray(OrderArray&& o) noexcept
      : root_(std::exchange(o.root_, nullptr)),
        shift_(std::exchange(o.shift_, 0)),
        count_(std::exchange(o.count_, 0)) {}
  OrderArray& operator=(OrderArray o) noexcept {
    std::swap(root_, o.root_);
    std::swap(shift_, o.shift_);
    std::swap(count_, o.count_);
    return *this;
  }
  ~OrderArray() {
    if (root_) unref(root_);
  }

  // The number of order keys present.
  Int size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // The record of order key i, or null when absent.
  const Pair* find(Int i) const {
    const std::uint64_t u = slotOf(i);
    if (!root_ || !covers(u)) return nullptr;
    const Node* n = root_;
    for (int s = shift_; s > 0; s -= kBits) {
      n = static_cast<const Inner*>(n)->child[(u >> s) & kMask];
      if (!n) return nullptr;
    }
    const Leaf* l = static_cast<const Leaf*>(n);
    const auto j = static_cast<std::uint32_t>(u & kMask);
    return l->has(j) ? l->rec(j) : nullptr;
  }

  // Order key i holds (k, v), replacing what it held.
  void set(Int i, const K& k, Lazy<V> v) {
    Pair r(k, std::move(v));  // a key's copy that throws leaves the map as it was
    const std::uint64_t u = slotOf(i);
    if (!root_) {
      shift_ = 0;
      while (!covers(u)) shift_ += kBits;
    }
    while (!covers(u)) {
      Inner* top = new Inner();
      top->child[0] = root_;
      top->kids = 1;
      root_ = top;
      shift_ += kBits;
    }
    Leaf* l;
    try {
      l = ownedLeaf(u);
    } catch (...) {
      prune(u);
      throw;
    }
    const auto j = static_cast<std::uint32_t>(u & kMask);
    if (l->has(j)) {
      *l->rec(j) = std::move(r);
    } else {
      ::new (static_cast<void*>(l->rec(j))) Pair(std::move(r));
      l->live |= 1u << j;
      ++count_;
    }
  }

  // Order key i, if present, taken out; nodes left empty go with it.
  void erase(Int i) {
    if (!find(i)) return;
    const std::uint64_t u = slotOf(i);
    Inner* path[kMaxDepth];
    std::uint32_t at[kMaxDepth];
    int d = 0;
    own(root_);
    Node* n = root_;
    for (int s = shift_; s > 0; s -= kBits, ++d) {
      Inner* in = static_cast<Inner*>(n);
      at[d] = static_cast<std::uint32_t>((u >> s) & kMask);
      path[d] = in;
      own(in->child[at[d]]);
      n = in->child[at[d]];
    }
    Leaf* l = static_cast<Leaf*>(n);
    const auto j = static_cast<std::uint32_t>(u & kMask);
    l->live &= ~(1u << j);
    l->rec(j)->~Pair();
    --count_;
    if (l->live) return;
    // Take out the empty leaf and every inner node it leaves empty.
    while (d > 0) {
      --d;
      Inner* in = path[d];
      unref(in->child[at[d]]);
      in->child[at[d]] = nullptr;
      in->kids &= ~(1u << at[d]);
      if (in->kids) return;
    }
    unref(root_);
    root_ = nullptr;
    shift_ = 0;
  }

  // The same shape, each record r of order key i replaced by f(i, r) (a pair of K and Lazy<W>).
  template <class W, class F>
  OrderArray<K, W> mapPairs(F& f) const {
    static_assert(OrderArray<K, W>::kBits == kBits);
    OrderArray<K, W> r;
    if (root_) r.root_ = mapNode<W>(root_, shift_, 0, f);
    r.shift_ = shift_;
    r.count_ = count_;
    return r;
  }

  // Walks the records in ascending order key. Valid while the map (or a copy) lives unchanged.
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    using reference = const Pair&;

    iterator() = default;
    explicit iterator(const OrderArray& a) {
      if (!a.root_) return;
      top_ = a.shift_;
      descend(a.root_, 0, 0);
    }
    const Pair& operator*() const { return *leaf_->rec(j_); }
    const Pair* operator->() const { return leaf_->rec(j_); }
    Int orderKey() const { return orderKeyOf(base_ | j_); }
    iterator& operator++() {
      rest_ &= rest_ - 1;
      if (rest_) {
        j_ = static_cast<std::uint32_t>(__builtin_ctz(rest_));
        return *this;
      }
      // The next leaf: the nearest level with a later child, then its leftmost leaf.
      for (int d = depth_ - 1; d >= 0; --d) {
        const std::uint32_t later = path_[d]->kids & ~((2u << at_[d]) - 1u);
        if (later) {
          at_[d] = static_cast<std::uint32_t>(__builtin_ctz(later));
          const int s = top_ - d * kBits;
          const std::uint64_t base = (base_ & ~((std::uint64_t{kWidth} << s) - 1u)) | (std::uint64_t{at_[d]} << s);
          descend(path_[d]->child[at_[d]], d + 1, base);
          return *this;
        }
      }
      leaf_ = nullptr;
      j_ = 0;
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool atEnd() const { return leaf_ == nullptr; }
    bool operator==(const iterator& o) const { return leaf_ == o.leaf_ && j_ == o.j_; }

   private:
    static constexpr int kAhead = 3;  // sibling leaves asked for ahead of the walk
    // The leftmost leaf under n, n at depth d holding the slots from base.
    void descend(const Node* n, int d, std::uint64_t base) {
      while (!n->leaf) {
        const Inner* in = static_cast<const Inner*>(n);
        const auto j = static_cast<std::uint32_t>(__builtin_ctz(in->kids));
        path_[d] = in;
        at_[d] = j;
        base |= std::uint64_t{j} << (top_ - d * kBits);
        n = in->child[j];
        ++d;
      }
      depth_ = d;
      leaf_ = static_cast<const Leaf*>(n);
      base_ = base;
      rest_ = leaf_->live;
      j_ = static_cast<std::uint32_t>(__builtin_ctz(rest_));
      if (d > 0) {
        std::uint32_t later = path_[d - 1]->kids & ~((2u << at_[d - 1]) - 1u);
        for (int a = 0; a < kAhead && later; ++a, later &= later - 1) {
          const char* p = reinterpret_cast<const char*>(path_[d - 1]->child[__builtin_ctz(later)]);
          for (std::size_t b = 0; b < sizeof(Leaf); b += 64) __builtin_prefetch(p + b);
        }
      }
    }
    const Inner* path_[kMaxDepth] = {};
    std::uint32_t at_[kMaxDepth] = {};
    const Leaf* leaf_ = nullptr;
    std::uint64_t base_ = 0;  // the slot of the leaf's record 0
    std::uint32_t rest_ = 0;  // the leaf's records from j_ on
    std::uint32_t j_ = 0;
    int depth_ = 0;
    int top_ = 0;  // the root's shift
  };
  iterator begin() const { return iterator(*this); }
  iterator end() const { return iterator(); }

  // Checks the shape: every node reached has a positive count, leaves exactly at the bottom,
  // no empty node, inner masks match their children, the root reaches every key, and the count
  // is the number of records.
  bool valid() const {
    if (!root_) return count_ == 0 && shift_ == 0;
    if (shift_ < 0 || shift_ % kBits != 0 || shift_ >= 64) return false;
    Int n = 0;
    return validNode(root_, shift_, n) && n == count_;
  }

 private:
  static bool validNode(const Node* n, int s, Int& records) {
    if (n->refs.load(std::memory_order_acquire) == 0 || n->leaf != (s == 0)) return false;
    if (n->leaf) {
      const Leaf* l = static_cast<const Leaf*>(n);
      records += __builtin_popcount(l->live);
      return l->live != 0 && (std::uint64_t{l->live} >> kWidth) == 0;
    }
    const Inner* in = static_cast<const Inner*>(n);
    if (in->kids == 0) return false;
    for (std::uint32_t j = 0; j < kWidth; ++j) {
      if (((in->kids >> j) & 1u) != (in->child[j] != nullptr)) return false;
      if (in->child[j] && !validNode(in->child[j], s - kBits, records)) return false;
    }
    return true;
  }
  // The leaf for slot u (covered by the root), made or owned along the path.
  Leaf* ownedLeaf(std::uint64_t u) {
    if (!root_)
      root_ = shift_ > 0 ? static_cast<Node*>(new Inner()) : static_cast<Node*>(new Leaf());
    else
      own(root_);
    Node* n = root_;
    for (int s = shift_; s > 0; s -= kBits) {
      Inner* in = static_cast<Inner*>(n);
      const auto j = static_cast<std::uint32_t>((u >> s) & kMask);
      Node*& c = in->child[j];
      if (!c) {
        c = s > kBits ? static_cast<Node*>(new Inner()) : static_cast<Node*>(new Leaf());
        in->kids |= 1u << j;
      } else {
        own(c);
      }
      n = c;
    }
    return static_cast<Leaf*>(n);
  }
  // After a failed allocation on slot u's path: frees the empty nodes made on it (the path is
  // held alone from the root down to them).
  void prune(std::uint64_t u) noexcept {
    if (!root_) {
      shift_ = 0;
      return;
    }
    Node* path[kMaxDepth + 1];
    std::uint32_t at[kMaxDepth + 1];
    int d = 0;
    path[0] = root_;
    for (int s = shift_; s > 0 && path[d]; s -= kBits, ++d) {
      at[d] = static_cast<std::uint32_t>((u >> s) & kMask);
      path[d + 1] = static_cast<Inner*>(path[d])->child[at[d]];
    }
    for (; d >= 0; --d) {
      Node* n = path[d];
      if (!n) continue;
      if (n->leaf ? static_cast<Leaf*>(n)->live != 0 : static_cast<Inner*>(n)->kids != 0) return;
      unref(n);
      if (d == 0) {
        root_ = nullptr;
        shift_ = 0;
        return;
      }
      Inner* parent = static_cast<Inner*>(path[d - 1]);
      parent->child[at[d - 1]] = nullptr;
      parent->kids &= ~(1u << at[d - 1]);
    }
  }
  template <class W, class F>
  static typename OrderArray<K, W>::Node* mapNode(const Node* n, int s, std::uint64_t base, F& f) {
    using Out = OrderArray<K, W>;
    if (n->leaf) {
      const Leaf* l = static_cast<const Leaf*>(n);
      auto* c = new typename Out::Leaf();
      try {
        for (std::uint32_t rest = l->live; rest; rest &= rest - 1) {
          const auto j = static_cast<std::uint32_t>(__builtin_ctz(rest));
          ::new (static_cast<void*>(c->rec(j))) typename Out::Pair(f(orderKeyOf(base | j), *l->rec(j)));
          c->live |= 1u << j;
        }
      } catch (...) {
        delete c;
        throw;
      }
      return c;
    }
    const Inner* in = static_cast<const Inner*>(n);
    auto* c = new typename Out::Inner();
    try {
      for (std::uint32_t rest = in->kids; rest; rest &= rest - 1) {
        const auto j = static_cast<std::uint32_t>(__builtin_ctz(rest));
        c->child[j] = mapNode<W>(in->child[j], s - kBits, base | (std::uint64_t{j} << s), f);
        c->kids |= 1u << j;
      }
    } catch (...) {
      delete c;
      throw;
    }
    return c;
  }

  Node* root_ = nullptr;  // null when empty
  int shift_ = 0;         // the bits below the root's index: 0 when the root is a leaf
  Int count_ = 0;
};

}  // namespace Data::Keyline::IntMap::detail
