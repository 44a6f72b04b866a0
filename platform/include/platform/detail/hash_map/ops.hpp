// Internal operations on hash map nodes: lookup, insertion, removal, union and rebuilding,
// in place when the caller holds the only reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/hash_map/map.hpp"

namespace platform {

namespace detail::hash_map {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
#define PLATFORM_HASH_MAP_POPCNT_DISPATCH 1
inline const bool cpuHasPopcnt = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
}();
#else
#define PLATFORM_HASH_MAP_POPCNT_DISPATCH 0
#endif

template <class K, class V>
struct Ops {
  using N = HashMapNode<K, V>;
  using Ptr = typename N::Ptr;
  using Kind = typename N::Kind;
  using L = HashMapLeaf<K, V>;
  using Item = typename N::Item;
  using Child = typename N::Child;
  using Slot = typename N::Slot;
  using Entry = typename N::Entry;
  using Sub = typename N::Sub;
  static constexpr int step = N::bitsPerSubkey;

  // ---- lookup ----
  template <class E>
  static const Lazy<V>* inRecords(const N* n, Hash h, const K& k) {
    if (n->hash() != h) return nullptr;
    for (const L& l : n->leaves())
      if (E::eq(l.key, k)) return &l.value;
    return nullptr;
  }
  // The lookup walk, with the array index computed by Pop::index(bitmap, bit). Kept short in
  // instructions: one kind test at the root, then per level the index, two bit tests and the
  // slot's three words (the test for a Collision sits on the missing-bit exit).
  template <class E, class Pop>
  [[gnu::always_inline]] static inline const Lazy<V>* findWith(Hash h, const K& k, const N* n) {
    static_assert(int(Kind::BitmapIndexed) % 2 == 1 && int(Kind::Full) % 2 == 1 && int(Kind::Empty) % 2 == 0 &&
                  int(Kind::Leaf) % 2 == 0 && int(Kind::Collision) % 2 == 0);
    // Array nodes are the odd kinds.
    if (!(static_cast<unsigned>(n->kind_) & 1u)) return n->kind_ == Kind::Empty ? nullptr : inRecords<E>(n, h, k);
    std::uint32_t bm = n->bitmap_, lm = n->aux_;
    // The fragments, taken off the low end of the hash (zero once it is used up).
    for (Hash rest = h;; rest >>= step) {
      const std::uint32_t bit = 1u << (rest & 31u);
      // A missing bit, or a Collision (bitmap 0) reached through its parent's slot.
      if (!(bm & bit)) return bm ? nullptr : inRecords<E>(n, h, k);
      const Slot& s = n->slots()[Pop::index(bm, bit)];
      if (lm & bit) return s.entry.hash == h && E::eq(s.entry.leaf.key, k) ? &s.entry.leaf.value : nullptr;
      n = s.sub.node;
      bm = s.sub.bitmap;
      lm = s.sub.leafmap;
    }
  }
  struct PortablePop {
    static std::size_t index(std::uint32_t bm, std::uint32_t bit) { return N::sparseIndex(bm, bit); }
  };
  struct BuiltinPop {
    [[gnu::always_inline]] static inline std::size_t index(std::uint32_t bm, std::uint32_t bit) {
      return static_cast<std::size_t>(__builtin_popcount(bm & (bit - 1)));
    }
  };
#if PLATFORM_HASH_MAP_POPCNT_DISPATCH
  // Lookups are a chain of dependent loads with an index computation between each two; the
  // population count instruction, where the processor has it, makes that computation short.
  template <class E>
  [[gnu::target("popcnt")]] static const Lazy<V>* findPopcnt(Hash h, const K& k, const N* n) {
    return findWith<E, BuiltinPop>(h, k, n);
  }
  template <class E>
  static const Lazy<V>* find(Hash h, const K& k, const N* n) {
    if (cpuHasPopcnt) return findPopcnt<E>(h, k, n);
    return findWith<E, PortablePop>(h, k, n);
  }
#elif defined(__POPCNT__)
  template <class E>
  static const Lazy<V>* find(Hash h, const K& k, const N* n) {
    return findWith<E, BuiltinPop>(h, k, n);
  }
#else
  template <class E>
  static const Lazy<V>* find(Hash h, const K& k, const N* n) {
    return findWith<E, PortablePop>(h, k, n);
  }
#endif

