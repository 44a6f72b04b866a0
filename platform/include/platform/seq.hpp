// Persistent sequences: a 2-3 finger tree annotated with sizes. Elements are deferred.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/deferred_args.hpp"
#include "platform/error.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"
#include "platform/with_index.hpp"

namespace platform {

template <class T>
class Seq;

namespace detail::seq {

// An item of the tree: a leaf (one element) at height 0, a 2-3 node above. The height of an
// item is known from where it sits, so the two kinds share no tag.
struct Item {
  Int size;
};
using Ptr = std::shared_ptr<const Item>;

template <class T>
struct Leaf final : Item {
  explicit Leaf(Lazy<T> x) : Item{1}, value(std::move(x)) {}
  Lazy<T> value;
};

// Children's sizes are kept beside them, so that a descent reads one node per level.
struct Node final : Item {
  Node(Ptr a, Ptr b)
      : Item{a->size + b->size}, n(2), ks{a->size, b->size, 0}, kids{std::move(a), std::move(b), nullptr} {}
  Node(Ptr a, Ptr b, Ptr c)
      : Item{a->size + b->size + c->size},
        n(3),
        ks{a->size, b->size, c->size},
        kids{std::move(a), std::move(b), std::move(c)} {}
  unsigned char n;
  Int ks[3];
  Ptr kids[3];
};

template <class = void>
inline const Node& asNode(const Ptr& p) {
  return static_cast<const Node&>(*p);
}
template <class T>
const Leaf<T>& asLeaf(const Ptr& p) {
  return static_cast<const Leaf<T>&>(*p);
}

// One to four items (zero only transiently), with their sizes.
struct Digit {
  unsigned char n = 0;
  Int ks[4] = {0, 0, 0, 0};
  Ptr a[4];
  Int size() const {
    Int s = 0;
    for (int i = 0; i < n; ++i) s += ks[i];
    return s;
  }
  void pushFront(Ptr x) {
    for (int i = n; i > 0; --i) {
      a[i] = std::move(a[i - 1]);
      ks[i] = ks[i - 1];
    }
    ks[0] = x->size;
    a[0] = std::move(x);
    ++n;
  }
  void pushBack(Ptr x) {
    ks[n] = x->size;
    a[n++] = std::move(x);
  }
};

template <class = void>
inline Digit digitOf(const Node& node) {
  Digit d;
  for (int i = 0; i < node.n; ++i) {
    d.a[i] = node.kids[i];
    d.ks[i] = node.ks[i];
  }
  d.n = node.n;
  return d;
}

struct Tree;
template <class T>
struct Ops;
using TreeP = std::shared_ptr<const Tree>;  // null: the empty tree

struct Tree {
  Int size;
  bool deep;
  Ptr single;  // when !deep
  Digit pr, sf;
  TreeP mid;
  Int midSize;
};

template <class = void>
inline Int sizeOf(const TreeP& t) {
  return t ? t->size : 0;
}

template <class = void>
inline TreeP single(Ptr x) {
  Int s = x->size;
  return std::make_shared<Tree>(Tree{s, false, std::move(x), {}, {}, nullptr, 0});
}
template <class = void>
inline TreeP deep(Digit pr, TreeP mid, Digit sf) {
  Int sm = sizeOf(mid);
  Int s = pr.size() + sm + sf.size();
  return std::make_shared<Tree>(Tree{s, true, nullptr, std::move(pr), std::move(sf), std::move(mid), sm});
}

template <class = void>
inline TreeP pushFront(Ptr x, const TreeP& t) {
  if (!t) return single(std::move(x));
  if (!t->deep) {
    Digit pr, sf;
    pr.pushBack(std::move(x));
    sf.pushBack(t->single);
    return deep(std::move(pr), nullptr, std::move(sf));
  }
  if (t->pr.n < 4) {
    Digit pr = t->pr;
    pr.pushFront(std::move(x));
    return deep(std::move(pr), t->mid, t->sf);
  }
  Digit pr;
  pr.pushBack(std::move(x));
  pr.pushBack(t->pr.a[0]);
  Ptr node = std::make_shared<Node>(t->pr.a[1], t->pr.a[2], t->pr.a[3]);
  return deep(std::move(pr), pushFront(std::move(node), t->mid), t->sf);
}

template <class = void>
inline TreeP pushBack(const TreeP& t, Ptr x) {
  if (!t) return single(std::move(x));
  if (!t->deep) {
    Digit pr, sf;
    pr.pushBack(t->single);
    sf.pushBack(std::move(x));
    return deep(std::move(pr), nullptr, std::move(sf));
  }
  if (t->sf.n < 4) {
    Digit sf = t->sf;
    sf.pushBack(std::move(x));
    return deep(t->pr, t->mid, std::move(sf));
  }
  Digit sf;
  sf.pushBack(t->sf.a[3]);
  sf.pushBack(std::move(x));
  Ptr node = std::make_shared<Node>(t->sf.a[0], t->sf.a[1], t->sf.a[2]);
  return deep(t->pr, pushBack(t->mid, std::move(node)), std::move(sf));
}

// ---- updates in place, along a path nobody else holds ----
// Each changes t (the caller's) in place where its parts have a count of one and copies from the
// first shared part down. Parts are made as non-const objects (and handed out as const), so
// that the one holder of a part may change it.

// Whether p is the only handle to its part (the fence pairs with the release of a handle
// dropped by another thread).
template <class P>
bool ownedPart(const P& p) {
  if (p.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}
template <class P>
auto& mutPart(const P& p) {
  return const_cast<std::remove_const_t<typename P::element_type>&>(*p);
}

template <class = void>
inline void pushFrontInPlace(Ptr x, TreeP& t) {
  if (!t || !t->deep || !ownedPart(t)) {
    t = pushFront(std::move(x), t);
    return;
  }
  Tree& m = mutPart(t);
  const Int sx = x->size;
  if (m.pr.n < 4) {
    m.pr.pushFront(std::move(x));
  } else {
    Ptr node = std::make_shared<Node>(m.pr.a[1], m.pr.a[2], m.pr.a[3]);
    const Int sn = node->size;
    pushFrontInPlace(std::move(node), m.mid);
    Digit pr;
    pr.pushBack(std::move(x));
    pr.pushBack(std::move(m.pr.a[0]));
    m.pr = std::move(pr);
    m.midSize += sn;
  }
  m.size += sx;
}

template <class = void>
inline void pushBackInPlace(TreeP& t, Ptr x) {
  if (!t || !t->deep || !ownedPart(t)) {
    t = pushBack(t, std::move(x));
    return;
  }
  Tree& m = mutPart(t);
  const Int sx = x->size;
  if (m.sf.n < 4) {
    m.sf.pushBack(std::move(x));
  } else {
    Ptr node = std::make_shared<Node>(m.sf.a[0], m.sf.a[1], m.sf.a[2]);
    const Int sn = node->size;
    pushBackInPlace(m.mid, std::move(node));
    Digit sf;
    sf.pushBack(std::move(m.sf.a[3]));
    sf.pushBack(std::move(x));
    m.sf = std::move(sf);
    m.midSize += sn;
  }
  m.size += sx;
}

template <class = void>
inline Ptr replaceInItem(Int i, const Ptr& it, int h, const Ptr& leaf);

template <class = void>
inline void replaceInItemInPlace(Int i, Ptr& it, int h, const Ptr& leaf) {
  if (h == 0) {
    it = leaf;
    return;
  }
  if (!ownedPart(it)) {
    it = replaceInItem(i, it, h, leaf);
    return;
  }
  Node& nd = static_cast<Node&>(mutPart(it));
  int k = 0;
  for (; i >= nd.ks[k]; ++k) i -= nd.ks[k];
  replaceInItemInPlace(i, nd.kids[k], h - 1, leaf);
}
template <class = void>
inline void replaceInDigitInPlace(Int i, Digit& d, int h, const Ptr& leaf) {
  for (int k = 0; k < d.n; ++k) {
    if (i < d.ks[k]) {
      replaceInItemInPlace(i, d.a[k], h, leaf);
      return;
    }
    i -= d.ks[k];
  }
}
template <class = void>
inline TreeP replaceInTree(Int i, const TreeP& t, int h, const Ptr& leaf);
// Position i (in range) replaced by leaf.
template <class = void>
inline void replaceInTreeInPlace(Int i, TreeP& t, int h, const Ptr& leaf) {
  if (!ownedPart(t)) {
    t = replaceInTree(i, t, h, leaf);
    return;
  }
  Tree& m = mutPart(t);
  if (!m.deep) {
    replaceInItemInPlace(i, m.single, h, leaf);
    return;
  }
  const Int spr = m.pr.size();
  if (i < spr) {
    replaceInDigitInPlace(i, m.pr, h, leaf);
    return;
  }
  i -= spr;
  if (i < m.midSize) {
    replaceInTreeInPlace(i, m.mid, h + 1, leaf);
    return;
  }
  replaceInDigitInPlace(i - m.midSize, m.sf, h, leaf);
}

// A tree of the digit's items, built in one step.
template <class = void>
inline TreeP digitToTree(const Digit& d) {
  if (d.n == 0) return nullptr;
  if (d.n == 1) return single(d.a[0]);
  Digit pr, sf;
  int half = d.n / 2;
  for (int i = 0; i < half; ++i) pr.pushBack(d.a[i]);
  for (int i = half; i < d.n; ++i) sf.pushBack(d.a[i]);
  return deep(std::move(pr), nullptr, std::move(sf));
}

template <class = void>
inline std::pair<Ptr, TreeP> viewFront(const TreeP& t);
template <class = void>
inline std::pair<TreeP, Ptr> viewBack(const TreeP& t);

// A deep tree whose prefix may be empty.
template <class = void>
inline TreeP deepL(const Digit& pr, const TreeP& mid, const Digit& sf) {
  if (pr.n > 0) return deep(pr, mid, sf);
  if (!mid) return digitToTree(sf);
  auto [node, rest] = viewFront(mid);
  return deep(digitOf(asNode(node)), std::move(rest), sf);
}
// A deep tree whose suffix may be empty.
template <class = void>
inline TreeP deepR(const Digit& pr, const TreeP& mid, const Digit& sf) {
  if (sf.n > 0) return deep(pr, mid, sf);
  if (!mid) return digitToTree(pr);
  auto [rest, node] = viewBack(mid);
  return deep(pr, std::move(rest), digitOf(asNode(node)));
}

template <class>
inline std::pair<Ptr, TreeP> viewFront(const TreeP& t) {
  if (!t->deep) return {t->single, nullptr};
  Digit pr;
  for (int i = 1; i < t->pr.n; ++i) pr.pushBack(t->pr.a[i]);
  return {t->pr.a[0], deepL(pr, t->mid, t->sf)};
}
template <class>
inline std::pair<TreeP, Ptr> viewBack(const TreeP& t) {
  if (!t->deep) return {nullptr, t->single};
  Digit sf;
  for (int i = 0; i + 1 < t->sf.n; ++i) sf.pushBack(t->sf.a[i]);
  return {deepR(t->pr, t->mid, sf), t->sf.a[t->sf.n - 1]};
}

// Groups 2 to 12 items into 2-3 nodes.
template <class = void>
inline std::vector<Ptr> nodes(const std::vector<Ptr>& xs) {
  std::vector<Ptr> out;
  std::size_t i = 0, n = xs.size();
  while (n - i > 4 || n - i == 3) {
    out.push_back(std::make_shared<Node>(xs[i], xs[i + 1], xs[i + 2]));
    i += 3;
  }
  while (i < n) {
    out.push_back(std::make_shared<Node>(xs[i], xs[i + 1]));
    i += 2;
  }
  return out;
}

template <class = void>
inline TreeP app3(const TreeP& a, const std::vector<Ptr>& ts, const TreeP& b) {
  if (!a) {
    TreeP r = b;
    for (auto it = ts.rbegin(); it != ts.rend(); ++it) r = pushFront(*it, r);
    return r;
  }
  if (!b) {
    TreeP r = a;
    for (const Ptr& x : ts) r = pushBack(r, x);
    return r;
  }
  if (!a->deep) return pushFront(a->single, app3(nullptr, ts, b));
  if (!b->deep) return pushBack(app3(a, ts, nullptr), b->single);
  std::vector<Ptr> mids;
  for (int i = 0; i < a->sf.n; ++i) mids.push_back(a->sf.a[i]);
  mids.insert(mids.end(), ts.begin(), ts.end());
  for (int i = 0; i < b->pr.n; ++i) mids.push_back(b->pr.a[i]);
  return deep(a->pr, app3(a->mid, nodes(mids), b->mid), b->sf);
}

// Splits a digit at the item holding position i (0 <= i < d.size()); i becomes the offset in it.
template <class = void>
inline void splitDigit(Int& i, const Digit& d, Digit& l, Ptr& x, Digit& r) {
  int k = 0;
  for (; k + 1 < d.n && i >= d.ks[k]; ++k) i -= d.ks[k];
  for (int j = 0; j < k; ++j) l.pushBack(d.a[j]);
  x = d.a[k];
  for (int j = k + 1; j < d.n; ++j) r.pushBack(d.a[j]);
}

// Splits t at the item holding position i (0 <= i < size): the trees before and after it.
// On return i is the offset of the position inside that item.
struct Split {
  TreeP left;
  Ptr item;
  TreeP right;
};
template <class = void>
inline Split splitTree(Int& i, const TreeP& t) {
  if (!t->deep) return {nullptr, t->single, nullptr};
  Int spr = t->pr.size();
  if (i < spr) {
    Digit l, r;
    Ptr x;
    splitDigit(i, t->pr, l, x, r);
    return {digitToTree(l), x, deepL(r, t->mid, t->sf)};
  }
  i -= spr;
  Int sm = t->midSize;
  if (i < sm) {
    Split ms = splitTree(i, t->mid);
    Digit l, r;
    Ptr x;
    splitDigit(i, digitOf(asNode(ms.item)), l, x, r);
    return {deepR(t->pr, ms.left, l), x, deepL(r, ms.right, t->sf)};
  }
  i -= sm;
  Digit l, r;
  Ptr x;
  splitDigit(i, t->sf, l, x, r);
  return {deepR(t->pr, t->mid, l), x, digitToTree(r)};
}

// The leaf at position i (0 <= i < size).
template <class = void>
inline const Item* lookupTree(Int i, const TreeP& root) {
  const Tree* t = root.get();
  int h = 0;
  const Item* it = nullptr;
  for (;;) {
    if (!t->deep) {
      it = t->single.get();
      break;
    }
    Int spr = t->pr.size();
    if (i < spr) {
      int k = 0;
      for (; i >= t->pr.ks[k]; ++k) i -= t->pr.ks[k];
      it = t->pr.a[k].get();
      break;
    }
    i -= spr;
    Int sm = t->midSize;
    if (i < sm) {
      t = t->mid.get();
      ++h;
      continue;
    }
    i -= sm;
    int k = 0;
    for (; i >= t->sf.ks[k]; ++k) i -= t->sf.ks[k];
    it = t->sf.a[k].get();
    break;
  }
  for (; h > 0; --h) {
    const Node* nd = static_cast<const Node*>(it);
    int k = 0;
    for (; i >= nd->ks[k]; ++k) i -= nd->ks[k];
    it = nd->kids[k].get();
  }
  return it;
}

// Replaces the leaf at position i of an item of height h.
template <class>
inline Ptr replaceInItem(Int i, const Ptr& it, int h, const Ptr& leaf) {
  if (h == 0) return leaf;
  const Node& nd = asNode(it);
  int k = 0;
  for (; i >= nd.ks[k]; ++k) i -= nd.ks[k];
  Ptr kid = replaceInItem(i, nd.kids[k], h - 1, leaf);
  if (nd.n == 2) return k == 0 ? std::make_shared<Node>(kid, nd.kids[1]) : std::make_shared<Node>(nd.kids[0], kid);
  return std::make_shared<Node>(k == 0 ? kid : nd.kids[0], k == 1 ? kid : nd.kids[1], k == 2 ? kid : nd.kids[2]);
}

template <class = void>
inline void replaceInDigit(Int i, Digit& d, int h, const Ptr& leaf) {
  for (int k = 0; k < d.n; ++k) {
    if (i < d.ks[k]) {
      d.a[k] = replaceInItem(i, d.a[k], h, leaf);
      return;
    }
    i -= d.ks[k];
  }
}

template <class>
inline TreeP replaceInTree(Int i, const TreeP& t, int h, const Ptr& leaf) {
  if (!t->deep) return single(replaceInItem(i, t->single, h, leaf));
  Int spr = t->pr.size();
  if (i < spr) {
    Digit pr = t->pr;
    replaceInDigit(i, pr, h, leaf);
    return deep(std::move(pr), t->mid, t->sf);
  }
  i -= spr;
  Int sm = t->midSize;
  if (i < sm) return deep(t->pr, replaceInTree(i, t->mid, h + 1, leaf), t->sf);
  i -= sm;
  Digit sf = t->sf;
  replaceInDigit(i, sf, h, leaf);
  return deep(t->pr, t->mid, std::move(sf));
}

// Calls f on every leaf, in order. Recursion depth is logarithmic.
template <class F>
void forEachItem(const Ptr& it, int h, F& f) {
  if (h == 0) {
    f(it);
    return;
  }
  const Node& nd = asNode(it);
  for (int k = 0; k < nd.n; ++k) forEachItem(nd.kids[k], h - 1, f);
}
template <class F>
void forEachLeaf(const TreeP& t, int h, F& f) {
  if (!t) return;
  if (!t->deep) {
    forEachItem(t->single, h, f);
    return;
  }
  for (int k = 0; k < t->pr.n; ++k) forEachItem(t->pr.a[k], h, f);
  forEachLeaf(t->mid, h + 1, f);
  for (int k = 0; k < t->sf.n; ++k) forEachItem(t->sf.a[k], h, f);
}

// Rebuilds the tree with the same shape, each leaf replaced by f(position, leaf).
template <class F>
Ptr mapItem(const Ptr& it, int h, Int& pos, F& f) {
  if (h == 0) return f(pos++, it);
  const Node& nd = asNode(it);
  if (nd.n == 2) {
    Ptr a = mapItem(nd.kids[0], h - 1, pos, f);
    Ptr b = mapItem(nd.kids[1], h - 1, pos, f);
    return std::make_shared<Node>(std::move(a), std::move(b));
  }
  Ptr a = mapItem(nd.kids[0], h - 1, pos, f);
  Ptr b = mapItem(nd.kids[1], h - 1, pos, f);
  Ptr c = mapItem(nd.kids[2], h - 1, pos, f);
  return std::make_shared<Node>(std::move(a), std::move(b), std::move(c));
}
template <class F>
Digit mapDigit(const Digit& d, int h, Int& pos, F& f) {
  Digit out;
  for (int k = 0; k < d.n; ++k) out.pushBack(mapItem(d.a[k], h, pos, f));
  return out;
}
template <class F>
TreeP mapTree(const TreeP& t, int h, Int& pos, F& f) {
  if (!t) return nullptr;
  if (!t->deep) return single(mapItem(t->single, h, pos, f));
  Digit pr = mapDigit(t->pr, h, pos, f);
  TreeP mid = mapTree(t->mid, h + 1, pos, f);
  Digit sf = mapDigit(t->sf, h, pos, f);
  return deep(std::move(pr), std::move(mid), std::move(sf));
}

// Shape check: digits of 1 to 4 items, nodes of 2 or 3 items of equal height, cached sizes right.
template <class = void>
inline bool itemValid(const Ptr& it, int h) {
  if (!it) return false;
  if (h == 0) return it->size == 1;
  const Node& nd = asNode(it);
  if (nd.n < 2 || nd.n > 3) return false;
  Int s = 0;
  for (int k = 0; k < nd.n; ++k) {
    if (!itemValid(nd.kids[k], h - 1) || nd.ks[k] != nd.kids[k]->size) return false;
    s += nd.kids[k]->size;
  }
  return s == nd.size;
}
template <class = void>
inline bool treeValid(const TreeP& t, int h) {
  if (!t) return true;
  if (!t->deep) return itemValid(t->single, h) && t->size == t->single->size;
  if (t->pr.n < 1 || t->pr.n > 4 || t->sf.n < 1 || t->sf.n > 4) return false;
  for (int k = 0; k < t->pr.n; ++k)
    if (!itemValid(t->pr.a[k], h) || t->pr.ks[k] != t->pr.a[k]->size) return false;
  for (int k = 0; k < t->sf.n; ++k)
    if (!itemValid(t->sf.a[k], h) || t->sf.ks[k] != t->sf.a[k]->size) return false;
  return treeValid(t->mid, h + 1) && t->midSize == sizeOf(t->mid) &&
         t->size == t->pr.size() + sizeOf(t->mid) + t->sf.size();
}

// In-order walk over the leaves with an explicit stack of logarithmic depth.
class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(const TreeP& t) {
    if (t) stack_.push_back({t.get(), nullptr, 0, 0});
    advance();
  }
  const Item* leaf() const { return leaf_; }
  void advance() {
    leaf_ = nullptr;
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.node) {
        if (f.idx < f.node->n) {
          const Item* kid = f.node->kids[f.idx++].get();
          if (emit(kid, f.h - 1)) return;
        } else {
          stack_.pop_back();
        }
        continue;
      }
      const Tree* t = f.tree;
      if (!t->deep) {
        if (f.idx++ == 0) {
          if (emit(t->single.get(), f.h)) return;
        } else {
          stack_.pop_back();
        }
        continue;
      }
      int i = f.idx++;
      int h = f.h;
      if (i < t->pr.n) {
        if (emit(t->pr.a[i].get(), h)) return;
      } else if (i == t->pr.n) {
        if (t->mid) stack_.push_back({t->mid.get(), nullptr, h + 1, 0});
      } else if (i - t->pr.n - 1 < t->sf.n) {
        if (emit(t->sf.a[i - t->pr.n - 1].get(), h)) return;
      } else {
        stack_.pop_back();
      }
    }
  }

