#pragma once
// Tables of the container combinators Product (two containers side by side) and Compose (a
// container of containers), built from the tables of their parts, and of rose trees.
//
// Product: every result part is a deferred value computed with that part's own table, so a
// part of an argument is examined only when the matching part of the result is used.
// Compose: the outer operation with the inner one applied at each outer position.
// Tree: roots combined, child lists aligned or zipped as lists; subtrees are made on demand.
// Also the indexed tables of Tagged, whose indexed mapping comes from the posfold library.

#include <memory>
#include <utility>

#include <Data/Functor/WithIndex/Instances.hpp>
#include <Data/Zipwide/Internal.hpp>
#include <platform/compose.hpp>
#include <platform/product.hpp>
#include <platform/tree.hpp>

namespace Data::Zipwide::Internal {

namespace detail {

// fn(x) at every element of the G-container u, each element handed to fn deferred (fn takes a
// const Lazy<A>&): through G's indexed mapping, or G's fmap where G has none (an fmap that
// passes deferred arguments, as Tree's does, leaves the element unevaluated).
template <class G, class Fn, class GA>
auto mapDeferred(Fn fn, const GA& u) {
  using A = ArgOf<GA>;
  if constexpr (requires { typename platform::FunctorWithIndex<G>::Index; }) {
    using J = typename platform::FunctorWithIndex<G>::Index;
    return platform::FunctorWithIndex<G>::imap([fn](const J&, const Lazy<A>& a) { return fn(a); }, u);
  } else {
    return platform::Functor<G>::fmap([fn](const Lazy<A>& a) { return fn(a); }, u);
  }
}

template <class T>
struct TheseTypes;
template <class A, class B>
struct TheseTypes<These<A, B>> {
  using left = A;
  using right = B;
};

// Product<F, G, A> from two deferred parts.
template <class F, class G, class A, class X, class Y>
platform::Product<F, G, A> productOf(X x, Y y) {
  return {Lazy<Applied<F, A>>::defer(std::move(x)), Lazy<Applied<G, A>>::defer(std::move(y))};
}

// The two halves of a pair of products: pf = (F-part a, F-part b), pg likewise, each one shared
// deferred value.
template <class F, class G, class A, class B, class PF, class PG>
std::pair<platform::Product<F, G, A>, platform::Product<F, G, B>> splitProducts(Lazy<PF> pf, Lazy<PG> pg) {
  return {productOf<F, G, A>([pf] { return pf.force().first; }, [pg] { return pg.force().first; }),
          productOf<F, G, B>([pf] { return pf.force().second; }, [pg] { return pg.force().second; })};
}

template <class F, class G>
using EitherIndex =
    platform::Either<typename platform::FunctorWithIndex<F>::Index, typename platform::FunctorWithIndex<G>::Index>;
template <class F, class G>
using PairIndex =
    std::pair<typename platform::FunctorWithIndex<F>::Index, typename platform::FunctorWithIndex<G>::Index>;

// Every label of t replaced by f(deferred label), labels never examined; children on demand.
template <class U, class A, class Fn>
platform::Tree<U> mapLabels(std::shared_ptr<Fn> f, const platform::Tree<A>& t) {
  return platform::Tree<U>(Lazy<U>((*f)(t.lazyRootLabel())), List<platform::Tree<U>>::lazy([f, ts = t.subForest()] {
                             return platform::map([f](const platform::Tree<A>& c) { return mapLabels<U>(f, c); }, ts);
                           }));
}

template <class A, class B>
platform::Tree<These<A, B>> alignTrees(const platform::Tree<A>& t, const platform::Tree<B>& u) {
  using T = These<A, B>;
  using TT = platform::Tree<T>;
  using C = These<platform::Tree<A>, platform::Tree<B>>;
  auto child = [](const C& c) -> TT {
    return caseThese(
        c,
        [](const Lazy<platform::Tree<A>>& x) {
          auto wrap = std::make_shared<T (*)(Lazy<A>)>(+[](Lazy<A> a) { return mkThis<A, B>(std::move(a)); });
          return mapLabels<T>(wrap, x.force());
        },
        [](const Lazy<platform::Tree<B>>& y) {
          auto wrap = std::make_shared<T (*)(Lazy<B>)>(+[](Lazy<B> b) { return mkThat<A, B>(std::move(b)); });
          return mapLabels<T>(wrap, y.force());
        },
        [](const Lazy<platform::Tree<A>>& x, const Lazy<platform::Tree<B>>& y) {
          return alignTrees(x.force(), y.force());
        });
  };
  return TT(Lazy<T>(mkThese<A, B>(t.lazyRootLabel(), u.lazyRootLabel())),
            List<TT>::lazy(
                [child, ts = t.subForest(), us = u.subForest()] { return platform::map(child, alignLists(ts, us)); }));
}

template <class C, class A, class B, class K>
platform::Tree<C> zipTrees(std::shared_ptr<K> k, const platform::Tree<A>& t, const platform::Tree<B>& u) {
  Lazy<A> a = t.lazyRootLabel();
  Lazy<B> b = u.lazyRootLabel();
  return platform::Tree<C>(
      Lazy<C>::defer([k, a, b]() -> C { return (*k)(a.force(), b.force()); }),
      List<platform::Tree<C>>::lazy([k, ts = t.subForest(), us = u.subForest()] {
        return platform::zipWith(
            [k](const platform::Tree<A>& x, const platform::Tree<B>& y) { return zipTrees<C>(k, x, y); }, ts, us);
      }));
}

// v at every node, children without end; each level is made when first reached and its
// children share one node (no cycle of owning references, so dropping the tree frees it).
template <class V>
platform::Tree<V> repeatTree(Lazy<V> v) {
  using TV = platform::Tree<V>;
  return TV(v, List<TV>::lazy([v] { return platform::repeat(Lazy<TV>::defer([v] { return repeatTree(v); })); }));
}

template <class A, class B>
using TreePair = std::pair<platform::Tree<A>, platform::Tree<B>>;
template <class A, class B>
using ForestPair = std::pair<List<platform::Tree<A>>, List<platform::Tree<B>>>;

template <class A, class B, class C, class K>
ForestPair<A, B> unzipForest(std::shared_ptr<K> k, const List<platform::Tree<C>>& ts);

// Both result nodes of t at once: k(label) is one deferred value for both labels, the unzip
// of the children one deferred value for both child lists.
template <class A, class B, class C, class K>
TreePair<A, B> unzipTree(std::shared_ptr<K> k, const platform::Tree<C>& t) {
  using P = std::pair<A, B>;
  Lazy<C> x = t.lazyRootLabel();
  auto kx = Lazy<P>::defer([k, x]() -> P { return (*k)(x.force()); });
  auto r = Lazy<ForestPair<A, B>>::defer([k, ts = t.subForest()] { return unzipForest<A, B>(k, ts); });
  return {platform::Tree<A>(Lazy<A>::defer([kx] { return kx.force().first; }),
                            List<platform::Tree<A>>::lazy([r] { return r.force().first; })),
          platform::Tree<B>(Lazy<B>::defer([kx] { return kx.force().second; }),
                            List<platform::Tree<B>>::lazy([r] { return r.force().second; }))};
}

template <class A, class B, class C, class K>
ForestPair<A, B> unzipForest(std::shared_ptr<K> k, const List<platform::Tree<C>>& ts) {
  if (ts.null()) return {};
  TreePair<A, B> heads = unzipTree<A, B>(k, ts.head());
  auto rest = Lazy<ForestPair<A, B>>::defer([k, tail = ts.tail()] { return unzipForest<A, B>(k, tail); });
  return {List<platform::Tree<A>>::cons(std::move(heads.first),
                                        List<platform::Tree<A>>::lazy([rest] { return rest.force().first; })),
          List<platform::Tree<B>>::cons(std::move(heads.second),
                                        List<platform::Tree<B>>::lazy([rest] { return rest.force().second; }))};
}

}  // namespace detail

// ---- Product: each part with its own table --------------------------------------------------

template <class F, class G>
struct Zipwide<platform::ProductF<F, G>> : platform::Functor<platform::ProductF<F, G>>,
                                           ZipwideDefaults<platform::ProductF<F, G>> {
  // Pair (alignWith k x1 x2) (alignWith k y1 y2), each part deferred.
  template <class K, class A, class B>
  static auto alignWith(K k, const platform::Product<F, G, A>& p, const platform::Product<F, G, B>& q) {
    using C = platform::ResultOf<K, These<A, B>>;
    return detail::productOf<F, G, C>(
        [k, x1 = p.lazyFirstPart(), x2 = q.lazyFirstPart()] {
          return Zipwide<F>::alignWith(k, x1.force(), x2.force());
        },
        [k, y1 = p.lazySecondPart(), y2 = q.lazySecondPart()] {
          return Zipwide<G>::alignWith(k, y1.force(), y2.force());
        });
  }
  template <class A, class B>
  static auto align(const platform::Product<F, G, A>& p, const platform::Product<F, G, B>& q) {
    return detail::productOf<F, G, These<A, B>>(
        [x1 = p.lazyFirstPart(), x2 = q.lazyFirstPart()] { return Zipwide<F>::align(x1.force(), x2.force()); },
        [y1 = p.lazySecondPart(), y2 = q.lazySecondPart()] { return Zipwide<G>::align(y1.force(), y2.force()); });
  }
};

template <class F, class G>
struct Align<platform::ProductF<F, G>> : Zipwide<platform::ProductF<F, G>> {
  template <class A>
  static platform::Product<F, G, A> nil() {
    return {Lazy<Applied<F, A>>(Align<F>::template nil<A>()), Lazy<Applied<G, A>>(Align<G>::template nil<A>())};
  }
};

template <class F, class G>
struct Unalign<platform::ProductF<F, G>> : Zipwide<platform::ProductF<F, G>>,
                                           UnalignDefaults<platform::ProductF<F, G>> {
  // Each part unaligned once (deferred), shared by both results.
  template <class T>
  static auto unalign(const platform::Product<F, G, T>& p) {
    using A = typename detail::TheseTypes<T>::left;
    using B = typename detail::TheseTypes<T>::right;
    using UF = std::pair<Applied<F, A>, Applied<F, B>>;
    using UG = std::pair<Applied<G, A>, Applied<G, B>>;
    return detail::splitProducts<F, G, A, B>(Lazy<UF>::defer([x = p.lazyFirstPart()] {
                                               auto u = Unalign<F>::unalign(x.force());
                                               return UF(detail::settle(u.first), detail::settle(u.second));
                                             }),
                                             Lazy<UG>::defer([y = p.lazySecondPart()] {
                                               auto u = Unalign<G>::unalign(y.force());
                                               return UG(detail::settle(u.first), detail::settle(u.second));
                                             }));
  }
  // Each part mapped with k, then unaligned.
  template <class K, class C>
  static auto unalignWith(K k, const platform::Product<F, G, C>& p) {
    return unalign(platform::Functor<platform::ProductF<F, G>>::fmap(std::move(k), p));
  }
};

template <class F, class G>
struct Zip<platform::ProductF<F, G>> : Zipwide<platform::ProductF<F, G>>, ZipDefaults<platform::ProductF<F, G>> {
  template <class K, class A, class B>
  static auto zipWith(K k, const platform::Product<F, G, A>& p, const platform::Product<F, G, B>& q) {
    using C = platform::ResultOf<K, A, B>;
    return detail::productOf<F, G, C>(
        [k, x1 = p.lazyFirstPart(), x2 = q.lazyFirstPart()] { return Zip<F>::zipWith(k, x1.force(), x2.force()); },
        [k, y1 = p.lazySecondPart(), y2 = q.lazySecondPart()] { return Zip<G>::zipWith(k, y1.force(), y2.force()); });
  }
  template <class A, class B>
  static auto zip(const platform::Product<F, G, A>& p, const platform::Product<F, G, B>& q) {
    return detail::productOf<F, G, std::pair<A, B>>(
        [x1 = p.lazyFirstPart(), x2 = q.lazyFirstPart()] { return Zip<F>::zip(x1.force(), x2.force()); },
        [y1 = p.lazySecondPart(), y2 = q.lazySecondPart()] { return Zip<G>::zip(y1.force(), y2.force()); });
  }
};

template <class F, class G>
struct Repeat<platform::ProductF<F, G>> : Zip<platform::ProductF<F, G>> {
  template <class V>
  static platform::Product<F, G, V> repeat(const V& v) {
    return detail::productOf<F, G, V>([v] { return Repeat<F>::repeat(v); }, [v] { return Repeat<G>::repeat(v); });
  }
};

template <class F, class G>
struct Unzip<platform::ProductF<F, G>> : Zip<platform::ProductF<F, G>>, UnzipDefaults<platform::ProductF<F, G>> {
  // Each part unzipped once (deferred), shared by both results.
  template <class P>
  static auto unzip(const platform::Product<F, G, P>& p) {
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    using UF = std::pair<Applied<F, A>, Applied<F, B>>;
    using UG = std::pair<Applied<G, A>, Applied<G, B>>;
    return detail::splitProducts<F, G, A, B>(
        Lazy<UF>::defer([x = p.lazyFirstPart()] { return Unzip<F>::unzip(x.force()); }),
        Lazy<UG>::defer([y = p.lazySecondPart()] { return Unzip<G>::unzip(y.force()); }));
  }
  // Each part mapped with k, then unzipped.
  template <class K, class C>
  static auto unzipWith(K k, const platform::Product<F, G, C>& p) {
    return unzip(platform::Functor<platform::ProductF<F, G>>::fmap(std::move(k), p));
  }
};

// Index Either<I, J>: Left i for the first part's positions, Right j for the second's.
template <class F, class G>
struct ZipwideWithIndex<platform::ProductF<F, G>> : platform::FunctorWithIndex<platform::ProductF<F, G>>,
                                                    Zipwide<platform::ProductF<F, G>>,
                                                    ZipwideWithIndexDefaults<platform::ProductF<F, G>> {
  template <class K, class A, class B>
  static auto ialignWith(K k, const platform::Product<F, G, A>& p, const platform::Product<F, G, B>& q) {
    using E = detail::EitherIndex<F, G>;
    using I = typename platform::FunctorWithIndex<F>::Index;
    using J = typename platform::FunctorWithIndex<G>::Index;
    using T = These<A, B>;
    using C = platform::IResultOf<K, E, T>;
    return detail::productOf<F, G, C>(
        [k, x1 = p.lazyFirstPart(), x2 = q.lazyFirstPart()] {
          return ZipwideWithIndex<F>::ialignWith([k](const I& i, const T& t) { return k(E::Left(i), t); }, x1.force(),
                                                 x2.force());
        },
        [k, y1 = p.lazySecondPart(), y2 = q.lazySecondPart()] {
          return ZipwideWithIndex<G>::ialignWith([k](const J& j, const T& t) { return k(E::Right(j), t); }, y1.force(),
                                                 y2.force());
        });
  }
};

template <class F, class G>
struct ZipWithIndex<platform::ProductF<F, G>> : ZipwideWithIndex<platform::ProductF<F, G>>,
                                                Zip<platform::ProductF<F, G>>,
                                                ZipWithIndexDefaults<platform::ProductF<F, G>> {
  template <class K, class A, class B>
  static auto izipWith(K k, const platform::Product<F, G, A>& p, const platform::Product<F, G, B>& q) {
    using E = detail::EitherIndex<F, G>;
    using I = typename platform::FunctorWithIndex<F>::Index;
    using J = typename platform::FunctorWithIndex<G>::Index;
    using C = platform::IResultOf<K, E, A, B>;
    return detail::productOf<F, G, C>(
        [k, x1 = p.lazyFirstPart(), x2 = q.lazyFirstPart()] {
          return ZipWithIndex<F>::izipWith([k](const I& i, const A& a, const B& b) { return k(E::Left(i), a, b); },
                                           x1.force(), x2.force());
        },
        [k, y1 = p.lazySecondPart(), y2 = q.lazySecondPart()] {
          return ZipWithIndex<G>::izipWith([k](const J& j, const A& a, const B& b) { return k(E::Right(j), a, b); },
                                           y1.force(), y2.force());
        });
  }
};

template <class F, class G>
struct RepeatWithIndex<platform::ProductF<F, G>> : ZipWithIndex<platform::ProductF<F, G>>,
                                                   Repeat<platform::ProductF<F, G>> {
  template <class K>
  static auto irepeat(K k) {
    using E = detail::EitherIndex<F, G>;
    using I = typename platform::FunctorWithIndex<F>::Index;
    using J = typename platform::FunctorWithIndex<G>::Index;
    using C = platform::IResultOf<K, E>;
    return detail::productOf<F, G, C>(
        [k] { return RepeatWithIndex<F>::irepeat([k](const I& i) { return k(E::Left(i)); }); },
        [k] { return RepeatWithIndex<G>::irepeat([k](const J& j) { return k(E::Right(j)); }); });
  }
};

// ---- Compose: the outer operation, the inner one at each outer position --------------------

template <class F, class G>
struct Zipwide<platform::ComposeF<F, G>> : platform::Functor<platform::ComposeF<F, G>>,
                                           ZipwideDefaults<platform::ComposeF<F, G>> {
  // Outer positions of one side only keep their inner container with k applied to This a or
  // That b at each element, a and b left deferred (see mapDeferred); positions of both sides align
  // their inner containers.
  template <class K, class A, class B>
  static auto alignWith(K k, const platform::Compose<F, G, A>& x, const platform::Compose<F, G, B>& y) {
    using T = These<A, B>;
    using C = platform::ResultOf<K, T>;
    using GA = Applied<G, A>;
    using GB = Applied<G, B>;
    auto h = [k](const These<GA, GB>& t) -> Applied<G, C> {
      return detail::caseThese(
          t,
          [&k](const Lazy<GA>& u) {
            return detail::mapDeferred<G>([k](const Lazy<A>& a) { return k(detail::mkThis<A, B>(a)); }, u.force());
          },
          [&k](const Lazy<GB>& w) {
            return detail::mapDeferred<G>([k](const Lazy<B>& b) { return k(detail::mkThat<A, B>(b)); }, w.force());
          },
          [&k](const Lazy<GA>& u, const Lazy<GB>& w) { return Zipwide<G>::alignWith(k, u.force(), w.force()); });
    };
    return platform::Compose<F, G, C>{Zipwide<F>::alignWith(std::move(h), x.value, y.value)};
  }
};

template <class F, class G>
struct Align<platform::ComposeF<F, G>> : Zipwide<platform::ComposeF<F, G>> {
  // The empty outer container.
  template <class A>
  static platform::Compose<F, G, A> nil() {
    return {Align<F>::template nil<Applied<G, A>>()};
  }
};

template <class F, class G>
struct Zip<platform::ComposeF<F, G>> : Zipwide<platform::ComposeF<F, G>>, ZipDefaults<platform::ComposeF<F, G>> {
  template <class K, class A, class B>
  static auto zipWith(K k, const platform::Compose<F, G, A>& x, const platform::Compose<F, G, B>& y) {
    using C = platform::ResultOf<K, A, B>;
    return platform::Compose<F, G, C>{Zip<F>::zipWith(
        [k](const Applied<G, A>& u, const Applied<G, B>& w) { return Zip<G>::zipWith(k, u, w); }, x.value, y.value)};
  }
};

template <class F, class G>
struct Repeat<platform::ComposeF<F, G>> : Zip<platform::ComposeF<F, G>> {
  // One inner repeat shared by every outer position.
  template <class V>
  static platform::Compose<F, G, V> repeat(const V& v) {
    return {Repeat<F>::repeat(Repeat<G>::repeat(v))};
  }
};

template <class F, class G>
struct Unzip<platform::ComposeF<F, G>> : Zip<platform::ComposeF<F, G>>, UnzipDefaults<platform::ComposeF<F, G>> {
  // The outer unzipWith of the inner unzipWith k.
  template <class K, class C>
  static auto unzipWith(K k, const platform::Compose<F, G, C>& x) {
    using P = platform::ResultOf<K, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    auto r = Unzip<F>::unzipWith([k](const Applied<G, C>& u) { return Unzip<G>::unzipWith(k, u); }, x.value);
    return std::pair<platform::Compose<F, G, A>, platform::Compose<F, G, B>>({std::move(r.first)},
                                                                             {std::move(r.second)});
  }
};

// Index (i, j): the outer position, then the inner one.
template <class F, class G>
struct ZipwideWithIndex<platform::ComposeF<F, G>> : platform::FunctorWithIndex<platform::ComposeF<F, G>>,
                                                    Zipwide<platform::ComposeF<F, G>>,
                                                    ZipwideWithIndexDefaults<platform::ComposeF<F, G>> {
  template <class K, class A, class B>
  static auto ialignWith(K k, const platform::Compose<F, G, A>& x, const platform::Compose<F, G, B>& y) {
    using IJ = detail::PairIndex<F, G>;
    using I = typename platform::FunctorWithIndex<F>::Index;
    using J = typename platform::FunctorWithIndex<G>::Index;
    using T = These<A, B>;
    using C = platform::IResultOf<K, IJ, T>;
    using GA = Applied<G, A>;
    using GB = Applied<G, B>;
    auto h = [k](const I& i, const These<GA, GB>& t) -> Applied<G, C> {
      return detail::caseThese(
          t,
          [&](const Lazy<GA>& u) {
            return platform::FunctorWithIndex<G>::imap(
                [k, i](const J& j, const Lazy<A>& a) { return k(IJ(i, j), detail::mkThis<A, B>(a)); }, u.force());
          },
          [&](const Lazy<GB>& w) {
            return platform::FunctorWithIndex<G>::imap(
                [k, i](const J& j, const Lazy<B>& b) { return k(IJ(i, j), detail::mkThat<A, B>(b)); }, w.force());
          },
          [&](const Lazy<GA>& u, const Lazy<GB>& w) {
            return ZipwideWithIndex<G>::ialignWith([k, i](const J& j, const T& v) { return k(IJ(i, j), v); }, u.force(),
                                                   w.force());
          });
    };
    return platform::Compose<F, G, C>{ZipwideWithIndex<F>::ialignWith(std::move(h), x.value, y.value)};
  }
};

template <class F, class G>
struct ZipWithIndex<platform::ComposeF<F, G>> : ZipwideWithIndex<platform::ComposeF<F, G>>,
                                                Zip<platform::ComposeF<F, G>>,
                                                ZipWithIndexDefaults<platform::ComposeF<F, G>> {
  template <class K, class A, class B>
  static auto izipWith(K k, const platform::Compose<F, G, A>& x, const platform::Compose<F, G, B>& y) {
    using IJ = detail::PairIndex<F, G>;
    using I = typename platform::FunctorWithIndex<F>::Index;
    using J = typename platform::FunctorWithIndex<G>::Index;
    using C = platform::IResultOf<K, IJ, A, B>;
    return platform::Compose<F, G, C>{ZipWithIndex<F>::izipWith(
        [k](const I& i, const Applied<G, A>& u, const Applied<G, B>& w) {
          return ZipWithIndex<G>::izipWith([k, i](const J& j, const A& a, const B& b) { return k(IJ(i, j), a, b); }, u,
                                           w);
        },
        x.value, y.value)};
  }
};

template <class F, class G>
struct RepeatWithIndex<platform::ComposeF<F, G>> : ZipWithIndex<platform::ComposeF<F, G>>,
                                                   Repeat<platform::ComposeF<F, G>> {
  template <class K>
  static auto irepeat(K k) {
    using IJ = detail::PairIndex<F, G>;
    using I = typename platform::FunctorWithIndex<F>::Index;
    using J = typename platform::FunctorWithIndex<G>::Index;
    using C = platform::IResultOf<K, IJ>;
    return platform::Compose<F, G, C>{RepeatWithIndex<F>::irepeat(
        [k](const I& i) { return RepeatWithIndex<G>::irepeat([k, i](const J& j) { return k(IJ(i, j)); }); })};
  }
};

// ---- Trees: roots combined, child lists aligned or zipped as lists ------------------------

template <>
struct Zipwide<platform::TreeF> : platform::Functor<platform::TreeF>, ZipwideDefaults<platform::TreeF> {
  // Node (These a b) with the children aligned as lists on demand: a child of one side only
  // is carried over whole with every label This (or That). Labels are never examined.
  template <class A, class B>
  static platform::Tree<These<A, B>> align(const platform::Tree<A>& t, const platform::Tree<B>& u) {
    return detail::alignTrees(t, u);
  }
};

template <>
struct Zip<platform::TreeF> : Zipwide<platform::TreeF>, ZipDefaults<platform::TreeF> {
  // The shape both trees have; each label k(a, b) and each child list deferred. At each node
  // the first child list is examined first (an empty one leaves the second alone).
  template <class K, class A, class B>
  static auto zipWith(K k, const platform::Tree<A>& t, const platform::Tree<B>& u) {
    using C = platform::ResultOf<K, A, B>;
    return detail::zipTrees<C>(std::make_shared<K>(std::move(k)), t, u);
  }
};

template <>
struct Repeat<platform::TreeF> : Zip<platform::TreeF> {
  // v at every node of a tree without end in breadth and depth, made as it is reached.
  template <class V>
  static platform::Tree<V> repeat(const V& v) {
    return detail::repeatTree(Lazy<V>(v));
  }
};

template <>
struct Unzip<platform::TreeF> : Zip<platform::TreeF>, UnzipDefaults<platform::TreeF> {
  // Examines the root node now; k is applied at most once per node (when either label is
  // used) and each child list is unzipped once for both trees.
  template <class K, class C>
  static auto unzipWith(K k, const platform::Tree<C>& t) {
    using P = platform::ResultOf<K, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    return detail::unzipTree<A, B>(std::make_shared<K>(std::move(k)), t);
  }
};

// ---- Tagged: index Unit, the indexed mapping from posfold ---------------------------------

template <class Label>
struct ZipwideWithIndex<platform::TaggedF<Label>> : platform::FunctorWithIndex<platform::TaggedF<Label>>,
                                                    Zipwide<platform::TaggedF<Label>>,
                                                    ZipwideWithIndexDefaults<platform::TaggedF<Label>> {};
template <class Label>
struct ZipWithIndex<platform::TaggedF<Label>> : ZipwideWithIndex<platform::TaggedF<Label>>,
                                                Zip<platform::TaggedF<Label>>,
                                                ZipWithIndexDefaults<platform::TaggedF<Label>> {};
template <class Label>
struct RepeatWithIndex<platform::TaggedF<Label>> : ZipWithIndex<platform::TaggedF<Label>>,
                                                   Repeat<platform::TaggedF<Label>>,
                                                   RepeatWithIndexDefaults<platform::TaggedF<Label>> {};

}  // namespace Data::Zipwide::Internal
