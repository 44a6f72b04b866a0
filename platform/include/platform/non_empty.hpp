#pragma once

// Non-empty lists: a deferred head and a lazy tail list.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/types.hpp"
#include "platform/with_index.hpp"

namespace platform {

// A list with at least one element: a deferred head and a lazy tail (x :| xs). Operations are
// the free interface functions (fmap, foldr, traverse, ...); walks go from the head.
template <class T>
class NonEmpty {
 public:
  using value_type = T;

  // head :| tail, neither evaluated; or a head and the given tail elements.
  NonEmpty(Lazy<T> head, List<T> tail) : head_(std::move(head)), tail_(std::move(tail)) {}
  NonEmpty(const T& head, std::initializer_list<T> tail) : head_(head), tail_(tail) {}

  // The list's head and tail (the first cell is forced). Raises the fatal error
  // "NonEmpty::fromList: empty structure" on an empty list.
  [[nodiscard]] static NonEmpty fromList(const List<T>& xs) {
    if (xs.null()) error("NonEmpty::fromList: empty structure");
    return NonEmpty(xs.lazyHead(), xs.tail());
  }

  // The head evaluated, the head as stored, and the lazy tail; constant time.
  [[nodiscard]] const T& head() const { return head_.force(); }
  [[nodiscard]] const Lazy<T>& lazyHead() const { return head_; }
  [[nodiscard]] const List<T>& tail() const { return tail_; }

  // The number of elements: walks the tail (linear, and the tail must be finite).
  [[nodiscard]] Int size() const { return 1 + platform::length(tail_); }
  // Never empty.
  [[nodiscard]] bool empty() const { return false; }

  // x :| repeat x: infinite, each tail cell made when reached (no cycle, so it frees itself).
  [[nodiscard]] static NonEmpty repeat(Lazy<T> x) { return NonEmpty(x, platform::repeat(x)); }

  // From the head through the tail; dereferencing evaluates.
  using iterator = typename List<T>::iterator;
  [[nodiscard]] iterator begin() const { return iterator(List<T>::cons(head_, tail_)); }
  [[nodiscard]] iterator end() const { return iterator(); }

  // Heads equal and tails equal, element by element (both must be finite unless they differ).
  friend bool operator==(const NonEmpty& a, const NonEmpty& b) {
    return Eq<T>::eq(a.head(), b.head()) && a.tail_ == b.tail_;
  }

