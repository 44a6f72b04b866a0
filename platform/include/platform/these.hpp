// These<A, B>: a left value, a right value, or both. Fields are deferred (Lazy), as in every
// constructor of the platform.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/bifunctor.hpp"
#include "platform/classes.hpp"
#include "platform/error.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"

namespace platform {

// The constructor of a These value, in declaration order (the order compare uses).
enum class TheseCon : std::uint8_t { This, That, These };

template <class A, class B>
class These {
 public:
  using first_type = A;
  using second_type = B;

  // Only a left value.
  static These This(Lazy<A> a) { return These(TheseCon::This, std::move(a), absent<B>()); }
  // Only a right value.
  static These That(Lazy<B> b) { return These(TheseCon::That, absent<A>(), std::move(b)); }
  // Both values, left first. (The constructor's own name is the class's, hence "Mk".)
  static These MkThese(Lazy<A> a, Lazy<B> b) { return These(TheseCon::These, std::move(a), std::move(b)); }

  // The constructor, and tests of it; hasHere: This or These, hasThere: That or These. No field
  // is evaluated.
  TheseCon con() const { return con_; }
  bool isThis() const { return con_ == TheseCon::This; }
  bool isThat() const { return con_ == TheseCon::That; }
  bool isThese() const { return con_ == TheseCon::These; }
  bool hasHere() const { return con_ != TheseCon::That; }
  bool hasThere() const { return con_ != TheseCon::This; }

  // The left value, evaluated. Raises "These: That holds no left value" for That.
  const A& here() const { return lazyHere().force(); }
  // The right value, evaluated. Raises "These: This holds no right value" for This.
  const B& there() const { return lazyThere().force(); }
  // The stored deferred fields; the same failures as here() and there().
  const Lazy<A>& lazyHere() const {
    if (!hasHere()) error("These: That holds no left value");
    return here_;
  }
  const Lazy<B>& lazyThere() const {
    if (!hasThere()) error("These: This holds no right value");
    return there_;
  }

  // Same constructor and equal fields (through Eq of A and B).
  friend bool operator==(const These& x, const These& y) {
    if (x.con_ != y.con_) return false;
    if (x.hasHere() && !Eq<A>::eq(x.here(), y.here())) return false;
    return !x.hasThere() || Eq<B>::eq(x.there(), y.there());
  }
  // Constructors in order This < That < These, then the fields left to right (through Ord).
  friend std::weak_ordering operator<=>(const These& x, const These& y) {
    if (x.con_ != y.con_) return x.con_ < y.con_ ? std::weak_ordering::less : std::weak_ordering::greater;
    Ordering o = Ordering::EQ;
    if (x.hasHere()) o = Ord<A>::compare(x.here(), y.here());
    if (o == Ordering::EQ && x.hasThere()) o = Ord<B>::compare(x.there(), y.there());
    return o == Ordering::LT   ? std::weak_ordering::less
           : o == Ordering::GT ? std::weak_ordering::greater
                               : std::weak_ordering::equivalent;
  }

