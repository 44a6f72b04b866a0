// Persistent maps from Int keys: big-endian Patricia trees. Values are deferred.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"

namespace platform {

// Bit arithmetic of the branch structure. A branch has a prefix (the key bits above its
// branching bit) and a branching bit (a single bit; keys with it clear go left). The bit is
// given as an Int, so the sign bit reads as a negative number.
namespace intmapbits {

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

}  // namespace intmapbits

template <class V>
class IntMap;

namespace intmapdetail {

// mask == 0: a tip (prefix is its key); otherwise a branch. Nodes carry their own reference
// count (no separate control block), which keeps them small: lookups are bound by the number
// of cache lines they touch.
struct NodeBase {
  using Destroy = void (*)(const NodeBase*) noexcept;
  NodeBase(Int p, Int m, Destroy d) : destroy(d), prefix(p), mask(m) {}
  NodeBase(const NodeBase&) = delete;
  NodeBase& operator=(const NodeBase&) = delete;
  mutable std::atomic<std::int64_t> refs{1};
  Destroy destroy;
  Int prefix;
  Int mask;
};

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
  ~Ptr() {
    if (p_ && p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) p_->destroy(p_);
  }
  const NodeBase* get() const { return p_; }
  const NodeBase* operator->() const { return p_; }
  const NodeBase& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }

 private:
  const NodeBase* p_ = nullptr;
};

template <class N>
void destroyNode(const NodeBase* n) noexcept {
  delete static_cast<const N*>(n);
}
template <class N, class... A>
Ptr makeNode(A&&... a) {
  return Ptr(new N(std::forward<A>(a)...));
}

template <class V>
struct Tip final : NodeBase {
  Tip(Int k, Lazy<V> v) : NodeBase(k, 0, &destroyNode<Tip>), value(std::move(v)) {}
  Lazy<V> value;
};

struct Bin final : NodeBase {
  Bin(Int p, Int m, Ptr l, Ptr r, Int n)
      : NodeBase(p, m, &destroyNode<Bin>), left(std::move(l)), right(std::move(r)), size(n) {}
  Ptr left, right;
  Int size;
};

inline const Bin& asBin(const NodeBase* p) { return *static_cast<const Bin*>(p); }
template <class V>
const Tip<V>& asTip(const NodeBase* p) {
  return *static_cast<const Tip<V>*>(p);
}
inline Int sizeOf(const Ptr& p) { return !p ? 0 : p->mask == 0 ? 1 : asBin(p.get()).size; }

// A branch; an empty side collapses to the other.
inline Ptr bin(Int p, Int m, Ptr l, Ptr r) {
  if (!l) return r;
  if (!r) return l;
  Int n = sizeOf(l) + sizeOf(r);
  return makeNode<Bin>(p, m, std::move(l), std::move(r), n);
}

// Joins two non-empty trees whose key ranges are disjoint.
inline Ptr link(Int p1, Ptr t1, Int p2, Ptr t2) {
  Int m = intmapbits::branchMask(p1, p2);
  Int p = intmapbits::maskKey(p1, m);
  Int n = sizeOf(t1) + sizeOf(t2);
  if (intmapbits::zero(p1, m)) return makeNode<Bin>(p, m, std::move(t1), std::move(t2), n);
  return makeNode<Bin>(p, m, std::move(t2), std::move(t1), n);
}

// The order in which a branch's halves are visited: ascending signed keys put the negative
// half (the set sign bit) first.
inline bool negativeBranch(const NodeBase* t) { return t->mask < 0; }

}  // namespace intmapdetail

// A persistent map from Int keys, a big-endian Patricia tree. Walks, folds and traversals go
// in ascending signed key order. Each value is deferred unless an operation says otherwise.
template <class V>
class IntMap {
  using Ptr = intmapdetail::Ptr;
  using NodeBase = intmapdetail::NodeBase;
  using Bin = intmapdetail::Bin;
  using TipN = intmapdetail::Tip<V>;

 public:
  using value_type = V;