 private:
  // A leaf is the next element; a node is pushed to be walked.
  bool emit(const Item* it, int h) {
    if (h == 0) {
      leaf_ = it;
      return true;
    }
    stack_.push_back({nullptr, static_cast<const Node*>(it), h, 0});
    return false;
  }
  struct Frame {
    const Tree* tree;
    const Node* node;
    int h;
    int idx;
  };
  std::vector<Frame> stack_;
  const Item* leaf_ = nullptr;
};

}  // namespace detail::seq

// A persistent sequence. Length in constant time; index, update, split and concatenation in
// logarithmic time; push at either end in amortised constant time. Each element is a deferred
// value; the structure itself is built when an operation returns, except for a sequence made by
// Seq::lazy(f), whose structure is built when it is first used. Operations are free functions
// (cons, snoc, index, update, splitAt, ... below).
template <class T>
class Seq {
  using Ptr = detail::seq::Ptr;
  using TreeP = detail::seq::TreeP;
  using Leaf = detail::seq::Leaf<T>;

 public:
  using value_type = T;
  using size_type = Int;

  // The empty sequence.
  Seq() = default;
  Seq(const Seq&) = default;
  Seq& operator=(const Seq&) = default;
  // A moved-from sequence is empty.
  Seq(Seq&& o) noexcept : root_(std::move(o.root_)), later_(std::exchange(o.later_, std::nullopt)) {}
  Seq& operator=(Seq&& o) noexcept {
    root_ = std::move(o.root_);
    later_ = std::exchange(o.later_, std::nullopt);
    return *this;
  }
  ~Seq() = default;
  // The given elements, in order. O(n).
  Seq(std::initializer_list<T> xs) {
    for (const T& x : xs) detail::seq::pushBackInPlace(root_, leaf(x));
  }

