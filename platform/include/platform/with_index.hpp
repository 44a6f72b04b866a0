// Indexed container interfaces: mapping, folding and traversing with each element's index.
//
// FunctorWithIndex<F>, FoldableWithIndex<F> and TraversableWithIndex<F> are class templates over
// a container tag, like Functor / Foldable / Traversable; a specialisation is that container's
// table and names its index type as `Index` (Int positions from 0 for lists, Unit for optional
// values, ...). Superclasses are base classes; default bodies live once in the *Defaults bases.
//
// Function conventions (i the index, x the element; x is passed deferred, as the stored Lazy<A>,
// to a function whose parameter is a Lazy, and evaluated otherwise: platform/deferred_args.hpp):
//   imap(f, xs):       f(i, x) -> B
//   ifoldMap(f, xs):   f(i, x) -> M, a monoid; combined right-nested, lazily where M is
//   ifoldMap_(f, xs):  as ifoldMap, combined left to right at every step
//   ifoldr(f, z, xs):  f(i, x, const Lazy<B>& rest) -> B; rest is the deferred fold of the rest
//   ifoldl(f, z, xs):  f(i, B acc, x) -> B, first to last
//   ifoldr_(f, z, xs): f(i, x, B acc) -> B, last to first
//   ifoldl_(f, z, xs): f(i, B acc, x) -> B, first to last
//   itraverse(f, xs):  f(i, x) -> an action; the actions combined in the container's order
// The strict folds (ifoldMap_, ifoldr_, ifoldl_) evaluate the start value and every
// accumulator as they go when the accumulator is itself a deferred value (Lazy<T>); ifoldl
// leaves a deferred accumulator as f returns it. No default recurses on the number of elements.
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"

namespace platform {

template <class F>
struct FunctorWithIndex;
template <class F>
struct FoldableWithIndex;
template <class F>
struct TraversableWithIndex;

// The index type of the tag F (from its FunctorWithIndex or FoldableWithIndex table).
template <class F>
using IndexOf = typename FoldableWithIndex<F>::Index;

// The decayed result of f(i, x, ...): the index, then elements passed as elementArg passes them
// (deferred when f's parameter is a Lazy, platform/deferred_args.hpp).
template <class Fn, class I, class... A>
using IResultOf = CallResultOf<Fn, I, Elem<A>...>;

namespace detail::with_index {
// The first of a pack of types (a keyed container tag's key type).
template <class K, class...>
struct First {
  using type = K;
};
template <class... P>
using FirstOf = typename First<P...>::type;

// A strict fold's step: a deferred accumulator is evaluated, a plain one is already a value.
template <class B>
void evaluate(const B&) {}
template <class T>
void evaluate(const Lazy<T>& b) {
  (void)b.force();
}
}  // namespace detail::with_index

// ---- FunctorWithIndex ---------------------------------------------------------------------------

// Slots: the Functor superclass; imap(f, xs), which the table gives. imap keeps the shape and
// gives f(i, x) at every position.
template <class F>
struct FunctorWithIndexDefaults : Functor<F> {};

// ---- FoldableWithIndex --------------------------------------------------------------------------

// Slots, in order: the Foldable superclass; ifoldMap, ifoldMap_, ifoldr, ifoldl, ifoldr_,
// ifoldl_. A table gives ifoldr or ifoldMap; the others are written here through itoList, the
// lazy list of (index, element) pairs, walked in loops.
template <class F>
struct FoldableWithIndexDefaults : Foldable<F> {
  // The (index, element) pairs in the container's order, built on demand from ifoldr.
  template <class FA>
  static auto itoList(const FA& xs) {
    using P = std::pair<IndexOf<F>, ArgOf<FA>>;
    return List<P>::lazy([xs]() {
      return FoldableWithIndex<F>::ifoldr(
          [](const IndexOf<F>& i, const ArgOf<FA>& x, const Lazy<List<P>>& rest) {
            return List<P>::cons(Lazy<P>(P(i, x)), List<P>::lazy([rest] { return rest.force(); }));
          },
          Lazy<List<P>>(List<P>()), xs);
    });
  }

