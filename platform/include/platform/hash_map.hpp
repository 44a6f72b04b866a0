// Persistent hash map: a hash array mapped trie with 5-bit fragments, least significant first.
//
// Nodes, in constructor order: Empty, BitmapIndexed (a 32-bit bitmap and one child per set bit,
// in ascending bit order), Leaf (the key's full hash and one record), Full (32 children indexed
// by fragment) and Collision (one full hash and the records of the keys that share it). No node
// holds an Empty child, a node with 32 children is Full, and a node left with one Leaf or
// Collision child after a removal is replaced by that child. Whole-map walks go depth first,
// each array in index order and a Collision array in its stored order. Values are deferred.
//
// Representation: a Leaf under an array node is stored inline in the parent's slot (hash and
// record); a slot that holds a sub-node also keeps a copy of that node's bitmap and leaf map, so
// a lookup loads one slot per level and never a node header. Only the root may be a Leaf node.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"

namespace platform {

// One key with its deferred value.
template <class K, class V>
struct HashMapLeaf {
  K key;
  Lazy<V> value;
};

template <class K, class V>
class HashMap;

namespace hashmapdetail {
template <class K, class V>
struct Ops;
struct Make;
}  // namespace hashmapdetail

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
      if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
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
    friend struct hashmapdetail::Ops;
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
      n_->refs_.fetch_add(1, std::memory_order_relaxed);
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
        : n_(allocate(arrayBytes(popcount32(checkedBitmap(bitmap))), bitmap == fullBitmap ? Kind::Full : Kind::BitmapIndexed,
                      bitmap, 0)),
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
      if (bit != (rest_ & (0u - rest_))) broken(rest_ ? "HashMapNode: array slots must be written in ascending bit order, one per set bit"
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
        s.sub.node->refs_.fetch_add(1, std::memory_order_relaxed);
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
    if (!n1->isLeafOrCollision() || !n2->isLeafOrCollision()) broken("HashMapNode: two() needs two Leaf or Collision nodes");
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
  friend struct hashmapdetail::Ops;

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
    return ::new (::operator new(bytes)) HashMapNode(k, bitmap, aux);
  }
  // The node's memory (its contents already destroyed or moved out).
  void deallocate() {
    this->~HashMapNode();
    ::operator delete(static_cast<void*>(this));
  }
  static Sub subOf(const HashMapNode* c) {
    if (c->kind_ == Kind::Collision) return Sub{c, 0, 0};
    return Sub{c, c->bitmap_, c->aux_};
  }
  static void unref(const HashMapNode* p) {
    // A count of one cannot rise under us: we hold the only reference.
    if (p->refs_.load(std::memory_order_acquire) == 1 || p->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
      const_cast<HashMapNode*>(p)->destroy();
  }
  // The first n slots (in bit order); a Sub whose node is null was moved out.
  void destroySlots(std::size_t n) {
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
  // A copy of this array node with bitmap bm: the slot for bit taken from c (or dropped when c
  // is null), every other slot shared.
  Ptr edited(std::uint32_t bm, std::uint32_t bit, Item* c) const {
    ArrayBuilder b(bm);
    std::size_t j = 0;
    for (std::uint32_t rest = bitmap_ | bm; rest; rest &= rest - 1) {
      const std::uint32_t x = rest & (0u - rest);
      if (x == bit) {
        if (c) b.item(bit, std::move(*c));
      } else {
        b.copy(this, j, x);
      }
      if (bitmap_ & x) ++j;
    }
    return b.finish();
  }
};

template <class K, class V>
class HashMap {
 public:
  using Node = HashMapNode<K, V>;
  using NodePtr = typename Node::Ptr;
  using Kind = typename Node::Kind;
  using L = HashMapLeaf<K, V>;
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using size_type = Int;

  // The empty map: a map without a root node reads as the Empty node.
  HashMap() = default;
  // A map over a root built with the node API. Counts the entries: linear in the map's size.
  explicit HashMap(NodePtr root) : root_(std::move(root)), size_(root_ ? count(*root_) : 0) {}
  // Later pairs win; the values are evaluated.
  HashMap(std::initializer_list<std::pair<K, V>> xs);
  HashMap(const HashMap&) = default;
  HashMap& operator=(const HashMap&) = default;
  // A moved-from map is empty.
  HashMap(HashMap&& o) noexcept : root_(std::move(o.root_)), size_(std::exchange(o.size_, 0)) {}
  HashMap& operator=(HashMap&& o) noexcept {
    root_ = std::move(o.root_);
    size_ = std::exchange(o.size_, 0);
    return *this;
  }

  // Strict: values evaluated; a later pair replaces an earlier one with an equal key. Key
  // equality and hashing as for insert.
  template <class E = void, class H = void>
  [[nodiscard]] static HashMap fromList(const List<std::pair<K, V>>& xs);
  template <class E = void, class H = void>
  [[nodiscard]] static HashMap fromList(const std::vector<std::pair<K, V>>& xs);

  [[nodiscard]] const NodePtr& root() const { return root_ ? root_ : Node::empty(); }
  // The number of entries, kept beside the root: constant time.
  [[nodiscard]] Int size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }

  // Every record in node order (depth first, arrays in index order): f(hash, record).
  template <class F>
  void forEachLeaf(F f) const {
    walk(*root(), f);
  }

  // Walks the entries in node order with an explicit stack (at most one frame per level);
  // dereferencing gives the key and the value, evaluated.
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<K, V>;
    using difference_type = std::ptrdiff_t;
    using reference = std::pair<const K&, const V&>;
    iterator() = default;
    explicit iterator(const Node* n) {
      push(n);
      settle();
    }
    reference operator*() const { return reference(cur_->key, cur_->value.force()); }
    const K& key() const { return cur_->key; }
    const Lazy<V>& lazy() const { return cur_->value; }
    iterator& operator++() {
      settle();
      return *this;
    }
    void operator++(int) { settle(); }
    bool operator==(const iterator& o) const { return cur_ == o.cur_; }

   private:
    // An array node with the bits (and the slot index) still to visit, or a Leaf or Collision
    // node with the index of its next record.
    struct Frame {
      const Node* n;
      std::uint32_t rest;
      std::uint32_t j;
    };
    void push(const Node* n) { stack_[sp_++] = Frame{n, n->isLeafOrCollision() ? 0u : n->bitmap(), 0}; }
    void settle() {
      while (sp_ > 0) {
        Frame& f = stack_[sp_ - 1];
        if (f.n->isLeafOrCollision()) {
          auto ls = f.n->leaves();
          if (f.j < ls.size()) {
            cur_ = &ls[f.j++];
            return;
          }
          --sp_;
          continue;
        }
        if (!f.rest) {
          --sp_;
          continue;
        }
        const std::uint32_t bit = f.rest & (0u - f.rest);
        const auto& s = f.n->slots()[f.j];
        f.rest &= f.rest - 1;
        ++f.j;
        if (f.n->leafmap() & bit) {
          cur_ = &s.entry.leaf;
          return;
        }
        push(s.sub.node);
      }
      cur_ = nullptr;
    }
    // 64-bit hashes give at most 13 array levels, then a Collision node.
    Frame stack_[16];
    int sp_ = 0;
    const L* cur_ = nullptr;
  };
  [[nodiscard]] iterator begin() const { return iterator(root().get()); }
  [[nodiscard]] iterator end() const { return iterator(); }

