#pragma once
// Tables of the sequence (SeqF), the ordered map (MapF<K, C>, C its key's Ord table) and the
// integer map (IntMapF). Included at the end of Internal.hpp.
//
// Sequences align by position: one length comparison, one split of the longer side, the
// common prefix paired and the rest wrapped, then one concatenation, when the result is first
// used (Seq::lazy). Maps align by key: every key of either map once, This / That / These with
// the first map's value on the left. The map structures are built when the operation returns;
// every value stays deferred, and inputs' values are never evaluated by an alignment, zip,
// unalign or unzip (only when a result value is used).

#include <memory>
#include <utility>

#include <Data/Zipwide/Internal.hpp>
#include <platform/int_map.hpp>
#include <platform/map.hpp>
#include <platform/seq.hpp>

namespace Data::Zipwide::Internal {

namespace detail {

// ---- sequences ---------------------------------------------------------------------------------

// out with each stored element of s appended as w(Lazy<T>) (w must not evaluate its argument).
template <class U, class T, class W>
platform::Seq<U> snocEach(platform::Seq<U> out, const platform::Seq<T>& s, W& w) {
  for (auto it = s.begin(); it != s.end(); ++it) out = platform::snoc(out, w(it.lazy()));
  return out;
}

// The common prefix as w3(x, y), then the rest of the longer side as w1(x) or w2(y).
template <class U, class A, class B, class W1, class W2, class W3>
platform::Seq<U> alignSeqs(const platform::Seq<A>& xs, const platform::Seq<B>& ys, W1 w1, W2 w2, W3 w3) {
  Int p = xs.size();
  Int q = ys.size();
  auto pairUp = [&w3](const platform::Seq<A>& as, const platform::Seq<B>& bs) {
    platform::Seq<U> out;
    auto j = bs.begin();
    for (auto i = as.begin(); i != as.end(); ++i, ++j) out = platform::snoc(out, w3(i.lazy(), j.lazy()));
    return out;
  };
  if (p == q) return pairUp(xs, ys);
  if (p < q) {
    auto [ys1, ys2] = platform::splitAt(p, ys);
    return platform::append(pairUp(xs, ys1), snocEach(platform::Seq<U>(), ys2, w2));
  }
  auto [xs1, xs2] = platform::splitAt(q, xs);
  return platform::append(pairUp(xs1, ys), snocEach(platform::Seq<U>(), xs2, w1));
}

// The common prefix as w(i, x, y), i its position.
template <class U, class A, class B, class W>
platform::Seq<U> zipSeqs(const platform::Seq<A>& xs, const platform::Seq<B>& ys, W w) {
  platform::Seq<U> out;
  const Int n = ys.size() < xs.size() ? ys.size() : xs.size();
  auto j = ys.begin();
  auto i = xs.begin();
  for (Int k = 0; k < n; ++k, ++i, ++j) out = platform::snoc(std::move(out), w(k, i.lazy(), j.lazy()));
  return out;
}

// ---- ordered maps ------------------------------------------------------------------------------

// Same keys and shape as m; value w(k, Lazy<V>) -> Lazy<W> (w must not evaluate its argument).
// Recursion as deep as the tree (logarithmic).
template <class W, class K, class V, class C, class F>
platform::Map<K, W, C> rewrapMap(const platform::Map<K, V, C>& m, F& w) {
  if (m.empty()) return {};
  return platform::Map<K, W, C>::link(m.key(), w(m.key(), m.value()), rewrapMap<W>(m.left(), w),
                                      rewrapMap<W>(m.right(), w));
}

// The key merge: for each node of a, b is split at its key; right halves first, then left,
// then the two results are joined around the node with a balanced link.
template <class T, class K, class A, class B, class C, class WL, class WR, class WB>
platform::Map<K, T, C> mergeMaps(const platform::Map<K, A, C>& a, const platform::Map<K, B, C>& b, WL& wl, WR& wr,
                                 WB& wb) {
  if (b.empty()) return rewrapMap<T>(a, wl);
  if (a.empty()) return rewrapMap<T>(b, wr);
  const K& ka = a.key();
  auto [bl, y, br] = platform::splitLookup(ka, b);
  platform::Map<K, T, C> r = mergeMaps<T>(a.right(), br, wl, wr, wb);
  platform::Map<K, T, C> l = mergeMaps<T>(a.left(), bl, wl, wr, wb);
  Lazy<T> v = y ? wb(ka, a.value(), *y) : wl(ka, a.value());
  return platform::Map<K, T, C>::link(ka, std::move(v), l, r);
}

// ---- integer maps ------------------------------------------------------------------------------

template <class W, class V, class F>
platform::IntMap<W> rewrapIntMap(const platform::IntMap<V>& m, F& w) {
  using M = platform::IntMap<W>;
  if (m.empty()) return M();
  if (m.isTip()) return M::tip(m.tipKey(), w(m.tipKey(), m.tipValue()));
  return M::branch(m.prefix(), m.branchingBit(), rewrapIntMap<W>(m.left(), w), rewrapIntMap<W>(m.right(), w));
}

// The prefix of a non-empty tree: a tip's key or a branch's prefix.
template <class V>
Int treePrefix(const platform::IntMap<V>& m) {
  return m.isTip() ? m.tipKey() : m.prefix();
}

// One entry (k, x) of the first map merged into b: b's entries wrapped, k's place found by
// walking down b. Left is true when the entry comes from the first map.
template <class T, class X, class V, class WX, class WV, class WB>
platform::IntMap<T> mergeOne(Int k, const Lazy<X>& x, const platform::IntMap<V>& b, WX& wx, WV& wv, WB& both) {
  using namespace platform::detail::int_map_bits;
  using M = platform::IntMap<T>;
  if (b.empty()) return M::tip(k, wx(k, x));
  if (b.isTip()) {
    if (b.tipKey() == k) return M::tip(k, both(k, x, b.tipValue()));
    return M::link(k, M::tip(k, wx(k, x)), b.tipKey(), M::tip(b.tipKey(), wv(b.tipKey(), b.tipValue())));
  }
  Int p = b.prefix(), m = b.branchingBit();
  if (nomatch(k, p, m)) return M::link(k, M::tip(k, wx(k, x)), p, rewrapIntMap<T>(b, wv));
  if (zero(k, m)) return M::branch(p, m, mergeOne<T>(k, x, b.left(), wx, wv, both), rewrapIntMap<T>(b.right(), wv));
  return M::branch(p, m, rewrapIntMap<T>(b.left(), wv), mergeOne<T>(k, x, b.right(), wx, wv, both));
}

// The key merge by branch structure: disjoint subtrees carried over with a wrapper, equal
// branches merged half with half, a single entry walked down to its place.
template <class T, class A, class B, class WL, class WR, class WB>
platform::IntMap<T> mergeIntMaps(const platform::IntMap<A>& a, const platform::IntMap<B>& b, WL& wl, WR& wr, WB& wb) {
  using namespace platform::detail::int_map_bits;
  using M = platform::IntMap<T>;
  if (b.empty()) return rewrapIntMap<T>(a, wl);
  if (a.empty()) return rewrapIntMap<T>(b, wr);
  if (a.isTip()) return mergeOne<T>(a.tipKey(), a.tipValue(), b, wl, wr, wb);
  if (b.isTip()) {
    // b's entry walked into a; the first map's value stays on the left.
    auto flipped = [&wb](Int k, const Lazy<B>& y, const Lazy<A>& x) { return wb(k, x, y); };
    return mergeOne<T>(b.tipKey(), b.tipValue(), a, wr, wl, flipped);
  }
  Int p1 = a.prefix(), m1 = a.branchingBit(), p2 = b.prefix(), m2 = b.branchingBit();
  if (shorter(m1, m2)) {
    if (nomatch(p2, p1, m1)) return M::link(p1, rewrapIntMap<T>(a, wl), p2, rewrapIntMap<T>(b, wr));
    if (zero(p2, m1))
      return M::branch(p1, m1, mergeIntMaps<T>(a.left(), b, wl, wr, wb), rewrapIntMap<T>(a.right(), wl));
    return M::branch(p1, m1, rewrapIntMap<T>(a.left(), wl), mergeIntMaps<T>(a.right(), b, wl, wr, wb));
  }
  if (shorter(m2, m1)) {
    if (nomatch(p1, p2, m2)) return M::link(p1, rewrapIntMap<T>(a, wl), p2, rewrapIntMap<T>(b, wr));
    if (zero(p1, m2))
      return M::branch(p2, m2, mergeIntMaps<T>(a, b.left(), wl, wr, wb), rewrapIntMap<T>(b.right(), wr));
    return M::branch(p2, m2, rewrapIntMap<T>(b.left(), wr), mergeIntMaps<T>(a, b.right(), wl, wr, wb));
  }
  if (p1 != p2) return M::link(p1, rewrapIntMap<T>(a, wl), p2, rewrapIntMap<T>(b, wr));
  return M::branch(p1, m1, mergeIntMaps<T>(a.left(), b.left(), wl, wr, wb),
                   mergeIntMaps<T>(a.right(), b.right(), wl, wr, wb));
}

// The common keys, value w(k, Lazy<A>, Lazy<B>) -> Lazy<T>; nothing is evaluated.
template <class T, class A, class B, class W>
platform::IntMap<T> meetIntMaps(const platform::IntMap<A>& a, const platform::IntMap<B>& b, W& w) {
  using namespace platform::detail::int_map_bits;
  using M = platform::IntMap<T>;
  if (a.empty() || b.empty()) return M();
  if (a.isTip()) {
    auto y = platform::lookupLazy(a.tipKey(), b);
    return y ? M::tip(a.tipKey(), w(a.tipKey(), a.tipValue(), *y)) : M();
  }
  if (b.isTip()) {
    auto x = platform::lookupLazy(b.tipKey(), a);
    return x ? M::tip(b.tipKey(), w(b.tipKey(), *x, b.tipValue())) : M();
  }
  Int p1 = a.prefix(), m1 = a.branchingBit(), p2 = b.prefix(), m2 = b.branchingBit();
  if (shorter(m1, m2)) {
    if (nomatch(p2, p1, m1)) return M();
    return meetIntMaps<T>(zero(p2, m1) ? a.left() : a.right(), b, w);
  }
  if (shorter(m2, m1)) {
    if (nomatch(p1, p2, m2)) return M();
    return meetIntMaps<T>(a, zero(p1, m2) ? b.left() : b.right(), w);
  }
  if (p1 != p2) return M();
  return M::branch(p1, m1, meetIntMaps<T>(a.left(), b.left(), w), meetIntMaps<T>(a.right(), b.right(), w));
}

// The wrappers of an alignment with combining function g (shared): each gives the deferred
// g(This x), g(That y) or g(These x y), with key-taking forms for the indexed alignment.
template <class A, class B, class G>
struct AlignWrappers {
  using T = These<A, B>;
  using C = platform::ResultOf<G, T>;
  std::shared_ptr<G> g;
  template <class Key>
  Lazy<C> left(const Key&, const Lazy<A>& x) const {
    return Lazy<C>::defer([g = g, x]() -> C { return (*g)(mkThis<A, B>(x)); });
  }
  template <class Key>
  Lazy<C> right(const Key&, const Lazy<B>& y) const {
    return Lazy<C>::defer([g = g, y]() -> C { return (*g)(mkThat<A, B>(y)); });
  }
  template <class Key>
  Lazy<C> both(const Key&, const Lazy<A>& x, const Lazy<B>& y) const {
    return Lazy<C>::defer([g = g, x, y]() -> C { return (*g)(mkThese<A, B>(x, y)); });
  }
};

// unalign of a keyed map: the two filterings, each a deferred value; each evaluates every
// These to its constructor, never its payload.
template <class M, class A, class B, class MA, class MB>
std::pair<Lazy<MA>, Lazy<MB>> unalignKeyed(const M& m) {
  using T = These<A, B>;
  return {Lazy<MA>::defer([m]() -> MA {
            return platform::mapMaybeWithKey(
                [](const auto&, const T& t) -> platform::Maybe<Lazy<A>> {
                  if (t.con() == platform::TheseCon::That) return platform::Nothing;
                  return t.lazyHere();
                },
                m);
          }),
          Lazy<MB>::defer([m]() -> MB {
            return platform::mapMaybeWithKey(
                [](const auto&, const T& t) -> platform::Maybe<Lazy<B>> {
                  if (t.con() == platform::TheseCon::This) return platform::Nothing;
                  return t.lazyThere();
                },
                m);
          })};
}

}  // namespace detail

// ---- Seq ---------------------------------------------------------------------------------------

template <>
struct Zipwide<platform::SeqF> : platform::Functor<platform::SeqF>, ZipwideDefaults<platform::SeqF> {
  // A sequence built when first used (Seq::lazy): lengths of xs then ys; the longer one split
  // once at the shorter length; the common prefix paired, the rest wrapped, the two joined.
  // Elements are not evaluated.
  template <class A, class B>
  static platform::Seq<These<A, B>> align(const platform::Seq<A>& xs, const platform::Seq<B>& ys) {
    using T = These<A, B>;
    return platform::Seq<T>::lazy([xs, ys] {
      return detail::alignSeqs<T>(
          xs, ys, [](const Lazy<A>& x) { return Lazy<T>(detail::mkThis<A, B>(x)); },
          [](const Lazy<B>& y) { return Lazy<T>(detail::mkThat<A, B>(y)); },
          [](const Lazy<A>& x, const Lazy<B>& y) { return Lazy<T>(detail::mkThese<A, B>(x, y)); });
    });
  }
  // The same steps, also when first used; each element is the deferred g(This x), g(That y) or
  // g(These x y).
  template <class G, class A, class B>
  static auto alignWith(G g, const platform::Seq<A>& xs, const platform::Seq<B>& ys) {
    using W = detail::AlignWrappers<A, B, G>;
    using C = typename W::C;
    return platform::Seq<C>::lazy([w = W{std::make_shared<G>(std::move(g))}, xs, ys] {
      return detail::alignSeqs<C>(
          xs, ys, [&w](const Lazy<A>& x) { return w.left(Unit{}, x); },
          [&w](const Lazy<B>& y) { return w.right(Unit{}, y); },
          [&w](const Lazy<A>& x, const Lazy<B>& y) { return w.both(Unit{}, x, y); });
    });
  }
};

template <>
struct Align<platform::SeqF> : Zipwide<platform::SeqF> {
  template <class A>
  static platform::Seq<A> nil() {
    return platform::Seq<A>();
  }
};

template <>
struct Zip<platform::SeqF> : Zipwide<platform::SeqF>, ZipDefaults<platform::SeqF> {
  // The shorter length; each element the deferred g(x, y), x and y deferred or evaluated as g
  // declares.
  template <class G, class A, class B>
  static auto zipWith(G g, const platform::Seq<A>& xs, const platform::Seq<B>& ys) {
    return platform::zipWith(std::move(g), xs, ys);
  }
  template <class A, class B>
  static platform::Seq<std::pair<A, B>> zip(const platform::Seq<A>& xs, const platform::Seq<B>& ys) {
    return platform::zip(xs, ys);
  }
};

template <>
struct Unzip<platform::SeqF> : Zip<platform::SeqF>, UnzipDefaults<platform::SeqF> {
  // Two sequences of deferred projections of one shared deferred g(x) per position.
  template <class G, class C>
  static auto unzipWith(G g, const platform::Seq<C>& s) {
    return platform::unzipWith(std::move(g), s);
  }
  template <class A, class B>
  static std::pair<platform::Seq<A>, platform::Seq<B>> unzip(const platform::Seq<std::pair<A, B>>& s) {
    return platform::unzip(s);
  }
};

template <>
struct ZipwideWithIndex<platform::SeqF>
    : platform::FunctorWithIndex<platform::SeqF>, Zipwide<platform::SeqF>, ZipwideWithIndexDefaults<platform::SeqF> {
  // imap g (align xs ys), built when first used.
  template <class G, class A, class B>
  static auto ialignWith(G g, const platform::Seq<A>& xs, const platform::Seq<B>& ys) {
    using C = std::decay_t<decltype(ZipwideWithIndexDefaults<platform::SeqF>::ialignWith(g, xs, ys))>;
    return C::lazy([g = std::move(g), xs, ys]() mutable {
      return ZipwideWithIndexDefaults<platform::SeqF>::ialignWith(std::move(g), xs, ys);
    });
  }
};
template <>
struct ZipWithIndex<platform::SeqF>
    : ZipwideWithIndex<platform::SeqF>, Zip<platform::SeqF>, ZipWithIndexDefaults<platform::SeqF> {
  // Each element the deferred g(i, x, y); x and y deferred or evaluated, as g declares.
  template <class G, class A, class B>
  static auto izipWith(G g, const platform::Seq<A>& xs, const platform::Seq<B>& ys) {
    using C = platform::CallResultOf<G, Int, platform::Elem<A>, platform::Elem<B>>;
    auto sg = std::make_shared<const G>(std::move(g));
    return detail::zipSeqs<C>(xs, ys, [&sg](Int i, const Lazy<A>& x, const Lazy<B>& y) {
      return Lazy<C>::defer(
          [sg, i, x, y]() -> C { return (*sg)(i, platform::elementArg<G, 1>(x), platform::elementArg<G, 2>(y)); });
    });
  }
};

// ---- Map K, ordered by the Ord table C ---------------------------------------------------------

template <class K, class C>
struct Zipwide<platform::MapF<K, C>> : platform::Functor<platform::MapF<K, C>>, ZipwideDefaults<platform::MapF<K, C>> {
  // Every key of m and n once, ascending, each value the deferred g(This x), g(That y) or
  // g(These x y) (m's value first). Splits n once per key of m and rebuilds with balanced
  // joins; values are not evaluated.
  template <class G, class A, class B>
  static auto alignWith(G g, const platform::Map<K, A, C>& m, const platform::Map<K, B, C>& n) {
    using W = detail::AlignWrappers<A, B, G>;
    W w{std::make_shared<G>(std::move(g))};
    auto wl = [&w](const K& k, const Lazy<A>& x) { return w.left(k, x); };
    auto wr = [&w](const K& k, const Lazy<B>& y) { return w.right(k, y); };
    auto wb = [&w](const K& k, const Lazy<A>& x, const Lazy<B>& y) { return w.both(k, x, y); };
    return detail::mergeMaps<typename W::C>(m, n, wl, wr, wb);
  }
};

template <class K, class C>
struct Align<platform::MapF<K, C>> : Zipwide<platform::MapF<K, C>> {
  template <class A>
  static platform::Map<K, A, C> nil() {
    return platform::Map<K, A, C>();
  }
};

template <class K, class C>
struct Unalign<platform::MapF<K, C>> : Zipwide<platform::MapF<K, C>>, UnalignDefaults<platform::MapF<K, C>> {
  // Two deferred maps: the keys with This or These and their left values, the keys with That
  // or These and their right values. Building one evaluates each These to its constructor,
  // never its payload.
  template <class A, class B>
  static auto unalign(const platform::Map<K, These<A, B>, C>& m) {
    return detail::unalignKeyed<platform::Map<K, These<A, B>, C>, A, B, platform::Map<K, A, C>, platform::Map<K, B, C>>(
        m);
  }
};

template <class K, class C>
struct Zip<platform::MapF<K, C>> : Zipwide<platform::MapF<K, C>>, ZipDefaults<platform::MapF<K, C>> {
  // The common keys; each value the deferred g(x, y), m's value first.
  template <class G, class A, class B>
  static auto zipWith(G g, const platform::Map<K, A, C>& m, const platform::Map<K, B, C>& n) {
    return platform::intersectionWith(std::move(g), m, n);
  }
};

// Same keys and shape as m, value w(Lazy<P>) -> Lazy<X>.
template <class K, class C>
struct Unzip<platform::MapF<K, C>> : Zip<platform::MapF<K, C>>, UnzipDefaults<platform::MapF<K, C>> {
  // Two deferred maps; each, when used, rebuilds m's shape with deferred projections of m's
  // values (first components, second components). m's values are not examined.
  template <class A, class B>
  static auto unzip(const platform::Map<K, std::pair<A, B>, C>& m) {
    using P = std::pair<A, B>;
    using MA = platform::Map<K, A, C>;
    using MB = platform::Map<K, B, C>;
    return std::pair<Lazy<MA>, Lazy<MB>>(
        Lazy<MA>::defer([m]() -> MA {
          auto w = [](const K&, const Lazy<P>& p) { return Lazy<A>::defer([p]() -> A { return p.force().first; }); };
          return detail::rewrapMap<A>(m, w);
        }),
        Lazy<MB>::defer([m]() -> MB {
          auto w = [](const K&, const Lazy<P>& p) { return Lazy<B>::defer([p]() -> B { return p.force().second; }); };
          return detail::rewrapMap<B>(m, w);
        }));
  }
  // g(x) mapped once per key into one shared deferred map, then unzipped.
  template <class G, class X>
  static auto unzipWith(G g, const platform::Map<K, X, C>& m) {
    using P = platform::ResultOf<G, X>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    using MP = platform::Map<K, P, C>;
    auto mp =
        Lazy<MP>::defer([g = std::move(g), m]() -> MP { return platform::Functor<platform::MapF<K, C>>::fmap(g, m); });
    return std::pair<Lazy<platform::Map<K, A, C>>, Lazy<platform::Map<K, B, C>>>(
        Lazy<platform::Map<K, A, C>>::defer([mp] { return unzip(mp.force()).first.force(); }),
        Lazy<platform::Map<K, B, C>>::defer([mp] { return unzip(mp.force()).second.force(); }));
  }
};

template <class K, class C>
struct ZipwideWithIndex<platform::MapF<K, C>> : platform::FunctorWithIndex<platform::MapF<K, C>>,
                                                Zipwide<platform::MapF<K, C>>,
                                                ZipwideWithIndexDefaults<platform::MapF<K, C>> {};

template <class K, class C>
struct ZipWithIndex<platform::MapF<K, C>> : ZipwideWithIndex<platform::MapF<K, C>>, Zip<platform::MapF<K, C>> {
  // The common keys; each value the deferred g(k, x, y).
  template <class G, class A, class B>
  static auto izipWith(G g, const platform::Map<K, A, C>& m, const platform::Map<K, B, C>& n) {
    return platform::intersectionWithKey(std::move(g), m, n);
  }
};

// ---- IntMap ------------------------------------------------------------------------------------

template <>
struct Zipwide<platform::IntMapF> : platform::Functor<platform::IntMapF>, ZipwideDefaults<platform::IntMapF> {
  // Every key of m and n once, ascending signed order, each value the deferred g(This x),
  // g(That y) or g(These x y) (m's value first). Merged by branch structure; a subtree the
  // other side does not reach is carried over with its values wrapped. Values are not
  // evaluated.
  template <class G, class A, class B>
  static auto alignWith(G g, const platform::IntMap<A>& m, const platform::IntMap<B>& n) {
    using W = detail::AlignWrappers<A, B, G>;
    W w{std::make_shared<G>(std::move(g))};
    auto wl = [&w](Int k, const Lazy<A>& x) { return w.left(k, x); };
    auto wr = [&w](Int k, const Lazy<B>& y) { return w.right(k, y); };
    auto wb = [&w](Int k, const Lazy<A>& x, const Lazy<B>& y) { return w.both(k, x, y); };
    return detail::mergeIntMaps<typename W::C>(m, n, wl, wr, wb);
  }
};

template <>
struct Align<platform::IntMapF> : Zipwide<platform::IntMapF> {
  template <class A>
  static platform::IntMap<A> nil() {
    return platform::IntMap<A>();
  }
};

template <>
struct Unalign<platform::IntMapF> : Zipwide<platform::IntMapF>, UnalignDefaults<platform::IntMapF> {
  // As for Map: two deferred filterings, payloads not evaluated.
  template <class A, class B>
  static auto unalign(const platform::IntMap<These<A, B>>& m) {
    return detail::unalignKeyed<platform::IntMap<These<A, B>>, A, B, platform::IntMap<A>, platform::IntMap<B>>(m);
  }
};

template <>
struct Zip<platform::IntMapF> : Zipwide<platform::IntMapF>, ZipDefaults<platform::IntMapF> {
  // The common keys; each value the deferred g(x, y), m's value first; nothing evaluated.
  template <class G, class A, class B>
  static auto zipWith(G g, const platform::IntMap<A>& m, const platform::IntMap<B>& n) {
    using R = platform::ResultOf<G, A, B>;
    auto f = std::make_shared<G>(std::move(g));
    auto w = [&f](Int, const Lazy<A>& x, const Lazy<B>& y) {
      return Lazy<R>::defer([f, x, y]() -> R { return (*f)(x.force(), y.force()); });
    };
    return detail::meetIntMaps<R>(m, n, w);
  }
};

template <>
struct Unzip<platform::IntMapF> : Zip<platform::IntMapF>, UnzipDefaults<platform::IntMapF> {
  // As for Map: two deferred rebuilds of m's shape with deferred projections.
  template <class A, class B>
  static auto unzip(const platform::IntMap<std::pair<A, B>>& m) {
    using P = std::pair<A, B>;
    using MA = platform::IntMap<A>;
    using MB = platform::IntMap<B>;
    return std::pair<Lazy<MA>, Lazy<MB>>(
        Lazy<MA>::defer([m]() -> MA {
          auto w = [](Int, const Lazy<P>& p) { return Lazy<A>::defer([p]() -> A { return p.force().first; }); };
          return detail::rewrapIntMap<A>(m, w);
        }),
        Lazy<MB>::defer([m]() -> MB {
          auto w = [](Int, const Lazy<P>& p) { return Lazy<B>::defer([p]() -> B { return p.force().second; }); };
          return detail::rewrapIntMap<B>(m, w);
        }));
  }
  template <class G, class X>
  static auto unzipWith(G g, const platform::IntMap<X>& m) {
    using P = platform::ResultOf<G, X>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    using MP = platform::IntMap<P>;
    auto mp =
        Lazy<MP>::defer([g = std::move(g), m]() -> MP { return platform::Functor<platform::IntMapF>::fmap(g, m); });
    return std::pair<Lazy<platform::IntMap<A>>, Lazy<platform::IntMap<B>>>(
        Lazy<platform::IntMap<A>>::defer([mp] { return unzip(mp.force()).first.force(); }),
        Lazy<platform::IntMap<B>>::defer([mp] { return unzip(mp.force()).second.force(); }));
  }
};

template <>
struct ZipwideWithIndex<platform::IntMapF> : platform::FunctorWithIndex<platform::IntMapF>,
                                             Zipwide<platform::IntMapF>,
                                             ZipwideWithIndexDefaults<platform::IntMapF> {};

template <>
struct ZipWithIndex<platform::IntMapF> : ZipwideWithIndex<platform::IntMapF>, Zip<platform::IntMapF> {
  // The common keys; each value the deferred g(k, x, y).
  template <class G, class A, class B>
  static auto izipWith(G g, const platform::IntMap<A>& m, const platform::IntMap<B>& n) {
    using R = platform::IResultOf<G, Int, A, B>;
    auto f = std::make_shared<G>(std::move(g));
    auto w = [&f](Int k, const Lazy<A>& x, const Lazy<B>& y) {
      return Lazy<R>::defer([f, k, x, y]() -> R { return (*f)(k, x.force(), y.force()); });
    };
    return detail::meetIntMaps<R>(m, n, w);
  }
};

}  // namespace Data::Zipwide::Internal
