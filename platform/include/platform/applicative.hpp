// The Applicative interface (effect contexts of traversals), with the contexts for lists,
// optional values and Either, and the constant-monoid and state contexts.
#pragma once

#include <functional>
#include <type_traits>
#include <optional>
#include <utility>

#include "platform/classes.hpp"
#include "platform/functor.hpp"

namespace platform {

// Slots, in order: the Functor superclass, pure(x), ap(gf, gx) (`<*>`), liftA2(f, ga, gb),
// seqRight(ga, gb) (`*>`, keeps the right result), seqLeft(ga, gb) (`<*`, keeps the left
// result). A table gives pure and liftA2; ApplicativeDefaults writes ap, seqRight and seqLeft.
// Effects combine left to right.
template <class G>
struct Applicative;

template <class G>
struct ApplicativeDefaults : Functor<G> {
  template <class GF, class GA>
  static auto ap(const GF& gf, const GA& gx) {
    return Applicative<G>::liftA2([](const ArgOf<GF>& f, const ArgOf<GA>& x) { return f(x); }, gf, gx);
  }
  template <class GA, class GB>
  static GB seqRight(const GA& a, const GB& b) {
    return Applicative<G>::liftA2([](const ArgOf<GA>&, const ArgOf<GB>& y) { return y; }, a, b);
  }
  template <class GA, class GB>
  static GA seqLeft(const GA& a, const GB& b) {
    return Applicative<G>::liftA2([](const ArgOf<GA>& x, const ArgOf<GB>&) { return x; }, a, b);
  }
};

// Optional values: the first Nothing ends the computation.
template <>
struct Applicative<MaybeF> : ApplicativeDefaults<MaybeF> {
  template <class A>
  static std::optional<A> pure(A x) {
    return std::optional<A>(std::move(x));
  }
  template <class Fn, class A, class B>
  static std::optional<ResultOf<Fn, A, B>> liftA2(Fn f, const std::optional<A>& a, const std::optional<B>& b) {
    if (!a || !b) return std::nullopt;
    return std::optional<ResultOf<Fn, A, B>>(f(*a, *b));
  }
};

// Either: the first Left ends the computation and is the result.
template <class E>
struct Applicative<EitherF<E>> : ApplicativeDefaults<EitherF<E>> {
  template <class A>
  static Either<E, A> pure(A x) {
    return Either<E, A>::Right(std::move(x));
  }
  template <class Fn, class A, class B>
  static Either<E, ResultOf<Fn, A, B>> liftA2(Fn f, const Either<E, A>& a, const Either<E, B>& b) {
    using R = Either<E, ResultOf<Fn, A, B>>;
    if (a.isLeft()) return R::Left(a.left());
    if (b.isLeft()) return R::Left(b.left());
    return R::Right(f(a.right(), b.right()));
  }
};

// Lists: every combination, the first list's element varying slowest; built lazily.
template <>
struct Applicative<ListF> : ApplicativeDefaults<ListF> {
  template <class A>
  static List<A> pure(A x) {
    return List<A>::cons(Lazy<A>(std::move(x)), List<A>());
  }
  template <class Fn, class A, class B>
  static List<ResultOf<Fn, A, B>> liftA2(Fn f, const List<A>& xs, const List<B>& ys) {
    return platform::concat(platform::map(
        [f, ys](const A& x) { return platform::map([f, x](const B& y) { return f(x, y); }, ys); }, xs));
  }
};

// ---- the constant-monoid context ----------------------------------------------------------------

// Const<M, A> holds an M and no A: traversing with it accumulates f's monoid values.
template <class M, class A>
struct Const {
  M value;
  friend bool operator==(const Const&, const Const&) = default;
};
template <class M>
struct ConstF {
  template <class A>
  using apply = Const<M, A>;
};
template <class M, class A>
struct Unapply<Const<M, A>> {
  using tag = ConstF<M>;
  using arg = A;
};
template <class M, class A>
const M& getConst(const Const<M, A>& c) {
  return c.value;
}

template <class M>
struct Functor<ConstF<M>> : FunctorDefaults<ConstF<M>> {
  template <class Fn, class A>
  static Const<M, ResultOf<Fn, A>> fmap(Fn, const Const<M, A>& c) {
    return {c.value};
  }
};
template <class M>
struct Applicative<ConstF<M>> : ApplicativeDefaults<ConstF<M>> {
  template <class A>
  static Const<M, A> pure(const A&) {
    return {Monoid<M>::mempty()};
  }
  template <class Fn, class A, class B>
  static Const<M, ResultOf<Fn, A, B>> liftA2(Fn, const Const<M, A>& a, const Const<M, B>& b) {
    return {Semigroup<M>::sappend(a.value, b.value)};
  }
};

// ---- the state context ------------------------------------------------------------------------

// State<S, A>: a computation that takes a state and gives a result and the next state.
template <class S, class A>
struct State {
  std::function<std::pair<A, S>(S)> run;
};
template <class S>
struct StateF {
  template <class A>
  using apply = State<S, A>;
};
template <class S, class A>
struct Unapply<State<S, A>> {
  using tag = StateF<S>;
  using arg = A;
};

template <class S, class A>
std::pair<A, S> runState(const State<S, A>& m, std::type_identity_t<S> s) {
  return m.run(std::move(s));
}
template <class S, class A>
A evalState(const State<S, A>& m, std::type_identity_t<S> s) {
  return m.run(std::move(s)).first;
}
template <class S, class A>
S execState(const State<S, A>& m, std::type_identity_t<S> s) {
  return m.run(std::move(s)).second;
}

template <class S>
struct Functor<StateF<S>> : FunctorDefaults<StateF<S>> {
  template <class Fn, class A>
  static State<S, ResultOf<Fn, A>> fmap(Fn f, const State<S, A>& m) {
    using B = ResultOf<Fn, A>;
    return {[f, m](S s) {
      auto r = m.run(std::move(s));
      return std::pair<B, S>(f(r.first), std::move(r.second));
    }};
  }
};
template <class S>
struct Applicative<StateF<S>> : ApplicativeDefaults<StateF<S>> {
  template <class A>
  static State<S, A> pure(A x) {
    return {[x](S s) { return std::pair<A, S>(x, std::move(s)); }};
  }
  // Runs a, then b on the state a leaves.
  template <class Fn, class A, class B>
  static State<S, ResultOf<Fn, A, B>> liftA2(Fn f, const State<S, A>& a, const State<S, B>& b) {
    using C = ResultOf<Fn, A, B>;
    return {[f, a, b](S s) {
      auto ra = a.run(std::move(s));
      auto rb = b.run(std::move(ra.second));
      return std::pair<C, S>(f(ra.first, rb.first), std::move(rb.second));
    }};
  }
};

// ---- free functions ---------------------------------------------------------------------------

// pure<G>(x): x in the context named by the tag G.
template <class G, class A>
auto pure(A&& x) {
  return Applicative<G>::pure(std::decay_t<A>(std::forward<A>(x)));
}
template <HasTag GF, HasTag GA>
auto ap(const GF& gf, const GA& gx) {
  return Applicative<TagOf<GA>>::ap(gf, gx);
}
template <class Fn, HasTag GA, HasTag GB>
auto liftA2(Fn f, const GA& a, const GB& b) {
  return Applicative<TagOf<GA>>::liftA2(std::move(f), a, b);
}
template <HasTag GA, HasTag GB>
GB seqRight(const GA& a, const GB& b) {
  return Applicative<TagOf<GA>>::seqRight(a, b);
}
template <HasTag GA, HasTag GB>
GA seqLeft(const GA& a, const GB& b) {
  return Applicative<TagOf<GA>>::seqLeft(a, b);
}

}  // namespace platform