 private:
  template <class, class>
  friend struct hashmapdetail::Ops;
  friend struct hashmapdetail::Make;

  // A root whose number of entries the caller knows.
  HashMap(NodePtr root, Int n) : root_(std::move(root)), size_(n) {}

  template <class F>
  static void walk(const Node& n, F& f) {
    if (n.isLeafOrCollision()) {
      const Hash h = n.hash();
      for (const L& l : n.leaves()) f(h, l);
      return;
    }
    const auto* s = n.slots();
    std::size_t j = 0;
    for (std::uint32_t rest = n.bitmap(); rest; rest &= rest - 1, ++j) {
      if (n.leafmap() & rest & (0u - rest))
        f(s[j].entry.hash, s[j].entry.leaf);
      else
        walk(*s[j].sub.node, f);
    }
  }
  static Int count(const Node& n) {
    if (n.isLeafOrCollision()) return static_cast<Int>(n.leaves().size());
    Int c = Node::popcount32(n.leafmap());
    const auto* s = n.slots();
    std::size_t j = 0;
    for (std::uint32_t rest = n.bitmap(); rest; rest &= rest - 1, ++j)
      if (!(n.leafmap() & rest & (0u - rest))) c += count(*s[j].sub.node);
    return c;
  }

  NodePtr root_;
  Int size_ = 0;
};

namespace hashmapdetail {
// Builds a map over a root whose number of entries is known, and reaches that number.
struct Make {
  template <class K, class V>
  static HashMap<K, V> map(typename HashMapNode<K, V>::Ptr root, Int n) {
    return HashMap<K, V>(std::move(root), n);
  }
  template <class K, class V>
  static Int& size(HashMap<K, V>& m) {
    return m.size_;
  }
};
}  // namespace hashmapdetail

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

