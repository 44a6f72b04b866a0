#pragma once
// Crosswalk and Bicrosswalk: a structure of containers turned into a container of structures,
// merged position by position with the target container's Align table.
//
// Conventions. Crosswalk<T> and Bicrosswalk<P> are tables over the source's tag; the target's
// tag F is a template argument of each operation (crosswalk<F>(g, x)), and its Align table
// supplies alignWith, align, fmap and nil. The free functions find F from the type g returns
// (or from the element type, for sequenceL / bisequenceL).
//
// Evaluation. The list, Seq and Vector forms walk the source to its end (it must be finite) and
// fold from the last element to the first in a loop: the last element's g value is aligned with
// nil, each earlier one, as the left side, with the result behind it. g is applied to every
// element when the slot runs; with lists as target the result is read off the rows directly, one
// position when reached (the same result as the fold; elements stay deferred). With keyed
// targets (Map, IntMap, HashMap) the result is built directly from the rows, each key's column
// made when used. The free functions defer the whole call (see below).
// No form deepens the stack with the source's length.

#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <platform/bifunctor.hpp>
#include <platform/compose.hpp>
#include <platform/foldable.hpp>
#include <platform/hash_map.hpp>
#include <platform/identity.hpp>
#include <platform/int_map.hpp>
#include <platform/map.hpp>
#include <platform/seq.hpp>
#include <platform/vector.hpp>

#include "Data/Zipwide/Internal.hpp"

