// Hash map nodes: the structure HashMap and the libraries built on it share.
//
// Representation: a Leaf under an array node is stored inline in the parent's slot (hash and
// record); a slot that holds a sub-node also keeps a copy of that node's bitmap and leaf map, so
// a lookup loads one slot per level and never a node header. Only the root may be a Leaf node.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/detail/sanitizers.hpp"
#include "platform/error.hpp"
#include "platform/lazy.hpp"

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define PLATFORM_SINGLE_THREADED_FLAG 1
#endif

namespace platform {

// One key with its deferred value.
template <class K, class V>
struct HashMapLeaf {
  K key;
  Lazy<V> value;
};

template <class K, class V>
class HashMap;

namespace detail::hash_map {
template <class K, class V>
struct Ops;
struct Make;
}  // namespace detail::hash_map

// A node: a 16-byte header (kind, reference count, bitmap, leaf map or record count) followed
// in the same allocation by its slots (array nodes) or its hash and records (Leaf, Collision).
template <class K, class V>
class HashMapNode {
 public:
  enum class Kind : std::uint8_t { Empty, BitmapIndexed, Leaf, Full, Collision };
  using L = HashMapLeaf<K, V>;

  static constexpr int bitsPerSubkey = 5;
  static constexpr std::uint32_t maxChildren = 32;
  static constexpr std::uint32_t fullBitmap = 0xffffffffu;

  // A counted reference to an immutable node.
  class Ptr {
   public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(const Ptr& o) noexcept : p_(o.p_) {
      if (p_) HashMapNode::addRef(p_);
    }
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ptr& operator=(Ptr o) noexcept {
      std::swap(p_, o.p_);
      return *this;
    }
    ~Ptr() {
      if (p_) HashMapNode::unref(p_);
    }
    const HashMapNode* get() const { return p_; }
    const HashMapNode* operator->() const { return p_; }
    const HashMapNode& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }

   private:
    friend class HashMapNode;
    template <class, class>
    friend struct detail::hash_map::Ops;
    // Adopts one reference.
    explicit Ptr(const HashMapNode* p) : p_(p) {}
    const HashMapNode* release() {
      const HashMapNode* p = p_;
      p_ = nullptr;
      return p;
    }
    const HashMapNode* p_ = nullptr;
  };

  // A record stored inline in an array slot, with the key's full hash.
  struct Entry {
    Hash hash;
    L leaf;
  };
  // A sub-node held by an array slot (one reference), with copies of its bitmap and leaf map;
  // bitmap 0 marks a Collision node.
  struct Sub {
    const HashMapNode* node;
    std::uint32_t bitmap;
    std::uint32_t leafmap;
  };
  // An array slot: an Entry when the node's leaf map has the slot's bit, a Sub otherwise.
  union Slot {
    Entry entry;
    Sub sub;
    Slot() {}
    ~Slot() {}
  };

  // A read-only view of a child: an inline Leaf or a node of any kind.
  class Child {
   public:
    Child(const HashMapNode& n) : n_(&n) {}
    Child(const Ptr& p) : n_(p.get()) {}
    static Child ofEntry(const Entry& e) { return Child(&e); }

    Kind kind() const { return e_ ? Kind::Leaf : n_->kind(); }
    bool isLeafOrCollision() const { return e_ || n_->isLeafOrCollision(); }
    bool isInline() const { return e_ != nullptr; }
    // Leaf, Collision
    Hash hash() const { return e_ ? e_->hash : n_->hash(); }
    std::span<const L> leaves() const { return e_ ? std::span<const L>(&e_->leaf, 1) : n_->leaves(); }
    // The node itself; null for an inline Leaf.
    const HashMapNode* node() const { return n_; }
    // BitmapIndexed, Full
    std::uint32_t bitmap() const { return n_->bitmap(); }
    std::size_t childCount() const { return n_->childCount(); }
    Child child(std::size_t i) const { return n_->child(i); }
    // A counted handle to this child (an inline Leaf becomes a Leaf node).
    Ptr ptr() const {
      if (e_) return leaf(e_->hash, e_->leaf);
      HashMapNode::addRef(n_);
      return Ptr(n_);
    }

   private:
    explicit Child(const Entry* e) : e_(e) {}
    const Entry* e_ = nullptr;
    const HashMapNode* n_ = nullptr;
  };

