// Persistent hash map: a hash array mapped trie with 5-bit fragments, least significant first.
//
// Nodes, in constructor order: Empty, BitmapIndexed (a 32-bit bitmap and one child per set bit,
// in ascending bit order), Leaf (the key's full hash and one record), Full (32 children indexed
// by fragment) and Collision (one full hash and the records of the keys that share it). No node
// holds an Empty child, a node with 32 children is Full, and a node left with one Leaf or
// Collision child after a removal is replaced by that child. Whole-map walks go depth first,
// each array in index order and a Collision array in its stored order. Values are deferred.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <new>
#include <span>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// An array stored in its node's allocation, addressed from the member itself (nodes never move).
template <class T>
class HashMapNodeArray {
 public:
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T* data() const { return reinterpret_cast<const T*>(reinterpret_cast<const char*>(this) + off_); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + n_; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  operator std::span<const T>() const { return std::span<const T>(data(), n_); }

 private:
  template <class, class>
  friend struct HashMapNode;
  void set(const T* p, std::size_t n) {
    off_ = static_cast<std::uint32_t>(reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(this));
    n_ = static_cast<std::uint32_t>(n);
  }
  std::uint32_t off_ = 0;
  std::uint32_t n_ = 0;
};

// A node and its array live in one allocation; nodes are shared through a counted handle.
template <class K, class V>
struct HashMapNode {
  enum class Kind : std::uint8_t { Empty, BitmapIndexed, Leaf, Full, Collision };
  using L = HashMapLeaf<K, V>;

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
      if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) HashMapNode::destroy(p_);
    }
    const HashMapNode* get() const { return p_; }
    const HashMapNode* operator->() const { return p_; }
    const HashMapNode& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }

   private:
    friend struct HashMapNode;
    explicit Ptr(const HashMapNode* p) : p_(p) {}
    const HashMapNode* p_ = nullptr;
  };

  static constexpr int bitsPerSubkey = 5;
  static constexpr std::uint32_t maxChildren = 32;
  static constexpr std::uint32_t fullBitmap = 0xffffffffu;

  Kind kind = Kind::Empty;
  std::uint32_t bitmap = 0;              // BitmapIndexed (Full: all bits)
  Hash hash = 0;                         // Leaf, Collision
  HashMapNodeArray<Ptr> children;        // BitmapIndexed (one per set bit), Full (32)
  HashMapNodeArray<L> leaves;            // Leaf (one), Collision (two or more)

 private:
  mutable std::atomic<std::uint32_t> refs_{1};

  static constexpr std::size_t roundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }
  static constexpr std::size_t childOffset = roundUp(sizeof(HashMapNode), alignof(Ptr));
  static std::size_t leafOffset(std::size_t nc) { return roundUp(childOffset + nc * sizeof(Ptr), alignof(L)); }

  // One allocation for the node and its arrays. fillChildren constructs nc handles at the given
  // address and does not throw; fillLeaves constructs nl records, counting them in its second
  // argument, and may throw.
  template <class FC, class FL>
  static Ptr build(Kind kind, std::uint32_t bitmap, Hash hash, std::size_t nc, std::size_t nl, FC&& fillChildren,
                   FL&& fillLeaves) {
    const std::size_t bytes = leafOffset(nc) + nl * sizeof(L);
    static_assert(alignof(HashMapNode) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ &&
                  alignof(L) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    char* mem = static_cast<char*>(::operator new(bytes));
    auto* n = ::new (static_cast<void*>(mem)) HashMapNode();
    n->kind = kind;
    n->bitmap = bitmap;
    n->hash = hash;
    Ptr* cp = reinterpret_cast<Ptr*>(mem + childOffset);
    fillChildren(cp);
    L* lp = reinterpret_cast<L*>(mem + leafOffset(nc));
    std::size_t j = 0;
    try {
      fillLeaves(lp, j);
    } catch (...) {
      for (std::size_t a = 0; a < j; ++a) lp[a].~L();
      for (std::size_t a = 0; a < nc; ++a) cp[a].~Ptr();
      n->~HashMapNode();
      ::operator delete(mem);
      throw;
    }
    n->children.set(cp, nc);
    n->leaves.set(lp, nl);
    return Ptr(n);
  }
  static Ptr make(Kind kind, std::uint32_t bitmap, Hash hash, std::vector<Ptr>&& cs, std::vector<L>&& ls) {
    return build(
        kind, bitmap, hash, cs.size(), ls.size(),
        [&](Ptr* cp) {
          for (std::size_t i = 0; i < cs.size(); ++i) ::new (static_cast<void*>(cp + i)) Ptr(std::move(cs[i]));
        },
        [&](L* lp, std::size_t& j) {
          for (; j < ls.size(); ++j) ::new (static_cast<void*>(lp + j)) L(std::move(ls[j]));
        });
  }
  static void noLeaves(L*, std::size_t&) {}
  static void destroy(const HashMapNode* n) {
    for (const L& l : n->leaves) l.~L();
    for (const Ptr& c : n->children) c.~Ptr();
    n->~HashMapNode();
    ::operator delete(const_cast<void*>(static_cast<const void*>(n)));
  }
  // 32-bit population count without a library call.
  static std::uint32_t popcount32(std::uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
  }

 public:
  static std::uint32_t fragment(Hash h, int shift) {
    return shift >= 64 ? 0u : static_cast<std::uint32_t>((h >> shift) & 31u);
  }
  static std::uint32_t bitFor(Hash h, int shift) { return 1u << fragment(h, shift); }
  // The array index of bit in a bitmap.
  static std::size_t sparseIndex(std::uint32_t bitmap, std::uint32_t bit) {
    return popcount32(bitmap & (bit - 1));
  }

  // ---- constructors ----
  static const Ptr& empty() {
    static const Ptr* e = new Ptr(make(Kind::Empty, 0, 0, {}, {}));
    return *e;
  }
  static Ptr leaf(Hash h, L l) {
    return build(Kind::Leaf, 0, h, 0, 1, [](Ptr*) {},
                 [&](L* lp, std::size_t& j) {
                   ::new (static_cast<void*>(lp)) L(std::move(l));
                   j = 1;
                 });
  }
  // Two or more records with one hash.
  static Ptr collision(Hash h, std::vector<L> ls) { return make(Kind::Collision, 0, h, {}, std::move(ls)); }
  static Ptr full(std::vector<Ptr> cs) { return make(Kind::Full, fullBitmap, 0, std::move(cs), {}); }
  // A BitmapIndexed node, or Full when all 32 bits are set. Children in ascending bit order.
  static Ptr bitmapIndexedOrFull(std::uint32_t bitmap, std::vector<Ptr> cs) {
    if (bitmap == fullBitmap) return full(std::move(cs));
    return make(Kind::BitmapIndexed, bitmap, 0, std::move(cs), {});
  }
  // The children or records as a vector, to build a changed copy from.
  std::vector<Ptr> childVector() const { return std::vector<Ptr>(children.begin(), children.end()); }
  std::vector<L> leafVector() const { return std::vector<L>(leaves.begin(), leaves.end()); }
  // Two nodes (Leaf or Collision) of different hashes under one node at shift.
  static Ptr two(int shift, Hash h1, Ptr n1, Hash h2, Ptr n2) {
    std::uint32_t b1 = bitFor(h1, shift), b2 = bitFor(h2, shift);
    if (b1 == b2) return bitmapIndexedOrFull(b1, {two(shift + bitsPerSubkey, h1, std::move(n1), h2, std::move(n2))});
    if (b1 < b2) return bitmapIndexedOrFull(b1 | b2, {std::move(n1), std::move(n2)});
    return bitmapIndexedOrFull(b1 | b2, {std::move(n2), std::move(n1)});
  }

  // This array node with child i replaced by c.
  Ptr withChild(std::size_t i, Ptr c) const {
    const std::size_t nc = children.size();
    return build(kind, bitmap, 0, nc, 0,
                 [&](Ptr* cp) {
                   for (std::size_t a = 0; a < nc; ++a)
                     ::new (static_cast<void*>(cp + a)) Ptr(a == i ? std::move(c) : children[a]);
                 },
                 noLeaves);
  }
  // This BitmapIndexed node with c added for the absent bit, at array index i.
  Ptr withInsertedChild(std::uint32_t bit, std::size_t i, Ptr c) const {
    const std::size_t nc = children.size() + 1;
    const std::uint32_t bm = bitmap | bit;
    return build(bm == fullBitmap ? Kind::Full : Kind::BitmapIndexed, bm, 0, nc, 0,
                 [&](Ptr* cp) {
                   for (std::size_t a = 0; a < i; ++a) ::new (static_cast<void*>(cp + a)) Ptr(children[a]);
                   ::new (static_cast<void*>(cp + i)) Ptr(std::move(c));
                   for (std::size_t a = i + 1; a < nc; ++a) ::new (static_cast<void*>(cp + a)) Ptr(children[a - 1]);
                 },
                 noLeaves);
  }
  // This array node without the child for bit, at array index i (two or more children).
  Ptr withoutChild(std::uint32_t bit, std::size_t i) const {
    const std::size_t nc = children.size() - 1;
    return build(Kind::BitmapIndexed, bitmap & ~bit, 0, nc, 0,
                 [&](Ptr* cp) {
                   for (std::size_t a = 0; a < nc; ++a)
                     ::new (static_cast<void*>(cp + a)) Ptr(children[a < i ? a : a + 1]);
                 },
                 noLeaves);
  }

  bool isLeafOrCollision() const { return kind == Kind::Leaf || kind == Kind::Collision; }
  // The position of the child for a fragment (BitmapIndexed or Full); -1 when absent.
  std::ptrdiff_t childIndex(std::uint32_t frag) const {
    if (kind == Kind::Full) return frag;
    std::uint32_t bit = 1u << frag;
    if (!(bitmap & bit)) return -1;
    return static_cast<std::ptrdiff_t>(sparseIndex(bitmap, bit));
  }
  // The child for a fragment (BitmapIndexed or Full); null when absent.
  const Ptr* child(std::uint32_t frag) const {
    std::ptrdiff_t i = childIndex(frag);
    return i < 0 ? nullptr : &children[static_cast<std::size_t>(i)];
  }
};

