#pragma once
// Alignment and zipping of containers: the interfaces (tables over container tags), their
// default bodies, the tables of lists, non-empty lists and optional values, and the free
// functions built on them (salign, the padding zips).
//
// Conventions. A table is a specialisation of an interface template for a container tag
// (platform::ListF, MaybeF, NonEmptyF); superclasses are its base classes in slot order and an
// operation it does not give comes from the *Defaults base of the interface. A container type
// without a table stops the compile with "no <Interface> table for this container type".
// Free functions find the table from their container arguments; `nil`, `repeat` and `irepeat`
// take the tag explicitly (`nil<ListF, Int>()`, `repeat<MaybeF>(v)`).
//
// Laziness. List cells and elements are deferred: alignments and zips of lists build their
// cells when the consumer reaches them and never evaluate elements; combined values f(...) are
// deferred per position and computed at most once. Optional values and pairs hold their
// contents evaluated (the platform's convention), so the Maybe tables compute when called and
// a combining function receives evaluated arguments.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <platform/classes.hpp>
#include <platform/function.hpp>
#include <platform/functor.hpp>
#include <platform/identity.hpp>
#include <platform/lazy.hpp>
#include <platform/list.hpp>
#include <platform/non_empty.hpp>
#include <platform/proxy.hpp>
#include <platform/tagged.hpp>
#include <platform/these.hpp>
#include <platform/types.hpp>
#include <platform/with_index.hpp>
#include <platform/zip_list.hpp>

