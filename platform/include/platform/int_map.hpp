// Persistent maps from Int keys: big-endian Patricia trees. Values are deferred.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/key_value_ref.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/node_pool.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"
#include "platform/with_index.hpp"

namespace platform {

// Bit arithmetic of the branch structure. A branch has a prefix (the key bits above its
// branching bit) and a branching bit (a single bit; keys with it clear go left). The bit is
// given as an Int, so the sign bit reads as a negative number.
namespace detail::int_map_bits {

inline std::uint64_t u(Int x) { return static_cast<std::uint64_t>(x); }
// True when the branching bit m of key k is clear.
inline bool zero(Int k, Int m) { return (u(k) & u(m)) == 0; }
// The bits of k above m.
inline Int maskKey(Int k, Int m) { return static_cast<Int>(u(k) & (~(u(m) - 1) ^ u(m))); }
// True when k lies outside the branch with prefix p and branching bit m.
inline bool nomatch(Int k, Int p, Int m) { return maskKey(k, m) != p; }
// The highest bit in which p1 and p2 differ.
inline Int branchMask(Int p1, Int p2) { return static_cast<Int>(std::bit_floor(u(p1) ^ u(p2))); }
// True when branching bit m1 is above m2 (m1's branch covers more keys).
inline bool shorter(Int m1, Int m2) { return u(m1) > u(m2); }

}  // namespace detail::int_map_bits

template <class V>
class IntMap;

namespace detail::int_map {

template <class V>
struct Ops;

// A tip (its key) or a branch (prefix and branching bit). Nodes carry their own reference
// count (no separate control block) and keep a branch's prefix and bit in one word (the bit
// is the lowest set bit of prefix | bit, since a prefix has no bits at or below its branching
// bit), which keeps a branch and a tip of a word-sized value to 40 bytes: lookups are bound
// by the cache lines they touch.
struct NodeBase {
  NodeBase(Int p, Int m, bool tip) : isTip(tip), word_(tip ? p : static_cast<Int>(u(p) | u(m))) {}
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;
  // A tip's key, or a branch's prefix.
  Int prefix() const { return isTip ? word_ : static_cast<Int>(u(word_) ^ low()); }
  // A branch's branching bit; 0 for a tip.
  Int mask() const { return isTip ? 0 : static_cast<Int>(low()); }
  mutable std::atomic<std::uint32_t> refs{1};
  bool isTip;

 private:
  static std::uint64_t u(Int x) { return static_cast<std::uint64_t>(x); }
  std::uint64_t low() const { return u(word_) & (0 - u(word_)); }
  Int word_;
};

template <class N>
void destroyNode(const NodeBase* n) noexcept {
  delete static_cast<const N*>(n);
}

// A tip frees itself through its value type's deleter; a branch needs none.
struct TipBase : NodeBase {
  using Destroy = void (*)(const NodeBase*) noexcept;
  TipBase(Int k, Destroy d) : NodeBase(k, 0, true), destroy(d) {}
  Destroy destroy;
};

struct Bin;

// A shared, counted reference to an immutable node; null is the empty tree.
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  // Adopts a new node (count 1).
  explicit Ptr(const NodeBase* p) : p_(p) {}
  Ptr(const Ptr& o) : p_(o.p_) {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // The sole owner (count 1: nobody else can be adding a reference) frees without the atomic
  // decrement.
  ~Ptr() {
    if (p_ && (p_->refs.load(std::memory_order_acquire) == 1 || p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1))
      release(p_);
  }
  const NodeBase* get() const { return p_; }
  const NodeBase* operator->() const { return p_; }
  const NodeBase& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }

