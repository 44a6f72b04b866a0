// Solo<A>: a one-element tuple, a real box around one deferred field, built by MkSolo.
#pragma once

#include <compare>
#include <string>
#include <utility>

#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"

namespace platform {

template <class A>
class Solo {
 public:
  // The box around a (plain or deferred) value.
  explicit Solo(Lazy<A> a) : field_(std::move(a)) {}

  // The field, evaluated.
  const A& get() const { return field_.force(); }
  // The stored deferred field.
  const Lazy<A>& lazyGet() const { return field_; }

  friend bool operator==(const Solo& x, const Solo& y) { return Eq<A>::eq(x.get(), y.get()); }
  friend std::weak_ordering operator<=>(const Solo& x, const Solo& y) {
    const Ordering o = Ord<A>::compare(x.get(), y.get());
    return o == Ordering::LT   ? std::weak_ordering::less
           : o == Ordering::GT ? std::weak_ordering::greater
                               : std::weak_ordering::equivalent;
  }

 private:
  Lazy<A> field_;
};

template <class A>
[[nodiscard]] Solo<A> MkSolo(A a) {
  return Solo<A>(Lazy<A>(std::move(a)));
}
template <class A>
[[nodiscard]] Solo<A> MkSolo(Lazy<A> a) {
  return Solo<A>(std::move(a));
}

struct SoloF {
  template <class A>
  using apply = Solo<A>;
};
template <class A>
struct Unapply<Solo<A>> {
  using tag = SoloF;
  using arg = A;
};

template <>
struct Functor<SoloF> : FunctorDefaults<SoloF> {
  // The new field is f of the old one, computed on first use.
  template <class Fn, class A>
  static Solo<ResultOf<Fn, A>> fmap(Fn f, const Solo<A>& x) {
    using B = ResultOf<Fn, A>;
    const Lazy<A> a = x.lazyGet();
    return Solo<B>(Lazy<B>::defer([f, a]() -> B { return f(a.force()); }));
  }
};

template <>
struct Foldable<SoloF> : FoldableDefaults<SoloF> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Solo<A>& x) {
    return f(x.get(), z);
  }
  template <class A>
  static Int length(const Solo<A>&) {
    return 1;
  }
};

template <>
struct Traversable<SoloF> : TraversableDefaults<SoloF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Solo<A>& x) {
    using GB = ResultOf<Fn, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const B& b) { return Solo<B>(Lazy<B>(b)); }, f(x.get()));
  }
};

// "MkSolo x", in parentheses above precedence 10.
template <class A>
struct Show<Solo<A>> {
  static void showsPrec(int d, const Solo<A>& x, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "MkSolo ";
      Show<A>::showsPrec(11, x.get(), out);
    });
  }
};

template <class A>
struct NFData<Solo<A>> {
  static void rnf(const Solo<A>& x) { NFData<A>::rnf(x.get()); }
};

}  // namespace platform
