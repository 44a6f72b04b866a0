// Type-constructor tags and the Functor interface.
//
// A container interface is a class template over a tag (ListF, MaybeF, EitherF<E>, ...); its
// specialisation for a tag is that container's table. Free functions find the table from the
// argument's type through Unapply.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include "platform/list.hpp"
#include "platform/types.hpp"

namespace platform {

// ---- tags -------------------------------------------------------------------------------------

// List.
struct ListF {
  template <class A>
  using apply = List<A>;
};
// std::optional.
struct MaybeF {
  template <class A>
  using apply = std::optional<A>;
};
// Either E, mapped over its Right values.
template <class E>
struct EitherF {
  template <class A>
  using apply = Either<E, A>;
};

// A pair as a container of its second component; the first rides along unchanged.
template <class X>
struct PairF {
  template <class A>
  using apply = std::pair<X, A>;
};

// The container type of tag F over element type A.
template <class F, class A>
using Applied = typename F::template apply<A>;

// Unapply<T>: the tag and the element type of a container type (tag, arg).
template <class T>
struct Unapply;
template <class A>
struct Unapply<List<A>> {
  using tag = ListF;
  using arg = A;
};
template <class A>
struct Unapply<std::optional<A>> {
  using tag = MaybeF;
  using arg = A;
};
template <class E, class A>
struct Unapply<Either<E, A>> {
  using tag = EitherF<E>;
  using arg = A;
};

template <class X, class A>
struct Unapply<std::pair<X, A>> {
  using tag = PairF<X>;
  using arg = A;
};

// Whether T (decayed) is a container type with a tag; its tag and its element type.
template <class T>
concept HasTag = requires {
  typename Unapply<std::decay_t<T>>::tag;
};
template <class T>
using TagOf = typename Unapply<std::decay_t<T>>::tag;
template <class T>
using ArgOf = typename Unapply<std::decay_t<T>>::arg;

// The decayed result of calling Fn on the given arguments.
template <class Fn, class... A>
using ResultOf = std::decay_t<std::invoke_result_t<Fn&, const A&...>>;

// ---- Functor ----------------------------------------------------------------------------------

// Slots: fmap(f, xs), replaceAll(b, xs) (`<$`). A table gives fmap.
template <class F>
struct Functor;

// replaceAll from fmap: every element replaced by a copy of b; the elements are not evaluated
// where fmap hands them deferred (deferred_args.hpp).
template <class F>
struct FunctorDefaults {
  template <class B, class FA>
  static Applied<F, B> replaceAll(const B& b, const FA& xs) {
    return Functor<F>::fmap(lazyArgs([b](const auto&) { return b; }), xs);
  }
};

// Lazy: f is applied to an element only when that element of the result is forced.
template <>
struct Functor<ListF> : FunctorDefaults<ListF> {
  template <class Fn, class A>
  static List<ResultOf<Fn, A>> fmap(Fn f, const List<A>& xs) {
    return platform::map(std::move(f), xs);
  }
};

// f applied at once to the value, if any.
template <>
struct Functor<MaybeF> : FunctorDefaults<MaybeF> {
  template <class Fn, class A>
  static std::optional<ResultOf<Fn, A>> fmap(Fn f, const std::optional<A>& m) {
    if (!m) return std::nullopt;
    return std::optional<ResultOf<Fn, A>>(f(*m));
  }
};

// f applied at once to a Right value; a Left is copied unchanged.
template <class E>
struct Functor<EitherF<E>> : FunctorDefaults<EitherF<E>> {
  template <class Fn, class A>
  static Either<E, ResultOf<Fn, A>> fmap(Fn f, const Either<E, A>& e) {
    using R = Either<E, ResultOf<Fn, A>>;
    if (e.isLeft()) return R::Left(e.left());
    return R::Right(f(e.right()));
  }
};

// (x, f(a)).
template <class X>
struct Functor<PairF<X>> : FunctorDefaults<PairF<X>> {
  template <class Fn, class A>
  static std::pair<X, ResultOf<Fn, A>> fmap(Fn f, const std::pair<X, A>& p) {
    return {p.first, f(p.second)};
  }
};

// f over every element, through the Functor table of the argument's tag; the shape is kept.
template <class Fn, HasTag FA>
[[nodiscard]] auto fmap(Fn f, const FA& xs) {
  return Functor<TagOf<FA>>::fmap(std::move(f), xs);
}

// Every element replaced by b (`<$`); the shape is kept.
template <class B, HasTag FA>
[[nodiscard]] auto replaceAll(const B& b, const FA& xs) {
  return Functor<TagOf<FA>>::replaceAll(b, xs);
}

}  // namespace platform