  // A sequence whose structure is f() (a Seq), computed when it is first used (its length, an
  // element, a walk or any operation on it); a failure of f is raised by every use. f is kept,
  // by value, until then.
  template <class F>
  [[nodiscard]] static Seq lazy(F f) {
    Seq s;
    s.later_.emplace(Lazy<TreeP>::defer([f = std::move(f)]() mutable -> TreeP {
      Seq r = f();
      return std::move(r.ownTree());
    }));
    return s;
  }
  // One element, left deferred.
  [[nodiscard]] static Seq singleton(Lazy<T> x) { return Seq(detail::seq::single(leaf(std::move(x)))); }
  // The elements of a range (or a vector), copied at once. O(n).
  template <class It>
  [[nodiscard]] static Seq fromIterators(It first, It last) {
    TreeP t;
    for (; first != last; ++first) detail::seq::pushBackInPlace(t, leaf(Lazy<T>(*first)));
    return Seq(std::move(t));
  }
  [[nodiscard]] static Seq fromVector(const std::vector<T>& v) { return fromIterators(v.begin(), v.end()); }
  // Walks the whole list (which must be finite); elements stay deferred.
  [[nodiscard]] static Seq fromList(const List<T>& xs) {
    TreeP t;
    for (const List<T>* p = &xs; !p->null(); p = &p->tail()) detail::seq::pushBackInPlace(t, leaf(p->lazyHead()));
    return Seq(std::move(t));
  }

