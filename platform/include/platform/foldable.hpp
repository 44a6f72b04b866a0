// The Foldable interface: folds over the elements of a container, in its order.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/deferred_args.hpp"
#include "platform/error.hpp"
#include "platform/functor.hpp"

namespace platform {

// Slots, in order: fold, foldMap, foldMap_, foldr, foldr_, foldl, foldl_, foldr1, foldl1,
// toList, null, length, elem, maximum, minimum, sum, product.
//
// A table gives foldr or toList (or both); FoldableDefaults writes every other slot once, in
// terms of toList and loops over the resulting lazy list, so that no default deepens the stack
// with the number of elements. Conventions of the function arguments:
//   foldr(f, z, xs):  f(const A& x, const Lazy<B>& rest) -> B; the rest is deferred.
//   foldr1(f, xs):    f(const A& x, const Lazy<A>& rest) -> A.
//   foldr_(f, z, xs): f(const A& x, B acc) -> B, evaluated from the right.
//   foldl, foldl_(f, z, xs): f(B acc, const A& x) -> B; foldl1(f, xs): f(A acc, const A& x).
template <class F>
struct Foldable;

template <class F>
struct FoldableDefaults {
  // foldr in terms of toList.
  template <class Fn, class B, class FA>
  static B foldr(Fn f, Lazy<B> z, const FA& xs) {
    return platform::foldr<ArgOf<FA>, B>(std::move(f), std::move(z), Foldable<F>::toList(xs));
  }

  // toList in terms of foldr: the list's cells follow the fold's deferred rest.
  template <class FA>
  static List<ArgOf<FA>> toList(const FA& xs) {
    using A = ArgOf<FA>;
    return List<A>::lazy([xs]() {
      return Foldable<F>::foldr(
          [](const A& x, const Lazy<List<A>>& rest) {
            return List<A>::cons(Lazy<A>(x), List<A>::lazy([rest] { return rest.force(); }));
          },
          Lazy<List<A>>(List<A>()), xs);
    });
  }

  // mconcat of the elements.
  template <class FA>
  static ArgOf<FA> fold(const FA& xs) {
    return Monoid<ArgOf<FA>>::mconcat(Foldable<F>::toList(xs));
  }

  // mconcat of the deferred f(x): as lazy as the monoid's mconcat.
  template <class Fn, class FA>
  static ResultOf<Fn, ArgOf<FA>> foldMap(Fn f, const FA& xs) {
    using M = ResultOf<Fn, ArgOf<FA>>;
    return Monoid<M>::mconcat(platform::map(std::move(f), Foldable<F>::toList(xs)));
  }

  // Strict: the accumulator is combined at every step, left to right (in place for a
  // concatenating monoid).
  template <class Fn, class FA>
  static ResultOf<Fn, ArgOf<FA>> foldMap_(Fn f, const FA& xs) {
    using M = ResultOf<Fn, ArgOf<FA>>;
    M acc = Monoid<M>::mempty();
    for (const auto& x : Foldable<F>::toList(xs)) appendInto(acc, f(x));
    return acc;
  }

  // Collects the elements (unevaluated) into a vector, then folds from the last: finite only.
  template <class Fn, class B, class FA>
  static B foldr_(Fn f, B z, const FA& xs) {
    std::vector<Lazy<ArgOf<FA>>> v;
    const List<ArgOf<FA>> l = Foldable<F>::toList(xs);
    for (const List<ArgOf<FA>>* p = &l; !p->null(); p = &p->tail()) v.push_back(p->lazyHead());
    for (auto it = v.rbegin(); it != v.rend(); ++it) z = f(it->force(), std::move(z));
    return z;
  }

  // Left to right in a loop; foldl and foldl_ both combine at every step.
  template <class Fn, class B, class FA>
  static B foldl(Fn f, B z, const FA& xs) {
    for (const auto& x : Foldable<F>::toList(xs)) z = f(std::move(z), x);
    return z;
  }

  template <class Fn, class B, class FA>
  static B foldl_(Fn f, B z, const FA& xs) {
    for (const auto& x : Foldable<F>::toList(xs)) z = f(std::move(z), x);
    return z;
  }