  // ifoldr through ifoldMap into the (lazy) list monoid of pairs.
  template <class Fn, class B, class FA>
  static B ifoldr(Fn f, Lazy<B> z, const FA& xs) {
    using P = std::pair<IndexOf<F>, ArgOf<FA>>;
    List<P> ps = FoldableWithIndex<F>::ifoldMap(
        [](const IndexOf<F>& i, const ArgOf<FA>& x) { return List<P>::cons(Lazy<P>(P(i, x)), List<P>()); }, xs);
    return platform::foldr<P, B>([f](const P& p, const Lazy<B>& rest) { return f(p.first, p.second, rest); },
                                 std::move(z), ps);
  }

  template <class Fn, class FA>
  static auto ifoldMap(Fn f, const FA& xs) {
    using M = IResultOf<Fn, IndexOf<F>, ArgOf<FA>>;
    using P = std::pair<IndexOf<F>, ArgOf<FA>>;
    return Monoid<M>::mconcat(
        platform::map([f](const P& p) { return f(p.first, p.second); }, FoldableWithIndex<F>::itoList(xs)));
  }

  template <class Fn, class FA>
  static auto ifoldMap_(Fn f, const FA& xs) {
    using M = IResultOf<Fn, IndexOf<F>, ArgOf<FA>>;
    M acc = Monoid<M>::mempty();
    detail::with_index::evaluate(acc);
    for (const auto& p : FoldableWithIndex<F>::itoList(xs)) {
      appendInto(acc, f(p.first, p.second));
      detail::with_index::evaluate(acc);
    }
    return acc;
  }

  template <class Fn, class B, class FA>
  static B ifoldl(Fn f, B z, const FA& xs) {
    for (const auto& p : FoldableWithIndex<F>::itoList(xs)) z = f(p.first, std::move(z), p.second);
    return z;
  }

  template <class Fn, class B, class FA>
  static B ifoldr_(Fn f, B z, const FA& xs) {
    using P = std::pair<IndexOf<F>, ArgOf<FA>>;
    std::vector<P> v;
    for (const auto& p : FoldableWithIndex<F>::itoList(xs)) v.push_back(p);
    detail::with_index::evaluate(z);
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      z = f(it->first, it->second, std::move(z));
      detail::with_index::evaluate(z);
    }
    return z;
  }

  template <class Fn, class B, class FA>
  static B ifoldl_(Fn f, B z, const FA& xs) {
    detail::with_index::evaluate(z);
    for (const auto& p : FoldableWithIndex<F>::itoList(xs)) {
      z = f(p.first, std::move(z), p.second);
      detail::with_index::evaluate(z);
    }
    return z;
  }
};

namespace detail::with_index {
// The indexed folds of an ordered map (Map, IntMap): ascending keys through the map's iterator
// (key(), lazy()); ifoldr is the map's foldrWithKey, each rest deferred; the others loop.
template <class F, class I>
struct KeyedFolds : FoldableWithIndexDefaults<F> {
  using Index = I;
  template <class Fn, class B, class M>
  static B ifoldr(Fn f, Lazy<B> z, const M& m) {
    return foldrWithKey(std::move(f), std::move(z), m);
  }
  template <class Fn, class M>
  static auto ifoldMap_(Fn f, const M& m) {
    using R = IResultOf<Fn, Index, ArgOf<M>>;
    R acc = Monoid<R>::mempty();
    evaluate(acc);
    for (auto it = m.begin(); it != m.end(); ++it) {
      appendInto(acc, f(it.key(), elementArg<Fn, 1>(it.lazy())));
      evaluate(acc);
    }
    return acc;
  }
  template <class Fn, class B, class M>
  static B ifoldl(Fn f, B z, const M& m) {
    for (auto it = m.begin(); it != m.end(); ++it) z = f(it.key(), std::move(z), elementArg<Fn, 2>(it.lazy()));
    return z;
  }
  template <class Fn, class B, class M>
  static B ifoldr_(Fn f, B z, const M& m) {
    std::vector<std::pair<Index, Lazy<ArgOf<M>>>> xs;
    xs.reserve(static_cast<std::size_t>(m.size()));
    for (auto it = m.begin(); it != m.end(); ++it) xs.emplace_back(it.key(), it.lazy());
    evaluate(z);
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) {
      z = f(it->first, elementArg<Fn, 1>(it->second), std::move(z));
      evaluate(z);
    }
    return z;
  }
  template <class Fn, class B, class M>
  static B ifoldl_(Fn f, B z, const M& m) {
    evaluate(z);
    for (auto it = m.begin(); it != m.end(); ++it) {
      z = f(it.key(), std::move(z), elementArg<Fn, 2>(it.lazy()));
      evaluate(z);
    }
    return z;
  }
};
}  // namespace detail::with_index