 private:
  static void release(const NodeBase* p) noexcept;
  const NodeBase* p_ = nullptr;
};

template <class N, class... A>
Ptr makeNode(A&&... a) {
  return Ptr(new N(std::forward<A>(a)...));
}

template <class V>
struct Tip final : TipBase, detail::PooledNode<Tip<V>> {
  Tip(Int k, Lazy<V> v) : TipBase(k, &destroyNode<Tip>), value(std::move(v)) {}
  Lazy<V> value;
};

struct Bin final : NodeBase, detail::PooledNode<Bin> {
  Bin(Int p, Int m, Ptr l, Ptr r, Int n) : NodeBase(p, m, false), left(std::move(l)), right(std::move(r)), size(n) {}
  Ptr left, right;
  Int size;
};
static_assert(sizeof(Bin) <= 40 && sizeof(Tip<Int>) <= 40, "IntMap nodes grew");

// Recursion is bounded by the depth (at most 65).
inline void Ptr::release(const NodeBase* p) noexcept {
  if (p->isTip)
    static_cast<const TipBase*>(p)->destroy(p);
  else
    delete static_cast<const Bin*>(p);
}

inline const Bin& asBin(const NodeBase* p) { return *static_cast<const Bin*>(p); }
template <class V>
const Tip<V>& asTip(const NodeBase* p) {
  return *static_cast<const Tip<V>*>(p);
}
inline Int sizeOf(const Ptr& p) { return !p ? 0 : p->isTip ? 1 : asBin(p.get()).size; }

// A branch; an empty side collapses to the other. (bin and link are templates only so that
// their bodies are compiled where they are used.)
template <class = void>
Ptr bin(Int p, Int m, Ptr l, Ptr r) {
  if (!l) return r;
  if (!r) return l;
  Int n = sizeOf(l) + sizeOf(r);
  return makeNode<Bin>(p, m, std::move(l), std::move(r), n);
}

// Joins two non-empty trees whose key ranges are disjoint.
template <class = void>
Ptr link(Int p1, Ptr t1, Int p2, Ptr t2) {
  Int m = detail::int_map_bits::branchMask(p1, p2);
  Int p = detail::int_map_bits::maskKey(p1, m);
  Int n = sizeOf(t1) + sizeOf(t2);
  if (detail::int_map_bits::zero(p1, m)) return makeNode<Bin>(p, m, std::move(t1), std::move(t2), n);
  return makeNode<Bin>(p, m, std::move(t2), std::move(t1), n);
}

// The order in which a branch's halves are visited: ascending signed keys put the negative
// half (the set sign bit) first.
inline bool negativeBranch(const NodeBase* t) { return t->mask() < 0; }

}  // namespace detail::int_map

// A persistent map from Int keys, a big-endian Patricia tree. Walks, folds and traversals go
// in ascending signed key order. Each value is deferred unless an operation says otherwise.
// Operations are free functions with the map last (lookup, insert, remove, ... below).
template <class V>
class IntMap {
  using Ptr = detail::int_map::Ptr;
  using NodeBase = detail::int_map::NodeBase;
  using Bin = detail::int_map::Bin;
  using TipN = detail::int_map::Tip<V>;

 public:
  using key_type = Int;
  using mapped_type = V;
  using value_type = std::pair<Int, V>;
  using size_type = Int;

  // The empty map.
  IntMap() = default;
  // Later pairs win. O(n min(n, 64)).
  IntMap(std::initializer_list<std::pair<Int, V>> xs) {
    for (const auto& [k, v] : xs) insertInPlace(k, tipPtr(k, v), root_);
  }
  // One key with v, left deferred.
  [[nodiscard]] static IntMap singleton(Int k, Lazy<V> v) { return IntMap(tipPtr(k, std::move(v))); }
  // Later pairs win. O(n min(n, 64)).
  [[nodiscard]] static IntMap fromList(const std::vector<std::pair<Int, V>>& xs) {
    IntMap m;
    for (const auto& [k, v] : xs) insertInPlace(k, tipPtr(k, v), m.root_);
    return m;
  }

  // The number of keys, and whether there is none: constant time.
  [[nodiscard]] Int size() const { return detail::int_map::sizeOf(root_); }
  [[nodiscard]] bool empty() const { return !root_; }

  // In ascending signed key order with an explicit stack (at most 65 entries: keys have 64
  // bits); dereferencing gives the key and the value, evaluated, as a KeyValueRef. A forward
  // iterator (its legacy category is input, as its reference is a pair).
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<Int, V>;
    using difference_type = std::ptrdiff_t;
    using reference = KeyValueRef<Int, V, Int>;
    iterator() = default;
    explicit iterator(const NodeBase* t) {
      if (t) descend(t);
    }
    reference operator*() const { return reference(tip_->prefix(), tip().value.force()); }
    Int key() const { return tip_->prefix(); }
    const Lazy<V>& lazy() const { return tip().value; }
    iterator& operator++() {
      if (sp_ == 0)
        tip_ = nullptr;
      else
        descend(stack_[--sp_]);
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const { return tip_ == o.tip_; }

   private:
    const TipN& tip() const { return detail::int_map::asTip<V>(tip_); }
    // Down to the smallest key below t, keeping the larger halves (the sign-bit branch keeps
    // its left half, the non-negative keys, for later).
    void descend(const NodeBase* t) {
      while (!t->isTip) {
        const Bin& b = detail::int_map::asBin(t);
        bool neg = detail::int_map::negativeBranch(t);
        stack_[sp_++] = neg ? b.left.get() : b.right.get();
        t = neg ? b.right.get() : b.left.get();
      }
      tip_ = t;
    }
    const NodeBase* stack_[72];
    int sp_ = 0;
    const NodeBase* tip_ = nullptr;
  };
  [[nodiscard]] iterator begin() const { return iterator(root_.get()); }
  [[nodiscard]] iterator end() const { return iterator(); }