  // The length, and whether it is 0: constant time.
  [[nodiscard]] Int size() const { return detail::seq::sizeOf(tree()); }
  [[nodiscard]] bool empty() const { return !tree(); }

  // From the first element to the last, with an explicit stack; dereferencing evaluates. A
  // forward iterator: copies walk independently, and two iterators over one sequence are equal
  // at the same position (a sequence may hold one leaf at several positions).
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    iterator() = default;
    explicit iterator(const TreeP& t) : c_(t) {}
    const T& operator*() const { return lazy().force(); }
    const T* operator->() const { return &**this; }
    const Lazy<T>& lazy() const { return static_cast<const Leaf*>(c_.leaf())->value; }
    iterator& operator++() {
      c_.advance();
      ++pos_;
      return *this;
    }
    iterator operator++(int) {
      iterator r = *this;
      ++*this;
      return r;
    }
    bool operator==(const iterator& o) const {
      return !c_.leaf() || !o.c_.leaf() ? c_.leaf() == o.c_.leaf() : pos_ == o.pos_;
    }

   private:
    detail::seq::Cursor c_;
    Int pos_ = 0;
  };
  [[nodiscard]] iterator begin() const { return iterator(tree()); }
  [[nodiscard]] iterator end() const { return iterator(); }

  // Structural check of the finger tree (digit and node arities, heights, cached sizes): walks
  // the whole tree.
  [[nodiscard]] bool valid() const { return detail::seq::treeValid(tree(), 0); }

  // Same length and equal elements in order, forcing them as it goes: O(n).
  friend bool operator==(const Seq& a, const Seq& b) {
    if (a.size() != b.size()) return false;
    auto i = a.begin(), j = b.begin();
    for (; i != a.end(); ++i, ++j)
      if (!(*i == *j)) return false;
    return true;
  }

 private:
  template <class U>
  friend class Seq;
  template <class U>
  friend struct detail::seq::Ops;
  explicit Seq(TreeP t) : root_(std::move(t)) {}
  static Ptr leaf(Lazy<T> x) { return std::make_shared<Leaf>(std::move(x)); }
  const Leaf& leafAt(Int i) const { return *static_cast<const Leaf*>(detail::seq::lookupTree(i, tree())); }

  // The structure: root_, or, for a sequence made by lazy(f) and not yet updated in place, the
  // deferred later_ (forced by the first use).
  const TreeP& tree() const { return later_ ? later_->force() : root_; }
  TreeP& ownTree() {
    if (later_) {
      root_ = later_->force();
      later_.reset();
    }
    return root_;
  }

  TreeP root_;
  std::optional<Lazy<TreeP>> later_;
};