  // ---- accessors ----
  Kind kind() const { return kind_; }
  bool isLeafOrCollision() const { return kind_ == Kind::Leaf || kind_ == Kind::Collision; }
  // BitmapIndexed, Full: the bitmap (Full: all bits), the bits whose child is an inline Leaf,
  // the children in index order.
  std::uint32_t bitmap() const { return bitmap_; }
  std::uint32_t leafmap() const { return aux_; }
  std::size_t childCount() const { return popcount32(bitmap_); }
  const Slot* slots() const { return reinterpret_cast<const Slot*>(base() + slotOffset); }
  Child child(std::size_t i) const { return child(i, nthBit(bitmap_, i)); }
  // The child at index i whose bit is known.
  Child child(std::size_t i, std::uint32_t bit) const {
    return (aux_ & bit) ? Child::ofEntry(slots()[i].entry) : Child(*slots()[i].sub.node);
  }
  // The array index of the child for a fragment; -1 when absent.
  std::ptrdiff_t childIndex(std::uint32_t frag) const {
    std::uint32_t bit = 1u << frag;
    if (!(bitmap_ & bit)) return -1;
    return static_cast<std::ptrdiff_t>(sparseIndex(bitmap_, bit));
  }
  // Leaf, Collision: the shared hash and the records.
  Hash hash() const { return *reinterpret_cast<const Hash*>(base() + hashOffset); }
  std::span<const L> leaves() const {
    if (!isLeafOrCollision()) return {};
    return std::span<const L>(reinterpret_cast<const L*>(base() + recordOffset), aux_);
  }
  // True when this is the only reference (an update may then change the node in place).
  bool unique() const { return refs_.load(std::memory_order_acquire) == 1; }

  static std::uint32_t fragment(Hash h, int shift) {
    return shift >= 64 ? 0u : static_cast<std::uint32_t>((h >> shift) & 31u);
  }
  static std::uint32_t bitFor(Hash h, int shift) { return 1u << fragment(h, shift); }
  // The array index of bit in a bitmap.
  static std::size_t sparseIndex(std::uint32_t bitmap, std::uint32_t bit) { return popcount32(bitmap & (bit - 1)); }
  // 32-bit population count without a library call.
  static std::uint32_t popcount32(std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
  }
  // The i-th set bit of a bitmap.
  static std::uint32_t nthBit(std::uint32_t bitmap, std::size_t i) {
    for (; i > 0; --i) bitmap &= bitmap - 1;
    return bitmap & (0u - bitmap);
  }

  // ---- building ----

  // A child under construction: a record with its hash (stored inline once placed in an
  // array) or a node handle (Empty, Collision or an array node; never a Leaf node).
  struct Item {
    std::optional<Entry> entry;
    Ptr node;

    static Item record(Hash h, L l) {
      Item r;
      r.entry.emplace(Entry{h, std::move(l)});
      return r;
    }
    static Item of(Ptr p) {
      if (p->kind_ == Kind::Leaf) {
        const L& l = p->leaves()[0];
        // A Leaf node nobody else holds gives up its record.
        if (p->unique()) return record(p->hash(), std::move(const_cast<L&>(l)));
        return record(p->hash(), l);
      }
      Item r;
      r.node = std::move(p);
      return r;
    }
    static Item of(Child c) {
      if (c.kind() == Kind::Leaf) return record(c.hash(), c.leaves()[0]);
      return of(c.ptr());
    }
    bool isEmpty() const { return !entry && node->kind_ == Kind::Empty; }
    bool isLeafOrCollision() const { return entry || node->kind_ == Kind::Collision; }
    Hash hash() const { return entry ? entry->hash : node->hash(); }
    // As a root: a record becomes a Leaf node.
    Ptr toPtr() && { return entry ? leaf(entry->hash, std::move(entry->leaf)) : std::move(node); }
  };

