// Persistent ordered maps: weight-balanced binary search trees. Values are deferred.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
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

template <class K, class V, class O>
class Map;

namespace detail::map {

template <class K, class V, class O>
struct Ops;

template <class K, class V>
struct Node;

// A shared, counted reference to an immutable node; null is the empty tree. The count lives in
// the node (no separate control block), so a node is one allocation of a few words.
template <class K, class V>
class Ptr {
 public:
  Ptr() = default;
  Ptr(std::nullptr_t) {}
  template <class... A>
  static Ptr make(A&&... a) {
    Ptr p;
    p.p_ = new Node<K, V>(std::forward<A>(a)...);
    return p;
  }
  Ptr(const Ptr& o) noexcept : p_(o.p_) {
    if (p_) p_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ptr& operator=(Ptr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Recursion is bounded by the tree's depth. The sole owner (count 1: nobody else can be
  // adding a reference) frees without the atomic decrement.
  ~Ptr() {
    if (p_ && (p_->refs.load(std::memory_order_acquire) == 1 || p_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1))
      delete p_;
  }
  const Node<K, V>* get() const { return p_; }
  const Node<K, V>* operator->() const { return p_; }
  const Node<K, V>& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }

 private:
  const Node<K, V>* p_ = nullptr;
};

// What a descent reads (children and key) comes right after the count, so that it usually
// sits in one cache line with it.
template <class K, class V>
struct Node : detail::PooledNode<Node<K, V>> {
  Node(Int n, K k, Lazy<V> v, Ptr<K, V> l, Ptr<K, V> r)
      : left(std::move(l)), right(std::move(r)), key(std::move(k)), size(n), value(std::move(v)) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  mutable std::atomic<std::int64_t> refs{1};
  Ptr<K, V> left, right;
  K key;
  Int size;
  Lazy<V> value;
};

// Balance parameters: a subtree may hold at most delta times the other's weight; a rotation is
// double when the inner grandchild holds at least ratio times the outer one.
inline constexpr Int delta = 3;
inline constexpr Int ratio = 2;

// Three-way comparison that falls back on operator< when a type has no <=>.
template <class T>
std::weak_ordering synthCompare(const T& a, const T& b) {
  if constexpr (std::three_way_comparable<T>) {
    return std::weak_ordering(a <=> b);
  } else {
    if (a < b) return std::weak_ordering::less;
    if (b < a) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
  }
}

}  // namespace detail::map

// A persistent map ordered by the Ord table O over K (a type with a static
// `Ordering compare(const K&, const K&)`; Ord<K> by default, or a table of the user's own for
// another order): a weight-balanced tree. Walks, folds and text forms go in ascending key
// order. Each value is deferred. Operations are free functions with the map last (lookup,
// insert, remove, ... below).
template <class K, class V, class O = Ord<K>>
class Map {
  using NodeT = detail::map::Node<K, V>;
  using Ptr = detail::map::Ptr<K, V>;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using size_type = Int;

  // The empty map.
  Map() = default;
  // Later pairs win. O(n log n).
  Map(std::initializer_list<std::pair<K, V>> xs) {
    for (const auto& [k, v] : xs) insertInPlace(root_, k, Lazy<V>(v));
  }
  // One key with v, left deferred.
  [[nodiscard]] static Map singleton(K k, Lazy<V> v) { return Map(node(std::move(k), std::move(v), nullptr, nullptr)); }
  // Later pairs win. O(n log n).
  [[nodiscard]] static Map fromList(const std::vector<std::pair<K, V>>& xs) {
    Map m;
    for (const auto& [k, v] : xs) insertInPlace(m.root_, k, Lazy<V>(v));
    return m;
  }
  // A balanced map of l's entries, k with v, and r's entries; every key of l must be below k
  // and every key of r above it, else the fatal error "Map.link: keys out of order". O(log n).
  [[nodiscard]] static Map link(K k, Lazy<V> v, const Map& l, const Map& r) {
    if ((l.root_ && !less(maxNode(l.root_)->key, k)) || (r.root_ && !less(k, minNode(r.root_)->key)))
      error("Map.link: keys out of order");
    return Map(linkGo(std::move(k), std::move(v), l.root_, r.root_));
  }