  IntMap() = default;
  IntMap(std::initializer_list<std::pair<Int, V>> xs) {
    for (const auto& [k, v] : xs) *this = insert(k, v);
  }
  static IntMap empty() { return IntMap(); }
  static IntMap singleton(Int k, Lazy<V> v) { return IntMap(tipPtr(k, std::move(v))); }
  // Later pairs win.
  static IntMap fromList(const std::vector<std::pair<Int, V>>& xs) {
    IntMap m;
    for (const auto& [k, v] : xs) m = m.insert(k, v);
    return m;
  }

  bool null() const { return !root_; }
  Int size() const { return intmapdetail::sizeOf(root_); }

  // The stored (deferred) value of k, or null; valid while this map lives.
  const Lazy<V>* find(Int k) const {
    const NodeBase* t = root_.get();
    if (!t) return nullptr;
    while (t->mask != 0) {
      const Bin& b = intmapdetail::asBin(t);
      t = intmapbits::zero(k, t->mask) ? b.left.get() : b.right.get();
    }
    return t->prefix == k ? &intmapdetail::asTip<V>(t).value : nullptr;
  }
  Maybe<Lazy<V>> lookup(Int k) const {
    const Lazy<V>* p = find(k);
    if (!p) return Nothing;
    return *p;
  }
  bool member(Int k) const { return find(k) != nullptr; }

  // The map with k bound to v (replacing any old value); v is stored as given.
  IntMap insert(Int k, Lazy<V> v) const { return IntMap(insertGo(k, tipPtr(k, std::move(v)), root_)); }
  // The same, with the value evaluated first.
  IntMap insertStrict(Int k, Lazy<V> v) const {
    v.force();
    return insert(k, std::move(v));
  }
  IntMap erase(Int k) const { return IntMap(deleteGo(k, root_)); }
  // delete
  IntMap remove(Int k) const { return erase(k); }

  // Same keys and shape; each value f(k, v), deferred.
  template <class F>
  auto mapWithKey(F f) const -> IntMap<std::decay_t<std::invoke_result_t<F&, Int, const V&>>> {
    using W = std::decay_t<std::invoke_result_t<F&, Int, const V&>>;
    return IntMap<W>(mapGo<W>(root_, f));
  }
  template <class F>
  auto fmap(F f) const -> IntMap<std::decay_t<std::invoke_result_t<F&, const V&>>> {
    return mapWithKey([f = std::move(f)](Int, const V& v) mutable { return f(v); });
  }

  // Keeps the keys for which f(k, v) is Just w, with the value w. f runs for every key when
  // the result is built (it must decide presence); a returned Lazy stays deferred.
  template <class F>
  auto mapMaybeWithKey(F f) const {
    using R = std::decay_t<std::invoke_result_t<F&, Int, const V&>>;
    using X = typename R::value_type;
    using W = typename LazyValue<X>::type;
    return IntMap<W>(mapMaybeGo<W>(root_, f));
  }

  // Keys of both maps, values f(k, a, b) (this map's value first), computed when the result is
  // built.
  template <class B, class F>
  auto intersectionWithKey(F f, const IntMap<B>& other) const
      -> IntMap<std::decay_t<std::invoke_result_t<F&, Int, const V&, const B&>>> {
    using W = std::decay_t<std::invoke_result_t<F&, Int, const V&, const B&>>;
    return IntMap<W>(interGo<B, W>(root_, other.root_, f));
  }
  template <class B, class F>
  auto intersectionWith(F f, const IntMap<B>& other) const
      -> IntMap<std::decay_t<std::invoke_result_t<F&, const V&, const B&>>> {
    return intersectionWithKey([f = std::move(f)](Int, const V& a, const B& b) mutable { return f(a, b); }, other);
  }

  // ---- branch structure -------------------------------------------------------------------------

  bool isTip() const { return root_ && root_->mask == 0; }
  bool isBin() const { return root_ && root_->mask != 0; }
  // A tip's key, or a branch's prefix.
  Int prefix() const { return node().prefix; }
  Int tipKey() const { return tip().prefix; }
  const Lazy<V>& tipValue() const { return tip().value; }
  // A branch's branching bit (the sign bit reads as a negative number).
  Int branchingBit() const { return bin().mask; }
  IntMap left() const { return IntMap(bin().left); }
  IntMap right() const { return IntMap(bin().right); }

