// Insertion-ordered hash map, sequence variant.
//
// A Keyline holds a hash map from each live key to its Entry (slot position and value) and a
// sequence of slots in the order keys were first placed. Deleting a key leaves a hole in its
// slot; delete compacts the slots when, before the delete, live slots make up at most half of
// them. Every walk (listings, folds, traversals, text form) follows slot order and skips holes.
// All operations are pure: they return new maps and leave their arguments unchanged. Values are
// deferred; keys are plain values, evaluated when hashed.
//
// Operations that take a key take the key's equality and hashing as their first two template
// parameters (default: platform::Eq<K> and platform::Hashable<K>).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <platform/applicative.hpp>
#include <platform/classes.hpp>
#include <platform/error.hpp>
#include <platform/foldable.hpp>
#include <platform/functor.hpp>
#include <platform/hash_map.hpp>
#include <platform/lazy.hpp>
#include <platform/list.hpp>
#include <platform/maybe.hpp>
#include <platform/seq.hpp>
#include <platform/show.hpp>
#include <platform/traversable.hpp>
#include <platform/types.hpp>

namespace Data::Keyline::Seq {

using platform::Hash;
using platform::Int;
using platform::Lazy;

// A live key's record in the index: its slot position (evaluated) and its value (deferred).
template <class V>
struct Entry {
  Int position;
  Lazy<V> value;
};

// One slot: NothingPair (the hole a deleted key leaves) or JustPair (a key and its value).
template <class K, class V>
class MaybePair {
 public:
  // A hole; a live slot with k and v (v left deferred).
  static MaybePair NothingPair() { return MaybePair(); }
  static MaybePair JustPair(K k, Lazy<V> v) { return MaybePair(std::move(k), std::move(v)); }

  bool isJust() const { return pair_.has_value(); }
  bool isNothing() const { return !pair_; }
  // JustPair only: on a NothingPair there is no key or value to read (unchecked).
  const K& key() const { return pair_->first; }
  const Lazy<V>& value() const { return pair_->second; }

 private:
  MaybePair() = default;
  MaybePair(K k, Lazy<V> v) : pair_(std::in_place, std::move(k), std::move(v)) {}
  std::optional<std::pair<K, Lazy<V>>> pair_;
};

// The same, with the types named.
template <class K, class V>
MaybePair<K, V> NothingPair() {
  return MaybePair<K, V>::NothingPair();
}
template <class K, class V>
MaybePair<K, V> JustPair(K k, Lazy<V> v) {
  return MaybePair<K, V>::JustPair(std::move(k), std::move(v));
}

namespace detail {
// The platform container calls this library makes, in one place.
template <class T>
Int slotCount(const platform::Seq<T>& s) {
  return s.size();
}
template <class T>
platform::Seq<T> snocSlot(const platform::Seq<T>& s, std::type_identity_t<Lazy<T>> x) {
  return platform::snoc(s, std::move(x));
}
template <class T>
platform::Seq<T> setSlot(Int i, std::type_identity_t<Lazy<T>> x, const platform::Seq<T>& s) {
  return platform::update(i, std::move(x), s);
}
template <class T>
const T& slotAt(const platform::Seq<T>& s, Int i) {
  return platform::index(s, i);
}
template <class K, class V>
bool indexEmpty(const platform::HashMap<K, V>& h) {
  return h.empty();
}

// The raisers live in the library, which knows its package and version.
[[noreturn]] void keyNotFound();
[[noreturn]] void invariantViolated();
[[noreturn]] void fromListKeyMissing();
[[noreturn]] void insertWithKeyMissing();
[[noreturn]] void traversalSlotNotJust();

template <class E, class K>
using EqOf = std::conditional_t<std::is_void_v<E>, platform::Eq<K>, E>;
template <class H, class K>
using HashOf = std::conditional_t<std::is_void_v<H>, platform::Hashable<K>, H>;

template <class T>
struct Unlazy {
  using type = T;
};
template <class T>
struct Unlazy<Lazy<T>> {
  using type = T;
};
template <class T>
Lazy<typename Unlazy<std::decay_t<T>>::type> toLazy(T&& x) {
  return Lazy<typename Unlazy<std::decay_t<T>>::type>(std::forward<T>(x));
}
}  // namespace detail

// The map: keyIndex (deferred), slots (deferred) and liveCount (evaluated when built).
// Invariants kept by every operation:
//  1. keyIndex holds k with Entry{i, v} exactly when slot i is JustPair(k, v), the same value;
//  2. no key occurs in two live slots;
//  3. liveCount is the number of keys in keyIndex and of JustPair slots; the others are holes;
//  4. live slots are in the order their keys were first placed;
//  5. after a delete that leaves holes in place, liveCount is at least half the slot count.
template <class K, class V>
class Keyline {
 public:
  using key_type = K;
  using mapped_type = V;
  using Index = platform::HashMap<K, Entry<V>>;
  using Slots = platform::Seq<MaybePair<K, V>>;