  // ---- branch structure -------------------------------------------------------------------------

  // Whether the root is a tip (one key) or a branch; both false on the empty map.
  [[nodiscard]] bool isTip() const { return root_ && root_->isTip; }
  [[nodiscard]] bool isBin() const { return root_ && !root_->isTip; }
  // A tip's key, or a branch's prefix; the fatal error "IntMap: empty map has no branch structure"
  // on the empty map. tipKey and tipValue (as stored) raise "IntMap: not a tip" unless the root
  // is a tip.
  [[nodiscard]] Int prefix() const { return node().prefix(); }
  [[nodiscard]] Int tipKey() const { return tip().prefix(); }
  [[nodiscard]] const Lazy<V>& tipValue() const { return tip().value; }
  // A branch's branching bit (the sign bit reads as a negative number), and its halves; each
  // raises the fatal error "IntMap: not a branch" unless the root is a branch.
  [[nodiscard]] Int branchingBit() const { return bin().mask(); }
  [[nodiscard]] IntMap left() const { return IntMap(bin().left); }
  [[nodiscard]] IntMap right() const { return IntMap(bin().right); }

  // singleton.
  [[nodiscard]] static IntMap tip(Int k, Lazy<V> v) { return singleton(k, std::move(v)); }
  // A branch with prefix p and branching bit m over two halves (an empty half collapses to the
  // other). Raises the fatal error "IntMap.branch: not a branch prefix and branching bit" unless m
  // is a single bit and p has no bits at or below it, and "IntMap.branch: halves do not fit the
  // branch" unless each non-empty half lies inside the branch on its own side. Constant time.
  [[nodiscard]] static IntMap branch(Int p, Int m, const IntMap& l, const IntMap& r) {
    if (m == 0 || (detail::int_map_bits::u(m) & (detail::int_map_bits::u(m) - 1)) != 0 ||
        detail::int_map_bits::maskKey(p, m) != p)
      error("IntMap.branch: not a branch prefix and branching bit");
    if (!l.root_ || !r.root_) return IntMap(detail::int_map::bin(p, m, l.root_, r.root_));
    if (!l.inside(p, m, false) || !r.inside(p, m, true)) error("IntMap.branch: halves do not fit the branch");
    return IntMap(detail::int_map::bin(p, m, l.root_, r.root_));
  }
  // Joins t1 (whose keys share prefix p1) and t2 (prefix p2) with disjoint key ranges. An empty
  // side gives the other. Raises the fatal error "IntMap.link: prefix does not match its tree"
  // when p1 or p2 disagrees with its tree, and "IntMap.link: key ranges overlap". O(1).
  [[nodiscard]] static IntMap link(Int p1, const IntMap& t1, Int p2, const IntMap& t2) {
    if (!t1.root_) return t2;
    if (!t2.root_) return t1;
    auto agrees = [](const Ptr& t, Int p) {
      return t->isTip ? t->prefix() == p : detail::int_map_bits::maskKey(p, t->mask()) == t->prefix();
    };
    if (!agrees(t1.root_, p1) || !agrees(t2.root_, p2)) error("IntMap.link: prefix does not match its tree");
    Int m = detail::int_map_bits::branchMask(p1, p2);
    auto below = [m](const Ptr& t) { return t->isTip || detail::int_map_bits::shorter(m, t->mask()); };
    if (p1 == p2 || !below(t1.root_) || !below(t2.root_)) error("IntMap.link: key ranges overlap");
    return IntMap(detail::int_map::link(p1, t1.root_, p2, t2.root_));
  }

  // Shape check: branches have two non-empty halves inside their prefix on the right sides,
  // a single branching bit below the parent's, and correct cached sizes. Walks the whole tree.
  [[nodiscard]] bool valid() const { return validGo(root_, 0, 0, true); }

