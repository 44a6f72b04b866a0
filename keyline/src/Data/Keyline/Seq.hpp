// Insertion-ordered hash map, sequence variant.
//
// A Keyline holds an index from each live key to its slot position and value, and a sequence of
// slots in the order keys were first placed; a live slot holds the key and its deferred value. Deleting a
// key leaves a hole in its slot; delete compacts the slots when, before the delete, live slots
// make up at most half of them. Every walk (listings, folds, traversals, text form) follows slot
// order and skips holes. All operations are pure: they return new maps and leave their
// arguments unchanged; the updates also take the map as an rvalue and then change in place what
// that map alone holds. Values are deferred; keys are plain values, evaluated when hashed.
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

#include <Data/Keyline/Common.hpp>
#include <Data/Keyline/Index.hpp>
#include <Data/Keyline/Slots.hpp>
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

namespace Data::Keyline::Seq {

using platform::Hash;
using platform::Int;
using platform::Lazy;

// A live key's record: its slot position (evaluated) and its value (deferred). The index's
// record holds both; entryOf gives them.
template <class V>
struct Entry {
  Int position;
  Lazy<V> value;
};

// One slot as a value: NothingPair (the hole a deleted key leaves) or JustPair (a key and its
// value). The map stores slots as plain records; this type builds them and shows them.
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
using Data::Keyline::detail::KeyIndex;

// The raisers live in the library, which knows its package and version.
[[noreturn]] void keyNotFound();
[[noreturn]] void invariantViolated();
[[noreturn]] void fromListKeyMissing();
[[noreturn]] void insertWithKeyMissing();
[[noreturn]] void traversalSlotNotJust();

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

// The map: keyIndex (key to slot position and value), slots (records in slot order, holes
// marked) and liveCount, all built when the map is built. Invariants kept by every operation:
//  1. keyIndex holds k with position i exactly when slot i is live with key k, and the index's
//     value for k is the very handle slot i holds;
//  2. no key occurs in two live slots;
//  3. liveCount is the number of keys in keyIndex and of live slots; the others are holes;
//  4. live slots are in the order their keys were first placed;
//  5. after a delete that leaves holes in place, liveCount is at least half the slot count.
template <class K, class V>
class Keyline {
 public:
  using key_type = K;
  using mapped_type = V;
  using Index = detail::KeyIndex<K, V>;
  using Slots = detail::SlotArray<K, V>;

  // The empty map.
  Keyline() = default;
  // A map from its three fields; the caller keeps the invariants above.
  Keyline(Index keyIndex, Slots slots, Int liveCount)
      : keyIndex_(std::move(keyIndex)), slots_(std::move(slots)), liveCount_(liveCount) {}

  // The fields.
  const Index& keyIndex() const { return keyIndex_; }
  const Slots& slots() const { return slots_; }
  Int liveCount() const { return liveCount_; }

  // The number of keys, in constant time.
  [[nodiscard]] Int size() const { return liveCount_; }
  // True when there are no keys (a map whose slots are all holes is empty); constant time.
  [[nodiscard]] bool empty() const { return keyIndex_.empty(); }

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
    explicit const_iterator(const Slots& s) : it_(s.liveBegin()) {}
    value_type operator*() const { return value_type(it_->key, it_->value.force()); }
    // The slot (always live here), its value not forced; its key and stored value.
    typename Slots::View slot() const { return it_.view(); }
    const K& key() const { return it_->key; }
    const Lazy<V>& value() const { return it_->value; }
    // Its position.
    Int position() const { return it_.position(); }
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
    typename Slots::live_iterator it_;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return const_iterator(slots_); }
  const_iterator end() const { return const_iterator(); }

 private:
  template <class, class, class, class>
  friend struct detail::Builder;

  Index keyIndex_;
  Slots slots_;
  Int liveCount_ = 0;
};

namespace detail {

// Builds a map in place: an index, the slots and the count, updated by key. Built from a map
// given as an rvalue it takes that map's structures, so nodes held by no other map change in
// place; from a const map it shares them and copies each node on the path it changes.
template <class EK, class HK, class K, class V>
struct Builder {
  using Index = KeyIndex<K, V>;
  using Slots = SlotArray<K, V>;
  using Rec = typename Index::Record;
  Index index;
  Slots slots;
  Int count = 0;