  // Fills a new array node slot by slot, in bit order; the partly built node is released if a
  // slot's construction throws. A FatalError refuses an empty bitmap, a slot out of bit order
  // or beyond the bitmap, an Empty or null child, and a node finished with slots unwritten or
  // with a single Leaf or Collision child.
  class ArrayBuilder {
   public:
    explicit ArrayBuilder(std::uint32_t bitmap)
        : n_(allocate(arrayBytes(popcount32(checkedBitmap(bitmap))),
                      bitmap == fullBitmap ? Kind::Full : Kind::BitmapIndexed, bitmap, 0)),
          rest_(bitmap) {}
    ArrayBuilder(const ArrayBuilder&) = delete;
    ArrayBuilder& operator=(const ArrayBuilder&) = delete;
    ~ArrayBuilder() {
      if (n_) {
        n_->destroySlots(built_);
        n_->deallocate();
      }
    }
    // The record for bit, the next bit of the bitmap.
    template <class E>
    void entry(std::uint32_t bit, E&& e) {
      if (bit != (rest_ & (0u - rest_)))
        broken(rest_ ? "HashMapNode: array slots must be written in ascending bit order, one per set bit"
                     : "HashMapNode: more children than set bits in the bitmap");
      putEntry(bit, std::forward<E>(e));
    }
    // Adopts one reference to c (an array node or a Collision) for the next bit.
    void sub(const HashMapNode* c) {
      if (!rest_) broken("HashMapNode: more children than set bits in the bitmap");
      if (!c) broken("HashMapNode: a child is a null node handle");
      if (c->kind_ == Kind::Empty) broken("HashMapNode: an array node cannot hold an Empty child");
      if (c->kind_ == Kind::Leaf) broken("HashMapNode: a Leaf child must be given as a record, not a node");
      putSub(c);
    }
    void item(std::uint32_t bit, Item&& it) {
      if (it.entry)
        entry(bit, std::move(*it.entry));
      else if (!it.node)
        broken("HashMapNode: a child is a null node handle");
      else if (it.node->kind_ == Kind::Leaf)
        item(bit, Item::of(std::move(it.node)));
      else if (bit != (rest_ & (0u - rest_)))
        broken(rest_ ? "HashMapNode: array slots must be written in ascending bit order, one per set bit"
                     : "HashMapNode: more children than set bits in the bitmap");
      else
        sub(it.node.release());
    }
    // Slot j of o (for bit, the next bit here), shared; o is a built node, so it is not checked.
    void copy(const HashMapNode* o, std::size_t j, std::uint32_t bit) {
      const Slot& s = o->slots()[j];
      if (o->aux_ & bit) {
        putEntry(bit, s.entry);
      } else {
        addRef(s.sub.node);
        putSub(s.sub.node);
      }
    }
    Ptr finish() {
      if (rest_) broken("HashMapNode: an array node was finished before every set bit had its child");
      if (built_ == 1 && ((n_->aux_ & n_->bitmap_) || n_->slots()[0].sub.bitmap == 0))
        broken("HashMapNode: an array node whose only child is a Leaf or Collision must be that child instead");
      HashMapNode* n = n_;
      n_ = nullptr;
      return Ptr(n);
    }

   private:
    static std::uint32_t checkedBitmap(std::uint32_t bitmap) {
      if (bitmap == 0) broken("HashMapNode: an array node needs at least one child");
      return bitmap;
    }
    template <class E>
    void putEntry(std::uint32_t bit, E&& e) {
      ::new (static_cast<void*>(&n_->slotsMut()[built_].entry)) Entry(std::forward<E>(e));
      n_->aux_ |= bit;
      ++built_;
      rest_ &= rest_ - 1;
    }
    void putSub(const HashMapNode* c) {
      ::new (static_cast<void*>(&n_->slotsMut()[built_].sub)) Sub(subOf(c));
      ++built_;
      rest_ &= rest_ - 1;
    }
    HashMapNode* n_;
    std::size_t built_ = 0;
    std::uint32_t rest_;  // the bits still to fill
  };

