// The slot sequence of the sequence variant: a persistent radix-balanced array of plain
// (key, deferred value) records, 32 to a leaf (16 when a record is larger than 24 bytes, so that
// a leaf stays under 800 bytes), with a bit per record for holes.
//
// The last, partly filled leaf (the tail) is held beside the tree, so that an append copies at
// most that leaf; it joins the tree when full. Copies share every node (constant time). The mutating members edit in
// place the nodes this array holds alone and copy, along the path they change, the nodes it shares; so an array held by
// one map is updated in place, and a copy taken before an update stays as it was.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include <platform/lazy.hpp>
#include <platform/node_pool.hpp>
#include <platform/types.hpp>

namespace Data::Keyline::Seq::detail {

using platform::Int;
using platform::Lazy;

template <class K, class V>
class SlotArray {
  static constexpr int kBits = sizeof(K) + sizeof(Lazy<V>) <= 24 ? 5 : 4;
  static constexpr std::uint32_t kWidth = 1u << kBits;
  static constexpr Int kMask = Int{kWidth} - 1;

 public:
  // A live slot's record.
  struct Record {
    K key;
    Lazy<V> value;
  };

 private:
  struct Node {
    mutable std::atomic<std::uint32_t> refs{1};
    bool leaf;
    explicit Node(bool l) : leaf(l) {}
  };
  // Record j is constructed exactly when bit j of live is set.
  // Leaves and inner nodes come from the platform's node pools, so that leaves made one after
  // another lie one after another in memory.
  struct Leaf : Node, platform::detail::PooledNode<Leaf> {
    std::uint32_t live = 0;
    alignas(Record) unsigned char storage[sizeof(Record) * kWidth];
    Leaf() : Node(true) {}
    Record* rec(std::uint32_t j) { return std::launder(reinterpret_cast<Record*>(storage) + j); }
    const Record* rec(std::uint32_t j) const { return std::launder(reinterpret_cast<const Record*>(storage) + j); }
    bool has(std::uint32_t j) const { return (live >> j) & 1u; }
    ~Leaf() {
      for (std::uint32_t rest = live; rest; rest &= rest - 1)
        rec(static_cast<std::uint32_t>(__builtin_ctz(rest)))->~Record();
    }
  };
  // Children for the positions below the array's size; null beyond it.
  struct Inner : Node, platform::detail::PooledNode<Inner> {
    Node* child[kWidth] = {};
    Inner() : Node(false) {}
    ~Inner() {
      for (Node* c : child)
        if (c) unref(c);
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
          ::new (static_cast<void*>(c->rec(j))) Record(*l->rec(j));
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
    for (std::uint32_t j = 0; j < kWidth; ++j) c->child[j] = ref(i->child[j]);
    return c;
  }
  // Makes p a node this array holds alone, copying it when shared.
  static void own(Node*& p) {
    if (p->refs.load(std::memory_order_acquire) == 1) return;
    Node* c = clone(p);
    unref(p);
    p = c;
  }
  Leaf* ownedTail() {
    Node* t = tail_;
    own(t);
    return tail_ = static_cast<Leaf*>(t);
  }
  // The leaf holding position i (< size), owned along the path.
  Leaf* ownedLeaf(Int i) {
    if (i >= treeSize_) return ownedTail();
    own(root_);
    Node* n = root_;
    for (int s = shift_; s > 0; s -= kBits) {
      Node*& c = static_cast<Inner*>(n)->child[(i >> s) & kMask];
      own(c);
      n = c;
    }
    return static_cast<Leaf*>(n);
  }
  // Where the iterators find leaves.
  struct Shape {
    const Node* root = nullptr;
    int shift = 0;
    Int treeSize = 0;
    const Leaf* tail = nullptr;
  };
  static const Leaf* leafAt(const Shape& a, Int i) {
    if (i >= a.treeSize) return a.tail;
    const Node* n = a.root;
    for (int s = a.shift; s > 0; s -= kBits) n = static_cast<const Inner*>(n)->child[(i >> s) & kMask];
    return static_cast<const Leaf*>(n);
  }
  Shape shape() const { return Shape{root_, shift_, treeSize_, tail_}; }
  const Leaf* leafAt(Int i) const { return leafAt(shape(), i); }