namespace hashmapdetail {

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
      case Kind::Empty:
        return Item::record(h, std::move(l));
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
        Child sub = n->child(N::sparseIndex(n->bitmap_, bit), bit);
        return Item::of(n->withChild(bit, insertAt<E>(shift + step, h, std::move(l), sub, combine)));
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
      case Kind::Empty:
        return std::nullopt;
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
      case Kind::Empty:
        return std::nullopt;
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
      case Kind::Empty:
        return IW::of(NW::empty());
      case Kind::Leaf:
        return IW::record(c.hash(), g(c.hash(), c.leaves()[0]));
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
      case Kind::Empty:
        return IW::of(NW::empty());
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
        return Item::of(arr->withChild(bit, leftIsArray ? unionAt<E>(shift + step, c, one, f)
                                                        : unionAt<E>(shift + step, one, c, f)));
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

}  // namespace hashmapdetail

// ---- operations -------------------------------------------------------------------------------
// Free functions, the map last. Key and value parameters are not deduced, so a key or value of
// another type converts (lookup("a", m) on a map with std::string keys). Operations that take a
// key take the key's equality and hashing as their first two template parameters (default:
// Eq<K> and Hashable<K>).

namespace hashmapdetail {
template <class E, class K>
using EqOf = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
template <class H, class K>
using HashOf = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
}  // namespace hashmapdetail

// The value stored for k, evaluated; nothing when k is absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<V> lookup(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  const Lazy<V>* v = find<EqOf<E, K>, K, V>(HashOf<H, K>::hash(k), k, m.root());
  if (!v) return std::nullopt;
  return v->force();
}

// The stored value for k as it is (deferred, not evaluated); nothing when k is absent.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] std::optional<Lazy<V>> lookupLazy(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  const Lazy<V>* v = find<EqOf<E, K>, K, V>(HashOf<H, K>::hash(k), k, m.root());
  if (!v) return std::nullopt;
  return *v;
}

template <class E = void, class H = void, class K, class V>
[[nodiscard]] bool member(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  return find<EqOf<E, K>, K, V>(HashOf<H, K>::hash(k), k, m.root()) != nullptr;
}

// Every update below has a second form taking the map as an rvalue: nodes that only that map
// holds are then changed in place instead of copied. A map anyone else still holds (a copy, or
// a map sharing the subtree) is never changed.

namespace hashmapdetail {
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
}  // namespace hashmapdetail

// insert' with the key's hash computed by the caller; the value is evaluated; an existing key's
// value is replaced.
template <class E = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert_(Hash h, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                    const HashMap<K, V>& m) {
  hashmapdetail::Replace<K, V> replace;
  return hashmapdetail::Ops<K, V>::template insert<hashmapdetail::EqOf<E, K>>(h, HashMapLeaf<K, V>{k, Lazy<V>(v)}, m,
                                                                              replace);
}
template <class E = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert_(Hash h, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                    HashMap<K, V>&& m) {
  hashmapdetail::Replace<K, V> replace;
  return hashmapdetail::Ops<K, V>::template insert<hashmapdetail::EqOf<E, K>>(h, HashMapLeaf<K, V>{k, Lazy<V>(v)},
                                                                              std::move(m), replace);
}

// The map with k bound to v (a plain value, or a Lazy that stays deferred); an existing key's
// value is replaced.
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  Replace<K, V> replace;
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, std::move(v)}, m, replace);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> insert(const std::type_identity_t<K>& k, std::type_identity_t<Lazy<V>> v,
                                   HashMap<K, V>&& m) {
  using namespace hashmapdetail;
  Replace<K, V> replace;
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, std::move(v)},
                                                std::move(m), replace);
}

// Strict: an existing key's value becomes f(new, old), evaluated.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> insertWith(F f, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                       const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  CombineWith<K, V, F> combine{f};
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, Lazy<V>(v)}, m, combine);
}
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> insertWith(F f, const std::type_identity_t<K>& k, const std::type_identity_t<V>& v,
                                       HashMap<K, V>&& m) {
  using namespace hashmapdetail;
  CombineWith<K, V, F> combine{f};
  return Ops<K, V>::template insert<EqOf<E, K>>(HashOf<H, K>::hash(k), HashMapLeaf<K, V>{k, Lazy<V>(v)},
                                                std::move(m), combine);
}