  // The empty map.
  Keyline() : keyIndex_(Index()), slots_(Slots()), liveCount_(0) {}
  // A map from its three fields; the caller keeps the invariants above.
  Keyline(Lazy<Index> keyIndex, Lazy<Slots> slots, Int liveCount)
      : keyIndex_(std::move(keyIndex)), slots_(std::move(slots)), liveCount_(liveCount) {}

  // The fields; keyIndex and slots are forced on first use.
  const Index& keyIndex() const { return keyIndex_.force(); }
  const Slots& slots() const { return slots_.force(); }
  Int liveCount() const { return liveCount_; }

  // The number of keys, in constant time.
  Int size() const { return liveCount_; }
  // True when there are no keys (a map whose slots are all holes is empty); constant time.
  bool empty() const { return detail::indexEmpty(keyIndex()); }

  // Walks the live pairs in slot order; *it is a pair of references (key, forced value). A
  // forward iterator (its legacy category is input, as its reference is a pair).
  class const_iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<const K&, const V&>;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;

    const_iterator() = default;
    explicit const_iterator(const Slots& s) : it_(s.begin()) { settle(); }
    value_type operator*() const {
      const MaybePair<K, V>& p = *it_;
      return value_type(p.key(), p.value().force());
    }
    // The slot, its value not forced.
    const MaybePair<K, V>& slot() const { return *it_; }
    const_iterator& operator++() {
      ++it_;
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    void settle() {
      while (it_ != typename Slots::iterator() && it_->isNothing()) ++it_;
    }
    typename Slots::iterator it_;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return const_iterator(slots()); }
  const_iterator end() const { return const_iterator(); }

 private:
  Lazy<Index> keyIndex_;
  Lazy<Slots> slots_;
  Int liveCount_;
};

namespace detail {

// Builds a map in place: an index, the slots and the count, updated by key.
template <class EK, class HK, class K, class V>
struct Builder {
  using Index = platform::HashMap<K, Entry<V>>;
  using Slots = platform::Seq<MaybePair<K, V>>;
  Index index;
  Slots slots;
  Int count = 0;

  Builder() = default;
  explicit Builder(const Keyline<K, V>& m) : index(m.keyIndex()), slots(m.slots()), count(m.liveCount()) {}