  // The number of keys, and whether there is none: constant time.
  [[nodiscard]] Int size() const { return sizeOf(root_); }
  [[nodiscard]] bool empty() const { return !root_; }

  // ---- node structure -------------------------------------------------------------------------

  // The root's key, value (as stored) and subtrees; each raises the fatal error
  // "Map: empty map has no node" on the empty map.
  [[nodiscard]] const K& key() const { return nodeRef().key; }
  [[nodiscard]] const Lazy<V>& value() const { return nodeRef().value; }
  [[nodiscard]] Map left() const { return Map(nodeRef().left); }
  [[nodiscard]] Map right() const { return Map(nodeRef().right); }

  // In ascending key order with an explicit stack (the tree's depth); dereferencing gives the
  // key and the value, evaluated, as a KeyValueRef. A forward iterator (its legacy category is
  // input, as its reference is a pair of references).
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<K, V>;
    using difference_type = std::ptrdiff_t;
    using reference = KeyValueRef<K, V>;
    iterator() = default;
    explicit iterator(const NodeT* t) { descend(t); }
    reference operator*() const { return reference(stack_.back()->key, stack_.back()->value.force()); }
    const K& key() const { return stack_.back()->key; }
    const Lazy<V>& lazy() const { return stack_.back()->value; }
    iterator& operator++() {
      const NodeT* t = stack_.back();
      stack_.pop_back();
      descend(t->right.get());
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const {
      return stack_.empty() ? o.stack_.empty() : !o.stack_.empty() && stack_.back() == o.stack_.back();
    }

   private:
    void descend(const NodeT* t) {
      for (; t; t = t->left.get()) stack_.push_back(t);
    }
    std::vector<const NodeT*> stack_;
  };
  [[nodiscard]] iterator begin() const { return iterator(root_.get()); }
  [[nodiscard]] iterator end() const { return iterator(); }

  // Whether weight balance, key order and cached sizes hold: walks the whole tree.
  [[nodiscard]] bool valid() const {
    const K* lo = nullptr;
    const K* hi = nullptr;
    return validGo(root_, lo, hi);
  }

  // Equality and ordering compare the ascending lists of pairs, forcing values as they go: O(n).
  friend bool operator==(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (!(i.key() == j.key()) || !(*i.lazy() == *j.lazy())) return false;
    return true;
  }
  friend std::weak_ordering operator<=>(const Map& a, const Map& b) {
    auto i = a.begin(), j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
      Ordering o = O::compare(i.key(), j.key());
      if (o != Ordering::EQ) return o == Ordering::LT ? std::weak_ordering::less : std::weak_ordering::greater;
      auto c = detail::map::synthCompare(*i.lazy(), *j.lazy());
      if (c != 0) return c;
    }
    return detail::map::synthCompare(a.size(), b.size());
  }

 private:
  template <class K2, class W, class O2>
  friend class Map;
  template <class K2, class W, class O2>
  friend struct detail::map::Ops;

  static bool less(const K& a, const K& b) { return O::compare(a, b) == Ordering::LT; }

  explicit Map(Ptr p) : root_(std::move(p)) {}

  const NodeT& nodeRef() const {
    if (!root_) error("Map: empty map has no node");
    return *root_;
  }

  static Int sizeOf(const Ptr& t) { return t ? t->size : 0; }
  static Ptr node(K k, Lazy<V> v, Ptr l, Ptr r) {
    Int n = sizeOf(l) + sizeOf(r) + 1;
    return Ptr::make(n, std::move(k), std::move(v), std::move(l), std::move(r));
  }
  static const NodeT* minNode(const Ptr& t) {
    const NodeT* p = t.get();
    while (p->left) p = p->left.get();
    return p;
  }
  static const NodeT* maxNode(const Ptr& t) {
    const NodeT* p = t.get();
    while (p->right) p = p->right.get();
    return p;
  }

