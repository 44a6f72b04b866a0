// The key index both keyline variants use: a persistent hash trie from each key to a record
// holding the key's hash, the key, an Int (the sequence variant's slot position, the int-map
// variant's order key) and the key's deferred value, all inline in the trie's nodes, so a lookup
// reaches the value without another dependent load.
//
// Nodes: a 16-byte header (reference count, bitmap, leaf map, slot count) and its slots, one
// allocation. An array node's slot is a record (its bit set in the leaf map) or a sub-node, the
// slot keeping a copy of the sub-node's bitmap and leaf map, so a lookup reads one slot per
// level. Records whose full hashes are equal share a collision node (bitmap 0, records only).
// Hash fragments are taken 5 bits at a time from the low end; the depth is at most 14 nodes.
//
// Copies share the root (constant time). The mutating members edit in place the nodes this
// index holds alone and copy, along the path they change, the nodes it shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include <platform/classes.hpp>
#include <platform/lazy.hpp>
#include <platform/types.hpp>

namespace Data::Keyline::detail {

using platform::Hash;
using platform::Int;
using platform::Lazy;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(__POPCNT__)
#define KEYLINE_INDEX_POPCNT_DISPATCH 1
inline const bool indexCpuHasPopcnt = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") != 0;
}();
#else
#define KEYLINE_INDEX_POPCNT_DISPATCH 0
#endif

template <class K, class V>
class KeyIndex {
 public:
  // One key: its full hash, the key, its Int (position or order key) and its deferred value.
  struct Record {
    Hash hash;
    K key;
    Int position;
    Lazy<V> value;
  };

 private:
  template <class, class>
  friend class KeyIndex;

  struct Node;
  // A sub-node (one reference) with copies of its bitmap and leaf map; bitmap 0: a collision.
  struct Sub {
    Node* node;
    std::uint32_t bitmap;
    std::uint32_t leafmap;
  };
  union Slot {
    Record rec;
    Sub sub;
    Slot() {}
    ~Slot() {}
  };
  struct Node {
    std::atomic<std::uint32_t> refs{1};
    std::uint32_t bitmap;   // array node: a bit per child; collision node: 0
    std::uint32_t leafmap;  // the bits whose slot is a record
    std::uint32_t count;    // the slots
    Node(std::uint32_t b, std::uint32_t l, std::uint32_t c) : bitmap(b), leafmap(l), count(c) {}
    Slot* slots() { return reinterpret_cast<Slot*>(reinterpret_cast<char*>(this) + sizeof(Node)); }
    const Slot* slots() const {
      return reinterpret_cast<const Slot*>(reinterpret_cast<const char*>(this) + sizeof(Node));
    }
    bool collision() const { return bitmap == 0; }
    bool isRecord(std::uint32_t i) const { return collision() || (leafmap & nthBit(bitmap, i)) != 0; }
    // f(i, record?) for each slot in order.
    template <class F>
    void eachSlot(F&& f) const {
      if (collision()) {
        for (std::uint32_t i = 0; i < count; ++i) f(i, true);
        return;
      }
      std::uint32_t i = 0;
      for (std::uint32_t rest = bitmap; rest; rest &= rest - 1, ++i) f(i, (leafmap & rest & (0u - rest)) != 0);
    }
  };
  static_assert(alignof(Slot) <= 16);

  static constexpr int kStep = 5;

  static std::uint32_t popcount(std::uint32_t x) { return static_cast<std::uint32_t>(__builtin_popcount(x)); }
  static std::uint32_t nthBit(std::uint32_t bm, std::uint32_t i) {
    for (; i > 0; --i) bm &= bm - 1;
    return bm & (0u - bm);
  }
  static std::uint32_t bitFor(Hash h, int shift) {
    return 1u << (shift >= 64 ? 0u : static_cast<std::uint32_t>((h >> shift) & 31u));
  }
  static std::uint32_t indexOf(std::uint32_t bm, std::uint32_t bit) { return popcount(bm & (bit - 1)); }