  const Lazy<Entry<V>>* find(Hash h, const K& k) const {
    return platform::detail::hash_map::find<EK, K, Entry<V>>(h, k, index.root());
  }
  // insert: a new key goes after every slot, a present key keeps its slot.
  void insert(const K& k, Lazy<V> v) {
    const Hash h = HK::hash(k);
    const Lazy<Entry<V>>* e = find(h, k);
    if (!e) {
      const Int at = slotCount(slots);
      index = platform::insert_<EK>(h, k, Entry<V>{at, v}, std::move(index));
      slots = snocSlot(slots, JustPair<K, V>(k, std::move(v)));
      ++count;
    } else {
      const Int at = e->force().position;
      index = platform::insert_<EK>(h, k, Entry<V>{at, v}, std::move(index));
      slots = setSlot(at, JustPair<K, V>(k, std::move(v)), slots);
    }
  }
  // Only a key not present yet.
  void insertNew(const K& k, const Lazy<V>& v) {
    const Hash h = HK::hash(k);
    if (find(h, k)) return;
    const Int at = slotCount(slots);
    index = platform::insert_<EK>(h, k, Entry<V>{at, v}, std::move(index));
    slots = snocSlot(slots, JustPair<K, V>(k, v));
    ++count;
  }
  // insertWith: a present key gets f(new, old), deferred, in its slot.
  template <class F>
  void insertWith(const F& f, const K& k, Lazy<V> v) {
    const Int len = slotCount(slots);
    auto combine = [&f](const Entry<V>& nw, const Entry<V>& old) {
      return Entry<V>{old.position, Lazy<V>::defer([f, x = nw.value, y = old.value]() -> V {
                        return f(x.force(), y.force());
                      })};
    };
    index = platform::insertWith<EK, HK>(combine, k, Entry<V>{len, std::move(v)}, std::move(index));
    const Lazy<Entry<V>>* e = find(HK::hash(k), k);
    if (!e) insertWithKeyMissing();
    const Entry<V>& en = e->force();
    if (en.position == len) {
      slots = snocSlot(slots, JustPair<K, V>(k, en.value));
      ++count;
    } else {
      slots = setSlot(en.position, JustPair<K, V>(k, en.value), slots);
    }
  }
  Keyline<K, V> finish() { return Keyline<K, V>(std::move(index), std::move(slots), count); }
};

// fromList of pairs given as (key, deferred value), in order: one pass when no key repeats,
// else a collapsing pass over the slots.
template <class EK, class HK, class K, class V>
Keyline<K, V> fromPairs(const std::vector<std::pair<K, Lazy<V>>>& xs) {
  using Index = platform::HashMap<K, Entry<V>>;
  using Slots = platform::Seq<MaybePair<K, V>>;
  Index m;
  Slots s;
  Int i = 0;
  for (const auto& [k, v] : xs) {
    s = snocSlot(s, JustPair<K, V>(k, v));
    m = platform::insert_<EK>(HK::hash(k), k, Entry<V>{i++, v}, std::move(m));
  }
  const Int keys = m.size();
  if (keys == slotCount(s)) return Keyline<K, V>(std::move(m), std::move(s), keys);
  Slots out;
  Int c = 0;
  for (auto it = s.begin(); it != s.end(); ++it) {
    const MaybePair<K, V>& slot = *it;
    if (slot.isNothing()) invariantViolated();
    const Hash h = HK::hash(slot.key());
    const Lazy<Entry<V>>* e = platform::detail::hash_map::find<EK, K, Entry<V>>(h, slot.key(), m.root());
    if (!e) fromListKeyMissing();
    const Entry<V> en = e->force();
    if (en.position < c) continue;
    if (en.position == c) {
      out = snocSlot(out, it.lazy());
    } else {
      out = snocSlot(out, JustPair<K, V>(slot.key(), en.value));
      m = platform::insert_<EK>(h, slot.key(), Entry<V>{c, en.value}, std::move(m));
    }
    ++c;
  }
  return Keyline<K, V>(std::move(m), std::move(out), c);
}

// The live (key, deferred value) pairs in slot order.
template <class K, class V>
std::vector<std::pair<K, Lazy<V>>> livePairs(const Keyline<K, V>& m) {
  std::vector<std::pair<K, Lazy<V>>> v;
  v.reserve(static_cast<std::size_t>(m.liveCount()));
  for (auto it = m.begin(); it != m.end(); ++it) v.emplace_back(it.slot().key(), it.slot().value());
  return v;
}

// A lazy list of proj(slot) over the live slots, each cell walking to the next live slot when
// it is first used.
template <class T, class K, class V, class P>
platform::List<T> liveList(const platform::Seq<MaybePair<K, V>>& s, P proj) {
  struct Walk {
    platform::Seq<MaybePair<K, V>> slots;  // keeps the tree alive under the cursor
    typename platform::Seq<MaybePair<K, V>>::iterator it;
    P proj;
  };
  auto w = std::make_shared<Walk>(Walk{s, {}, std::move(proj)});
  w->it = w->slots.begin();
  struct Step {
    std::shared_ptr<Walk> w;
    platform::List<T> operator()() const {
      const typename platform::Seq<MaybePair<K, V>>::iterator end;
      while (w->it != end && w->it->isNothing()) ++w->it;
      if (w->it == end) return platform::List<T>();
      Lazy<T> x = w->proj(*w->it);
      ++w->it;
      return platform::List<T>::cons(std::move(x), platform::List<T>::lazy(Step{w}));
    }
  };
  return platform::List<T>::lazy(Step{std::move(w)});
}

template <class R>
struct PairsOf {
  using P = std::decay_t<decltype(*std::begin(std::declval<const R&>()))>;
  using K = std::decay_t<typename P::first_type>;
  using V = typename Unlazy<std::decay_t<typename P::second_type>>::type;
};

}  // namespace detail

// ---- Core: construction, updates, queries ------------------------------------------------------

// The empty map.
template <class K, class V>
[[nodiscard]] Keyline<K, V> empty() {
  return Keyline<K, V>();
}

// The map of the given (key, value) pairs (values plain or Lazy): each distinct key once, at
// the position of its first occurrence, with the value of its last occurrence. Values stay
// deferred; every key is hashed. O(n log n), with a second pass when a key repeats.
template <class E = void, class H = void, class R>
[[nodiscard]] auto fromList(const R& xs) {
  using K = typename detail::PairsOf<R>::K;
  using V = typename detail::PairsOf<R>::V;
  std::vector<std::pair<K, Lazy<V>>> v;
  for (const auto& p : xs) v.emplace_back(p.first, detail::toLazy(p.second));
  return detail::fromPairs<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>(v);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> fromList(std::initializer_list<std::pair<K, V>> xs) {
  return fromList<E, H, std::initializer_list<std::pair<K, V>>>(xs);
}

// The one-pair map.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> singleton(K k, Lazy<V> v) {
  std::vector<std::pair<K, Lazy<V>>> xs;
  xs.emplace_back(std::move(k), std::move(v));
  return detail::fromPairs<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>(xs);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> singleton(K k, V v) {
  return singleton<E, H, K, V>(std::move(k), Lazy<V>(std::move(v)));
}

// The key bound to the value: a new key goes after every slot (holes included); a present key
// keeps its slot and gets the new value. v stays deferred. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   const Keyline<K, V>& m) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b(m);
  b.insert(k, std::move(v));
  return b.finish();
}

// The map without the key. Holes stay while, before the delete, half the slot count is below
// liveCount; otherwise the result is rebuilt without holes, positions from 0 (also when the
// key is absent). O(log n), or O(n log n) when it rebuilds.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> remove(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  using EK = detail::EqOf<E, K>;
  using HK = detail::HashOf<H, K>;
  const auto& s = m.slots();
  const Int len = detail::slotCount(s);
  const Int n = m.liveCount();
  const Lazy<Entry<V>>* e = platform::detail::hash_map::find<EK, K, Entry<V>>(HK::hash(k), k, m.keyIndex().root());
  if ((len >> 1) < n) {
    if (!e) return m;
    const Int at = e->force().position;
    return Keyline<K, V>(platform::remove<EK, HK>(k, m.keyIndex()), detail::setSlot(at, NothingPair<K, V>(), s), n - 1);
  }
  const auto rest = e ? detail::setSlot(e->force().position, NothingPair<K, V>(), s) : s;
  return detail::fromPairs<EK, HK, K, V>(detail::livePairs(Keyline<K, V>(m.keyIndex(), rest, e ? n - 1 : n)));
}