  // ---- copying updates: the path from the root is copied, the rest shared ----

  // The child c with l inserted; an equal key's record becomes {l.key, combine(l, old)}.
  template <class E, class C>
  static Item insertAt(int shift, Hash h, L&& l, Child c, C& combine) {
    switch (c.kind()) {
      case Kind::Empty: return Item::record(h, std::move(l));
      case Kind::Leaf: {
        const L& old = c.leaves()[0];
        if (c.hash() != h) return Item::of(N::two(shift, Item::of(c), Item::record(h, std::move(l))));
        if (E::eq(old.key, l.key)) {
          Lazy<V> v = combine(l, old);
          return Item::record(h, L{std::move(l.key), std::move(v)});
        }
        return Item::of(N::collision(h, {old, std::move(l)}));
      }
      case Kind::Collision: {
        if (c.hash() != h) return Item::of(N::two(shift, Item::of(c), Item::record(h, std::move(l))));
        auto ls = c.leaves();
        std::vector<L> ary(ls.begin(), ls.end());
        for (auto& x : ary)
          if (E::eq(x.key, l.key)) {
            Lazy<V> v = combine(l, x);
            x = L{std::move(l.key), std::move(v)};
            return Item::of(N::collision(h, std::move(ary)));
          }
        ary.push_back(std::move(l));
        return Item::of(N::collision(h, std::move(ary)));
      }
      case Kind::BitmapIndexed:
      case Kind::Full: {
        const N* n = c.node();
        const std::uint32_t bit = N::bitFor(h, shift);
        if (!(n->bitmap_ & bit)) return Item::of(n->withInsertedChild(bit, Item::record(h, std::move(l))));
        // The counts of this node's other children are raised once the levels below are copied:
        // fetch them now, so that their cache misses overlap with those of the descent.
        n->prefetchSubs(n->bitmap_, n->childCount(), bit);
        Item sub = insertAt<E>(shift + step, h, std::move(l), n->child(N::sparseIndex(n->bitmap_, bit), bit), combine);
        return Item::of(n->edited(n->bitmap_, bit, &sub, true));
      }
    }
    return Item::of(N::empty());
  }

  // Where k's record sits in the Leaf or Collision c, if it is there.
  template <class E>
  static std::optional<std::size_t> recordIndex(Child c, Hash h, const K& k) {
    if (c.hash() != h) return std::nullopt;
    auto ls = c.leaves();
    for (std::size_t i = 0; i < ls.size(); ++i)
      if (E::eq(ls[i].key, k)) return i;
    return std::nullopt;
  }

  // The child c without k (Empty when nothing is left, the shape restored); nothing when k is
  // absent.
  template <class E>
  static std::optional<Item> deleteAt(int shift, Hash h, const K& k, Child c) {
    switch (c.kind()) {
      case Kind::Empty: return std::nullopt;
      case Kind::Leaf:
      case Kind::Collision: {
        auto i = recordIndex<E>(c, h, k);
        if (!i) return std::nullopt;
        auto ls = c.leaves();
        std::vector<L> rest;
        rest.reserve(ls.size() - 1);
        for (std::size_t j = 0; j < ls.size(); ++j)
          if (j != *i) rest.push_back(ls[j]);
        return N::recordsOf(h, std::move(rest));
      }
      case Kind::BitmapIndexed:
      case Kind::Full: {
        const N* n = c.node();
        const std::uint32_t bit = N::bitFor(h, shift);
        if (!(n->bitmap_ & bit)) return std::nullopt;
        const std::size_t i = N::sparseIndex(n->bitmap_, bit);
        auto r = deleteAt<E>(shift + step, h, k, n->child(i, bit));
        if (!r) return std::nullopt;
        const std::size_t nc = n->childCount();
        if (r->isEmpty()) {
          if (nc == 1) return Item::of(N::empty());
          if (nc == 2 && n->child(1 - i).isLeafOrCollision()) return Item::of(n->child(1 - i));
          return Item::of(n->withoutChild(bit));
        }
        if (nc == 1 && r->isLeafOrCollision()) return r;
        return Item::of(n->withChild(bit, std::move(*r)));
      }
    }
    return std::nullopt;
  }

