// The Traversable interface: map each element to an effect and collect the results in the
// same shape, the effects combined left to right.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"

namespace platform {

// Slots, in order: traverse(f, xs), sequenceA(xs), mapM(f, xs), sequence(xs). Functor and
// Foldable are superclasses. The effect context is the one f returns (found from its result
// type). A table gives traverse; TraversableDefaults writes the other three. mapM and sequence
// are traverse and sequenceA: every context here lets later steps see earlier results.
template <class F>
struct Traversable;

// sequenceA is traverse of the identity; mapM is traverse; sequence is sequenceA.
template <class F>
struct TraversableDefaults : Functor<F>, Foldable<F> {
  template <class FGA>
  static auto sequenceA(const FGA& xs) {
    return Traversable<F>::traverse([](const ArgOf<FGA>& g) { return g; }, xs);
  }
  template <class Fn, class FA>
  static auto mapM(Fn f, const FA& xs) {
    return Traversable<F>::traverse(std::move(f), xs);
  }
  template <class FGA>
  static auto sequence(const FGA& xs) {
    return Traversable<F>::sequenceA(xs);
  }
};

namespace detail::traversable {

// f applied to each element that forEach(visit) visits, first to last; the effects combined in
// that order, with the results gathered into a vector in f's context.
template <class A, class Fn, class ForEach>
auto effectsInOrder(Fn& f, ForEach forEach) {
  using GB = ResultOf<Fn, A>;
  using G = TagOf<GB>;
  using B = ArgOf<GB>;
  std::vector<GB> effects;
  forEach([&](const A& x) { effects.push_back(f(x)); });
  return SequenceVector<G>::template run<B>(std::move(effects));
}

template <class B>
List<B> listOf(const std::vector<B>& v) {
  List<B> r;
  for (auto it = v.rbegin(); it != v.rend(); ++it) r = List<B>::cons(Lazy<B>(*it), std::move(r));
  return r;
}

}  // namespace detail::traversable

// Lists: f is applied to every element, first to last (the list must be finite); the effects
// combine in that order, in a loop.
template <>
struct Traversable<ListF> : TraversableDefaults<ListF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const List<A>& xs) {
    using G = TagOf<ResultOf<Fn, A>>;
    using B = ArgOf<ResultOf<Fn, A>>;
    auto gathered = detail::traversable::effectsInOrder<A>(f, [&xs](auto visit) {
      for (const List<A>* p = &xs; !p->null(); p = &p->tail()) visit(p->head());
    });
    return Functor<G>::fmap([](const std::vector<B>& bs) { return detail::traversable::listOf(bs); }, gathered);
  }
};

// Nothing: pure Nothing, f never called; Just x: f(x), its result wrapped.
template <>
struct Traversable<MaybeF> : TraversableDefaults<MaybeF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const std::optional<A>& m) {
    using GB = ResultOf<Fn, A>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    if (!m) return Applicative<G>::pure(std::optional<B>());
    return Functor<G>::fmap([](const B& b) { return std::optional<B>(b); }, f(*m));
  }
};

// A Left: pure of the same Left, f never called; a Right: f on its value, the result wrapped.
template <class E>
struct Traversable<EitherF<E>> : TraversableDefaults<EitherF<E>> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Either<E, A>& e) {
    using GB = ResultOf<Fn, A>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    if (e.isLeft()) return Applicative<G>::pure(Either<E, B>::Left(e.left()));
    return Functor<G>::fmap([](const B& b) { return Either<E, B>::Right(b); }, f(e.right()));
  }
};

// f on the second component; the first is kept.
template <class X>
struct Traversable<PairF<X>> : TraversableDefaults<PairF<X>> {
  template <class Fn, class A>
  static auto traverse(Fn f, const std::pair<X, A>& p) {
    using B = ArgOf<ResultOf<Fn, A>>;
    return Functor<TagOf<ResultOf<Fn, A>>>::fmap([x = p.first](const B& b) { return std::pair<X, B>(x, b); },
                                                 f(p.second));
  }
};

// ---- free functions ---------------------------------------------------------------------------

// f applied to each element, the effects combined left to right in f's context, the results in
// the container's shape; the Traversable table of the argument's tag.
template <class Fn, HasTag FA>
[[nodiscard]] auto traverse(Fn f, const FA& xs) {
  return Traversable<TagOf<FA>>::traverse(std::move(f), xs);
}
// The effects held in the container, combined left to right; the results in its shape.
template <HasTag FGA>
[[nodiscard]] auto sequenceA(const FGA& xs) {
  return Traversable<TagOf<FGA>>::sequenceA(xs);
}
// traverse and sequenceA under their other names.
template <class Fn, HasTag FA>
[[nodiscard]] auto mapM(Fn f, const FA& xs) {
  return Traversable<TagOf<FA>>::mapM(std::move(f), xs);
}
template <HasTag FGA>
[[nodiscard]] auto sequence(const FGA& xs) {
  return Traversable<TagOf<FGA>>::sequence(xs);
}

}  // namespace platform