namespace detail::seq {

// The bodies of the operations below, with access to the tree.
template <class T>
struct Ops {
  using S = Seq<T>;
  static S cons(Lazy<T> x, const S& s) { return S(pushFront(S::leaf(std::move(x)), s.tree())); }
  static S cons(Lazy<T> x, S&& s) {
    pushFrontInPlace(S::leaf(std::move(x)), s.ownTree());
    return std::move(s);
  }
  static S snoc(const S& s, Lazy<T> x) { return S(pushBack(s.tree(), S::leaf(std::move(x)))); }
  static S snoc(S&& s, Lazy<T> x) {
    pushBackInPlace(s.ownTree(), S::leaf(std::move(x)));
    return std::move(s);
  }
  static S append(const S& a, const S& b) { return S(app3(a.tree(), {}, b.tree())); }
  static const Lazy<T>* at(Int i, const S& s) {
    if (i < 0 || i >= s.size()) return nullptr;
    return &s.leafAt(i).value;
  }
  static S update(Int i, Lazy<T> x, const S& s) {
    if (i < 0 || i >= s.size()) return s;
    return S(replaceInTree(i, s.tree(), 0, S::leaf(std::move(x))));
  }
  static S update(Int i, Lazy<T> x, S&& s) {
    if (i < 0 || i >= s.size()) return std::move(s);
    replaceInTreeInPlace(i, s.ownTree(), 0, S::leaf(std::move(x)));
    return std::move(s);
  }
  static std::pair<S, S> splitAt(Int i, const S& s) {
    if (i <= 0) return {S(), s};
    if (i >= s.size()) return {s, S()};
    Int j = i;
    Split sp = splitTree(j, s.tree());
    return {S(std::move(sp.left)), S(pushFront(std::move(sp.item), sp.right))};
  }
  static Maybe<std::pair<Lazy<T>, S>> viewl(const S& s) {
    if (!s.tree()) return Nothing;
    auto [x, rest] = viewFront(s.tree());
    return std::pair<Lazy<T>, S>(asLeaf<T>(x).value, S(std::move(rest)));
  }
  static Maybe<std::pair<S, Lazy<T>>> viewr(const S& s) {
    if (!s.tree()) return Nothing;
    auto [rest, x] = viewBack(s.tree());
    return std::pair<S, Lazy<T>>(S(std::move(rest)), asLeaf<T>(x).value);
  }
  template <class F>
  static auto mapWithIndex(F& f, const S& s) {
    using U = std::decay_t<std::invoke_result_t<F&, Int, const T&>>;
    auto g = [&f](Int i, const Ptr& p) -> Ptr {
      Lazy<T> x = asLeaf<T>(p).value;
      return std::make_shared<Leaf<U>>(Lazy<U>::defer([f, i, x]() mutable -> U { return f(i, x.force()); }));
    };
    Int pos = 0;
    return Seq<U>(mapTree(s.tree(), 0, pos, g));
  }
};

}  // namespace detail::seq