  // The child c with k's value replaced by the evaluated f(old); nothing when k is absent.
  template <class E, class F>
  static std::optional<Item> adjustAt(int shift, Hash h, const K& k, Child c, F& f) {
    switch (c.kind()) {
      case Kind::Empty: return std::nullopt;
      case Kind::Leaf:
      case Kind::Collision: {
        auto i = recordIndex<E>(c, h, k);
        if (!i) return std::nullopt;
        auto ls = c.leaves();
        std::vector<L> ary(ls.begin(), ls.end());
        ary[*i].value = Lazy<V>(f(ary[*i].value.force()));
        return N::recordsOf(h, std::move(ary));
      }
      case Kind::BitmapIndexed:
      case Kind::Full: {
        const N* n = c.node();
        const std::uint32_t bit = N::bitFor(h, shift);
        if (!(n->bitmap_ & bit)) return std::nullopt;
        auto r = adjustAt<E>(shift + step, h, k, n->child(N::sparseIndex(n->bitmap_, bit), bit), f);
        if (!r) return std::nullopt;
        return Item::of(n->withChild(bit, std::move(*r)));
      }
    }
    return std::nullopt;
  }

  // ---- updates in place, along a path of nodes nobody else holds ----
  // Each takes over the caller's reference to the array node n and gives back the node that
  // replaces it. Anything that may throw (allocation, key equality, the combination) happens
  // before the node is changed, so a throw leaves it as it was.

  static constexpr bool inPlace = std::is_nothrow_move_constructible_v<K> && std::is_nothrow_move_assignable_v<K>;

  static bool ownedArray(const N* n) {
    return (n->kind_ == Kind::BitmapIndexed || n->kind_ == Kind::Full) && n->unique();
  }
  // Moves slot src (holding an Entry when isEntry) into the raw slot dst.
  static void relocate(Slot& dst, Slot& src, bool isEntry) noexcept {
    if (isEntry) {
      ::new (static_cast<void*>(&dst.entry)) Entry(std::move(src.entry));
      src.entry.~Entry();
    } else {
      ::new (static_cast<void*>(&dst.sub)) Sub(src.sub);
    }
  }
  // Writes it into the raw slot s of n, for bit.
  static void place(N* n, Slot& s, std::uint32_t bit, Item&& it) noexcept {
    if (it.entry) {
      ::new (static_cast<void*>(&s.entry)) Entry(std::move(*it.entry));
      n->aux_ |= bit;
    } else {
      ::new (static_cast<void*>(&s.sub)) Sub(N::subOf(it.node.release()));
      n->aux_ &= ~bit;
    }
  }
  // n with the record e added for the absent bit, in a larger allocation.
  static N* grow(N* n, std::uint32_t bit, Entry&& e) {
    const std::uint32_t bm = n->bitmap_ | bit;
    N* r = N::allocate(N::arrayBytes(N::popcount32(bm)), bm == N::fullBitmap ? Kind::Full : Kind::BitmapIndexed, bm,
                       n->aux_ | bit);
    Slot* src = n->slotsMut();
    Slot* dst = r->slotsMut();
    std::size_t j = 0, k = 0;
    for (std::uint32_t rest = bm; rest; rest &= rest - 1, ++k) {
      const std::uint32_t x = rest & (0u - rest);
      if (x == bit)
        ::new (static_cast<void*>(&dst[k].entry)) Entry(std::move(e));
      else
        relocate(dst[k], src[j++], n->aux_ & x);
    }
    n->deallocate();
    return r;
  }