  Builder() = default;
  explicit Builder(const Keyline<K, V>& m) : index(m.keyIndex_), slots(m.slots_), count(m.liveCount_) {}
  explicit Builder(Keyline<K, V>&& m)
      : index(std::move(m.keyIndex_)), slots(std::move(m.slots_)), count(std::exchange(m.liveCount_, 0)) {}

  const Rec* find(Hash h, const K& k) const { return index.template find<EK>(h, k); }
  void append(Hash h, const K& k, Lazy<V> v) {
    const Int at = slots.size();
    slots.pushBack(k, v);
    index.template put<EK>(h, k, at, std::move(v));
    ++count;
  }
  // A present key at position at takes k and v, in the slot and the index.
  void replace(Hash h, const K& k, Int at, Lazy<V> v) {
    slots.set(at, k, v);
    index.template put<EK>(h, k, at, std::move(v));
  }
  // insert: a new key goes after every slot, a present key keeps its slot.
  void insert(const K& k, Lazy<V> v) {
    const Hash h = HK::hash(k);
    const Rec* e = find(h, k);
    if (!e)
      append(h, k, std::move(v));
    else
      replace(h, k, e->position, std::move(v));
  }
  // Only a key not present yet.
  void insertNew(const K& k, const Lazy<V>& v) {
    const Hash h = HK::hash(k);
    if (!find(h, k)) append(h, k, v);
  }
  // insertWith: a present key gets f(new, old), deferred, in its slot; f is copied into it.
  template <class F>
  void insertWith(const F& f, const K& k, Lazy<V> v) {
    const Hash h = HK::hash(k);
    const Rec* e = find(h, k);
    if (!e) {
      append(h, k, std::move(v));
      if (!find(h, k)) insertWithKeyMissing();
      return;
    }
    const Int at = e->position;
    Lazy<V> w = Lazy<V>::defer([f, x = std::move(v), y = e->value]() -> V { return f(x.force(), y.force()); });
    replace(h, k, at, std::move(w));
  }
  Keyline<K, V> finish() { return Keyline<K, V>(std::move(index), std::move(slots), count); }
};

// The value slot i holds, for an index being rebuilt from new slots: a hole there (a map built
// with broken invariants) gives a value that raises when used.
template <class K, class V>
Lazy<V> valueAt(const SlotArray<K, V>& s, Int i) {
  const auto* r = i >= 0 && i < s.size() ? s.get(i) : nullptr;
  if (!r) return Lazy<V>::defer([]() -> V { traversalSlotNotJust(); });
  return r->value;
}

// fromList of pairs given as (key, deferred value), in order: one pass when no key repeats,
// else a collapsing pass over the slots.
template <class EK, class HK, class K, class V>
Keyline<K, V> fromPairs(const std::vector<std::pair<K, Lazy<V>>>& xs) {
  using Index = KeyIndex<K, V>;
  using Slots = SlotArray<K, V>;
  Index m;
  Slots s;
  Int i = 0;
  for (const auto& [k, v] : xs) {
    s.pushBack(k, v);
    m.template put<EK>(HK::hash(k), k, i++, v);
  }
  const Int keys = m.size();
  if (keys == s.size()) return Keyline<K, V>(std::move(m), std::move(s), keys);
  // Each key's index position and value are its last occurrence's until the key is placed
  // here, then its new position (below c).
  Slots out;
  Int c = 0;
  for (auto it = s.begin(); !it.atEnd(); ++it) {
    const auto* slot = it.record();
    if (!slot) invariantViolated();
    const Hash h = HK::hash(slot->key);
    const auto* e = m.template find<EK>(h, slot->key);
    if (!e) fromListKeyMissing();
    const Int at = e->position;
    if (at < c) continue;
    const Lazy<V> v = e->value;
    out.pushBack(slot->key, v);
    if (at != c) m.template put<EK>(h, slot->key, c, v);
    ++c;
  }
  return Keyline<K, V>(std::move(m), std::move(out), c);
}

// The live (key, deferred value) pairs in slot order, the slot at skip (if any) left out.
template <class K, class V>
std::vector<std::pair<K, Lazy<V>>> livePairs(const Keyline<K, V>& m, Int skip = -1) {
  std::vector<std::pair<K, Lazy<V>>> v;
  v.reserve(static_cast<std::size_t>(m.liveCount()));
  for (auto it = m.slots().begin(); !it.atEnd(); ++it)
    if (const auto* r = it.record(); r && it.position() != skip) v.emplace_back(r->key, r->value);
  return v;
}

template <class E, class H, class M, class K, class V>
Keyline<K, V> removeFrom(const K& k, M&& m) {
  using EK = EqOf<E, K>;
  using HK = HashOf<H, K>;
  const Int len = m.slots().size();
  const Int n = m.liveCount();
  const Hash h = HK::hash(k);
  const auto* e = m.keyIndex().template find<EK>(h, k);
  if ((len >> 1) < n) {
    if (!e) return std::forward<M>(m);
    const Int at = e->position;
    Builder<EK, HK, K, V> b(std::forward<M>(m));
    b.index.template erase<EK>(h, k);
    b.slots.setHole(at);
    --b.count;
    return b.finish();
  }
  return fromPairs<EK, HK, K, V>(livePairs(m, e ? e->position : -1));
}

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
// keeps its slot and gets the new key and value. v stays deferred. O(log n). The rvalue form
// changes in place what m alone holds: m = insert(k, v, std::move(m)).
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

// The map without the key. Holes stay while, before the delete, half the slot count is below
// liveCount; otherwise the result is rebuilt without holes, positions from 0 (also when the
// key is absent). O(log n), or O(n log n) when it rebuilds. No value is evaluated. The rvalue
// form changes in place what m alone holds.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> remove(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return detail::removeFrom<E, H, const Keyline<K, V>&, K, V>(k, m);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> remove(const std::type_identity_t<K>& k, Keyline<K, V>&& m) {
  return detail::removeFrom<E, H, Keyline<K, V>, K, V>(k, std::move(m));
}