  // Raises the fatal error "foldr1: empty structure" ("foldl1: ...") when there is no element.
  // foldr1's rest is deferred; foldl1 is a loop.
  template <class Fn, class FA>
  static ArgOf<FA> foldr1(Fn f, const FA& xs) {
    List<ArgOf<FA>> l = Foldable<F>::toList(xs);
    if (l.null()) error("foldr1: empty structure");
    return foldr1List(std::move(f), l);
  }

  template <class Fn, class FA>
  static ArgOf<FA> foldl1(Fn f, const FA& xs) {
    List<ArgOf<FA>> l = Foldable<F>::toList(xs);
    if (l.null()) error("foldl1: empty structure");
    ArgOf<FA> acc = l.head();
    for (const auto& x : l.tail()) acc = f(std::move(acc), x);
    return acc;
  }

  // null forces the first cell only; length walks every cell.
  template <class FA>
  static bool null(const FA& xs) {
    return Foldable<F>::toList(xs).null();
  }

  template <class FA>
  static Int length(const FA& xs) {
    return platform::length(Foldable<F>::toList(xs));
  }

  // Stops at the first equal element.
  template <class FA>
  static bool elem(const ArgOf<FA>& y, const FA& xs) {
    for (const auto& x : Foldable<F>::toList(xs))
      if (Eq<ArgOf<FA>>::eq(x, y)) return true;
    return false;
  }

  // The last of several greatest elements. Raises the fatal error "maximum: empty structure"
  // ("minimum: ...") when there is no element.
  template <class FA>
  static ArgOf<FA> maximum(const FA& xs) {
    List<ArgOf<FA>> l = Foldable<F>::toList(xs);
    if (l.null()) error("maximum: empty structure");
    ArgOf<FA> acc = l.head();
    for (const auto& x : l.tail()) acc = Ord<ArgOf<FA>>::max(acc, x);
    return acc;
  }

  // The first of several least elements.
  template <class FA>
  static ArgOf<FA> minimum(const FA& xs) {
    List<ArgOf<FA>> l = Foldable<F>::toList(xs);
    if (l.null()) error("minimum: empty structure");
    ArgOf<FA> acc = l.head();
    for (const auto& x : l.tail()) acc = Ord<ArgOf<FA>>::min(acc, x);
    return acc;
  }

  // From 0 (1 for product), left to right in a loop.
  template <class FA>
  static ArgOf<FA> sum(const FA& xs) {
    ArgOf<FA> acc(0);
    for (const auto& x : Foldable<F>::toList(xs)) acc = acc + x;
    return acc;
  }

  template <class FA>
  static ArgOf<FA> product(const FA& xs) {
    ArgOf<FA> acc(1);
    for (const auto& x : Foldable<F>::toList(xs)) acc = acc * x;
    return acc;
  }

 private:
  template <class Fn, class A>
  static A foldr1List(Fn f, const List<A>& l) {
    const List<A>& rest = l.tail();
    if (rest.null()) return l.head();
    return f(l.head(), Lazy<A>::defer([f, rest]() -> A { return foldr1List(f, rest); }));
  }
};

// Lists: the list is its own toList, and foldr is the list's lazy right fold.
template <>
struct Foldable<ListF> : FoldableDefaults<ListF> {
  template <class A>
  static List<A> toList(const List<A>& xs) {
    return xs;
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const List<A>& xs) {
    return platform::foldr<A, B>(std::move(f), std::move(z), xs);
  }
};

// An optional value folds over zero or one element.
template <>
struct Foldable<MaybeF> : FoldableDefaults<MaybeF> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const std::optional<A>& m) {
    if (!m) return z.force();
    return f(*m, z);
  }
};

// Either folds over its Right value; a Left holds none.
template <class E>
struct Foldable<EitherF<E>> : FoldableDefaults<EitherF<E>> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Either<E, A>& e) {
    if (e.isLeft()) return z.force();
    return f(e.right(), z);
  }
};

// A pair folds over its second component alone.
template <class X>
struct Foldable<PairF<X>> : FoldableDefaults<PairF<X>> {
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const std::pair<X, A>& p) {
    return f(p.second, z);
  }
  template <class A>
  static Int length(const std::pair<X, A>&) {
    return 1;
  }
  template <class A>
  static bool null(const std::pair<X, A>&) {
    return false;
  }
};