  template <class E, class C>
  static N* insertOwned(int shift, Hash h, L&& l, N* n, C& combine) {
    const std::uint32_t bit = N::bitFor(h, shift);
    if (!(n->bitmap_ & bit)) return grow(n, bit, Entry{h, std::move(l)});
    Slot& s = n->slotsMut()[N::sparseIndex(n->bitmap_, bit)];
    if (n->aux_ & bit) {
      Entry& e = s.entry;
      Ptr c;
      if (e.hash == h) {
        if (E::eq(e.leaf.key, l.key)) {
          Lazy<V> v = combine(l, e.leaf);
          e.leaf.key = std::move(l.key);
          e.leaf.value = std::move(v);
          return n;
        }
        c = N::collision(h, {e.leaf, std::move(l)});
      } else {
        c = N::two(shift + step, Item::record(e.hash, e.leaf), Item::record(h, std::move(l)));
      }
      e.~Entry();
      n->aux_ &= ~bit;
      ::new (static_cast<void*>(&s.sub)) Sub(N::subOf(c.release()));
      return n;
    }
    N* c = const_cast<N*>(s.sub.node);
    if (s.sub.bitmap != 0 && c->unique()) {
      s.sub = N::subOf(insertOwned<E>(shift + step, h, std::move(l), c, combine));
      return n;
    }
    Item r = insertAt<E>(shift + step, h, std::move(l), Child(*c), combine);
    N::unref(c);
    place(n, s, bit, std::move(r));
    return n;
  }

  // n with k's value replaced by the evaluated f(old), changed in place; false (n untouched) when
  // k is absent.
  template <class E, class F>
  static bool adjustOwned(int shift, Hash h, const K& k, N* n, F& f) {
    const std::uint32_t bit = N::bitFor(h, shift);
    if (!(n->bitmap_ & bit)) return false;
    Slot& s = n->slotsMut()[N::sparseIndex(n->bitmap_, bit)];
    if (n->aux_ & bit) {
      if (s.entry.hash != h || !E::eq(s.entry.leaf.key, k)) return false;
      Lazy<V> v(f(s.entry.leaf.value.force()));
      s.entry.leaf.value = std::move(v);
      return true;
    }
    N* c = const_cast<N*>(s.sub.node);
    if (s.sub.bitmap != 0 && c->unique()) return adjustOwned<E>(shift + step, h, k, c, f);
    auto r = adjustAt<E>(shift + step, h, k, Child(*c), f);
    if (!r) return false;
    N::unref(c);
    place(n, s, bit, std::move(*r));
    return true;
  }

  // Destroys what the raw slot s of n (for bit) holds; a Sub whose node is null holds nothing.
  static void clear(N* n, Slot& s, std::uint32_t bit) noexcept {
    if (n->aux_ & bit)
      s.entry.~Entry();
    else if (s.sub.node)
      N::unref(s.sub.node);
  }

  // n without slot i (for bit), the shape restored: Empty, the hoisted last child, or n itself.
  static Item dropSlot(N* n, std::uint32_t bit, std::size_t i) {
    Slot* s = n->slotsMut();
    const std::size_t nc = n->childCount();
    if (nc == 1) {
      n->destroy();
      return Item::of(N::empty());
    }
    if (nc == 2) {
      const std::uint32_t other = n->bitmap_ & ~bit;
      Slot& o = s[1 - i];
      const bool isEntry = n->aux_ & other;
      if (isEntry || o.sub.bitmap == 0) {
        Item r;
        if (isEntry) {
          r.entry.emplace(std::move(o.entry));
          o.entry.~Entry();
        } else {
          r.node = Ptr(o.sub.node);
        }
        clear(n, s[i], bit);
        n->deallocate();
        return r;
      }
    }
    clear(n, s[i], bit);
    std::size_t j = i;
    for (std::uint32_t rest = n->bitmap_ & ~((bit << 1) - 1); rest; rest &= rest - 1, ++j)
      relocate(s[j], s[j + 1], n->aux_ & rest & (0u - rest));
    n->bitmap_ &= ~bit;
    n->aux_ &= ~bit;
    n->kind_ = Kind::BitmapIndexed;
    return Item::of(Ptr(n));
  }