 private:
  These(TheseCon c, Lazy<A> a, Lazy<B> b) : con_(c), here_(std::move(a)), there_(std::move(b)) {}
  // The filler of the field a constructor lacks: one shared handle per type, never read (the
  // accessors check the constructor first).
  template <class X>
  static const Lazy<X>& absent() {
    static const Lazy<X>* const filler =
        new Lazy<X>(Lazy<X>::defer([]() -> X { error("These: the field is absent"); }));
    return *filler;
  }
  TheseCon con_;
  Lazy<A> here_;
  Lazy<B> there_;
};

// Builders with the other type named: This<B>(a), That<A>(b), MkThese(a, b).
template <class B, class A>
[[nodiscard]] These<A, B> This(A a) {
  return These<A, B>::This(Lazy<A>(std::move(a)));
}
template <class A, class B>
[[nodiscard]] These<A, B> That(B b) {
  return These<A, B>::That(Lazy<B>(std::move(b)));
}
template <class A, class B>
[[nodiscard]] These<A, B> MkThese(A a, B b) {
  return These<A, B>::MkThese(Lazy<A>(std::move(a)), Lazy<B>(std::move(b)));
}

// The left value of This and These (evaluated); nothing for That.
template <class A, class B>
[[nodiscard]] Maybe<A> justHere(const These<A, B>& t) {
  if (!t.hasHere()) return std::nullopt;
  return t.here();
}
// The right value of That and These (evaluated); nothing for This.
template <class A, class B>
[[nodiscard]] Maybe<B> justThere(const These<A, B>& t) {
  if (!t.hasThere()) return std::nullopt;
  return t.there();
}

// ---- one-parameter tables: over the right value, the left one kept ----------------------------

// These A as a container of its right value (none for This).
template <class A>
struct TheseF {
  template <class B>
  using apply = These<A, B>;
};
template <class A, class B>
struct Unapply<These<A, B>> {
  using tag = TheseF<A>;
  using arg = B;
};

namespace detail::these {
// f applied to a deferred field, itself deferred.
template <class R, class Fn, class X>
Lazy<R> deferApply(const Fn& f, const Lazy<X>& x) {
  return Lazy<R>::defer([f, x]() -> R { return f(x.force()); });
}
}  // namespace detail::these

template <class A>
struct Functor<TheseF<A>> : FunctorDefaults<TheseF<A>> {
  // The right value becomes f of it, computed on first use.
  template <class Fn, class B>
  static These<A, ResultOf<Fn, B>> fmap(Fn f, const These<A, B>& t) {
    using C = ResultOf<Fn, B>;
    using R = These<A, C>;
    switch (t.con()) {
      case TheseCon::This: return R::This(t.lazyHere());
      case TheseCon::That: return R::That(detail::these::deferApply<C>(f, t.lazyThere()));
      default: return R::MkThese(t.lazyHere(), detail::these::deferApply<C>(f, t.lazyThere()));
    }
  }
};

// Zero elements for This, else the right value (evaluated when f is called).
template <class A>
struct Foldable<TheseF<A>> : FoldableDefaults<TheseF<A>> {
  template <class Fn, class C, class B>
  static C foldr(Fn f, Lazy<C> z, const These<A, B>& t) {
    if (!t.hasThere()) return z.force();
    return f(t.there(), z);
  }
};

// This: pure of the same This, f never called; otherwise f on the right value, the left one
// kept as it is (deferred).
template <class A>
struct Traversable<TheseF<A>> : TraversableDefaults<TheseF<A>> {
  template <class Fn, class B>
  static auto traverse(Fn f, const These<A, B>& t) {
    using GC = ResultOf<Fn, B>;
    using G = TagOf<GC>;
    using C = ArgOf<GC>;
    using R = These<A, C>;
    if (!t.hasThere()) return Applicative<G>::pure(R::This(t.lazyHere()));
    if (t.isThat()) return Functor<G>::fmap([](const C& c) { return R::That(Lazy<C>(c)); }, f(t.there()));
    const Lazy<A> a = t.lazyHere();
    return Functor<G>::fmap([a](const C& c) { return R::MkThese(a, Lazy<C>(c)); }, f(t.there()));
  }
};

// ---- two-parameter tables ---------------------------------------------------------------------

// These as a two-parameter container.
struct TheseP {
  template <class A, class B>
  using apply = These<A, B>;
};
template <class A, class B>
struct Unapply2<These<A, B>> {
  using tag = TheseP;
  using arg1 = A;
  using arg2 = B;
};

template <>
struct Bifunctor<TheseP> : BifunctorDefaults<TheseP> {
  // Each present field becomes its function of it, computed on first use.
  template <class Fn, class Gn, class A, class B>
  static These<ResultOf<Fn, A>, ResultOf<Gn, B>> bimap(Fn f, Gn g, const These<A, B>& t) {
    using C = ResultOf<Fn, A>;
    using D = ResultOf<Gn, B>;
    using R = These<C, D>;
    switch (t.con()) {
      case TheseCon::This: return R::This(detail::these::deferApply<C>(f, t.lazyHere()));
      case TheseCon::That: return R::That(detail::these::deferApply<D>(g, t.lazyThere()));
      default:
        return R::MkThese(detail::these::deferApply<C>(f, t.lazyHere()),
                          detail::these::deferApply<D>(g, t.lazyThere()));
    }
  }
};

// Left value first, then right value; for These the fold of the right value is deferred.
template <>
struct Bifoldable<TheseP> : BifoldableDefaults<TheseP> {
  template <class Fn, class Gn, class C, class A, class B>
  static C bifoldr(Fn f, Gn g, Lazy<C> z, const These<A, B>& t) {
    switch (t.con()) {
      case TheseCon::This: return f(t.here(), z);
      case TheseCon::That: return g(t.there(), z);
      default: {
        const Lazy<B> b = t.lazyThere();
        return f(t.here(), Lazy<C>::defer([g, b, z] { return g(b.force(), z); }));
      }
    }
  }
};

// ---- values -----------------------------------------------------------------------------------

// "This a", "That b", "These a b", in parentheses above precedence 10.
template <class A, class B>
struct Show<These<A, B>> {
  static void showsPrec(int d, const These<A, B>& t, std::string& out) {
    showParen(d > 10, out, [&] {
      switch (t.con()) {
        case TheseCon::This:
          out += "This ";
          Show<A>::showsPrec(11, t.here(), out);
          break;
        case TheseCon::That:
          out += "That ";
          Show<B>::showsPrec(11, t.there(), out);
          break;
        default:
          out += "These ";
          Show<A>::showsPrec(11, t.here(), out);
          out += ' ';
          Show<B>::showsPrec(11, t.there(), out);
      }
    });
  }
};

// Every present field, deeply.
template <class A, class B>
struct NFData<These<A, B>> {
  static void rnf(const These<A, B>& t) {
    if (t.hasHere()) NFData<A>::rnf(t.here());
    if (t.hasThere()) NFData<B>::rnf(t.there());
  }
};

}  // namespace platform