// ---- operations ---------------------------------------------------------------------------------
// Free functions; elements are not deduced, so they convert. The infix operations keep their
// operands in order (cons is x <| s, snoc is s |> x, append is s >< t); the others take the
// sequence last.

// cons, snoc, update and adjust also take the sequence as an rvalue
// (s = snoc(std::move(s), x)): the parts only that sequence holds are then changed in place and
// copying starts at the first part someone else holds; a sequence anyone else still holds is
// never changed.

// x <| s, x left deferred. Amortised constant time.
template <class T>
[[nodiscard]] Seq<T> cons(std::type_identity_t<Lazy<T>> x, const Seq<T>& s) {
  return detail::seq::Ops<T>::cons(std::move(x), s);
}
template <class T>
[[nodiscard]] Seq<T> cons(std::type_identity_t<Lazy<T>> x, Seq<T>&& s) {
  return detail::seq::Ops<T>::cons(std::move(x), std::move(s));
}
// s |> x, x left deferred. Amortised constant time.
template <class T>
[[nodiscard]] Seq<T> snoc(const Seq<T>& s, std::type_identity_t<Lazy<T>> x) {
  return detail::seq::Ops<T>::snoc(s, std::move(x));
}
template <class T>
[[nodiscard]] Seq<T> snoc(Seq<T>&& s, std::type_identity_t<Lazy<T>> x) {
  return detail::seq::Ops<T>::snoc(std::move(s), std::move(x));
}
// s >< t. O(log(min(n, m))).
template <class T>
[[nodiscard]] Seq<T> append(const Seq<T>& a, const Seq<T>& b) {
  return detail::seq::Ops<T>::append(a, b);
}

// The element at position i, evaluated. Raises the fatal error of a position outside the
// sequence (indexError) outside 0 .. length - 1. O(log n).
template <class T>
[[nodiscard]] const T& index(const Seq<T>& s, Int i) {
  const Lazy<T>* p = detail::seq::Ops<T>::at(i, s);
  if (!p) indexError("index", i, length(s));
  return p->force();
}
// The element at position i, evaluated; nothing out of range. O(log n).
template <class T>
[[nodiscard]] Maybe<T> lookup(Int i, const Seq<T>& s) {
  const Lazy<T>* p = detail::seq::Ops<T>::at(i, s);
  if (!p) return Nothing;
  return p->force();
}
// The element at position i as it is stored (deferred, not evaluated); nothing out of range.
// O(log n).
template <class T>
[[nodiscard]] Maybe<Lazy<T>> lookupLazy(Int i, const Seq<T>& s) {
  const Lazy<T>* p = detail::seq::Ops<T>::at(i, s);
  if (!p) return Nothing;
  return *p;
}