// Records with one hash (any contiguous range of HashMapLeaf): the entry with an equal key
// updated to f(k, v, old) (the given value first), or the new record appended at the end.
template <class EqK = void, class K, class V, class F, class Ary>
std::vector<HashMapLeaf<K, V>> updateOrSnocWithKey(F f, const K& k, const Lazy<V>& v, const Ary& ary) {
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
auto updateOrConcatWithKey(F f, const AryA& a, const AryB& b) {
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

template <class K, class V>
class HashMap {
 public:
  using Node = HashMapNode<K, V>;
  using NodePtr = typename Node::Ptr;
  using Kind = typename Node::Kind;
  using L = HashMapLeaf<K, V>;
  using key_type = K;
  using mapped_type = V;

  HashMap() : root_(Node::empty()) {}
  explicit HashMap(NodePtr root) : root_(root ? std::move(root) : Node::empty()) {}

  const NodePtr& root() const { return root_; }
  bool null() const { return root_->kind == Kind::Empty; }

  // Every record in node order (depth first, arrays in index order).
  template <class F>
  void forEachLeaf(F f) const {
    std::vector<std::pair<const Node*, std::size_t>> stack{{root_.get(), 0}};
    while (!stack.empty()) {
      auto& [n, i] = stack.back();
      if (n->kind == Kind::Leaf || n->kind == Kind::Collision) {
        for (const L& l : n->leaves) f(n->hash, l);
        stack.pop_back();
      } else if (i < n->children.size()) {
        const Node* c = n->children[i++].get();
        stack.emplace_back(c, 0);
      } else {
        stack.pop_back();
      }
    }
  }

  Int size() const {
    Int n = 0;
    forEachLeaf([&](Hash, const L&) { ++n; });
    return n;
  }

 private:
  NodePtr root_;
};

namespace hashmapdetail {

template <class K, class V>
using NodeOf = HashMapNode<K, V>;

template <class E, class K, class V, class Combine>
typename NodeOf<K, V>::Ptr insertNode(int shift, Hash h, const HashMapLeaf<K, V>& l, const typename NodeOf<K, V>::Ptr& n,
                                      Combine& combine) {
  using N = NodeOf<K, V>;
  using Kind = typename N::Kind;
  switch (n->kind) {
    case Kind::Empty:
      return N::leaf(h, l);
    case Kind::Leaf: {
      const auto& old = n->leaves[0];
      if (n->hash == h) {
        if (E::eq(old.key, l.key)) return N::leaf(h, {l.key, combine(l, old)});
        return N::collision(h, {old, l});
      }
      return N::two(shift, h, N::leaf(h, l), n->hash, n);
    }
    case Kind::Collision: {
      if (n->hash == h) {
        auto ary = n->leafVector();
        for (auto& x : ary)
          if (E::eq(x.key, l.key)) {
            x = {l.key, combine(l, x)};
            return N::collision(h, std::move(ary));
          }
        ary.push_back(l);
        return N::collision(h, std::move(ary));
      }
      return N::two(shift, h, N::leaf(h, l), n->hash, n);
    }
    case Kind::BitmapIndexed: {
      std::uint32_t bit = N::bitFor(h, shift);
      std::size_t i = N::sparseIndex(n->bitmap, bit);
      if (n->bitmap & bit) return n->withChild(i, insertNode<E>(shift + N::bitsPerSubkey, h, l, n->children[i], combine));
      return n->withInsertedChild(bit, i, N::leaf(h, l));
    }
    case Kind::Full: {
      std::uint32_t f = N::fragment(h, shift);
      return n->withChild(f, insertNode<E>(shift + N::bitsPerSubkey, h, l, n->children[f], combine));
    }
  }
  return n;
}

// Null when the key is absent (the node is unchanged).
template <class E, class K, class V>
typename NodeOf<K, V>::Ptr deleteNode(int shift, Hash h, const K& k, const typename NodeOf<K, V>::Ptr& n) {
  using N = NodeOf<K, V>;
  using Kind = typename N::Kind;
  switch (n->kind) {
    case Kind::Empty:
      return nullptr;
    case Kind::Leaf:
      if (n->hash == h && E::eq(n->leaves[0].key, k)) return N::empty();
      return nullptr;
    case Kind::Collision: {
      if (n->hash != h) return nullptr;
      for (std::size_t i = 0; i < n->leaves.size(); ++i)
        if (E::eq(n->leaves[i].key, k)) {
          if (n->leaves.size() == 2) return N::leaf(h, n->leaves[1 - i]);
          auto ary = n->leafVector();
          ary.erase(ary.begin() + static_cast<std::ptrdiff_t>(i));
          return N::collision(h, std::move(ary));
        }
      return nullptr;
    }
    case Kind::BitmapIndexed:
    case Kind::Full: {
      std::uint32_t frag = N::fragment(h, shift);
      std::ptrdiff_t slot = n->childIndex(frag);
      if (slot < 0) return nullptr;
      std::size_t i = static_cast<std::size_t>(slot);
      auto c = deleteNode<E, K, V>(shift + N::bitsPerSubkey, h, k, n->children[i]);
      if (!c) return nullptr;
      const std::size_t nc = n->children.size();
      if (c->kind == Kind::Empty) {
        if (nc == 1) return N::empty();
        if (nc == 2 && n->children[1 - i]->isLeafOrCollision()) return n->children[1 - i];
        return n->withoutChild(1u << frag, i);
      }
      if (nc == 1 && c->isLeafOrCollision()) return c;
      return n->withChild(i, std::move(c));
    }
  }
  return nullptr;
}

// Null when the key is absent.
template <class E, class K, class V, class F>
typename NodeOf<K, V>::Ptr adjustNode(int shift, Hash h, const K& k, const typename NodeOf<K, V>::Ptr& n, F& f) {
  using N = NodeOf<K, V>;
  using Kind = typename N::Kind;
  switch (n->kind) {
    case Kind::Empty:
      return nullptr;
    case Kind::Leaf:
    case Kind::Collision: {
      if (n->hash != h) return nullptr;
      for (std::size_t i = 0; i < n->leaves.size(); ++i)
        if (E::eq(n->leaves[i].key, k)) {
          auto ary = n->leafVector();
          ary[i].value = Lazy<V>(f(ary[i].value.force()));
          return n->kind == Kind::Leaf ? N::leaf(h, std::move(ary[0])) : N::collision(h, std::move(ary));
        }
      return nullptr;
    }
    case Kind::BitmapIndexed:
    case Kind::Full: {
      std::ptrdiff_t slot = n->childIndex(N::fragment(h, shift));
      if (slot < 0) return nullptr;
      std::size_t i = static_cast<std::size_t>(slot);
      auto c = adjustNode<E, K, V>(shift + N::bitsPerSubkey, h, k, n->children[i], f);
      if (!c) return nullptr;
      return n->withChild(i, std::move(c));
    }
  }
  return nullptr;
}

// The same shape with every record rebuilt by g(hash, record) -> record.
template <class K, class V, class W, class G>
typename NodeOf<K, W>::Ptr rebuild(const typename NodeOf<K, V>::Ptr& n, G& g) {
  using N = NodeOf<K, W>;
  using Kind = typename NodeOf<K, V>::Kind;
  switch (n->kind) {
    case Kind::Empty:
      return N::empty();
    case Kind::Leaf:
      return N::leaf(n->hash, g(n->hash, n->leaves[0]));
    case Kind::Collision: {
      std::vector<HashMapLeaf<K, W>> ary;
      ary.reserve(n->leaves.size());
      for (const auto& l : n->leaves) ary.push_back(g(n->hash, l));
      return N::collision(n->hash, std::move(ary));
    }
    case Kind::BitmapIndexed:
    case Kind::Full: {
      std::vector<typename N::Ptr> cs;
      cs.reserve(n->children.size());
      for (const auto& c : n->children) cs.push_back(rebuild<K, V, W>(c, g));
      return N::bitmapIndexedOrFull(n->bitmap, std::move(cs));
    }
  }
  return N::empty();
}

// Keeps the records for which g(hash, record) gives a value; restores the shape.
template <class K, class V, class W, class G>
typename NodeOf<K, W>::Ptr filterMap(const typename NodeOf<K, V>::Ptr& n, G& g) {
  using N = NodeOf<K, W>;
  using Kind = typename NodeOf<K, V>::Kind;
  switch (n->kind) {
    case Kind::Empty:
      return N::empty();
    case Kind::Leaf:
    case Kind::Collision: {
      std::vector<HashMapLeaf<K, W>> ary;
      for (const auto& l : n->leaves)
        if (auto r = g(n->hash, l)) ary.push_back(std::move(*r));
      if (ary.empty()) return N::empty();
      if (ary.size() == 1) return N::leaf(n->hash, std::move(ary[0]));
      return N::collision(n->hash, std::move(ary));
    }
    case Kind::BitmapIndexed:
    case Kind::Full: {
      std::vector<typename N::Ptr> cs;
      std::uint32_t bitmap = 0;
      for (std::uint32_t frag = 0, i = 0; frag < 32; ++frag) {
        std::uint32_t bit = 1u << frag;
        if (!(n->bitmap & bit)) continue;
        auto c = filterMap<K, V, W>(n->children[i++], g);
        if (c->kind == Kind::Empty) continue;
        bitmap |= bit;
        cs.push_back(std::move(c));
      }
      if (cs.empty()) return N::empty();
      if (cs.size() == 1 && cs[0]->isLeafOrCollision()) return cs[0];
      return N::bitmapIndexedOrFull(bitmap, std::move(cs));
    }
  }
  return N::empty();
}

// The union of two nodes at shift; equal keys combine with f(k, left value, right value).
template <class E, class K, class V, class F>
typename NodeOf<K, V>::Ptr unionNodes(int shift, const typename NodeOf<K, V>::Ptr& a, const typename NodeOf<K, V>::Ptr& b,
                                      F& f) {
  using N = NodeOf<K, V>;
  using Kind = typename N::Kind;
  using L = HashMapLeaf<K, V>;
  if (a->kind == Kind::Empty) return b;
  if (b->kind == Kind::Empty) return a;
  if (a->isLeafOrCollision() && b->isLeafOrCollision()) {
    if (a->hash != b->hash) return N::two(shift, a->hash, a, b->hash, b);
    auto combine = [&](const K& k, const V& x, const V& y) { return f(k, x, y); };
    if (a->kind == Kind::Leaf && b->kind == Kind::Leaf) {
      const L& x = a->leaves[0];
      const L& y = b->leaves[0];
      if (E::eq(x.key, y.key)) return N::leaf(a->hash, {x.key, Lazy<V>(f(x.key, x.value.force(), y.value.force()))});
      return N::collision(a->hash, {x, y});
    }
    if (a->kind == Kind::Collision && b->kind == Kind::Leaf) {
      // Over the left array, the combination flipped back so the left value comes first.
      const L& y = b->leaves[0];
      return N::collision(a->hash, updateOrSnocWithKey<E>(
                                       [&](const K& k, const V& ny, const V& ox) { return combine(k, ox, ny); },
                                       y.key, y.value, a->leaves));
    }
    if (a->kind == Kind::Leaf && b->kind == Kind::Collision) {
      const L& x = a->leaves[0];
      return N::collision(a->hash, updateOrSnocWithKey<E>(combine, x.key, x.value, b->leaves));
    }
    return N::collision(a->hash, updateOrConcatWithKey<E>(combine, a->leaves, b->leaves));
  }
  if (a->isLeafOrCollision() || b->isLeafOrCollision()) {
    // One side is an array node: the other goes into the child for its fragment.
    bool leftIsArray = !a->isLeafOrCollision();
    const auto& arr = leftIsArray ? a : b;
    const auto& one = leftIsArray ? b : a;
    std::uint32_t frag = N::fragment(one->hash, shift);
    std::uint32_t bit = 1u << frag;
    auto cs = arr->childVector();
    if (arr->bitmap & bit) {
      std::size_t i = arr->kind == Kind::Full ? frag : N::sparseIndex(arr->bitmap, bit);
      cs[i] = leftIsArray ? unionNodes<E, K, V>(shift + N::bitsPerSubkey, cs[i], one, f)
                          : unionNodes<E, K, V>(shift + N::bitsPerSubkey, one, cs[i], f);
      return N::bitmapIndexedOrFull(arr->bitmap, std::move(cs));
    }
    std::size_t i = N::sparseIndex(arr->bitmap, bit);
    cs.insert(cs.begin() + static_cast<std::ptrdiff_t>(i), one);
    return N::bitmapIndexedOrFull(arr->bitmap | bit, std::move(cs));
  }
  // Two array nodes: children merged bit by bit.
  std::vector<typename N::Ptr> cs;
  std::uint32_t bitmap = a->bitmap | b->bitmap;
  std::size_t ia = 0, ib = 0;
  for (std::uint32_t frag = 0; frag < 32; ++frag) {
    std::uint32_t bit = 1u << frag;
    bool inA = a->bitmap & bit, inB = b->bitmap & bit;
    if (inA && inB)
      cs.push_back(unionNodes<E, K, V>(shift + N::bitsPerSubkey, a->children[ia++], b->children[ib++], f));
    else if (inA)
      cs.push_back(a->children[ia++]);
    else if (inB)
      cs.push_back(b->children[ib++]);
  }
  return N::bitmapIndexedOrFull(bitmap, std::move(cs));
}

template <class E, class K, class V>
const Lazy<V>* find(Hash h, const K& k, const typename NodeOf<K, V>::Ptr& root) {
  using N = NodeOf<K, V>;
  using Kind = typename N::Kind;
  const N* n = root.get();
  for (int shift = 0;; shift += N::bitsPerSubkey) {
    switch (n->kind) {
      case Kind::Empty:
        return nullptr;
      case Kind::Leaf:
      case Kind::Collision:
        if (n->hash != h) return nullptr;
        for (const auto& l : n->leaves)
          if (E::eq(l.key, k)) return &l.value;
        return nullptr;
      case Kind::BitmapIndexed:
      case Kind::Full: {
        const auto* c = n->child(N::fragment(h, shift));
        if (!c) return nullptr;
        n = c->get();
      }
    }
  }
}

}  // namespace hashmapdetail

// ---- operations -------------------------------------------------------------------------------
// Operations that take a key take the key's equality and hashing as their first two template
// parameters (default: Eq<K> and Hashable<K>).

template <class K, class V>
HashMap<K, V> emptyHashMap() {
  return HashMap<K, V>();
}

// The stored (deferred) value, or nothing.
template <class E = void, class H = void, class K, class V>
std::optional<Lazy<V>> lookupLazy(const K& k, const HashMap<K, V>& m) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  const Lazy<V>* v = hashmapdetail::find<EK, K, V>(HK::hash(k), k, m.root());
  if (!v) return std::nullopt;
  return *v;
}

template <class E = void, class H = void, class K, class V>
std::optional<V> lookup(const K& k, const HashMap<K, V>& m) {
  auto v = lookupLazy<E, H>(k, m);
  if (!v) return std::nullopt;
  return v->force();
}

template <class E = void, class H = void, class K, class V>
bool member(const K& k, const HashMap<K, V>& m) {
  return lookupLazy<E, H>(k, m).has_value();
}

// insert' with the key's hash computed by the caller; the value is evaluated; an existing key's
// value is replaced.
template <class E = void, class K, class V>
HashMap<K, V> insert_(Hash h, const K& k, const V& v, const HashMap<K, V>& m) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  auto replace = [](const HashMapLeaf<K, V>& n, const HashMapLeaf<K, V>&) { return n.value; };
  return HashMap<K, V>(hashmapdetail::insertNode<EK>(0, h, HashMapLeaf<K, V>{k, Lazy<V>(v)}, m.root(), replace));
}

