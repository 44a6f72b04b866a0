// Indexed mapping, folding and traversal for tagged values and one-element tuples (index Unit),
// the boxed vector (index Int, the position from 0) and the hash map (index: the key).
//
// The tables are specialisations of platform::FunctorWithIndex, FoldableWithIndex and
// TraversableWithIndex (platform/with_index.hpp) for the tags TaggedF<T>, SoloF, VectorF and
// HashMapF<K>; their superclass slots are the platform's own Functor, Foldable and Traversable
// tables of each container, and each TraversableWithIndex table derives from this library's
// FunctorWithIndex and FoldableWithIndex tables of the same container. Other libraries name
// them as types, e.g. platform::FunctorWithIndex<platform::VectorF>; callers usually go
// through the free functions of with_index.hpp (imap(f, v), ifoldr(f, z, m), ...).
//
// Function conventions are those of with_index.hpp: imap f(i, x); ifoldMap, ifoldMap_ f(i, x)
// to a monoid; ifoldr f(i, x, const Lazy<B>& rest); ifoldl, ifoldl_ f(i, B acc, x); ifoldr_
// f(i, x, B acc); itraverse f(i, x) to an action. Where the accumulator is itself a deferred
// value (B = Lazy<T>) the strict folds evaluate it where stated below and the others leave it
// as f returns it. The element x is passed deferred (the stored Lazy<A>) when f's parameter is a
// Lazy<A> (or f is wrapped in platform::lazyArgs) and evaluated otherwise, so a function that
// takes it deferred and ignores it never evaluates it (platform/foldable.hpp, "Deferred
// arguments"); the Tagged tables hold their value plainly and pass it as it is. No operation raises an error of its
// own, keeps state or has effects beyond those of the caller's function, and none deepens the stack with the number of
// elements (the hash map's walks recurse only as deep as its nodes nest, at most 13 levels).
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
#include <platform/solo.hpp>
#include <platform/tagged.hpp>
#include <platform/traversable.hpp>
#include <platform/types.hpp>
#include <platform/vector.hpp>
#include <platform/with_index.hpp>

