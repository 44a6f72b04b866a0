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

// Lists: f is applied to every element (the list must be finite); the results are combined
// from the right in a loop, so the effects still run left to right and long lists do not
// deepen the stack.
template <>
struct Traversable<ListF> : TraversableDefaults<ListF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const List<A>& xs) {
    using GB = ResultOf<Fn, A>;
    using G = TagOf<GB>;
    using B = ArgOf<GB>;
    std::vector<Lazy<A>> v;
    for (const List<A>* p = &xs; !p->null(); p = &p->tail()) v.push_back(p->lazyHead());
    Apply<G, List<B>> acc = Applicative<G>::pure(List<B>());
    for (auto it = v.rbegin(); it != v.rend(); ++it)
      acc = Applicative<G>::liftA2(
          [](const B& b, const List<B>& bs) { return List<B>::cons(Lazy<B>(b), bs); }, f(it->force()), acc);
    return acc;
  }
};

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

// ---- free functions ---------------------------------------------------------------------------

template <class Fn, HasTag FA>
[[nodiscard]] auto traverse(Fn f, const FA& xs) {
  return Traversable<TagOf<FA>>::traverse(std::move(f), xs);
}
template <HasTag FGA>
[[nodiscard]] auto sequenceA(const FGA& xs) {
  return Traversable<TagOf<FGA>>::sequenceA(xs);
}
template <class Fn, HasTag FA>
[[nodiscard]] auto mapM(Fn f, const FA& xs) {
  return Traversable<TagOf<FA>>::mapM(std::move(f), xs);
}
template <HasTag FGA>
[[nodiscard]] auto sequence(const FGA& xs) {
  return Traversable<TagOf<FGA>>::sequence(xs);
}

}  // namespace platform
