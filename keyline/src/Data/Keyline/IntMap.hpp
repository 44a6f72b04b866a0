// Insertion-ordered hash map, int-map variant.
//
// A Keyline holds an index from each key to its order key and value, an order map from order
// key to the (key, value) record, and the last order key issued. A new key gets the next
// order key from a counter that only grows; delete removes the pair from both structures, so
// there are no holes and no compaction. Every walk follows ascending order key (as signed
// integers), which is insertion order. All operations are pure. Values are deferred; keys are
// plain values, evaluated when hashed.
//
// Operations that take a key take the key's equality and hashing as their first two template
// parameters (default: platform::Eq<K> and platform::Hashable<K>).
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Data/Keyline/Common.hpp>
#include <Data/Keyline/Index.hpp>
#include <Data/Keyline/Order.hpp>
#include <platform/applicative.hpp>
#include <platform/classes.hpp>
#include <platform/error.hpp>
#include <platform/foldable.hpp>
#include <platform/functor.hpp>
#include <platform/lazy.hpp>
#include <platform/list.hpp>
#include <platform/maybe.hpp>
#include <platform/show.hpp>
#include <platform/traversable.hpp>
#include <platform/types.hpp>

namespace Data::Keyline::IntMap {

using platform::Hash;
using platform::Int;
using platform::Lazy;

// The counter of the empty map: the smallest Int. The first key gets this plus 1.
inline constexpr Int emptyOrderKey = std::numeric_limits<Int>::min();

// A key's order key (evaluated) and value (deferred), as the index's record holds them.
template <class V>
struct Entry {
  Int orderKey;
  Lazy<V> value;
};

namespace detail {
using Data::Keyline::detail::KeyIndex;

[[noreturn]] void keyNotFound();
[[noreturn]] void counterExhausted();
[[noreturn]] void traversalOrderKeyMissing();

using Data::Keyline::detail::byMembershipBody;
using Data::Keyline::detail::EqOf;
using Data::Keyline::detail::findIn;
using Data::Keyline::detail::foldlBody;
using Data::Keyline::detail::foldlWithKeyBody;
using Data::Keyline::detail::fromListWithBody;
using Data::Keyline::detail::HashOf;
using Data::Keyline::detail::intersectionWithBody;
using Data::Keyline::detail::PairsOf;
using Data::Keyline::detail::toLazy;
using Data::Keyline::detail::unionsBody;
using Data::Keyline::detail::unionWithBody;
using Data::Keyline::detail::uniteBody;
using Data::Keyline::detail::Unlazy;
template <class EK, class HK, class K, class V>
struct Builder;
}  // namespace detail

// The map: keyIndex, orderMap and lastOrderKey, all built when the map is built.
// Invariants kept by every operation:
//  1. keyIndex holds k with Entry{i, v} exactly when orderMap holds i with (k, v), the same value;
//  2. order keys are distinct, above the smallest Int and at most lastOrderKey;
//  3. ascending order keys follow the order keys were first placed since the last rebuild;
//  4. delete leaves lastOrderKey unchanged, so no order key is issued twice along one history.
template <class K, class V>
class Keyline {
 public:
  using key_type = K;
  using mapped_type = V;
  using Index = detail::KeyIndex<K, V>;
  // The order map (Order.hpp): order key to a plain (key, value) record, whose value is the very
  // handle the index's record holds.
  using Order = detail::OrderArray<K, V>;
  using Pair = typename Order::Pair;

  Keyline() = default;
  // A map from its three fields; the caller keeps the invariants above.
  Keyline(Index keyIndex, Order orderMap, Int lastOrderKey)
      : keyIndex_(std::move(keyIndex)), orderMap_(std::move(orderMap)), lastOrderKey_(lastOrderKey) {}

  const Index& keyIndex() const { return keyIndex_; }
  const Order& orderMap() const { return orderMap_; }
  Int lastOrderKey() const { return lastOrderKey_; }

  // The number of keys (the order map's size, kept in its root), and whether there is none.
  [[nodiscard]] Int size() const { return orderMap_.size(); }
  [[nodiscard]] bool empty() const { return keyIndex_.empty(); }

  // Walks the pairs in ascending order key, a leaf of records at a time; *it is a pair of
  // references (key, forced value). A forward iterator (its legacy category is input, as its
  // reference is a pair), valid while the map (or a copy) lives; two iterators over one map are
  // equal at the same order key, or both at the end.
  class const_iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<const K&, const V&>;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;