  static IntMap tip(Int k, Lazy<V> v) { return singleton(k, std::move(v)); }
  // A branch with prefix p and branching bit m over two halves (an empty half collapses to the
  // other). The halves must lie inside the branch on their own side.
  static IntMap branch(Int p, Int m, const IntMap& l, const IntMap& r) {
    if (m == 0 || (intmapbits::u(m) & (intmapbits::u(m) - 1)) != 0 || intmapbits::maskKey(p, m) != p)
      error("IntMap.branch: not a branch prefix and branching bit");
    if (!l.root_ || !r.root_) return IntMap(intmapdetail::bin(p, m, l.root_, r.root_));
    if (!l.inside(p, m, false) || !r.inside(p, m, true)) error("IntMap.branch: halves do not fit the branch");
    return IntMap(intmapdetail::bin(p, m, l.root_, r.root_));
  }
  // Joins t1 (whose keys share prefix p1) and t2 (prefix p2) with disjoint key ranges. An empty
  // side gives the other; overlapping ranges are a fatal error.
  static IntMap link(Int p1, const IntMap& t1, Int p2, const IntMap& t2) {
    if (!t1.root_) return t2;
    if (!t2.root_) return t1;
    auto agrees = [](const Ptr& t, Int p) {
      return t->mask == 0 ? t->prefix == p : intmapbits::maskKey(p, t->mask) == t->prefix;
    };
    if (!agrees(t1.root_, p1) || !agrees(t2.root_, p2)) error("IntMap.link: prefix does not match its tree");
    Int m = intmapbits::branchMask(p1, p2);
    auto below = [m](const Ptr& t) { return t->mask == 0 || intmapbits::shorter(m, t->mask); };
    if (p1 == p2 || !below(t1.root_) || !below(t2.root_)) error("IntMap.link: key ranges overlap");
    return IntMap(intmapdetail::link(p1, t1.root_, p2, t2.root_));
  }

  // ---- walks ----------------------------------------------------------------------------------

  // f(k, lazyValue) for every entry in ascending key order, values not forced.
  template <class F>
  void forEachWithKeyLazy(F f) const {
    if (!root_) return;
    // Depth is at most 65: keys have 64 bits.
    const NodeBase* stack[72];
    int sp = 0;
    stack[sp++] = root_.get();
    while (sp > 0) {
      const NodeBase* t = stack[--sp];
      while (t->mask != 0) {
        const Bin& b = intmapdetail::asBin(t);
        bool neg = intmapdetail::negativeBranch(t);
        stack[sp++] = neg ? b.left.get() : b.right.get();
        t = neg ? b.right.get() : b.left.get();
      }
      f(t->prefix, intmapdetail::asTip<V>(t).value);
    }
  }
  template <class F>
  void forEachWithKey(F f) const {
    forEachWithKeyLazy([&f](Int k, const Lazy<V>& v) { f(k, v.force()); });
  }

  std::vector<std::pair<Int, V>> toAscList() const {
    std::vector<std::pair<Int, V>> out;
    out.reserve(static_cast<std::size_t>(size()));
    forEachWithKey([&out](Int k, const V& v) { out.emplace_back(k, v); });
    return out;
  }
  std::vector<Int> keys() const {
    std::vector<Int> out;
    forEachWithKeyLazy([&out](Int k, const Lazy<V>&) { out.push_back(k); });
    return out;
  }
  // The pairs in ascending key order as a lazy list; each pair is deferred.
  List<std::pair<Int, V>> toList() const { return listGo(root_, List<std::pair<Int, V>>()); }

  // foldrWithKey f z m: f(k, v, rest) with rest the deferred fold of the larger keys.
  template <class R, class F>
  R foldrWithKey(F f, Lazy<R> z) const {
    if (!root_) return z.force();
    return foldrGo<R>(root_, f, std::move(z));
  }
  template <class R, class F>
  R foldr(F f, Lazy<R> z) const {
    return foldrWithKey<R>([f = std::move(f)](Int, const V& v, const Lazy<R>& r) mutable { return f(v, r); },
                           std::move(z));
  }
  template <class R, class F>
  R foldlWithKey_(F f, R z) const {
    forEachWithKey([&](Int k, const V& v) { z = f(std::move(z), k, v); });
    return z;
  }
  template <class R, class F>
  R foldl_(F f, R z) const {
    forEachWithKey([&](Int, const V& v) { z = f(std::move(z), v); });
    return z;
  }