// The same pairs in the same order, without holes, positions from 0. O(n log n); no value is
// evaluated.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> pack(const Keyline<K, V>& m) {
  return detail::fromPairs<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>(detail::livePairs(m));
}

// The key's value (forced), or nothing. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<V> lookup(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  const Lazy<Entry<V>>* e = platform::detail::hash_map::find<detail::EqOf<E, K>, K, Entry<V>>(
      detail::HashOf<H, K>::hash(k), k, m.keyIndex().root());
  if (!e) return std::nullopt;
  return e->force().value.force();
}

// Whether the key is present; no value is evaluated. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] bool member(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return platform::detail::hash_map::find<detail::EqOf<E, K>, K, Entry<V>>(detail::HashOf<H, K>::hash(k), k,
                                                                        m.keyIndex().root()) != nullptr;
}

// The key's value (forced), or the default when the key is absent. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] V lookupDefault(const std::type_identity_t<V>& def, const std::type_identity_t<K>& k,
                              const Keyline<K, V>& m) {
  const Lazy<Entry<V>>* e = platform::detail::hash_map::find<detail::EqOf<E, K>, K, Entry<V>>(
      detail::HashOf<H, K>::hash(k), k, m.keyIndex().root());
  return e ? e->force().value.force() : def;
}

// (!): the key's value (forced); the fatal error "Data.Keyline.Seq.(!): key not found" when
// absent. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] const V& at(const Keyline<K, V>& m, const std::type_identity_t<K>& k) {
  const Lazy<Entry<V>>* e = platform::detail::hash_map::find<detail::EqOf<E, K>, K, Entry<V>>(
      detail::HashOf<H, K>::hash(k), k, m.keyIndex().root());
  if (!e) detail::keyNotFound();
  return e->force().value.force();
}

// True when the map has no keys, in constant time.
template <class K, class V>
[[nodiscard]] bool null(const Keyline<K, V>& m) {
  return detail::indexEmpty(m.keyIndex());
}
// The number of keys, in constant time.
template <class K, class V>
[[nodiscard]] Int size(const Keyline<K, V>& m) {
  return m.liveCount();
}

// ---- Bulk operations ---------------------------------------------------------------------------

// A present key gets f(new value, old value), applied when the value is first used, in its
// slot; a new key is appended. O(log n).
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> insertWith(F f, const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                       const Keyline<K, V>& m) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b(m);
  b.insertWith(f, k, std::move(v));
  return b.finish();
}

// insertWith f pair by pair from the empty map: with occurrences x1, x2, x3 of a key, its value
// is f(x3, f(x2, x1)), at the position of the first; f runs when a value is first used.
// O(n log n).
template <class E = void, class H = void, class F, class R>
[[nodiscard]] auto fromListWith(F f, const R& xs) {
  using K = typename detail::PairsOf<R>::K;
  using V = typename detail::PairsOf<R>::V;
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  // One shared copy of f for every combined key.
  auto g = [fp = std::make_shared<const F>(std::move(f))](const V& nw, const V& old) { return (*fp)(nw, old); };
  for (const auto& p : xs) b.insertWith(g, p.first, detail::toLazy(p.second));
  return b.finish();
}