  // The replacement for n without k; nothing (n untouched, still the caller's) when k is absent.
  template <class E>
  static std::optional<Item> removeOwned(int shift, Hash h, const K& k, N* n) {
    const std::uint32_t bit = N::bitFor(h, shift);
    if (!(n->bitmap_ & bit)) return std::nullopt;
    const std::size_t i = N::sparseIndex(n->bitmap_, bit);
    Slot& s = n->slotsMut()[i];
    if (n->aux_ & bit) {
      if (s.entry.hash != h || !E::eq(s.entry.leaf.key, k)) return std::nullopt;
      return dropSlot(n, bit, i);
    }
    N* c = const_cast<N*>(s.sub.node);
    std::optional<Item> r;
    if (s.sub.bitmap != 0 && c->unique()) {
      r = removeOwned<E>(shift + step, h, k, c);
      if (!r) return std::nullopt;
    } else {
      r = deleteAt<E>(shift + step, h, k, Child(*c));
      if (!r) return std::nullopt;
      N::unref(c);
    }
    s.sub.node = nullptr;  // the slot's reference is gone
    if (r->isEmpty()) return dropSlot(n, bit, i);
    if (n->childCount() == 1 && r->isLeafOrCollision()) {
      n->destroy();
      return r;
    }
    place(n, s, bit, std::move(*r));
    return Item::of(Ptr(n));
  }

  // ---- whole-map rebuilds ----

  // The same shape with every record rebuilt by g(hash, record) -> record of another value type.
  template <class W, class G>
  static typename HashMapNode<K, W>::Item rebuild(Child c, G& g) {
    using NW = HashMapNode<K, W>;
    using IW = typename NW::Item;
    switch (c.kind()) {
      case Kind::Empty: return IW::of(NW::empty());
      case Kind::Leaf: return IW::record(c.hash(), g(c.hash(), c.leaves()[0]));
      case Kind::Collision: {
        std::vector<HashMapLeaf<K, W>> ary;
        ary.reserve(c.leaves().size());
        for (const auto& l : c.leaves()) ary.push_back(g(c.hash(), l));
        return IW::of(NW::collision(c.hash(), std::move(ary)));
      }
      case Kind::BitmapIndexed:
      case Kind::Full: {
        const N* n = c.node();
        typename NW::ArrayBuilder b(n->bitmap_);
        std::size_t i = 0;
        for (std::uint32_t rest = n->bitmap_; rest; rest &= rest - 1, ++i) {
          const std::uint32_t bit = rest & (0u - rest);
          b.item(bit, rebuild<W>(n->child(i, bit), g));
        }
        return IW::of(b.finish());
      }
    }
    return IW::of(NW::empty());
  }

  // Keeps the records for which g(hash, record) gives a value; restores the shape.
  template <class W, class G>
  static typename HashMapNode<K, W>::Item filterMap(Child c, G& g) {
    using NW = HashMapNode<K, W>;
    using IW = typename NW::Item;
    switch (c.kind()) {
      case Kind::Empty: return IW::of(NW::empty());
      case Kind::Leaf:
      case Kind::Collision: {
        std::vector<HashMapLeaf<K, W>> ary;
        for (const auto& l : c.leaves())
          if (auto r = g(c.hash(), l)) ary.push_back(std::move(*r));
        return NW::recordsOf(c.hash(), std::move(ary));
      }
      case Kind::BitmapIndexed:
      case Kind::Full: {
        const N* n = c.node();
        std::vector<IW> cs;
        std::uint32_t bitmap = 0;
        std::size_t i = 0;
        for (std::uint32_t rest = n->bitmap_; rest; rest &= rest - 1, ++i) {
          const std::uint32_t bit = rest & (0u - rest);
          IW r = filterMap<W>(n->child(i, bit), g);
          if (r.isEmpty()) continue;
          bitmap |= bit;
          cs.push_back(std::move(r));
        }
        if (cs.empty()) return IW::of(NW::empty());
        if (cs.size() == 1 && cs[0].isLeafOrCollision()) return std::move(cs[0]);
        return IW::of(NW::bitmapIndexedOrFull(bitmap, std::move(cs)));
      }
    }
    return IW::of(NW::empty());
  }