  // Restores the balance of a node whose sides were balanced before one side changed by a
  // bounded amount.
  static Ptr balance(K k, Lazy<V> v, Ptr l, Ptr r) {
    using detail::map::delta;
    using detail::map::ratio;
    Int sl = sizeOf(l), sr = sizeOf(r);
    if (sl + sr <= 1) return node(std::move(k), std::move(v), std::move(l), std::move(r));
    if (sr > delta * sl) {
      const NodeT& rn = *r;
      if (sizeOf(rn.left) < ratio * sizeOf(rn.right))
        return node(rn.key, rn.value, node(std::move(k), std::move(v), std::move(l), rn.left), rn.right);
      const NodeT& rl = *rn.left;
      return node(rl.key, rl.value, node(std::move(k), std::move(v), std::move(l), rl.left),
                  node(rn.key, rn.value, rl.right, rn.right));
    }
    if (sl > delta * sr) {
      const NodeT& ln = *l;
      if (sizeOf(ln.right) < ratio * sizeOf(ln.left))
        return node(ln.key, ln.value, ln.left, node(std::move(k), std::move(v), ln.right, std::move(r)));
      const NodeT& lr = *ln.right;
      return node(lr.key, lr.value, node(ln.key, ln.value, ln.left, lr.left),
                  node(std::move(k), std::move(v), lr.right, std::move(r)));
    }
    return node(std::move(k), std::move(v), std::move(l), std::move(r));
  }

  static Ptr insertGo(const Ptr& t, const K& k, const Lazy<V>& v) {
    if (!t) return node(k, v, nullptr, nullptr);
    Ordering c = O::compare(k, t->key);
    // The new node will count the sibling: fetch it while the descent goes on.
    __builtin_prefetch(c == Ordering::LT ? t->right.get() : t->left.get(), 1);
    if (c == Ordering::LT) return balance(t->key, t->value, insertGo(t->left, k, v), t->right);
    if (c == Ordering::GT) return balance(t->key, t->value, t->left, insertGo(t->right, k, v));
    return Ptr::make(t->size, k, v, t->left, t->right);
  }

  // ---- updates in place, along a path of nodes nobody else holds ----
  // Each changes the tree t (the caller's) in place where its nodes have a count of one and
  // copies the path from the first shared node down. A throw from a comparison or a key copy
  // leaves t as it was.

  static bool owned(const Ptr& t) { return t->refs.load(std::memory_order_acquire) == 1; }
  static NodeT& mut(const Ptr& t) { return const_cast<NodeT&>(*t); }
  static constexpr bool movesSafely = std::is_nothrow_move_assignable_v<K>;
  // After one side of the owned node t changed by one entry: its size, and the balance
  // restored (a rotation builds new nodes from copies; rare).
  static void settle(Ptr& t) {
    using detail::map::delta;
    NodeT& n = mut(t);
    const Int sl = sizeOf(n.left), sr = sizeOf(n.right);
    n.size = sl + sr + 1;
    if (sl + sr > 1 && (sr > delta * sl || sl > delta * sr)) t = balance(n.key, n.value, n.left, n.right);
  }
  static void insertInPlace(Ptr& t, const K& k, const Lazy<V>& v) {
    if (!t || !movesSafely || !owned(t)) {
      t = insertGo(t, k, v);
      return;
    }
    NodeT& n = mut(t);
    Ordering c = O::compare(k, n.key);
    if (c == Ordering::EQ) {
      K nk(k);
      n.key = std::move(nk);
      n.value = v;
      return;
    }
    insertInPlace(c == Ordering::LT ? n.left : n.right, k, v);
    settle(t);
  }
  static void deleteInPlace(Ptr& t, const K& k) {
    if (!t) return;
    if (!owned(t)) {
      Ptr r = deleteGo(t, k);
      if (!(r == t)) t = std::move(r);
      return;
    }
    NodeT& n = mut(t);
    Ordering c = O::compare(k, n.key);
    if (c == Ordering::EQ) {
      t = glue(n.left, n.right);
      return;
    }
    Ptr& side = c == Ordering::LT ? n.left : n.right;
    const Int before = sizeOf(side);
    deleteInPlace(side, k);
    if (sizeOf(side) != before) settle(t);
  }