  // A node with room for n slots (their construction is the caller's).
  static Node* allocate(std::uint32_t bitmap, std::uint32_t leafmap, std::uint32_t n) {
    void* p = ::operator new (sizeof(Node) + std::size_t{n} * sizeof(Slot));
    return ::new (p) Node(bitmap, leafmap, n);
  }
  static void deallocate(Node* n) {
    n->~Node();
    ::operator delete(static_cast<void*>(n));
  }
  static void destroySlot(Node* n, std::uint32_t i, bool rec) {
    if (rec)
      n->slots()[i].rec.~Record();
    else
      unref(n->slots()[i].sub.node);
  }
  static void destroy(Node* n) {
    n->eachSlot([n](std::uint32_t i, bool rec) { destroySlot(n, i, rec); });
    deallocate(n);
  }
  static void unref(Node* n) noexcept {
    if (n->refs.load(std::memory_order_acquire) == 1 || n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      destroy(n);
  }
  static Node* ref(Node* n) noexcept {
    if (n) n->refs.fetch_add(1, std::memory_order_relaxed);
    return n;
  }
  static Sub subOf(Node* n) { return Sub{n, n->bitmap, n->leafmap}; }

  // A copy of n's slots into a node of bitmap bm and leaf map lm, slot `at` of the new node
  // left unbuilt when gap is set (the slots after it shift by one), or n's slot `at` left out
  // when drop is set. Records are copied, or moved when n is held alone (n is then freed);
  // sub-nodes are shared. A copy that throws frees what it built and leaves n unchanged.
  enum class Edit { Same, Gap, Drop };
  static Node* rebuilt(Node* n, std::uint32_t bm, std::uint32_t lm, Edit e, std::uint32_t at) {
    const std::uint32_t count = e == Edit::Gap ? n->count + 1 : e == Edit::Drop ? n->count - 1 : n->count;
    Node* r = allocate(bm, lm, count);
    const bool take = n->refs.load(std::memory_order_acquire) == 1 && std::is_nothrow_move_constructible_v<Record>;
    if (!take) {
      // The sub-nodes' counts first: their lines fetched for writing together, then raised.
      n->eachSlot([n](std::uint32_t j, bool rec) {
        if (!rec) __builtin_prefetch(n->slots()[j].sub.node, 1);
      });
      n->eachSlot([n, e, at](std::uint32_t j, bool rec) {
        if (!rec && !(e == Edit::Drop && j == at)) ref(n->slots()[j].sub.node);
      });
    }
    std::uint32_t k = 0;
    try {
      n->eachSlot([&](std::uint32_t j, bool rec) {
        if (e == Edit::Drop && j == at) return;
        if (e == Edit::Gap && k == at) ++k;
        Slot& s = n->slots()[j];
        if (rec) {
          if (take)
            ::new (static_cast<void*>(&r->slots()[k].rec)) Record(std::move(s.rec));
          else
            ::new (static_cast<void*>(&r->slots()[k].rec)) Record(s.rec);
        } else {
          r->slots()[k].sub = s.sub;
        }
        ++k;
      });
    } catch (...) {
      // The records built so far are destroyed; every sub-node reference taken is given back.
      r->eachSlot([&](std::uint32_t d, bool rec) {
        if (rec && d < k && !(e == Edit::Gap && d == at)) r->slots()[d].rec.~Record();
      });
      n->eachSlot([n, e, at](std::uint32_t j, bool rec) {
        if (!rec && !(e == Edit::Drop && j == at)) unref(n->slots()[j].sub.node);
      });
      deallocate(r);
      throw;
    }
    if (take) {
      // Moved-from records are destroyed; the sub-nodes' references moved with them.
      n->eachSlot([n, e, at](std::uint32_t j, bool rec) {
        if (rec)
          n->slots()[j].rec.~Record();
        else if (e == Edit::Drop && j == at)
          unref(n->slots()[j].sub.node);
      });
      deallocate(n);
    } else {
      unref(n);
    }
    return r;
  }
  // Makes p a node this index holds alone, copying it when shared.
  static Node* owned(Node*& p) {
    if (p->refs.load(std::memory_order_acquire) != 1) p = rebuilt(p, p->bitmap, p->leafmap, Edit::Same, 0);
    return p;
  }

  // A node at shift holding a and b (distinct keys): one collision node when their hashes are
  // equal, else array nodes nested as deep as their fragments agree. Every node is allocated
  // before a record moves, so a failed allocation leaves a and b as they were.
  static Node* two(int shift, Record&& a, Record&& b) {
    if (a.hash == b.hash) {
      Node* c = allocate(0, 0, 2);
      ::new (static_cast<void*>(&c->slots()[0].rec)) Record(std::move(a));
      ::new (static_cast<void*>(&c->slots()[1].rec)) Record(std::move(b));
      return c;
    }
    const std::uint32_t ba = bitFor(a.hash, shift), bb = bitFor(b.hash, shift);
    if (ba == bb) {
      Node* r = allocate(ba, 0, 1);
      try {
        r->slots()[0].sub = subOf(two(shift + kStep, std::move(a), std::move(b)));
      } catch (...) {
        deallocate(r);
        throw;
      }
      return r;
    }
    Node* r = allocate(ba | bb, ba | bb, 2);
    ::new (static_cast<void*>(&r->slots()[ba < bb ? 0 : 1].rec)) Record(std::move(a));
    ::new (static_cast<void*>(&r->slots()[ba < bb ? 1 : 0].rec)) Record(std::move(b));
    return r;
  }
  // A node at shift holding the collision node c (one reference) and the record a, whose hash
  // differs from c's.
  static Node* beside(int shift, Node* c, Hash ch, Record&& a) {
    const std::uint32_t bc = bitFor(ch, shift), ba = bitFor(a.hash, shift);
    if (bc == ba) {
      Node* r = allocate(bc, 0, 1);
      try {
        r->slots()[0].sub = subOf(beside(shift + kStep, c, ch, std::move(a)));
      } catch (...) {
        deallocate(r);
        throw;
      }
      return r;
    }
    Node* r = allocate(bc | ba, ba, 2);
    ::new (static_cast<void*>(&r->slots()[ba < bc ? 0 : 1].rec)) Record(std::move(a));
    r->slots()[ba < bc ? 1 : 0].sub = subOf(c);
    return r;
  }

  // Puts the record under *np (at shift); true when its key was new.
  template <class EK>
  static bool putIn(Node*& np, int shift, Record& x) {
    Node* n = np;
    if (n->collision()) {
      const Hash ch = n->slots()[0].rec.hash;
      if (ch != x.hash) {
        np = beside(shift, n, ch, std::move(x));
        return true;
      }
      for (std::uint32_t i = 0; i < n->count; ++i)
        if (EK::eq(n->slots()[i].rec.key, x.key)) {
          owned(np)->slots()[i].rec = std::move(x);
          return false;
        }
      np = rebuilt(n, 0, 0, Edit::Gap, n->count);
      ::new (static_cast<void*>(&np->slots()[np->count - 1].rec)) Record(std::move(x));
      return true;
    }
    const std::uint32_t bit = bitFor(x.hash, shift);
    const std::uint32_t i = indexOf(n->bitmap, bit);
    if (!(n->bitmap & bit)) {
      np = rebuilt(n, n->bitmap | bit, n->leafmap | bit, Edit::Gap, i);
      ::new (static_cast<void*>(&np->slots()[i].rec)) Record(std::move(x));
      return true;
    }
    n = owned(np);
    Slot& s = n->slots()[i];
    if (n->leafmap & bit) {
      if (s.rec.hash == x.hash && EK::eq(s.rec.key, x.key)) {
        s.rec = std::move(x);
        return false;
      }
      Record old(std::move(s.rec));
      Node* c;
      try {
        c = two(shift + kStep, std::move(old), std::move(x));
      } catch (...) {
        s.rec = std::move(old);
        throw;
      }
      s.rec.~Record();
      s.sub = subOf(c);
      n->leafmap &= ~bit;
      return true;
    }
    const bool added = putIn<EK>(s.sub.node, shift + kStep, x);
    s.sub = subOf(s.sub.node);
    return added;
  }

  // Removes the present key (hash h) from under *np.
  template <class EK>
  static void eraseIn(Node*& np, int shift, Hash h, const K& k) {
    Node* n = np;
    if (n->collision()) {
      for (std::uint32_t i = 0; i < n->count; ++i)
        if (EK::eq(n->slots()[i].rec.key, k)) {
          np = rebuilt(n, 0, 0, Edit::Drop, i);
          return;
        }
      return;
    }
    const std::uint32_t bit = bitFor(h, shift);
    const std::uint32_t i = indexOf(n->bitmap, bit);
    if (n->leafmap & bit) {
      np = rebuilt(n, n->bitmap & ~bit, n->leafmap & ~bit, Edit::Drop, i);
      return;
    }
    n = owned(np);
    Slot& s = n->slots()[i];
    eraseIn<EK>(s.sub.node, shift + kStep, h, k);
    Node* c = s.sub.node;
    // A sub-node left with one record gives it to this node.
    if (c->count == 1 && c->isRecord(0)) {
      Record r = c->refs.load(std::memory_order_acquire) == 1 ? Record(std::move(c->slots()[0].rec))
                                                              : Record(c->slots()[0].rec);
      unref(c);
      ::new (static_cast<void*>(&s.rec)) Record(std::move(r));
      n->leafmap |= bit;
    } else {
      s.sub = subOf(c);
    }
  }

  template <class EK, bool Builtin>
  [[gnu::always_inline]] inline const Record* findWith(Hash h, const K& k) const {
    const Node* n = root_;
    if (!n) return nullptr;
    std::uint32_t bm = n->bitmap, lm = n->leafmap;
    for (Hash rest = h;; rest >>= kStep) {
      const std::uint32_t bit = 1u << (rest & 31u);
      if (!(bm & bit)) {
        if (bm) return nullptr;
        for (std::uint32_t i = 0; i < n->count; ++i) {
          const Record& r = n->slots()[i].rec;
          if (r.hash == h && EK::eq(r.key, k)) return &r;
        }
        return nullptr;
      }
      const std::uint32_t low = bm & (bit - 1);
      const Slot& s = n->slots()[Builtin ? static_cast<std::uint32_t>(__builtin_popcount(low)) : popcountPortable(low)];
      if (lm & bit) return s.rec.hash == h && EK::eq(s.rec.key, k) ? &s.rec : nullptr;
      n = s.sub.node;
      bm = s.sub.bitmap;
      lm = s.sub.leafmap;
    }
  }
  static std::uint32_t popcountPortable(std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
  }
#if KEYLINE_INDEX_POPCNT_DISPATCH
  template <class EK>
  [[gnu::target("popcnt")]] const Record* findPopcnt(Hash h, const K& k) const {
    return findWith<EK, true>(h, k);
  }
#endif

  template <class F>
  static void forEachIn(const Node* n, F& f) {
    n->eachSlot([n, &f](std::uint32_t i, bool rec) {
      if (rec)
        f(n->slots()[i].rec);
      else
        forEachIn(n->slots()[i].sub.node, f);
    });
  }
  // A node of the same shape with each record's value given by f(record).
  template <class W, class F>
  static typename KeyIndex<K, W>::Node* withValuesIn(const Node* n, F& f) {
    using NW = typename KeyIndex<K, W>::Node;
    using RW = typename KeyIndex<K, W>::Record;
    NW* r = KeyIndex<K, W>::allocate(n->bitmap, n->leafmap, n->count);
    std::uint32_t k = 0;
    try {
      n->eachSlot([&](std::uint32_t i, bool rec) {
        if (rec) {
          const Record& x = n->slots()[i].rec;
          ::new (static_cast<void*>(&r->slots()[i].rec)) RW{x.hash, x.key, x.position, f(x)};
        } else {
          r->slots()[i].sub = KeyIndex<K, W>::subOf(withValuesIn<W>(n->slots()[i].sub.node, f));
        }
        k = i + 1;
      });
    } catch (...) {
      r->eachSlot([&](std::uint32_t j, bool rec) {
        if (j < k) KeyIndex<K, W>::destroySlot(r, j, rec);
      });
      KeyIndex<K, W>::deallocate(r);
      throw;
    }
    return r;
  }
  // Counts the records under n, checking each slot's copy of its sub-node's maps, that every
  // record lies on its hash's path, and the shapes; -1 when broken.
  static Int validIn(const Node* n, int shift, Hash path, bool root) {
    if (n->refs.load(std::memory_order_acquire) == 0) return -1;
    if (n->collision()) {
      if (n->count < 2 || shift == 0) return -1;
      for (std::uint32_t i = 0; i < n->count; ++i)
        if (n->slots()[i].rec.hash != n->slots()[0].rec.hash) return -1;
      return n->count;
    }
    if (n->count != popcount(n->bitmap) || (n->leafmap & ~n->bitmap) != 0) return -1;
    if (!root && n->count == 1 && n->leafmap == n->bitmap) return -1;
    Int total = 0;
    std::uint32_t i = 0;
    for (std::uint32_t rest = n->bitmap; rest; rest &= rest - 1, ++i) {
      const std::uint32_t bit = rest & (0u - rest);
      const Hash p = path | (shift >= 64 ? 0 : Hash{static_cast<unsigned>(__builtin_ctz(bit))} << shift);
      if (n->leafmap & bit) {
        const Hash h = n->slots()[i].rec.hash;
        if ((h & (shift + kStep >= 64 ? ~Hash{0} : (Hash{1} << (shift + kStep)) - 1)) != p || bitFor(h, shift) != bit)
          return -1;
        ++total;
      } else {
        const Sub& s = n->slots()[i].sub;
        if (!s.node || s.bitmap != s.node->bitmap || s.leafmap != s.node->leafmap) return -1;
        const Int c = validIn(s.node, shift + kStep, p, false);
        if (c < 0) return -1;
        total += c;
      }
    }
    return total;
  }

 public:
  // The empty index.
  KeyIndex() = default;
  KeyIndex(const KeyIndex& o) noexcept : root_(ref(o.root_)), size_(o.size_) {}
  KeyIndex(KeyIndex&& o) noexcept : root_(std::exchange(o.root_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  KeyIndex& operator=(KeyIndex o) noexcept {
    std::swap(root_, o.root_);
    std::swap(size_, o.size_);
    return *this;
  }
  ~KeyIndex() {
    if (root_) unref(root_);
  }

  // The number of keys, and whether there is none; constant time.
  [[nodiscard]] Int size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // The record of k (whose hash is h), or null.
  template <class EK = platform::Eq<K>>
  [[nodiscard]] const Record* find(Hash h, const K& k) const {
#if KEYLINE_INDEX_POPCNT_DISPATCH
    if (indexCpuHasPopcnt) return findPopcnt<EK>(h, k);
    return findWith<EK, false>(h, k);
#else
    return findWith<EK, true>(h, k);
#endif
  }
  // The same, hashing k with HK.
  template <class EK = platform::Eq<K>, class HK = platform::Hashable<K>>
  [[nodiscard]] const Record* find(const K& k) const {
    return find<EK>(HK::hash(k), k);
  }

  // k (hash h) gets the Int i and the value v (a present key's record takes k too); true when k
  // was new.
  template <class EK = platform::Eq<K>>
  bool put(Hash h, const K& k, Int i, Lazy<V> v) {
    Record x{h, k, i, std::move(v)};
    if (!root_) {
      Node* r = allocate(bitFor(h, 0), bitFor(h, 0), 1);
      ::new (static_cast<void*>(&r->slots()[0].rec)) Record(std::move(x));
      root_ = r;
      size_ = 1;
      return true;
    }
    const bool added = putIn<EK>(root_, 0, x);
    size_ += added ? 1 : 0;
    return added;
  }
  // Removes k (hash h); false when it was absent (nothing changes then).
  template <class EK = platform::Eq<K>>
  bool erase(Hash h, const K& k) {
    if (!find<EK>(h, k)) return false;
    eraseIn<EK>(root_, 0, h, k);
    if (--size_ == 0) {
      unref(root_);
      root_ = nullptr;
    }
    return true;
  }

  // f(record) for every record, in trie order.
  template <class F>
  void forEach(F f) const {
    if (root_) forEachIn(root_, f);
  }
  // The same keys, hashes and Ints, each value f(record) (a Lazy<W>); one pass, same shape.
  template <class W, class F>
  [[nodiscard]] KeyIndex<K, W> withValues(F f) const {
    KeyIndex<K, W> r;
    if (root_) r.root_ = withValuesIn<W>(root_, f);
    r.size_ = size_;
    return r;
  }
  // Checks the shape and the key count.
  [[nodiscard]] bool valid() const {
    if (!root_) return size_ == 0;
    return validIn(root_, 0, 0, true) == size_;
  }

 private:
  Node* root_ = nullptr;
  Int size_ = 0;
};

}  // namespace Data::Keyline::detail