  // In the effect context that f returns: the map with each value v of key k replaced by the
  // result of f(k, v), same shape. Built by the branch structure: a tip maps its action, a
  // branch combines its halves with liftA2; the halves of the sign-bit branch run negative keys
  // first, so the effects run in ascending signed key order.
  template <class F>
  auto traverseWithKey(F f) const {
    using GB = std::decay_t<std::invoke_result_t<F&, Int, const V&>>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    std::vector<GB> effects;
    if (root_) effects.reserve(static_cast<std::size_t>(size()));
    forEachWithKey([&](Int k, const V& v) { effects.push_back(f(k, v)); });
    Ptr root = root_;
    return Functor<G>::fmap(
        [root](const std::vector<B>& bs) {
          std::size_t i = 0;
          return IntMap<B>(rebuildGo<B>(root, bs, i));
        },
        SequenceVector<G>::template run<B>(std::move(effects)));
  }

  // Shape check: branches have two non-empty halves inside their prefix on the right sides,
  // a single branching bit below the parent's, and correct cached sizes.
  bool valid() const { return validGo(root_, 0, 0, true); }

  friend bool operator==(const IntMap& a, const IntMap& b) {
    if (a.size() != b.size()) return false;
    auto x = a.toAscList();
    auto y = b.toAscList();
    return x == y;
  }

 private:
  template <class W>
  friend class IntMap;
  template <class X>
  struct LazyValue {
    using type = X;
  };
  template <class X>
  struct LazyValue<Lazy<X>> {
    using type = X;
  };

  explicit IntMap(Ptr p) : root_(std::move(p)) {}
  static Ptr tipPtr(Int k, Lazy<V> v) { return intmapdetail::makeNode<TipN>(k, std::move(v)); }

  const NodeBase& node() const {
    if (!root_) error("IntMap: empty map has no branch structure");
    return *root_;
  }
  const TipN& tip() const {
    if (!isTip()) error("IntMap: not a tip");
    return intmapdetail::asTip<V>(root_.get());
  }
  const Bin& bin() const {
    if (!isBin()) error("IntMap: not a branch");
    return intmapdetail::asBin(root_.get());
  }
  // Every key lies inside branch (p, m) on the given side (one: the bit set).
  bool inside(Int p, Int m, bool one) const {
    const NodeBase* t = root_.get();
    if (t->mask != 0 && !intmapbits::shorter(m, t->mask)) return false;
    return !intmapbits::nomatch(t->prefix, p, m) && intmapbits::zero(t->prefix, m) != one;
  }

  static Ptr insertGo(Int k, const Ptr& x, const Ptr& t) {
    if (!t) return x;
    if (t->mask == 0) {
      if (t->prefix == k) return x;
      return intmapdetail::link(k, x, t->prefix, t);
    }
    if (intmapbits::nomatch(k, t->prefix, t->mask)) return intmapdetail::link(k, x, t->prefix, t);
    const Bin& b = intmapdetail::asBin(t.get());
    Ptr l = b.left, r = b.right;
    if (intmapbits::zero(k, t->mask)) l = insertGo(k, x, l);
    else r = insertGo(k, x, r);
    Int n = intmapdetail::sizeOf(l) + intmapdetail::sizeOf(r);
    return intmapdetail::makeNode<Bin>(t->prefix, t->mask, std::move(l), std::move(r), n);
  }

  static Ptr deleteGo(Int k, const Ptr& t) {
    if (!t) return t;
    if (t->mask == 0) return t->prefix == k ? nullptr : t;
    if (intmapbits::nomatch(k, t->prefix, t->mask)) return t;
    const Bin& b = intmapdetail::asBin(t.get());
    if (intmapbits::zero(k, t->mask)) {
      Ptr l = deleteGo(k, b.left);
      if (l == b.left) return t;
      return intmapdetail::bin(t->prefix, t->mask, std::move(l), b.right);
    }
    Ptr r = deleteGo(k, b.right);
    if (r == b.right) return t;
    return intmapdetail::bin(t->prefix, t->mask, b.left, std::move(r));
  }