// The value stays deferred.
template <class E = void, class H = void, class K, class V>
HashMap<K, V> insert(const K& k, Lazy<V> v, const HashMap<K, V>& m) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  auto replace = [](const HashMapLeaf<K, V>& n, const HashMapLeaf<K, V>&) { return n.value; };
  return HashMap<K, V>(
      hashmapdetail::insertNode<EK>(0, HK::hash(k), HashMapLeaf<K, V>{k, std::move(v)}, m.root(), replace));
}

// Strict: an existing key's value becomes f(new, old), evaluated.
template <class E = void, class H = void, class F, class K, class V>
HashMap<K, V> insertWith(F f, const K& k, const V& v, const HashMap<K, V>& m) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  auto combine = [&f](const HashMapLeaf<K, V>& n, const HashMapLeaf<K, V>& o) {
    return Lazy<V>(f(n.value.force(), o.value.force()));
  };
  return HashMap<K, V>(hashmapdetail::insertNode<EK>(0, HK::hash(k), HashMapLeaf<K, V>{k, Lazy<V>(v)}, m.root(), combine));
}

// An absent key leaves the map unchanged (the same nodes).
template <class E = void, class H = void, class K, class V>
HashMap<K, V> remove(const K& k, const HashMap<K, V>& m) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  auto r = hashmapdetail::deleteNode<EK, K, V>(0, HK::hash(k), k, m.root());
  return r ? HashMap<K, V>(std::move(r)) : m;
}