  // The union of two children at shift; equal keys combine with f(k, left value, right value).
  template <class E, class F>
  static Item unionAt(int shift, Child a, Child b, F& f) {
    if (a.kind() == Kind::Empty) return Item::of(b);
    if (b.kind() == Kind::Empty) return Item::of(a);
    if (a.isLeafOrCollision() && b.isLeafOrCollision()) {
      const Hash h = a.hash();
      if (h != b.hash()) return Item::of(N::two(shift, Item::of(a), Item::of(b)));
      auto combine = [&](const K& k, const V& x, const V& y) { return f(k, x, y); };
      if (a.kind() == Kind::Leaf && b.kind() == Kind::Leaf) {
        const L& x = a.leaves()[0];
        const L& y = b.leaves()[0];
        if (E::eq(x.key, y.key)) return Item::record(h, L{x.key, Lazy<V>(f(x.key, x.value.force(), y.value.force()))});
        return Item::of(N::collision(h, {x, y}));
      }
      if (a.kind() == Kind::Collision && b.kind() == Kind::Leaf) {
        // Over the left array, the combination flipped back so the left value comes first.
        const L& y = b.leaves()[0];
        return Item::of(N::collision(
            h, updateOrSnocWithKey<E>([&](const K& k, const V& ny, const V& ox) { return combine(k, ox, ny); }, y.key,
                                      y.value, a.leaves())));
      }
      if (a.kind() == Kind::Leaf && b.kind() == Kind::Collision) {
        const L& x = a.leaves()[0];
        return Item::of(N::collision(h, updateOrSnocWithKey<E>(combine, x.key, x.value, b.leaves())));
      }
      return Item::of(N::collision(h, updateOrConcatWithKey<E>(combine, a.leaves(), b.leaves())));
    }
    if (a.isLeafOrCollision() || b.isLeafOrCollision()) {
      // One side is an array node: the other goes into the child for its fragment.
      const bool leftIsArray = !a.isLeafOrCollision();
      const N* arr = leftIsArray ? a.node() : b.node();
      const Child one = leftIsArray ? b : a;
      const std::uint32_t bit = N::bitFor(one.hash(), shift);
      if (arr->bitmap_ & bit) {
        Child c = arr->child(N::sparseIndex(arr->bitmap_, bit), bit);
        return Item::of(arr->withChild(
            bit, leftIsArray ? unionAt<E>(shift + step, c, one, f) : unionAt<E>(shift + step, one, c, f)));
      }
      return Item::of(arr->withInsertedChild(bit, Item::of(one)));
    }
    // Two array nodes: children merged bit by bit.
    const N* x = a.node();
    const N* y = b.node();
    typename N::ArrayBuilder r(x->bitmap_ | y->bitmap_);
    std::size_t ia = 0, ib = 0;
    for (std::uint32_t rest = x->bitmap_ | y->bitmap_; rest; rest &= rest - 1) {
      const std::uint32_t bit = rest & (0u - rest);
      const bool inA = x->bitmap_ & bit, inB = y->bitmap_ & bit;
      if (inA && inB)
        r.item(bit, unionAt<E>(shift + step, x->child(ia++, bit), y->child(ib++, bit), f));
      else if (inA)
        r.copy(x, ia++, bit);
      else
        r.copy(y, ib++, bit);
    }
    return Item::of(r.finish());
  }

  // ---- entry points on whole maps ----
  // Each keeps the map's count: an insertion adds one unless combine met an equal key, a
  // removal takes one off when it found the key.