// delete. An absent key leaves the map unchanged (the same nodes).
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> remove(const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  return Ops<K, V>::template remove<EqOf<E, K>>(HashOf<H, K>::hash(k), k, m);
}
template <class E = void, class H = void, class K, class V>
[[nodiscard]] HashMap<K, V> remove(const std::type_identity_t<K>& k, HashMap<K, V>&& m) {
  using namespace hashmapdetail;
  return Ops<K, V>::template remove<EqOf<E, K>>(HashOf<H, K>::hash(k), k, std::move(m));
}

// Strict: the new value f(old) is evaluated. An absent key leaves the map unchanged.
template <class E = void, class H = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> adjust(F f, const std::type_identity_t<K>& k, const HashMap<K, V>& m) {
  using namespace hashmapdetail;
  auto r = Ops<K, V>::template adjustAt<EqOf<E, K>>(0, HashOf<H, K>::hash(k), k,
                                                    typename HashMapNode<K, V>::Child(m.root()), f);
  return r ? Make::map<K, V>(std::move(*r).toPtr(), m.size()) : m;
}

template <class K, class V>
HashMap<K, V>::HashMap(std::initializer_list<std::pair<K, V>> xs) {
  for (const auto& [k, v] : xs) *this = insert_(Hashable<K>::hash(k), k, v, std::move(*this));
}
template <class K, class V>
template <class E, class H>
HashMap<K, V> HashMap<K, V>::fromList(const List<std::pair<K, V>>& xs) {
  HashMap m;
  for (const auto& [k, v] : xs) m = insert_<E>(hashmapdetail::HashOf<H, K>::hash(k), k, v, std::move(m));
  return m;
}
template <class K, class V>
template <class E, class H>
HashMap<K, V> HashMap<K, V>::fromList(const std::vector<std::pair<K, V>>& xs) {
  HashMap m;
  for (const auto& [k, v] : xs) m = insert_<E>(hashmapdetail::HashOf<H, K>::hash(k), k, v, std::move(m));
  return m;
}

// The number of entries (constant time).
template <class K, class V>
[[nodiscard]] Int size(const HashMap<K, V>& m) {
  return m.size();
}

// The same shape, each value the deferred f(k, v).
template <class F, class K, class V>
[[nodiscard]] auto mapWithKey(F f, const HashMap<K, V>& m)
    -> HashMap<K, std::decay_t<std::invoke_result_t<F&, const K&, const V&>>> {
  using W = std::decay_t<std::invoke_result_t<F&, const K&, const V&>>;
  auto g = [&f](Hash, const HashMapLeaf<K, V>& l) {
    return HashMapLeaf<K, W>{l.key, Lazy<W>::defer([f, k = l.key, v = l.value]() mutable -> W { return f(k, v.force()); })};
  };
  return hashmapdetail::Make::map<K, W>(hashmapdetail::rebuild<K, V, W>(m.root(), g), m.size());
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

// foldr over the entries in node order: f(k, v, rest) with the rest deferred.
template <class F, class B, class K, class V>
[[nodiscard]] B foldrWithKey(F f, Lazy<B> z, const HashMap<K, V>& m) {
  std::vector<std::pair<K, Lazy<V>>> v;
  v.reserve(static_cast<std::size_t>(m.size()));
  m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { v.emplace_back(l.key, l.value); });
  return platform::foldr<std::pair<K, Lazy<V>>, B>(
      [f](const std::pair<K, Lazy<V>>& e, const Lazy<B>& rest) { return f(e.first, e.second.force(), rest); },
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
  auto root = hashmapdetail::filterMap<K, V, W>(m.root(), g);
  return hashmapdetail::Make::map<K, W>(std::move(root), kept);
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
  auto root = hashmapdetail::Ops<K, V>::template unionAt<hashmapdetail::EqOf<E, K>>(0, C(a.root()), C(b.root()), g);
  return hashmapdetail::Make::map<K, V>(std::move(root).toPtr(), a.size() + b.size() - common);
}
template <class E = void, class F, class K, class V>
[[nodiscard]] HashMap<K, V> unionWith(F f, const HashMap<K, V>& a, const HashMap<K, V>& b) {
  return unionWithKey<E>([&f](const K&, const V& x, const V& y) { return f(x, y); }, a, b);
}

// Strict intersection: the keys of both, each value the evaluated f(k, a's value, b's value),
// built in a's node order with the stored hashes.
template <class E = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWithKey(F f, const HashMap<K, V>& a, const HashMap<K, W>& b)
    -> HashMap<K, std::decay_t<std::invoke_result_t<F&, const K&, const V&, const W&>>> {
  using EK = hashmapdetail::EqOf<E, K>;
  using R = std::decay_t<std::invoke_result_t<F&, const K&, const V&, const W&>>;
  HashMap<K, R> r;
  a.forEachLeaf([&](Hash h, const HashMapLeaf<K, V>& l) {
    if (const Lazy<W>* y = hashmapdetail::find<EK, K, W>(h, l.key, b.root()))
      r = insert_<EK>(h, l.key, R(f(l.key, l.value.force(), y->force())), std::move(r));
  });
  return r;
}
template <class E = void, class F, class K, class V, class W>
[[nodiscard]] auto intersectionWith(F f, const HashMap<K, V>& a, const HashMap<K, W>& b) {
  return intersectionWithKey<E>([&f](const K&, const V& x, const W& y) { return f(x, y); }, a, b);
}

// ---- interface tables -------------------------------------------------------------------------

template <class K>
struct HashMapF {
  template <class V>
  using apply = HashMap<K, V>;
};
template <class K, class V>
struct Unapply<HashMap<K, V>> {
  using tag = HashMapF<K>;
  using arg = V;
};

template <class K>
struct Functor<HashMapF<K>> : FunctorDefaults<HashMapF<K>> {
  template <class F, class V>
  static auto fmap(F f, const HashMap<K, V>& m) {
    return mapWithKey([f](const K&, const V& v) mutable { return f(v); }, m);
  }
};

// Values in node order.
template <class K>
struct Foldable<HashMapF<K>> : FoldableDefaults<HashMapF<K>> {
  template <class V>
  static List<V> toList(const HashMap<K, V>& m) {
    std::vector<Lazy<V>> v;
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { v.push_back(l.value); });
    List<V> r;
    for (auto it = v.rbegin(); it != v.rend(); ++it) r = List<V>::cons(*it, std::move(r));
    return r;
  }
  template <class V>
  static Int length(const HashMap<K, V>& m) {
    return m.size();
  }
  template <class V>
  static bool null(const HashMap<K, V>& m) {
    return m.empty();
  }
};