// Strict: the new value f(old) is evaluated. An absent key leaves the map unchanged.
template <class E = void, class H = void, class F, class K, class V>
HashMap<K, V> adjust(F f, const K& k, const HashMap<K, V>& m) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  auto r = hashmapdetail::adjustNode<EK, K, V>(0, HK::hash(k), k, m.root(), f);
  return r ? HashMap<K, V>(std::move(r)) : m;
}

// Strict: values evaluated; a later pair replaces an earlier one with an equal key.
template <class E = void, class H = void, class K, class V>
HashMap<K, V> fromList(const List<std::pair<K, V>>& xs) {
  HashMap<K, V> m;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  for (const auto& [k, v] : xs) m = insert_<E>(HK::hash(k), k, v, m);
  return m;
}
template <class E = void, class H = void, class K, class V>
HashMap<K, V> fromList(const std::vector<std::pair<K, V>>& xs) {
  HashMap<K, V> m;
  using HK = std::conditional_t<std::is_void_v<H>, Hashable<K>, H>;
  for (const auto& [k, v] : xs) m = insert_<E>(HK::hash(k), k, v, m);
  return m;
}

template <class K, class V>
Int size(const HashMap<K, V>& m) {
  return m.size();
}

// The same shape, each value the deferred f(k, v).
template <class F, class K, class V>
auto mapWithKey(F f, const HashMap<K, V>& m) -> HashMap<K, std::decay_t<std::invoke_result_t<F&, const K&, const V&>>> {
  using W = std::decay_t<std::invoke_result_t<F&, const K&, const V&>>;
  auto g = [&f](Hash, const HashMapLeaf<K, V>& l) {
    return HashMapLeaf<K, W>{l.key, Lazy<W>::defer([f, k = l.key, v = l.value]() mutable -> W { return f(k, v.force()); })};
  };
  return HashMap<K, W>(hashmapdetail::rebuild<K, V, W>(m.root(), g));
}