namespace Data::Functor::WithIndex::Instances {

// The name and version of this library as built ("posfold-0.1.0").
[[nodiscard]] const char* package() noexcept;

namespace detail {

using platform::Int;

// A strict fold's step: a deferred accumulator is evaluated; a plain one already is a value.
template <class B>
void evaluate(const B&) {}
template <class T>
void evaluate(const platform::Lazy<T>& b) {
  (void)b.force();
}

// m0 <> (m1 <> (... <> (mk <> mempty))): the platform's mconcat of a vector (a loop from the
// right, one buffer for strings and vectors).
template <class M>
M combineRight(std::vector<M>& parts) {
  return platform::mconcat(parts);
}

// f's element argument number N: deferred or evaluated, as f's parameter asks.
template <class Fn, std::size_t N, class A>
decltype(auto) arg(const platform::Lazy<A>& x) {
  return platform::elementArg<Fn, N>(x);
}

// The effects in order, sequenced in their context, then the results rebuilt by build.
template <class B, class GB, class Build>
auto sequenceAndBuild(std::vector<GB> effects, Build build) {
  using G = platform::TagOf<GB>;
  auto gathered = platform::SequenceVector<G>::template run<B>(std::move(effects));
  return platform::Functor<G>::fmap(std::move(build), gathered);
}

// The shared state of one right fold over a vector; each deferred rest holds it and its position.
template <class Fn, class B, class A>
struct VectorRightFold {
  Fn f;
  platform::Lazy<B> z;
  platform::Vector<A> v;
  static B from(const std::shared_ptr<VectorRightFold>& w, Int i) {
    if (i >= w->v.size()) return w->z.force();
    return w->f(i, arg<Fn, 1>(platform::unsafeIndexM(w->v, i)),
                platform::Lazy<B>::defer([w, i]() -> B { return from(w, i + 1); }));
  }
};

// Node by node: Empty gives mempty, a Leaf f(k, x) alone, an array node or a Collision the
// parts of its children (records) in order, combined from the right ending in mempty.
template <class M, class Fn, class K, class V>
M hashMapFoldMap(Fn& f, typename platform::HashMapNode<K, V>::Child c) {
  using Kind = typename platform::HashMapNode<K, V>::Kind;
  std::vector<M> parts;
  switch (c.kind()) {
    case Kind::Empty: return platform::Monoid<M>::mempty();
    case Kind::Leaf: return f(c.leaves()[0].key, arg<Fn, 1>(c.leaves()[0].value));
    case Kind::Collision:
      parts.reserve(c.leaves().size());
      for (const auto& l : c.leaves()) parts.push_back(f(l.key, arg<Fn, 1>(l.value)));
      return combineRight(parts);
    case Kind::BitmapIndexed:
    case Kind::Full: break;
  }
  parts.reserve(c.childCount());
  for (std::size_t i = 0; i < c.childCount(); ++i) parts.push_back(hashMapFoldMap<M, Fn, K, V>(f, c.child(i)));
  return combineRight(parts);
}

// The strict left fold: the accumulator is evaluated on entering every node (an inline record
// counts as a Leaf node), then each record of a Leaf or Collision applies f.
template <class Fn, class B, class K, class V>
void hashMapFoldlStrict(Fn& f, B& z, typename platform::HashMapNode<K, V>::Child c) {
  using Kind = typename platform::HashMapNode<K, V>::Kind;
  evaluate(z);
  if (c.kind() == Kind::Empty) return;
  if (c.isLeafOrCollision()) {
    for (const auto& l : c.leaves()) z = f(l.key, std::move(z), arg<Fn, 2>(l.value));
    return;
  }
  for (std::size_t i = 0; i < c.childCount(); ++i) hashMapFoldlStrict<Fn, B, K, V>(f, z, c.child(i));
}

}  // namespace detail
}  // namespace Data::Functor::WithIndex::Instances

namespace platform {

// ---- Tagged t: index Unit; the tagged value is the container, with no box --------------------

// imap f gives tagged f((), x), computed at once (there is no box to defer it in).
template <class T>
struct FunctorWithIndex<TaggedF<T>> : FunctorWithIndexDefaults<TaggedF<T>> {
  using Index = Unit;
  template <class Fn, class A>
  static Tagged<T, IResultOf<Fn, Unit, A>> imap(Fn f, const Tagged<T, A>& x) {
    return {f(unit, x.value)};
  }
};

// Each fold is a single application of f; nothing is evaluated before it (neither the start
// value nor the result, even in the strict folds), and ifoldMap does not use mempty.
template <class T>
struct FoldableWithIndex<TaggedF<T>> : FoldableWithIndexDefaults<TaggedF<T>> {
  using Index = Unit;
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const Tagged<T, A>& x) {
    return f(unit, x.value);
  }
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const Tagged<T, A>& x) {
    using M = IResultOf<Fn, Unit, A>;
    return Monoid<M>::mappend(Monoid<M>::mempty(), f(unit, x.value));
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Tagged<T, A>& x) {
    return f(unit, x.value, z);
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const Tagged<T, A>& x) {
    return f(unit, x.value, std::move(z));
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const Tagged<T, A>& x) {
    return f(unit, std::move(z), x.value);
  }
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const Tagged<T, A>& x) {
    return f(unit, std::move(z), x.value);
  }
};

// fmap tagged over f((), x), through the context's Functor.
template <class T>
struct TraversableWithIndex<TaggedF<T>> : TraversableWithIndexDefaults<TaggedF<T>> {
  template <class Fn, class A>
  static auto itraverse(Fn f, const Tagged<T, A>& x) {
    using GB = IResultOf<Fn, Unit, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const B& b) { return Tagged<T, B>{b}; }, f(unit, x.value));
  }
};

// ---- Solo: index Unit; the same table around the box, whose field is evaluated to reach x ------