namespace Data::Zipwide::Internal {

template <class T>
struct Crosswalk {
  static_assert(detail::noTable<T>, "no Crosswalk table for this container type");
};
template <class P>
struct Bicrosswalk {
  static_assert(detail::noTable<P>, "no Bicrosswalk table for this container type");
};

// Slots: Functor t; Foldable t; crosswalk<F>(g, x); sequenceL<F>(x).
template <class T>
struct CrosswalkDefaults {
  // crosswalk g = sequenceL . fmap g
  template <class F, class G, class TA>
  static auto crosswalk(G g, const TA& x) {
    return Crosswalk<T>::template sequenceL<F>(platform::Functor<T>::fmap(std::move(g), x));
  }
  // sequenceL = crosswalk id
  template <class F, class TFA>
  static auto sequenceL(const TFA& x) {
    using FA = ArgOf<TFA>;
    return Crosswalk<T>::template crosswalk<F>([](const FA& v) { return v; }, x);
  }
};

// Slots: Bifunctor p; Bifoldable p; bicrosswalk<F>(g, h, x); bisequenceL<F>(x).
template <class P>
struct BicrosswalkDefaults {
  // bicrosswalk g h = bisequenceL . bimap g h
  template <class F, class G, class H, class TAB>
  static auto bicrosswalk(G g, H h, const TAB& x) {
    return Bicrosswalk<P>::template bisequenceL<F>(platform::Bifunctor<P>::bimap(std::move(g), std::move(h), x));
  }
  // bisequenceL = bicrosswalk id id
  template <class F, class TFAB>
  static auto bisequenceL(const TFAB& x) {
    using FA = platform::Arg1Of<TFAB>;
    using FB = platform::Arg2Of<TFAB>;
    return Bicrosswalk<P>::template bicrosswalk<F>([](const FA& v) { return v; }, [](const FB& v) { return v; }, x);
  }
};

namespace detail {

// The one-element container of a, a in front of s, or s itself.
template <class B>
List<B> listCons(const These<B, List<B>>& t) {
  return caseThese(
      t, [](const Lazy<B>& a) { return List<B>::cons(a, List<B>()); }, [](const Lazy<List<B>>& s) { return *s; },
      [](const Lazy<B>& a, const Lazy<List<B>>& s) { return List<B>::cons(a, List<B>::lazy([s] { return *s; })); });
}
template <class B>
platform::Seq<B> seqCons(const These<B, platform::Seq<B>>& t) {
  using S = platform::Seq<B>;
  return caseThese(
      t, [](const Lazy<B>& a) { return S::singleton(a); }, [](const Lazy<S>& s) { return *s; },
      [](const Lazy<B>& a, const Lazy<S>& s) { return platform::cons(a, *s); });
}

// With lists as target: result cell i is made when reached, from the rows that have a position
// i (their heads, in row order, given to column as a vector of deferred elements). Rows that have
// ended are dropped, so the whole result costs the rows' total length, in loops.
template <class C, class B, class Column>
List<C> columnsFrom(std::vector<List<B>> rows, Column column) {
  return List<C>::lazy([rows = std::move(rows), column]() -> List<C> {
    std::vector<Lazy<B>> heads;
    std::vector<List<B>> rest;
    for (const List<B>& r : rows) {
      if (r.null()) continue;
      heads.push_back(r.lazyHead());
      rest.push_back(r.tail());
    }
    if (heads.empty()) return List<C>();
    return List<C>::cons(Lazy<C>(column(std::span<const Lazy<B>>(heads))), columnsFrom<C>(std::move(rest), column));
  });
}

// The entries of a keyed target in its walk order: fn(key, stored deferred value).
template <class K, class V, class C, class Fn>
void forEachEntry(const platform::Map<K, V, C>& m, Fn&& fn) {
  for (auto it = m.begin(); it != m.end(); ++it) fn(it.key(), it.lazy());
}
template <class V, class Fn>
void forEachEntry(const platform::IntMap<V>& m, Fn&& fn) {
  for (auto it = m.begin(); it != m.end(); ++it) fn(it.key(), it.lazy());
}
template <class K, class V, class Fn>
void forEachEntry(const platform::HashMap<K, V>& m, Fn&& fn) {
  m.forEachLeaf([&fn](platform::Hash, const platform::HashMapLeaf<K, V>& l) { fn(l.key, l.value); });
}

template <class F>
inline constexpr bool keyedTarget = false;
template <class K, class C>
inline constexpr bool keyedTarget<platform::MapF<K, C>> = true;
template <>
inline constexpr bool keyedTarget<platform::IntMapF> = true;
template <class K>
inline constexpr bool keyedTarget<platform::HashMapF<K>> = true;

// With a keyed target (Map, IntMap, HashMap): the result holds every key of every row once, its
// value the column of the rows' values at that key, in row order (what the nested alignments
// give). Built directly: each key is looked up once per row that has it; the values are then
// grouped by key into one shared array (a counting sort over the keys' numbers), and every
// column is made from its range of that array when its value is first used.
template <class B>
struct KeyedValues {
  std::vector<Lazy<B>> values;     // grouped by key, row order within a key
  std::vector<std::size_t> start;  // key id's values: [start[id], start[id + 1])
};
template <class F, class C, class B, class Column>
Applied<F, C> keyedColumns(const std::vector<Applied<F, B>>& rows, Column column) {
  using Ids = Applied<F, Int>;
  Ids ids = Align<F>::template nil<Int>();
  auto cols = std::make_shared<KeyedValues<B>>();
  {                                // the walk's arrays are freed before the result is built
    std::vector<Lazy<B>> entries;  // every row entry's value, in walk order
    std::vector<Int> entryIds;     // and its key's number
    std::vector<std::size_t> count;
    std::size_t total = 0;
    for (const Applied<F, B>& row : rows) total += static_cast<std::size_t>(row.size());
    entries.reserve(total);
    entryIds.reserve(total);
    for (const Applied<F, B>& row : rows) {
      forEachEntry(row, [&](const auto& k, const Lazy<B>& v) {
        std::optional<Int> id = platform::lookup(k, ids);
        if (!id) {
          id = static_cast<Int>(count.size());
          count.push_back(0);
          ids = platform::insert(k, Lazy<Int>(*id), std::move(ids));
        }
        ++count[static_cast<std::size_t>(*id)];
        entries.push_back(v);
        entryIds.push_back(*id);
      });
    }
    cols->start.resize(count.size() + 1, 0);
    for (std::size_t i = 0; i < count.size(); ++i) cols->start[i + 1] = cols->start[i] + count[i];
    std::vector<std::size_t> order(entries.size());
    std::vector<std::size_t> next(cols->start.begin(), cols->start.end() - 1);
    for (std::size_t e = 0; e < entries.size(); ++e) order[next[static_cast<std::size_t>(entryIds[e])]++] = e;
    cols->values.reserve(entries.size());
    for (std::size_t e : order) cols->values.push_back(std::move(entries[e]));
  }
  return Align<F>::fmap(
      [cols, column](Int id) {
        const std::size_t i = static_cast<std::size_t>(id);
        return column(
            std::span<const Lazy<B>>(cols->values.data() + cols->start[i], cols->start[i + 1] - cols->start[i]));
      },
      ids);
}

// Right fold of alignWith(cons, g(x), acc) over the deferred elements, from nil. For lists as
// target the same result is made by columnsFrom (column makes a result position from its
// elements): the nested alignments would cost a deferred value per element and level; the whole
// result is deferred, so g runs (and fails) when the list is first examined. For keyed targets
// keyedColumns makes it (the nested alignments would cost n^2).
template <class F, class C, class G, class A, class Cons, class Column>
Applied<F, C> alignFromRight(const G& g, std::vector<Lazy<A>> items, Cons cons, Column column) {
  if constexpr (std::is_same_v<F, ListF>) {
    using B = ArgOf<platform::ResultOf<G, A>>;
    return List<C>::lazy([g, items = std::move(items), column]() -> List<C> {
      std::vector<List<B>> rows;
      rows.reserve(items.size());
      for (const Lazy<A>& x : items) rows.push_back(g(x.force()));
      return columnsFrom<C>(std::move(rows), column);
    });
  } else if constexpr (keyedTarget<F>) {
    using B = ArgOf<platform::ResultOf<G, A>>;
    std::vector<Applied<F, B>> rows;
    rows.reserve(items.size());
    for (const Lazy<A>& x : items) rows.push_back(g(x.force()));
    return keyedColumns<F, C>(rows, column);
  } else {
    Applied<F, C> acc = Align<F>::template nil<C>();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      acc = Align<F>::alignWith(cons, g(it->force()), acc);
      // A Seq alignment is built when used: build each step now, not a chain of n of them.
      if constexpr (std::is_same_v<F, platform::SeqF>) (void)acc.empty();
    }
    return acc;
  }
}

template <class B>
List<B> listColumn(std::span<const Lazy<B>> xs) {
  List<B> out;
  for (auto it = xs.rbegin(); it != xs.rend(); ++it) out = List<B>::cons(*it, std::move(out));
  return out;
}
template <class B>
platform::Seq<B> seqColumn(std::span<const Lazy<B>> xs) {
  platform::Seq<B> out;
  for (const Lazy<B>& x : xs) out = platform::snoc(out, x);
  return out;
}

template <class B>
platform::Vector<B> vectorColumn(std::span<const Lazy<B>> xs) {
  return platform::Vector<B>::fromSlots(std::vector<Lazy<B>>(xs.begin(), xs.end()));
}

template <class G, class A>
using CrossElem = ArgOf<platform::ResultOf<G, A>>;

}  // namespace detail

