// The hash map operations: free functions, the map last.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/deferred_args.hpp"
#include "platform/detail/hash_map/ops.hpp"
#include "platform/list.hpp"

namespace platform {

// Free functions, the map last. Key and value parameters are not deduced, so a key or value of
// another type converts (lookup("a", m) on a map with std::string keys). Operations that take a
// key take the key's equality and hashing as their first two template parameters (default:
// Eq<K> and Hashable<K>).

namespace detail::hash_map {
template <class E, class K>
using EqOf = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
template <class H, class K>
using HashOf = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
}  // namespace detail::hash_map

// The value stored for k, evaluated; nothing when k is absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<V> lookup(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  const Lazy<V>* v = find<EqOf<E, K>, K, V>(HashOf<H, K>::hash(k), k, m.root());
  if (!v) return std::nullopt;
  return v->force();
}

// The stored value for k as it is (deferred, not evaluated); nothing when k is absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<Lazy<V>> lookupLazy(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  const Lazy<V>* v = find<EqOf<E, K>, K, V>(HashOf<H, K>::hash(k), k, m.root());
  if (!v) return std::nullopt;
  return *v;
}

// Whether k is present; no value is evaluated or copied.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] bool member(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  return find<EqOf<E, K>, K, V>(HashOf<H, K>::hash(k), k, m.root()) != nullptr;
}

// Every update below has a second form taking the map as an rvalue: nodes that only that map
// holds are then changed in place instead of copied. A map anyone else still holds (a copy, or
// a map sharing the subtree) is never changed.

namespace detail::hash_map {
template <class K, class V>
struct Replace {
  Lazy<V> operator()(const HashMapLeaf<K, V>& n, const HashMapLeaf<K, V>&) const { return n.value; }
};
template <class K, class V, class F>
struct CombineWith {
  F& f;
  Lazy<V> operator()(const HashMapLeaf<K, V>& n, const HashMapLeaf<K, V>& o) const {
    return Lazy<V>(f(n.value.force(), o.value.force()));
  }
};
}  // namespace detail::hash_map

// insert' with the key's hash computed by the caller; the value is evaluated; an existing key's
// value is replaced.
template <class E = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert_(Hash h, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                    const HashMap<K, V>& m) {
  detail::hash_map::Replace<K, V> replace;
  return detail::hash_map::Ops<K, V>::template insert<detail::hash_map::EqOf<E, K>>(h, HashMapLeaf<K, V>{k, Lazy<V>(v)},
                                                                                    m, replace);
}
template <class E = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert_(Hash h, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                    HashMap<K, V>&& m) {
  detail::hash_map::Replace<K, V> replace;
  return detail::hash_map::Ops<K, V>::template insert<detail::hash_map::EqOf<E, K>>(h, HashMapLeaf<K, V>{k, Lazy<V>(v)},
                                                                                    std::move(m), replace);
}

// The map with k bound to v (a plain value, or a Lazy that stays deferred); an existing key's
// value is replaced.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  Replace<K, V> replace;
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, std::move(v)}, m, replace);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   HashMap<K, V>&& m) {
  using namespace detail::hash_map;
  Replace<K, V> replace;
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, std::move(v)}, std::move(m),
                                                replace);
}

// Strict: an existing key's value becomes f(new, old), evaluated.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> insertWith(F f, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                       const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  CombineWith<K, V, F> combine{f};
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, Lazy<V>(v)}, m, combine);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> insertWith(F f, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                       HashMap<K, V>&& m) {
  using namespace detail::hash_map;
  CombineWith<K, V, F> combine{f};
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, Lazy<V>(v)}, std::move(m),
                                                combine);
}

// delete. An absent key leaves the map unchanged (the same nodes).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> remove(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  return Ops<K, V>::template remove<EqOf<E, K>>(HashOf<H, K>::hash(k), k, m);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> remove(const std::type_identity_t<K>& k, HashMap<K, V>&& m) {
  using namespace detail::hash_map;
  return Ops<K, V>::template remove<EqOf<E, K>>(HashOf<H, K>::hash(k), k, std::move(m));
}

// Strict: the new value f(old) is evaluated. An absent key leaves the map unchanged.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> adjust(F f, const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace detail::hash_map;
  return Ops<K, V>::template adjust<EqOf<E, K>>(HashOf<H, K>::hash(k), k, m, f);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> adjust(F f, const std::type_identity_t<K>& k, HashMap<K, V>&& m) {
  using namespace detail::hash_map;
  return Ops<K, V>::template adjust<EqOf<E, K>>(HashOf<H, K>::hash(k), k, std::move(m), f);
}

template <class K, class V>
HashMap<K, V>::HashMap(std::initializer_list<std::pair<K, V>> xs) {
  for (const auto& [k, v] : xs) *this = insert_(Hashable<K>::hash(k), k, v, std::move(*this));
}
template <class K, class V>
template <class E, class H>
HashMap<K, V> HashMap<K, V>::fromList(const List<std::pair<K, V>>& xs) {
  HashMap m;
  for (const auto& [k, v] : xs) m = insert_<E>(detail::hash_map::HashOf<H, K>::hash(k), k, v, std::move(m));
  return m;
}
template <class K, class V>
template <class E, class H>
HashMap<K, V> HashMap<K, V>::fromList(const std::vector<std::pair<K, V>>& xs) {
  HashMap m;
  for (const auto& [k, v] : xs) m = insert_<E>(detail::hash_map::HashOf<H, K>::hash(k), k, v, std::move(m));
  return m;
}

