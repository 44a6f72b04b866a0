#pragma once
// Zippy<F, A>: a container of tag F seen through its Zip and Repeat tables, so that
// application, combination and the unit work position by position. For lists, application is
// zipWith and pure is the infinite repetition. Prints and reads as "Zippy {getZippy = x}".

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <platform/applicative.hpp>
#include <platform/classes.hpp>
#include <platform/read.hpp>
#include <platform/show.hpp>

#include "Data/Zipwide/Internal.hpp"

namespace Data::Zipwide::Internal {

// The container itself, as its only field; no cost to wrap or unwrap.
template <class F, class A>
struct Zippy {
  Applied<F, A> getZippy;
};

// The wrapped container.
template <class F, class A>
[[nodiscard]] const Applied<F, A>& getZippy(const Zippy<F, A>& z) {
  return z.getZippy;
}
// x wrapped, the tag taken from its type.
template <platform::HasTag FA>
[[nodiscard]] Zippy<TagOf<FA>, ArgOf<FA>> zippy(FA x) {
  return {std::move(x)};
}

template <class F>
struct ZippyF {
  template <class A>
  using apply = Zippy<F, A>;
};

// Compares as the wrapped containers do.
template <class F, class A>
bool operator==(const Zippy<F, A>& a, const Zippy<F, A>& b) {
  return platform::Eq<Applied<F, A>>::eq(a.getZippy, b.getZippy);
}

namespace detail {
template <class F, class A>
Zippy<F, A> wrapZippy(Applied<F, A> x) {
  return {std::move(x)};
}
template <class F, class FA>
auto rewrap(FA x) {
  return wrapZippy<F, ArgOf<FA>>(std::move(x));
}
struct ApplyFn {
  template <class Fn, class X>
  auto operator()(const Fn& f, const X& x) const {
    return f(x);
  }
};
}  // namespace detail

}  // namespace Data::Zipwide::Internal

namespace platform {

template <class F, class A>
struct Unapply<Data::Zipwide::Internal::Zippy<F, A>> {
  using tag = Data::Zipwide::Internal::ZippyF<F>;
  using arg = A;
};

// F's own fmap and <$ under the wrapper.
template <class F>
struct Functor<Data::Zipwide::Internal::ZippyF<F>> {
  template <class Fn, class A>
  static auto fmap(Fn f, const Data::Zipwide::Internal::Zippy<F, A>& z) {
    return Data::Zipwide::Internal::detail::rewrap<F>(Functor<F>::fmap(std::move(f), z.getZippy));
  }
  template <class B, class A>
  static auto replaceAll(const B& b, const Data::Zipwide::Internal::Zippy<F, A>& z) {
    return Data::Zipwide::Internal::detail::rewrap<F>(Functor<F>::replaceAll(b, z.getZippy));
  }
};

// Needs F's Zip table. Every slot is a zipWith: positions present on one side only are dropped.
template <class F>
struct Apply<Data::Zipwide::Internal::ZippyF<F>> : Functor<Data::Zipwide::Internal::ZippyF<F>> {
  template <class X, class Y>
  using Z = Data::Zipwide::Internal::Zippy<X, Y>;
  using ZipT = Data::Zipwide::Internal::Zip<F>;

  template <class Fn, class A>
  static auto apF(const Z<F, Fn>& fs, const Z<F, A>& xs) {
    return Data::Zipwide::Internal::detail::rewrap<F>(
        ZipT::zipWith(Data::Zipwide::Internal::detail::ApplyFn{}, fs.getZippy, xs.getZippy));
  }
  // zipWith ($) (fmap (const id) a) b
  template <class A, class B>
  static Z<F, B> seqRightF(const Z<F, A>& a, const Z<F, B>& b) {
    auto ids = ZipT::fmap([](const A&) { return [](const B& y) { return y; }; }, a.getZippy);
    return {ZipT::zipWith(Data::Zipwide::Internal::detail::ApplyFn{}, ids, b.getZippy)};
  }
  // zipWith ($) (fmap const a) b
  template <class A, class B>
  static Z<F, A> seqLeftF(const Z<F, A>& a, const Z<F, B>& b) {
    auto consts = ZipT::fmap([](const A& x) { return [x](const B&) { return x; }; }, a.getZippy);
    return {ZipT::zipWith(Data::Zipwide::Internal::detail::ApplyFn{}, consts, b.getZippy)};
  }
  template <class Fn, class A, class B>
  static auto liftF2(Fn f, const Z<F, A>& a, const Z<F, B>& b) {
    return Data::Zipwide::Internal::detail::rewrap<F>(ZipT::zipWith(std::move(f), a.getZippy, b.getZippy));
  }
};

// Needs F's Repeat table: pure is repeat, the rest zipWith.
template <class F>
struct Applicative<Data::Zipwide::Internal::ZippyF<F>> : Functor<Data::Zipwide::Internal::ZippyF<F>> {
  template <class X, class Y>
  using Z = Data::Zipwide::Internal::Zippy<X, Y>;
  using RepeatT = Data::Zipwide::Internal::Repeat<F>;

