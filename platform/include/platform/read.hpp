// Reading back the text forms that Show writes.
//
// Read<T>::readsPrec(d, s, pos) gives every way a T at precedence d can be read from s at pos,
// each with the position after it. White space may separate lexemes, any value may be enclosed
// in parentheses, and negative numbers need parentheses above precedence 6 ("Just (-3)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/integer.hpp"
#include "platform/list.hpp"
#include "platform/type_name.hpp"
#include "platform/types.hpp"

namespace platform {

// One lexeme of a text form.
struct Lexeme {
  enum Kind { End, Ident, Number, CharLit, StringLit, Punct };
  Kind kind = End;
  std::string text;  // identifier, number or punctuation text; a string literal's bytes
  Char ch = 0;       // a character literal's code point
  std::size_t end = 0;  // the position after the lexeme
};

// Skips white space at pos and reads one lexeme (End at the end of the text). Nothing when the
// text there is not a lexeme (an unknown symbol, a bad escape, an unterminated literal).
std::optional<Lexeme> lexAt(std::string_view s, std::size_t pos);

// Number conversions; nothing when the text does not fit the type.
std::optional<std::uint64_t> readDecimalU64(std::string_view digits);
std::optional<Integer> readDecimalInteger(std::string_view digits);
std::optional<double> readDoubleText(std::string_view number);
std::optional<float> readFloatText(std::string_view number);
// Decodes the code points of a UTF-8 string literal's bytes; nothing if they are not UTF-8.
std::optional<std::u32string> decodeStringChars(std::string_view bytes);

template <class T>
using ReadResults = std::vector<std::pair<T, std::size_t>>;

template <class T, class Enable = void>
struct Read;

namespace readdetail {

inline bool expect(std::string_view s, std::size_t& pos, Lexeme::Kind kind, std::string_view text) {
  auto l = lexAt(s, pos);
  if (!l || l->kind != kind || l->text != text) return false;
  pos = l->end;
  return true;
}
inline bool punct(std::string_view s, std::size_t& pos, std::string_view p) {
  return expect(s, pos, Lexeme::Punct, p);
}
inline bool ident(std::string_view s, std::size_t& pos, std::string_view name) {
  return expect(s, pos, Lexeme::Ident, name);
}

template <class T, class P>
void parenthesised(std::string_view s, std::size_t pos, P& body, ReadResults<T>& out);

// body(pos, out) adds the parses that need no parentheses. The value may also be in one or more
// pairs of parentheses, inside which precedence starts again from 0 (the body is called
// unchanged; callers check their precedence before calling readParen).
template <class T, class P>
void optionalParens(std::string_view s, std::size_t pos, P& body, ReadResults<T>& out) {
  body(pos, out);
  parenthesised<T>(s, pos, body, out);
}

// Parentheses nested deeper than this do not read (rather than exhaust the stack).
inline constexpr int maxParenDepth = 1000;
inline thread_local int parenDepth = 0;

template <class T, class P>
void parenthesised(std::string_view s, std::size_t pos, P& body, ReadResults<T>& out) {
  if (parenDepth >= maxParenDepth || !punct(s, pos, "(")) return;
  ReadResults<T> inner;
  ++parenDepth;
  try {
    optionalParens<T>(s, pos, body, inner);
  } catch (...) {
    --parenDepth;
    throw;
  }
  --parenDepth;
  for (auto& [v, p] : inner) {
    std::size_t q = p;
    if (punct(s, q, ")")) out.emplace_back(std::move(v), q);
  }
}

[[noreturn]] void failRead(std::string_view problem, const std::string& type, std::string_view input);

}  // namespace readdetail

// readParen(mandatory, s, pos, body): the parses of body, in parentheses when mandatory and in
// optional parentheses otherwise. body(pos, out) appends parses at the precedence it needs;
// inside parentheses the value may be written at any precedence, which body(pos, out, 0) reads.
template <class T, class P>
ReadResults<T> readParen(bool mandatory, std::string_view s, std::size_t pos, P body) {
  ReadResults<T> out;
  auto atZero = [&](std::size_t p, ReadResults<T>& o) { body(p, o, 0); };
  if (!mandatory) body(pos, out, -1);
  readdetail::parenthesised<T>(s, pos, atZero, out);
  return out;
}

template <class T>
ReadResults<T> readsPrec(int d, std::string_view s, std::size_t pos = 0) {
  return Read<T>::readsPrec(d, s, pos);
}

// The parses of the whole text (only white space may follow).
template <class T>
std::vector<T> readAll(std::string_view s) {
  std::vector<T> r;
  for (auto& [v, p] : Read<T>::readsPrec(0, s, 0)) {
    auto l = lexAt(s, p);
    if (l && l->kind == Lexeme::End) r.push_back(std::move(v));
  }
  return r;
}

// The value the text denotes; a fatal error when there is none or more than one.
// The messages read "read: no parse of <type> from \"<s>\"" and "read: ambiguous parse of ...",
// with s cut at 40 characters (then followed by "...").
template <class T>
T read(std::string_view s) {
  std::vector<T> r = readAll<T>(s);
  if (r.empty()) readdetail::failRead("no parse", typeName<T>(), s);
  if (r.size() > 1) readdetail::failRead("ambiguous parse", typeName<T>(), s);
  return std::move(r.front());
}

template <class T>
std::optional<T> readMaybe(std::string_view s) {
  std::vector<T> r = readAll<T>(s);
  if (r.size() != 1) return std::nullopt;
  return std::move(r.front());
}

// ---- instances --------------------------------------------------------------------------------

// Integral types (not bool and not the character types): decimal, "-" for negatives.
template <class T>
struct Read<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                !std::is_same_v<T, char32_t>>> {
  static ReadResults<T> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readParen<T>(false, s, pos, [&](std::size_t p, ReadResults<T>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      bool neg = false;
      auto l = lexAt(s, p);
      if (l && l->kind == Lexeme::Punct && l->text == "-") {
        if (prec > 6) return;
        neg = true;
        l = lexAt(s, l->end);
      }
      if (!l || l->kind != Lexeme::Number) return;
      if (l->text.find_first_not_of("0123456789") != std::string::npos) return;
      auto m = readDecimalU64(l->text);
      if (!m) return;
      std::uint64_t mag = *m;
      if (neg) {
        if constexpr (std::is_signed_v<T>) {
          if (mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return;
          out.emplace_back(static_cast<T>(-static_cast<std::int64_t>(mag - 1) - 1), l->end);
        } else {
          if (mag != 0) return;
          out.emplace_back(T(0), l->end);
        }
      } else {
        if (mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return;
        out.emplace_back(static_cast<T>(mag), l->end);
      }
    });
  }
};

template <>
struct Read<Integer> {
  static ReadResults<Integer> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<double> {
  static ReadResults<double> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<float> {
  static ReadResults<float> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<bool> {
  static ReadResults<bool> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<Char> {
  static ReadResults<Char> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<std::string> {
  static ReadResults<std::string> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<Unit> {
  static ReadResults<Unit> readsPrec(int d, std::string_view s, std::size_t pos);
};

namespace readdetail {

// "[a,b,c]" into a vector; a list of characters may also be a string literal.
template <class T>
ReadResults<std::vector<T>> readSeq(std::string_view s, std::size_t pos) {
  return readParen<std::vector<T>>(false, s, pos, [&](std::size_t p, ReadResults<std::vector<T>>& out, int) {
    if constexpr (std::is_same_v<T, Char>) {
      auto l = lexAt(s, p);
      if (l && l->kind == Lexeme::StringLit) {
        if (auto cs = decodeStringChars(l->text)) out.emplace_back(std::vector<Char>(cs->begin(), cs->end()), l->end);
        return;
      }
    }
    if (!punct(s, p, "[")) return;
    // Partial lists paired with the position after them; extended one element at a time.
    std::vector<std::pair<std::vector<T>, std::size_t>> partial{{{}, p}};
    {
      std::size_t q = p;
      if (punct(s, q, "]")) out.emplace_back(std::vector<T>{}, q);
    }
    bool first = true;
    while (!partial.empty()) {
      std::vector<std::pair<std::vector<T>, std::size_t>> next;
      for (auto& [xs, at] : partial) {
        std::size_t q = at;
        if (!first && !punct(s, q, ",")) continue;
        auto rs = Read<T>::readsPrec(0, s, q);
        for (std::size_t k = 0; k < rs.size(); ++k) {
          // The last reading takes the prefix over, so one reading per element stays linear.
          std::vector<T> ys = k + 1 == rs.size() ? std::move(xs) : xs;
          ys.push_back(std::move(rs[k].first));
          std::size_t r = rs[k].second;
          // After "]" the list cannot go on; otherwise it needs a ",".
          if (punct(s, r, "]"))
            out.emplace_back(std::move(ys), r);
          else
            next.emplace_back(std::move(ys), rs[k].second);
        }
      }
      first = false;
      partial = std::move(next);
    }
  });
}

// Reads field I onwards of a tuple whose earlier fields are in the prefix, then ")".
template <class Tup, class Prefix>
void readFieldsFrom(std::string_view s, std::size_t pos, Prefix acc, ReadResults<Tup>& out) {
  constexpr std::size_t I = std::tuple_size_v<Prefix>;
  if constexpr (I == std::tuple_size_v<Tup>) {
    if (punct(s, pos, ")")) out.emplace_back(std::move(acc), pos);
  } else {
    if (I > 0 && !punct(s, pos, ",")) return;
    using F = std::tuple_element_t<I, Tup>;
    for (auto& [x, after] : Read<F>::readsPrec(0, s, pos))
      readFieldsFrom<Tup>(s, after, std::tuple_cat(acc, std::tuple<F>(std::move(x))), out);
  }
}

template <class Tup>
ReadResults<Tup> readTuple(std::string_view s, std::size_t pos) {
  return readParen<Tup>(false, s, pos, [&](std::size_t p, ReadResults<Tup>& out, int) {
    if (!punct(s, p, "(")) return;
    readFieldsFrom<Tup>(s, p, std::tuple<>(), out);
  });
}

}  // namespace readdetail

template <class T>
struct Read<std::vector<T>> {
  static ReadResults<std::vector<T>> readsPrec(int, std::string_view s, std::size_t pos) {
    return readdetail::readSeq<T>(s, pos);
  }
};

template <class T>
struct Read<List<T>> {
  static ReadResults<List<T>> readsPrec(int, std::string_view s, std::size_t pos) {
    ReadResults<List<T>> r;
    for (auto& [v, p] : readdetail::readSeq<T>(s, pos)) r.emplace_back(fromVector(v), p);
    return r;
  }
};

// Pairs and triples (any tuple): "(a,b)", "(a,b,c)".
template <class A, class B>
struct Read<std::pair<A, B>> {
  static ReadResults<std::pair<A, B>> readsPrec(int, std::string_view s, std::size_t pos) {
    ReadResults<std::pair<A, B>> r;
    for (auto& [t, p] : readdetail::readTuple<std::tuple<A, B>>(s, pos))
      r.emplace_back(std::pair<A, B>(std::move(std::get<0>(t)), std::move(std::get<1>(t))), p);
    return r;
  }
};
template <class... Ts>
struct Read<std::tuple<Ts...>> {
  static ReadResults<std::tuple<Ts...>> readsPrec(int, std::string_view s, std::size_t pos) {
    return readdetail::readTuple<std::tuple<Ts...>>(s, pos);
  }
};

// "Nothing", or "Just x" (x at precedence 11), the latter in parentheses above precedence 10.
template <class T>
struct Read<std::optional<T>> {
  static ReadResults<std::optional<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readParen<std::optional<T>>(false, s, pos, [&](std::size_t p, ReadResults<std::optional<T>>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      std::size_t q = p;
      if (readdetail::ident(s, q, "Nothing")) {
        out.emplace_back(std::nullopt, q);
        return;
      }
      q = p;
      if (prec > 10 || !readdetail::ident(s, q, "Just")) return;
      for (auto& [x, after] : Read<T>::readsPrec(11, s, q)) out.emplace_back(std::optional<T>(std::move(x)), after);
    });
  }
};

// "Left x" or "Right x", in parentheses above precedence 10.
template <class A, class B>
struct Read<Either<A, B>> {
  static ReadResults<Either<A, B>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readParen<Either<A, B>>(false, s, pos, [&](std::size_t p, ReadResults<Either<A, B>>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      if (prec > 10) return;
      std::size_t q = p;
      if (readdetail::ident(s, q, "Left")) {
        for (auto& [x, after] : Read<A>::readsPrec(11, s, q)) out.emplace_back(Either<A, B>::Left(std::move(x)), after);
        return;
      }
      q = p;
      if (readdetail::ident(s, q, "Right"))
        for (auto& [x, after] : Read<B>::readsPrec(11, s, q)) out.emplace_back(Either<A, B>::Right(std::move(x)), after);
    });
  }
};

}  // namespace platform
