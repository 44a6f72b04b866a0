// Value interfaces: Eq, Ord, Hashable, NFData, Semigroup and Monoid.
//
// Each is a trait over the value type. The primary templates give the usual defaults
// (operator==, operator<=> or operator<, std::hash); specialise them for other behaviour. A
// specialisation that only gives the required operation derives from the matching *Defaults
// base, which supplies the other operations from it once.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/detail/integer_name.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/types.hpp"

namespace platform {

// ---- Eq ---------------------------------------------------------------------------------------

template <class T, class Enable = void>
struct Eq;

// neq from eq.
template <class T>
struct EqDefaults {
  static bool neq(const T& a, const T& b) { return !Eq<T>::eq(a, b); }
};

// Default: operator==.
template <class T, class Enable>
struct Eq : EqDefaults<T> {
  static bool eq(const T& a, const T& b) { return a == b; }
};

// Forces both values, then compares them.
template <class T>
struct Eq<Lazy<T>> : EqDefaults<Lazy<T>> {
  static bool eq(const Lazy<T>& a, const Lazy<T>& b) { return Eq<T>::eq(a.force(), b.force()); }
};

// Equality and inequality through the Eq table of T.
template <class T>
bool eq(const T& a, const T& b) {
  return Eq<T>::eq(a, b);
}
template <class T>
bool neq(const T& a, const T& b) {
  return Eq<T>::neq(a, b);
}

// ---- Ord --------------------------------------------------------------------------------------

template <class T, class Enable = void>
struct Ord;

// The comparisons and max/min from compare.
template <class T>
struct OrdDefaults : Eq<T> {
  static bool lt(const T& a, const T& b) { return Ord<T>::compare(a, b) == Ordering::LT; }
  static bool le(const T& a, const T& b) { return Ord<T>::compare(a, b) != Ordering::GT; }
  static bool gt(const T& a, const T& b) { return Ord<T>::compare(a, b) == Ordering::GT; }
  static bool ge(const T& a, const T& b) { return Ord<T>::compare(a, b) != Ordering::LT; }
  // On a tie, max gives the second argument and min the first.
  static const T& max(const T& a, const T& b) { return le(a, b) ? b : a; }
  static const T& min(const T& a, const T& b) { return le(a, b) ? a : b; }
};

// Default: operator<=> when the type has one, operator< otherwise.
template <class T, class Enable>
struct Ord : OrdDefaults<T> {
  static Ordering compare(const T& a, const T& b) {
    if constexpr (std::three_way_comparable<T>) {
      auto c = a <=> b;
      return c < 0 ? Ordering::LT : c > 0 ? Ordering::GT : Ordering::EQ;
    } else {
      return platform::compare(a, b);
    }
  }
};

// Forces both values, then compares them.
template <class T>
struct Ord<Lazy<T>> : OrdDefaults<Lazy<T>> {
  static Ordering compare(const Lazy<T>& a, const Lazy<T>& b) { return Ord<T>::compare(a.force(), b.force()); }
};

// ---- Hashable ---------------------------------------------------------------------------------

using Hash = std::size_t;

// Mixes the hash of the next component into a running hash.
inline Hash hashCombine(Hash seed, Hash h) {
  return (seed ^ h) * 0x100000001b3ULL + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Hashable<T> derives from Eq<T>: equal values hash alike. Default: std::hash.
template <class T, class Enable = void>
struct Hashable : Eq<T> {
  static Hash hash(const T& x) { return std::hash<T>{}(x); }
};

// The hash of x through the Hashable table of T.
template <class T>
Hash hash(const T& x) {
  return Hashable<T>::hash(x);
}

// Sign and every limb: linear in the size of the number. (A template over T = Integer, so that
// the body is compiled where Integer is complete.)
template <class T>
struct Hashable<T, std::enable_if_t<std::is_same_v<T, Integer>>> : Eq<T> {
  static Hash hash(const T& x) {
    const mpz_srcptr z = x.get_mpz_t();
    Hash h = static_cast<Hash>(mpz_sgn(z) + 1);
    const std::size_t n = mpz_size(z);
    for (std::size_t i = 0; i < n; ++i) h = hashCombine(h, static_cast<Hash>(mpz_getlimbn(z, i)));
    return h;
  }
};
template <>
struct Hashable<Unit> : Eq<Unit> {
  static Hash hash(Unit) { return 0; }
};
template <>
struct Hashable<Ordering> : Eq<Ordering> {
  static Hash hash(Ordering o) { return static_cast<Hash>(o); }
};
// Forces the value.
template <class T>
struct Hashable<Lazy<T>> : Eq<Lazy<T>> {
  static Hash hash(const Lazy<T>& x) { return Hashable<T>::hash(x.force()); }
};
template <class A, class B>
struct Hashable<std::pair<A, B>> : Eq<std::pair<A, B>> {
  static Hash hash(const std::pair<A, B>& p) {
    return hashCombine(Hashable<A>::hash(p.first), Hashable<B>::hash(p.second));
  }
};
template <class... Ts>
struct Hashable<std::tuple<Ts...>> : Eq<std::tuple<Ts...>> {
  static Hash hash(const std::tuple<Ts...>& t) {
    Hash h = sizeof...(Ts);
    std::apply([&](const Ts&... xs) { ((h = hashCombine(h, Hashable<Ts>::hash(xs))), ...); }, t);
    return h;
  }
};
template <class T>
struct Hashable<std::optional<T>> : Eq<std::optional<T>> {
  static Hash hash(const std::optional<T>& m) { return m ? hashCombine(1, Hashable<T>::hash(*m)) : 0; }
};
template <class A, class B>
struct Hashable<Either<A, B>> : Eq<Either<A, B>> {
  static Hash hash(const Either<A, B>& e) {
    return e.isLeft() ? hashCombine(0, Hashable<A>::hash(e.left())) : hashCombine(1, Hashable<B>::hash(e.right()));
  }
};
// Length and every element: walks the whole vector.
template <class T>
struct Hashable<std::vector<T>> : Eq<std::vector<T>> {
  static Hash hash(const std::vector<T>& v) {
    Hash h = v.size();
    for (const T& x : v) h = hashCombine(h, Hashable<T>::hash(x));
    return h;
  }
};
// Forces every cell and element: the list must be finite.
template <class T>
struct Hashable<List<T>> : Eq<List<T>> {
  static Hash hash(const List<T>& xs) {
    Hash h = 0x51;
    for (const T& x : xs) h = hashCombine(h, Hashable<T>::hash(x));
    return h;
  }
};

// ---- NFData -----------------------------------------------------------------------------------

// rnf(x) evaluates x deeply: every deferred value inside it is forced, and so is everything
// inside those. A type holding deferred values specialises NFData; plain scalars need nothing.
template <class T, class Enable = void>
struct NFData;

// Evaluates x deeply through the NFData table of T.
template <class T>
void rnf(const T& x) {
  NFData<T>::rnf(x);
}

// Scalars, strings, Integer and Unit hold nothing deferred.
template <class T>
struct NFData<T, std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>> {
  static void rnf(T) {}
};
template <>
struct NFData<std::string> {
  static void rnf(const std::string&) {}
};
template <>
struct NFData<Integer> {
  static void rnf(const Integer&) {}
};
template <>
struct NFData<Unit> {
  static void rnf(Unit) {}
};
template <class T>
struct NFData<Lazy<T>> {
  static void rnf(const Lazy<T>& x) { NFData<T>::rnf(x.force()); }
};
// Every cell and every element, in a loop; does not return on an infinite list.
template <class T>
struct NFData<List<T>> {
  static void rnf(const List<T>& xs) {
    for (const List<T>* p = &xs; !p->null(); p = &p->tail()) NFData<T>::rnf(p->head());
  }
};
template <class T>
struct NFData<std::vector<T>> {
  static void rnf(const std::vector<T>& v) {
    for (const T& x : v) NFData<T>::rnf(x);
  }
};
template <class T>
struct NFData<std::optional<T>> {
  static void rnf(const std::optional<T>& m) {
    if (m) NFData<T>::rnf(*m);
  }
};
template <class A, class B>
struct NFData<std::pair<A, B>> {
  static void rnf(const std::pair<A, B>& p) {
    NFData<A>::rnf(p.first);
    NFData<B>::rnf(p.second);
  }
};
template <class... Ts>
struct NFData<std::tuple<Ts...>> {
  static void rnf(const std::tuple<Ts...>& t) {
    std::apply([](const Ts&... xs) { (NFData<Ts>::rnf(xs), ...); }, t);
  }
};
template <class A, class B>
struct NFData<Either<A, B>> {
  static void rnf(const Either<A, B>& e) {
    if (e.isLeft())
      NFData<A>::rnf(e.left());
    else
      NFData<B>::rnf(e.right());
  }
};

// ---- Semigroup and Monoid ---------------------------------------------------------------------

template <class T>
class NonEmpty;

// Semigroup<T>, in slot order: sappend(a, b), the associative combination (`<>`);
// sconcat(ne), the elements of a NonEmpty combined; stimes(n, x), x combined with itself n times.
// A specialisation gives sappend and derives from SemigroupDefaults for the other two.
template <class T, class Enable = void>
struct Semigroup;

template <class T>
struct SemigroupDefaults {
  // x1 <> (x2 <> (... <> xn)), nested to the right (combined from the right in a loop); a single
  // element is returned as it is. The NonEmpty must be finite.
  static T sconcat(const NonEmpty<T>& ne) {
    std::vector<Lazy<T>> rest;
    for (const List<T>* p = &ne.tail(); !p->null(); p = &p->tail()) rest.push_back(p->lazyHead());
    if (rest.empty()) return ne.head();
    T acc = rest.back().force();
    for (std::size_t k = rest.size() - 1; k > 0; --k) acc = Semigroup<T>::sappend(rest[k - 1].force(), acc);
    return Semigroup<T>::sappend(ne.head(), acc);
  }
  // x <> x <> ... <> x (n copies) by repeated doubling: O(log n) combinations. Raises the fatal
  // error "stimes: the count must be at least 1" when n < 1.
  static T stimes(Int n, const T& x) {
    if (n < 1) error("stimes: the count must be at least 1");
    T base = x;
    std::optional<T> acc;
    for (;;) {
      if (n & 1) acc = acc ? Semigroup<T>::sappend(*acc, base) : base;
      n >>= 1;
      if (n == 0) break;
      base = Semigroup<T>::sappend(base, base);
    }
    return std::move(*acc);
  }
};

// a <> b through the Semigroup table of T.
template <class T>
T sappend(const T& a, const T& b) {
  return Semigroup<T>::sappend(a, b);
}
// The table's sconcat and stimes; SemigroupDefaults' for a table that gives only sappend.
template <class T>
T sconcat(const NonEmpty<T>& ne) {
  if constexpr (requires { Semigroup<T>::sconcat(ne); })
    return Semigroup<T>::sconcat(ne);
  else
    return SemigroupDefaults<T>::sconcat(ne);
}
template <class T>
T stimes(Int n, const T& x) {
  if constexpr (requires { Semigroup<T>::stimes(n, x); })
    return Semigroup<T>::stimes(n, x);
  else
    return SemigroupDefaults<T>::stimes(n, x);
}

// Monoid<T>: mempty() and mconcat(list); mappend is sappend. A specialisation that gives only
// mempty derives from MonoidDefaults.
template <class T, class Enable = void>
struct Monoid;

template <class T>
struct MonoidDefaults : Semigroup<T> {
  // sappend.
  static T mappend(const T& a, const T& b) { return Semigroup<T>::sappend(a, b); }
  // Left to right in a loop; the same result as the right fold, by associativity.
  static T mconcat(const List<T>& xs) {
    T acc = Monoid<T>::mempty();
    for (const T& x : xs) acc = Semigroup<T>::sappend(acc, x);
    return acc;
  }
};

namespace detail {
template <class T>
struct IsStdVector : std::false_type {};
template <class T, class Al>
struct IsStdVector<std::vector<T, Al>> : std::true_type {};
}  // namespace detail

// Monoids whose combination is concatenation into one buffer (strings, std::vector): a fold can
// append in place, in time linear in the total length, with the result of any grouping.
template <class T>
inline constexpr bool concatenatingMonoid = std::is_same_v<T, std::string> || detail::IsStdVector<T>::value;

// acc <> x, stored in acc: appended in place for a concatenating monoid, else through sappend.
template <class T>
void appendInto(T& acc, const T& x) {
  if constexpr (concatenatingMonoid<T>)
    acc.insert(acc.end(), x.begin(), x.end());
  else
    acc = Semigroup<T>::sappend(acc, x);
}

// The Monoid table's mempty, mappend and mconcat. The vector overload is x0 <> (x1 <> (... <>
// (x(n-1) <> mempty))), combined from the last in a loop (one buffer, first to last, for a
// concatenating monoid); a table with its own mconcatVector(const std::vector<T>&) gives it.
template <class T>
T mempty() {
  return Monoid<T>::mempty();
}
template <class T>
T mappend(const T& a, const T& b) {
  return Monoid<T>::mappend(a, b);
}
template <class T>
T mconcat(const List<T>& xs) {
  return Monoid<T>::mconcat(xs);
}
template <class T>
T mconcat(const std::vector<T>& xs) {
  if constexpr (requires { Monoid<T>::mconcatVector(xs); }) return Monoid<T>::mconcatVector(xs);
  T acc = Monoid<T>::mempty();
  if constexpr (concatenatingMonoid<T>) {
    for (const T& x : xs) appendInto(acc, x);
  } else {
    for (auto it = xs.rbegin(); it != xs.rend(); ++it) acc = Monoid<T>::mappend(*it, acc);
  }
  return acc;
}

template <>
struct Semigroup<std::string> : SemigroupDefaults<std::string> {
  static std::string sappend(const std::string& a, const std::string& b) { return a + b; }
  // One buffer, first to last (the same as the nested combination): linear. (A template only
  // so that NonEmpty may be completed later.)
  template <class NE = NonEmpty<std::string>>
  static std::string sconcat(const NE& ne) {
    std::string r = ne.head();
    for (const List<std::string>* p = &ne.tail(); !p->null(); p = &p->tail()) r += p->head();
    return r;
  }
};
template <>
struct Monoid<std::string> : MonoidDefaults<std::string> {
  static std::string mempty() { return {}; }
  // One buffer, first to last: linear. (A template only so that its body is compiled where it
  // is used.)
  template <class = void>
  static std::string mconcat(const List<std::string>& xs) {
    std::string r;
    for (const std::string& x : xs) r += x;
    return r;
  }
};

// Lists append lazily; mconcat of a list of lists is concat, so it works on infinite lists.
template <class T>
struct Semigroup<List<T>> : SemigroupDefaults<List<T>> {
  static List<T> sappend(const List<T>& a, const List<T>& b) { return append(a, b); }
  // concat: lazy, so it works on an infinite NonEmpty of lists.
  static List<T> sconcat(const NonEmpty<List<T>>& ne) { return concat(List<List<T>>::cons(ne.lazyHead(), ne.tail())); }
};
template <class T>
struct Monoid<List<T>> : MonoidDefaults<List<T>> {
  static List<T> mempty() { return List<T>(); }
  static List<T> mconcat(const List<List<T>>& xss) { return concat(xss); }
};

// Concatenation: a copy of both, linear.
template <class T>
struct Semigroup<std::vector<T>> : SemigroupDefaults<std::vector<T>> {
  static std::vector<T> sappend(const std::vector<T>& a, const std::vector<T>& b) {
    std::vector<T> r;
    r.reserve(a.size() + b.size());
    r.insert(r.end(), a.begin(), a.end());
    r.insert(r.end(), b.begin(), b.end());
    return r;
  }
  // One buffer, first to last: linear.
  static std::vector<T> sconcat(const NonEmpty<std::vector<T>>& ne) {
    std::vector<T> r = ne.head();
    for (const List<std::vector<T>>* p = &ne.tail(); !p->null(); p = &p->tail()) {
      const std::vector<T>& x = p->head();
      r.insert(r.end(), x.begin(), x.end());
    }
    return r;
  }
};
template <class T>
struct Monoid<std::vector<T>> : MonoidDefaults<std::vector<T>> {
  static std::vector<T> mempty() { return {}; }
  // One buffer, first to last: linear.
  static std::vector<T> mconcat(const List<std::vector<T>>& xs) {
    std::vector<T> r;
    for (const std::vector<T>& x : xs) r.insert(r.end(), x.begin(), x.end());
    return r;
  }
};

template <>
struct Semigroup<Unit> : SemigroupDefaults<Unit> {
  static Unit sappend(Unit, Unit) { return unit; }
};
template <>
struct Monoid<Unit> : MonoidDefaults<Unit> {
  static Unit mempty() { return unit; }
};

// LT <> _ = LT; EQ <> y = y; GT <> _ = GT: lexicographic combination of comparisons.
template <>
struct Semigroup<Ordering> : SemigroupDefaults<Ordering> {
  static Ordering sappend(Ordering a, Ordering b) { return a == Ordering::EQ ? b : a; }
};
template <>
struct Monoid<Ordering> : MonoidDefaults<Ordering> {
  static Ordering mempty() { return Ordering::EQ; }
};

// Nothing is the unit; two Just values combine their contents.
template <class T>
struct Semigroup<std::optional<T>> : SemigroupDefaults<std::optional<T>> {
  static std::optional<T> sappend(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::optional<T>(Semigroup<T>::sappend(*a, *b));
  }
};
template <class T>
struct Monoid<std::optional<T>> : MonoidDefaults<std::optional<T>> {
  static std::optional<T> mempty() { return std::nullopt; }
};

// Componentwise; mempty is the pair of the two units.
template <class A, class B>
struct Semigroup<std::pair<A, B>> : SemigroupDefaults<std::pair<A, B>> {
  static std::pair<A, B> sappend(const std::pair<A, B>& x, const std::pair<A, B>& y) {
    return {Semigroup<A>::sappend(x.first, y.first), Semigroup<B>::sappend(x.second, y.second)};
  }
};
template <class A, class B>
struct Monoid<std::pair<A, B>> : MonoidDefaults<std::pair<A, B>> {
  static std::pair<A, B> mempty() { return {Monoid<A>::mempty(), Monoid<B>::mempty()}; }
};

}  // namespace platform