  // Same keys and equal values, forcing values as it goes: O(n).
  friend bool operator==(const IntMap& a, const IntMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !(*i.lazy() == *j.lazy())) return false;
    return true;
  }

 private:
  template <class W>
  friend class IntMap;
  template <class W>
  friend struct detail::int_map::Ops;

  // The stored value of k, or null.
  static const Lazy<V>* findIn(Int k, const NodeBase* t) {
    if (!t) return nullptr;
    while (!t->isTip) {
      const Bin& b = detail::int_map::asBin(t);
      t = detail::int_map_bits::zero(k, t->mask()) ? b.left.get() : b.right.get();
    }
    return t->prefix() == k ? &detail::int_map::asTip<V>(t).value : nullptr;
  }
  explicit IntMap(Ptr p) : root_(std::move(p)) {}
  static Ptr tipPtr(Int k, Lazy<V> v) { return detail::int_map::makeNode<TipN>(k, std::move(v)); }

  const NodeBase& node() const {
    if (!root_) error("IntMap: empty map has no branch structure");
    return *root_;
  }
  const TipN& tip() const {
    if (!isTip()) error("IntMap: not a tip");
    return detail::int_map::asTip<V>(root_.get());
  }
  const Bin& bin() const {
    if (!isBin()) error("IntMap: not a branch");
    return detail::int_map::asBin(root_.get());
  }
  // Every key lies inside branch (p, m) on the given side (one: the bit set).
  bool inside(Int p, Int m, bool one) const {
    const NodeBase* t = root_.get();
    if (!t->isTip && !detail::int_map_bits::shorter(m, t->mask())) return false;
    return !detail::int_map_bits::nomatch(t->prefix(), p, m) && detail::int_map_bits::zero(t->prefix(), m) != one;
  }

  static Ptr insertGo(Int k, const Ptr& x, const Ptr& t) {
    if (!t) return x;
    if (t->isTip) {
      if (t->prefix() == k) return x;
      return detail::int_map::link(k, x, t->prefix(), t);
    }
    if (detail::int_map_bits::nomatch(k, t->prefix(), t->mask())) return detail::int_map::link(k, x, t->prefix(), t);
    const Bin& b = detail::int_map::asBin(t.get());
    bool goLeft = detail::int_map_bits::zero(k, t->mask());
    // The new branch will count the sibling: fetch it while the descent goes on.
    __builtin_prefetch(goLeft ? b.right.get() : b.left.get(), 1);
    Ptr l = goLeft ? insertGo(k, x, b.left) : b.left;
    Ptr r = goLeft ? b.right : insertGo(k, x, b.right);
    Int n = detail::int_map::sizeOf(l) + detail::int_map::sizeOf(r);
    return detail::int_map::makeNode<Bin>(t->prefix(), t->mask(), std::move(l), std::move(r), n);
  }

  // ---- updates in place, along a path of branches nobody else holds ----
  // Each changes the tree t (the caller's) in place where its branches have a count of one and
  // copies the path from the first shared node down; a throw leaves t as it was.
  static bool owned(const Ptr& t) { return t->refs.load(std::memory_order_acquire) == 1; }
  static Bin& mutBin(const Ptr& t) { return const_cast<Bin&>(detail::int_map::asBin(t.get())); }
  static void insertInPlace(Int k, Ptr x, Ptr& t) {
    if (!t || t->isTip || detail::int_map_bits::nomatch(k, t->prefix(), t->mask()) || !owned(t)) {
      t = insertGo(k, x, t);
      return;
    }
    Bin& b = mutBin(t);
    insertInPlace(k, std::move(x), detail::int_map_bits::zero(k, t->mask()) ? b.left : b.right);
    b.size = detail::int_map::sizeOf(b.left) + detail::int_map::sizeOf(b.right);
  }
  static void deleteInPlace(Int k, Ptr& t) {
    if (!t || t->isTip || !owned(t)) {
      Ptr r = deleteGo(k, t);
      if (!(r == t)) t = std::move(r);
      return;
    }
    if (detail::int_map_bits::nomatch(k, t->prefix(), t->mask())) return;
    Bin& b = mutBin(t);
    const bool goLeft = detail::int_map_bits::zero(k, t->mask());
    Ptr& side = goLeft ? b.left : b.right;
    deleteInPlace(k, side);
    if (!side) {
      Ptr other = std::move(goLeft ? b.right : b.left);
      t = std::move(other);
      return;
    }
    b.size = detail::int_map::sizeOf(b.left) + detail::int_map::sizeOf(b.right);
  }

  static Ptr deleteGo(Int k, const Ptr& t) {
    if (!t) return t;
    if (t->isTip) return t->prefix() == k ? nullptr : t;
    if (detail::int_map_bits::nomatch(k, t->prefix(), t->mask())) return t;
    const Bin& b = detail::int_map::asBin(t.get());
    if (detail::int_map_bits::zero(k, t->mask())) {
      Ptr l = deleteGo(k, b.left);
      if (l == b.left) return t;
      return detail::int_map::bin(t->prefix(), t->mask(), std::move(l), b.right);
    }
    Ptr r = deleteGo(k, b.right);
    if (r == b.right) return t;
    return detail::int_map::bin(t->prefix(), t->mask(), b.left, std::move(r));
  }

  template <class W, class F>
  static Ptr mapGo(const Ptr& t, F& f) {
    if (!t) return nullptr;
    if (t->isTip) {
      Int k = t->prefix();
      Lazy<V> v = detail::int_map::asTip<V>(t.get()).value;
      return detail::int_map::makeNode<detail::int_map::Tip<W>>(
          k, Lazy<W>::defer([f, k, v]() mutable -> W { return f(k, elementArg<F, 1>(v)); }));
    }
    const Bin& b = detail::int_map::asBin(t.get());
    Ptr l = mapGo<W>(b.left, f);
    Ptr r = mapGo<W>(b.right, f);
    return detail::int_map::makeNode<Bin>(t->prefix(), t->mask(), std::move(l), std::move(r), b.size);
  }

  template <class W, class F>
  static Ptr mapMaybeGo(const Ptr& t, F& f) {
    if (!t) return nullptr;
    if (t->isTip) {
      auto r = f(t->prefix(), detail::int_map::asTip<V>(t.get()).value.force());
      if (!r) return nullptr;
      return detail::int_map::makeNode<detail::int_map::Tip<W>>(t->prefix(), Lazy<W>(std::move(*r)));
    }
    const Bin& b = detail::int_map::asBin(t.get());
    bool neg = detail::int_map::negativeBranch(t.get());
    Ptr l, r;
    // f runs in ascending key order.
    if (neg) {
      r = mapMaybeGo<W>(b.right, f);
      l = mapMaybeGo<W>(b.left, f);
    } else {
      l = mapMaybeGo<W>(b.left, f);
      r = mapMaybeGo<W>(b.right, f);
    }
    return detail::int_map::bin(t->prefix(), t->mask(), std::move(l), std::move(r));
  }

  template <class B, class W, class F>
  static Ptr interGo(const Ptr& t1, const Ptr& t2, F& f) {
    using namespace detail::int_map_bits;
    if (!t1 || !t2) return nullptr;
    auto make = [&f](Int k, const Lazy<V>& a, const Lazy<B>& b) -> Ptr {
      return detail::int_map::makeNode<detail::int_map::Tip<W>>(k, Lazy<W>(f(k, a.force(), b.force())));
    };
    if (t1->isTip) {
      const Lazy<B>* y = IntMap<B>::findIn(t1->prefix(), t2.get());
      return y ? make(t1->prefix(), detail::int_map::asTip<V>(t1.get()).value, *y) : nullptr;
    }
    if (t2->isTip) {
      const Lazy<V>* x = findIn(t2->prefix(), t1.get());
      return x ? make(t2->prefix(), *x, detail::int_map::asTip<B>(t2.get()).value) : nullptr;
    }
    const Bin& b1 = detail::int_map::asBin(t1.get());
    const Bin& b2 = detail::int_map::asBin(t2.get());
    Int p1 = t1->prefix(), m1 = t1->mask(), p2 = t2->prefix(), m2 = t2->mask();
    if (shorter(m1, m2)) {
      if (nomatch(p2, p1, m1)) return nullptr;
      return interGo<B, W>(zero(p2, m1) ? b1.left : b1.right, t2, f);
    }
    if (shorter(m2, m1)) {
      if (nomatch(p1, p2, m2)) return nullptr;
      return interGo<B, W>(t1, zero(p1, m2) ? b2.left : b2.right, f);
    }
    if (p1 != p2) return nullptr;
    bool neg = m1 < 0;
    Ptr l, r;
    if (neg) {
      r = interGo<B, W>(b1.right, b2.right, f);
      l = interGo<B, W>(b1.left, b2.left, f);
    } else {
      l = interGo<B, W>(b1.left, b2.left, f);
      r = interGo<B, W>(b1.right, b2.right, f);
    }
    return detail::int_map::bin(p1, m1, std::move(l), std::move(r));
  }

  // The same shape with the values bs[i], bs[i + 1], ... in ascending key order (depth at most
  // 65).
  template <class B>
  static Ptr rebuildGo(const Ptr& t, const std::vector<B>& bs, std::size_t& i) {
    if (!t) return nullptr;
    if (t->isTip) return IntMap<B>::tipPtr(t->prefix(), Lazy<B>(bs[i++]));
    const Bin& b = detail::int_map::asBin(t.get());
    if (detail::int_map::negativeBranch(t.get())) {
      Ptr r = rebuildGo<B>(b.right, bs, i);
      Ptr l = rebuildGo<B>(b.left, bs, i);
      return detail::int_map::bin(t->prefix(), t->mask(), std::move(l), std::move(r));
    }
    Ptr l = rebuildGo<B>(b.left, bs, i);
    Ptr r = rebuildGo<B>(b.right, bs, i);
    return detail::int_map::bin(t->prefix(), t->mask(), std::move(l), std::move(r));
  }

  template <class R, class F>
  static R foldrGo(const Ptr& t, F& f, Lazy<R> z) {
    if (t->isTip) return f(t->prefix(), elementArg<F, 1>(detail::int_map::asTip<V>(t.get()).value), z);
    const Bin& b = detail::int_map::asBin(t.get());
    bool neg = detail::int_map::negativeBranch(t.get());
    const Ptr& first = neg ? b.right : b.left;
    Ptr second = neg ? b.left : b.right;
    Lazy<R> rest = Lazy<R>::defer([f, second, z]() mutable -> R { return foldrGo<R>(second, f, z); });
    return foldrGo<R>(first, f, std::move(rest));
  }

  static List<std::pair<Int, V>> listGo(const Ptr& t, List<std::pair<Int, V>> rest) {
    using P = std::pair<Int, V>;
    if (!t) return rest;
    if (t->isTip) {
      Int k = t->prefix();
      Lazy<V> v = detail::int_map::asTip<V>(t.get()).value;
      return List<P>::cons(Lazy<P>::defer([k, v]() -> P { return P(k, v.force()); }), std::move(rest));
    }
    const Bin& b = detail::int_map::asBin(t.get());
    bool neg = detail::int_map::negativeBranch(t.get());
    const Ptr& first = neg ? b.right : b.left;
    Ptr second = neg ? b.left : b.right;
    List<P> tail = List<P>::lazy([second, rest]() { return listGo(second, rest); });
    return listGo(first, std::move(tail));
  }

  // Each node's prefix (a tip's key) lies inside its parent's branch, on its own side.
  static bool validGo(const Ptr& t, Int p, Int m, bool top, bool one = false) {
    if (!t) return top;
    if (!top && (detail::int_map_bits::nomatch(t->prefix(), p, m) || detail::int_map_bits::zero(t->prefix(), m) == one))
      return false;
    if (t->isTip) return true;
    Int bm = t->mask();
    if ((detail::int_map_bits::u(bm) & (detail::int_map_bits::u(bm) - 1)) != 0) return false;
    if (!top && !detail::int_map_bits::shorter(m, bm)) return false;
    if (detail::int_map_bits::maskKey(t->prefix(), bm) != t->prefix()) return false;
    const Bin& b = detail::int_map::asBin(t.get());
    if (!b.left || !b.right) return false;
    if (b.size != detail::int_map::sizeOf(b.left) + detail::int_map::sizeOf(b.right)) return false;
    return validGo(b.left, t->prefix(), bm, false, false) && validGo(b.right, t->prefix(), bm, false, true);
  }

  Ptr root_;
};