// ---- TraversableWithIndex -----------------------------------------------------------------------

// Slots: the FunctorWithIndex, FoldableWithIndex and Traversable superclasses, in this order;
// itraverse(f, xs). The default maps f over the container with imap and sequences the actions,
// so the effects run in the container's order; a table may give a faster one.
template <class F>
struct TraversableWithIndexDefaults : FunctorWithIndex<F>, FoldableWithIndex<F>, Traversable<F> {
  using Index = typename FunctorWithIndex<F>::Index;

  template <class Fn, class FA>
  static auto itraverse(Fn f, const FA& xs) {
    return Traversable<F>::sequenceA(FunctorWithIndex<F>::imap(std::move(f), xs));
  }
};

// ---- lists: index Int from 0 --------------------------------------------------------------------

namespace detail::with_index {
// f(i, x), f(i + 1, y), ... lazily: each cell when reached, each element when used.
template <class Fn, class A>
List<IResultOf<Fn, Int, A>> imapFrom(Fn f, Int i, List<A> xs) {
  using U = IResultOf<Fn, Int, A>;
  return List<U>::lazy([f = std::move(f), i, xs = std::move(xs)]() -> List<U> {
    if (xs.null()) return List<U>();
    Lazy<A> h = xs.lazyHead();
    return List<U>::cons(Lazy<U>::defer([f, i, h]() mutable -> U { return f(i, elementArg<Fn, 1>(h)); }),
                         imapFrom(f, i + 1, xs.tail()));
  });
}

// The right fold from index i; each rest deferred, so f may stop early.
template <class Fn, class B, class A>
B ifoldrFrom(Fn f, Lazy<B> z, Int i, const List<A>& xs) {
  if (xs.null()) return z.force();
  List<A> rest = xs.tail();
  Lazy<B> r = Lazy<B>::defer([f, z, i, rest]() -> B { return ifoldrFrom<Fn, B, A>(f, z, i + 1, rest); });
  return f(i, elementArg<Fn, 1>(xs.lazyHead()), r);
}

// The elements of a list, deferred, in order (for walks from the right).
template <class A>
std::vector<Lazy<A>> lazyElements(const List<A>& xs) {
  std::vector<Lazy<A>> v;
  for (const List<A>* p = &xs; !p->null(); p = &p->tail()) v.push_back(p->lazyHead());
  return v;
}
}  // namespace detail::with_index

// Lazy: the result list is built as it is walked and works on infinite lists.
template <>
struct FunctorWithIndex<ListF> : FunctorWithIndexDefaults<ListF> {
  using Index = Int;
  template <class Fn, class A>
  static List<IResultOf<Fn, Int, A>> imap(Fn f, const List<A>& xs) {
    return detail::with_index::imapFrom(std::move(f), 0, xs);
  }
};

// ifoldr and ifoldMap stop early on infinite lists when f (or the monoid) does; the left and
// strict folds walk the whole (finite) list in loops.
template <>
struct FoldableWithIndex<ListF> : FoldableWithIndexDefaults<ListF> {
  using Index = Int;
  template <class A>
  static List<std::pair<Int, A>> itoList(const List<A>& xs) {
    return detail::with_index::imapFrom([](Int i, const A& x) { return std::pair<Int, A>(i, x); }, 0, xs);
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const List<A>& xs) {
    return detail::with_index::ifoldrFrom<Fn, B, A>(std::move(f), std::move(z), 0, xs);
  }
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const List<A>& xs) {
    using M = IResultOf<Fn, Int, A>;
    return Monoid<M>::mconcat(detail::with_index::imapFrom(std::move(f), 0, xs));
  }
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const List<A>& xs) {
    using M = IResultOf<Fn, Int, A>;
    M acc = Monoid<M>::mempty();
    detail::with_index::evaluate(acc);
    Int i = 0;
    for (const A& x : xs) {
      appendInto(acc, f(i++, x));
      detail::with_index::evaluate(acc);
    }
    return acc;
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const List<A>& xs) {
    Int i = 0;
    for (const A& x : xs) z = f(i++, std::move(z), x);
    return z;
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const List<A>& xs) {
    std::vector<Lazy<A>> v = detail::with_index::lazyElements(xs);
    detail::with_index::evaluate(z);
    for (std::size_t k = v.size(); k > 0; --k) {
      z = f(static_cast<Int>(k - 1), v[k - 1].force(), std::move(z));
      detail::with_index::evaluate(z);
    }
    return z;
  }
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const List<A>& xs) {
    detail::with_index::evaluate(z);
    Int i = 0;
    for (const A& x : xs) {
      z = f(i++, std::move(z), x);
      detail::with_index::evaluate(z);
    }
    return z;
  }
};