  template <class W, class F>
  static Ptr mapGo(const Ptr& t, F& f) {
    if (!t) return nullptr;
    if (t->mask == 0) {
      Int k = t->prefix;
      Lazy<V> v = intmapdetail::asTip<V>(t.get()).value;
      return intmapdetail::makeNode<intmapdetail::Tip<W>>(
          k, Lazy<W>::defer([f, k, v]() mutable -> W { return f(k, v.force()); }));
    }
    const Bin& b = intmapdetail::asBin(t.get());
    Ptr l = mapGo<W>(b.left, f);
    Ptr r = mapGo<W>(b.right, f);
    return intmapdetail::makeNode<Bin>(t->prefix, t->mask, std::move(l), std::move(r), b.size);
  }

  template <class W, class F>
  static Ptr mapMaybeGo(const Ptr& t, F& f) {
    if (!t) return nullptr;
    if (t->mask == 0) {
      auto r = f(t->prefix, intmapdetail::asTip<V>(t.get()).value.force());
      if (!r) return nullptr;
      return intmapdetail::makeNode<intmapdetail::Tip<W>>(t->prefix, Lazy<W>(std::move(*r)));
    }
    const Bin& b = intmapdetail::asBin(t.get());
    bool neg = intmapdetail::negativeBranch(t.get());
    Ptr l, r;
    // f runs in ascending key order.
    if (neg) {
      r = mapMaybeGo<W>(b.right, f);
      l = mapMaybeGo<W>(b.left, f);
    } else {
      l = mapMaybeGo<W>(b.left, f);
      r = mapMaybeGo<W>(b.right, f);
    }
    return intmapdetail::bin(t->prefix, t->mask, std::move(l), std::move(r));
  }

  template <class B, class W, class F>
  static Ptr interGo(const Ptr& t1, const Ptr& t2, F& f) {
    using namespace intmapbits;
    if (!t1 || !t2) return nullptr;
    auto make = [&f](Int k, const Lazy<V>& a, const Lazy<B>& b) -> Ptr {
      return intmapdetail::makeNode<intmapdetail::Tip<W>>(k, Lazy<W>(f(k, a.force(), b.force())));
    };
    if (t1->mask == 0) {
      const Lazy<B>* y = IntMap<B>(t2).find(t1->prefix);
      return y ? make(t1->prefix, intmapdetail::asTip<V>(t1.get()).value, *y) : nullptr;
    }
    if (t2->mask == 0) {
      const Lazy<V>* x = IntMap<V>(t1).find(t2->prefix);
      return x ? make(t2->prefix, *x, intmapdetail::asTip<B>(t2.get()).value) : nullptr;
    }
    const Bin& b1 = intmapdetail::asBin(t1.get());
    const Bin& b2 = intmapdetail::asBin(t2.get());
    Int p1 = t1->prefix, m1 = t1->mask, p2 = t2->prefix, m2 = t2->mask;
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
    return intmapdetail::bin(p1, m1, std::move(l), std::move(r));
  }

  // The same shape with the values bs[i], bs[i + 1], ... in ascending key order (depth at most
  // 65).
  template <class B>
  static Ptr rebuildGo(const Ptr& t, const std::vector<B>& bs, std::size_t& i) {
    if (!t) return nullptr;
    if (t->mask == 0) return IntMap<B>::tipPtr(t->prefix, Lazy<B>(bs[i++]));
    const Bin& b = intmapdetail::asBin(t.get());
    if (intmapdetail::negativeBranch(t.get())) {
      Ptr r = rebuildGo<B>(b.right, bs, i);
      Ptr l = rebuildGo<B>(b.left, bs, i);
      return intmapdetail::bin(t->prefix, t->mask, std::move(l), std::move(r));
    }
    Ptr l = rebuildGo<B>(b.left, bs, i);
    Ptr r = rebuildGo<B>(b.right, bs, i);
    return intmapdetail::bin(t->prefix, t->mask, std::move(l), std::move(r));
  }

  template <class R, class F>
  static R foldrGo(const Ptr& t, F& f, Lazy<R> z) {
    if (t->mask == 0) return f(t->prefix, intmapdetail::asTip<V>(t.get()).value.force(), z);
    const Bin& b = intmapdetail::asBin(t.get());
    bool neg = intmapdetail::negativeBranch(t.get());
    const Ptr& first = neg ? b.right : b.left;
    Ptr second = neg ? b.left : b.right;
    Lazy<R> rest = Lazy<R>::defer([f, second, z]() mutable -> R { return foldrGo<R>(second, f, z); });
    return foldrGo<R>(first, f, std::move(rest));
  }