  // Removes and returns the smallest (largest) entry.
  static Ptr deleteMin(const Ptr& t, const NodeT*& out) {
    if (!t->left) {
      out = t.get();
      return t->right;
    }
    return balance(t->key, t->value, deleteMin(t->left, out), t->right);
  }
  static Ptr deleteMax(const Ptr& t, const NodeT*& out) {
    if (!t->right) {
      out = t.get();
      return t->left;
    }
    return balance(t->key, t->value, t->left, deleteMax(t->right, out));
  }
  // Joins two balanced siblings (all keys of l below those of r).
  static Ptr glue(const Ptr& l, const Ptr& r) {
    if (!l) return r;
    if (!r) return l;
    const NodeT* m = nullptr;
    if (l->size > r->size) {
      Ptr l2 = deleteMax(l, m);
      return balance(m->key, m->value, std::move(l2), r);
    }
    Ptr r2 = deleteMin(r, m);
    return balance(m->key, m->value, l, std::move(r2));
  }

  static Ptr deleteGo(const Ptr& t, const K& k) {
    if (!t) return t;
    Ordering c = O::compare(k, t->key);
    if (c == Ordering::LT) {
      Ptr l = deleteGo(t->left, k);
      if (l == t->left) return t;
      return balance(t->key, t->value, std::move(l), t->right);
    }
    if (c == Ordering::GT) {
      Ptr r = deleteGo(t->right, k);
      if (r == t->right) return t;
      return balance(t->key, t->value, t->left, std::move(r));
    }
    return glue(t->left, t->right);
  }

  static Ptr insertMin(K k, Lazy<V> v, const Ptr& t) {
    if (!t) return node(std::move(k), std::move(v), nullptr, nullptr);
    return balance(t->key, t->value, insertMin(std::move(k), std::move(v), t->left), t->right);
  }
  static Ptr insertMax(K k, Lazy<V> v, const Ptr& t) {
    if (!t) return node(std::move(k), std::move(v), nullptr, nullptr);
    return balance(t->key, t->value, t->left, insertMax(std::move(k), std::move(v), t->right));
  }

  static Ptr linkGo(K k, Lazy<V> v, const Ptr& l, const Ptr& r) {
    using detail::map::delta;
    if (!l) return insertMin(std::move(k), std::move(v), r);
    if (!r) return insertMax(std::move(k), std::move(v), l);
    if (delta * l->size < r->size)
      return balance(r->key, r->value, linkGo(std::move(k), std::move(v), l, r->left), r->right);
    if (delta * r->size < l->size)
      return balance(l->key, l->value, l->left, linkGo(std::move(k), std::move(v), l->right, r));
    return node(std::move(k), std::move(v), l, r);
  }
  // Joins two trees of any sizes, all keys of l below those of r.
  static Ptr link2(const Ptr& l, const Ptr& r) {
    using detail::map::delta;
    if (!l) return r;
    if (!r) return l;
    if (delta * l->size < r->size) return balance(r->key, r->value, link2(l, r->left), r->right);
    if (delta * r->size < l->size) return balance(l->key, l->value, l->left, link2(l->right, r));
    return glue(l, r);
  }

  static std::pair<Ptr, Ptr> splitGo(const Ptr& t, const K& k, Maybe<Lazy<V>>& found) {
    if (!t) return {nullptr, nullptr};
    Ordering c = O::compare(k, t->key);
    if (c == Ordering::LT) {
      auto [ll, lr] = splitGo(t->left, k, found);
      return {std::move(ll), linkGo(t->key, t->value, lr, t->right)};
    }
    if (c == Ordering::GT) {
      auto [rl, rr] = splitGo(t->right, k, found);
      return {linkGo(t->key, t->value, t->left, rl), std::move(rr)};
    }
    found = t->value;
    return {t->left, t->right};
  }

  template <class W, class F>
  static typename Map<K, W, O>::Ptr mapGo(const Ptr& t, F& f) {
    if (!t) return nullptr;
    auto l = mapGo<W>(t->left, f);
    auto r = mapGo<W>(t->right, f);
    K k = t->key;
    Lazy<V> v = t->value;
    Lazy<W> w = Lazy<W>::defer([f, k, v]() mutable -> W { return f(k, elementArg<F, 1>(v)); });
    return Map<K, W, O>::Ptr::make(t->size, t->key, std::move(w), std::move(l), std::move(r));
  }

  // Built here from a source map with values of type U.
  template <class U, class F>
  static Ptr fromMapMaybe(const typename Map<K, U, O>::Ptr& t, F& f) {
    if (!t) return nullptr;
    Ptr l = fromMapMaybe<U>(t->left, f);
    auto res = f(t->key, t->value.force());
    Ptr r = fromMapMaybe<U>(t->right, f);
    if (!res) return link2(l, r);
    return linkGo(t->key, Lazy<V>(std::move(*res)), l, r);
  }

