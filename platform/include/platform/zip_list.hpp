// ZipList<A>: a list whose Applicative combines position by position (zipWith), where the
// list's own Applicative gives every combination.
#pragma once

#include <compare>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"

namespace platform {

template <class A>
struct ZipList {
  List<A> value;
  friend bool operator==(const ZipList&, const ZipList&) = default;
  friend auto operator<=>(const ZipList&, const ZipList&) = default;
};

// The wrapped list.
template <class A>
[[nodiscard]] const List<A>& getZipList(const ZipList<A>& z) {
  return z.value;
}
template <class A>
[[nodiscard]] ZipList<A> zipList(List<A> xs) {
  return {std::move(xs)};
}

struct ZipListF {
  template <class A>
  using apply = ZipList<A>;
};
template <class A>
struct Unapply<ZipList<A>> {
  using tag = ZipListF;
  using arg = A;
};

// The list's tables on the wrapped list.
template <>
struct Functor<ZipListF> : FunctorDefaults<ZipListF> {
  template <class Fn, class A>
  static ZipList<ResultOf<Fn, A>> fmap(Fn f, const ZipList<A>& z) {
    return {platform::map(std::move(f), z.value)};
  }
};

template <>
struct Foldable<ZipListF> : FoldableDefaults<ZipListF> {
  template <class A>
  static List<A> toList(const ZipList<A>& z) {
    return z.value;
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const ZipList<A>& xs) {
    return platform::foldr<A, B>(std::move(f), std::move(z), xs.value);
  }
};

// pure x is x at every position (an infinite list, its cells made when reached); liftA2 zips,
// so the result has the length of the shorter argument.
template <>
struct Applicative<ZipListF> : ApplicativeDefaults<ZipListF> {
  template <class A>
  static ZipList<A> pure(A x) {
    return {platform::repeat<A>(Lazy<A>(std::move(x)))};
  }
  template <class Fn, class A, class B>
  static ZipList<ResultOf<Fn, A, B>> liftA2(Fn f, const ZipList<A>& a, const ZipList<B>& b) {
    return {platform::zipWith(std::move(f), a.value, b.value)};
  }
};

namespace detail::zip_list {
// Position by position: the vector of the lists' heads, while every list has one. The heads are
// evaluated when the vector is first used.
template <class B>
List<std::vector<B>> transpose(std::vector<List<B>> lists) {
  using V = std::vector<B>;
  return List<V>::lazy([lists = std::move(lists)]() -> List<V> {
    std::vector<Lazy<B>> heads;
    std::vector<List<B>> tails;
    heads.reserve(lists.size());
    tails.reserve(lists.size());
    for (const auto& l : lists) {
      if (l.null()) return List<V>();
      heads.push_back(l.lazyHead());
      tails.push_back(l.tail());
    }
    return List<V>::cons(Lazy<V>::defer([heads = std::move(heads)]() -> V {
                           V v;
                           v.reserve(heads.size());
                           for (const auto& h : heads) v.push_back(h.force());
                           return v;
                         }),
                         transpose(std::move(tails)));
  });
}
}  // namespace detail::zip_list

// The effects' lists walked side by side with one cursor each: a cell of the result costs one
// step of every list, with no chain of zips as deep as the number of effects. No effects give
// the empty vector at every position.
template <>
struct SequenceVector<ZipListF> {
  template <class B>
  static ZipList<std::vector<B>> run(std::vector<ZipList<B>> effects) {
    if (effects.empty()) return Applicative<ZipListF>::pure(std::vector<B>());
    std::vector<List<B>> lists;
    lists.reserve(effects.size());
    for (auto& e : effects) lists.push_back(std::move(e.value));
    return {detail::zip_list::transpose(std::move(lists))};
  }
};

template <>
struct Traversable<ZipListF> : TraversableDefaults<ZipListF> {
  template <class Fn, class A>
  static auto traverse(Fn f, const ZipList<A>& z) {
    using GB = ResultOf<Fn, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const List<B>& l) { return ZipList<B>{l}; },
                                    Traversable<ListF>::traverse(std::move(f), z.value));
  }
};

// "ZipList [a,b]", in parentheses above precedence 10.
template <class A>
struct Show<ZipList<A>> {
  static void showsPrec(int d, const ZipList<A>& z, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "ZipList ";
      Show<List<A>>::showsPrec(11, z.value, out);
    });
  }
};

template <class A>
struct NFData<ZipList<A>> {
  static void rnf(const ZipList<A>& z) { NFData<List<A>>::rnf(z.value); }
};

// ---- indexed tables: index Int from 0, the list's tables on the wrapped list -----------------

template <>
struct FunctorWithIndex<ZipListF> : FunctorWithIndexDefaults<ZipListF> {
  using Index = Int;
  template <class Fn, class A>
  static ZipList<IResultOf<Fn, Int, A>> imap(Fn f, const ZipList<A>& z) {
    return {FunctorWithIndex<ListF>::imap(std::move(f), z.value)};
  }
};

template <>
struct FoldableWithIndex<ZipListF> : FoldableWithIndexDefaults<ZipListF> {
  using Index = Int;
  template <class A>
  static List<std::pair<Int, A>> itoList(const ZipList<A>& z) {
    return FoldableWithIndex<ListF>::itoList(z.value);
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const ZipList<A>& xs) {
    return FoldableWithIndex<ListF>::ifoldr(std::move(f), std::move(z), xs.value);
  }
  template <class Fn, class A>
  static auto ifoldMap(Fn f, const ZipList<A>& xs) {
    return FoldableWithIndex<ListF>::ifoldMap(std::move(f), xs.value);
  }
  template <class Fn, class A>
  static auto ifoldMap_(Fn f, const ZipList<A>& xs) {
    return FoldableWithIndex<ListF>::ifoldMap_(std::move(f), xs.value);
  }
  template <class Fn, class B, class A>
  static B ifoldl(Fn f, B z, const ZipList<A>& xs) {
    return FoldableWithIndex<ListF>::ifoldl(std::move(f), std::move(z), xs.value);
  }
  template <class Fn, class B, class A>
  static B ifoldr_(Fn f, B z, const ZipList<A>& xs) {
    return FoldableWithIndex<ListF>::ifoldr_(std::move(f), std::move(z), xs.value);
  }
  template <class Fn, class B, class A>
  static B ifoldl_(Fn f, B z, const ZipList<A>& xs) {
    return FoldableWithIndex<ListF>::ifoldl_(std::move(f), std::move(z), xs.value);
  }
};

template <>
struct TraversableWithIndex<ZipListF> : TraversableWithIndexDefaults<ZipListF> {
  template <class Fn, class A>
  static auto itraverse(Fn f, const ZipList<A>& z) {
    using GB = IResultOf<Fn, Int, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const List<B>& l) { return ZipList<B>{l}; },
                                    TraversableWithIndex<ListF>::itraverse(std::move(f), z.value));
  }
};

}  // namespace platform
