// Text forms of values: showsPrec appends the form of x at precedence d to out.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/types.hpp"

namespace platform {

// Declared only: their text forms below are used where a List or Lazy value exists, that is,
// where its header is included (this header stays light without them).
template <class T>
class Lazy;
template <class T>
class List;

// Specialise Show<T> with
//   static void showsPrec(int d, const T& x, std::string& out);
// and, optionally, showList (how a list of T prints; the default is "[a,b,c]").
template <class T, class Enable = void>
struct Show;

// Primitive forms, shared by the specialisations below.
// Decimal; a negative number in parentheses above precedence 6.
void showInt(int d, std::int64_t v, std::string& out);
void showUInt(int d, std::uint64_t v, std::string& out);
// The shortest digits that read back exactly, always with a decimal point: fixed for 0.1 <= |x| <
// 10^7, else d.ddde<exp>; NaN, Infinity; a negative number in parentheses above precedence 6.
void showDouble(int d, double v, std::string& out);
void showFloat(int d, float v, std::string& out);
// A quoted character literal ('a', '\n').
void showChar(Char c, std::string& out);
// A UTF-8 string as a quoted literal. Bytes that are not valid UTF-8 print as \xHH.
void showStringLiteral(std::string_view s, std::string& out);
// A sequence of code points as a quoted literal.
void showCharsLiteral(const std::u32string& s, std::string& out);

// Types with a Show specialisation.
template <class T>
concept Showable = requires(const T& x, std::string& out) {
  Show<T>::showsPrec(0, x, out);
};

// Appends x's text form at precedence d (0 at the top; 11 for a constructor's argument).
template <class T>
void showsPrec(int d, const T& x, std::string& out) {
  Show<T>::showsPrec(d, x, out);
}

// x's text form at precedence 0.
template <class T>
std::string show(const T& x) {
  std::string out;
  Show<T>::showsPrec(0, x, out);
  return out;
}

// "[a,b,c]", each element at precedence 0.
template <class It>
void showListWith(It first, It last, std::string& out) {
  using T = std::decay_t<decltype(*first)>;
  out += '[';
  bool firstElem = true;
  for (; first != last; ++first) {
    if (!firstElem) out += ',';
    firstElem = false;
    Show<T>::showsPrec(0, *first, out);
  }
  out += ']';
}

// Element types whose Show gives its own list form (characters print as a string literal).
template <class T>
concept HasCustomShowList = requires(const std::vector<T>& v, std::string& out) {
  Show<T>::showList(v.begin(), v.end(), out);
};

// How a list of T prints: Show<T>::showList when it has one, else "[a,b,c]".
template <class It>
void showList(It first, It last, std::string& out) {
  using T = std::decay_t<decltype(*first)>;
  if constexpr (HasCustomShowList<T>)
    Show<T>::showList(first, last, out);
  else
    showListWith(first, last, out);
}

// The text form of any range of T as a list.
template <class C>
std::string showList(const C& xs) {
  std::string out;
  showList(std::begin(xs), std::end(xs), out);
  return out;
}

// Wraps body in parentheses when cond holds.
template <class F>
void showParen(bool cond, std::string& out, F body) {
  if (cond) out += '(';
  body();
  if (cond) out += ')';
}

// ---- instances --------------------------------------------------------------------------------

// Integers in decimal; signed ones negative in parentheses above precedence 6.
template <class T>
struct Show<T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, bool> &&
                                !std::is_same_v<T, char>>> {
  static void showsPrec(int d, T x, std::string& out) { showInt(d, x, out); }
};
template <class T>
struct Show<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> &&
                                !std::is_same_v<T, char32_t>>> {
  static void showsPrec(int d, T x, std::string& out) { showUInt(d, x, out); }
};
template <>
struct Show<double> {
  static void showsPrec(int d, double x, std::string& out) { showDouble(d, x, out); }
};
template <>
struct Show<float> {
  static void showsPrec(int d, float x, std::string& out) { showFloat(d, x, out); }
};
// "True", "False"; "()" for Unit.
template <>
struct Show<bool> {
  static void showsPrec(int, bool x, std::string& out) { out += x ? "True" : "False"; }
};
// A character literal; a list of them a string literal.
template <>
struct Show<Char> {
  static void showsPrec(int, Char c, std::string& out) { showChar(c, out); }
  template <class It>
  static void showList(It first, It last, std::string& out) {
    showCharsLiteral(std::u32string(first, last), out);
  }
};
// A string literal; escapes as showStringLiteral.
template <>
struct Show<std::string> {
  static void showsPrec(int, const std::string& s, std::string& out) { showStringLiteral(s, out); }
};
template <>
struct Show<Unit> {
  static void showsPrec(int, Unit, std::string& out) { out += "()"; }
};
// A deferred value shows as its value (forcing it).
template <class T>
struct Show<Lazy<T>> {
  static void showsPrec(int d, const Lazy<T>& x, std::string& out) { Show<T>::showsPrec(d, x.force(), out); }
};
// "[a,b,c]"; walks the whole list, so an infinite one never finishes.
template <class T>
struct Show<List<T>> {
  static void showsPrec(int, const List<T>& xs, std::string& out) { platform::showList(xs.begin(), xs.end(), out); }
};
template <class T>
struct Show<std::vector<T>> {
  static void showsPrec(int, const std::vector<T>& xs, std::string& out) {
    platform::showList(xs.begin(), xs.end(), out);
  }
};
// "(a,b)" and "(a,b,c)", each part at precedence 0.
template <class A, class B>
struct Show<std::pair<A, B>> {
  static void showsPrec(int, const std::pair<A, B>& p, std::string& out) {
    out += '(';
    Show<A>::showsPrec(0, p.first, out);
    out += ',';
    Show<B>::showsPrec(0, p.second, out);
    out += ')';
  }
};
template <class... Ts>
struct Show<std::tuple<Ts...>> {
  static void showsPrec(int, const std::tuple<Ts...>& t, std::string& out) {
    out += '(';
    std::apply(
        [&](const Ts&... xs) {
          bool first = true;
          ((out += first ? "" : ",", first = false, Show<Ts>::showsPrec(0, xs, out)), ...);
        },
        t);
    out += ')';
  }
};
// "Nothing" or "Just x", in parentheses above precedence 10.
template <class T>
struct Show<std::optional<T>> {
  static void showsPrec(int d, const std::optional<T>& m, std::string& out) {
    if (!m) {
      out += "Nothing";
      return;
    }
    showParen(d > 10, out, [&] {
      out += "Just ";
      Show<T>::showsPrec(11, *m, out);
    });
  }
};
// "Left x" or "Right y", in parentheses above precedence 10.
template <class A, class B>
struct Show<Either<A, B>> {
  static void showsPrec(int d, const Either<A, B>& e, std::string& out) {
    showParen(d > 10, out, [&] {
      if (e.isLeft()) {
        out += "Left ";
        Show<A>::showsPrec(11, e.left(), out);
      } else {
        out += "Right ";
        Show<B>::showsPrec(11, e.right(), out);
      }
    });
  }
};

}  // namespace platform
