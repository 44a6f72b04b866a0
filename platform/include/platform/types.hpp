// Scalar types and small value types shared by the whole family.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace platform {

// Integers are 64-bit; a byte is unsigned; Char is one code point; String and FilePath hold UTF-8.
using Int = std::int64_t;
using Word8 = std::uint8_t;
using Char = char32_t;       // a Unicode code point
using String = std::string;  // UTF-8
using FilePath = std::string;

// An optional value: Nothing, or Just(x) (the argument decayed and moved in).
template <class T>
using Maybe = std::optional<T>;
inline constexpr std::nullopt_t Nothing = std::nullopt;
template <class T>
Maybe<std::decay_t<T>> Just(T&& x) {
  return Maybe<std::decay_t<T>>(std::forward<T>(x));
}

// The result of a comparison.
enum class Ordering { LT, EQ, GT };

// LT, EQ or GT by operator< alone (two calls at most).
template <class T>
Ordering compare(const T& a, const T& b) {
  if (a < b) return Ordering::LT;
  if (b < a) return Ordering::GT;
  return Ordering::EQ;
}

// A C++ three-way result as an Ordering.
inline Ordering toOrdering(std::strong_ordering c) {
  return c < 0 ? Ordering::LT : c > 0 ? Ordering::GT : Ordering::EQ;
}
inline Ordering toOrdering(std::weak_ordering c) { return c < 0 ? Ordering::LT : c > 0 ? Ordering::GT : Ordering::EQ; }

// The unit value "()".
struct Unit {
  friend constexpr bool operator==(Unit, Unit) { return true; }
  friend constexpr std::strong_ordering operator<=>(Unit, Unit) { return std::strong_ordering::equal; }
};
inline constexpr Unit unit{};

// The empty type: no value of it exists.
struct Void {
  Void() = delete;
};

// Either: Left a or Right b.
template <class A, class B>
class Either {
 public:
  // The two constructors; the parameters are moved in.
  static Either Left(A a) { return Either(std::in_place_index<0>, std::move(a)); }
  static Either Right(B b) { return Either(std::in_place_index<1>, std::move(b)); }

  // Which side is held.
  bool isLeft() const { return v_.index() == 0; }
  bool isRight() const { return v_.index() == 1; }
  // The held value; asking for the other side throws std::bad_variant_access.
  const A& left() const { return std::get<0>(v_); }
  const B& right() const { return std::get<1>(v_); }

  friend bool operator==(const Either&, const Either&) = default;
  friend auto operator<=>(const Either& a, const Either& b) = default;

 private:
  template <std::size_t I, class X>
  Either(std::in_place_index_t<I> i, X&& x) : v_(i, std::forward<X>(x)) {}
  std::variant<A, B> v_;
};

// Left<B>(a) and Right<A>(b): the constructors with the other side's type named first.
template <class B, class A>
Either<A, B> Left(A a) {
  return Either<A, B>::Left(std::move(a));
}
template <class A, class B>
Either<A, B> Right(B b) {
  return Either<A, B>::Right(std::move(b));
}

}  // namespace platform