// The same pairs in the same order, without holes, positions from 0. O(n log n); no value is
// evaluated.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> pack(const Keyline<K, V>& m) {
  return detail::fromPairs<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>(detail::livePairs(m));
}

// The key's value (evaluated here), or nothing. Throws what the stored value's computation
// throws; lookupLazy leaves it unevaluated. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<V> lookup(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return Data::Keyline::detail::lookupBody<E, H>(k, m);
}

// The key's stored value as it is (deferred, not evaluated), or nothing. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<Lazy<V>> lookupLazy(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return Data::Keyline::detail::lookupLazyBody<E, H>(k, m);
}

// The key's entry: its slot position and its stored value (not evaluated), or nothing.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<Entry<V>> entryOf(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  const auto* e = detail::findIn<E, H>(m, k);
  if (!e) return std::nullopt;
  return Entry<V>{e->position, e->value};
}

// Whether the key is present; no value is evaluated. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] bool member(const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return detail::findIn<E, H>(m, k) != nullptr;
}

// The key's value (evaluated), or the default when the key is absent. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] V lookupDefault(const std::type_identity_t<V>& def, const std::type_identity_t<K>& k,
                              const Keyline<K, V>& m) {
  return Data::Keyline::detail::lookupDefaultBody<E, H>(def, k, m);
}

// (!): the key's value (evaluated); the fatal error "Data.Keyline.Seq.(!): key not found" when
// absent. O(log n).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] const V& at(const Keyline<K, V>& m, const std::type_identity_t<K>& k) {
  return Data::Keyline::detail::atBody<E, H>(m, k, [] { detail::keyNotFound(); });
}

// True when the map has no keys, in constant time.
template <class K, class V>
[[nodiscard]] bool null(const Keyline<K, V>& m) {
  return m.empty();
}
// The number of keys, in constant time.
template <class K, class V>
[[nodiscard]] Int size(const Keyline<K, V>& m) {
  return m.liveCount();
}

// ---- Bulk operations ---------------------------------------------------------------------------