// imap f builds MkSolo around the deferred f((), x) at once.
template <>
struct FunctorWithIndex<SoloF> : FunctorWithIndexDefaults<SoloF> {
  using Index = Unit;
  template <class Fn, class A>
  static Solo<CallResultOf<Fn, Unit, Elem<A>>> imap(Fn f, const Solo<A>& s) {
    using B = CallResultOf<Fn, Unit, Elem<A>>;
    const Lazy<A> a = s.lazyGet();
    return Solo<B>(Lazy<B>::defer([f, a]() mutable -> B { return f(unit, elementArg<Fn, 1>(a)); }));
  }
};

template <>
struct FoldableWithIndex<SoloF> : FoldableWithIndexDefaults<SoloF> {
  using Index = Unit;
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const Solo<A>& s) {
    return f(unit, elementArg<Fn, 1>(s.lazyGet()));
  }
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const Solo<A>& s) {
    using M = CallResultOf<Fn, Unit, Elem<A>>;
    return Monoid<M>::mappend(Monoid<M>::mempty(), f(unit, elementArg<Fn, 1>(s.lazyGet())));
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Solo<A>& s) {
    return f(unit, elementArg<Fn, 1>(s.lazyGet()), z);
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const Solo<A>& s) {
    return f(unit, elementArg<Fn, 1>(s.lazyGet()), std::move(z));
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const Solo<A>& s) {
    return f(unit, std::move(z), elementArg<Fn, 2>(s.lazyGet()));
  }
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const Solo<A>& s) {
    return f(unit, std::move(z), elementArg<Fn, 2>(s.lazyGet()));
  }
};

template <>
struct TraversableWithIndex<SoloF> : TraversableWithIndexDefaults<SoloF> {
  template <class Fn, class A>
  static auto itraverse(Fn f, const Solo<A>& s) {
    using GB = CallResultOf<Fn, Unit, Elem<A>>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const B& b) { return MkSolo(b); }, f(unit, elementArg<Fn, 1>(s.lazyGet())));
  }
};

// ---- Vector: index Int from 0; the array walked by index, no element evaluated but by f's call --

// Slot i of the new vector (offset 0) holds the deferred f(i, x_i); nothing is applied until a
// slot is used. Linear.
template <>
struct FunctorWithIndex<VectorF> : FunctorWithIndexDefaults<VectorF> {
  using Index = Int;
  template <class Fn, class A>
  static auto imap(Fn f, const Vector<A>& v) {
    return platform::imap(std::move(f), v);
  }
};

template <>
struct FoldableWithIndex<VectorF> : FoldableWithIndexDefaults<VectorF> {
  using Index = Int;

