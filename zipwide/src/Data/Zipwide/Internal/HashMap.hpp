#pragma once
// Alignment and zipping of hash maps (platform::HashMap<K, V>, tag HashMapF<K>), the key as the
// index. Results keep the platform's node order and shape rules: rebuilds keep every hash,
// bitmap and array position; align is the platform's union over maps wrapped in This / That,
// which compares keys only inside equal full hashes and never hashes a key again.

#include <memory>
#include <string>
#include <utility>

#include <Data/Functor/WithIndex/Instances.hpp>
#include <Data/Zipwide/Internal.hpp>
#include <platform/hash_map.hpp>

namespace Data::Zipwide::Internal {

namespace detail {

// The fixed internal error of a hash-map merge that met anything but This on the left and
// That on the right (the union of align never does).
[[noreturn]] inline void hashMapMergeFailed() {
  static const std::string message = "Align HashMap: merge";
  oops(message);
}

// Combines the left map's This a with the right map's That b into These a b; anything else is
// an internal error.
template <class A, class B>
These<A, B> mergeThese(const These<A, B>& x, const These<A, B>& y) {
  if (x.con() != platform::TheseCon::This || y.con() != platform::TheseCon::That) hashMapMergeFailed();
  return mkThese<A, B>(x.lazyHere(), y.lazyThere());
}

// m with the same nodes, each record's value replaced by g(key, stored deferred value) -> Lazy<W>.
template <class W, class K, class V, class G>
platform::HashMap<K, W> rebuildValues(const platform::HashMap<K, V>& m, G&& g) {
  namespace hd = platform::detail::hash_map;
  auto h = [&g](platform::Hash, const platform::HashMapLeaf<K, V>& l) {
    return platform::HashMapLeaf<K, W>{l.key, g(l.key, l.value)};
  };
  return hd::Make::map<K, W>(hd::rebuild<K, V, W>(m.root(), h), m.size());
}

template <class K, class A, class B>
platform::HashMap<K, These<A, B>> alignHashMaps(const platform::HashMap<K, A>& m, const platform::HashMap<K, B>& n) {
  using T = These<A, B>;
  auto right = rebuildValues<T>(n, [](const K&, const Lazy<B>& b) { return Lazy<T>(mkThat<A, B>(b)); });
  auto left = rebuildValues<T>(m, [](const K&, const Lazy<A>& a) { return Lazy<T>(mkThis<A, B>(a)); });
  return platform::unionWith(mergeThese<A, B>, left, right);
}

// The keys of both maps in m's node order with m's stored hashes; the value of key k is
// pair(k, Lazy<V>, Lazy<W>) -> Lazy<R>.
template <class R, class K, class V, class W, class G>
platform::HashMap<K, R> intersectLazy(const platform::HashMap<K, V>& m, const platform::HashMap<K, W>& n, G&& g) {
  namespace hd = platform::detail::hash_map;
  using EK = hd::EqOf<void, K>;
  hd::Replace<K, R> replace;
  platform::HashMap<K, R> r;
  m.forEachLeaf([&](platform::Hash h, const platform::HashMapLeaf<K, V>& l) {
    if (const Lazy<W>* y = hd::find<EK, K, W>(h, l.key, n.root()))
      r = hd::Ops<K, R>::template insert<EK>(h, platform::HashMapLeaf<K, R>{l.key, g(l.key, l.value, *y)}, std::move(r),
                                             replace);
  });
  return r;
}

template <class P>
using FirstOf = typename PairTypes<P>::first;
template <class P>
using SecondOf = typename PairTypes<P>::second;

// The two projections of a map of pairs, each a deferred map made when first used; each value
// the deferred component of its pair.
template <class K, class P>
auto splitPairs(Lazy<platform::HashMap<K, P>> m) {
  using A = FirstOf<P>;
  using B = SecondOf<P>;
  using MA = platform::HashMap<K, A>;
  using MB = platform::HashMap<K, B>;
  return std::pair<Lazy<MA>, Lazy<MB>>(
      Lazy<MA>::defer([m]() -> MA {
        return rebuildValues<A>(m.force(), [](const K&, const Lazy<P>& p) { return lazyComponent<0>(p); });
      }),
      Lazy<MB>::defer([m]() -> MB {
        return rebuildValues<B>(m.force(), [](const K&, const Lazy<P>& p) { return lazyComponent<1>(p); });
      }));
}

// The left (This / These) or right (That / These) values of a map of These, each evaluated as
// the map is built; the shape restored by the platform's partial mapping.
template <bool Left, class K, class A, class B>
auto projectThese(const platform::HashMap<K, These<A, B>>& m) {
  using R = std::conditional_t<Left, A, B>;
  return platform::mapMaybeWithKey(
      [](const K&, const These<A, B>& t) -> std::optional<R> {
        if constexpr (Left) {
          if (t.con() == platform::TheseCon::That) return std::nullopt;
          return t.lazyHere().force();
        } else {
          if (t.con() == platform::TheseCon::This) return std::nullopt;
          return t.lazyThere().force();
        }
      },
      m);
}

template <class K, class A, class B>
auto unalignHashMap(Lazy<platform::HashMap<K, These<A, B>>> m) {
  using MA = platform::HashMap<K, A>;
  using MB = platform::HashMap<K, B>;
  return std::pair<Lazy<MA>, Lazy<MB>>(Lazy<MA>::defer([m]() -> MA { return projectThese<true>(m.force()); }),
                                       Lazy<MB>::defer([m]() -> MB { return projectThese<false>(m.force()); }));
}

}  // namespace detail

// ---- Hash maps: HashMapF<K>, key equality platform::Eq<K> ----------------------------------
// The tables and the results hold the map's nodes; a function given to them is kept once
// (shared) by every deferred value that calls it.

template <class K>
struct Zipwide<platform::HashMapF<K>> : platform::Functor<platform::HashMapF<K>>,
                                        ZipwideDefaults<platform::HashMapF<K>> {
  // Every key of either map once: This a (m only), That b (n only), These a b (both, m's value
  // first). Values are not evaluated. Two wrapping rebuilds and one union; a subtree of one
  // side only is shared into the result.
  template <class A, class B>
  static platform::HashMap<K, These<A, B>> align(const platform::HashMap<K, A>& m, const platform::HashMap<K, B>& n) {
    return detail::alignHashMaps(m, n);
  }
  // align m n, each value t the deferred g(t).
  template <class G, class A, class B>
  static auto alignWith(G g, const platform::HashMap<K, A>& m, const platform::HashMap<K, B>& n) {
    using T = These<A, B>;
    using C = platform::ResultOf<G, T>;
    auto shared = std::make_shared<G>(std::move(g));
    return detail::rebuildValues<C>(detail::alignHashMaps(m, n), [&shared](const K&, const Lazy<T>& t) {
      return Lazy<C>::defer([shared, t]() -> C { return (*shared)(t.force()); });
    });
  }
};

template <class K>
struct Align<platform::HashMapF<K>> : Zipwide<platform::HashMapF<K>> {
  // The empty map.
  template <class A>
  static platform::HashMap<K, A> nil() {
    return platform::HashMap<K, A>();
  }
};

template <class K>
struct Unalign<platform::HashMapF<K>> : Zipwide<platform::HashMapF<K>> {
  // Two deferred maps, made when first used: the This / These values (left) and the That /
  // These values (right), each kept value evaluated as its map is built (a failing one fails
  // that map only); emptied subtrees removed.
  template <class A, class B>
  static auto unalign(const platform::HashMap<K, These<A, B>>& m) {
    return detail::unalignHashMap(Lazy<platform::HashMap<K, These<A, B>>>(m));
  }
  // unalign over one shared deferred map of g(v): g runs at most once per entry.
  template <class G, class V>
  static auto unalignWith(G g, const platform::HashMap<K, V>& m) {
    using T = platform::ResultOf<G, V>;
    using MT = platform::HashMap<K, T>;
    auto shared = std::make_shared<G>(std::move(g));
    return detail::unalignHashMap(Lazy<MT>::defer([shared, m]() -> MT {
      return detail::rebuildValues<T>(m, [&shared](const K&, const Lazy<V>& v) {
        return Lazy<T>::defer([shared, v]() -> T { return (*shared)(v.force()); });
      });
    }));
  }
};

template <class K>
struct Zip<platform::HashMapF<K>> : Zipwide<platform::HashMapF<K>> {
  // The keys of both, each the pair (m's value, n's value) built at once of the two stored
  // deferred values (std::pair<Lazy<A>, Lazy<B>>): building the map evaluates no value, and
  // examining one component evaluates only it.
  template <class A, class B>
  static platform::HashMap<K, std::pair<Lazy<A>, Lazy<B>>> zip(const platform::HashMap<K, A>& m,
                                                               const platform::HashMap<K, B>& n) {
    using P = std::pair<Lazy<A>, Lazy<B>>;
    return detail::intersectLazy<P>(m, n,
                                    [](const K&, const Lazy<A>& a, const Lazy<B>& b) { return Lazy<P>(P(a, b)); });
  }
  // The keys of both, each g(a, b) evaluated as the map is built (a failing g fails the call); a
  // and b are passed deferred where g takes a Lazy, so a g that ignores one never evaluates it.
  template <class G, class A, class B>
  static auto zipWith(G g, const platform::HashMap<K, A>& m, const platform::HashMap<K, B>& n) {
    using C = platform::CallResultOf<G, platform::Elem<A>, platform::Elem<B>>;
    return detail::intersectLazy<C>(m, n, [&g](const K&, const Lazy<A>& a, const Lazy<B>& b) {
      return Lazy<C>(g(platform::elementArg<G, 0>(a), platform::elementArg<G, 1>(b)));
    });
  }
};

template <class K>
struct Unzip<platform::HashMapF<K>> : Zip<platform::HashMapF<K>> {
  // Two deferred maps with m's nodes: the first components, the second components; no pair is
  // evaluated until a component is.
  template <class A, class B>
  static auto unzip(const platform::HashMap<K, std::pair<A, B>>& m) {
    return detail::splitPairs(Lazy<platform::HashMap<K, std::pair<A, B>>>(m));
  }
  // unzip over one shared deferred map of g(v): g runs at most once per entry.
  template <class G, class V>
  static auto unzipWith(G g, const platform::HashMap<K, V>& m) {
    using P = platform::ResultOf<G, V>;
    using MP = platform::HashMap<K, P>;
    auto shared = std::make_shared<G>(std::move(g));
    return detail::splitPairs(Lazy<MP>::defer([shared, m]() -> MP {
      return detail::rebuildValues<P>(m, [&shared](const K&, const Lazy<V>& v) {
        return Lazy<P>::defer([shared, v]() -> P { return (*shared)(v.force()); });
      });
    }));
  }
};

template <class K>
struct ZipwideWithIndex<platform::HashMapF<K>> : platform::FunctorWithIndex<platform::HashMapF<K>>,
                                                 Zipwide<platform::HashMapF<K>> {
  // align m n, the value t of key k the deferred g(k, t).
  template <class G, class A, class B>
  static auto ialignWith(G g, const platform::HashMap<K, A>& m, const platform::HashMap<K, B>& n) {
    using T = These<A, B>;
    using C = platform::IResultOf<G, K, T>;
    auto shared = std::make_shared<G>(std::move(g));
    return detail::rebuildValues<C>(detail::alignHashMaps(m, n), [&shared](const K& k, const Lazy<T>& t) {
      return Lazy<C>::defer([shared, k, t]() -> C { return (*shared)(k, t.force()); });
    });
  }
};

template <class K>
struct ZipWithIndex<platform::HashMapF<K>> : ZipwideWithIndex<platform::HashMapF<K>>, Zip<platform::HashMapF<K>> {
  // The keys of both, each g(k, a, b) evaluated as the map is built; a and b as for zipWith.
  template <class G, class A, class B>
  static auto izipWith(G g, const platform::HashMap<K, A>& m, const platform::HashMap<K, B>& n) {
    using C = platform::IResultOf<G, K, A, B>;
    return detail::intersectLazy<C>(m, n, [&g](const K& k, const Lazy<A>& a, const Lazy<B>& b) {
      return Lazy<C>(g(k, platform::elementArg<G, 1>(a), platform::elementArg<G, 2>(b)));
    });
  }
};

}  // namespace Data::Zipwide::Internal