// A present key gets f(new value, old value), applied when the value is first used, in its
// slot; a new key is appended. f is copied into the deferred value. O(log n). The rvalue form
// changes in place what m alone holds.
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

// insertWith f pair by pair from the empty map: with occurrences x1, x2, x3 of a key, its value
// is f(x3, f(x2, x1)), at the position of the first; f runs when a value is first used.
// O(n log n).
template <class E = void, class H = void, class F, class R>
[[nodiscard]] auto fromListWith(F f, const R& xs) {
  using K = typename detail::PairsOf<R>::K;
  using V = typename detail::PairsOf<R>::V;
  return detail::fromListWithBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>>(std::move(f), xs);
}

namespace detail {
template <class EK, class HK, class F, class M>
auto adjustIn(F f, const typename std::decay_t<M>::key_type& k, M&& m) {
  using K = typename std::decay_t<M>::key_type;
  using V = typename std::decay_t<M>::mapped_type;
  const Hash h = HK::hash(k);
  const auto* e = m.keyIndex().template find<EK>(h, k);
  if (!e) return Keyline<K, V>(std::forward<M>(m));
  const Int at = e->position;
  Lazy<V> w = Lazy<V>::defer([f = std::move(f), x = e->value]() -> V { return f(x.force()); });
  Builder<EK, HK, K, V> b(std::forward<M>(m));
  b.slots.setValue(at, w);
  b.index.template put<EK>(h, k, at, std::move(w));
  return b.finish();
}
}  // namespace detail

// The key's value replaced by f of it (applied when first used, at most once); unchanged when
// the key is absent. Positions stay. O(log n). The rvalue form changes in place what m
// alone holds.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> adjust(F f, const std::type_identity_t<K>& k, const Keyline<K, V>& m) {
  return detail::adjustIn<detail::EqOf<E, K>, detail::HashOf<H, K>>(std::move(f), k, m);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> adjust(F f, const std::type_identity_t<K>& k, Keyline<K, V>&& m) {
  return detail::adjustIn<detail::EqOf<E, K>, detail::HashOf<H, K>>(std::move(f), k, std::move(m));
}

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

// m1 with m2's pairs added in m2's order: a common key keeps m1's slot and gets f(m1's value,
// m2's value), applied when first used (each deferred value holds a shared copy of f); a new
// key is appended after all of m1's slots. O(m log(n + m)), m the size of m2. The rvalue form
// changes in place what m1 alone holds.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> unionWith(F f, const Keyline<K, V>& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::unionWithIn<E, H, F, const Keyline<K, V>&, K, V>(std::move(f), m1, m2);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] Keyline<K, V> unionWith(F f, Keyline<K, V>&& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::unionWithIn<E, H, F, Keyline<K, V>, K, V>(std::move(f), std::move(m1), m2);
}

// union: as unionWith, m1's value kept for common keys; m1's slots and holes stay. No value is
// evaluated. The rvalue form changes in place what m1 alone holds.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> unite(const Keyline<K, V>& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::uniteIn<E, H, const Keyline<K, V>&, K, V>(m1, m2);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] Keyline<K, V> unite(Keyline<K, V>&& m1, const std::type_identity_t<Keyline<K, V>>& m2) {
  return detail::uniteIn<E, H, Keyline<K, V>, K, V>(std::move(m1), m2);
}

// All pairs of the maps in order, rebuilt without holes; a key's first occurrence decides its
// value and position. An empty range gives the empty map. No value is evaluated; O(N log N), N
// the pairs of all the maps.
template <class E = void, class H = void, class R>
[[nodiscard]] auto unions(const R& ms) {
  using M = std::decay_t<decltype(*std::begin(ms))>;
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  return detail::unionsBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>>(ms);
}

// m1's pairs whose key is not in m2, in m1's order, positions from 0. No value is evaluated;
// O(n log n), n the size of m1.
template <class E = void, class H = void, class K, class V, class W>
[[nodiscard]] Keyline<K, V> difference(const Keyline<K, V>& m1, const Keyline<K, W>& m2) {
  return detail::byMembershipBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>, false, E, H>(m1, m2);
}