namespace detail::int_map {

// The bodies of the operations below, with access to the tree.
template <class V>
struct Ops {
  using M = IntMap<V>;
  static const Lazy<V>* find(Int k, const M& m) { return M::findIn(k, m.root_.get()); }
  static M insert(Int k, Lazy<V> v, const M& m) { return M(M::insertGo(k, M::tipPtr(k, std::move(v)), m.root_)); }
  static M insert(Int k, Lazy<V> v, M&& m) {
    M::insertInPlace(k, M::tipPtr(k, std::move(v)), m.root_);
    return std::move(m);
  }
  static M remove(Int k, const M& m) { return M(M::deleteGo(k, m.root_)); }
  static M remove(Int k, M&& m) {
    M::deleteInPlace(k, m.root_);
    return std::move(m);
  }
  template <class F>
  static auto mapWithKey(F& f, const M& m) {
    using W = CallResultOf<F, Int, Elem<V>>;
    return IntMap<W>(M::template mapGo<W>(m.root_, f));
  }
  template <class F>
  static auto mapMaybeWithKey(F& f, const M& m) {
    using R = std::decay_t<std::invoke_result_t<F&, Int, const V&>>;
    using W = typename detail::LazyValue<typename R::value_type>::type;
    return IntMap<W>(M::template mapMaybeGo<W>(m.root_, f));
  }
  template <class B, class F>
  static auto intersectionWithKey(F& f, const M& a, const IntMap<B>& b) {
    using W = std::decay_t<std::invoke_result_t<F&, Int, const V&, const B&>>;
    return IntMap<W>(M::template interGo<B, W>(a.root_, b.root_, f));
  }
  static List<std::pair<Int, V>> toListWithKey(const M& m) { return M::listGo(m.root_, List<std::pair<Int, V>>()); }
  template <class R, class F>
  static R foldrWithKey(F& f, Lazy<R> z, const M& m) {
    if (!m.root_) return z.force();
    return M::template foldrGo<R>(m.root_, f, std::move(z));
  }
  template <class F>
  static auto traverseWithKey(F& f, const M& m) {
    using GB = std::decay_t<std::invoke_result_t<F&, Int, const V&>>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    // f first to last in ascending signed key order, the effects gathered in a loop, then the
    // same shape rebuilt with the results.
    std::vector<GB> effects;
    effects.reserve(static_cast<std::size_t>(m.size()));
    for (auto it = m.begin(); it != m.end(); ++it) effects.push_back(f(it.key(), it.lazy().force()));
    typename M::Ptr root = m.root_;
    return Functor<G>::fmap(
        [root](const std::vector<B>& bs) {
          std::size_t i = 0;
          return IntMap<B>(M::template rebuildGo<B>(root, bs, i));
        },
        SequenceVector<G>::template run<B>(std::move(effects)));
  }
};

}  // namespace detail::int_map