// Effects in node order, in a loop; the result keeps the shape.
template <class K>
struct Traversable<HashMapF<K>> : TraversableDefaults<HashMapF<K>> {
  template <class F, class V>
  static auto traverse(F f, const HashMap<K, V>& m) {
    using G = TagOf<ResultOf<F, V>>;
    using B = ArgOf<ResultOf<F, V>>;
    auto gathered = traversabledetail::effectsInOrder<V>(
        f, [&m](auto visit) { m.forEachLeaf([&visit](Hash, const HashMapLeaf<K, V>& l) { visit(l.value.force()); }); });
    return Functor<G>::fmap(
        [m](const std::vector<B>& bs) {
          std::size_t i = 0;
          auto g = [&bs, &i](Hash, const HashMapLeaf<K, V>& l) { return HashMapLeaf<K, B>{l.key, Lazy<B>(bs[i++])}; };
          return hashmapdetail::Make::map<K, B>(hashmapdetail::rebuild<K, V, B>(m.root(), g), m.size());
        },
        gathered);
  }
};

template <class K, class V>
struct NFData<HashMap<K, V>> {
  static void rnf(const HashMap<K, V>& m) {
    m.forEachLeaf([](Hash, const HashMapLeaf<K, V>& l) {
      NFData<K>::rnf(l.key);
      NFData<V>::rnf(l.value.force());
    });
  }
};

// "fromList [(k,v),...]" in node order, in parentheses above precedence 10.
template <class K, class V>
struct Show<HashMap<K, V>> {
  static void showsPrec(int d, const HashMap<K, V>& m, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList [";
      bool first = true;
      m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) {
        if (!first) out += ',';
        first = false;
        out += '(';
        Show<K>::showsPrec(0, l.key, out);
        out += ',';
        Show<V>::showsPrec(0, l.value.force(), out);
        out += ')';
      });
      out += ']';
    });
  }
};

// Equal when they hold the same keys with equal values (whatever the order inside collisions).
template <class K, class V>
bool operator==(const HashMap<K, V>& a, const HashMap<K, V>& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.forEachLeaf([&](Hash h, const HashMapLeaf<K, V>& l) {
    if (!same) return;
    const Lazy<V>* y = hashmapdetail::find<Eq<K>, K, V>(h, l.key, b.root());
    same = y && Eq<V>::eq(l.value.force(), y->force());
  });
  return same;
}

}  // namespace platform