// The key's value replaced by f of it (applied when first used, once for both structures);
// unchanged when the key is absent. O(log n).
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> adjust(F f, const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  using EK = detail::EqOf<E, K>;
  using HK = detail::HashOf<H, K>;
  const Hash h = HK::hash(k);
  const Lazy<Entry<V>>* e = platform::detail::hash_map::find<EK, K, Entry<V>>(h, k, m.keyIndex().root());
  if (!e) return m;
  const Entry<V>& old = e->force();
  Lazy<V> w = Lazy<V>::defer([f, x = old.value]() -> V { return f(x.force()); });
  return Keyline<K, V>(platform::insert_<EK>(h, k, Entry<V>{old.position, w}, m.keyIndex()),
                       detail::setSlot(old.position, JustPair<K, V>(k, w), m.slots()), m.liveCount());
}

// m1 with m2's pairs added in m2's order: a common key keeps m1's slot and gets f(m1's value,
// m2's value), applied when first used; a new key is appended after all of m1's slots.
// O(m log(n + m)), m the size of m2.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> unionWith(F f, const Keyline<K, V>& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b(m1);
  // The deferred values keep f alive: one shared copy, not a copy per key.
  auto g = [fp = std::make_shared<const F>(std::move(f))](const V& nw, const V& old) { return (*fp)(old, nw); };
  for (auto it = m2.begin(); it != m2.end(); ++it) b.insertWith(g, it.slot().key(), it.slot().value());
  return b.finish();
}

// union: as unionWith, m1's value kept for common keys; m1's slots and holes stay. No value is
// evaluated.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> unite(const Keyline<K, V>& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b(m1);
  for (auto it = m2.begin(); it != m2.end(); ++it) b.insertNew(it.slot().key(), it.slot().value());
  return b.finish();
}

// All pairs of the maps in order, rebuilt without holes; a key's first occurrence decides its
// value and position. An empty range gives the empty map. No value is evaluated; O(N log N), N
// the pairs of all the maps.
template <class E = void, class H = void, class R>
[[nodiscard]] auto unions(const R& ms) {
  using M = std::decay_t<decltype(*std::begin(ms))>;
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  for (const M& m : ms)
    for (auto it = m.begin(); it != m.end(); ++it) b.insertNew(it.slot().key(), it.slot().value());
  return b.finish();
}

// m1's pairs whose key is not in m2, in m1's order, positions from 0. No value is evaluated;
// O(n log n), n the size of m1.
template <class E = void, class H = void, class K, class V, class W>
[[nodiscard]] Keyline<K, V> difference(const Keyline<K, V>& m1, const Keyline<K, W>& m2) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  for (auto it = m1.begin(); it != m1.end(); ++it)
    if (!member<E, H>(it.slot().key(), m2)) b.insert(it.slot().key(), it.slot().value());
  return b.finish();
}

// m1's pairs whose key is in m2, with m1's values, in m1's order, positions from 0. No value is
// evaluated; O(n log n), n the size of m1.
template <class E = void, class H = void, class K, class V, class W>
[[nodiscard]] Keyline<K, V> intersection(const Keyline<K, V>& m1, const Keyline<K, W>& m2) {
  detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V> b;
  for (auto it = m1.begin(); it != m1.end(); ++it)
    if (member<E, H>(it.slot().key(), m2)) b.insert(it.slot().key(), it.slot().value());
  return b.finish();
}

// For each key of m1 also in m2, in m1's order: f(m1's value, m2's value), computed when the
// result is built, so the values of common keys are evaluated; positions from 0.
template <class E = void, class H = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWith(F f, const Keyline<K, V>& m1, const Keyline<K, W>& m2)
    -> Keyline<K, std::decay_t<std::invoke_result_t<F&, const V&, const W&>>> {
  using U = std::decay_t<std::invoke_result_t<F&, const V&, const W&>>;
  using EK = detail::EqOf<E, K>;
  using HK = detail::HashOf<H, K>;
  detail::Builder<EK, HK, K, U> b;
  for (auto it = m1.begin(); it != m1.end(); ++it) {
    const K& k = it.slot().key();
    const Lazy<Entry<W>>* e = platform::detail::hash_map::find<EK, K, Entry<W>>(HK::hash(k), k, m2.keyIndex().root());
    if (e) b.insert(k, Lazy<U>(f(it.slot().value().force(), e->force().value.force())));
  }
  return b.finish();
}