    const_iterator() = default;
    explicit const_iterator(const Order& o) : it_(o.begin()) {}
    value_type operator*() const { return value_type(pair().first, pair().second.force()); }
    // The stored pair, its value not forced; its key and stored value.
    const Pair& pair() const { return *it_; }
    const K& key() const { return pair().first; }
    const Lazy<V>& value() const { return pair().second; }
    Int orderKey() const { return it_.orderKey(); }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    typename Order::iterator it_;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return const_iterator(orderMap()); }
  const_iterator end() const { return const_iterator(); }

 private:
  template <class, class, class, class>
  friend struct detail::Builder;

  Index keyIndex_;
  Order orderMap_;
  Int lastOrderKey_ = emptyOrderKey;
};

namespace detail {

// Builds a map by key: the index, the order map and the counter.
template <class EK, class HK, class K, class V>
struct Builder {
  using Index = KeyIndex<K, V>;
  using Order = OrderArray<K, V>;
  using Rec = typename Index::Record;
  Index index;
  Order order;
  Int last = emptyOrderKey;

  Builder() = default;
  explicit Builder(const Keyline<K, V>& m) : index(m.keyIndex_), order(m.orderMap_), last(m.lastOrderKey_) {}
  // Takes m's structures: the nodes that m alone holds change in place.
  explicit Builder(Keyline<K, V>&& m)
      : index(std::move(m.keyIndex_)), order(std::move(m.orderMap_)), last(m.lastOrderKey_) {}

  const Rec* find(Hash h, const K& k) const { return index.template find<EK>(h, k); }
  Int next() {
    if (last == std::numeric_limits<Int>::max()) counterExhausted();
    return ++last;
  }
  void place(Hash h, const K& k, Int i, Lazy<V> v) {
    index.template put<EK>(h, k, i, v);
    order.set(i, k, std::move(v));
  }
  void insert(const K& k, Lazy<V> v) {
    const Hash h = HK::hash(k);
    const Rec* e = find(h, k);
    place(h, k, e ? e->position : next(), std::move(v));
  }
  void insertNew(const K& k, const Lazy<V>& v) {
    const Hash h = HK::hash(k);
    if (!find(h, k)) place(h, k, next(), v);
  }
  // A present key with old value u gets the one deferred value f(v, u).
  template <class F>
  void insertWith(const F& f, const K& k, Lazy<V> v) {
    const Hash h = HK::hash(k);
    const Rec* e = find(h, k);
    if (!e) return place(h, k, next(), std::move(v));
    const Int i = e->position;
    place(h, k, i, Lazy<V>::defer([f, v, u = e->value]() -> V { return f(v.force(), u.force()); }));
  }
  Keyline<K, V> finish() { return Keyline<K, V>(std::move(index), std::move(order), last); }
};

}  // namespace detail

// ---- Construction, updates, queries ------------------------------------------------------------

// The empty map: no keys, lastOrderKey the smallest Int.
template <class K, class V>
[[nodiscard]] Keyline<K, V> empty() {
  return Keyline<K, V>();
}