// ---- Crosswalk tables ------------------------------------------------------------------------

// Identity x: the target's fmap of Identity over g(x).
template <>
struct Crosswalk<platform::IdentityF> : platform::Functor<platform::IdentityF>,
                                        platform::Foldable<platform::IdentityF>,
                                        CrosswalkDefaults<platform::IdentityF> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const platform::Identity<A>& x) {
    using B = detail::CrossElem<G, A>;
    return Align<F>::fmap([](const B& b) { return platform::Identity<B>{b}; }, g(x.value));
  }
  template <class F, class FA>
  static auto sequenceL(const platform::Identity<FA>& x) {
    return crosswalk<F>([](const FA& v) { return v; }, x);
  }
};

// Nothing: nil; Just a: the target's fmap of Just over g(a).
template <>
struct Crosswalk<MaybeF> : platform::Functor<MaybeF>, platform::Foldable<MaybeF>, CrosswalkDefaults<MaybeF> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const std::optional<A>& x) -> Applied<F, std::optional<detail::CrossElem<G, A>>> {
    using B = detail::CrossElem<G, A>;
    if (!x) return Align<F>::template nil<std::optional<B>>();
    return Align<F>::fmap([](const B& b) { return std::optional<B>(b); }, g(*x));
  }
  template <class F, class FA>
  static auto sequenceL(const std::optional<FA>& x) {
    return crosswalk<F>([](const FA& v) { return v; }, x);
  }
};