 public:
  // A view of one slot: a hole or a live record.
  class View {
   public:
    View(const Leaf* l, std::uint32_t j) : l_(l), j_(j) {}
    bool isJust() const { return l_->has(j_); }
    bool isNothing() const { return !l_->has(j_); }
    // Live slots only (unchecked).
    const K& key() const { return l_->rec(j_)->key; }
    const Lazy<V>& value() const { return l_->rec(j_)->value; }

   private:
    const Leaf* l_;
    std::uint32_t j_;
  };

  // The empty array.
  SlotArray() = default;
  SlotArray(const SlotArray& o) noexcept
      : root_(ref(o.root_)),
        tail_(static_cast<Leaf*>(ref(o.tail_))),
        shift_(o.shift_),
        treeSize_(o.treeSize_),
        size_(o.size_) {}
  SlotArray(SlotArray&& o) noexcept
      : root_(std::exchange(o.root_, nullptr)),
        tail_(std::exchange(o.tail_, nullptr)),
        shift_(std::exchange(o.shift_, 0)),
        treeSize_(std::exchange(o.treeSize_, 0)),
        size_(std::exchange(o.size_, 0)) {}
  SlotArray& operator=(SlotArray o) noexcept {
    std::swap(root_, o.root_);
    std::swap(tail_, o.tail_);
    std::swap(shift_, o.shift_);
    std::swap(treeSize_, o.treeSize_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~SlotArray() {
    if (root_) unref(root_);
    if (tail_) unref(tail_);
  }
  // The slots given, in order; each element has isNothing(), key() and value().
  template <class P>
  requires(!std::is_same_v<P, SlotArray>) SlotArray(std::initializer_list<P> ps) {
    for (const P& p : ps) {
      if (p.isNothing())
        pushHole();
      else
        pushBack(p.key(), p.value());
    }
  }

  // The number of slots, holes included.
  Int size() const { return size_; }

  // The record at position i (< size), or null for a hole.
  const Record* get(Int i) const {
    const Leaf* l = leafAt(i);
    const auto j = static_cast<std::uint32_t>(i & kMask);
    return l->has(j) ? l->rec(j) : nullptr;
  }
  View at(Int i) const { return View(leafAt(i), static_cast<std::uint32_t>(i & kMask)); }

  // Appends a live slot.
  void pushBack(const K& k, Lazy<V> v) {
    Record r{k, std::move(v)};  // a key's copy that throws leaves the array as it was
    Leaf* l = grow();
    const auto j = static_cast<std::uint32_t>(size_ & kMask);
    ::new (static_cast<void*>(l->rec(j))) Record(std::move(r));
    l->live |= 1u << j;
    ++size_;
  }
  // Appends a hole.
  void pushHole() {
    grow();
    ++size_;
  }
  // Slot i (< size) becomes live with k and v.
  void set(Int i, const K& k, Lazy<V> v) {
    Leaf* l = ownedLeaf(i);
    const auto j = static_cast<std::uint32_t>(i & kMask);
    if (l->has(j)) {
      Record* r = l->rec(j);
      r->key = k;
      r->value = std::move(v);
    } else {
      Record r{k, std::move(v)};
      ::new (static_cast<void*>(l->rec(j))) Record(std::move(r));
      l->live |= 1u << j;
    }
  }
  // Slot i (< size), live, keeps its key and takes v.
  void setValue(Int i, Lazy<V> v) {
    Leaf* l = ownedLeaf(i);
    l->rec(static_cast<std::uint32_t>(i & kMask))->value = std::move(v);
  }
  // Slot i (< size) becomes a hole.
  void setHole(Int i) {
    Leaf* l = ownedLeaf(i);
    const auto j = static_cast<std::uint32_t>(i & kMask);
    if (!l->has(j)) return;
    l->live &= ~(1u << j);
    l->rec(j)->~Record();
  }

  // Walks positions 0 to size - 1; *it is a View. Valid while the array (or a copy) lives
  // unchanged.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = View;
    using difference_type = std::ptrdiff_t;
    using reference = View;
    iterator() = default;
    explicit iterator(const SlotArray& a) : a_(a.shape()), leaf_(a.size_ ? a.leafAt(0) : nullptr), end_(a.size_) {
      for (Int d = 1; d <= kAhead; ++d) prefetch(d * Int{kWidth});
    }
    View operator*() const { return View(leaf_, static_cast<std::uint32_t>(pos_ & kMask)); }
    // The live record here, or null for a hole.
    const Record* record() const {
      const auto j = static_cast<std::uint32_t>(pos_ & kMask);
      return leaf_->has(j) ? leaf_->rec(j) : nullptr;
    }
    Int position() const { return pos_; }
    iterator& operator++() {
      ++pos_;
      if ((pos_ & kMask) == 0 && pos_ < end_) {
        leaf_ = leafAt(a_, pos_);
        prefetch(pos_ + kAhead * Int{kWidth});
      }
      return *this;
    }
    void operator++(int) { ++*this; }
    bool atEnd() const { return pos_ >= end_; }
    bool operator==(const iterator& o) const {
      return atEnd() ? o.atEnd() : !o.atEnd() && pos_ == o.pos_ && leaf_ == o.leaf_;
    }

   private:
    static constexpr Int kAhead = 4;  // leaves asked for ahead of the walk
    // Asks for the records of the leaf holding position i, if any, ahead of the walk.
    void prefetch(Int i) const {
      if (i >= end_) return;
      const char* p = reinterpret_cast<const char*>(leafAt(a_, i));
      for (std::size_t b = 0; b < sizeof(Leaf); b += 64) __builtin_prefetch(p + b);
    }
    Shape a_;
    const Leaf* leaf_ = nullptr;
    Int pos_ = 0;
    Int end_ = 0;
  };
  iterator begin() const { return iterator(*this); }
  iterator end() const { return iterator(); }

  // Walks the live records in position order, skipping holes a leaf at a time.
  class live_iterator {
   public:
    live_iterator() = default;
    explicit live_iterator(const SlotArray& a) : a_(a.shape()), end_(a.size_) {
      for (Int d = 0; d <= kAhead; ++d) prefetch(d * Int{kWidth});
      enter(0);
    }
    const Record& operator*() const { return *leaf_->rec(j_); }
    const Record* operator->() const { return leaf_->rec(j_); }
    View view() const { return View(leaf_, j_); }
    Int position() const { return base_ + j_; }
    live_iterator& operator++() {
      rest_ &= rest_ - 1;
      if (rest_)
        j_ = static_cast<std::uint32_t>(__builtin_ctz(rest_));
      else
        enter(base_ + Int{kWidth});
      return *this;
    }
    bool atEnd() const { return leaf_ == nullptr; }
    bool operator==(const live_iterator& o) const { return leaf_ == o.leaf_ && j_ == o.j_; }

   private:
    static constexpr Int kAhead = 4;  // leaves asked for ahead of the walk
    void prefetch(Int i) const {
      if (i >= end_) return;
      const char* p = reinterpret_cast<const char*>(leafAt(a_, i));
      for (std::size_t b = 0; b < sizeof(Leaf); b += 64) __builtin_prefetch(p + b);
    }
    // The first live record at or after the leaf starting at position b.
    void enter(Int b) {
      for (; b < end_; b += Int{kWidth}) {
        const Leaf* l = leafAt(a_, b);
        prefetch(b + kAhead * Int{kWidth});
        if (l->live) {
          leaf_ = l;
          base_ = b;
          rest_ = l->live;
          j_ = static_cast<std::uint32_t>(__builtin_ctz(rest_));
          return;
        }
      }
      leaf_ = nullptr;
      j_ = 0;
    }
    Shape a_;
    Int end_ = 0;
    const Leaf* leaf_ = nullptr;
    Int base_ = 0;
    std::uint32_t rest_ = 0;
    std::uint32_t j_ = 0;
  };
  live_iterator liveBegin() const { return live_iterator(*this); }
  live_iterator liveEnd() const { return live_iterator(); }

  // Checks the shape: the tree holds whole leaves, its height fits its size, every position
  // below its size has its leaf and nothing lies beyond it; the tail holds the rest, no live bit
  // beyond the size; every reference count is positive.
  bool valid() const {
    if (treeSize_ < 0 || treeSize_ % Int{kWidth} != 0 || size_ < treeSize_ || size_ - treeSize_ > Int{kWidth})
      return false;
    if ((tail_ != nullptr) != (size_ > treeSize_)) return false;
    if (tail_ && (tail_->refs.load(std::memory_order_acquire) == 0 || !tail_->leaf ||
                  (size_ - treeSize_ < Int{kWidth} && (tail_->live >> (size_ - treeSize_)) != 0)))
      return false;
    if (!root_) return treeSize_ == 0 && shift_ == 0;
    if (treeSize_ <= 0 || shift_ % kBits != 0 || shift_ > 60) return false;
    if (shift_ + kBits < 63 && treeSize_ > (Int{1} << (shift_ + kBits))) return false;
    if (shift_ > 0 && treeSize_ <= (Int{1} << shift_)) return false;
    return validNode(root_, shift_, 0);
  }

 private:
  bool validNode(const Node* n, int s, Int first) const {
    if (n->refs.load(std::memory_order_acquire) == 0) return false;
    if (n->leaf != (s == 0)) return false;
    if (n->leaf) return true;
    const Inner* in = static_cast<const Inner*>(n);
    for (std::uint32_t j = 0; j < kWidth; ++j) {
      const Int start = first + (Int{j} << s);
      if ((start < treeSize_) != (in->child[j] != nullptr)) return false;
      if (in->child[j] && !validNode(in->child[j], s - kBits, start)) return false;
    }
    return true;
  }
  // Room for position size_ in the tail (a full tail first joins the tree), owned.
  Leaf* grow() {
    if (tail_ && size_ - treeSize_ == Int{kWidth}) pushTail();
    if (!tail_) return tail_ = new Leaf();
    return ownedTail();
  }
  // The full tail becomes the tree's leaf for positions treeSize_ onwards.
  void pushTail() {
    if (!root_) {
      root_ = tail_;
      shift_ = 0;
    } else {
      if (shift_ + kBits < 63 && treeSize_ == (Int{1} << (shift_ + kBits))) {
        Inner* r = new Inner();
        r->child[0] = root_;
        root_ = r;
        shift_ += kBits;
      }
      own(root_);
      Node* n = root_;
      for (int s = shift_; s > kBits; s -= kBits) {
        Node*& c = static_cast<Inner*>(n)->child[(treeSize_ >> s) & kMask];
        if (!c)
          c = new Inner();
        else
          own(c);
        n = c;
      }
      static_cast<Inner*>(n)->child[(treeSize_ >> kBits) & kMask] = tail_;
    }
    tail_ = nullptr;
    treeSize_ += Int{kWidth};
  }

  Node* root_ = nullptr;  // the tree: positions below treeSize_
  Leaf* tail_ = nullptr;  // positions treeSize_ to size_ - 1; null when there are none
  int shift_ = 0;         // the bits below the root's index: 0 when the root is a leaf
  Int treeSize_ = 0;
  Int size_ = 0;
};

}  // namespace Data::Keyline::Seq::detail
