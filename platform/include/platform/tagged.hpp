// Tagged<T, A>: a value labelled by a type T that exists only at compile time. No box: the
// struct holds the value and nothing else.
#pragma once

#include <compare>
#include <string>
#include <utility>

#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"

namespace platform {

template <class T, class A>
struct Tagged {
  A value;
  friend bool operator==(const Tagged&, const Tagged&) = default;
  friend auto operator<=>(const Tagged&, const Tagged&) = default;
};

// The value without its label.
template <class T, class A>
[[nodiscard]] const A& unTagged(const Tagged<T, A>& x) {
  return x.value;
}
// The value with the label T: tagged<T>(x).
template <class T, class A>
[[nodiscard]] Tagged<T, A> tagged(A x) {
  return {std::move(x)};
}

template <class T>
struct TaggedF {
  template <class A>
  using apply = Tagged<T, A>;
};
template <class T, class A>
struct Unapply<Tagged<T, A>> {
  using tag = TaggedF<T>;
  using arg = A;
};

template <class T>
struct Functor<TaggedF<T>> : FunctorDefaults<TaggedF<T>> {
  template <class Fn, class A>
  static Tagged<T, ResultOf<Fn, A>> fmap(Fn f, const Tagged<T, A>& x) {
    return {f(x.value)};
  }
};

template <class T>
struct Foldable<TaggedF<T>> : FoldableDefaults<TaggedF<T>> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Tagged<T, A>& x) {
    return f(x.value, z);
  }
  template <class A>
  static Int length(const Tagged<T, A>&) {
    return 1;
  }
};

template <class T>
struct Traversable<TaggedF<T>> : TraversableDefaults<TaggedF<T>> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Tagged<T, A>& x) {
    using GB = ResultOf<Fn, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const B& b) { return Tagged<T, B>{b}; }, f(x.value));
  }
};

// "Tagged x", in parentheses above precedence 10 (the label is not shown).
template <class T, class A>
struct Show<Tagged<T, A>> {
  static void showsPrec(int d, const Tagged<T, A>& x, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "Tagged ";
      Show<A>::showsPrec(11, x.value, out);
    });
  }
};

template <class T, class A>
struct NFData<Tagged<T, A>> {
  static void rnf(const Tagged<T, A>& x) { NFData<A>::rnf(x.value); }
};

}  // namespace platform