// The sequence with position i replaced by x (left deferred); unchanged when i is out of range.
// O(log n).
template <class T>
[[nodiscard]] Seq<T> update(Int i, std::type_identity_t<Lazy<T>> x, const Seq<T>& s) {
  return detail::seq::Ops<T>::update(i, std::move(x), s);
}
template <class T>
[[nodiscard]] Seq<T> update(Int i, std::type_identity_t<Lazy<T>> x, Seq<T>&& s) {
  return detail::seq::Ops<T>::update(i, std::move(x), std::move(s));
}
// The sequence with f applied (deferred) to the element at i; unchanged when out of range.
// O(log n).
template <class F, class T>
[[nodiscard]] Seq<T> adjust(F f, Int i, const Seq<T>& s) {
  const Lazy<T>* p = detail::seq::Ops<T>::at(i, s);
  if (!p) return s;
  return detail::seq::Ops<T>::update(
      i, Lazy<T>::defer([f = std::move(f), old = *p]() mutable -> T { return f(old.force()); }), s);
}
template <class F, class T>
[[nodiscard]] Seq<T> adjust(F f, Int i, Seq<T>&& s) {
  const Lazy<T>* p = detail::seq::Ops<T>::at(i, s);
  if (!p) return std::move(s);
  Lazy<T> x = Lazy<T>::defer([f = std::move(f), old = *p]() mutable -> T { return f(old.force()); });
  return detail::seq::Ops<T>::update(i, std::move(x), std::move(s));
}

// The first i elements and the rest (i clamped to 0 .. length); take and drop keep one side.
// O(log n); no element is evaluated.
template <class T>
[[nodiscard]] std::pair<Seq<T>, Seq<T>> splitAt(Int i, const Seq<T>& s) {
  return detail::seq::Ops<T>::splitAt(i, s);
}
template <class T>
[[nodiscard]] Seq<T> take(Int i, const Seq<T>& s) {
  return detail::seq::Ops<T>::splitAt(i, s).first;
}
template <class T>
[[nodiscard]] Seq<T> drop(Int i, const Seq<T>& s) {
  return detail::seq::Ops<T>::splitAt(i, s).second;
}

// The first element and the rest; the last element and the rest. Nothing when empty. The
// element is not evaluated; amortised constant time.
template <class T>
[[nodiscard]] Maybe<std::pair<Lazy<T>, Seq<T>>> viewl(const Seq<T>& s) {
  return detail::seq::Ops<T>::viewl(s);
}
template <class T>
[[nodiscard]] Maybe<std::pair<Seq<T>, Lazy<T>>> viewr(const Seq<T>& s) {
  return detail::seq::Ops<T>::viewr(s);
}

// Same shape, built at once in O(n); each element f(i, x), deferred until forced.
template <class F, class T>
[[nodiscard]] auto mapWithIndex(F f, const Seq<T>& s) {
  return detail::seq::Ops<T>::mapWithIndex(f, s);
}

// The elements, evaluated, in order. O(n).
template <class T>
[[nodiscard]] std::vector<T> toVector(const Seq<T>& s) {
  std::vector<T> v;
  v.reserve(static_cast<std::size_t>(s.size()));
  for (const T& x : s) v.push_back(x);
  return v;
}

// Pairs the elements position by position; the result is as long as the shorter sequence.
// Each element f(a, b) is deferred; a and b reach f deferred or evaluated as f declares
// (platform/deferred_args.hpp). The sequence is built at once, O(min(n, m)). zip pairs them.
template <class A, class B, class F>
[[nodiscard]] auto zipWith(F f, const Seq<A>& xs, const Seq<B>& ys) -> Seq<CallResultOf<F, Elem<A>, Elem<B>>> {
  using C = CallResultOf<F, Elem<A>, Elem<B>>;
  Seq<C> out;
  Int n = xs.size() < ys.size() ? xs.size() : ys.size();
  auto i = xs.begin();
  auto j = ys.begin();
  for (Int k = 0; k < n; ++k, ++i, ++j) {
    Lazy<A> a = i.lazy();
    Lazy<B> b = j.lazy();
    out = snoc(std::move(out),
               Lazy<C>::defer([f, a, b]() mutable -> C { return f(elementArg<F, 0>(a), elementArg<F, 1>(b)); }));
  }
  return out;
}
template <class A, class B>
[[nodiscard]] Seq<std::pair<A, B>> zip(const Seq<A>& xs, const Seq<B>& ys) {
  return zipWith([](const A& a, const B& b) { return std::pair<A, B>(a, b); }, xs, ys);
}

// Splits each element f(x) (a pair) into two sequences of the same length; each component is
// a deferred projection of one shared deferred f(x), so f runs at most once per element. Built
// at once, O(n); unzip is unzipWith of the identity.
template <class T, class F>
[[nodiscard]] auto unzipWith(F f, const Seq<T>& s) {
  using P = std::decay_t<std::invoke_result_t<F&, const T&>>;
  using A = std::decay_t<typename P::first_type>;
  using B = std::decay_t<typename P::second_type>;
  Seq<A> as;
  Seq<B> bs;
  for (auto it = s.begin(); it != s.end(); ++it) {
    Lazy<P> p = Lazy<P>::defer([f, x = it.lazy()]() mutable -> P { return f(x.force()); });
    as = snoc(as, Lazy<A>::defer([p]() -> A { return p.force().first; }));
    bs = snoc(bs, Lazy<B>::defer([p]() -> B { return p.force().second; }));
  }
  return std::pair<Seq<A>, Seq<B>>(std::move(as), std::move(bs));
}
template <class A, class B>
[[nodiscard]] std::pair<Seq<A>, Seq<B>> unzip(const Seq<std::pair<A, B>>& s) {
  return unzipWith([](const std::pair<A, B>& p) { return p; }, s);
}

namespace detail::seq {
// The elements as a lazy list, produced on demand from the front.
template <class T>
List<T> listFrom(const Seq<T>& s) {
  return List<T>::lazy([s]() -> List<T> {
    auto v = platform::viewl(s);
    if (!v) return List<T>();
    return List<T>::cons(v->first, listFrom(v->second));
  });
}
}  // namespace detail::seq