namespace Data::Zipwide::Internal {

using platform::Applied;
using platform::ArgOf;
using platform::Int;
using platform::Lazy;
using platform::List;
using platform::ListF;
using platform::MaybeF;
using platform::NonEmpty;
using platform::NonEmptyF;
using platform::These;
using platform::Unit;

namespace detail {
// The tag of a type that is no container of the platform's (std::vector<int>, ...): the
// interfaces have no table for it, so their own "no ... table" message stops the compile.
struct NoContainerTag {};
template <class T>
struct TagOrNone {
  using type = NoContainerTag;
};
template <class T>
requires requires { typename platform::Unapply<std::decay_t<T>>::tag; }
struct TagOrNone<T> {
  using type = platform::TagOf<T>;
};
}  // namespace detail

// The container tag of T (platform::TagOf), or detail::NoContainerTag for a type without one.
template <class T>
using TagOf = typename detail::TagOrNone<T>::type;

// Raises the fatal error "Data.Align: internal error: <s>" with the call-site record of this
// module (for conditions that a correct implementation never reaches).
[[noreturn]] void oops(const std::string& s);

namespace detail {

template <class F>
inline constexpr bool noTable = false;

// The constructors and case analysis of These, in one place.
template <class A, class B>
These<A, B> mkThis(Lazy<A> a) {
  return These<A, B>::This(std::move(a));
}
template <class A, class B>
These<A, B> mkThat(Lazy<B> b) {
  return These<A, B>::That(std::move(b));
}
template <class A, class B>
These<A, B> mkThese(Lazy<A> a, Lazy<B> b) {
  return These<A, B>::MkThese(std::move(a), std::move(b));
}
// onThis(Lazy<A>), onThat(Lazy<B>), onThese(Lazy<A>, Lazy<B>); the fields are not evaluated.
template <class A, class B, class F1, class F2, class F3>
decltype(auto) caseThese(const These<A, B>& t, F1&& onThis, F2&& onThat, F3&& onThese) {
  switch (t.con()) {
    case platform::TheseCon::This: return onThis(t.lazyHere());
    case platform::TheseCon::That: return onThat(t.lazyThere());
    default: return onThese(t.lazyHere(), t.lazyThere());
  }
}

template <class FA, class FB>
struct SameTag {
  static_assert(std::is_same_v<TagOf<FA>, TagOf<FB>>, "both containers must be of the same container type");
  using type = TagOf<FA>;
};
template <class FA, class FB>
using TagOfBoth = typename SameTag<FA, FB>::type;

// Maps f over the deferred elements of xs, f(Lazy<A>) -> U, cell by cell on demand; the
// results are built at once when the cell is made (f must not evaluate its argument).
template <class U, class A, class Fn>
List<U> mapCells(std::shared_ptr<Fn> f, List<A> xs) {
  return List<U>::lazy([f, xs = std::move(xs)]() -> List<U> {
    if (xs.null()) return List<U>();
    return List<U>::cons(Lazy<U>((*f)(xs.lazyHead())), mapCells<U>(f, xs.tail()));
  });
}

// The elements of xs with their positions from i: cell k holds the deferred g(i + k, x).
template <class U, class A, class Fn>
List<U> imapFrom(std::shared_ptr<Fn> g, Int i, List<A> xs) {
  return List<U>::lazy([g, i, xs = std::move(xs)]() -> List<U> {
    if (xs.null()) return List<U>();
    Lazy<A> x = xs.lazyHead();
    return List<U>::cons(Lazy<U>::defer([g, i, x]() -> U { return (*g)(i, platform::elementArg<Fn, 1>(x)); }),
                         imapFrom<U>(g, i + 1, xs.tail()));
  });
}

// g(i), g(i + 1), ...; one shared g, each cell made when reached (no list of copies of g and
// no cycle of owning references).
template <class U, class Fn>
List<U> counting(std::shared_ptr<Fn> g, Int i) {
  return List<U>::cons(Lazy<U>::defer([g, i]() -> U { return (*g)(i); }),
                       List<U>::lazy([g, i] { return counting<U>(g, i + 1); }));
}

template <class A, class B>
List<These<A, B>> alignLists(List<A> xs, List<B> ys) {
  using T = These<A, B>;
  return List<T>::lazy([xs = std::move(xs), ys = std::move(ys)]() -> List<T> {
    if (ys.null()) {
      auto wrap = std::make_shared<T (*)(Lazy<A>)>(+[](Lazy<A> a) { return mkThis<A, B>(std::move(a)); });
      return mapCells<T>(wrap, xs);
    }
    if (xs.null()) {
      auto wrap = std::make_shared<T (*)(Lazy<B>)>(+[](Lazy<B> b) { return mkThat<A, B>(std::move(b)); });
      return mapCells<T>(wrap, ys);
    }
    return List<T>::cons(Lazy<T>(mkThese<A, B>(xs.lazyHead(), ys.lazyHead())), alignLists(xs.tail(), ys.tail()));
  });
}

// The pairs of xs split into two lists; the unzip of the tail is one deferred value shared by
// both tails. When a cell is made the input cell and its pair are evaluated.
template <class A, class B>
std::pair<List<A>, List<B>> unzipPairs(const List<std::pair<A, B>>& ps) {
  if (ps.null()) return {List<A>(), List<B>()};
  const std::pair<A, B>& p = ps.head();
  auto rest = Lazy<std::pair<List<A>, List<B>>>::defer([t = ps.tail()] { return unzipPairs(t); });
  return {List<A>::cons(p.first, List<A>::lazy([rest] { return rest.force().first; })),
          List<B>::cons(p.second, List<B>::lazy([rest] { return rest.force().second; }))};
}

// The same with g applied to each element once (when its cell is made).
template <class A, class B, class C, class G>
std::pair<List<A>, List<B>> unzipListWith(std::shared_ptr<G> g, const List<C>& xs) {
  if (xs.null()) return {List<A>(), List<B>()};
  std::pair<A, B> p = (*g)(xs.head());
  auto rest = Lazy<std::pair<List<A>, List<B>>>::defer([g, t = xs.tail()] { return unzipListWith<A, B>(g, t); });
  return {List<A>::cons(std::move(p.first), List<A>::lazy([rest] { return rest.force().first; })),
          List<B>::cons(std::move(p.second), List<B>::lazy([rest] { return rest.force().second; }))};
}

template <class P>
struct PairTypes;
template <class A, class B>
struct PairTypes<std::pair<A, B>> {
  using first = typename platform::detail::LazyValue<A>::type;
  using second = typename platform::detail::LazyValue<B>::type;
};

// An optional deferred value evaluated: nothing, or the value.
template <class A>
std::optional<A> settle(const std::optional<Lazy<A>>& o) {
  if (!o) return std::nullopt;
  return o->force();
}
template <class X>
const X& settle(const X& x) {
  return x;
}
// k's argument N for an optional deferred value: as it is when k takes std::optional<Lazy<A>>
// there, else evaluated.
template <class K, std::size_t N, class A>
auto optionalArg(const std::optional<Lazy<A>>& o) {
  if constexpr (platform::wantsLazyArg<K, N>)
    return o;
  else
    return settle(o);
}

// Component K of a pair, evaluated (a deferred component is forced).
template <std::size_t K, class P>
const auto& component(const P& p) {
  const auto& c = std::get<K>(p);
  if constexpr (platform::detail::deferred_args::IsLazy<std::decay_t<decltype(c)>>::value)
    return c.force();
  else
    return c;
}
// Component K of a pair, kept deferred: the stored Lazy itself, or a deferred projection.
template <std::size_t K, class P>
auto lazyComponent(const Lazy<P>& p) {
  using C = std::tuple_element_t<K, P>;
  using X = typename platform::detail::LazyValue<C>::type;
  if constexpr (platform::detail::deferred_args::IsLazy<C>::value) {
    if (p.isEvaluated()) return std::get<K>(p.force());
  }
  return Lazy<X>::defer([p]() -> X { return component<K>(p.force()); });
}
// g's argument N for component K of the deferred pair p: deferred (the pair examined only when
// g uses it) when g takes a Lazy there, else the component evaluated.
template <class G, std::size_t N, std::size_t K, class P>
decltype(auto) pairArg(const Lazy<P>& p) {
  if constexpr (platform::wantsLazyArg<G, N>)
    return lazyComponent<K>(p);
  else
    return component<K>(p.force());
}

}  // namespace detail

// ---- The interfaces --------------------------------------------------------------------------
// Slots, superclasses first:
//   Zipwide f:  Functor f; align; alignWith        Align f:   Zipwide f; nil
//   Unalign f:  Zipwide f; unalign; unalignWith    Zip f:     Zipwide f; zip; zipWith
//   Repeat f:   Zip f; repeat                      Unzip f:   Zip f; unzipWith; unzip
// A table gives at least one operation of each pair (align/alignWith, unalign/unalignWith,
// zip/zipWith, unzip/unzipWith); the other comes from the defaults below.

// align / alignWith: every position of either container, as These.
template <class F>
struct Zipwide {
  static_assert(detail::noTable<F>, "no Zipwide table for this container type");
};
// nil: the container with no position, the unit of align.
template <class F>
struct Align {
  static_assert(detail::noTable<F>, "no Align table for this container type");
};
// unalign / unalignWith: a container of These split into its left and right sides.
template <class F>
struct Unalign {
  static_assert(detail::noTable<F>, "no Unalign table for this container type");
};
// zip / zipWith: the positions both containers have.
template <class F>
struct Zip {
  static_assert(detail::noTable<F>, "no Zip table for this container type");
};
// repeat: one value at every position the container type can have.
template <class F>
struct Repeat {
  static_assert(detail::noTable<F>, "no Repeat table for this container type");
};
// unzip / unzipWith: a container of pairs split into two containers of the same shape.
template <class F>
struct Unzip {
  static_assert(detail::noTable<F>, "no Unzip table for this container type");
};

// Indexed forms (the index type is the FunctorWithIndex table's Index):
//   ZipwideWithIndex f: FunctorWithIndex f; Zipwide f; ialignWith
//   ZipWithIndex f:     ZipwideWithIndex f; Zip f; izipWith
//   RepeatWithIndex f:  ZipWithIndex f; Repeat f; irepeat
// ialignWith: alignWith with each position's index.
template <class F>
struct ZipwideWithIndex {
  static_assert(detail::noTable<F>, "no ZipwideWithIndex table for this container type");
};
// izipWith: zipWith with each position's index.
template <class F>
struct ZipWithIndex {
  static_assert(detail::noTable<F>, "no ZipWithIndex table for this container type");
};
// irepeat: g(i) at every index i.
template <class F>
struct RepeatWithIndex {
  static_assert(detail::noTable<F>, "no RepeatWithIndex table for this container type");
};

template <class F>
struct ZipwideDefaults {
  // align a b = alignWith id a b
  template <class FA, class FB>
  static auto align(const FA& a, const FB& b) {
    using T = These<ArgOf<FA>, ArgOf<FB>>;
    return Zipwide<F>::alignWith([](const T& t) { return t; }, a, b);
  }
  // alignWith g a b = fmap g (align a b)
  template <class G, class FA, class FB>
  static auto alignWith(G g, const FA& a, const FB& b) {
    return Zipwide<F>::fmap(std::move(g), Zipwide<F>::align(a, b));
  }
};

template <class F>
struct UnalignDefaults {
  // unalign x = unalignWith id x
  template <class FT>
  static auto unalign(const FT& x) {
    using T = ArgOf<FT>;
    return Unalign<F>::unalignWith([](const T& t) { return t; }, x);
  }
  // unalignWith g x = unalign (fmap g x)
  template <class G, class FC>
  static auto unalignWith(G g, const FC& x) {
    return Unalign<F>::unalign(Unalign<F>::fmap(std::move(g), x));
  }
};

template <class F>
struct ZipDefaults {
  // zip a b = zipWith (,) a b
  template <class FA, class FB>
  static auto zip(const FA& a, const FB& b) {
    using A = ArgOf<FA>;
    using B = ArgOf<FB>;
    return Zip<F>::zipWith([](const A& x, const B& y) { return std::pair<A, B>(x, y); }, a, b);
  }
  // zipWith g a b = fmap (\p -> g (fst p) (snd p)) (zip a b)
  template <class G, class FA, class FB>
  static auto zipWith(G g, const FA& a, const FB& b) {
    using P = std::pair<ArgOf<FA>, ArgOf<FB>>;
    return Zip<F>::fmap([g = std::move(g)](const P& p) { return g(p.first, p.second); }, Zip<F>::zip(a, b));
  }
};

template <class F>
struct UnzipDefaults {
  // unzip x = unzipWith id x
  template <class FP>
  static auto unzip(const FP& x) {
    using P = ArgOf<FP>;
    return Unzip<F>::unzipWith([](const P& p) { return p; }, x);
  }
  // unzipWith g x = unzip (fmap g x)
  template <class G, class FC>
  static auto unzipWith(G g, const FC& x) {
    return Unzip<F>::unzip(Unzip<F>::fmap(std::move(g), x));
  }
};

template <class F>
struct ZipwideWithIndexDefaults {
  // ialignWith g a b = imap g (align a b)
  template <class G, class FA, class FB>
  static auto ialignWith(G g, const FA& a, const FB& b) {
    return ZipwideWithIndex<F>::imap(std::move(g), ZipwideWithIndex<F>::align(a, b));
  }
};

template <class F>
struct ZipWithIndexDefaults {
  // izipWith g a b = imap (\i p -> g i (fst p) (snd p)) (zip a b); the components are passed as
  // deferred projections of p to a g that takes them deferred, so p is examined only when g uses one.
  template <class G, class FA, class FB>
  static auto izipWith(G g, const FA& a, const FB& b) {
    using I = typename ZipWithIndex<F>::Index;
    auto zipped = ZipWithIndex<F>::zip(a, b);
    using P = ArgOf<decltype(zipped)>;
    return ZipWithIndex<F>::imap(
        [g = std::move(g)](const I& i, const Lazy<P>& p) {
          return g(i, detail::pairArg<G, 1, 0>(p), detail::pairArg<G, 2, 1>(p));
        },
        zipped);
  }
};

template <class F>
struct RepeatWithIndexDefaults {
  // irepeat g = imap (\i h -> h i) (repeat g)
  template <class G>
  static auto irepeat(G g) {
    using I = typename RepeatWithIndex<F>::Index;
    return RepeatWithIndex<F>::imap([](const I& i, const G& h) { return h(i); }, RepeatWithIndex<F>::repeat(g));
  }
};

// unzipDefault<F>(x): unzip through F's Functor table alone. Both components are deferred;
// each is one mapping over x, made when first used.
template <class F, class FP>
[[nodiscard]] auto unzipDefault(const FP& x) {
  using P = ArgOf<FP>;
  using A = typename detail::PairTypes<P>::first;
  using B = typename detail::PairTypes<P>::second;
  using FA = Applied<F, A>;
  using FB = Applied<F, B>;
  return std::pair<Lazy<FA>, Lazy<FB>>(
      Lazy<FA>::defer([x]() -> FA { return platform::Functor<F>::fmap([](const P& p) { return p.first; }, x); }),
      Lazy<FB>::defer([x]() -> FB { return platform::Functor<F>::fmap([](const P& p) { return p.second; }, x); }));
}

// ---- Free functions --------------------------------------------------------------------------
// Each calls the table of its arguments' container type; what is evaluated, and when, is the
// table's (see the Laziness note at the top and the comments at each table). The two containers
// of a binary operation must have the same container type (a compile error otherwise).

// Every position of a or b: This (a only), That (b only), These (both, a's value first).
template <class FA, class FB>
[[nodiscard]] auto align(const FA& a, const FB& b) {
  return Zipwide<detail::TagOfBoth<FA, FB>>::align(a, b);
}
// align a b with g applied at every position.
template <class G, class FA, class FB>
[[nodiscard]] auto alignWith(G g, const FA& a, const FB& b) {
  return Zipwide<detail::TagOfBoth<FA, FB>>::alignWith(std::move(g), a, b);
}
// The empty container of tag F with elements A.
template <class F, class A>
[[nodiscard]] Applied<F, A> nil() {
  return Align<F>::template nil<A>();
}
// Splits the These values of x: the left values at their positions, then the right values.
template <class FT>
[[nodiscard]] auto unalign(const FT& x) {
  return Unalign<TagOf<FT>>::unalign(x);
}
// unalign of g applied at every position (g gives These values).
template <class G, class FC>
[[nodiscard]] auto unalignWith(G g, const FC& x) {
  return Unalign<TagOf<FC>>::unalignWith(std::move(g), x);
}
// The positions both a and b have, as pairs (a's value first).
template <class FA, class FB>
[[nodiscard]] auto zip(const FA& a, const FB& b) {
  return Zip<detail::TagOfBoth<FA, FB>>::zip(a, b);
}
// zip a b with g(a's value, b's value) at every position.
template <class G, class FA, class FB>
[[nodiscard]] auto zipWith(G g, const FA& a, const FB& b) {
  return Zip<detail::TagOfBoth<FA, FB>>::zipWith(std::move(g), a, b);
}
// v at every position the container type can have.
template <class F, class V>
[[nodiscard]] auto repeat(const V& v) {
  return Repeat<F>::repeat(v);
}
// The first components and the second components of the pairs of x.
template <class FP>
[[nodiscard]] auto unzip(const FP& x) {
  return Unzip<TagOf<FP>>::unzip(x);
}
// unzip of g applied at every position (g gives pairs).
template <class G, class FC>
[[nodiscard]] auto unzipWith(G g, const FC& x) {
  return Unzip<TagOf<FC>>::unzipWith(std::move(g), x);
}

// alignWith with the position's index passed first: g(i, These).
template <class G, class FA, class FB>
[[nodiscard]] auto ialignWith(G g, const FA& a, const FB& b) {
  return ZipwideWithIndex<detail::TagOfBoth<FA, FB>>::ialignWith(std::move(g), a, b);
}
// zipWith with the position's index passed first: g(i, a, b).
template <class G, class FA, class FB>
[[nodiscard]] auto izipWith(G g, const FA& a, const FB& b) {
  return ZipWithIndex<detail::TagOfBoth<FA, FB>>::izipWith(std::move(g), a, b);
}
// g(i) at every position i the container type can have.
template <class F, class G>
[[nodiscard]] auto irepeat(G g) {
  return RepeatWithIndex<F>::irepeat(std::move(g));
}

// ---- Lists -----------------------------------------------------------------------------------

template <>
struct Zipwide<ListF> : platform::Functor<ListF>, ZipwideDefaults<ListF> {
  // Cells on demand: ys is examined first; when it ends the rest is This over xs, when xs ends
  // the rest is That over ys. Elements are never evaluated.
  template <class A, class B>
  static List<These<A, B>> align(const List<A>& xs, const List<B>& ys) {
    return detail::alignLists(xs, ys);
  }
};

template <>
struct Align<ListF> : Zipwide<ListF> {
  template <class A>
  static List<A> nil() {
    return List<A>();
  }
};

template <>
struct Zip<ListF> : Zipwide<ListF>, ZipDefaults<ListF> {
  // On demand; xs first (an empty xs leaves ys unexamined); the shorter length.
  template <class A, class B>
  static List<std::pair<A, B>> zip(const List<A>& xs, const List<B>& ys) {
    return platform::zip(xs, ys);
  }
  template <class G, class A, class B>
  static auto zipWith(G g, const List<A>& xs, const List<B>& ys) {
    return platform::zipWith(std::move(g), xs, ys);
  }
};

template <>
struct Repeat<ListF> : Zip<ListF> {
  // The infinite list of v; each cell is made when reached.
  template <class V>
  static List<V> repeat(const V& v) {
    return platform::repeat(Lazy<V>(v));
  }
};

template <>
struct Unzip<ListF> : Zip<ListF>, UnzipDefaults<ListF> {
  // Evaluates the first cell and its element now; each further cell when either result list
  // reaches it, once for both.
  template <class G, class C>
  static auto unzipWith(G g, const List<C>& xs) {
    using P = platform::ResultOf<G, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    return detail::unzipListWith<A, B>(std::make_shared<G>(std::move(g)), xs);
  }
  template <class A, class B>
  static std::pair<List<A>, List<B>> unzip(const List<std::pair<A, B>>& xs) {
    return detail::unzipPairs(xs);
  }
};

template <>
struct ZipwideWithIndex<ListF> : platform::FunctorWithIndex<ListF>, Zipwide<ListF>, ZipwideWithIndexDefaults<ListF> {
  // Cell k holds the deferred g(k, t), t the alignment's k-th These value.
  template <class G, class A, class B>
  static auto ialignWith(G g, const List<A>& xs, const List<B>& ys) {
    using T = These<A, B>;
    using C = platform::IResultOf<G, Int, T>;
    return detail::imapFrom<C>(std::make_shared<G>(std::move(g)), 0, detail::alignLists(xs, ys));
  }
};

template <>
struct ZipWithIndex<ListF> : ZipwideWithIndex<ListF>, Zip<ListF>, ZipWithIndexDefaults<ListF> {};

template <>
struct RepeatWithIndex<ListF> : ZipWithIndex<ListF>, Repeat<ListF> {
  // g(0), g(1), ...: one shared g, cells made when reached.
  template <class G>
  static auto irepeat(G g) {
    using C = platform::IResultOf<G, Int>;
    return detail::counting<C>(std::make_shared<G>(std::move(g)), 0);
  }
};

// ---- Non-empty lists -------------------------------------------------------------------------

template <>
struct Zipwide<NonEmptyF> : platform::Functor<NonEmptyF>, ZipwideDefaults<NonEmptyF> {
  // These of the heads, then the list alignment of the tails (deferred).
  template <class A, class B>
  static NonEmpty<These<A, B>> align(const NonEmpty<A>& x, const NonEmpty<B>& y) {
    return NonEmpty<These<A, B>>(Lazy<These<A, B>>(detail::mkThese<A, B>(x.lazyHead(), y.lazyHead())),
                                 detail::alignLists(x.tail(), y.tail()));
  }
  template <class G, class A, class B>
  static auto alignWith(G g, const NonEmpty<A>& x, const NonEmpty<B>& y) {
    using T = These<A, B>;
    using C = platform::ResultOf<G, T>;
    NonEmpty<T> al = align(x, y);
    Lazy<C> h = Lazy<C>::defer([g, t = al.lazyHead()]() -> C { return g(t.force()); });
    return NonEmpty<C>(std::move(h), platform::map(std::move(g), al.tail()));
  }
};

template <>
struct Zip<NonEmptyF> : Zipwide<NonEmptyF>, ZipDefaults<NonEmptyF> {
  // The heads combined (deferred), then the list zip of the tails.
  template <class G, class A, class B>
  static auto zipWith(G g, const NonEmpty<A>& x, const NonEmpty<B>& y) {
    return platform::zipWith(std::move(g), x, y);
  }
};

template <>
struct Repeat<NonEmptyF> : Zip<NonEmptyF> {
  // v as the head, then the infinite list of v.
  template <class V>
  static NonEmpty<V> repeat(const V& v) {
    return NonEmpty<V>::repeat(Lazy<V>(v));
  }
};

template <>
struct Unzip<NonEmptyF> : Zip<NonEmptyF>, UnzipDefaults<NonEmptyF> {
  // Four deferred parts; nothing of x is evaluated until a part is used.
  template <class A, class B>
  static std::pair<NonEmpty<A>, NonEmpty<B>> unzip(const NonEmpty<std::pair<A, B>>& x) {
    using P = std::pair<A, B>;
    Lazy<P> p = x.lazyHead();
    return {NonEmpty<A>(Lazy<A>::defer([p]() -> A { return p.force().first; }),
                        platform::map([](const P& q) { return q.first; }, x.tail())),
            NonEmpty<B>(Lazy<B>::defer([p]() -> B { return p.force().second; }),
                        platform::map([](const P& q) { return q.second; }, x.tail()))};
  }
  // g x for the head and the mapped tail are each computed once and shared by both results.
  template <class G, class C>
  static auto unzipWith(G g, const NonEmpty<C>& x) {
    using P = platform::ResultOf<G, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    Lazy<P> h = Lazy<P>::defer([g, c = x.lazyHead()]() -> P { return g(c.force()); });
    List<P> t = platform::map(std::move(g), x.tail());
    return std::pair<NonEmpty<A>, NonEmpty<B>>(NonEmpty<A>(Lazy<A>::defer([h]() -> A { return h.force().first; }),
                                                           platform::map([](const P& q) { return q.first; }, t)),
                                               NonEmpty<B>(Lazy<B>::defer([h]() -> B { return h.force().second; }),
                                                           platform::map([](const P& q) { return q.second; }, t)));
  }
};

template <>
struct ZipwideWithIndex<NonEmptyF>
    : platform::FunctorWithIndex<NonEmptyF>, Zipwide<NonEmptyF>, ZipwideWithIndexDefaults<NonEmptyF> {
  // Head g(0, These a b); the tail's alignment from index 1. All deferred.
  template <class G, class A, class B>
  static auto ialignWith(G g, const NonEmpty<A>& x, const NonEmpty<B>& y) {
    using T = These<A, B>;
    using C = platform::IResultOf<G, Int, T>;
    NonEmpty<T> al = Zipwide<NonEmptyF>::align(x, y);
    auto shared = std::make_shared<G>(std::move(g));
    Lazy<C> h = Lazy<C>::defer([shared, t = al.lazyHead()]() -> C { return (*shared)(Int{0}, t.force()); });
    return NonEmpty<C>(std::move(h), detail::imapFrom<C>(shared, 1, al.tail()));
  }
};

template <>
struct ZipWithIndex<NonEmptyF> : ZipwideWithIndex<NonEmptyF>, Zip<NonEmptyF>, ZipWithIndexDefaults<NonEmptyF> {
  // Head g(0, a, b); the tails zipped from index 1. All deferred.
  template <class G, class A, class B>
  static auto izipWith(G g, const NonEmpty<A>& x, const NonEmpty<B>& y) {
    using P = std::pair<A, B>;
    using C = platform::IResultOf<G, Int, A, B>;
    auto shared = std::make_shared<G>(std::move(g));
    Lazy<C> h = Lazy<C>::defer([shared, a = x.lazyHead(), b = y.lazyHead()]() -> C {
      return (*shared)(Int{0}, platform::elementArg<G, 1>(a), platform::elementArg<G, 2>(b));
    });
    auto pairwise = std::make_shared<std::function<C(Int, const Lazy<P>&)>>([shared](Int i, const Lazy<P>& p) {
      return (*shared)(i, detail::pairArg<G, 1, 0>(p), detail::pairArg<G, 2, 1>(p));
    });
    return NonEmpty<C>(std::move(h), detail::imapFrom<C>(pairwise, 1, platform::zip(x.tail(), y.tail())));
  }
};

template <>
struct RepeatWithIndex<NonEmptyF> : ZipWithIndex<NonEmptyF>, Repeat<NonEmptyF> {
  // g(0) :| [g(1), g(2), ...]
  template <class G>
  static auto irepeat(G g) {
    using C = platform::IResultOf<G, Int>;
    auto shared = std::make_shared<G>(std::move(g));
    return NonEmpty<C>(Lazy<C>::defer([shared]() -> C { return (*shared)(Int{0}); }), detail::counting<C>(shared, 1));
  }
};

// ---- ZipList: the list operations on the wrapped list ---------------------------------------

template <>
struct Zipwide<platform::ZipListF> : platform::Functor<platform::ZipListF>, ZipwideDefaults<platform::ZipListF> {
  template <class A, class B>
  static platform::ZipList<These<A, B>> align(const platform::ZipList<A>& x, const platform::ZipList<B>& y) {
    return {detail::alignLists(x.value, y.value)};
  }
};
template <>
struct Align<platform::ZipListF> : Zipwide<platform::ZipListF> {
  template <class A>
  static platform::ZipList<A> nil() {
    return {};
  }
};
template <>
struct Zip<platform::ZipListF> : Zipwide<platform::ZipListF>, ZipDefaults<platform::ZipListF> {
  // On demand; x first (an empty x leaves y unexamined); the shorter length.
  template <class G, class A, class B>
  static auto zipWith(G g, const platform::ZipList<A>& x, const platform::ZipList<B>& y) {
    return platform::zipList(platform::zipWith(std::move(g), x.value, y.value));
  }
};
template <>
struct Repeat<platform::ZipListF> : Zip<platform::ZipListF> {
  template <class V>
  static platform::ZipList<V> repeat(const V& v) {
    return {platform::repeat(Lazy<V>(v))};
  }
};
template <>
struct Unzip<platform::ZipListF> : Zip<platform::ZipListF>, UnzipDefaults<platform::ZipListF> {
  // Nothing of x is examined until one of the two lists is.
  template <class G, class C>
  static auto unzipWith(G g, const platform::ZipList<C>& x) {
    using P = platform::ResultOf<G, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    auto r = Lazy<std::pair<List<A>, List<B>>>::defer(
        [g = std::make_shared<G>(std::move(g)), xs = x.value] { return detail::unzipListWith<A, B>(g, xs); });
    return std::pair<platform::ZipList<A>, platform::ZipList<B>>({List<A>::lazy([r] { return r.force().first; })},
                                                                 {List<B>::lazy([r] { return r.force().second; })});
  }
  template <class A, class B>
  static std::pair<platform::ZipList<A>, platform::ZipList<B>> unzip(const platform::ZipList<std::pair<A, B>>& x) {
    auto r = Lazy<std::pair<List<A>, List<B>>>::defer([xs = x.value] { return detail::unzipPairs(xs); });
    return {{List<A>::lazy([r] { return r.force().first; })}, {List<B>::lazy([r] { return r.force().second; })}};
  }
};

template <>
struct ZipwideWithIndex<platform::ZipListF> : platform::FunctorWithIndex<platform::ZipListF>,
                                              Zipwide<platform::ZipListF>,
                                              ZipwideWithIndexDefaults<platform::ZipListF> {
  template <class G, class A, class B>
  static auto ialignWith(G g, const platform::ZipList<A>& x, const platform::ZipList<B>& y) {
    return platform::zipList(ZipwideWithIndex<ListF>::ialignWith(std::move(g), x.value, y.value));
  }
};
template <>
struct ZipWithIndex<platform::ZipListF>
    : ZipwideWithIndex<platform::ZipListF>, Zip<platform::ZipListF>, ZipWithIndexDefaults<platform::ZipListF> {};
template <>
struct RepeatWithIndex<platform::ZipListF> : ZipWithIndex<platform::ZipListF>, Repeat<platform::ZipListF> {
  template <class G>
  static auto irepeat(G g) {
    return platform::zipList(RepeatWithIndex<ListF>::irepeat(std::move(g)));
  }
};

// ---- Optional values -------------------------------------------------------------------------

template <>
struct Zipwide<MaybeF> : platform::Functor<MaybeF>, ZipwideDefaults<MaybeF> {
  // a is examined before b.
  template <class A, class B>
  static std::optional<These<A, B>> align(const std::optional<A>& a, const std::optional<B>& b) {
    if (!a) {
      if (!b) return std::nullopt;
      return detail::mkThat<A, B>(Lazy<B>(*b));
    }
    if (!b) return detail::mkThis<A, B>(Lazy<A>(*a));
    return detail::mkThese<A, B>(Lazy<A>(*a), Lazy<B>(*b));
  }
};

template <>
struct Align<MaybeF> : Zipwide<MaybeF> {
  template <class A>
  static std::optional<A> nil() {
    return std::nullopt;
  }
};

template <>
struct Unalign<MaybeF> : Zipwide<MaybeF>, UnalignDefaults<MaybeF> {
  // Nothing gives (Nothing, Nothing); This a gives (Just a, Nothing); That b gives
  // (Nothing, Just b); These a b gives (Just a, Just b). The payloads are not examined: they stay
  // deferred (std::optional<Lazy<A>>; detail::settle evaluates one).
  template <class A, class B>
  static std::pair<std::optional<Lazy<A>>, std::optional<Lazy<B>>> unalign(const std::optional<These<A, B>>& m) {
    using R = std::pair<std::optional<Lazy<A>>, std::optional<Lazy<B>>>;
    if (!m) return R();
    return detail::caseThese(
        *m, [](const Lazy<A>& a) { return R(a, std::nullopt); }, [](const Lazy<B>& b) { return R(std::nullopt, b); },
        [](const Lazy<A>& a, const Lazy<B>& b) { return R(a, b); });
  }
};

template <>
struct Zip<MaybeF> : Zipwide<MaybeF>, ZipDefaults<MaybeF> {
  // a is examined first; an empty a gives nothing without looking at b.
  template <class G, class A, class B>
  static auto zipWith(G g, const std::optional<A>& a, const std::optional<B>& b)
      -> std::optional<platform::ResultOf<G, A, B>> {
    if (!a || !b) return std::nullopt;
    return g(*a, *b);
  }
};

template <>
struct Repeat<MaybeF> : Zip<MaybeF> {
  template <class V>
  static std::optional<V> repeat(const V& v) {
    return v;
  }
};

template <>
struct Unzip<MaybeF> : Zip<MaybeF>, UnzipDefaults<MaybeF> {
  // g is applied at most once.
  template <class G, class C>
  static auto unzipWith(G g, const std::optional<C>& m) {
    using P = platform::ResultOf<G, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    using R = std::pair<std::optional<A>, std::optional<B>>;
    if (!m) return R();
    P p = g(*m);
    return R(std::move(p.first), std::move(p.second));
  }
};

template <>
struct ZipwideWithIndex<MaybeF>
    : platform::FunctorWithIndex<MaybeF>, Zipwide<MaybeF>, ZipwideWithIndexDefaults<MaybeF> {};
template <>
struct ZipWithIndex<MaybeF> : ZipwideWithIndex<MaybeF>, Zip<MaybeF>, ZipWithIndexDefaults<MaybeF> {};
template <>
struct RepeatWithIndex<MaybeF> : ZipWithIndex<MaybeF>, Repeat<MaybeF> {
  // Just g(()).
  template <class G>
  static auto irepeat(G g) {
    return std::optional<platform::IResultOf<G, Unit>>(g(platform::unit));
  }
};

// ---- Identity and Tagged: exactly one value, no box ------------------------------------------

namespace detail {
// The tables of a wrapper W<A> holding one plain `value`.
template <class F>
struct OneValueZipwide : platform::Functor<F>, ZipwideDefaults<F> {
  template <class A, class B>
  static Applied<F, These<A, B>> align(const Applied<F, A>& a, const Applied<F, B>& b) {
    return {mkThese<A, B>(Lazy<A>(a.value), Lazy<B>(b.value))};
  }
};
template <class F>
struct OneValueZip : Zipwide<F>, ZipDefaults<F> {
  template <class G, class FA, class FB>
  static auto zipWith(G g, const FA& a, const FB& b) -> Applied<F, platform::ResultOf<G, ArgOf<FA>, ArgOf<FB>>> {
    return {g(a.value, b.value)};
  }
};
template <class F>
struct OneValueRepeat : Zip<F> {
  template <class V>
  static Applied<F, V> repeat(const V& v) {
    return {v};
  }
};
template <class F>
struct OneValueUnzip : Zip<F>, UnzipDefaults<F> {
  // g is applied once; both halves share its result.
  template <class G, class FC>
  static auto unzipWith(G g, const FC& x) {
    using P = platform::ResultOf<G, ArgOf<FC>>;
    using A = typename PairTypes<P>::first;
    using B = typename PairTypes<P>::second;
    P p = g(x.value);
    return std::pair<Applied<F, A>, Applied<F, B>>({std::move(p.first)}, {std::move(p.second)});
  }
};
}  // namespace detail

template <>
struct Zipwide<platform::IdentityF> : detail::OneValueZipwide<platform::IdentityF> {};
template <>
struct Zip<platform::IdentityF> : detail::OneValueZip<platform::IdentityF> {};
template <>
struct Repeat<platform::IdentityF> : detail::OneValueRepeat<platform::IdentityF> {};
template <>
struct Unzip<platform::IdentityF> : detail::OneValueUnzip<platform::IdentityF> {};

template <>
struct ZipwideWithIndex<platform::IdentityF> : platform::FunctorWithIndex<platform::IdentityF>,
                                               Zipwide<platform::IdentityF>,
                                               ZipwideWithIndexDefaults<platform::IdentityF> {};
template <>
struct ZipWithIndex<platform::IdentityF>
    : ZipwideWithIndex<platform::IdentityF>, Zip<platform::IdentityF>, ZipWithIndexDefaults<platform::IdentityF> {};
template <>
struct RepeatWithIndex<platform::IdentityF>
    : ZipWithIndex<platform::IdentityF>, Repeat<platform::IdentityF>, RepeatWithIndexDefaults<platform::IdentityF> {};

template <class Label>
struct Zipwide<platform::TaggedF<Label>> : detail::OneValueZipwide<platform::TaggedF<Label>> {};
template <class Label>
struct Zip<platform::TaggedF<Label>> : detail::OneValueZip<platform::TaggedF<Label>> {};
template <class Label>
struct Repeat<platform::TaggedF<Label>> : detail::OneValueRepeat<platform::TaggedF<Label>> {};
template <class Label>
struct Unzip<platform::TaggedF<Label>> : detail::OneValueUnzip<platform::TaggedF<Label>> {};

// ---- Proxy: no position; no argument is examined and no function called --------------------

template <>
struct Zipwide<platform::ProxyF> : platform::Functor<platform::ProxyF>, ZipwideDefaults<platform::ProxyF> {
  template <class G, class A, class B>
  static platform::Proxy<platform::ResultOf<G, These<A, B>>> alignWith(G, platform::Proxy<A>, platform::Proxy<B>) {
    return {};
  }
};
template <>
struct Align<platform::ProxyF> : Zipwide<platform::ProxyF> {
  template <class A>
  static platform::Proxy<A> nil() {
    return {};
  }
};
template <>
struct Unalign<platform::ProxyF> : Zipwide<platform::ProxyF>, UnalignDefaults<platform::ProxyF> {
  template <class A, class B>
  static std::pair<platform::Proxy<A>, platform::Proxy<B>> unalign(platform::Proxy<These<A, B>>) {
    return {};
  }
};
template <>
struct Zip<platform::ProxyF> : Zipwide<platform::ProxyF>, ZipDefaults<platform::ProxyF> {
  template <class G, class A, class B>
  static platform::Proxy<platform::ResultOf<G, A, B>> zipWith(G, platform::Proxy<A>, platform::Proxy<B>) {
    return {};
  }
};
template <>
struct Repeat<platform::ProxyF> : Zip<platform::ProxyF> {
  template <class V>
  static platform::Proxy<V> repeat(const V&) {
    return {};
  }
};
template <>
struct Unzip<platform::ProxyF> : Zip<platform::ProxyF>, UnzipDefaults<platform::ProxyF> {
  template <class A, class B>
  static std::pair<platform::Proxy<A>, platform::Proxy<B>> unzip(platform::Proxy<std::pair<A, B>>) {
    return {};
  }
};

template <>
struct ZipwideWithIndex<platform::ProxyF> : platform::FunctorWithIndex<platform::ProxyF>,
                                            Zipwide<platform::ProxyF>,
                                            ZipwideWithIndexDefaults<platform::ProxyF> {
  template <class G, class A, class B>
  static platform::Proxy<platform::IResultOf<G, platform::Void, These<A, B>>> ialignWith(G, platform::Proxy<A>,
                                                                                         platform::Proxy<B>) {
    return {};
  }
};
template <>
struct ZipWithIndex<platform::ProxyF> : ZipwideWithIndex<platform::ProxyF>, Zip<platform::ProxyF> {
  template <class G, class A, class B>
  static platform::Proxy<platform::IResultOf<G, platform::Void, A, B>> izipWith(G, platform::Proxy<A>,
                                                                                platform::Proxy<B>) {
    return {};
  }
};
template <>
struct RepeatWithIndex<platform::ProxyF> : ZipWithIndex<platform::ProxyF>, Repeat<platform::ProxyF> {
  template <class G>
  static platform::Proxy<platform::IResultOf<G, platform::Void>> irepeat(G) {
    return {};
  }
};

// ---- Functions from E: one position per argument ---------------------------------------------

template <class E>
struct Zipwide<platform::FunctionF<E>> : platform::Functor<platform::FunctionF<E>>,
                                         ZipwideDefaults<platform::FunctionF<E>> {
  // At x: These (g x) (h x), both deferred.
  template <class A, class B>
  static std::function<These<A, B>(E)> align(const std::function<A(E)>& g, const std::function<B(E)>& h) {
    return [g, h](E x) -> These<A, B> {
      return detail::mkThese<A, B>(Lazy<A>::defer([g, x]() -> A { return g(x); }),
                                   Lazy<B>::defer([h, x]() -> B { return h(x); }));
    };
  }
};
template <class E>
struct Zip<platform::FunctionF<E>> : Zipwide<platform::FunctionF<E>>, ZipDefaults<platform::FunctionF<E>> {
  // At x: k (g x) (h x).
  template <class K, class A, class B>
  static auto zipWith(K k, const std::function<A(E)>& g, const std::function<B(E)>& h) {
    using C = platform::ResultOf<K, A, B>;
    return std::function<C(E)>([k = std::move(k), g, h](E x) -> C { return k(g(x), h(x)); });
  }
};
template <class E>
struct Repeat<platform::FunctionF<E>> : Zip<platform::FunctionF<E>> {
  // The constant function.
  template <class V>
  static std::function<V(E)> repeat(const V& v) {
    return platform::constFunction<E>(v);
  }
};

template <class E>
struct ZipwideWithIndex<platform::FunctionF<E>> : platform::FunctorWithIndex<platform::FunctionF<E>>,
                                                  Zipwide<platform::FunctionF<E>>,
                                                  ZipwideWithIndexDefaults<platform::FunctionF<E>> {};
template <class E>
struct ZipWithIndex<platform::FunctionF<E>> : ZipwideWithIndex<platform::FunctionF<E>>,
                                              Zip<platform::FunctionF<E>>,
                                              ZipWithIndexDefaults<platform::FunctionF<E>> {};
template <class E>
struct RepeatWithIndex<platform::FunctionF<E>> : ZipWithIndex<platform::FunctionF<E>>, Repeat<platform::FunctionF<E>> {
  // k itself: at x, k(x).
  template <class K>
  static auto irepeat(K k) {
    using I = typename platform::FunctorWithIndex<platform::FunctionF<E>>::Index;
    return std::function<platform::IResultOf<K, I>(E)>(std::move(k));
  }
};

// ---- Built on alignment ----------------------------------------------------------------------

// Merges a and b; a position both have holds a's value combined with b's by the element
// type's Semigroup (a's on the left). As lazy as the container's alignWith.
template <class FA>
[[nodiscard]] FA salign(const FA& a, const FA& b) {
  using A = ArgOf<FA>;
  using T = These<A, A>;
  return alignWith(
      [](const T& t) -> A {
        return detail::caseThese(
            t, [](const Lazy<A>& x) -> A { return *x; }, [](const Lazy<A>& y) -> A { return *y; },
            [](const Lazy<A>& x, const Lazy<A>& y) -> A { return platform::Semigroup<A>::sappend(*x, *y); });
      },
      a, b);
}

namespace detail {
template <class A, class B>
std::pair<std::optional<Lazy<A>>, std::optional<Lazy<B>>> padPair(const These<A, B>& t) {
  using R = std::pair<std::optional<Lazy<A>>, std::optional<Lazy<B>>>;
  return caseThese(
      t, [](const Lazy<A>& x) { return R(x, std::nullopt); }, [](const Lazy<B>& y) { return R(std::nullopt, y); },
      [](const Lazy<A>& x, const Lazy<B>& y) { return R(x, y); });
}
}  // namespace detail

// Every position of a or b as a pair of optional values (a's first). The values stay deferred
// (std::optional<Lazy<A>>): the pair is made when the position is used, its values when each is.
template <class FA, class FB>
[[nodiscard]] auto padZip(const FA& a, const FB& b) {
  using T = These<ArgOf<FA>, ArgOf<FB>>;
  return alignWith([](const T& t) { return detail::padPair(t); }, a, b);
}
// padZip a b with k applied to the two optional values of every position: deferred
// (std::optional<Lazy<A>>) where k's parameter asks for them, else evaluated (std::optional<A>).
template <class K, class FA, class FB>
[[nodiscard]] auto padZipWith(K k, const FA& a, const FB& b) {
  using P = std::pair<std::optional<Lazy<ArgOf<FA>>>, std::optional<Lazy<ArgOf<FB>>>>;
  return Zipwide<detail::TagOfBoth<FA, FB>>::fmap(
      [k = std::move(k)](const P& p) {
        return k(detail::optionalArg<K, 0>(p.first), detail::optionalArg<K, 1>(p.second));
      },
      padZip(a, b));
}

namespace detail {
// (GCC 12 at -O1 with sanitizers warns that the empty optional given for an absent left value
// "may be used uninitialized" where the function reads it: a false alarm.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// One cell per position of ys: k(Just x, y) where xs has the position, k(Nothing, y) beyond
// its end. The result ends when ys does (xs is not walked further).
template <class C, class A, class B, class K>
List<C> lpadFrom(std::shared_ptr<K> k, List<A> xs, List<B> ys) {
  return List<C>::lazy([k, xs = std::move(xs), ys = std::move(ys)]() -> List<C> {
    if (ys.null()) return List<C>();
    Lazy<B> y = ys.lazyHead();
    if (xs.null()) {
      return List<C>::cons(Lazy<C>::defer([k, y]() -> C { return (*k)(std::optional<A>(), y.force()); }),
                           lpadFrom<C>(k, xs, ys.tail()));
    }
    Lazy<A> x = xs.lazyHead();
    return List<C>::cons(Lazy<C>::defer([k, x, y]() -> C { return (*k)(std::optional<A>(x.force()), y.force()); }),
                         lpadFrom<C>(k, xs.tail(), ys.tail()));
  });
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}  // namespace detail

// One element per position of ys: k(optional x, y), the x of that position or nothing. Cells on
// demand, each element deferred; xs is walked no further than ys. lpadZip makes the pairs.
template <class K, class A, class B>
[[nodiscard]] auto lpadZipWith(K k, const List<A>& xs, const List<B>& ys) {
  using C = platform::ResultOf<K, std::optional<A>, B>;
  return detail::lpadFrom<C>(std::make_shared<K>(std::move(k)), xs, ys);
}
template <class A, class B>
[[nodiscard]] List<std::pair<std::optional<A>, B>> lpadZip(const List<A>& xs, const List<B>& ys) {
  return lpadZipWith([](const std::optional<A>& x, const B& y) { return std::pair<std::optional<A>, B>(x, y); }, xs,
                     ys);
}
// One element per position of xs: k(x, optional y); as lazy as lpadZipWith. rpadZip makes the
// pairs.
template <class K, class A, class B>
[[nodiscard]] auto rpadZipWith(K k, const List<A>& xs, const List<B>& ys) {
  return lpadZipWith([k = std::move(k)](const std::optional<B>& y, const A& x) { return k(x, y); }, ys, xs);
}
template <class A, class B>
[[nodiscard]] List<std::pair<A, std::optional<B>>> rpadZip(const List<A>& xs, const List<B>& ys) {
  return lpadZipWith([](const std::optional<B>& y, const A& x) { return std::pair<A, std::optional<B>>(x, y); }, ys,
                     xs);
}

}  // namespace Data::Zipwide::Internal

// The implementations for further containers, one header each.
#include "Internal/Composite.hpp"
#include "Internal/Crosswalk.hpp"
#include "Internal/HashMap.hpp"
#include "Internal/Keyed.hpp"
#include "Internal/Stream.hpp"
#include "Internal/Zippy.hpp"