// insert, pair by pair from the empty map: each distinct key at its first occurrence's
// position with its last value; order keys from the smallest Int plus 1.
template <class E = void, class H = void, class R>
[[nodiscard]] auto fromList(const R& xs) {
  using K = typename detail::PairsOf<R>::K;
  using V = typename detail::PairsOf<R>::V;
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  for (const auto& p : xs) b.insert(p.first, detail::toLazy(p.second));
  return b.finish();
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> fromList(std::initializer_list<std::pair<K, V>> xs) {
  return fromList<E, H, std::initializer_list<std::pair<K, V>>>(xs);
}

// insertWith f, pair by pair from the empty map: occurrences a, b, c give f(c, f(b, a)).
template <class E = void, class H = void, class F, class R>
[[nodiscard]] auto fromListWith(F f, const R& xs) {
  using K = typename detail::PairsOf<R>::K;
  using V = typename detail::PairsOf<R>::V;
  // One shared copy of f for every combined key.
  return detail::fromListWithBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>>(std::move(f), xs);
}

// The map of one key (order key the smallest Int plus 1, also lastOrderKey), its value deferred
// or given.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> singleton(K k, Lazy<V> v) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  b.insert(k, std::move(v));
  return b.finish();
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> singleton(K k, V v) {
  return singleton<E, H, K, V>(std::move(k), Lazy<V>(std::move(v)));
}

namespace detail {
template <class E, class H, class M, class K, class V>
Keyline<K, V> insertIn(const K& k, Lazy<V> v, M&& m) {
  Builder<EqOf<E, K>, HashOf<H, K>, K, V> b(std::forward<M>(m));
  b.insert(k, std::move(v));
  return b.finish();
}
template <class E, class H, class F, class M, class K, class V>
Keyline<K, V> insertWithIn(F f, const K& k, Lazy<V> v, M&& m) {
  Builder<EqOf<E, K>, HashOf<H, K>, K, V> b(std::forward<M>(m));
  b.insertWith(f, k, std::move(v));
  return b.finish();
}
template <class E, class H, class M, class K, class V>
Keyline<K, V> removeIn(const K& k, M&& m) {
  using EK = EqOf<E, K>;
  const Hash h = HashOf<H, K>::hash(k);
  const auto* e = m.keyIndex().template find<EK>(h, k);
  if (!e) return Keyline<K, V>(std::forward<M>(m));
  const Int i = e->position;
  Builder<EK, HashOf<H, K>, K, V> b(std::forward<M>(m));
  b.index.template erase<EK>(h, k);
  b.order.erase(i);
  return b.finish();
}
template <class E, class H, class F, class M, class K, class V>
Keyline<K, V> adjustIn(F f, const K& k, M&& m) {
  using EK = EqOf<E, K>;
  const Hash h = HashOf<H, K>::hash(k);
  const auto* e = m.keyIndex().template find<EK>(h, k);
  if (!e) return Keyline<K, V>(std::forward<M>(m));
  const Int i = e->position;
  Lazy<V> w = Lazy<V>::defer([f = std::move(f), x = e->value]() -> V { return f(x.force()); });
  Builder<EK, HashOf<H, K>, K, V> b(std::forward<M>(m));
  b.place(h, k, i, std::move(w));
  return b.finish();
}
}  // namespace detail

// A present key keeps its order key and takes the value; a new key gets lastOrderKey + 1. A
// map whose counter is the largest Int cannot take a new key: fatal error. The rvalue form
// (m = insert(k, v, std::move(m))) changes in place the nodes that m alone holds.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   const Keyline<K, V>& m) {
  return detail::insertIn<E, H, const Keyline<K, V>&, K, V>(k, std::move(v), m);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   Keyline<K, V>&& m) {
  return detail::insertIn<E, H, Keyline<K, V>, K, V>(k, std::move(v), std::move(m));
}

// As insert; a present key's value becomes f(new, old), applied once when first used.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> insertWith(F f, const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                       const Keyline<K, V>& m) {
  return detail::insertWithIn<E, H, F, const Keyline<K, V>&, K, V>(std::move(f), k, std::move(v), m);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> insertWith(F f, const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                       Keyline<K, V>&& m) {
  return detail::insertWithIn<E, H, F, Keyline<K, V>, K, V>(std::move(f), k, std::move(v), std::move(m));
}

// The map without the key, from both structures; the counter stays. The rvalue form changes in
// place the nodes that m alone holds.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> remove(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return detail::removeIn<E, H, const Keyline<K, V>&, K, V>(k, m);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> remove(const std::type_identity_t<K>& k, Keyline<K, V>&& m) {
  return detail::removeIn<E, H, Keyline<K, V>, K, V>(k, std::move(m));
}

// A present key's value v replaced by f(v), one deferred value for both structures.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> adjust(F f, const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return detail::adjustIn<E, H, F, const Keyline<K, V>&, K, V>(std::move(f), k, m);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> adjust(F f, const std::type_identity_t<K>& k, Keyline<K, V>&& m) {
  return detail::adjustIn<E, H, F, Keyline<K, V>, K, V>(std::move(f), k, std::move(m));
}