// "fromList [a,b,c]"; in parentheses above precedence 10.
template <class T>
struct Show<Seq<T>> {
  static void showsPrec(int d, const Seq<T>& s, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList ";
      platform::showList(s.begin(), s.end(), out);
    });
  }
};

// Deep evaluation: every element, in order.
template <class T>
struct NFData<Seq<T>> {
  static void rnf(const Seq<T>& s) {
    for (const T& x : s) NFData<T>::rnf(x);
  }
};

// ---- interface tables ---------------------------------------------------------------------------

// Seq as a container of its elements.
struct SeqF {
  template <class A>
  using apply = Seq<A>;
};
template <class A>
struct Unapply<Seq<A>> {
  using tag = SeqF;
  using arg = A;
};

// fmap is mapWithIndex without the index: each new element deferred.
template <>
struct Functor<SeqF> : FunctorDefaults<SeqF> {
  template <class Fn, class A>
  static Seq<ResultOf<Fn, A>> fmap(Fn f, const Seq<A>& s) {
    return mapWithIndex([f = std::move(f)](Int, const A& x) mutable { return f(x); }, s);
  }
};

// Elements in order. foldr gives f each element and the deferred fold of the rest; the strict
// folds walk the tree in loops and logarithmic recursion.
template <>
struct Foldable<SeqF> : FoldableDefaults<SeqF> {
  template <class A>
  static List<A> toList(const Seq<A>& s) {
    return detail::seq::listFrom(s);
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Seq<A>& s) {
    return platform::foldr<A, B>(std::move(f), std::move(z), detail::seq::listFrom(s));
  }
  template <class Fn, class B, class A>
  static B foldl_(Fn f, B z, const Seq<A>& s) {
    for (const A& x : s) z = f(std::move(z), x);
    return z;
  }
  template <class Fn, class B, class A>
  static B foldl(Fn f, B z, const Seq<A>& s) {
    return foldl_(std::move(f), std::move(z), s);
  }
  template <class Fn, class B, class A>
  static B foldr_(Fn f, B z, const Seq<A>& s) {
    std::vector<Lazy<A>> xs;
    xs.reserve(static_cast<std::size_t>(s.size()));
    for (auto it = s.begin(); it != s.end(); ++it) xs.push_back(it.lazy());
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) z = f(it->force(), std::move(z));
    return z;
  }
  template <class A>
  static Int length(const Seq<A>& s) {
    return s.size();
  }
  template <class A>
  static bool null(const Seq<A>& s) {
    return s.empty();
  }
};

// f is applied to the elements from the first to the last and the effects combine in that
// order, in a loop.
template <>
struct Traversable<SeqF> : TraversableDefaults<SeqF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Seq<A>& s) {
    using G = TagOf<ResultOf<Fn, A>>;
    using B = ArgOf<ResultOf<Fn, A>>;
    auto gathered = detail::traversable::effectsInOrder<A>(f, [&s](auto visit) {
      for (const A& x : s) visit(x);
    });
    return Functor<G>::fmap([](const std::vector<B>& bs) { return Seq<B>::fromVector(bs); }, gathered);
  }
};

// ---- indexed tables: index Int from 0 -----------------------------------------------------------

template <>
struct FunctorWithIndex<SeqF> : FunctorWithIndexDefaults<SeqF> {
  using Index = Int;
  // mapWithIndex: same shape, each element f(i, x) deferred.
  template <class Fn, class A>
  static auto imap(Fn f, const Seq<A>& s) {
    return mapWithIndex(std::move(f), s);
  }
};

// ifoldr and ifoldMap go through the elements as a lazy list (stopping early when f does); the
// other folds walk the sequence in loops.
template <>
struct FoldableWithIndex<SeqF> : FoldableWithIndexDefaults<SeqF> {
  using Index = Int;
  template <class A>
  static List<std::pair<Int, A>> itoList(const Seq<A>& s) {
    return FoldableWithIndex<ListF>::itoList(detail::seq::listFrom(s));
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Seq<A>& s) {
    return FoldableWithIndex<ListF>::ifoldr(std::move(f), std::move(z), detail::seq::listFrom(s));
  }
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const Seq<A>& s) {
    return FoldableWithIndex<ListF>::ifoldMap(std::move(f), detail::seq::listFrom(s));
  }
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const Seq<A>& s) {
    using M = IResultOf<Fn, Int, A>;
    M acc = Monoid<M>::mempty();
    detail::with_index::evaluate(acc);
    Int i = 0;
    for (const A& x : s) {
      acc = Semigroup<M>::sappend(acc, f(i++, x));
      detail::with_index::evaluate(acc);
    }
    return acc;
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const Seq<A>& s) {
    Int i = 0;
    for (const A& x : s) z = f(i++, std::move(z), x);
    return z;
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const Seq<A>& s) {
    std::vector<Lazy<A>> xs;
    xs.reserve(static_cast<std::size_t>(s.size()));
    for (auto it = s.begin(); it != s.end(); ++it) xs.push_back(it.lazy());
    detail::with_index::evaluate(z);
    for (std::size_t k = xs.size(); k > 0; --k) {
      z = f(static_cast<Int>(k - 1), xs[k - 1].force(), std::move(z));
      detail::with_index::evaluate(z);
    }
    return z;
  }
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const Seq<A>& s) {
    detail::with_index::evaluate(z);
    Int i = 0;
    for (const A& x : s) {
      z = f(i++, std::move(z), x);
      detail::with_index::evaluate(z);
    }
    return z;
  }
};

template <>
struct TraversableWithIndex<SeqF> : TraversableWithIndexDefaults<SeqF> {};

}  // namespace platform