  template <class A, class B, class F>
  static Ptr interGo(const typename Map<K, A, O>::Ptr& t1, const typename Map<K, B, O>::Ptr& t2, F& f) {
    if (!t1 || !t2) return nullptr;
    Maybe<Lazy<B>> found;
    auto [l2, r2] = Map<K, B, O>::splitGo(t2, t1->key, found);
    Ptr l = interGo<A, B>(t1->left, l2, f);
    Ptr r = interGo<A, B>(t1->right, r2, f);
    if (!found) return link2(l, r);
    K k = t1->key;
    Lazy<A> a = t1->value;
    Lazy<B> b = *found;
    return linkGo(t1->key, Lazy<V>::defer([f, k, a, b]() mutable -> V { return f(k, a.force(), b.force()); }), l, r);
  }

  // f(node) for every node in ascending key order, in a loop.
  template <class F>
  static void forEachNode(const Ptr& t, F f) {
    std::vector<const NodeT*> stack;
    const NodeT* n = t.get();
    while (n || !stack.empty()) {
      for (; n; n = n->left.get()) stack.push_back(n);
      n = stack.back();
      stack.pop_back();
      f(*n);
      n = n->right.get();
    }
  }
  // The same shape with the values bs[i], bs[i + 1], ... in ascending key order.
  template <class B>
  static typename Map<K, B, O>::Ptr rebuildGo(const Ptr& t, const std::vector<B>& bs, std::size_t& i) {
    if (!t) return nullptr;
    auto l = rebuildGo<B>(t->left, bs, i);
    Lazy<B> v(bs[i++]);
    auto r = rebuildGo<B>(t->right, bs, i);
    return Map<K, B, O>::Ptr::make(t->size, t->key, std::move(v), std::move(l), std::move(r));
  }

  // The fold of t's entries onto the deferred z: f(k, v, fold of the larger keys).
  template <class R, class F>
  static Lazy<R> foldrGo(const Ptr& t, F& f, Lazy<R> z) {
    if (!t) return z;
    Ptr self = t;
    Lazy<R> here = Lazy<R>::defer([f, self, z]() mutable -> R {
      Lazy<R> rest = Lazy<R>::defer([f, self, z]() mutable -> R { return foldrGo<R>(self->right, f, z).force(); });
      return f(self->key, elementArg<F, 1>(self->value), rest);
    });
    return foldrGo<R>(t->left, f, std::move(here));
  }

  static List<std::pair<K, V>> listGo(const Ptr& t, List<std::pair<K, V>> rest) {
    using P = std::pair<K, V>;
    if (!t) return rest;
    Ptr self = t;
    List<P> tail = List<P>::lazy([self, rest]() { return listGo(self->right, rest); });
    K k = t->key;
    Lazy<V> v = t->value;
    List<P> here = List<P>::cons(Lazy<P>::defer([k, v]() -> P { return P(k, v.force()); }), std::move(tail));
    return listGo(t->left, std::move(here));
  }

  static bool validGo(const Ptr& t, const K* lo, const K* hi) {
    using detail::map::delta;
    if (!t) return true;
    if (lo && !less(*lo, t->key)) return false;
    if (hi && !less(t->key, *hi)) return false;
    Int sl = sizeOf(t->left), sr = sizeOf(t->right);
    if (t->size != sl + sr + 1) return false;
    if (sl + sr > 1 && (sl > delta * sr || sr > delta * sl)) return false;
    return validGo(t->left, lo, &t->key) && validGo(t->right, &t->key, hi);
  }

  Ptr root_;
};

namespace detail::map {

// The bodies of the operations below, with access to the tree.
template <class K, class V, class C>
struct Ops {
  using M = Map<K, V, C>;
  using Ptr = typename M::Ptr;

