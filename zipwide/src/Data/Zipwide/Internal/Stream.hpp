#pragma once
// Alignment and zips of element streams and bundles (over any effect context), and of boxed
// vectors, which run the stream machine in the identity context.
//
// Both machines are step functions over explicit state records, so a chain of stream operations
// ending in a vector builder is one loop with no intermediate vector. Each produced element of an
// alignWith or zipWith is deferred (a Lazy): the combining function runs when the element is
// examined, over deferred and plain input elements alike. Only a result meant for a vector type
// that holds plain values (an unboxed vector) runs it at the Yield.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <Data/Functor/WithIndex/Instances.hpp>
#include <Data/Zipwide/Internal.hpp>
#include <platform/bundle.hpp>
#include <platform/error.hpp>
#include <platform/stream.hpp>
#include <platform/vector.hpp>

namespace Data::Zipwide::Internal {

using platform::Bundle;
using platform::BundleF;
using platform::Size;
using platform::Stream;
using platform::StreamF;
using platform::Vector;
using platform::VectorF;

// A pending element: none or one. For plain trivially copyable elements a value and a flag
// (copied as whole words, which keeps the machine's loop free of partial-store stalls);
// otherwise std::optional.
template <class A, bool Plain = std::is_trivially_copyable_v<A>&& std::is_default_constructible_v<A>>
struct Pending : std::optional<A> {
  using std::optional<A>::optional;
};
template <class A>
struct Pending<A, true> {
  A value{};
  bool has = false;