// ---- operations ---------------------------------------------------------------------------------
// Free functions, the map last; keys and values are not deduced, so they convert.

// The value stored for k, evaluated; nothing when k is absent. O(min(n, 64)).
template <class V>
[[nodiscard]] Maybe<V> lookup(std::type_identity_t<Int> k, const IntMap<V>& m) {
  const Lazy<V>* p = detail::int_map::Ops<V>::find(k, m);
  if (!p) return Nothing;
  return p->force();
}
// The stored value for k as it is (deferred, not evaluated); nothing when k is absent.
template <class V>
[[nodiscard]] Maybe<Lazy<V>> lookupLazy(std::type_identity_t<Int> k, const IntMap<V>& m) {
  const Lazy<V>* p = detail::int_map::Ops<V>::find(k, m);
  if (!p) return Nothing;
  return *p;
}
// Whether k has a value; the value is not evaluated. O(min(n, 64)).
template <class V>
[[nodiscard]] bool member(std::type_identity_t<Int> k, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::find(k, m) != nullptr;
}

// Each update below also takes the map as an rvalue (m = insert(k, v, std::move(m))): the
// branches only that map holds are then changed in place and the path is copied only from the
// first node someone else holds; a map anyone else still holds is never changed.

// The map with k bound to v (replacing any old value); v is stored as given (a Lazy stays
// deferred). O(min(n, 64)).
template <class V>
[[nodiscard]] IntMap<V> insert(std::type_identity_t<Int> k, std::type_identity_t<Lazy<V>> v, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::insert(k, std::move(v), m);
}
template <class V>
[[nodiscard]] IntMap<V> insert(std::type_identity_t<Int> k, std::type_identity_t<Lazy<V>> v, IntMap<V>&& m) {
  return detail::int_map::Ops<V>::insert(k, std::move(v), std::move(m));
}
// The same, with the value evaluated first.
template <class V>
[[nodiscard]] IntMap<V> insertStrict(std::type_identity_t<Int> k, std::type_identity_t<Lazy<V>> v, const IntMap<V>& m) {
  v.force();
  return detail::int_map::Ops<V>::insert(k, std::move(v), m);
}
template <class V>
[[nodiscard]] IntMap<V> insertStrict(std::type_identity_t<Int> k, std::type_identity_t<Lazy<V>> v, IntMap<V>&& m) {
  v.force();
  return detail::int_map::Ops<V>::insert(k, std::move(v), std::move(m));
}
// delete. An absent key gives the same map. O(min(n, 64)).
template <class V>
[[nodiscard]] IntMap<V> remove(std::type_identity_t<Int> k, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::remove(k, m);
}
template <class V>
[[nodiscard]] IntMap<V> remove(std::type_identity_t<Int> k, IntMap<V>&& m) {
  return detail::int_map::Ops<V>::remove(k, std::move(m));
}

