// Indexed mapping, folding and traversal for the boxed vector (index: the position from 0) and
// the hash map (index: the key).
//
// The walks below are the bodies of the FunctorWithIndex, FoldableWithIndex and
// TraversableWithIndex tables this library gives; none raises an error of its own, keeps state
// or has effects beyond those of the caller's function. Function conventions:
//   imap      f(i, x)                      -> the new element, deferred
//   ifoldMap  f(i, x) -> monoid m          the parts combined from the right:
//                                          f(i0, x0) <> (f(i1, x1) <> (... <> mempty))
//   ifoldMap_ f(i, x) -> monoid m          mempty first, then acc <> f(i, x) at every step
//   ifoldr    f(i, x, const Lazy<B>& rest) -> B, the rest deferred (f may stop early)
//   ifoldl    f(i, B acc, x)               -> B (accumulators are values, as for foldl)
//   ifoldr_   f(i, x, B acc)               -> B, from the last element to the first
//   ifoldl_   f(i, B acc, x)               -> B, from the first element to the last
//   itraverse f(i, x) -> action             effects in walk order, same shape
// No walk deepens the stack with the number of elements: the hash map's recursion is bounded
// by its depth (at most 13 levels), everything else loops.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include <platform/applicative.hpp>
#include <platform/classes.hpp>
#include <platform/foldable.hpp>
#include <platform/functor.hpp>
#include <platform/hash_map.hpp>
#include <platform/lazy.hpp>
#include <platform/traversable.hpp>
#include <platform/types.hpp>
#include <platform/vector.hpp>

namespace Data::Functor::WithIndex::Instances {

// The name and version of this library as built ("posfold-0.1.0").
[[nodiscard]] const char* package() noexcept;

namespace detail {

using platform::Int;

// m0 <> (m1 <> (... <> (mk <> mempty))), combined from the right in a loop.
template <class M>
M combineRight(std::vector<M>& parts) {
  M acc = platform::Monoid<M>::mempty();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) acc = platform::Monoid<M>::mappend(*it, acc);
  return acc;
}

// The effects in order, sequenced in their context, then the results rebuilt by build.
template <class B, class GB, class Build>
auto sequenceAndBuild(std::vector<GB> effects, Build build) {
  using G = platform::TagOf<GB>;
  auto gathered = platform::SequenceVector<G>::template run<B>(std::move(effects));
  return platform::Functor<G>::fmap(std::move(build), gathered);
}

// ---- boxed vectors: index Int from 0, the array walked by index --------------------------------

struct VectorWalk {
  template <class A>
  using Vector = platform::Vector<A>;

  // Slot i of the new vector holds the deferred f(i, x_i); no element is evaluated.
  template <class Fn, class A>
  static auto imap(Fn f, const Vector<A>& v) {
    return platform::imap(std::move(f), v);
  }

  template <class Fn, class A>
  static auto ifoldMap(Fn f, const Vector<A>& v) {
    using M = platform::ResultOf<Fn, Int, A>;
    std::vector<M> parts;
    parts.reserve(static_cast<std::size_t>(v.size()));
    for (Int i = 0; i < v.size(); ++i) parts.push_back(f(i, platform::unsafeIndexM(v, i).force()));
    return combineRight(parts);
  }

  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const Vector<A>& v) {
    using M = platform::ResultOf<Fn, Int, A>;
    M acc = platform::Monoid<M>::mempty();
    for (Int i = 0; i < v.size(); ++i) acc = platform::Monoid<M>::mappend(acc, f(i, platform::unsafeIndexM(v, i).force()));
    return acc;
  }

  // f(0, x0, rest) where rest is the deferred f(1, x1, ...) and the last rest is z.
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, platform::Lazy<B> z, const Vector<A>& v) {
    if (v.empty()) return z.force();
    auto walk = std::make_shared<RightFold<Fn, B, A>>(RightFold<Fn, B, A>{std::move(f), std::move(z), v});
    return RightFold<Fn, B, A>::from(walk, 0);
  }

  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const Vector<A>& v) {
    for (Int i = 0; i < v.size(); ++i) z = f(i, std::move(z), platform::unsafeIndexM(v, i).force());
    return z;
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const Vector<A>& v) {
    return ifoldl_(std::move(f), std::move(z), v);
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const Vector<A>& v) {
    for (Int i = v.size(); i-- > 0;) z = f(i, platform::unsafeIndexM(v, i).force(), std::move(z));
    return z;
  }

  // f(i, x_i) for i = 0, 1, ... with the effects run in that order; a new vector (offset 0).
  template <class Fn, class A>
  static auto itraverse(Fn f, const Vector<A>& v) {
    using GB = platform::ResultOf<Fn, Int, A>;
    using B = platform::ArgOf<GB>;
    std::vector<GB> effects;
    effects.reserve(static_cast<std::size_t>(v.size()));
    for (Int i = 0; i < v.size(); ++i) effects.push_back(f(i, platform::unsafeIndexM(v, i).force()));
    return sequenceAndBuild<B>(std::move(effects),
                               [](const std::vector<B>& bs) { return Vector<B>::fromStdVector(bs); });
  }

 private:
  // The shared state of one right fold; each deferred rest holds it and its position.
  template <class Fn, class B, class A>
  struct RightFold {
    Fn f;
    platform::Lazy<B> z;
    Vector<A> v;
    static B from(const std::shared_ptr<RightFold>& w, Int i) {
      if (i >= w->v.size()) return w->z.force();
      return w->f(i, platform::unsafeIndexM(w->v, i).force(),
                  platform::Lazy<B>::defer([w, i]() -> B { return from(w, i + 1); }));
    }
  };
};

