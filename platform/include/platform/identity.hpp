// The identity wrapper and its tables: the plainest container and effect context.
#pragma once

#include <compare>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"

namespace platform {

// Exactly one value, held evaluated; compared through A's == and <=>.
template <class A>
struct Identity {
  A value;
  friend bool operator==(const Identity&, const Identity&) = default;
  friend auto operator<=>(const Identity&, const Identity&) = default;
};

// The value.
template <class A>
const A& runIdentity(const Identity<A>& x) {
  return x.value;
}

// Identity as a container of its one value, and as an effect context with no effect.
struct IdentityF {
  template <class A>
  using apply = Identity<A>;
};
template <class A>
struct Unapply<Identity<A>> {
  using tag = IdentityF;
  using arg = A;
};

// f applied at once.
template <>
struct Functor<IdentityF> : FunctorDefaults<IdentityF> {
  template <class Fn, class A>
  static Identity<ResultOf<Fn, A>> fmap(Fn f, const Identity<A>& x) {
    return {f(x.value)};
  }
};

template <>
struct Foldable<IdentityF> : FoldableDefaults<IdentityF> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Identity<A>& x) {
    return f(x.value, z);
  }
};

// pure wraps; liftA2 applies f at once.
template <>
struct Applicative<IdentityF> : ApplicativeDefaults<IdentityF> {
  template <class A>
  static Identity<A> pure(A x) {
    return {std::move(x)};
  }
  template <class Fn, class A, class B>
  static Identity<ResultOf<Fn, A, B>> liftA2(Fn f, const Identity<A>& a, const Identity<B>& b) {
    return {f(a.value, b.value)};
  }
};

template <>
struct Apply<IdentityF> : ApplyFromApplicative<IdentityF> {};

// Unwraps each result, in a loop.
template <>
struct SequenceVector<IdentityF> {
  template <class B>
  static Identity<std::vector<B>> run(std::vector<Identity<B>> effects) {
    std::vector<B> out;
    out.reserve(effects.size());
    for (auto& e : effects) out.push_back(std::move(e.value));
    return {std::move(out)};
  }
};

// f on the value, its result wrapped.
template <>
struct Traversable<IdentityF> : TraversableDefaults<IdentityF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Identity<A>& x) {
    using GB = ResultOf<Fn, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const B& b) { return Identity<B>{b}; }, f(x.value));
  }
};

// "Identity x", in parentheses above precedence 10.
template <class A>
struct Show<Identity<A>> {
  static void showsPrec(int d, const Identity<A>& x, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "Identity ";
      Show<A>::showsPrec(11, x.value, out);
    });
  }
};

// The value, deeply.
template <class A>
struct NFData<Identity<A>> {
  static void rnf(const Identity<A>& x) { NFData<A>::rnf(x.value); }
};

// ---- indexed tables: index Unit -----------------------------------------------------------------
// The one value has index unit; f runs at once.

template <>
struct FunctorWithIndex<IdentityF> : FunctorWithIndexDefaults<IdentityF> {
  using Index = Unit;
  template <class Fn, class A>
  static Identity<IResultOf<Fn, Unit, A>> imap(Fn f, const Identity<A>& x) {
    return {f(unit, x.value)};
  }
};

template <>
struct FoldableWithIndex<IdentityF> : FoldableWithIndexDefaults<IdentityF> {
  using Index = Unit;
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Identity<A>& x) {
    return f(unit, x.value, z);
  }
};

template <>
struct TraversableWithIndex<IdentityF> : TraversableWithIndexDefaults<IdentityF> {
  template <class Fn, class A>
  static auto itraverse(Fn f, const Identity<A>& x) {
    using GB = IResultOf<Fn, Unit, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const B& b) { return Identity<B>{b}; }, f(unit, x.value));
  }
};

}  // namespace platform