 private:
  Lazy<T> head_;
  List<T> tail_;
};

// Position by position, as long as the shorter argument: f(a0, b0) :| zipWith f on the tails.
// Every element is deferred, and the tails are zipped on demand (infinite ones too).
template <class A, class B, class F>
[[nodiscard]] auto zipWith(F f, const NonEmpty<A>& xs, const NonEmpty<B>& ys)
    -> NonEmpty<std::decay_t<std::invoke_result_t<F&, const A&, const B&>>> {
  using C = std::decay_t<std::invoke_result_t<F&, const A&, const B&>>;
  Lazy<C> h =
      Lazy<C>::defer([f, a = xs.lazyHead(), b = ys.lazyHead()]() mutable -> C { return f(a.force(), b.force()); });
  return NonEmpty<C>(std::move(h), platform::zipWith(std::move(f), xs.tail(), ys.tail()));
}
// zipWith into pairs.
template <class A, class B>
[[nodiscard]] NonEmpty<std::pair<A, B>> zip(const NonEmpty<A>& xs, const NonEmpty<B>& ys) {
  return zipWith([](const A& a, const B& b) { return std::pair<A, B>(a, b); }, xs, ys);
}

// "x :| [y,z]": both sides at precedence 6, in parentheses above precedence 5.
template <class T>
struct Show<NonEmpty<T>> {
  static void showsPrec(int d, const NonEmpty<T>& ne, std::string& out) {
    showParen(d > 5, out, [&] {
      Show<T>::showsPrec(6, ne.head(), out);
      out += " :| ";
      Show<List<T>>::showsPrec(6, ne.tail(), out);
    });
  }
};

// The head and every tail element, in a loop; the tail must be finite.
template <class T>
struct NFData<NonEmpty<T>> {
  static void rnf(const NonEmpty<T>& ne) {
    NFData<T>::rnf(ne.head());
    for (const T& x : ne.tail()) NFData<T>::rnf(x);
  }
};

// ---- interface tables ---------------------------------------------------------------------------

// NonEmpty as a container of its elements.
struct NonEmptyF {
  template <class A>
  using apply = NonEmpty<A>;
};
template <class A>
struct Unapply<NonEmpty<A>> {
  using tag = NonEmptyF;
  using arg = A;
};

// The head and every tail element f(x), each deferred; the tail is mapped on demand.
template <>
struct Functor<NonEmptyF> : FunctorDefaults<NonEmptyF> {
  template <class Fn, class A>
  static NonEmpty<ResultOf<Fn, A>> fmap(Fn f, const NonEmpty<A>& ne) {
    using U = ResultOf<Fn, A>;
    Lazy<U> mh = Lazy<U>::defer([f, h = ne.lazyHead()]() mutable -> U { return f(h.force()); });
    return NonEmpty<U>(std::move(mh), platform::map(std::move(f), ne.tail()));
  }
};

// head : tail folded as a list; null is false, length walks the tail.
template <>
struct Foldable<NonEmptyF> : FoldableDefaults<NonEmptyF> {
  template <class A>
  static List<A> toList(const NonEmpty<A>& ne) {
    return List<A>::cons(ne.lazyHead(), ne.tail());
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const NonEmpty<A>& ne) {
    return platform::foldr<A, B>(std::move(f), std::move(z), List<A>::cons(ne.lazyHead(), ne.tail()));
  }
  template <class A>
  static Int length(const NonEmpty<A>& ne) {
    return ne.size();
  }
  template <class A>
  static bool null(const NonEmpty<A>&) {
    return false;
  }
};

// Effects of the head first, then of the tail in order, in a loop.
template <>
struct Traversable<NonEmptyF> : TraversableDefaults<NonEmptyF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const NonEmpty<A>& ne) {
    using G = TagOf<ResultOf<Fn, A>>;
    using B = ArgOf<ResultOf<Fn, A>>;
    auto gathered = detail::traversable::effectsInOrder<A>(f, [&ne](auto visit) {
      visit(ne.head());
      for (const List<A>* p = &ne.tail(); !p->null(); p = &p->tail()) visit(p->head());
    });
    return Functor<G>::fmap(
        [](const std::vector<B>& bs) {
          List<B> rest;
          for (std::size_t i = bs.size(); i > 1; --i) rest = List<B>::cons(Lazy<B>(bs[i - 1]), std::move(rest));
          return NonEmpty<B>(Lazy<B>(bs[0]), std::move(rest));
        },
        gathered);
  }
};

// ---- indexed tables: index Int from 0 (the head is 0) -------------------------------------------

template <>
struct FunctorWithIndex<NonEmptyF> : FunctorWithIndexDefaults<NonEmptyF> {
  using Index = Int;
  // f(0, head), then the tail mapped lazily from index 1; every element deferred.
  template <class Fn, class A>
  static NonEmpty<IResultOf<Fn, Int, A>> imap(Fn f, const NonEmpty<A>& ne) {
    using U = IResultOf<Fn, Int, A>;
    Lazy<U> mh = Lazy<U>::defer([f, h = ne.lazyHead()]() mutable -> U { return f(Int{0}, elementArg<Fn, 1>(h)); });
    return NonEmpty<U>(std::move(mh), detail::with_index::imapFrom(std::move(f), 1, ne.tail()));
  }
};

// The list table applied to head : tail.
template <>
struct FoldableWithIndex<NonEmptyF> : FoldableWithIndexDefaults<NonEmptyF> {
  using Index = Int;
  template <class A>
  static List<std::pair<Int, A>> itoList(const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::itoList(Foldable<NonEmptyF>::toList(ne));
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::ifoldr(std::move(f), std::move(z), Foldable<NonEmptyF>::toList(ne));
  }
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::ifoldMap(std::move(f), Foldable<NonEmptyF>::toList(ne));
  }
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::ifoldMap_(std::move(f), Foldable<NonEmptyF>::toList(ne));
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::ifoldl(std::move(f), std::move(z), Foldable<NonEmptyF>::toList(ne));
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::ifoldr_(std::move(f), std::move(z), Foldable<NonEmptyF>::toList(ne));
  }
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const NonEmpty<A>& ne) {
    return FoldableWithIndex<ListF>::ifoldl_(std::move(f), std::move(z), Foldable<NonEmptyF>::toList(ne));
  }
};

// imap, then the actions sequenced from the head (the tail must be finite).
template <>
struct TraversableWithIndex<NonEmptyF> : TraversableWithIndexDefaults<NonEmptyF> {};

}  // namespace platform