// []: nil; a : rest: alignWith (list cons) (g a) (crosswalk g rest). The list must be finite.
template <>
struct Crosswalk<ListF> : platform::Functor<ListF>, platform::Foldable<ListF>, CrosswalkDefaults<ListF> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const List<A>& xs) {
    using B = detail::CrossElem<G, A>;
    std::vector<Lazy<A>> items;
    for (const List<A>* p = &xs; !p->null(); p = &p->tail()) items.push_back(p->lazyHead());
    return detail::alignFromRight<F, List<B>>(g, std::move(items), &detail::listCons<B>, &detail::listColumn<B>);
  }
  template <class F, class FA>
  static auto sequenceL(const List<FA>& xs) {
    return crosswalk<F>([](const FA& v) { return v; }, xs);
  }
};

// The list algorithm with Seq's front insertion.
template <>
struct Crosswalk<platform::SeqF>
    : platform::Functor<platform::SeqF>, platform::Foldable<platform::SeqF>, CrosswalkDefaults<platform::SeqF> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const platform::Seq<A>& xs) {
    using B = detail::CrossElem<G, A>;
    std::vector<Lazy<A>> items;
    items.reserve(static_cast<std::size_t>(xs.size()));
    for (auto it = xs.begin(); it != xs.end(); ++it) items.push_back(it.lazy());
    return detail::alignFromRight<F, platform::Seq<B>>(g, std::move(items), &detail::seqCons<B>, &detail::seqColumn<B>);
  }
  template <class F, class FA>
  static auto sequenceL(const platform::Seq<FA>& xs) {
    return crosswalk<F>([](const FA& v) { return v; }, xs);
  }
};

// The list algorithm over indices 0 to n-1, each result position then made a vector (a keyed
// target's columns are made vectors directly).
template <>
struct Crosswalk<platform::VectorF> : platform::Functor<platform::VectorF>,
                                      platform::Foldable<platform::VectorF>,
                                      CrosswalkDefaults<platform::VectorF> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const platform::Vector<A>& xs) {
    using B = detail::CrossElem<G, A>;
    std::vector<Lazy<A>> items;
    items.reserve(static_cast<std::size_t>(xs.size()));
    for (platform::Int i = 0; i < xs.size(); ++i) items.push_back(platform::indexM(xs, i));
    if constexpr (detail::keyedTarget<F>)
      return detail::alignFromRight<F, platform::Vector<B>>(g, std::move(items), nullptr, &detail::vectorColumn<B>);
    else
      return Align<F>::fmap(
          [](const List<B>& l) { return platform::Vector<B>::fromList(l); },
          detail::alignFromRight<F, List<B>>(g, std::move(items), &detail::listCons<B>, &detail::listColumn<B>));
  }
  template <class F, class FA>
  static auto sequenceL(const platform::Vector<FA>& xs) {
    return crosswalk<F>([](const FA& v) { return v; }, xs);
  }
};