// imap, then the actions sequenced first to last (the list must be finite).
template <>
struct TraversableWithIndex<ListF> : TraversableWithIndexDefaults<ListF> {};

// ---- optional values: index Unit ----------------------------------------------------------------

// The one value, if any, has index unit; f runs at once.
template <>
struct FunctorWithIndex<MaybeF> : FunctorWithIndexDefaults<MaybeF> {
  using Index = Unit;
  template <class Fn, class A>
  static std::optional<IResultOf<Fn, Unit, A>> imap(Fn f, const std::optional<A>& m) {
    if (!m) return std::nullopt;
    return std::optional<IResultOf<Fn, Unit, A>>(f(unit, *m));
  }
};

template <>
struct FoldableWithIndex<MaybeF> : FoldableWithIndexDefaults<MaybeF> {
  using Index = Unit;
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const std::optional<A>& m) {
    if (!m) return z.force();
    return f(unit, *m, z);
  }
};

template <>
struct TraversableWithIndex<MaybeF> : TraversableWithIndexDefaults<MaybeF> {};

// ---- free functions -----------------------------------------------------------------------------

// The table is found from the container's type; the conventions at the top of this file say how
// each calls f.

// Same shape, each element f(i, x) (deferred where the container defers its elements).
template <class Fn, HasTag FA>
[[nodiscard]] auto imap(Fn f, const FA& xs) {
  return FunctorWithIndex<TagOf<FA>>::imap(std::move(f), xs);
}
// The (index, element) pairs in the container's order, as a lazy list.
template <HasTag FA>
[[nodiscard]] auto itoList(const FA& xs) {
  return FoldableWithIndex<TagOf<FA>>::itoList(xs);
}
// The f(i, x) combined with their monoid; ifoldMap_ combines strictly, left to right.
template <class Fn, HasTag FA>
[[nodiscard]] auto ifoldMap(Fn f, const FA& xs) {
  return FoldableWithIndex<TagOf<FA>>::ifoldMap(std::move(f), xs);
}
template <class Fn, HasTag FA>
[[nodiscard]] auto ifoldMap_(Fn f, const FA& xs) {
  return FoldableWithIndex<TagOf<FA>>::ifoldMap_(std::move(f), xs);
}
// The lazy right fold: f(i, x, rest), rest deferred, so f may stop early. z may be a value or a
// Lazy value.
template <class Fn, class Z, HasTag FA>
[[nodiscard]] auto ifoldr(Fn f, Z z, const FA& xs) {
  using B = typename detail::LazyValue<std::decay_t<Z>>::type;
  return FoldableWithIndex<TagOf<FA>>::ifoldr(std::move(f), Lazy<B>(std::move(z)), xs);
}
// The left fold, first to last, in a loop; walks every element.
template <class Fn, class B, HasTag FA>
[[nodiscard]] B ifoldl(Fn f, B z, const FA& xs) {
  return FoldableWithIndex<TagOf<FA>>::ifoldl(std::move(f), std::move(z), xs);
}
// The strict right fold, last to first: collects the elements first, so the container must be
// finite.
template <class Fn, class B, HasTag FA>
[[nodiscard]] B ifoldr_(Fn f, B z, const FA& xs) {
  return FoldableWithIndex<TagOf<FA>>::ifoldr_(std::move(f), std::move(z), xs);
}
// The strict left fold, first to last, in a loop.
template <class Fn, class B, HasTag FA>
[[nodiscard]] B ifoldl_(Fn f, B z, const FA& xs) {
  return FoldableWithIndex<TagOf<FA>>::ifoldl_(std::move(f), std::move(z), xs);
}
// f(i, x) for every element, the effects combined in the container's order, the results in its
// shape.
template <class Fn, HasTag FA>
[[nodiscard]] auto itraverse(Fn f, const FA& xs) {
  return TraversableWithIndex<TagOf<FA>>::itraverse(std::move(f), xs);
}

}  // namespace platform