  Pending() = default;
  Pending(std::nullopt_t) {}
  Pending(A x) : value(x), has(true) {}
  explicit operator bool() const { return has; }
  const A& operator*() const { return value; }
  friend bool operator==(const Pending& a, const Pending& b) {
    return a.has == b.has && (!a.has || a.value == b.value);
  }
};

// The alignment machine's state: the left state, the right state, the pending left element and
// whether the left side has finished.
template <class SA, class SB, class A>
struct AlignState {
  SA left;
  SB right;
  Pending<A> pending;
  bool leftDone;
  friend bool operator==(const AlignState&, const AlignState&) = default;
};

// The zip machine's state: the left state, the right state and the pending left element.
template <class SA, class SB, class A>
struct ZipState {
  SA left;
  SB right;
  Pending<A> pending;
  friend bool operator==(const ZipState&, const ZipState&) = default;
};

namespace detail {

// An element as a deferred field: a deferred element as it is, a plain one as a ready value.
template <class A>
Lazy<platform::SlotValue<A>> asField(const A& x) {
  return Lazy<platform::SlotValue<A>>(x);
}

// f over a value built from stream elements: deferred when any element is deferred (f runs
// when the result is examined), at once when all are plain.
template <bool Deferred, class C, class G, class V>
auto combine(const std::shared_ptr<const G>& f, V v) {
  if constexpr (Deferred) {
    return Lazy<C>::defer([f, v = std::move(v)]() -> C { return (*f)(v); });
  } else {
    return C((*f)(v));
  }
}

// k(result) for the step result mx, in the context M. In the identity context k runs here, on
// the result in place (k may refer to the caller's locals); otherwise k is kept by value.
template <class M, class K, class MX>
auto mapStep(const K& k, MX&& mx) {
  if constexpr (std::is_same_v<M, platform::IdentityF>) {
    auto& r = mx.value;
    return platform::Identity<decltype(k(std::move(r)))>{k(std::move(r))};
  } else {
    return platform::Functor<M>::fmap(k, std::forward<MX>(mx));
  }
}

// What a continuation keeps of the step's locals: a reference in the identity context, where it
// runs at once, a copy otherwise.
template <class M, class X>
using Held = std::conditional_t<std::is_same_v<M, platform::IdentityF>, std::reference_wrapper<const X>, X>;

[[noreturn]] inline void alignInvariant() { platform::error("src/Data/Zipwide/Internal:(746,25)-(748,43)|case"); }

}  // namespace detail

// ---- Stream machines ------------------------------------------------------------------------

// The alignment of two streams with f applied at every position (f takes These of the two
// sides' element values). Start state (left start, right start, none, false). At each step:
// with nothing pending and the left side running, the left stream is stepped (a Yield becomes
// pending; every outcome gives Skip; Done marks the left side finished and keeps its state);
// otherwise the right stream is stepped: a Yield gives f(These x y) or f(That y); a Skip keeps
// what is pending; Done gives f(This x) for a pending x while the left side runs (the right
// state is kept, so it is stepped there again), and Done once the left side has finished.
// Each yielded element is the deferred f(...) (a Lazy), whatever the input elements are; with
// Strict (for a target that holds plain values, an unboxed vector) f runs at the Yield instead.
template <bool Strict = false, class G, class M, class A, class SA, class FA, class B, class SB, class FB>
[[nodiscard]] auto alignStreamsWith(G f, const Stream<M, A, SA, FA>& l, const Stream<M, B, SB, FB>& r) {
  using TA = platform::SlotValue<A>;
  using TB = platform::SlotValue<B>;
  using T = These<TA, TB>;
  using C = platform::ResultOf<G, T>;
  constexpr bool deferred = !Strict;
  using E = std::conditional_t<deferred, Lazy<C>, C>;
  using St = AlignState<SA, SB, A>;
  using R = platform::Step<E, St>;
  auto step = [f = std::make_shared<const G>(std::move(f)), stepL = l.stepper(),
               stepR = r.stepper()](const St& s) -> platform::Applied<M, R> {
    if constexpr (std::is_same_v<M, platform::IdentityF>) {
      // The same machine without the context's mapping: each step result is built where it is
      // returned, so nothing is copied through memory on the way out.
      using Out = platform::Identity<R>;
      if (!s.pending && !s.leftDone) {
        auto lx = stepL(s.left);
        auto& x = lx.value;
        if (auto* y = std::get_if<0>(&x)) return Out{platform::Skip<St>{St{y->state, s.right, y->element, false}}};
        if (auto* k = std::get_if<1>(&x)) return Out{platform::Skip<St>{St{k->state, s.right, std::nullopt, false}}};
        return Out{platform::Skip<St>{St{s.left, s.right, std::nullopt, true}}};
      }
      auto rx = stepR(s.right);
      auto& x = rx.value;
      if (auto* y = std::get_if<0>(&x)) {
        return Out{platform::Yield<E, St>{
            detail::combine<deferred, C>(f, s.pending
                                                ? T::MkThese(detail::asField(*s.pending), detail::asField(y->element))
                                                : T::That(detail::asField(y->element))),
            St{s.left, y->state, std::nullopt, s.leftDone}}};
      }
      if (auto* k = std::get_if<1>(&x)) return Out{platform::Skip<St>{St{s.left, k->state, s.pending, s.leftDone}}};
      if (s.leftDone) return Out{platform::Done{}};
      if (!s.pending) detail::alignInvariant();
      return Out{platform::Yield<E, St>{detail::combine<deferred, C>(f, T::This(detail::asField(*s.pending))),
                                        St{s.left, s.right, std::nullopt, false}}};
    }
    if (!s.pending && !s.leftDone) {
      return detail::mapStep<M>(
          [held = detail::Held<M, St>(s)](auto&& res) -> R {
            const St& s = held;
            if (auto* y = std::get_if<0>(&res))
              return platform::Skip<St>{St{std::move(y->state), s.right, std::move(y->element), false}};
            if (auto* k = std::get_if<1>(&res))
              return platform::Skip<St>{St{std::move(k->state), s.right, std::nullopt, false}};
            return platform::Skip<St>{St{s.left, s.right, std::nullopt, true}};
          },
          stepL(s.left));
    }
    return detail::mapStep<M>(
        [held = detail::Held<M, St>(s), fh = detail::Held<M, std::shared_ptr<const G>>(f)](auto&& res) -> R {
          const St& s = held;
          const std::shared_ptr<const G>& f = fh;
          if (auto* y = std::get_if<0>(&res)) {
            T t = s.pending ? T::MkThese(detail::asField(*s.pending), detail::asField(y->element))
                            : T::That(detail::asField(y->element));
            return platform::Yield<E, St>{detail::combine<deferred, C>(f, std::move(t)),
                                          St{s.left, std::move(y->state), std::nullopt, s.leftDone}};
          }
          if (auto* k = std::get_if<1>(&res))
            return platform::Skip<St>{St{s.left, std::move(k->state), s.pending, s.leftDone}};
          if (s.leftDone) return platform::Done{};
          if (!s.pending) detail::alignInvariant();
          return platform::Yield<E, St>{detail::combine<deferred, C>(f, T::This(detail::asField(*s.pending))),
                                        St{s.left, s.right, std::nullopt, false}};
        },
        stepR(s.right));
  };
  return Stream<M, E, St, decltype(step)>(std::move(step), St{l.state(), r.state(), std::nullopt, false});
}

// The zip of two streams with f applied to each pair of elements (left first): the left stream
// is stepped until it yields (Done ends the result without stepping the right), then the right
// one until it yields (Done ends the result, dropping the pending left element). Start state
// (left start, right start, none). The result has the shorter side's length. Each element is the
// deferred f(x, y), x and y passed deferred where f takes a Lazy; with Strict (the pairing of
// zip) f runs at the Yield.
template <bool Strict = false, class G, class M, class A, class SA, class FA, class B, class SB, class FB>
[[nodiscard]] auto zipStreamsWith(G f, const Stream<M, A, SA, FA>& l, const Stream<M, B, SB, FB>& r) {
  using TA = platform::SlotValue<A>;
  using TB = platform::SlotValue<B>;
  using C = platform::CallResultOf<G, platform::Elem<TA>, platform::Elem<TB>>;
  constexpr bool deferred = !Strict;
  using E = std::conditional_t<deferred, Lazy<C>, C>;
  using St = ZipState<SA, SB, A>;
  using R = platform::Step<E, St>;
  auto step = [f = std::make_shared<const G>(std::move(f)), stepL = l.stepper(),
               stepR = r.stepper()](const St& s) -> platform::Applied<M, R> {
    if (!s.pending) {
      return detail::mapStep<M>(
          [held = detail::Held<M, St>(s)](auto&& res) -> R {
            const St& s = held;
            if (auto* y = std::get_if<0>(&res))
              return platform::Skip<St>{St{std::move(y->state), s.right, std::move(y->element)}};
            if (auto* k = std::get_if<1>(&res))
              return platform::Skip<St>{St{std::move(k->state), s.right, std::nullopt}};
            return platform::Done{};
          },
          stepL(s.left));
    }
    return detail::mapStep<M>(
        [held = detail::Held<M, St>(s), fh = detail::Held<M, std::shared_ptr<const G>>(f)](auto&& res) -> R {
          const St& s = held;
          const std::shared_ptr<const G>& f = fh;
          if (auto* y = std::get_if<0>(&res)) {
            auto e = [&]() -> E {
              if constexpr (deferred) {
                return E::defer([f, x = detail::asField(*s.pending), y = detail::asField(y->element)]() -> C {
                  return (*f)(platform::elementArg<G, 0>(x), platform::elementArg<G, 1>(y));
                });
              } else {
                return (*f)(*s.pending, y->element);
              }
            }();
            return platform::Yield<E, St>{std::move(e), St{s.left, std::move(y->state), std::nullopt}};
          }
          if (auto* k = std::get_if<1>(&res)) return platform::Skip<St>{St{s.left, std::move(k->state), s.pending}};
          return platform::Done{};
        },
        stepR(s.right));
  };
  return Stream<M, E, St, decltype(step)>(std::move(step), St{l.state(), r.state(), std::nullopt});
}

// The empty stream: state unit; every step gives one result made once per stream.
template <class M, class A>
[[nodiscard]] auto nilStream() {
  using R = platform::Applied<M, platform::Step<A, Unit>>;
  auto done = std::make_shared<const R>(platform::Monad<M>::return_(platform::Step<A, Unit>(platform::Done{})));
  auto step = [done](const Unit&) -> R { return *done; };
  return Stream<M, A, Unit, decltype(step)>(std::move(step), platform::unit);
}

namespace detail {
template <class A, class B>
struct MkPair {
  std::pair<A, B> operator()(const A& x, const B& y) const { return {x, y}; }
};
template <class A, class B>
struct SameThese {
  These<A, B> operator()(const These<A, B>& t) const { return t; }
};
}  // namespace detail

template <class M>
struct Zipwide<StreamF<M>> : platform::Functor<StreamF<M>> {
  // Not materialised: stepping the result steps the inputs (see alignStreamsWith).
  template <class G, class A, class SA, class FA, class B, class SB, class FB>
  static auto alignWith(G g, const Stream<M, A, SA, FA>& l, const Stream<M, B, SB, FB>& r) {
    return alignStreamsWith(std::move(g), l, r);
  }
  template <class A, class SA, class FA, class B, class SB, class FB>
  static auto align(const Stream<M, A, SA, FA>& l, const Stream<M, B, SB, FB>& r) {
    return alignStreamsWith(detail::SameThese<platform::SlotValue<A>, platform::SlotValue<B>>{}, l, r);
  }
};

template <class M>
struct Align<StreamF<M>> : Zipwide<StreamF<M>> {
  template <class A>
  static auto nil() {
    return nilStream<M, A>();
  }
};

template <class M>
struct Zip<StreamF<M>> : Zipwide<StreamF<M>> {
  // Pairs (left first), deferred over deferred elements.
  template <class A, class SA, class FA, class B, class SB, class FB>
  static auto zip(const Stream<M, A, SA, FA>& l, const Stream<M, B, SB, FB>& r) {
    return zipStreamsWith<true>(detail::MkPair<platform::SlotValue<A>, platform::SlotValue<B>>{}, l, r);
  }
  template <class G, class A, class SA, class FA, class B, class SB, class FB>
  static auto zipWith(G g, const Stream<M, A, SA, FA>& l, const Stream<M, B, SB, FB>& r) {
    return zipStreamsWith(std::move(g), l, r);
  }
};

// ---- Bundles --------------------------------------------------------------------------------
// Only the element streams and the size hints of the inputs are used; the result has one-element
// chunks made by running the same step and no whole vector. Elements are deferred as for streams,
// except in a bundle for a vector type that holds plain values (not VectorF), where f runs at the
// Yield.

template <class M, class V>
struct Zipwide<BundleF<M, V>> : platform::Functor<BundleF<M, V>> {
  // Hint: larger of the two.
  template <class G, class A, class ESA, class CSA, class B, class ESB, class CSB>
  static auto alignWith(G g, const Bundle<M, V, A, ESA, CSA>& l, const Bundle<M, V, B, ESB, CSB>& r) {
    return platform::fromStream<V>(alignStreamsWith<!std::is_same_v<V, VectorF>>(std::move(g), l.elements, r.elements),
                                   platform::larger(l.sizeHint, r.sizeHint));
  }
  template <class A, class ESA, class CSA, class B, class ESB, class CSB>
  static auto align(const Bundle<M, V, A, ESA, CSA>& l, const Bundle<M, V, B, ESB, CSB>& r) {
    return alignWith(detail::SameThese<platform::SlotValue<A>, platform::SlotValue<B>>{}, l, r);
  }
};

template <class M, class V>
struct Align<BundleF<M, V>> : Zipwide<BundleF<M, V>> {
  // No elements, hint Exact 0.
  template <class A>
  static auto nil() {
    return platform::fromStream<V>(nilStream<M, A>(), Size::Exact(0));
  }
};

template <class M, class V>
struct Zip<BundleF<M, V>> : Zipwide<BundleF<M, V>> {
  // Hint: smaller of the two.
  template <class G, class A, class ESA, class CSA, class B, class ESB, class CSB>
  static auto zipWith(G g, const Bundle<M, V, A, ESA, CSA>& l, const Bundle<M, V, B, ESB, CSB>& r) {
    return platform::fromStream<V>(zipStreamsWith<!std::is_same_v<V, VectorF>>(std::move(g), l.elements, r.elements),
                                   platform::smaller(l.sizeHint, r.sizeHint));
  }
  template <class A, class ESA, class CSA, class B, class ESB, class CSB>
  static auto zip(const Bundle<M, V, A, ESA, CSA>& l, const Bundle<M, V, B, ESB, CSB>& r) {
    return platform::fromStream<V>(
        zipStreamsWith<true>(detail::MkPair<platform::SlotValue<A>, platform::SlotValue<B>>{}, l.elements, r.elements),
        platform::smaller(l.sizeHint, r.sizeHint));
  }
};

// ---- Vectors --------------------------------------------------------------------------------

// The alignment of two vectors (boxed or unboxed) into a new vector of target V (VectorF or
// platform::UVectorF): max(length) slots, slot i holding f of that position's These value.
// One loop: the two index streams, the alignment machine and the builder, storage allocated once
// at the final size. Into a boxed vector each slot is deferred; into an unboxed one, which holds
// plain values, f runs here.
template <class V, class G, class VA, class VB>
[[nodiscard]] auto alignVectorWith(G f, const VA& l, const VB& r) {
  const Int nl = l.size();
  const Int nr = r.size();
  constexpr bool strict = !std::is_same_v<V, VectorF>;
  return platform::fromBundle(
      platform::fromStream<V>(alignStreamsWith<strict>(std::move(f), platform::stream(l), platform::stream(r)),
                              platform::larger(Size::Exact(nl), Size::Exact(nr))));
}

namespace detail {
// A caller's function as each deferred slot holds it: by value when it is small and trivially
// copyable (a function pointer, a lambda without captures), else one shared copy.
template <class G>
struct HeldFn {
  static constexpr bool byValue = std::is_trivially_copyable_v<G> && sizeof(G) <= 16;
  std::conditional_t<byValue, G, std::shared_ptr<const G>> f;
  static HeldFn make(G g) {
    if constexpr (byValue)
      return {std::move(g)};
    else
      return {std::make_shared<const G>(std::move(g))};
  }
  const G& get() const {
    if constexpr (byValue)
      return f;
    else
      return *f;
  }
};
}  // namespace detail

template <>
struct Zipwide<VectorF> : platform::Functor<VectorF> {
  // Slot i is the deferred f(These l_i r_i), then f(This l_i) or f(That r_i) past the shorter
  // side. Linear; elements are not evaluated. The boxed form of the identity-context machine
  // (alignVectorWith gives the same vector): one loop over the positions, storage allocated once
  // at max(length), one deferred cell per slot.
  template <class G, class A, class B>
  static auto alignWith(G g, const Vector<A>& l, const Vector<B>& r) {
    using T = These<A, B>;
    using C = platform::ResultOf<G, T>;
    const auto f = detail::HeldFn<G>::make(std::move(g));
    // Scalar elements already evaluated are kept as values, which makes the cell smaller.
    constexpr bool scalars = platform::lazyStoresInline<A> && platform::lazyStoresInline<B>;
    return alignSlots<C>(
        l, r, [&f](const Lazy<A>& x) { return Lazy<C>::defer([f, x]() -> C { return f.get()(T::This(x)); }); },
        [&f](const Lazy<B>& y) { return Lazy<C>::defer([f, y]() -> C { return f.get()(T::That(y)); }); },
        [&f](const Lazy<A>& x, const Lazy<B>& y) {
          if constexpr (scalars)
            if (x.isEvaluated() && y.isEvaluated())
              return Lazy<C>::defer(
                  [f, a = x.force(), b = y.force()]() -> C { return f.get()(T::MkThese(Lazy<A>(a), Lazy<B>(b))); });
          return Lazy<C>::defer([f, x, y]() -> C { return f.get()(T::MkThese(x, y)); });
        });
  }
  template <class A, class B>
  static Vector<These<A, B>> align(const Vector<A>& l, const Vector<B>& r) {
    using T = These<A, B>;
    return alignSlots<T>(
        l, r, [](const Lazy<A>& x) { return Lazy<T>(T::This(x)); },
        [](const Lazy<B>& y) { return Lazy<T>(T::That(y)); },
        [](const Lazy<A>& x, const Lazy<B>& y) { return Lazy<T>(T::MkThese(x, y)); });
  }