// Over the second component: This: nil; That x: fmap That (g x); These a x: fmap (These a) (g x).
template <class L>
struct Crosswalk<platform::TheseF<L>> : platform::Functor<platform::TheseF<L>>,
                                        platform::Foldable<platform::TheseF<L>>,
                                        CrosswalkDefaults<platform::TheseF<L>> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const These<L, A>& t) -> Applied<F, These<L, detail::CrossElem<G, A>>> {
    using B = detail::CrossElem<G, A>;
    using R = These<L, B>;
    switch (t.con()) {
      case platform::TheseCon::This: return Align<F>::template nil<R>();
      case platform::TheseCon::That:
        return Align<F>::fmap([](const B& b) { return R::That(Lazy<B>(b)); }, g(t.there()));
      default: {
        Lazy<L> a = t.lazyHere();
        return Align<F>::fmap([a](const B& b) { return R::MkThese(a, Lazy<B>(b)); }, g(t.there()));
      }
    }
  }
  template <class F, class FA>
  static auto sequenceL(const These<L, FA>& t) {
    return crosswalk<F>([](const FA& v) { return v; }, t);
  }
};

// (a, x): fmap (pairing with a) (g x).
template <class X>
struct Crosswalk<platform::PairF<X>> : platform::Functor<platform::PairF<X>>,
                                       platform::Foldable<platform::PairF<X>>,
                                       CrosswalkDefaults<platform::PairF<X>> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const std::pair<X, A>& p) {
    using B = detail::CrossElem<G, A>;
    return Align<F>::fmap([a = p.first](const B& b) { return std::pair<X, B>(a, b); }, g(p.second));
  }
  template <class F, class FA>
  static auto sequenceL(const std::pair<X, FA>& p) {
    return crosswalk<F>([](const FA& v) { return v; }, p);
  }
};

// Compose y: fmap Compose (crosswalk of the outer type of (crosswalk of the inner type of g) over y).
template <class F1, class G1>
struct Crosswalk<platform::ComposeF<F1, G1>> : platform::Functor<platform::ComposeF<F1, G1>>,
                                               platform::Foldable<platform::ComposeF<F1, G1>>,
                                               CrosswalkDefaults<platform::ComposeF<F1, G1>> {
  template <class F, class G, class A>
  static auto crosswalk(G g, const platform::Compose<F1, G1, A>& c) {
    using B = detail::CrossElem<G, A>;
    using Inner = Applied<F1, Applied<G1, B>>;
    return Align<F>::fmap(
        [](const Inner& y) { return platform::Compose<F1, G1, B>{y}; },
        Crosswalk<F1>::template crosswalk<F>(
            [g](const Applied<G1, A>& inner) { return Crosswalk<G1>::template crosswalk<F>(g, inner); }, c.value));
  }
  template <class F, class FA>
  static auto sequenceL(const platform::Compose<F1, G1, FA>& c) {
    return crosswalk<F>([](const FA& v) { return v; }, c);
  }
};

// ---- Bicrosswalk tables ----------------------------------------------------------------------

// Left a: fmap Left (g a); Right b: fmap Right (h b).
template <>
struct Bicrosswalk<platform::EitherP> : platform::Bifunctor<platform::EitherP>,
                                        platform::Bifoldable<platform::EitherP>,
                                        BicrosswalkDefaults<platform::EitherP> {
  template <class F, class G, class H, class A, class B>
  static auto bicrosswalk(G g, H h, const platform::Either<A, B>& e)
      -> Applied<F, platform::Either<detail::CrossElem<G, A>, detail::CrossElem<H, B>>> {
    using C = detail::CrossElem<G, A>;
    using D = detail::CrossElem<H, B>;
    using R = platform::Either<C, D>;
    if (e.isLeft()) return Align<F>::fmap([](const C& c) { return R::Left(c); }, g(e.left()));
    return Align<F>::fmap([](const D& d) { return R::Right(d); }, h(e.right()));
  }
  template <class F, class FA, class FB>
  static auto bisequenceL(const platform::Either<FA, FB>& e) {
    return bicrosswalk<F>([](const FA& v) { return v; }, [](const FB& v) { return v; }, e);
  }
};