// m1's pairs whose key is in m2, with m1's values, in m1's order, positions from 0. No value is
// evaluated; O(n log n), n the size of m1.
template <class E = void, class H = void, class K, class V, class W>
[[nodiscard]] Keyline<K, V> intersection(const Keyline<K, V>& m1, const Keyline<K, W>& m2) {
  return detail::byMembershipBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>, true, E, H>(m1, m2);
}

// For each key of m1 also in m2, in m1's order: f(m1's value, m2's value), computed when the
// result is built, so the values of common keys are evaluated; positions from 0.
template <class E = void, class H = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWith(F f, const Keyline<K, V>& m1, const Keyline<K, W>& m2)
    -> Keyline<K, std::decay_t<std::invoke_result_t<F&, const V&, const W&>>> {
  using U = std::decay_t<std::invoke_result_t<F&, const V&, const W&>>;
  return detail::intersectionWithBody<detail::Builder<detail::EqOf<E, K>, detail::HashOf<H, K>, K, U>, E, H>(
      m1, m2, [&f](const Lazy<V>& x, const Lazy<W>& y) { return Lazy<U>(f(x.force(), y.force())); });
}

// The pairs (k, v) with p(k, v) true, in order, positions from 0; p runs when this is called,
// on every value (evaluated). filter is the same with p(v).
template <class E = void, class H = void, class P, class K, class V>
[[nodiscard]] Keyline<K, V> filterWithKey(P p, const Keyline<K, V>& m) {
  std::vector<std::pair<K, Lazy<V>>> keep;
  for (auto it = m.begin(); it != m.end(); ++it)
    if (p(it.key(), it.value().force())) keep.emplace_back(it.key(), it.value());
  return detail::fromPairs<detail::EqOf<E, K>, detail::HashOf<H, K>, K, V>(keep);
}
template <class E = void, class H = void, class P, class K, class V>
[[nodiscard]] Keyline<K, V> filter(P p, const Keyline<K, V>& m) {
  return filterWithKey<E, H>([&p](const K&, const V& v) { return p(v); }, m);
}

// Every value v of key k replaced by f(k, v), applied when that value is first used (at most
// once; the slot and the index hold the same deferred value); positions and holes stay. The
// slots and the index (the same shape as m's) are built at once, O(n); each deferred value
// holds a shared copy of f. v is passed deferred where f takes a Lazy (platform/deferred_args.hpp).
template <class F, class K, class V>
[[nodiscard]] auto mapWithKey(F f, const Keyline<K, V>& m)
    -> Keyline<K, platform::CallResultOf<F, K, platform::Elem<V>>> {
  using W = platform::CallResultOf<F, K, platform::Elem<V>>;
  auto fp = std::make_shared<const F>(std::move(f));
  detail::SlotArray<K, W> slots;
  for (auto it = m.slots().begin(); !it.atEnd(); ++it) {
    const auto* r = it.record();
    if (!r) {
      slots.pushHole();
      continue;
    }
    slots.pushBack(r->key, Lazy<W>::defer([fp, k = r->key, v = r->value]() -> W {
                     return (*fp)(k, platform::elementArg<F, 1>(v));
                   }));
  }
  auto index =
      m.keyIndex().template withValues<W>([&slots](const auto& r) { return detail::valueAt(slots, r.position); });
  return Keyline<K, W>(std::move(index), std::move(slots), m.liveCount());
}

// mapWithKey without the key (v deferred where f takes a Lazy).
template <class F, class K, class V>
[[nodiscard]] auto map(F f, const Keyline<K, V>& m) {
  return mapWithKey(platform::keyIgnored<K, V>(std::move(f)), m);
}

// The live pairs in slot order, produced on demand (each pair deferred).
template <class K, class V>
[[nodiscard]] platform::List<std::pair<K, V>> toList(const Keyline<K, V>& m) {
  return Data::Keyline::detail::pairsList(m);
}
// The keys in slot order, produced on demand; no value is evaluated.
template <class K, class V>
[[nodiscard]] platform::List<K> keys(const Keyline<K, V>& m) {
  return Data::Keyline::detail::keysList(m);
}
// The values in slot order, produced on demand, each the stored deferred value.
template <class K, class V>
[[nodiscard]] platform::List<V> elems(const Keyline<K, V>& m) {
  return Data::Keyline::detail::elemsList(m);
}