  static const Lazy<V>* find(const K& k, const M& m) {
    const auto* t = m.root_.get();
    while (t) {
      Ordering c = C::compare(k, t->key);
      if (c == Ordering::EQ) return &t->value;
      t = c == Ordering::LT ? t->left.get() : t->right.get();
    }
    return nullptr;
  }
  static M insert(const K& k, const Lazy<V>& v, const M& m) { return M(M::insertGo(m.root_, k, v)); }
  static M insert(const K& k, const Lazy<V>& v, M&& m) {
    M::insertInPlace(m.root_, k, v);
    return std::move(m);
  }
  static M remove(const K& k, const M& m) { return M(M::deleteGo(m.root_, k)); }
  static M remove(const K& k, M&& m) {
    M::deleteInPlace(m.root_, k);
    return std::move(m);
  }
  static std::tuple<M, Maybe<Lazy<V>>, M> splitLookup(const K& k, const M& m) {
    Maybe<Lazy<V>> found;
    auto [l, r] = M::splitGo(m.root_, k, found);
    return {M(std::move(l)), std::move(found), M(std::move(r))};
  }
  template <class F>
  static auto mapWithKey(F& f, const M& m) {
    using W = CallResultOf<F, K, Elem<V>>;
    return Map<K, W, C>(M::template mapGo<W>(m.root_, f));
  }
  template <class F>
  static auto mapMaybeWithKey(F& f, const M& m) {
    using R = std::decay_t<std::invoke_result_t<F&, const K&, const V&>>;
    using X = typename R::value_type;
    using W = typename detail::LazyValue<X>::type;
    return Map<K, W, C>(Map<K, W, C>::template fromMapMaybe<V>(m.root_, f));
  }
  template <class B, class F>
  static auto intersectionWithKey(F& f, const M& a, const Map<K, B, C>& b) {
    using W = std::decay_t<std::invoke_result_t<F&, const K&, const V&, const B&>>;
    return Map<K, W, C>(Map<K, W, C>::template interGo<V, B>(a.root_, b.root_, f));
  }
  static List<std::pair<K, V>> toListWithKey(const M& m) { return M::listGo(m.root_, List<std::pair<K, V>>()); }
  template <class R, class F>
  static R foldrWithKey(F& f, Lazy<R> z, const M& m) {
    return M::template foldrGo<R>(m.root_, f, std::move(z)).force();
  }
  template <class F>
  static auto traverseWithKey(F& f, const M& m) {
    using GB = std::decay_t<std::invoke_result_t<F&, const K&, const V&>>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    // f first to last in ascending key order, the effects gathered in a loop, then the same
    // shape rebuilt with the results.
    std::vector<GB> effects;
    effects.reserve(static_cast<std::size_t>(m.size()));
    M::forEachNode(m.root_, [&](const typename M::NodeT& n) { effects.push_back(f(n.key, n.value.force())); });
    typename M::Ptr root = m.root_;
    return Functor<G>::fmap(
        [root](const std::vector<B>& bs) {
          std::size_t i = 0;
          return Map<K, B, C>(M::template rebuildGo<B>(root, bs, i));
        },
        SequenceVector<G>::template run<B>(std::move(effects)));
  }
};

}  // namespace detail::map

// ---- operations ---------------------------------------------------------------------------------
// Free functions, the map last. Keys and values are not deduced, so they convert
// (lookup("a", m) on a map with std::string keys).

// The value stored for k, evaluated; nothing when k is absent. O(log n).
template <class K, class V, class C>
[[nodiscard]] Maybe<V> lookup(const std::type_identity_t<K>& k, const Map<K, V, C>& m) {
  const Lazy<V>* p = detail::map::Ops<K, V, C>::find(k, m);
  if (!p) return Nothing;
  return p->force();
}
// The stored value for k as it is (deferred, not evaluated); nothing when k is absent.
template <class K, class V, class C>
[[nodiscard]] Maybe<Lazy<V>> lookupLazy(const std::type_identity_t<K>& k, const Map<K, V, C>& m) {
  const Lazy<V>* p = detail::map::Ops<K, V, C>::find(k, m);
  if (!p) return Nothing;
  return *p;
}
// Whether k has a value; the value is not evaluated. O(log n).
template <class K, class V, class C>
[[nodiscard]] bool member(const std::type_identity_t<K>& k, const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::find(k, m) != nullptr;
}

// Each update below also takes the map as an rvalue (m = insert(k, v, std::move(m))): the nodes
// only that map holds are then changed in place and the path is copied only from the first node
// someone else holds; a map anyone else still holds is never changed.