  // ---- constructors ----
  static const Ptr& empty() {
    static const Ptr* e = new Ptr(allocate(sizeof(HashMapNode), Kind::Empty, 0, 0));
    return *e;
  }
  static Ptr leaf(Hash h, L l) {
    return records(Kind::Leaf, h, 1, [&](L* p, std::size_t& built) {
      ::new (static_cast<void*>(p)) L(std::move(l));
      built = 1;
    });
  }
  // Two or more records with one hash (a FatalError otherwise).
  static Ptr collision(Hash h, std::vector<L> ls) {
    if (ls.size() < 2) broken("HashMapNode: a Collision needs at least two records");
    return records(Kind::Collision, h, ls.size(), [&](L* p, std::size_t& built) {
      for (; built < ls.size(); ++built) ::new (static_cast<void*>(p + built)) L(std::move(ls[built]));
    });
  }
  // Records of one hash as a child: nothing (Empty), one (a record) or a Collision.
  static Item recordsOf(Hash h, std::vector<L> ls) {
    if (ls.empty()) return Item::of(empty());
    if (ls.size() == 1) return Item::record(h, std::move(ls[0]));
    return Item::of(collision(h, std::move(ls)));
  }
  // A Full node: exactly 32 children, indexed by fragment.
  static Ptr full(std::vector<Ptr> cs) { return bitmapIndexedOrFull(fullBitmap, std::move(cs)); }
  // A BitmapIndexed node, or Full when all 32 bits are set. Children in ascending bit order;
  // Leaf children are stored inline. A FatalError refuses a bitmap without a bit, a child count
  // other than the number of set bits, an Empty or null child, and a lone Leaf or Collision
  // child (which stands in the node's place).
  static Ptr bitmapIndexedOrFull(std::uint32_t bitmap, std::vector<Ptr> cs) {
    checkCount(bitmap, cs.size());
    for (const Ptr& c : cs)
      if (!c) broken("HashMapNode: a child is a null node handle");
    ArrayBuilder b(bitmap);
    std::size_t i = 0;
    for (std::uint32_t rest = bitmap; rest; rest &= rest - 1) b.item(rest & (0u - rest), Item::of(std::move(cs[i++])));
    return b.finish();
  }
  static Ptr bitmapIndexedOrFull(std::uint32_t bitmap, std::vector<Item> cs) {
    checkCount(bitmap, cs.size());
    ArrayBuilder b(bitmap);
    std::size_t i = 0;
    for (std::uint32_t rest = bitmap; rest; rest &= rest - 1) b.item(rest & (0u - rest), std::move(cs[i++]));
    return b.finish();
  }
  // Two nodes (Leaf or Collision) of different hashes under one node at shift, nested as deep
  // as their fragments agree. A FatalError refuses other kinds, a hash that is not its node's,
  // and equal hashes (those belong in one Collision).
  static Ptr two(int shift, Hash h1, Ptr n1, Hash h2, Ptr n2) {
    if (!n1 || !n2) broken("HashMapNode: two() needs two Leaf or Collision nodes, not a null handle");
    if (!n1->isLeafOrCollision() || !n2->isLeafOrCollision())
      broken("HashMapNode: two() needs two Leaf or Collision nodes");
    if (n1->hash() != h1 || n2->hash() != h2) broken("HashMapNode: two() was given a hash other than its node's");
    return two(shift, Item::of(std::move(n1)), Item::of(std::move(n2)));
  }
  static Ptr two(int shift, Item a, Item b) {
    auto recordsOnly = [](const Item& i) { return i.entry || (i.node && i.node->isLeafOrCollision()); };
    if (!recordsOnly(a) || !recordsOnly(b)) broken("HashMapNode: two() needs two Leaf or Collision nodes");
    if (shift < 0 || shift >= 64) broken("HashMapNode: two() needs a shift from 0 to 63");
    if (a.hash() == b.hash()) broken("HashMapNode: two() needs different hashes; equal hashes go in one Collision");
    if (((a.hash() ^ b.hash()) >> shift) == 0)
      broken("HashMapNode: two() needs hashes that differ at or above the shift; they would share every fragment");
    return twoAt(shift, std::move(a), std::move(b));
  }

  // Copies of this array node: the child for bit replaced, added (absent bit) or removed.
  Ptr withChild(std::uint32_t bit, Item c) const { return edited(bitmap_, bit, &c); }
  Ptr withInsertedChild(std::uint32_t bit, Item c) const { return edited(bitmap_ | bit, bit, &c); }
  Ptr withoutChild(std::uint32_t bit) const { return edited(bitmap_ & ~bit, bit, nullptr); }

  // Raises the FatalError of a broken node shape.
  [[noreturn, gnu::cold, gnu::noinline]] static void broken(const char* what) { throw FatalError(what); }