// The number of entries (constant time).
template <class K, class V>
[[nodiscard]] Int size(const HashMap<K, V>& m) {
  return m.size();
}

// The same shape, each value the deferred f(k, v); v is passed deferred where f takes a Lazy
// (platform/deferred_args.hpp).
template <class F, class K, class V>
[[nodiscard]] auto mapWithKey(F f, const HashMap<K, V>& m) -> HashMap<K, CallResultOf<F, K, Elem<V>>> {
  using W = CallResultOf<F, K, Elem<V>>;
  auto g = [&f](Hash, const HashMapLeaf<K, V>& l) {
    return HashMapLeaf<K, W>{
        l.key, Lazy<W>::defer([f, k = l.key, v = l.value]() mutable -> W { return f(k, elementArg<F, 1>(v)); })};
  };
  return detail::hash_map::Make::map<K, W>(detail::hash_map::rebuild<K, V, W>(m.root(), g), m.size());
}

// The entries in node order, as a lazy list of (key, value) pairs, each pair deferred (forcing
// it evaluates the value).
template <class K, class V>
[[nodiscard]] List<std::pair<K, V>> toListWithKey(const HashMap<K, V>& m) {
  using P = std::pair<K, V>;
  std::vector<Lazy<P>> v;
  v.reserve(static_cast<std::size_t>(m.size()));
  m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) {
    v.push_back(Lazy<P>::defer([k = l.key, x = l.value]() -> P { return P(k, x.force()); }));
  });
  List<P> r;
  for (auto it = v.rbegin(); it != v.rend(); ++it) r = List<P>::cons(std::move(*it), std::move(r));
  return r;
}

// foldr over the entries in node order: f(k, v, rest) with the rest deferred; v is passed
// deferred where f takes a Lazy.
template <class F, class B, class K, class V>
[[nodiscard]] B foldrWithKey(F f, Lazy<B> z, const HashMap<K, V>& m) {
  std::vector<std::pair<K, Lazy<V>>> v;
  v.reserve(static_cast<std::size_t>(m.size()));
  m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { v.emplace_back(l.key, l.value); });
  return platform::foldr<std::pair<K, Lazy<V>>, B>(
      [f](const std::pair<K, Lazy<V>>& e, const Lazy<B>& rest) { return f(e.first, elementArg<F, 1>(e.second), rest); },
      std::move(z), fromVector(v));
}

// Strict partial mapping: f(k, v) gives an optional new value, evaluated; the shape restored.
template <class F, class K, class V>
[[nodiscard]] auto mapMaybeWithKey(F f, const HashMap<K, V>& m)
    -> HashMap<K, typename std::decay_t<std::invoke_result_t<F&, const K&, const V&>>::value_type> {
  using W = typename std::decay_t<std::invoke_result_t<F&, const K&, const V&>>::value_type;
  Int kept = 0;
  auto g = [&f, &kept](Hash, const HashMapLeaf<K, V>& l) -> std::optional<HashMapLeaf<K, W>> {
    auto r = f(l.key, l.value.force());
    if (!r) return std::nullopt;
    ++kept;
    return HashMapLeaf<K, W>{l.key, Lazy<W>(std::move(*r))};
  };
  auto root = detail::hash_map::filterMap<K, V, W>(m.root(), g);
  return detail::hash_map::Make::map<K, W>(std::move(root), kept);
}

// Union; for a key in both, the evaluated f(left value, right value). f is called once for
// each key of both maps, which keeps the count.
template <class E = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> unionWithKey(F f, const HashMap<K, V>& a, const HashMap<K, V>& b) {
  using C = typename HashMapNode<K, V>::Child;
  Int common = 0;
  auto g = [&f, &common](const K& k, const V& x, const V& y) {
    auto r = f(k, x, y);
    ++common;
    return r;
  };
  auto root =
      detail::hash_map::Ops<K, V>::template unionAt<detail::hash_map::EqOf<E, K>>(0, C(a.root()), C(b.root()), g);
  return detail::hash_map::Make::map<K, V>(std::move(root).toPtr(), a.size() + b.size() - common);
}
// unionWithKey with f(left value, right value).
template <class E = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> unionWith(F f, const HashMap<K, V>& a, const HashMap<K, V>& b) {
  return unionWithKey<E>([&f](const K&, const V& x, const V& y) { return f(x, y); }, a, b);
}

// Strict intersection: the keys of both, each value the evaluated f(k, a's value, b's value),
// built in a's node order with the stored hashes.
template <class E = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWithKey(F f, const HashMap<K, V>& a, const HashMap<K, W>& b)
    -> HashMap<K, std::decay_t<std::invoke_result_t<F&, const K&, const V&, const W&>>> {
  using EK = detail::hash_map::EqOf<E, K>;
  using R = std::decay_t<std::invoke_result_t<F&, const K&, const V&, const W&>>;
  HashMap<K, R> r;
  a.forEachLeaf([&](Hash h, const HashMapLeaf<K, V>& l) {
    if (const Lazy<W>* y = detail::hash_map::find<EK, K, W>(h, l.key, b.root()))
      r = insert_<EK>(h, l.key, R(f(l.key, l.value.force(), y->force())), std::move(r));
  });
  return r;
}
// intersectionWithKey with f(a's value, b's value).
template <class E = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWith(F f, const HashMap<K, V>& a, const HashMap<K, W>& b) {
  return intersectionWithKey<E>([&f](const K&, const V& x, const W& y) { return f(x, y); }, a, b);
}

}  // namespace platform