  // x at every position the container type can have (for lists, without end).
  template <class A>
  static Z<F, A> pure(A x) {
    return {RepeatT::repeat(x)};
  }
  template <class Fn, class A>
  static auto ap(const Z<F, Fn>& fs, const Z<F, A>& xs) {
    return Data::Zipwide::Internal::detail::rewrap<F>(
        RepeatT::zipWith(Data::Zipwide::Internal::detail::ApplyFn{}, fs.getZippy, xs.getZippy));
  }
  template <class Fn, class A, class B>
  static auto liftA2(Fn f, const Z<F, A>& a, const Z<F, B>& b) {
    return Data::Zipwide::Internal::detail::rewrap<F>(RepeatT::zipWith(std::move(f), a.getZippy, b.getZippy));
  }
  // zipWith ($) (id <$ a) b
  template <class A, class B>
  static Z<F, B> seqRight(const Z<F, A>& a, const Z<F, B>& b) {
    auto ids = RepeatT::replaceAll([](const B& y) { return y; }, a.getZippy);
    return {RepeatT::zipWith(Data::Zipwide::Internal::detail::ApplyFn{}, ids, b.getZippy)};
  }
  // zipWith const a b
  template <class A, class B>
  static Z<F, A> seqLeft(const Z<F, A>& a, const Z<F, B>& b) {
    return {RepeatT::zipWith([](const A& x, const B&) { return x; }, a.getZippy, b.getZippy)};
  }
};

// Needs F's Zip table and A's Semigroup: position by position. sconcat nests to the right and
// gives a single value unchanged; stimes repeats by doubling.
template <class F, class A>
struct Semigroup<Data::Zipwide::Internal::Zippy<F, A>> : SemigroupDefaults<Data::Zipwide::Internal::Zippy<F, A>> {
  using Z = Data::Zipwide::Internal::Zippy<F, A>;
  static Z sappend(const Z& a, const Z& b) {
    return {Data::Zipwide::Internal::Zip<F>::zipWith([](const A& x, const A& y) { return Semigroup<A>::sappend(x, y); },
                                                     a.getZippy, b.getZippy)};
  }
};

// Needs F's Repeat table and A's Monoid: mempty is repeat of A's mempty (for lists, without end).
template <class F, class A>
struct Monoid<Data::Zipwide::Internal::Zippy<F, A>> : Semigroup<Data::Zipwide::Internal::Zippy<F, A>> {
  using Z = Data::Zipwide::Internal::Zippy<F, A>;
  static Z mempty() { return {Data::Zipwide::Internal::Repeat<F>::repeat(Monoid<A>::mempty())}; }
  static Z mappend(const Z& a, const Z& b) {
    return {Data::Zipwide::Internal::Repeat<F>::zipWith([](const A& x, const A& y) { return Monoid<A>::mappend(x, y); },
                                                        a.getZippy, b.getZippy)};
  }
  // x1 `mappend` (x2 `mappend` (... `mappend` mempty)), folded from the right in a loop; the
  // list must be finite. For lists (and ZipList) the same result is read off the rows: cell i,
  // made when reached, is the platform's mconcat of the rows' i-th elements (from the right, one
  // buffer for strings and vectors), and the result ends where the shortest row does; so the
  // whole costs the rows' total length instead of one nested combination per row and position.
  static Z mconcat(const List<Z>& xs) {
    std::vector<Lazy<Z>> items;
    for (const List<Z>* p = &xs; !p->null(); p = &p->tail()) items.push_back(p->lazyHead());
    return fromItems(items);
  }
  // The same for the platform's mconcat of a std::vector.
  static Z mconcatVector(const std::vector<Z>& xs) {
    std::vector<Lazy<Z>> items;
    items.reserve(xs.size());
    for (const Z& x : xs) items.push_back(Lazy<Z>(x));
    return fromItems(items);
  }