// The pairs (k, v) with p(k, v) true, in order, positions from 0; p runs when this is called,
// on every value (evaluated). filter is the same with p(v).
template <class E = void, class H = void, class P, class K, class V>
[[nodiscard]] Keyline<K, V> filterWithKey(P p, const Keyline<K, V>& m) {
  std::vector<std::pair<K, Lazy<V>>> keep;
  for (auto it = m.begin(); it != m.end(); ++it)
    if (p(it.slot().key(), it.slot().value().force())) keep.emplace_back(it.slot().key(), it.slot().value());
  return detail::fromPairs<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>(keep);
}
template <class E = void, class H = void, class P, class K, class V>
[[nodiscard]] Keyline<K, V> filter(P p, const Keyline<K, V>& m) {
  return filterWithKey<E, H>([&p](const K&, const V& v) { return p(v); }, m);
}

// Every value v of key k replaced by f(k, v), applied when that value is first used (at most
// once: the index and the slots share it); positions and holes stay. The structure is built at
// once, O(n) in the slot count.
template <class F, class K, class V>
[[nodiscard]] auto mapWithKey(F f, const Keyline<K, V>& m)
    -> Keyline<K, std::decay_t<std::invoke_result_t<F&, const K&, const V&>>> {
  using W = std::decay_t<std::invoke_result_t<F&, const K&, const V&>>;
  std::vector<Lazy<W>> byPosition;
  byPosition.reserve(static_cast<std::size_t>(detail::slotCount(m.slots())));
  platform::Seq<MaybePair<K, W>> slots;
  for (const MaybePair<K, V>& p : m.slots()) {
    if (p.isNothing()) {
      byPosition.push_back(Lazy<W>::defer([]() -> W { detail::invariantViolated(); }));
      slots = detail::snocSlot(slots, NothingPair<K, W>());
      continue;
    }
    byPosition.push_back(Lazy<W>::defer([f, k = p.key(), v = p.value()]() -> W { return f(k, v.force()); }));
    slots = detail::snocSlot(slots, JustPair<K, W>(p.key(), byPosition.back()));
  }
  auto g = [&byPosition](Hash, const platform::HashMapLeaf<K, Entry<V>>& l) {
    const Int i = l.value.force().position;
    return platform::HashMapLeaf<K, Entry<W>>{l.key, Lazy<Entry<W>>(Entry<W>{i, byPosition.at(static_cast<std::size_t>(i))})};
  };
  platform::HashMap<K, Entry<W>> index(platform::detail::hash_map::rebuild<K, Entry<V>, Entry<W>>(m.keyIndex().root(), g));
  return Keyline<K, W>(std::move(index), std::move(slots), m.liveCount());
}

// mapWithKey without the key.
template <class F, class K, class V>
[[nodiscard]] auto map(F f, const Keyline<K, V>& m) {
  return mapWithKey([f](const K&, const V& v) { return f(v); }, m);
}

// The live pairs in slot order, produced on demand (each pair deferred).
template <class K, class V>
[[nodiscard]] platform::List<std::pair<K, V>> toList(const Keyline<K, V>& m) {
  return detail::liveList<std::pair<K, V>>(m.slots(), [](const MaybePair<K, V>& p) {
    return Lazy<std::pair<K, V>>::defer([k = p.key(), v = p.value()] { return std::pair<K, V>(k, v.force()); });
  });
}
// The keys in slot order, produced on demand.
template <class K, class V>
[[nodiscard]] platform::List<K> keys(const Keyline<K, V>& m) {
  return detail::liveList<K>(m.slots(), [](const MaybePair<K, V>& p) { return Lazy<K>(p.key()); });
}
// The values in slot order, produced on demand.
template <class K, class V>
[[nodiscard]] platform::List<V> elems(const Keyline<K, V>& m) {
  return detail::liveList<V>(m.slots(), [](const MaybePair<K, V>& p) { return p.value(); });
}

// ---- Folds and traversals ----------------------------------------------------------------------