// The map with k bound to v (a plain value, or a Lazy that stays deferred), replacing any old
// value and key. O(log n).
template <class K, class V, class C>
[[nodiscard]] Map<K, V, C> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                  const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::insert(k, v, m);
}
template <class K, class V, class C>
[[nodiscard]] Map<K, V, C> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v, Map<K, V, C>&& m) {
  return detail::map::Ops<K, V, C>::insert(k, v, std::move(m));
}
// delete. An absent key gives the same map. O(log n).
template <class K, class V, class C>
[[nodiscard]] Map<K, V, C> remove(const std::type_identity_t<K>& k, const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::remove(k, m);
}
template <class K, class V, class C>
[[nodiscard]] Map<K, V, C> remove(const std::type_identity_t<K>& k, Map<K, V, C>&& m) {
  return detail::map::Ops<K, V, C>::remove(k, std::move(m));
}

// The keys below k, the value at k if any (not evaluated), the keys above k. O(log n).
template <class K, class V, class C>
[[nodiscard]] std::tuple<Map<K, V, C>, Maybe<Lazy<V>>, Map<K, V, C>> splitLookup(const std::type_identity_t<K>& k,
                                                                                 const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::splitLookup(k, m);
}

// Same keys and shape, built at once in O(n); each value f(k, v), deferred until forced (v is
// passed deferred where f takes a Lazy, platform/deferred_args.hpp).
template <class F, class K, class V, class C>
[[nodiscard]] auto mapWithKey(F f, const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::mapWithKey(f, m);
}

// Keeps the keys for which f(k, v) is Just w, with the value w. f runs for every key, in
// ascending order, when the result is built, so every value is evaluated; a returned Lazy stays
// deferred.
template <class F, class K, class V, class C>
[[nodiscard]] auto mapMaybeWithKey(F f, const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::mapMaybeWithKey(f, m);
}

// Keys of both maps; values f(k, a, b), the first map's value first, deferred. Splits b at each
// key of a: O(m log n), m the size of a, n that of b. intersectionWith is the same with f(a, b).
template <class F, class K, class V, class B, class C>
[[nodiscard]] auto intersectionWithKey(F f, const Map<K, V, C>& a, const Map<K, B, C>& b) {
  return detail::map::Ops<K, V, C>::intersectionWithKey(f, a, b);
}
template <class F, class K, class V, class B, class C>
[[nodiscard]] auto intersectionWith(F f, const Map<K, V, C>& a, const Map<K, B, C>& b) {
  auto g = [f = std::move(f)](const K&, const V& x, const B& y) mutable { return f(x, y); };
  return detail::map::Ops<K, V, C>::intersectionWithKey(g, a, b);
}

// The pairs in ascending key order as a lazy list; each pair is deferred.
template <class K, class V, class C>
[[nodiscard]] List<std::pair<K, V>> toListWithKey(const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::toListWithKey(m);
}
// The keys in ascending order; no value is evaluated. O(n).
template <class K, class V, class C>
[[nodiscard]] std::vector<K> keys(const Map<K, V, C>& m) {
  std::vector<K> out;
  out.reserve(static_cast<std::size_t>(m.size()));
  for (auto it = m.begin(); it != m.end(); ++it) out.push_back(it.key());
  return out;
}

// f(k, v, rest) with rest the deferred fold of the larger keys, from the smallest key; z is
// forced only when the fold reaches it. v is passed deferred where f takes a Lazy.
template <class F, class R, class K, class V, class C>
[[nodiscard]] R foldrWithKey(F f, Lazy<R> z, const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::template foldrWithKey<R>(f, std::move(z), m);
}
// Strict, from the smallest key: z = f(z, k, v), in a loop; every value is evaluated.
template <class F, class R, class K, class V, class C>
[[nodiscard]] R foldlWithKey_(F f, R z, const Map<K, V, C>& m) {
  for (const auto& [k, v] : m) z = f(std::move(z), k, v);
  return z;
}

// In the effect context that f returns: the map with each value v of key k replaced by the
// result of f(k, v), same shape; the effects run in ascending key order. f is applied to every
// value (evaluated) at once; the effects combine in a loop.
template <class F, class K, class V, class C>
[[nodiscard]] auto traverseWithKey(F f, const Map<K, V, C>& m) {
  return detail::map::Ops<K, V, C>::traverseWithKey(f, m);
}