// The value of k, evaluated here (what its computation throws is thrown); nothing when k is
// absent. One index lookup. lookupLazy leaves the value unevaluated.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<V> lookup(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return Data::Keyline::detail::lookupBody<E, H>(k, m);
}
// The stored value of k as it is (deferred, not evaluated); nothing when k is absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<Lazy<V>> lookupLazy(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return Data::Keyline::detail::lookupLazyBody<E, H>(k, m);
}
// Whether k is present; nothing is evaluated.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] bool member(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return detail::findIn<E, H>(m, k) != nullptr;
}
// The value of k, or def when k is absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] V lookupDefault(const std::type_identity_t<V>& def, const std::type_identity_t<K>& k,
                              const Keyline<K, V>& m) {
  return Data::Keyline::detail::lookupDefaultBody<E, H>(def, k, m);
}
// (!): the fatal error "Data.Keyline.IntMap.(!): key not found" when absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] const V& at(const Keyline<K, V>& m, const std::type_identity_t<K>& k) {
  return Data::Keyline::detail::atBody<E, H>(m, k, [] { detail::keyNotFound(); });
}
// Whether the map has no key.
template <class K, class V>
[[nodiscard]] bool null(const Keyline<K, V>& m) {
  return m.empty();
}
// The number of keys.
template <class K, class V>
[[nodiscard]] Int size(const Keyline<K, V>& m) {
  return m.size();
}

// ---- Bulk operations ---------------------------------------------------------------------------

namespace detail {
template <class E, class H, class F, class M, class K, class V>
Keyline<K, V> unionWithIn(F f, M&& m1, const Keyline<K, V>& m2) {
  return unionWithBody<Builder<EqOf<E, K>, HashOf<H, K>, K, V>>(std::move(f), std::forward<M>(m1), m2);
}
template <class E, class H, class M, class K, class V>
Keyline<K, V> uniteIn(M&& m1, const Keyline<K, V>& m2) {
  return uniteBody<Builder<EqOf<E, K>, HashOf<H, K>, K, V>>(std::forward<M>(m1), m2);
}
}  // namespace detail

// m1 with m2's pairs added in m2's order, keeping m1's order keys and counter: a shared key
// gets f(m1's value, m2's value), applied when first used (each deferred value holds a shared
// copy of f); a new key the next order key. The rvalue form takes m1's structures.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> unionWith(F f, const Keyline<K, V>& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::unionWithIn<E, H, F, const Keyline<K, V>&, K, V>(std::move(f), m1, m2);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> unionWith(F f, Keyline<K, V>&& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::unionWithIn<E, H, F, Keyline<K, V>, K, V>(std::move(f), std::move(m1), m2);
}
// union: shared keys keep m1's value (and its structures). The rvalue form takes m1's structures.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> unite(const Keyline<K, V>& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::uniteIn<E, H, const Keyline<K, V>&, K, V>(m1, m2);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> unite(Keyline<K, V>&& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::uniteIn<E, H, Keyline<K, V>, K, V>(std::move(m1), m2);
}
// A left fold of unite from the empty map: rebuilt, order keys from the smallest Int plus 1.
template <class E = void, class H = void, class R>
[[nodiscard]] auto unions(const R& ms) {
  using M = std::decay_t<decltype(*std::begin(ms))>;
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  return detail::unionsBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>>(ms);
}

// Rebuilt from the empty map in m1's order: m1's pairs whose key is not in m2.
template <class E = void, class H = void, class K, class V, class W>
[[nodiscard]] Keyline<K, V> difference(const Keyline<K, V>& m1, const Keyline<K, W>& m2) {
  return detail::byMembershipBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>, false, E, H>(m1, m2);
}
// Rebuilt in m1's order: m1's pairs whose key is in m2, with m1's values.
template <class E = void, class H = void, class K, class V, class W>
[[nodiscard]] Keyline<K, V> intersection(const Keyline<K, V>& m1, const Keyline<K, W>& m2) {
  return detail::byMembershipBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>, true, E, H>(m1, m2);
}
// Rebuilt in m1's order: shared keys with the deferred value f(m1's value, m2's value).
template <class E = void, class H = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWith(F f, const Keyline<K, V>& m1, const Keyline<K, W>& m2)
    -> Keyline<K, std::decay_t<std::invoke_result_t<F&, const V&, const W&>>> {
  using U = std::decay_t<std::invoke_result_t<F&, const V&, const W&>>;
  return detail::intersectionWithBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, U>, E, H>(
      m1, m2, [&f](const Lazy<V>& x, const Lazy<W>& y) {
        return Lazy<U>::defer([f, x, y]() -> U { return f(x.force(), y.force()); });
      });
}