// Same keys and shape, built at once in O(n); each value f(k, v), deferred until forced (v is
// passed deferred where f takes a Lazy, platform/deferred_args.hpp).
template <class F, class V>
[[nodiscard]] auto mapWithKey(F f, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::mapWithKey(f, m);
}
// Keeps the keys for which f(k, v) is Just w, with the value w. f runs for every key, in
// ascending order, when the result is built (it must decide presence), so every value is
// evaluated; a returned Lazy stays deferred.
template <class F, class V>
[[nodiscard]] auto mapMaybeWithKey(F f, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::mapMaybeWithKey(f, m);
}
// Keys of both maps, values f(k, a, b) (the first map's value first), computed when the result
// is built: the values of common keys are evaluated. O(n + m). intersectionWith is the same with
// f(a, b).
template <class F, class V, class B>
[[nodiscard]] auto intersectionWithKey(F f, const IntMap<V>& a, const IntMap<B>& b) {
  return detail::int_map::Ops<V>::intersectionWithKey(f, a, b);
}
template <class F, class V, class B>
[[nodiscard]] auto intersectionWith(F f, const IntMap<V>& a, const IntMap<B>& b) {
  auto g = [f = std::move(f)](Int, const V& x, const B& y) mutable { return f(x, y); };
  return detail::int_map::Ops<V>::intersectionWithKey(g, a, b);
}

// The pairs in ascending key order as a lazy list; each pair is deferred.
template <class V>
[[nodiscard]] List<std::pair<Int, V>> toListWithKey(const IntMap<V>& m) {
  return detail::int_map::Ops<V>::toListWithKey(m);
}
// The keys in ascending order; no value is evaluated. O(n).
template <class V>
[[nodiscard]] std::vector<Int> keys(const IntMap<V>& m) {
  std::vector<Int> out;
  out.reserve(static_cast<std::size_t>(m.size()));
  for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
  return out;
}

