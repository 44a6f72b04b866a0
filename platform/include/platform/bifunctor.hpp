// Two-parameter container interfaces: Bifunctor (map both sides) and Bifoldable (fold both
// sides), with their tables for Either and pairs.
//
// A two-parameter tag names the type constructor (EitherP, PairP, TheseP in these.hpp);
// Unapply2<T> maps a type back to its tag and its two element types, so the free functions
// bimap(f, g, t), first(f, t), second(g, t), bifoldr(f, g, z, t), ... find the table.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/types.hpp"

namespace platform {

// Either and std::pair as two-parameter containers.
struct EitherP {
  template <class A, class B>
  using apply = Either<A, B>;
};
struct PairP {
  template <class A, class B>
  using apply = std::pair<A, B>;
};

// The type of tag P over A and B.
template <class P, class A, class B>
using Apply2 = typename P::template apply<A, B>;

// Unapply2<T>: the tag and the two element types (arg1, arg2) of a two-parameter type.
template <class T>
struct Unapply2;
template <class A, class B>
struct Unapply2<Either<A, B>> {
  using tag = EitherP;
  using arg1 = A;
  using arg2 = B;
};
template <class A, class B>
struct Unapply2<std::pair<A, B>> {
  using tag = PairP;
  using arg1 = A;
  using arg2 = B;
};

// Whether T (decayed) has a two-parameter tag; its tag and its two element types.
template <class T>
concept HasTag2 = requires {
  typename Unapply2<std::decay_t<T>>::tag;
};
template <class T>
using Tag2Of = typename Unapply2<std::decay_t<T>>::tag;
template <class T>
using Arg1Of = typename Unapply2<std::decay_t<T>>::arg1;
template <class T>
using Arg2Of = typename Unapply2<std::decay_t<T>>::arg2;

// ---- Bifunctor --------------------------------------------------------------------------------

// Slots, in order: bimap(f, g, t), first(f, t), second(g, t). A table gives bimap, or first and
// second; BifunctorDefaults writes each side in terms of the other.
template <class P>
struct Bifunctor;

template <class P>
struct BifunctorDefaults {
  template <class Fn, class Gn, class T>
  static auto bimap(Fn f, Gn g, const T& t) {
    return Bifunctor<P>::second(std::move(g), Bifunctor<P>::first(std::move(f), t));
  }
  template <class Fn, class T>
  static auto first(Fn f, const T& t) {
    return Bifunctor<P>::bimap(
        std::move(f), [](const Arg2Of<T>& b) { return b; }, t);
  }
  template <class Gn, class T>
  static auto second(Gn g, const T& t) {
    return Bifunctor<P>::bimap([](const Arg1Of<T>& a) { return a; }, std::move(g), t);
  }
};

// f on a Left, g on a Right, at once.
template <>
struct Bifunctor<EitherP> : BifunctorDefaults<EitherP> {
  template <class Fn, class Gn, class A, class B>
  static Either<ResultOf<Fn, A>, ResultOf<Gn, B>> bimap(Fn f, Gn g, const Either<A, B>& e) {
    using R = Either<ResultOf<Fn, A>, ResultOf<Gn, B>>;
    if (e.isLeft()) return R::Left(f(e.left()));
    return R::Right(g(e.right()));
  }
};

// (f(a), g(b)), both at once.
template <>
struct Bifunctor<PairP> : BifunctorDefaults<PairP> {
  template <class Fn, class Gn, class A, class B>
  static std::pair<ResultOf<Fn, A>, ResultOf<Gn, B>> bimap(Fn f, Gn g, const std::pair<A, B>& p) {
    return {f(p.first), g(p.second)};
  }
};

// f over the first side and g over the second, through the Bifunctor table of T's tag.
template <class Fn, class Gn, HasTag2 T>
[[nodiscard]] auto bimap(Fn f, Gn g, const T& t) {
  return Bifunctor<Tag2Of<T>>::bimap(std::move(f), std::move(g), t);
}
// Maps the first (left) side only.
template <class Fn, HasTag2 T>
[[nodiscard]] auto first(Fn f, const T& t) {
  return Bifunctor<Tag2Of<T>>::first(std::move(f), t);
}
// Maps the second (right) side only.
template <class Gn, HasTag2 T>
[[nodiscard]] auto second(Gn g, const T& t) {
  return Bifunctor<Tag2Of<T>>::second(std::move(g), t);
}

// ---- Bifoldable -------------------------------------------------------------------------------

// Slots, in order: bifoldMap(f, g, t), bifoldr(f, g, z, t), bifoldl(f, g, z, t). A table gives
// bifoldr; BifoldableDefaults writes the others through the elements as a lazy list of Either
// values (Left for the first side), walked in a loop. Function conventions as for Foldable:
//   bifoldr: f(const A&, const Lazy<C>& rest) -> C, g(const B&, const Lazy<C>& rest) -> C;
//   bifoldl: f(C acc, const A&) -> C, g(C acc, const B&) -> C;
//   bifoldMap: f(const A&) -> M, g(const B&) -> M, M a Monoid, combined in element order.
template <class P>
struct Bifoldable;

template <class P>
struct BifoldableDefaults {
  // The elements in fold order, first-side ones as Left.
  template <class T>
  static List<Either<Arg1Of<T>, Arg2Of<T>>> elements(const T& t) {
    using A = Arg1Of<T>;
    using B = Arg2Of<T>;
    using E = Either<A, B>;
    using L = List<E>;
    return L::lazy([t] {
      return Bifoldable<P>::bifoldr(
          [](const A& a, const Lazy<L>& rest) {
            return L::cons(Lazy<E>(E::Left(a)), L::lazy([rest] { return rest.force(); }));
          },
          [](const B& b, const Lazy<L>& rest) {
            return L::cons(Lazy<E>(E::Right(b)), L::lazy([rest] { return rest.force(); }));
          },
          Lazy<L>(L()), t);
    });
  }