// f(acc, v) over the values in slot order, in a loop; the accumulator is a plain (evaluated)
// value and every value is forced.
template <class F, class B, class K, class V>
[[nodiscard]] B foldl_(F f, B z, const Keyline<K, V>& m) {
  for (auto it = m.begin(); it != m.end(); ++it) z = f(std::move(z), it.slot().value().force());
  return z;
}
// f(acc, k, v) over the pairs in slot order, in a loop; every value is forced.
template <class F, class B, class K, class V>
[[nodiscard]] B foldlWithKey_(F f, B z, const Keyline<K, V>& m) {
  for (auto it = m.begin(); it != m.end(); ++it) z = f(std::move(z), it.slot().key(), it.slot().value().force());
  return z;
}
// f(v, rest) over the values in slot order, rest a Lazy<B> that f may leave unused.
template <class F, class Z, class K, class V>
[[nodiscard]] auto foldr(F f, Z z, const Keyline<K, V>& m) {
  using B = typename detail::Unlazy<std::decay_t<Z>>::type;
  return platform::foldr<V, B>(std::move(f), Lazy<B>(std::move(z)), elems(m));
}
// f(k, v, rest) over the pairs in slot order, rest deferred.
template <class F, class Z, class K, class V>
[[nodiscard]] auto foldrWithKey(F f, Z z, const Keyline<K, V>& m) {
  using B = typename detail::Unlazy<std::decay_t<Z>>::type;
  return platform::foldr<std::pair<K, V>, B>(
      [f](const std::pair<K, V>& p, const Lazy<B>& rest) { return f(p.first, p.second, rest); },
      Lazy<B>(std::move(z)), toList(m));
}

// In the effect context f returns: f(k, v) for each live pair in slot order, the effects in
// that order; the result keeps positions and holes, and its index reads each value from the
// resulting slots. f runs on every live value (evaluated) at once.
template <class F, class K, class V>
[[nodiscard]] auto traverseWithKey(F f, const Keyline<K, V>& m) {
  using GB = platform::ResultOf<F, K, V>;
  using G = platform::TagOf<GB>;
  using B = platform::ArgOf<GB>;
  using SlotsB = platform::Seq<MaybePair<K, B>>;
  auto step = [&f](const MaybePair<K, V>& p) -> platform::Applied<G, MaybePair<K, B>> {
    if (p.isNothing()) return platform::Applicative<G>::pure(NothingPair<K, B>());
    return platform::Functor<G>::fmap([k = p.key()](const B& r) { return JustPair<K, B>(k, Lazy<B>(r)); },
                                      f(p.key(), p.value().force()));
  };
  auto slotsG = platform::Traversable<platform::SeqF>::traverse(step, m.slots());
  return platform::Functor<G>::fmap(
      [index = m.keyIndex(), n = m.liveCount()](const SlotsB& s) {
        auto g = [&s](Hash, const platform::HashMapLeaf<K, Entry<V>>& l) {
          const Int i = l.value.force().position;
          return platform::HashMapLeaf<K, Entry<B>>{l.key, Lazy<Entry<B>>(Entry<B>{i, Lazy<B>::defer([s, i]() -> B {
                                                                   const MaybePair<K, B>& p = detail::slotAt(s, i);
                                                                   if (p.isNothing()) detail::traversalSlotNotJust();
                                                                   return p.value().force();
                                                                 })})};
        };
        platform::HashMap<K, Entry<B>> h(platform::detail::hash_map::rebuild<K, Entry<V>, Entry<B>>(index.root(), g));
        return Keyline<K, B>(std::move(h), s, n);
      },
      slotsG);
}

}  // namespace Data::Keyline::Seq

// ---- Interface tables ------------------------------------------------------------------------

namespace platform {

// Keyline K as a container of its values.
template <class K>
struct KeylineF {
  template <class V>
  using apply = Data::Keyline::Seq::Keyline<K, V>;
};
template <class K, class V>
struct Unapply<Data::Keyline::Seq::Keyline<K, V>> {
  using tag = KeylineF<K>;
  using arg = V;
};

// fmap is map: each new value deferred.
template <class K>
struct Functor<KeylineF<K>> : FunctorDefaults<KeylineF<K>> {
  template <class F, class V>
  static auto fmap(F f, const Data::Keyline::Seq::Keyline<K, V>& m) {
    return Data::Keyline::Seq::map(std::move(f), m);
  }
};

// The live values in slot order. The empty-structure errors arise only when no slot is live.
template <class K>
struct Foldable<KeylineF<K>> : FoldableDefaults<KeylineF<K>> {
  template <class V>
  using M = Data::Keyline::Seq::Keyline<K, V>;