  template <class C>
  struct Counted {
    C& combine;
    bool met = false;
    Lazy<V> operator()(const L& n, const L& o) {
      Lazy<V> v = combine(n, o);
      met = true;
      return v;
    }
  };

  template <class E, class C>
  static HashMap<K, V> insert(Hash h, L&& l, const HashMap<K, V>& m, C& combine) {
    Counted<C> counted{combine};
    Ptr r = insertAt<E>(0, h, std::move(l), Child(m.root()), counted).toPtr();
    return Make::map<K, V>(std::move(r), m.size() + (counted.met ? 0 : 1));
  }
  template <class E, class C>
  static HashMap<K, V> insert(Hash h, L&& l, HashMap<K, V>&& m, C& combine) {
    if constexpr (inPlace) {
      const N* root = m.root_.get();
      if (root && ownedArray(root)) {
        Counted<C> counted{combine};
        N* r = insertOwned<E>(0, h, std::move(l), const_cast<N*>(root), counted);
        m.root_.release();
        m.root_ = Ptr(r);
        if (!counted.met) ++Make::size(m);
        return std::move(m);
      }
    }
    return insert<E>(h, std::move(l), static_cast<const HashMap<K, V>&>(m), combine);
  }
  template <class E>
  static HashMap<K, V> remove(Hash h, const K& k, const HashMap<K, V>& m) {
    auto r = deleteAt<E>(0, h, k, Child(m.root()));
    return r ? Make::map<K, V>(std::move(*r).toPtr(), m.size() - 1) : m;
  }
  template <class E>
  static HashMap<K, V> remove(Hash h, const K& k, HashMap<K, V>&& m) {
    if constexpr (inPlace) {
      const N* root = m.root_.get();
      if (root && ownedArray(root)) {
        auto r = removeOwned<E>(0, h, k, const_cast<N*>(root));
        if (r) {
          m.root_.release();
          m.root_ = std::move(*r).toPtr();
          --Make::size(m);
        }
        return std::move(m);
      }
    }
    return remove<E>(h, k, static_cast<const HashMap<K, V>&>(m));
  }
  template <class E, class F>
  static HashMap<K, V> adjust(Hash h, const K& k, const HashMap<K, V>& m, F& f) {
    auto r = adjustAt<E>(0, h, k, Child(m.root()), f);
    return r ? Make::map<K, V>(std::move(*r).toPtr(), m.size()) : m;
  }
  template <class E, class F>
  static HashMap<K, V> adjust(Hash h, const K& k, HashMap<K, V>&& m, F& f) {
    const N* root = m.root_.get();
    if (root && ownedArray(root)) {
      adjustOwned<E>(0, h, k, const_cast<N*>(root), f);
      return std::move(m);
    }
    return adjust<E>(h, k, static_cast<const HashMap<K, V>&>(m), f);
  }
};

template <class K, class V>
typename HashMapNode<K, V>::Ptr toRoot(typename HashMapNode<K, V>::Item&& it) {
  return std::move(it).toPtr();
}

template <class E, class K, class V>
const Lazy<V>* find(Hash h, const K& k, const typename HashMapNode<K, V>::Ptr& root) {
  return Ops<K, V>::template find<E>(h, k, root.get());
}

// The same shape with every record rebuilt by g(hash, record) -> record.
template <class K, class V, class W, class G>
typename HashMapNode<K, W>::Ptr rebuild(const typename HashMapNode<K, V>::Ptr& n, G& g) {
  return Ops<K, V>::template rebuild<W>(typename HashMapNode<K, V>::Child(n), g).toPtr();
}

template <class K, class V, class W, class G>
typename HashMapNode<K, W>::Ptr filterMap(const typename HashMapNode<K, V>::Ptr& n, G& g) {
  return Ops<K, V>::template filterMap<W>(typename HashMapNode<K, V>::Child(n), g).toPtr();
}

}  // namespace detail::hash_map

}  // namespace platform