// fromList of the pairs (k, v) with p(k, v): fresh order keys; p runs when this is called.
template <class E = void, class H = void, class P, class K, class V>
[[nodiscard]] Keyline<K, V> filterWithKey(P p, const Keyline<K, V>& m) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  for (auto it = m.begin(); it != m.end(); ++it)
    if (p(it.pair().first, it.pair().second.force())) b.insert(it.pair().first, it.pair().second);
  return b.finish();
}
// filterWithKey on the values alone.
template <class E = void, class H = void, class P, class K, class V>
[[nodiscard]] Keyline<K, V> filter(P p, const Keyline<K, V>& m) {
  return filterWithKey<E, H>([&p](const K&, const V& v) { return p(v); }, m);
}

// Each value v of key k replaced by f(k, v); order keys, shapes and counter stay. The order map
// and the index each get their own deferred f(k, v) per key, so f may run once on each path
// (listings and folds; lookups). One copy of f is shared. v is passed deferred where f takes a
// Lazy (platform/deferred_args.hpp).
template <class F, class K, class V>
[[nodiscard]] auto mapWithKey(F f, const Keyline<K, V>& m)
    -> Keyline<K, platform::CallResultOf<F, K, platform::Elem<V>>> {
  using W = platform::CallResultOf<F, K, platform::Elem<V>>;
  using PW = std::pair<K, Lazy<W>>;
  auto fp = std::make_shared<const F>(std::move(f));
  // The same order map shape: (k, v) becomes (k, f(k, v) deferred).
  auto each = [&fp](Int, const std::pair<K, Lazy<V>>& p) {
    return PW(p.first, Lazy<W>::defer(
                           [fp, k = p.first, v = p.second]() -> W { return (*fp)(k, platform::elementArg<F, 1>(v)); }));
  };
  auto order = m.orderMap().template mapPairs<W>(each);
  // The index rebuilt node by node: each record's value becomes f(k, v) deferred.
  auto index = m.keyIndex().template withValues<W>([&fp](const auto& r) {
    return Lazy<W>::defer([fp, k = r.key, v = r.value]() -> W { return (*fp)(k, platform::elementArg<F, 1>(v)); });
  });
  return Keyline<K, W>(std::move(index), std::move(order), m.lastOrderKey());
}
// mapWithKey on the values alone (v deferred where f takes a Lazy).
template <class F, class K, class V>
[[nodiscard]] auto map(F f, const Keyline<K, V>& m) {
  return mapWithKey(platform::keyIgnored<K, V>(std::move(f)), m);
}

// The pairs in ascending order key, produced on demand (each pair deferred); each cell walks
// one step further when first used.
template <class K, class V>
[[nodiscard]] platform::List<std::pair<K, V>> toList(const Keyline<K, V>& m) {
  return Data::Keyline::detail::pairsList(m);
}
// The keys, and the values (each the stored deferred value), in ascending order key, on demand.
template <class K, class V>
[[nodiscard]] platform::List<K> keys(const Keyline<K, V>& m) {
  return Data::Keyline::detail::keysList(m);
}
template <class K, class V>
[[nodiscard]] platform::List<V> elems(const Keyline<K, V>& m) {
  return Data::Keyline::detail::elemsList(m);
}

// ---- Folds and traversals ----------------------------------------------------------------------

// Strict left folds in ascending order key: f(acc, v) and f(acc, k, v).
template <class F, class B, class K, class V>
[[nodiscard]] B foldl_(F f, B z, const Keyline<K, V>& m) {
  return detail::foldlBody(f, std::move(z), m);
}
template <class F, class B, class K, class V>
[[nodiscard]] B foldlWithKey_(F f, B z, const Keyline<K, V>& m) {
  return detail::foldlWithKeyBody(f, std::move(z), m);
}
// f(v, rest) in ascending order key, rest a Lazy<B>.
template <class F, class Z, class K, class V>
[[nodiscard]] auto foldr(F f, Z z, const Keyline<K, V>& m) {
  return Data::Keyline::detail::foldrBody(std::move(f), std::move(z), m);
}
// f(k, v, rest) in ascending order key, rest a Lazy<B>.
template <class F, class Z, class K, class V>
[[nodiscard]] auto foldrWithKey(F f, Z z, const Keyline<K, V>& m) {
  return Data::Keyline::detail::foldrWithKeyBody(std::move(f), std::move(z), m);
}