  template <class V>
  static List<V> toList(const M<V>& m) {
    return Data::Keyline::Seq::elems(m);
  }
  template <class F, class B, class V>
  static B foldr(F f, Lazy<B> z, const M<V>& m) {
    return platform::foldr<V, B>(std::move(f), std::move(z), Data::Keyline::Seq::elems(m));
  }
  template <class F, class B, class V>
  static B foldr_(F f, B z, const M<V>& m) {
    std::vector<Lazy<V>> vs;
    vs.reserve(static_cast<std::size_t>(m.liveCount()));
    for (auto it = m.begin(); it != m.end(); ++it) vs.push_back(it.slot().value());
    for (auto it = vs.rbegin(); it != vs.rend(); ++it) z = f(it->force(), std::move(z));
    return z;
  }
  template <class F, class B, class V>
  static B foldl(F f, B z, const M<V>& m) {
    return Data::Keyline::Seq::foldl_(std::move(f), std::move(z), m);
  }
  template <class F, class B, class V>
  static B foldl_(F f, B z, const M<V>& m) {
    return Data::Keyline::Seq::foldl_(std::move(f), std::move(z), m);
  }
  // Walks the slots: true when none is live.
  template <class V>
  static bool null(const M<V>& m) {
    return m.begin() == m.end();
  }
  // Counts the live slots.
  template <class V>
  static Int length(const M<V>& m) {
    Int n = 0;
    for (auto it = m.begin(); it != m.end(); ++it) ++n;
    return n;
  }
  // The first of several greatest values.
  template <class V>
  static V maximum(const M<V>& m) {
    auto it = m.begin();
    if (it == m.end()) error("maximum: empty structure");
    const Lazy<V>* best = &it.slot().value();
    for (++it; it != m.end(); ++it)
      if (Ord<V>::gt(it.slot().value().force(), best->force())) best = &it.slot().value();
    return best->force();
  }
};

// traverseWithKey without the key.
template <class K>
struct Traversable<KeylineF<K>> : TraversableDefaults<KeylineF<K>> {
  template <class F, class V>
  static auto traverse(F f, const Data::Keyline::Seq::Keyline<K, V>& m) {
    return Data::Keyline::Seq::traverseWithKey([f](const K&, const V& v) { return f(v); }, m);
  }
};

// "Entry i v", each part at precedence 11; in parentheses above precedence 10.
template <class V>
struct Show<Data::Keyline::Seq::Entry<V>> {
  static void showsPrec(int d, const Data::Keyline::Seq::Entry<V>& e, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "Entry ";
      Show<Int>::showsPrec(11, e.position, out);
      out += ' ';
      Show<V>::showsPrec(11, e.value.force(), out);
    });
  }
};

// "NothingPair", or "JustPair k v" (parts at precedence 11, in parentheses above 10).
template <class K, class V>
struct Show<Data::Keyline::Seq::MaybePair<K, V>> {
  static void showsPrec(int d, const Data::Keyline::Seq::MaybePair<K, V>& p, std::string& out) {
    if (p.isNothing()) {
      out += "NothingPair";
      return;
    }
    showParen(d > 10, out, [&] {
      out += "JustPair ";
      Show<K>::showsPrec(11, p.key(), out);
      out += ' ';
      Show<V>::showsPrec(11, p.value().force(), out);
    });
  }
};

// "fromList [(k,v),...]" over the live pairs in slot order; in parentheses above precedence 10.
template <class K, class V>
struct Show<Data::Keyline::Seq::Keyline<K, V>> {
  static void showsPrec(int d, const Data::Keyline::Seq::Keyline<K, V>& m, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList [";
      bool first = true;
      for (auto it = m.begin(); it != m.end(); ++it) {
        if (!first) out += ',';
        first = false;
        out += '(';
        Show<K>::showsPrec(0, it.slot().key(), out);
        out += ',';
        Show<V>::showsPrec(0, it.slot().value().force(), out);
        out += ')';
      }
      out += ']';
    });
  }
};

// The value, deeply; a pair's key and value; a hole holds nothing.
template <class V>
struct NFData<Data::Keyline::Seq::Entry<V>> {
  static void rnf(const Data::Keyline::Seq::Entry<V>& e) { NFData<V>::rnf(e.value.force()); }
};

template <class K, class V>
struct NFData<Data::Keyline::Seq::MaybePair<K, V>> {
  static void rnf(const Data::Keyline::Seq::MaybePair<K, V>& p) {
    if (p.isNothing()) return;
    NFData<K>::rnf(p.key());
    NFData<V>::rnf(p.value().force());
  }
};

// The index first (keys, then entries), then the slots.
template <class K, class V>
struct NFData<Data::Keyline::Seq::Keyline<K, V>> {
  static void rnf(const Data::Keyline::Seq::Keyline<K, V>& m) {
    m.keyIndex().forEachLeaf([](Hash, const HashMapLeaf<K, Data::Keyline::Seq::Entry<V>>& l) {
      NFData<K>::rnf(l.key);
      NFData<Data::Keyline::Seq::Entry<V>>::rnf(l.value.force());
    });
    for (const auto& p : m.slots()) NFData<Data::Keyline::Seq::MaybePair<K, V>>::rnf(p);
  }
};

}  // namespace platform