// f(k, v, rest) with rest the deferred fold of the larger keys, from the smallest key; z is
// forced only when the fold reaches it. v is passed deferred where f takes a Lazy.
template <class F, class R, class V>
[[nodiscard]] R foldrWithKey(F f, Lazy<R> z, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::template foldrWithKey<R>(f, std::move(z), m);
}
// Strict, from the smallest key: z = f(z, k, v), in a loop; every value is evaluated.
template <class F, class R, class V>
[[nodiscard]] R foldlWithKey_(F f, R z, const IntMap<V>& m) {
  for (const auto& [k, v] : m) z = f(std::move(z), k, v);
  return z;
}

// In the effect context that f returns: the map with each value v of key k replaced by the
// result of f(k, v), same shape; the effects run in ascending signed key order. f is applied to
// every value (evaluated) at once; the effects combine in a loop, then the same shape is rebuilt
// with the results.
template <class F, class V>
[[nodiscard]] auto traverseWithKey(F f, const IntMap<V>& m) {
  return detail::int_map::Ops<V>::traverseWithKey(f, m);
}

// "fromList [(k,v),...]"; in parentheses above precedence 10.
template <class V>
struct Show<IntMap<V>> {
  static void showsPrec(int d, const IntMap<V>& m, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList ";
      std::vector<std::pair<Int, V>> xs(m.begin(), m.end());
      platform::showList(xs.begin(), xs.end(), out);
    });
  }
};

// Deep evaluation: every value, in ascending key order.
template <class V>
struct NFData<IntMap<V>> {
  static void rnf(const IntMap<V>& m) {
    for (const auto& [k, v] : m) NFData<V>::rnf(v);
  }
};

// ---- interface tables ---------------------------------------------------------------------------

// IntMap as a container of its values.
struct IntMapF {
  template <class A>
  using apply = IntMap<A>;
};
template <class A>
struct Unapply<IntMap<A>> {
  using tag = IntMapF;
  using arg = A;
};

// fmap is mapWithKey without the key: each new value the deferred f(v), v passed deferred where
// f takes a Lazy (deferred_args.hpp).
template <>
struct Functor<IntMapF> : FunctorDefaults<IntMapF> {
  template <class Fn, class A>
  static IntMap<CallResultOf<Fn, Elem<A>>> fmap(Fn f, const IntMap<A>& m) {
    return mapWithKey(keyIgnored<Int, A>(std::move(f)), m);
  }
};

// The values in ascending signed key order; foldr's rest is deferred, foldl loops, length and
// null are constant time.
template <>
struct Foldable<IntMapF> : FoldableDefaults<IntMapF> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const IntMap<A>& m) {
    return foldrWithKey([f = std::move(f)](Int, const A& v, const Lazy<B>& r) mutable { return f(v, r); }, std::move(z),
                        m);
  }
  template <class Fn, class B, class A>
  static B foldl_(Fn f, B z, const IntMap<A>& m) {
    for (const auto& [k, v] : m) z = f(std::move(z), v);
    return z;
  }
  template <class Fn, class B, class A>
  static B foldl(Fn f, B z, const IntMap<A>& m) {
    return foldl_(std::move(f), std::move(z), m);
  }
  template <class A>
  static Int length(const IntMap<A>& m) {
    return m.size();
  }
  template <class A>
  static bool null(const IntMap<A>& m) {
    return m.empty();
  }
};

// traverseWithKey without the key.
template <>
struct Traversable<IntMapF> : TraversableDefaults<IntMapF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const IntMap<A>& m) {
    return traverseWithKey([f = std::move(f)](Int, const A& x) mutable { return f(x); }, m);
  }
};

// ---- indexed tables: the key is the index --------------------------------------------------------

template <>
struct FunctorWithIndex<IntMapF> : FunctorWithIndexDefaults<IntMapF> {
  using Index = Int;
  // mapWithKey: same keys and shape, each value f(k, v) deferred.
  template <class Fn, class M>
  static auto imap(Fn f, const M& m) {
    return mapWithKey(std::move(f), m);
  }
};

// In ascending key order. ifoldr is foldrWithKey (each rest deferred); the others loop.
template <>
struct FoldableWithIndex<IntMapF> : detail::with_index::KeyedFolds<IntMapF, Int> {};

// traverseWithKey: the effects run in ascending key order; same shape.
template <>
struct TraversableWithIndex<IntMapF> : TraversableWithIndexDefaults<IntMapF> {
  template <class Fn, class M>
  static auto itraverse(Fn f, const M& m) {
    return traverseWithKey(std::move(f), m);
  }
};

}  // namespace platform