// The entries in node order, as a lazy list of (key, value) pairs with deferred values.
template <class K, class V>
List<std::pair<K, Lazy<V>>> toListWithKey(const HashMap<K, V>& m) {
  std::vector<std::pair<K, Lazy<V>>> v;
  m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { v.emplace_back(l.key, l.value); });
  return fromVector(v);
}

// foldr over the entries in node order: f(k, v, rest) with the rest deferred.
template <class F, class B, class K, class V>
B foldrWithKey(F f, Lazy<B> z, const HashMap<K, V>& m) {
  return platform::foldr<std::pair<K, Lazy<V>>, B>(
      [f](const std::pair<K, Lazy<V>>& e, const Lazy<B>& rest) { return f(e.first, e.second.force(), rest); },
      std::move(z), toListWithKey(m));
}

// Strict partial mapping: f(k, v) gives an optional new value, evaluated; the shape restored.
template <class F, class K, class V>
auto mapMaybeWithKey(F f, const HashMap<K, V>& m)
    -> HashMap<K, typename std::decay_t<std::invoke_result_t<F&, const K&, const V&>>::value_type> {
  using W = typename std::decay_t<std::invoke_result_t<F&, const K&, const V&>>::value_type;
  auto g = [&f](Hash, const HashMapLeaf<K, V>& l) -> std::optional<HashMapLeaf<K, W>> {
    auto r = f(l.key, l.value.force());
    if (!r) return std::nullopt;
    return HashMapLeaf<K, W>{l.key, Lazy<W>(std::move(*r))};
  };
  return HashMap<K, W>(hashmapdetail::filterMap<K, V, W>(m.root(), g));
}