 private:
  // two() once its arguments are known good.
  static Ptr twoAt(int shift, Item a, Item b) {
    const std::uint32_t ba = bitFor(a.hash(), shift), bb = bitFor(b.hash(), shift);
    ArrayBuilder r(ba | bb);
    if (ba == bb) {
      r.sub(twoAt(shift + bitsPerSubkey, std::move(a), std::move(b)).release());
    } else if (ba < bb) {
      r.item(ba, std::move(a));
      r.item(bb, std::move(b));
    } else {
      r.item(bb, std::move(b));
      r.item(ba, std::move(a));
    }
    return r.finish();
  }

  template <class, class>
  friend struct detail::hash_map::Ops;

  HashMapNode(Kind k, std::uint32_t bitmap, std::uint32_t aux) : kind_(k), bitmap_(bitmap), aux_(aux) {}

  Kind kind_;
  mutable std::atomic<std::uint32_t> refs_{1};
  std::uint32_t bitmap_;
  std::uint32_t aux_;  // array nodes: the leaf map; Leaf, Collision: the record count

  static constexpr std::size_t roundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }
  static constexpr std::size_t headerBytes = 16;
  static constexpr std::size_t slotOffset = roundUp(headerBytes, alignof(Slot));
  static constexpr std::size_t hashOffset = headerBytes;
  static constexpr std::size_t recordOffset = roundUp(hashOffset + sizeof(Hash), alignof(L));
  static constexpr std::size_t arrayBytes(std::size_t n) { return slotOffset + n * sizeof(Slot); }

  const char* base() const { return reinterpret_cast<const char*>(this); }
  Slot* slotsMut() { return reinterpret_cast<Slot*>(reinterpret_cast<char*>(this) + slotOffset); }
  L* recordsMut() { return reinterpret_cast<L*>(reinterpret_cast<char*>(this) + recordOffset); }

  static void checkCount(std::uint32_t bitmap, std::size_t children) {
    if (children != popcount32(bitmap)) broken("HashMapNode: an array node needs one child per set bit of its bitmap");
  }
  static HashMapNode* allocate(std::size_t bytes, Kind k, std::uint32_t bitmap, std::uint32_t aux) {
    static_assert(sizeof(HashMapNode) == headerBytes);
    static_assert(alignof(Slot) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ && alignof(L) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    void* p = k == Kind::Full ? FullBlocks::take() : ::operator new(bytes);
    return ::new (p) HashMapNode(k, bitmap, aux);
  }
  // The node's memory (its contents already destroyed or moved out). A node of kind Full has
  // a Full node's block (a removal in place turns a Full node into a smaller BitmapIndexed one,
  // never the reverse).
  void deallocate() {
    const bool full = kind_ == Kind::Full;
    this->~HashMapNode();
    if (full)
      FullBlocks::give(this);
    else
      ::operator delete(static_cast<void*>(this));
  }
  // Free blocks of a Full node's size, at most 32 kept per thread: such a block is over 1 KB
  // for most records, beyond the C library's per-thread cache, and a path copy takes one per
  // level. A thread's blocks are freed when it ends; blocks given back after that (by objects
  // destroyed later) are freed at once. Off under AddressSanitizer, which then sees every block.
  struct FullBlocks {
    static constexpr std::size_t bytes = arrayBytes(maxChildren);
#if PLATFORM_ASAN
    static void* take() { return ::operator new(bytes); }
    static void give(void* p) { ::operator delete(p); }
#else
    static constexpr int cap = 32;
    struct State {
      void* blocks[cap];
      int n;
      bool closed;
    };
    static State& state() {
      static thread_local State s{};  // trivially destructible: usable until the thread ends
      return s;
    }
    struct Flush {
      ~Flush() {
        State& s = state();
        s.closed = true;
        while (s.n > 0) ::operator delete(s.blocks[--s.n]);
      }
    };
    static void* take() {
      State& s = state();
      return s.n > 0 ? s.blocks[--s.n] : ::operator new(bytes);
    }
    static void give(void* p) {
      State& s = state();
      if (s.closed || s.n == cap) {
        ::operator delete(p);
        return;
      }
      static thread_local Flush flush;  // frees the blocks when the thread ends
      (void)flush;
      s.blocks[s.n++] = p;
    }
#endif
  };
  static Sub subOf(const HashMapNode* c) {
    if (c->kind_ == Kind::Collision) return Sub{c, 0, 0};
    return Sub{c, c->bitmap_, c->aux_};
  }
  // True only while the process has no other thread (the C library's flag; false where there is
  // none): nothing else can change a count then, so a count changes by a plain load and store
  // instead of a locked instruction, which waits for its cache line before the next can start.
  static bool singleThreaded() noexcept {
#ifdef PLATFORM_SINGLE_THREADED_FLAG
    return __libc_single_threaded;
#else
    return false;
#endif
  }
  static void addRef(const HashMapNode* p) noexcept {
    if (singleThreaded())
      p->refs_.store(p->refs_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    else
      p->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  static void unref(const HashMapNode* p) {
    // A count of one cannot rise under us: we hold the only reference.
    const std::uint32_t r = p->refs_.load(std::memory_order_acquire);
    if (r == 1) return const_cast<HashMapNode*>(p)->destroy();
    if (singleThreaded())
      p->refs_.store(r - 1, std::memory_order_relaxed);
    else if (p->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      const_cast<HashMapNode*>(p)->destroy();
  }
  // The first n slots (in bit order); a Sub whose node is null was moved out.
  void destroySlots(std::size_t n) {
    prefetchSubs(bitmap_, n, 0);
    Slot* s = slotsMut();
    std::size_t j = 0;
    for (std::uint32_t rest = bitmap_; rest && j < n; rest &= rest - 1, ++j) {
      if (aux_ & rest & (0u - rest))
        s[j].entry.~Entry();
      else if (s[j].sub.node)
        unref(s[j].sub.node);
    }
  }
  void destroy() {
    if (kind_ == Kind::BitmapIndexed || kind_ == Kind::Full) {
      destroySlots(childCount());
    } else if (isLeafOrCollision()) {
      L* r = recordsMut();
      for (std::uint32_t i = 0; i < aux_; ++i) r[i].~L();
    }
    deallocate();
  }
  // A Leaf or Collision node; fill constructs the records, counting them in its second
  // argument, and may throw.
  template <class F>
  static Ptr records(Kind k, Hash h, std::size_t n, F&& fill) {
    HashMapNode* r = allocate(recordOffset + n * sizeof(L), k, 0, 0);
    ::new (static_cast<void*>(reinterpret_cast<char*>(r) + hashOffset)) Hash(h);
    std::size_t built = 0;
    try {
      fill(r->recordsMut(), built);
    } catch (...) {
      for (std::size_t i = 0; i < built; ++i) r->recordsMut()[i].~L();
      r->deallocate();
      throw;
    }
    r->aux_ = static_cast<std::uint32_t>(n);
    return Ptr(r);
  }
  // Starts fetching, for writing, every sub-node of slots [0, n) (bits of bm) except the one for
  // skip, so that the count changes that follow do not wait for one cache miss after another.
  void prefetchSubs(std::uint32_t bm, std::size_t n, std::uint32_t skip) const {
    const Slot* s = slots();
    std::size_t j = 0;
    for (std::uint32_t rest = bm; rest && j < n; rest &= rest - 1, ++j) {
      const std::uint32_t x = rest & (0u - rest);
      if (!(aux_ & x) && x != skip && s[j].sub.node) prefetchForWrite(s[j].sub.node);
    }
  }
  // A hint to fetch p's cache line (kept as an instruction: the compiler may drop a loop of
  // built-in prefetches).
  static void prefetchForWrite(const void* p) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
  }
  // Fills dst, slot after slot, with the slots of bitmap bm: the one for bit taken from c (none
  // when c is null), every other one this node's. k counts the slots built. RaiseCounts: each
  // shared sub-node's count is raised as it is copied (otherwise the caller raised them all).
  template <bool RaiseCounts>
  [[gnu::always_inline]] void copySlots(Slot* dst, std::uint32_t bm, std::uint32_t bit, Item* c, std::size_t& k) const {
    const Slot* src = slots();
    std::size_t j = 0;
    for (std::uint32_t rest = bitmap_ | bm; rest; rest &= rest - 1) {
      const std::uint32_t x = rest & (0u - rest);
      if (x == bit) {
        if (c) {
          if (c->entry)
            ::new (static_cast<void*>(&dst[k].entry)) Entry(std::move(*c->entry));
          else
            ::new (static_cast<void*>(&dst[k].sub)) Sub(subOf(c->node.release()));
          ++k;
        }
      } else {
        if (aux_ & x) {
          ::new (static_cast<void*>(&dst[k].entry)) Entry(src[j].entry);
        } else {
          if constexpr (RaiseCounts) addRef(src[j].sub.node);
          ::new (static_cast<void*>(&dst[k].sub)) Sub(src[j].sub);
        }
        ++k;
      }
      if (bitmap_ & x) ++j;
    }
  }
  // A copy of this array node with bitmap bm: the slot for bit taken from c (or dropped when c
  // is null), every other slot shared (a record copied, a sub-node's count raised). One
  // allocation; a throw while copying a record frees it and leaves this node as it was.
  // prefetched: the caller already issued prefetchSubs(bitmap_, childCount(), bit).
  Ptr edited(std::uint32_t bm, std::uint32_t bit, Item* c, bool prefetched = false) const {
    if (c && !c->entry) {
      if (!c->node) broken("HashMapNode: a child is a null node handle");
      if (c->node->kind_ == Kind::Empty) broken("HashMapNode: an array node cannot hold an Empty child");
      if (c->node->kind_ == Kind::Leaf) *c = Item::of(std::move(c->node));
    }
    if (bm == 0) broken("HashMapNode: an array node needs at least one child");
    const std::uint32_t lm = (aux_ & bm & ~bit) | (c && c->entry ? bit : 0u);
    if (!prefetched) prefetchSubs(bitmap_, childCount(), bit);
    HashMapNode* r = allocate(arrayBytes(popcount32(bm)), bm == fullBitmap ? Kind::Full : Kind::BitmapIndexed, bm, lm);
    Slot* dst = r->slotsMut();
    std::size_t k = 0;
    if constexpr (std::is_nothrow_copy_constructible_v<Entry>) {
      // The counts first, back to back, so that their cache misses overlap; then the copies.
      const Slot* src = slots();
      for (std::uint32_t rest = bitmap_ & ~aux_ & ~bit; rest; rest &= rest - 1)
        addRef(src[sparseIndex(bitmap_, rest & (0u - rest))].sub.node);
      copySlots<false>(dst, bm, bit, c, k);
    } else {
      try {
        copySlots<true>(dst, bm, bit, c, k);
      } catch (...) {
        r->destroySlots(k);
        r->deallocate();
        throw;
      }
    }
    if (k == 1 && ((lm & bm) || dst[0].sub.bitmap == 0)) {
      r->destroy();
      broken("HashMapNode: an array node whose only child is a Leaf or Collision must be that child instead");
    }
    return Ptr(r);
  }
};

// Records with one hash (any contiguous range of HashMapLeaf): the entry with an equal key
// updated to f(k, v, old) (the given value first), or the new record appended at the end.
template <class EqK = void, class K, class V, class F, class Ary>
[[nodiscard]] std::vector<HashMapLeaf<K, V>> updateOrSnocWithKey(F f, const K& k, const Lazy<V>& v, const Ary& ary) {
  using E = std::conditional_t<std::is_void_v<EqK>, Eq<K>, EqK>;
  std::vector<HashMapLeaf<K, V>> r(std::begin(ary), std::end(ary));
  for (auto& l : r)
    if (E::eq(l.key, k)) {
      l.value = Lazy<V>(f(k, v.force(), l.value.force()));
      return r;
    }
  r.push_back(HashMapLeaf<K, V>{k, v});
  return r;
}

// The first array, each entry whose key the second also holds updated to f(k, first's, second's);
// the second array's other records appended after it, in their order.
template <class EqK = void, class F, class AryA, class AryB>
[[nodiscard]] auto updateOrConcatWithKey(F f, const AryA& a, const AryB& b) {
  using Lf = std::remove_cv_t<std::remove_reference_t<decltype(*std::begin(a))>>;
  using K = decltype(Lf::key);
  using V = typename decltype(Lf::value)::value_type;
  using E = std::conditional_t<std::is_void_v<EqK>, Eq<K>, EqK>;
  std::vector<Lf> r(std::begin(a), std::end(a));
  const std::size_t na = r.size();
  for (const auto& y : b) {
    bool found = false;
    for (std::size_t i = 0; i < na; ++i)
      if (E::eq(r[i].key, y.key)) {
        r[i].value = Lazy<V>(f(y.key, r[i].value.force(), y.value.force()));
        found = true;
        break;
      }
    if (!found) r.push_back(y);
  }
  return r;
}

}  // namespace platform