// In the effect context f returns: f(k, v) in ascending order key; the result keeps the order
// keys and counter, and its index reads each value from the resulting order map.
template <class F, class K, class V>
[[nodiscard]] auto traverseWithKey(F f, const Keyline<K, V>& m) {
  using GB = platform::ResultOf<F, K, V>;
  using G = platform::TagOf<GB>;
  using B = platform::ArgOf<GB>;
  using PV = std::pair<Int, const std::pair<K, Lazy<V>>*>;  // order key and record
  using PB = std::pair<Int, std::pair<K, B>>;
  auto step = [&f](const PV& p) {
    return platform::Functor<G>::fmap(
        [i = p.first, k = p.second->first](const B& r) {
          return PB(i, {k, r});
        },
        f(p.second->first, p.second->second.force()));
  };
  auto gathered = platform::detail::traversable::effectsInOrder<PV>(step, [&m](auto visit) {
    for (auto it = m.orderMap().begin(); !it.atEnd(); ++it) visit(PV(it.orderKey(), &*it));
  });
  return platform::Functor<G>::fmap(
      [index = m.keyIndex(), last = m.lastOrderKey()](const std::vector<PB>& ps) {
        detail::OrderArray<K, B> o;
        for (const auto& p : ps) o.set(p.first, p.second.first, Lazy<B>(p.second.second));
        auto h = index.template withValues<B>([&o](const auto& r) {
          return Lazy<B>::defer([o, i = r.position]() -> B {
            const auto* p = o.find(i);
            if (!p) detail::traversalOrderKeyMissing();
            return p->second.force();
          });
        });
        return Keyline<K, B>(std::move(h), std::move(o), last);
      },
      gathered);
}

}  // namespace Data::Keyline::IntMap

// ---- Interface tables ------------------------------------------------------------------------

namespace platform {

template <class K>
struct KeylineIntMapF {
  template <class V>
  using apply = Data::Keyline::IntMap::Keyline<K, V>;
};
template <class K, class V>
struct Unapply<Data::Keyline::IntMap::Keyline<K, V>> {
  using tag = KeylineIntMapF<K>;
  using arg = V;
};

template <class K>
struct Functor<KeylineIntMapF<K>> : FunctorDefaults<KeylineIntMapF<K>> {
  template <class F, class V>
  static auto fmap(F f, const Data::Keyline::IntMap::Keyline<K, V>& m) {
    return Data::Keyline::IntMap::map(std::move(f), m);
  }
};

// The values in ascending order key; maximum keeps the first of several greatest values.
template <class K>
struct Foldable<KeylineIntMapF<K>> : Data::Keyline::detail::FoldableBody<KeylineIntMapF<K>> {};

template <class K>
struct Traversable<KeylineIntMapF<K>> : TraversableDefaults<KeylineIntMapF<K>> {
  template <class F, class V>
  static auto traverse(F f, const Data::Keyline::IntMap::Keyline<K, V>& m) {
    return Data::Keyline::IntMap::traverseWithKey([f](const K&, const V& v) { return f(v); }, m);
  }
};

template <class V>
struct Show<Data::Keyline::IntMap::Entry<V>> {
  static void showsPrec(int d, const Data::Keyline::IntMap::Entry<V>& e, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "Entry ";
      Show<Int>::showsPrec(11, e.orderKey, out);
      out += ' ';
      Show<V>::showsPrec(11, e.value.force(), out);
    });
  }
};

// "fromList [(k,v),...]" in ascending order key; in parentheses above precedence 10.
template <class K, class V>
struct Show<Data::Keyline::IntMap::Keyline<K, V>> {
  static void showsPrec(int d, const Data::Keyline::IntMap::Keyline<K, V>& m, std::string& out) {
    Data::Keyline::detail::showBody(d, m, out);
  }
};

template <class V>
struct NFData<Data::Keyline::IntMap::Entry<V>> {
  static void rnf(const Data::Keyline::IntMap::Entry<V>& e) { NFData<V>::rnf(e.value.force()); }
};

// The index first (keys, then entries), then the order map's pairs (key, then value).
template <class K, class V>
struct NFData<Data::Keyline::IntMap::Keyline<K, V>> {
  static void rnf(const Data::Keyline::IntMap::Keyline<K, V>& m) {
    m.keyIndex().forEach([](const auto& r) {
      NFData<K>::rnf(r.key);
      NFData<V>::rnf(r.value.force());
    });
    for (auto it = m.begin(); it != m.end(); ++it) {
      NFData<K>::rnf(it.pair().first);
      NFData<V>::rnf(it.pair().second.force());
    }
  }
};

}  // namespace platform