// Union; for a key in both, the evaluated f(left value, right value).
template <class E = void, class F, class K, class V>
HashMap<K, V> unionWith(F f, const HashMap<K, V>& a, const HashMap<K, V>& b) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  auto g = [&f](const K&, const V& x, const V& y) { return f(x, y); };
  return HashMap<K, V>(hashmapdetail::unionNodes<EK, K, V>(0, a.root(), b.root(), g));
}
template <class E = void, class F, class K, class V>
HashMap<K, V> unionWithKey(F f, const HashMap<K, V>& a, const HashMap<K, V>& b) {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  return HashMap<K, V>(hashmapdetail::unionNodes<EK, K, V>(0, a.root(), b.root(), f));
}

// Strict intersection: the keys of both, each value the evaluated f(k, a's value, b's value),
// built in a's node order with the stored hashes.
template <class E = void, class F, class K, class V, class W>
auto intersectionWithKey(F f, const HashMap<K, V>& a, const HashMap<K, W>& b)
    -> HashMap<K, std::decay_t<std::invoke_result_t<F&, const K&, const V&, const W&>>> {
  using EK = std::conditional_t<std::is_void_v<E>, Eq<K>, E>;
  using R = std::decay_t<std::invoke_result_t<F&, const K&, const V&, const W&>>;
  HashMap<K, R> r;
  a.forEachLeaf([&](Hash h, const HashMapLeaf<K, V>& l) {
    if (const Lazy<W>* y = hashmapdetail::find<EK, K, W>(h, l.key, b.root()))
      r = insert_<EK>(h, l.key, R(f(l.key, l.value.force(), y->force())), r);
  });
  return r;
}
template <class E = void, class F, class K, class V, class W>
auto intersectionWith(F f, const HashMap<K, V>& a, const HashMap<K, W>& b) {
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
    return m.null();
  }
};

// Effects in node order; the result keeps the shape.
template <class K>
struct Traversable<HashMapF<K>> : TraversableDefaults<HashMapF<K>> {
  template <class F, class V>
  static auto traverse(F f, const HashMap<K, V>& m) {
    using GB = ResultOf<F, V>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    auto values = Traversable<ListF>::traverse(f, Foldable<HashMapF<K>>::toList(m));
    return Functor<G>::fmap(
        [m](const List<B>& bs) {
          const List<B>* p = &bs;
          auto g = [&p](Hash, const HashMapLeaf<K, V>& l) {
            HashMapLeaf<K, B> r{l.key, p->lazyHead()};
            p = &p->tail();
            return r;
          };
          return HashMap<K, B>(hashmapdetail::rebuild<K, V, B>(m.root(), g));
        },
        values);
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