// ---- the hash map: the key as index, entries in node order -------------------------------------

template <class K>
struct HashMapWalk {
  template <class V>
  using HashMap = platform::HashMap<K, V>;
  template <class V>
  using Leaf = platform::HashMapLeaf<K, V>;

  // The same keys and node shape, each value the deferred f(k, x).
  template <class Fn, class V>
  static auto imap(Fn f, const HashMap<V>& m) {
    return platform::mapWithKey(std::move(f), m);
  }

  // Node by node: Empty gives mempty, a Leaf f(k, x) alone, an array node or a Collision the
  // parts of its children (records) in order, combined from the right ending in mempty.
  template <class Fn, class V>
  static auto ifoldMap(Fn f, const HashMap<V>& m) {
    using M = platform::ResultOf<Fn, K, V>;
    return foldMapNode<M>(f, typename platform::HashMapNode<K, V>::Child(m.root()));
  }

  template <class Fn, class V>
  static auto ifoldMap_(Fn f, const HashMap<V>& m) {
    using M = platform::ResultOf<Fn, K, V>;
    M acc = platform::Monoid<M>::mempty();
    m.forEachLeaf([&](platform::Hash, const Leaf<V>& l) {
      acc = platform::Monoid<M>::mappend(acc, f(l.key, l.value.force()));
    });
    return acc;
  }

  // f(k1, x1, rest) with the rest deferred, in node order.
  template <class Fn, class B, class V>
  static B ifoldr(Fn f, platform::Lazy<B> z, const HashMap<V>& m) {
    return platform::foldrWithKey(std::move(f), std::move(z), m);
  }

  template <class Fn, class B, class V>
  static B ifoldl_(Fn f, B z, const HashMap<V>& m) {
    m.forEachLeaf([&](platform::Hash, const Leaf<V>& l) { z = f(l.key, std::move(z), l.value.force()); });
    return z;
  }
  template <class Fn, class B, class V>
  static B ifoldl(Fn f, B z, const HashMap<V>& m) {
    return ifoldl_(std::move(f), std::move(z), m);
  }
  // From the last entry in node order to the first.
  template <class Fn, class B, class V>
  static B ifoldr_(Fn f, B z, const HashMap<V>& m) {
    std::vector<const Leaf<V>*> entries;
    entries.reserve(static_cast<std::size_t>(m.size()));
    m.forEachLeaf([&](platform::Hash, const Leaf<V>& l) { entries.push_back(&l); });
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) z = f((*it)->key, (*it)->value.force(), std::move(z));
    return z;
  }

  // f(k, x) in node order, the effects run in that order; the result keeps every key, hash,
  // bitmap and array position.
  template <class Fn, class V>
  static auto itraverse(Fn f, const HashMap<V>& m) {
    using GB = platform::ResultOf<Fn, K, V>;
    using B = platform::ArgOf<GB>;
    std::vector<GB> effects;
    effects.reserve(static_cast<std::size_t>(m.size()));
    m.forEachLeaf([&](platform::Hash, const Leaf<V>& l) { effects.push_back(f(l.key, l.value.force())); });
    return sequenceAndBuild<B>(std::move(effects), [m](const std::vector<B>& bs) {
      std::size_t i = 0;
      auto g = [&bs, &i](platform::Hash, const Leaf<V>& l) { return Leaf<B>{l.key, platform::Lazy<B>(bs[i++])}; };
      return platform::hashmapdetail::Make::map<K, B>(platform::hashmapdetail::rebuild<K, V, B>(m.root(), g), m.size());
    });
  }

 private:
  template <class M, class Fn, class V>
  static M foldMapNode(Fn& f, typename platform::HashMapNode<K, V>::Child c) {
    using Kind = typename platform::HashMapNode<K, V>::Kind;
    switch (c.kind()) {
      case Kind::Empty:
        return platform::Monoid<M>::mempty();
      case Kind::Leaf: {
        const Leaf<V>& l = c.leaves()[0];
        return f(l.key, l.value.force());
      }
      case Kind::Collision: {
        std::vector<M> parts;
        parts.reserve(c.leaves().size());
        for (const Leaf<V>& l : c.leaves()) parts.push_back(f(l.key, l.value.force()));
        return combineRight(parts);
      }
      case Kind::BitmapIndexed:
      case Kind::Full:
        break;
    }
    std::vector<M> parts;
    parts.reserve(c.childCount());
    for (std::size_t i = 0; i < c.childCount(); ++i) parts.push_back(foldMapNode<M, Fn, V>(f, c.child(i)));
    return combineRight(parts);
  }
};

}  // namespace detail
}  // namespace Data::Functor::WithIndex::Instances
