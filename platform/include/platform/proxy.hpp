// Proxy<A>: a container with no positions; it holds nothing.
#pragma once

#include <compare>
#include <string>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"

namespace platform {

// Models an empty container whose element type exists only at compile time. With no data to look
// at, each operation has a fixed answer: maps give another Proxy, folds give their start value,
// and a traversal gives a Proxy with no effects. Functions passed in serve only to work out result
// types.
template <class A>
struct Proxy {
  friend constexpr bool operator==(Proxy, Proxy) { return true; }
  friend constexpr std::strong_ordering operator<=>(Proxy, Proxy) { return std::strong_ordering::equal; }
};

struct ProxyF {
  template <class A>
  using apply = Proxy<A>;
};
template <class A>
struct Unapply<Proxy<A>> {
  using tag = ProxyF;
  using arg = A;
};

// No operation calls its function.
template <>
struct Functor<ProxyF> : FunctorDefaults<ProxyF> {
  template <class Fn, class A>
  static Proxy<ResultOf<Fn, A>> fmap(Fn, Proxy<A>) {
    return {};
  }
};

template <>
struct Foldable<ProxyF> : FoldableDefaults<ProxyF> {
  template <class Fn, class B, class A>
  static B foldr(Fn, Lazy<B> z, Proxy<A>) {
    // The start value is the whole answer. It is forced here because the result is a plain B, so
    // any cost or failure in computing z shows up in this call.
    return z.force();
  }
  template <class A>
  static List<A> toList(Proxy<A>) {
    return List<A>();
  }
  template <class A>
  static Int length(Proxy<A>) {
    return 0;
  }
  template <class A>
  static bool null(Proxy<A>) {
    return true;
  }
};

template <>
struct Traversable<ProxyF> : TraversableDefaults<ProxyF> {
  // pure Proxy in the context f names; f is never called.
  template <class Fn, class A>
  static auto traverse(Fn, Proxy<A>) {
    using GB = ResultOf<Fn, A>;
    // There is no result of f to take a context from, so the applicative is chosen from f's return
    // type alone; f must therefore still be callable with an A.
    return Applicative<TagOf<GB>>::pure(Proxy<ArgOf<GB>>{});
  }
};

template <class A>
struct Show<Proxy<A>> {
  // The precedence is ignored because a bare name with no arguments needs no parentheses.
  static void showsPrec(int, Proxy<A>, std::string& out) { out += "Proxy"; }
};

template <class A>
struct NFData<Proxy<A>> {
  static void rnf(Proxy<A>) {}
};

// ---- indexed tables: index Void (there is no position, so no function is called) --------------

template <>
struct FunctorWithIndex<ProxyF> : FunctorWithIndexDefaults<ProxyF> {
  using Index = Void;
  template <class Fn, class A>
  static Proxy<IResultOf<Fn, Void, A>> imap(Fn, Proxy<A>) {
    return {};
  }
};

template <>
struct FoldableWithIndex<ProxyF> : FoldableWithIndexDefaults<ProxyF> {
  using Index = Void;
  template <class A>
  static List<std::pair<Void, A>> itoList(Proxy<A>) {
    return {};
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn, Lazy<B> z, Proxy<A>) {
    return z.force();
  }
};

// Adds no members of its own; the indexed traversal comes wholly from the defaults.
template <>
struct TraversableWithIndex<ProxyF> : TraversableWithIndexDefaults<ProxyF> {};

}  // namespace platform