  // f(0, x0) <> (f(1, x1) <> (... <> (f(n-1, x(n-1)) <> mempty))); mempty for an empty vector.
  // f is applied first to last, then the parts are combined from the right.
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const Vector<A>& v) {
    using M = CallResultOf<Fn, Int, Elem<A>>;
    std::vector<M> parts;
    parts.reserve(static_cast<std::size_t>(v.size()));
    for (Int i = 0; i < v.size(); ++i) parts.push_back(f(i, elementArg<Fn, 1>(unsafeIndexM(v, i))));
    return Data::Functor::WithIndex::Instances::detail::combineRight(parts);
  }
  // mempty evaluated first, then acc <> f(i, x_i) for i = 0 .. n-1, evaluated at every step.
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const Vector<A>& v) {
    namespace d = Data::Functor::WithIndex::Instances::detail;
    using M = CallResultOf<Fn, Int, Elem<A>>;
    M acc = Monoid<M>::mempty();
    d::evaluate(acc);
    for (Int i = 0; i < v.size(); ++i) {
      appendInto(acc, f(i, elementArg<Fn, 1>(unsafeIndexM(v, i))));
      d::evaluate(acc);
    }
    return acc;
  }
  // f(0, x0, rest) where rest is the deferred f(1, x1, ...) and the last rest is z: f may stop
  // early. A fold that forces every rest nests one deferred value per element (on the heap).
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Vector<A>& v) {
    using W = Data::Functor::WithIndex::Instances::detail::VectorRightFold<Fn, B, A>;
    if (v.empty()) return z.force();
    return W::from(std::make_shared<W>(W{std::move(f), std::move(z), v}), 0);
  }
  // f(n-1, ... f(1, f(0, z, x0), x1) ..., x(n-1)); accumulators are left as f returns them.
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const Vector<A>& v) {
    for (Int i = 0; i < v.size(); ++i) z = f(i, std::move(z), elementArg<Fn, 2>(unsafeIndexM(v, i)));
    return z;
  }
  // z evaluated first; then for i from n-1 down to 0 the accumulator f(i, x_i, acc), evaluated.
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const Vector<A>& v) {
    namespace d = Data::Functor::WithIndex::Instances::detail;
    d::evaluate(z);
    for (Int i = v.size(); i-- > 0;) {
      z = f(i, elementArg<Fn, 1>(unsafeIndexM(v, i)), std::move(z));
      d::evaluate(z);
    }
    return z;
  }
  // z evaluated first; then for i from 0 to n-1 the accumulator f(i, acc, x_i), evaluated.
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const Vector<A>& v) {
    namespace d = Data::Functor::WithIndex::Instances::detail;
    d::evaluate(z);
    for (Int i = 0; i < v.size(); ++i) {
      z = f(i, std::move(z), elementArg<Fn, 2>(unsafeIndexM(v, i)));
      d::evaluate(z);
    }
    return z;
  }
};

// f(i, x_i) for i = 0, 1, ... with the effects run in that order (the context's SequenceVector),
// then a new vector (offset 0) of the results. Linear, in loops.
template <>
struct TraversableWithIndex<VectorF> : TraversableWithIndexDefaults<VectorF> {
  template <class Fn, class A>
  static auto itraverse(Fn f, const Vector<A>& v) {
    using GB = CallResultOf<Fn, Int, Elem<A>>;
    using B = ArgOf<GB>;
    std::vector<GB> effects;
    effects.reserve(static_cast<std::size_t>(v.size()));
    for (Int i = 0; i < v.size(); ++i) effects.push_back(f(i, elementArg<Fn, 1>(unsafeIndexM(v, i))));
    return Data::Functor::WithIndex::Instances::detail::sequenceAndBuild<B>(
        std::move(effects), [](const std::vector<B>& bs) { return Vector<B>::fromStdVector(bs); });
  }
};

// ---- HashMap k: the key as index; every walk in node order (depth first, arrays in index
// order, Collision records in stored order) -------------------------------------------------------

// mapWithKey: the same keys, hashes and node shape, each value the deferred f(k, x).
template <class K>
struct FunctorWithIndex<HashMapF<K>> : FunctorWithIndexDefaults<HashMapF<K>> {
  using Index = K;
  template <class Fn, class V>
  static auto imap(Fn f, const HashMap<K, V>& m) {
    using W = CallResultOf<Fn, K, Elem<V>>;
    auto g = [&f](Hash, const HashMapLeaf<K, V>& l) {
      return HashMapLeaf<K, W>{
          l.key, Lazy<W>::defer([f, k = l.key, v = l.value]() mutable -> W { return f(k, elementArg<Fn, 1>(v)); })};
    };
    return detail::hash_map::Make::map<K, W>(detail::hash_map::rebuild<K, V, W>(m.root(), g), m.size());
  }
};

template <class K>
struct FoldableWithIndex<HashMapF<K>> : FoldableWithIndexDefaults<HashMapF<K>> {
  using Index = K;