// ---- free functions ---------------------------------------------------------------------------

// Each free function calls the slot of the same name in the Foldable table of the argument's
// tag; see the defaults above for errors and cost.

// The elements combined with their monoid.
template <HasTag FA>
[[nodiscard]] auto fold(const FA& xs) {
  return Foldable<TagOf<FA>>::fold(xs);
}
// The f(x) combined with their monoid; foldMap_ combines strictly, left to right.
template <class Fn, HasTag FA>
[[nodiscard]] auto foldMap(Fn f, const FA& xs) {
  return Foldable<TagOf<FA>>::foldMap(std::move(f), xs);
}
template <class Fn, HasTag FA>
[[nodiscard]] auto foldMap_(Fn f, const FA& xs) {
  return Foldable<TagOf<FA>>::foldMap_(std::move(f), xs);
}
// The lazy right fold: f(x, rest) with the rest deferred, so f may stop early. z may be a value
// or a Lazy value.
template <class Fn, class Z, HasTag FA>
[[nodiscard]] auto foldr(Fn f, Z z, const FA& xs) {
  using B = typename detail::LazyValue<std::decay_t<Z>>::type;
  return Foldable<TagOf<FA>>::foldr(std::move(f), Lazy<B>(std::move(z)), xs);
}
// The strict right fold: f(x, acc) from the last element; the container must be finite.
template <class Fn, class B, HasTag FA>
[[nodiscard]] B foldr_(Fn f, B z, const FA& xs) {
  return Foldable<TagOf<FA>>::foldr_(std::move(f), std::move(z), xs);
}
// The left fold, f(acc, x), in a loop; foldl_ is the same, strict at every step.
template <class Fn, class B, HasTag FA>
[[nodiscard]] B foldl(Fn f, B z, const FA& xs) {
  return Foldable<TagOf<FA>>::foldl(std::move(f), std::move(z), xs);
}
template <class Fn, class B, HasTag FA>
[[nodiscard]] B foldl_(Fn f, B z, const FA& xs) {
  return Foldable<TagOf<FA>>::foldl_(std::move(f), std::move(z), xs);
}
// Folds without a start value. Raises the fatal error "foldr1: empty structure" ("foldl1: ...")
// when there is no element.
template <class Fn, HasTag FA>
[[nodiscard]] auto foldr1(Fn f, const FA& xs) {
  return Foldable<TagOf<FA>>::foldr1(std::move(f), xs);
}
template <class Fn, HasTag FA>
[[nodiscard]] auto foldl1(Fn f, const FA& xs) {
  return Foldable<TagOf<FA>>::foldl1(std::move(f), xs);
}
// The elements in order, as a lazy list.
template <HasTag FA>
[[nodiscard]] auto toList(const FA& xs) {
  return Foldable<TagOf<FA>>::toList(xs);
}
// Whether there is no element; the number of elements (walks them all, unless the table knows).
template <HasTag FA>
[[nodiscard]] bool null(const FA& xs) {
  return Foldable<TagOf<FA>>::null(xs);
}
template <HasTag FA>
[[nodiscard]] Int length(const FA& xs) {
  return Foldable<TagOf<FA>>::length(xs);
}
// Whether some element equals x (Eq); stops at the first.
template <HasTag FA>
[[nodiscard]] bool elem(const ArgOf<FA>& x, const FA& xs) {
  return Foldable<TagOf<FA>>::elem(x, xs);
}
// The greatest element (the last of ties) and the least (the first of ties) by Ord. Raise the
// fatal error "maximum: empty structure" ("minimum: ...") when there is no element.
template <HasTag FA>
[[nodiscard]] auto maximum(const FA& xs) {
  return Foldable<TagOf<FA>>::maximum(xs);
}
template <HasTag FA>
[[nodiscard]] auto minimum(const FA& xs) {
  return Foldable<TagOf<FA>>::minimum(xs);
}
// The sum from 0 and the product from 1, left to right; walks every element.
template <HasTag FA>
[[nodiscard]] auto sum(const FA& xs) {
  return Foldable<TagOf<FA>>::sum(xs);
}
template <HasTag FA>
[[nodiscard]] auto product(const FA& xs) {
  return Foldable<TagOf<FA>>::product(xs);
}

}  // namespace platform