// "fromList [(k,v),...]"; in parentheses above precedence 10.
template <class K, class V, class C>
struct Show<Map<K, V, C>> {
  static void showsPrec(int d, const Map<K, V, C>& m, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList ";
      std::vector<std::pair<K, V>> xs(m.begin(), m.end());
      platform::showList(xs.begin(), xs.end(), out);
    });
  }
};

// Deep evaluation: every key, then its value, in ascending key order.
template <class K, class V, class C>
struct NFData<Map<K, V, C>> {
  static void rnf(const Map<K, V, C>& m) {
    for (const auto& [k, v] : m) {
      NFData<K>::rnf(k);
      NFData<V>::rnf(v);
    }
  }
};

// ---- interface tables ---------------------------------------------------------------------------

// Map K (with its key ordering) as a container of its values.
template <class K, class C = Ord<K>>
struct MapF {
  template <class A>
  using apply = Map<K, A, C>;
};
template <class K, class A, class C>
struct Unapply<Map<K, A, C>> {
  using tag = MapF<K, C>;
  using arg = A;
};

// fmap is mapWithKey without the key: each new value the deferred f(v), v passed deferred where
// f takes a Lazy (deferred_args.hpp).
template <class K, class C>
struct Functor<MapF<K, C>> : FunctorDefaults<MapF<K, C>> {
  template <class Fn, class A>
  static Map<K, CallResultOf<Fn, Elem<A>>, C> fmap(Fn f, const Map<K, A, C>& m) {
    return mapWithKey(keyIgnored<K, A>(std::move(f)), m);
  }
};

// The values in ascending key order; foldr's rest is deferred, foldl loops, length and null are
// constant time.
template <class K, class C>
struct Foldable<MapF<K, C>> : FoldableDefaults<MapF<K, C>> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Map<K, A, C>& m) {
    return foldrWithKey([f = std::move(f)](const K&, const A& v, const Lazy<B>& r) mutable { return f(v, r); },
                        std::move(z), m);
  }
  template <class Fn, class B, class A>
  static B foldl_(Fn f, B z, const Map<K, A, C>& m) {
    for (const auto& [k, v] : m) z = f(std::move(z), v);
    return z;
  }
  template <class Fn, class B, class A>
  static B foldl(Fn f, B z, const Map<K, A, C>& m) {
    return foldl_(std::move(f), std::move(z), m);
  }
  template <class A>
  static Int length(const Map<K, A, C>& m) {
    return m.size();
  }
  template <class A>
  static bool null(const Map<K, A, C>& m) {
    return m.empty();
  }
};

// traverseWithKey without the key.
template <class K, class C>
struct Traversable<MapF<K, C>> : TraversableDefaults<MapF<K, C>> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Map<K, A, C>& m) {
    return traverseWithKey([f = std::move(f)](const K&, const A& x) mutable { return f(x); }, m);
  }
};

// ---- indexed tables: the key is the index --------------------------------------------------------
// (Written over the tag's parameter pack so that they do not depend on how the key's ordering is
// carried.)

template <class... P>
struct FunctorWithIndex<MapF<P...>> : FunctorWithIndexDefaults<MapF<P...>> {
  using Index = detail::with_index::FirstOf<P...>;
  // mapWithKey: same keys and shape, each value f(k, v) deferred.
  template <class Fn, class M>
  static auto imap(Fn f, const M& m) {
    return mapWithKey(std::move(f), m);
  }
};

// In ascending key order. ifoldr is foldrWithKey (each rest deferred); the others loop.
template <class... P>
struct FoldableWithIndex<MapF<P...>> : detail::with_index::KeyedFolds<MapF<P...>, detail::with_index::FirstOf<P...>> {};

// traverseWithKey: the effects run in ascending key order; same shape.
template <class... P>
struct TraversableWithIndex<MapF<P...>> : TraversableWithIndexDefaults<MapF<P...>> {
  template <class Fn, class M>
  static auto itraverse(Fn f, const M& m) {
    return traverseWithKey(std::move(f), m);
  }
};

}  // namespace platform