// ---- Folds and traversals ----------------------------------------------------------------------

// f(acc, v) over the values in slot order, in a loop; the accumulator is a plain (evaluated)
// value and every value is forced.
template <class F, class B, class K, class V>
[[nodiscard]] B foldl_(F f, B z, const Keyline<K, V>& m) {
  return detail::foldlBody(f, std::move(z), m);
}
// f(acc, k, v) over the pairs in slot order, in a loop; every value is forced.
template <class F, class B, class K, class V>
[[nodiscard]] B foldlWithKey_(F f, B z, const Keyline<K, V>& m) {
  return detail::foldlWithKeyBody(f, std::move(z), m);
}
// f(v, rest) over the values in slot order, rest a Lazy<B> that f may leave unused.
template <class F, class Z, class K, class V>
[[nodiscard]] auto foldr(F f, Z z, const Keyline<K, V>& m) {
  return Data::Keyline::detail::foldrBody(std::move(f), std::move(z), m);
}
// f(k, v, rest) over the pairs in slot order, rest deferred.
template <class F, class Z, class K, class V>
[[nodiscard]] auto foldrWithKey(F f, Z z, const Keyline<K, V>& m) {
  return Data::Keyline::detail::foldrWithKeyBody(std::move(f), std::move(z), m);
}

// In the effect context f returns: f(k, v) for each live pair in slot order, the effects in
// that order; the result keeps positions and holes and m's index shape, each key's value
// read from the resulting slots. f runs on every live value (evaluated) at once.
template <class F, class K, class V>
[[nodiscard]] auto traverseWithKey(F f, const Keyline<K, V>& m) {
  using GB = platform::ResultOf<F, K, V>;
  using G = platform::TagOf<GB>;
  using B = platform::ArgOf<GB>;
  auto step = [&f](const MaybePair<K, V>& p) -> platform::Applied<G, MaybePair<K, B>> {
    if (p.isNothing()) return platform::Applicative<G>::pure(NothingPair<K, B>());
    return platform::Functor<G>::fmap([k = p.key()](const B& r) { return JustPair<K, B>(k, Lazy<B>(r)); },
                                      f(p.key(), p.value().force()));
  };
  auto gathered = platform::detail::traversable::effectsInOrder<MaybePair<K, V>>(step, [&m](auto visit) {
    for (auto it = m.slots().begin(); !it.atEnd(); ++it) {
      const auto* r = it.record();
      visit(r ? JustPair<K, V>(r->key, r->value) : NothingPair<K, V>());
    }
  });
  return platform::Functor<G>::fmap(
      [index = m.keyIndex(), n = m.liveCount()](const std::vector<MaybePair<K, B>>& ps) {
        detail::SlotArray<K, B> s;
        for (const auto& p : ps) {
          if (p.isNothing())
            s.pushHole();
          else
            s.pushBack(p.key(), p.value());
        }
        auto ix = index.template withValues<B>([&s](const auto& r) { return detail::valueAt(s, r.position); });
        return Keyline<K, B>(std::move(ix), std::move(s), n);
      },
      gathered);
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

// The live values in slot order. The empty-structure errors arise only when no slot is live;
// null and length walk the slots; maximum keeps the first of several greatest values.
template <class K>
struct Foldable<KeylineF<K>> : Data::Keyline::detail::FoldableBody<KeylineF<K>> {};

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
    Data::Keyline::detail::showBody(d, m, out);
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

// The index's keys first, then the slots (keys and values).
template <class K, class V>
struct NFData<Data::Keyline::Seq::Keyline<K, V>> {
  static void rnf(const Data::Keyline::Seq::Keyline<K, V>& m) {
    m.keyIndex().forEach([](const auto& r) { NFData<K>::rnf(r.key); });
    for (const auto& p : m.slots()) {
      if (p.isNothing()) continue;
      NFData<K>::rnf(p.key());
      NFData<V>::rnf(p.value().force());
    }
  }
};

}  // namespace platform