  template <class Fn, class Gn, class T>
  static ResultOf<Fn, Arg1Of<T>> bifoldMap(Fn f, Gn g, const T& t) {
    using M = ResultOf<Fn, Arg1Of<T>>;
    static_assert(std::is_same_v<M, ResultOf<Gn, Arg2Of<T>>>, "bifoldMap: both functions give one monoid");
    return Monoid<M>::mconcat(platform::map(
        [f, g](const Either<Arg1Of<T>, Arg2Of<T>>& e) -> M { return e.isLeft() ? f(e.left()) : g(e.right()); },
        elements(t)));
  }

  template <class Fn, class Gn, class C, class T>
  static C bifoldl(Fn f, Gn g, C z, const T& t) {
    for (const auto& e : elements(t)) z = e.isLeft() ? f(std::move(z), e.left()) : g(std::move(z), e.right());
    return z;
  }
};

// One element: f on a Left, g on a Right.
template <>
struct Bifoldable<EitherP> : BifoldableDefaults<EitherP> {
  template <class Fn, class Gn, class C, class A, class B>
  static C bifoldr(Fn f, Gn g, Lazy<C> z, const Either<A, B>& e) {
    return e.isLeft() ? f(e.left(), z) : g(e.right(), z);
  }
};

// A pair folds its first component, then its second.
template <>
struct Bifoldable<PairP> : BifoldableDefaults<PairP> {
  template <class Fn, class Gn, class C, class A, class B>
  static C bifoldr(Fn f, Gn g, Lazy<C> z, const std::pair<A, B>& p) {
    const B second = p.second;
    return f(p.first, Lazy<C>::defer([g, second, z] { return g(second, z); }));
  }
};

// f of the first-side elements and g of the second-side ones, combined with their one monoid in
// element order (a compile error if f and g give different types).
template <class Fn, class Gn, HasTag2 T>
[[nodiscard]] auto bifoldMap(Fn f, Gn g, const T& t) {
  return Bifoldable<Tag2Of<T>>::bifoldMap(std::move(f), std::move(g), t);
}
// The lazy right fold, each rest deferred. z may be a value or a Lazy value.
template <class Fn, class Gn, class Z, HasTag2 T>
[[nodiscard]] auto bifoldr(Fn f, Gn g, Z z, const T& t) {
  using C = typename detail::LazyValue<std::decay_t<Z>>::type;
  return Bifoldable<Tag2Of<T>>::bifoldr(std::move(f), std::move(g), Lazy<C>(std::move(z)), t);
}
// The left fold, in element order, in a loop.
template <class Fn, class Gn, class C, HasTag2 T>
[[nodiscard]] C bifoldl(Fn f, Gn g, C z, const T& t) {
  return Bifoldable<Tag2Of<T>>::bifoldl(std::move(f), std::move(g), std::move(z), t);
}

}  // namespace platform