  // Node by node: Empty is mempty, a Leaf is f(k, x) alone (a one-entry map gives f(k, x)
  // without mempty), the children of an array node or the records of a Collision are combined
  // from the right ending in mempty. f is applied in node order.
  template <class Fn, class V>
  static auto ifoldMap(Fn f, const HashMap<K, V>& m) {
    using M = CallResultOf<Fn, K, Elem<V>>;
    return Data::Functor::WithIndex::Instances::detail::hashMapFoldMap<M, Fn, K, V>(
        f, typename HashMapNode<K, V>::Child(m.root()));
  }
  // mempty evaluated first, then acc <> f(k, x) for each entry, evaluated at every step.
  template <class Fn, class V>
  static auto ifoldMap_(Fn f, const HashMap<K, V>& m) {
    namespace d = Data::Functor::WithIndex::Instances::detail;
    using M = CallResultOf<Fn, K, Elem<V>>;
    M acc = Monoid<M>::mempty();
    d::evaluate(acc);
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) {
      appendInto(acc, f(l.key, elementArg<Fn, 1>(l.value)));
      d::evaluate(acc);
    });
    return acc;
  }
  // foldrWithKey: f(k1, x1, rest) with the rest deferred.
  template <class Fn, class B, class V>
  static B ifoldr(Fn f, Lazy<B> z, const HashMap<K, V>& m) {
    using E = std::pair<K, Lazy<V>>;
    std::vector<E> v;
    v.reserve(static_cast<std::size_t>(m.size()));
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { v.emplace_back(l.key, l.value); });
    return platform::foldr<E, B>(
        [f](const E& e, const Lazy<B>& rest) { return f(e.first, elementArg<Fn, 1>(e.second), rest); }, std::move(z),
        fromVector(v));
  }
  // f(kn, ... f(k1, z, x1) ..., xn); accumulators are left as f returns them.
  template <class Fn, class B, class V>
  static B ifoldl(Fn f, B z, const HashMap<K, V>& m) {
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { z = f(l.key, std::move(z), elementArg<Fn, 2>(l.value)); });
    return z;
  }
  // From the last entry to the first: each result f(k, x, acc) is evaluated before the next
  // application; z itself is handed to f unevaluated.
  template <class Fn, class B, class V>
  static B ifoldr_(Fn f, B z, const HashMap<K, V>& m) {
    std::vector<const HashMapLeaf<K, V>*> entries;
    entries.reserve(static_cast<std::size_t>(m.size()));
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { entries.push_back(&l); });
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      z = f((*it)->key, elementArg<Fn, 1>((*it)->value), std::move(z));
      Data::Functor::WithIndex::Instances::detail::evaluate(z);
    }
    return z;
  }
  // The accumulator, starting with z, is evaluated on entering every node (so z is evaluated
  // even for an empty map); at each entry it becomes f(k, acc, x).
  template <class Fn, class B, class V>
  static B ifoldl_(Fn f, B z, const HashMap<K, V>& m) {
    Data::Functor::WithIndex::Instances::detail::hashMapFoldlStrict<Fn, B, K, V>(
        f, z, typename HashMapNode<K, V>::Child(m.root()));
    return z;
  }
};

// f(k, x) in node order with the effects run in that order; the result keeps every key, hash,
// bitmap and array position of the map. pure of the empty map for an empty one.
template <class K>
struct TraversableWithIndex<HashMapF<K>> : TraversableWithIndexDefaults<HashMapF<K>> {
  template <class Fn, class V>
  static auto itraverse(Fn f, const HashMap<K, V>& m) {
    using GB = CallResultOf<Fn, K, Elem<V>>;
    using B = ArgOf<GB>;
    std::vector<GB> effects;
    effects.reserve(static_cast<std::size_t>(m.size()));
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { effects.push_back(f(l.key, elementArg<Fn, 1>(l.value))); });
    return Data::Functor::WithIndex::Instances::detail::sequenceAndBuild<B>(
        std::move(effects), [m](const std::vector<B>& bs) {
          std::size_t i = 0;
          auto g = [&bs, &i](Hash, const HashMapLeaf<K, V>& l) { return HashMapLeaf<K, B>{l.key, Lazy<B>(bs[i++])}; };
          return detail::hash_map::Make::map<K, B>(detail::hash_map::rebuild<K, V, B>(m.root(), g), m.size());
        });
  }
};

}  // namespace platform