// This a: fmap This (g a); That b: fmap That (h b); These a b: align (g a) (h b).
template <>
struct Bicrosswalk<platform::TheseP> : platform::Bifunctor<platform::TheseP>,
                                       platform::Bifoldable<platform::TheseP>,
                                       BicrosswalkDefaults<platform::TheseP> {
  template <class F, class G, class H, class A, class B>
  static auto bicrosswalk(G g, H h, const These<A, B>& t)
      -> Applied<F, These<detail::CrossElem<G, A>, detail::CrossElem<H, B>>> {
    using C = detail::CrossElem<G, A>;
    using D = detail::CrossElem<H, B>;
    using R = These<C, D>;
    switch (t.con()) {
      case platform::TheseCon::This: return Align<F>::fmap([](const C& c) { return R::This(Lazy<C>(c)); }, g(t.here()));
      case platform::TheseCon::That:
        return Align<F>::fmap([](const D& d) { return R::That(Lazy<D>(d)); }, h(t.there()));
      default: return Align<F>::align(g(t.here()), h(t.there()));
    }
  }
  template <class F, class FA, class FB>
  static auto bisequenceL(const These<FA, FB>& t) {
    return bicrosswalk<F>([](const FA& v) { return v; }, [](const FB& v) { return v; }, t);
  }
};

// ---- Free functions --------------------------------------------------------------------------

namespace detail {
// A crosswalk's result, computed by run() (the table's slot) when first used: with a list target
// a list whose first cell runs it, with a ZipList one whose list does, with any other target a
// Lazy of the target container (for a Proxy target, a ready one: run is never needed).
template <class F, class Run>
auto deferredCrosswalk(Run run) {
  using R = std::decay_t<std::invoke_result_t<Run&>>;
  if constexpr (std::is_same_v<F, ListF>)
    return R::lazy(std::move(run));
  else if constexpr (std::is_same_v<F, platform::ZipListF>)
    return R{List<ArgOf<R>>::lazy([run = std::move(run)]() mutable { return run().value; })};
  else if constexpr (std::is_same_v<F, platform::ProxyF>)
    return Lazy<R>(R{});  // a Proxy's alignment examines nothing: g is never called
  else
    return Lazy<R>::defer(std::move(run));
}
}  // namespace detail

// The free functions defer the whole call: g (or h) runs, and fails, when the result is first
// used. With a List or ZipList target the result is that list (its first cell deferred); with
// any other target (an optional value, a map, a Seq, a Vector, ...) it is a Lazy of the target
// container (`*r`, `r->`, `r.force()`). The tables' slots return the target container itself.

// g applied to every element of x, the resulting containers merged position by position: the
// result's position i holds, in x's order, the elements whose g value has a position i.
template <class G, class TA>
[[nodiscard]] auto crosswalk(G g, const TA& x) {
  using F = TagOf<platform::ResultOf<G, ArgOf<TA>>>;
  return detail::deferredCrosswalk<F>(
      [g = std::move(g), x]() mutable { return Crosswalk<TagOf<TA>>::template crosswalk<F>(std::move(g), x); });
}
// crosswalk with the identity: a structure of containers as a container of structures.
template <class TFA>
[[nodiscard]] auto sequenceL(const TFA& x) {
  using F = TagOf<ArgOf<TFA>>;
  return detail::deferredCrosswalk<F>([x]() { return Crosswalk<TagOf<TFA>>::template sequenceL<F>(x); });
}
// The two-sided form: g on the first side, h on the second.
template <class G, class H, class TAB>
[[nodiscard]] auto bicrosswalk(G g, H h, const TAB& x) {
  using F = TagOf<platform::ResultOf<G, platform::Arg1Of<TAB>>>;
  return detail::deferredCrosswalk<F>([g = std::move(g), h = std::move(h), x]() mutable {
    return Bicrosswalk<platform::Tag2Of<TAB>>::template bicrosswalk<F>(std::move(g), std::move(h), x);
  });
}
template <class TFAB>
[[nodiscard]] auto bisequenceL(const TFAB& x) {
  using F = TagOf<platform::Arg1Of<TFAB>>;
  return detail::deferredCrosswalk<F>(
      [x]() { return Bicrosswalk<platform::Tag2Of<TFAB>>::template bisequenceL<F>(x); });
}

}  // namespace Data::Zipwide::Internal
