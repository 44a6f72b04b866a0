// Functions from E as a container: one position per argument value, the result at that
// position being the function's value there.
//
// The container type is std::function<A(E)>: every callable a C++ user has (a lambda, a
// function pointer, a bound member) converts to it, it copies cheaply enough and its type
// names just the argument and the result, which is what "a function from E to A" means here.
// A hand-rolled function type would force callers to wrap their lambdas for no gain; the cost
// of std::function (one indirect call, an allocation for large captures) is the usual one.
#pragma once

#include <functional>
#include <utility>

#include "platform/functor.hpp"
#include "platform/with_index.hpp"

namespace platform {

template <class E>
struct FunctionF {
  template <class A>
  using apply = std::function<A(E)>;
};
template <class A, class E>
struct Unapply<std::function<A(E)>> {
  using tag = FunctionF<E>;
  using arg = A;
};

// The function that gives x for every argument.
template <class E, class A>
[[nodiscard]] std::function<A(E)> constFunction(A x) {
  return [x = std::move(x)](E) -> A { return x; };
}

// fmap f g is f after g: at argument x it gives f(g(x)); g is called on each call of the result.
template <class E>
struct Functor<FunctionF<E>> : FunctorDefaults<FunctionF<E>> {
  template <class Fn, class A>
  static std::function<ResultOf<Fn, A>(E)> fmap(Fn f, const std::function<A(E)>& g) {
    using B = ResultOf<Fn, A>;
    return [f = std::move(f), g](E x) -> B { return f(g(std::forward<E>(x))); };
  }
};

// The index of a position is the argument: imap f g gives f(x, g(x)) at argument x. Functions
// have no folds, so this is the only indexed table they have.
template <class E>
struct FunctorWithIndex<FunctionF<E>> : FunctorWithIndexDefaults<FunctionF<E>> {
  using Index = std::decay_t<E>;
  template <class Fn, class A>
  static std::function<IResultOf<Fn, Index, A>(E)> imap(Fn f, const std::function<A(E)>& g) {
    using B = IResultOf<Fn, Index, A>;
    return [f = std::move(f), g](E x) -> B {
      const Index& i = x;
      return f(i, g(x));
    };
  }
};

}  // namespace platform
