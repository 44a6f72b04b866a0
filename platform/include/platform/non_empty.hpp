#pragma once

// Non-empty lists: a deferred head and a lazy tail list.

#include <cstddef>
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

namespace platform {

template <class T>
class NonEmpty {
 public:
  using value_type = T;

  NonEmpty(Lazy<T> head, List<T> tail) : head_(std::move(head)), tail_(std::move(tail)) {}
  NonEmpty(const T& head, std::initializer_list<T> tail) : head_(head), tail_(tail) {}

  // Fatal error on an empty list.
  static NonEmpty fromList(const List<T>& xs) {
    if (xs.null()) error("NonEmpty.fromList: empty list");
    return NonEmpty(xs.lazyHead(), xs.tail());
  }

  const T& head() const { return head_.force(); }
  const Lazy<T>& lazyHead() const { return head_; }
  const List<T>& tail() const { return tail_; }
  List<T> toList() const { return List<T>::cons(head_, tail_); }
  Int length() const { return 1 + platform::length(tail_); }

  // The head and every tail element f(x), each deferred; the tail is mapped on demand.
  template <class F>
  auto fmap(F f) const -> NonEmpty<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    Lazy<T> h = head_;
    Lazy<U> mh = Lazy<U>::defer([f, h]() mutable -> U { return f(h.force()); });
    return NonEmpty<U>(std::move(mh), platform::map(std::move(f), tail_));
  }

  friend bool operator==(const NonEmpty& a, const NonEmpty& b) {
    return Eq<T>::eq(a.head(), b.head()) && a.tail_ == b.tail_;
  }

 private:
  Lazy<T> head_;
  List<T> tail_;
};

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

template <class T>
struct NFData<NonEmpty<T>> {
  static void rnf(const NonEmpty<T>& ne) {
    NFData<T>::rnf(ne.head());
    for (const T& x : ne.tail()) NFData<T>::rnf(x);
  }
};

// ---- interface tables ---------------------------------------------------------------------------

struct NonEmptyF {
  template <class A>
  using apply = NonEmpty<A>;
};
template <class A>
struct Unapply<NonEmpty<A>> {
  using tag = NonEmptyF;
  using arg = A;
};

template <>
struct Functor<NonEmptyF> : FunctorDefaults<NonEmptyF> {
  template <class Fn, class A>
  static NonEmpty<ResultOf<Fn, A>> fmap(Fn f, const NonEmpty<A>& ne) {
    return ne.fmap(std::move(f));
  }
};

template <>
struct Foldable<NonEmptyF> : FoldableDefaults<NonEmptyF> {
  template <class A>
  static List<A> toList(const NonEmpty<A>& ne) {
    return ne.toList();
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const NonEmpty<A>& ne) {
    return platform::foldr<A, B>(std::move(f), std::move(z), ne.toList());
  }
  template <class A>
  static Int length(const NonEmpty<A>& ne) {
    return ne.length();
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
    auto gathered = traversabledetail::effectsInOrder<A>(f, [&ne](auto visit) {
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

}  // namespace platform