  static List<std::pair<Int, V>> listGo(const Ptr& t, List<std::pair<Int, V>> rest) {
    using P = std::pair<Int, V>;
    if (!t) return rest;
    if (t->mask == 0) {
      Int k = t->prefix;
      Lazy<V> v = intmapdetail::asTip<V>(t.get()).value;
      return List<P>::cons(Lazy<P>::defer([k, v]() -> P { return P(k, v.force()); }), std::move(rest));
    }
    const Bin& b = intmapdetail::asBin(t.get());
    bool neg = intmapdetail::negativeBranch(t.get());
    const Ptr& first = neg ? b.right : b.left;
    Ptr second = neg ? b.left : b.right;
    List<P> tail = List<P>::lazy([second, rest]() { return listGo(second, rest); });
    return listGo(first, std::move(tail));
  }

  // Each node's prefix (a tip's key) lies inside its parent's branch, on its own side.
  static bool validGo(const Ptr& t, Int p, Int m, bool top, bool one = false) {
    if (!t) return top;
    if (!top && (intmapbits::nomatch(t->prefix, p, m) || intmapbits::zero(t->prefix, m) == one)) return false;
    if (t->mask == 0) return true;
    Int bm = t->mask;
    if ((intmapbits::u(bm) & (intmapbits::u(bm) - 1)) != 0) return false;
    if (!top && !intmapbits::shorter(m, bm)) return false;
    if (intmapbits::maskKey(t->prefix, bm) != t->prefix) return false;
    const Bin& b = intmapdetail::asBin(t.get());
    if (!b.left || !b.right) return false;
    if (b.size != intmapdetail::sizeOf(b.left) + intmapdetail::sizeOf(b.right)) return false;
    return validGo(b.left, t->prefix, bm, false, false) && validGo(b.right, t->prefix, bm, false, true);
  }

  Ptr root_;
};

// "fromList [(k,v),...]"; in parentheses above precedence 10.
template <class V>
struct Show<IntMap<V>> {
  static void showsPrec(int d, const IntMap<V>& m, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList ";
      auto xs = m.toAscList();
      platform::showList(xs.begin(), xs.end(), out);
    });
  }
};

// Deep evaluation: every value, in ascending key order.
template <class V>
struct NFData<IntMap<V>> {
  static void rnf(const IntMap<V>& m) {
    m.forEachWithKey([](Int, const V& v) { NFData<V>::rnf(v); });
  }
};

// ---- interface tables ---------------------------------------------------------------------------

struct IntMapF {
  template <class A>
  using apply = IntMap<A>;
};
template <class A>
struct Unapply<IntMap<A>> {
  using tag = IntMapF;
  using arg = A;
};

template <>
struct Functor<IntMapF> : FunctorDefaults<IntMapF> {
  template <class Fn, class A>
  static IntMap<ResultOf<Fn, A>> fmap(Fn f, const IntMap<A>& m) {
    return m.fmap(std::move(f));
  }
};

// The values in ascending signed key order.
template <>
struct Foldable<IntMapF> : FoldableDefaults<IntMapF> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const IntMap<A>& m) {
    return m.template foldr<B>(std::move(f), std::move(z));
  }
  template <class Fn, class B, class A>
  static B foldl_(Fn f, B z, const IntMap<A>& m) {
    return m.template foldl_<B>(std::move(f), std::move(z));
  }
  template <class Fn, class B, class A>
  static B foldl(Fn f, B z, const IntMap<A>& m) {
    return m.template foldl_<B>(std::move(f), std::move(z));
  }
  template <class A>
  static Int length(const IntMap<A>& m) {
    return m.size();
  }
  template <class A>
  static bool null(const IntMap<A>& m) {
    return m.null();
  }
};

template <>
struct Traversable<IntMapF> : TraversableDefaults<IntMapF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const IntMap<A>& m) {
    return m.traverseWithKey([f = std::move(f)](Int, const A& x) mutable { return f(x); });
  }
};

}  // namespace platform
