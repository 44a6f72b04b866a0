// Deferred arguments: whether a caller's function takes a container element deferred or evaluated.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/lazy.hpp"

namespace platform {

// ---- Deferred arguments -----------------------------------------------------------------------
//
// Where a fold or zip hands a caller's function a container element that it has not evaluated,
// the function's own parameter type decides, once, at compile time: a parameter `Lazy<A>` (by
// value or const reference; std::optional<Lazy<A>> where the value is optional) receives the
// deferred element, a parameter of plain `A` receives the evaluated one. The parameter types are read from a function,
// a function pointer or a class with one non-template operator() (a non-generic lambda, std::function). A generic
// lambda or an overloaded function object receives evaluated elements; wrap it in lazyArgs(f) to have every element
// argument passed deferred. Indices, keys and accumulators are passed as they are.

// f, asking for every element argument deferred (as const Lazy<A>&).
template <class F>
struct LazyArgs {
  F f;
  template <class... X>
  decltype(auto) operator()(X&&... x) const {
    return f(std::forward<X>(x)...);
  }
};
template <class F>
[[nodiscard]] LazyArgs<std::decay_t<F>> lazyArgs(F&& f) {
  return {std::forward<F>(f)};
}

namespace detail::deferred_args {
template <class T>
struct IsLazy : std::false_type {};
template <class T>
struct IsLazy<Lazy<T>> : std::true_type {};
// A parameter that asks for a deferred value: Lazy<T>, or an optional one (std::optional<Lazy<T>>).
template <class T>
struct IsDeferredParam : IsLazy<T> {};
template <class T>
struct IsDeferredParam<std::optional<Lazy<T>>> : std::true_type {};

// The parameter types of a signature as a tuple; void where they cannot be read.
template <class Sig>
struct Params {
  using type = void;
};
template <class R, class... P>
struct Params<R(P...)> {
  using type = std::tuple<P...>;
};
template <class R, class... P>
struct Params<R(P...) noexcept> : Params<R(P...)> {};
template <class R, class... P>
struct Params<R (*)(P...)> : Params<R(P...)> {};
template <class R, class... P>
struct Params<R (*)(P...) noexcept> : Params<R(P...)> {};
template <class R, class C, class... P>
struct Params<R (C::*)(P...)> : Params<R(P...)> {};
template <class R, class C, class... P>
struct Params<R (C::*)(P...) const> : Params<R(P...)> {};
template <class R, class C, class... P>
struct Params<R (C::*)(P...) noexcept> : Params<R(P...)> {};
template <class R, class C, class... P>
struct Params<R (C::*)(P...) const noexcept> : Params<R(P...)> {};

template <class F>
struct CallParams : Params<F> {};
template <class F>
requires requires { &F::operator(); }
struct CallParams<F> : Params<decltype(&F::operator())> {};

template <class F, std::size_t N, class Ps = typename CallParams<F>::type>
struct WantsLazy : std::false_type {};
template <class F, std::size_t N, class... P>
requires(N < sizeof...(P)) struct WantsLazy<F, N, std::tuple<P...>>
    : IsDeferredParam<std::remove_cvref_t<std::tuple_element_t<N, std::tuple<P...>>>> {
};
template <class F, std::size_t N>
struct WantsLazy<LazyArgs<F>, N, void> : std::true_type {};
}  // namespace detail::deferred_args

// Whether Fn (decayed) takes its argument number N (from 0) deferred.
template <class Fn, std::size_t N>
inline constexpr bool wantsLazyArg = detail::deferred_args::WantsLazy<std::decay_t<Fn>, N>::value;

// The argument number N of Fn for an element held as x: x itself when Fn takes it deferred, its
// value (evaluated now) otherwise.
// (An element that is itself a Lazy or an optional Lazy is passed as that value.)
template <class Fn, std::size_t N, class A>
decltype(auto) elementArg(const Lazy<A>& x) {
  if constexpr (wantsLazyArg<Fn, N> && !detail::deferred_args::IsDeferredParam<A>::value)
    return (x);
  else
    return x.force();
}

// Marks an element argument of type A in CallResultOf.
template <class A>
struct Elem {};

namespace detail::deferred_args {
template <class Fn, std::size_t N, class X>
struct ArgType {
  using type = const X&;
};
template <class Fn, std::size_t N, class A>
struct ArgType<Fn, N, Elem<A>> {
  using type = std::conditional_t<wantsLazyArg<Fn, N> && !IsDeferredParam<A>::value, const Lazy<A>&, const A&>;
};
template <class Fn, class Seq, class... X>
struct CallResult;
template <class Fn, std::size_t... N, class... X>
struct CallResult<Fn, std::index_sequence<N...>, X...> {
  using type = std::decay_t<std::invoke_result_t<Fn&, typename ArgType<Fn, N, X>::type...>>;
};
}  // namespace detail::deferred_args

// The decayed result of Fn called with the arguments X..., where Elem<A> stands for an element
// passed as elementArg would pass it.
template <class Fn, class... X>
using CallResultOf =
    typename detail::deferred_args::CallResult<std::decay_t<Fn>, std::index_sequence_for<X...>, X...>::type;

// f behind a leading argument it does not take (a key or an index): the call g(k, x) is f(x),
// with x passed deferred exactly when f takes its argument deferred. The fmap of keyed
// containers is their mapWithKey of this.
template <class K, class A, class F>
struct KeyIgnored {
  mutable F f;
  CallResultOf<F, Elem<A>> operator()(const K&, typename detail::deferred_args::ArgType<F, 0, Elem<A>>::type x) const {
    return f(x);
  }
};
template <class K, class A, class F>
[[nodiscard]] KeyIgnored<K, A, std::decay_t<F>> keyIgnored(F&& f) {
  return {std::forward<F>(f)};
}

}  // namespace platform