 private:
  template <class C, class A, class B, class L, class R, class Both>
  static Vector<C> alignSlots(const Vector<A>& l, const Vector<B>& r, L left, R right, Both both) {
    const Int nl = l.size(), nr = r.size(), common = nr < nl ? nr : nl;
    return Vector<C>::build(nl < nr ? nr : nl, [&](Int i) {
      if (i < common) return both(platform::unsafeIndexM(l, i), platform::unsafeIndexM(r, i));
      if (i < nl) return left(platform::unsafeIndexM(l, i));
      return right(platform::unsafeIndexM(r, i));
    });
  }
};

template <>
struct Align<VectorF> : Zipwide<VectorF> {
  // The empty vector, made once and shared.
  template <class A>
  static const Vector<A>& nil() {
    static const Vector<A> empty = Vector<A>::fromSlots({});
    return empty;
  }
};

namespace detail {
// n = min length slots, slot i made by cell(i, l_i, r_i) from the stored slots.
template <class C, class A, class B, class Cell>
Vector<C> zipSlots(const Vector<A>& l, const Vector<B>& r, Cell cell) {
  return Vector<C>::build(r.size() < l.size() ? r.size() : l.size(),
                          [&](Int i) { return cell(i, platform::unsafeIndexM(l, i), platform::unsafeIndexM(r, i)); });
}
// Slot i is component K of v_i, deferred.
template <std::size_t K, class X, class P>
Vector<X> projectSlots(const Vector<P>& v) {
  return Vector<X>::build(v.size(), [&v](Int i) { return lazyComponent<K>(platform::unsafeIndexM(v, i)); });
}
}  // namespace detail

template <>
struct Zip<VectorF> : Zipwide<VectorF> {
  // The shorter length; one allocation. Slot i is the pair (l_i, r_i), built at once, of the
  // two stored slots (std::pair<Lazy<A>, Lazy<B>>): examining one component evaluates only it.
  template <class A, class B>
  static Vector<std::pair<Lazy<A>, Lazy<B>>> zip(const Vector<A>& l, const Vector<B>& r) {
    using P = std::pair<Lazy<A>, Lazy<B>>;
    return detail::zipSlots<P>(l, r, [](Int, const Lazy<A>& x, const Lazy<B>& y) { return Lazy<P>(P(x, y)); });
  }
  // Slot i is the deferred g(l_i, r_i); l_i and r_i are passed deferred where g takes a Lazy.
  template <class G, class A, class B>
  static auto zipWith(G g, const Vector<A>& l, const Vector<B>& r) {
    using C = platform::CallResultOf<G, platform::Elem<A>, platform::Elem<B>>;
    auto f = std::make_shared<const G>(std::move(g));
    return detail::zipSlots<C>(l, r, [&f](Int, const Lazy<A>& x, const Lazy<B>& y) {
      return Lazy<C>::defer(
          [f, x, y]() -> C { return (*f)(platform::elementArg<G, 0>(x), platform::elementArg<G, 1>(y)); });
    });
  }
};

template <>
struct Unzip<VectorF> : Zip<VectorF> {
  // Returns at once two deferred vectors sharing one deferred vector of f's results: f runs at
  // most once per element, and only for elements whose components are examined.
  template <class G, class C>
  static auto unzipWith(G g, const Vector<C>& v) {
    using P = platform::ResultOf<G, C>;
    using A = typename detail::PairTypes<P>::first;
    using B = typename detail::PairTypes<P>::second;
    auto f = std::make_shared<const G>(std::move(g));
    auto mid = Lazy<Vector<P>>::defer([f, v]() -> Vector<P> {
      return Vector<P>::build(v.size(), [&f, &v](Int i) {
        return Lazy<P>::defer([f, x = platform::unsafeIndexM(v, i)]() -> P { return (*f)(x.force()); });
      });
    });
    return std::pair<Lazy<Vector<A>>, Lazy<Vector<B>>>(
        Lazy<Vector<A>>::defer([mid]() -> Vector<A> { return detail::projectSlots<0, A>(mid.force()); }),
        Lazy<Vector<B>>::defer([mid]() -> Vector<B> { return detail::projectSlots<1, B>(mid.force()); }));
  }
  // Two deferred vectors, each built by its own pass over v when first examined; slot i is the
  // deferred component of v_i (a stored deferred component itself, once v_i is evaluated).
  template <class A, class B>
  static auto unzip(const Vector<std::pair<A, B>>& v) {
    using P = std::pair<A, B>;
    using X = typename detail::PairTypes<P>::first;
    using Y = typename detail::PairTypes<P>::second;
    return std::pair<Lazy<Vector<X>>, Lazy<Vector<Y>>>(
        Lazy<Vector<X>>::defer([v]() -> Vector<X> { return detail::projectSlots<0, X>(v); }),
        Lazy<Vector<Y>>::defer([v]() -> Vector<Y> { return detail::projectSlots<1, Y>(v); }));
  }
};

template <>
struct ZipwideWithIndex<VectorF> : platform::FunctorWithIndex<VectorF>, Zipwide<VectorF> {
  // Slot i is the deferred g(i, t), t the alignment's i-th These value; one loop, as alignWith.
  template <class G, class A, class B>
  static auto ialignWith(G g, const Vector<A>& l, const Vector<B>& r) {
    using T = These<A, B>;
    using C = platform::IResultOf<G, Int, T>;
    auto f = std::make_shared<const G>(std::move(g));
    auto s = alignStreamsWith(detail::SameThese<A, B>{}, platform::stream(l), platform::stream(r));
    typename Vector<C>::Array out;
    out.reserve(static_cast<std::size_t>(l.size() < r.size() ? r.size() : l.size()));
    Int i = 0;
    auto st = s.state();
    for (;;) {
      auto result = s.step(st);
      auto& res = result.value;
      if (auto* y = std::get_if<0>(&res)) {
        out.push_back(Lazy<C>::defer([f, i, t = std::move(y->element)]() -> C { return (*f)(i, t.force()); }));
        ++i;
        st = std::move(y->state);
      } else if (auto* k = std::get_if<1>(&res)) {
        st = std::move(k->state);
      } else {
        break;
      }
    }
    return Vector<C>::fromSlots(std::move(out));
  }
};

template <>
struct ZipWithIndex<VectorF> : ZipwideWithIndex<VectorF>, Zip<VectorF> {
  // Slot i is the deferred g(i, l_i, r_i), l_i and r_i deferred where g takes a Lazy; the shorter
  // length, one allocation.
  template <class G, class A, class B>
  static auto izipWith(G g, const Vector<A>& l, const Vector<B>& r) {
    using C = platform::IResultOf<G, Int, A, B>;
    auto f = std::make_shared<const G>(std::move(g));
    return detail::zipSlots<C>(l, r, [&f](Int i, const Lazy<A>& x, const Lazy<B>& y) {
      return Lazy<C>::defer(
          [f, i, x, y]() -> C { return (*f)(i, platform::elementArg<G, 1>(x), platform::elementArg<G, 2>(y)); });
    });
  }
};

}  // namespace Data::Zipwide::Internal