 private:
  static Z fromItems(const std::vector<Lazy<Z>>& items) {
    if constexpr (std::is_same_v<F, ListF> || std::is_same_v<F, ZipListF>) {
      if (items.empty()) return mempty();
      std::vector<List<A>> rows;
      rows.reserve(items.size());
      for (const Lazy<Z>& z : items) {
        if constexpr (std::is_same_v<F, ListF>)
          rows.push_back(z.force().getZippy);
        else
          rows.push_back(z.force().getZippy.value);
      }
      List<A> out = pointwise(std::make_shared<const std::vector<List<A>>>(std::move(rows)));
      if constexpr (std::is_same_v<F, ListF>)
        return {out};
      else
        return {ZipList<A>{out}};
    } else {
      Z acc = mempty();
      for (auto it = items.rbegin(); it != items.rend(); ++it) acc = mappend(it->force(), acc);
      return acc;
    }
  }

  // The combinations of the rows' elements, position by position, while every row has one.
  static List<A> pointwise(std::shared_ptr<const std::vector<List<A>>> rows) {
    return List<A>::lazy([rows = std::move(rows)]() -> List<A> {
      std::vector<Lazy<A>> heads;
      auto rest = std::make_shared<std::vector<List<A>>>();
      heads.reserve(rows->size());
      rest->reserve(rows->size());
      for (const List<A>& r : *rows) {
        if (r.null()) return List<A>();
        heads.push_back(r.lazyHead());
        rest->push_back(r.tail());
      }
      Lazy<A> here = Lazy<A>::defer([heads = std::move(heads)]() -> A {
        std::vector<A> xs;
        xs.reserve(heads.size());
        for (const Lazy<A>& h : heads) xs.push_back(h.force());
        return platform::mconcat(xs);
      });
      return List<A>::cons(std::move(here), pointwise(std::move(rest)));
    });
  }
};

template <class F, class A>
struct Eq<Data::Zipwide::Internal::Zippy<F, A>> : EqDefaults<Data::Zipwide::Internal::Zippy<F, A>> {
  static bool eq(const Data::Zipwide::Internal::Zippy<F, A>& a, const Data::Zipwide::Internal::Zippy<F, A>& b) {
    return Eq<Applied<F, A>>::eq(a.getZippy, b.getZippy);
  }
};
template <class F, class A>
struct Ord<Data::Zipwide::Internal::Zippy<F, A>> : OrdDefaults<Data::Zipwide::Internal::Zippy<F, A>> {
  static Ordering compare(const Data::Zipwide::Internal::Zippy<F, A>& a,
                          const Data::Zipwide::Internal::Zippy<F, A>& b) {
    return Ord<Applied<F, A>>::compare(a.getZippy, b.getZippy);
  }
};

// "Zippy {getZippy = x}", x at precedence 0; in parentheses at precedence 11 and above.
template <class F, class A>
struct Show<Data::Zipwide::Internal::Zippy<F, A>> {
  static void showsPrec(int d, const Data::Zipwide::Internal::Zippy<F, A>& z, std::string& out) {
    showParen(d >= 11, out, [&] {
      out += "Zippy {getZippy = ";
      Show<Applied<F, A>>::showsPrec(0, z.getZippy, out);
      out += "}";
    });
  }
};

// Reads what Show writes, at precedence 11 or less or in any number of parentheses; the
// wrapped value is read at precedence 0.
template <class F, class A>
struct Read<Data::Zipwide::Internal::Zippy<F, A>> : ReadDefaults<Data::Zipwide::Internal::Zippy<F, A>> {
  using Z = Data::Zipwide::Internal::Zippy<F, A>;
  static ReadResults<Z> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readParenAt<Z>(d, s, pos, [&](std::size_t p, ReadResults<Z>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      if (prec > 11 || !detail::read::ident(s, p, "Zippy") || !detail::read::punct(s, p, "{") ||
          !detail::read::field(s, p, "getZippy"))
        return;
      for (auto& [x, after] : platform::readPrec<Applied<F, A>>(0, s, p)) {
        std::size_t q = after;
        if (detail::read::punct(s, q, "}")) out.emplace_back(Z{std::move(x)}, q);
      }
    });
  }
};

}  // namespace platform
