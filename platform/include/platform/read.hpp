// Reading back the text forms that Show writes.
//
// Read<T>::readsPrec(d, s, pos) gives every way a T at precedence d can be read from s at pos,
// each with the position after it. White space may separate lexemes, any value may be enclosed
// in parentheses (as many pairs as memory allows), and negative numbers need parentheses above
// precedence 6 ("Just (-3)"). The other slots of the interface (readList, readPrec,
// readListPrec) have defaults in ReadDefaults<T>; the free functions of the same names use a
// type's own slot where it has one. Readers of the persistent containers are in
// platform/read_containers.hpp.
//
// An opening parenthesis may start the value or enclose it, so a reader tries both. Within one
// outermost read the platform's readers remember their parses at each position where a
// parenthesis opens, and read a run of parentheses in a loop: the time is linear in the text
// for a fixed type, however the parentheses nest, and the stack does not grow with them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/detail/integer_name.hpp"
#include "platform/error.hpp"
#include "platform/list.hpp"
#include "platform/type_name.hpp"
#include "platform/types.hpp"

namespace platform {

// One lexeme of a text form.
struct Lexeme {
  enum Kind { End, Ident, Number, CharLit, StringLit, Punct };
  Kind kind = End;
  std::string text;     // identifier, number or punctuation text; a string literal's bytes
  Char ch = 0;          // a character literal's code point
  std::size_t end = 0;  // the position after the lexeme
};

// Skips white space at pos and reads one lexeme (End at the end of the text). Punctuation is
// one of "( ) [ ] { } ," or a run of the symbol characters !#$%&*+./<=>?@\^|-~: ("-", "=",
// ":|"; "==" is one lexeme, not two). Nothing when the text there is not a lexeme (an unknown
// character, a bad escape, an unterminated literal).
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

namespace detail::read {

// (Templates only so that their bodies are compiled where they are used.)
template <class = void>
bool expect(std::string_view s, std::size_t& pos, Lexeme::Kind kind, std::string_view text) {
  auto l = lexAt(s, pos);
  if (!l || l->kind != kind || l->text != text) return false;
  pos = l->end;
  return true;
}
template <class = void>
bool punct(std::string_view s, std::size_t& pos, std::string_view p) {
  return expect(s, pos, Lexeme::Punct, p);
}
template <class = void>
bool ident(std::string_view s, std::size_t& pos, std::string_view name) {
  return expect(s, pos, Lexeme::Ident, name);
}

// The parses of one outermost read, remembered by (reader, precedence, position). Readers
// consult the innermost memo of their thread whose text is theirs.
class ReadMemo {
 public:
  explicit ReadMemo(std::string_view text);
  ~ReadMemo();
  ReadMemo(const ReadMemo&) = delete;
  ReadMemo& operator=(const ReadMemo&) = delete;
  std::string_view text() const { return text_; }

  template <class T>
  const ReadResults<T>* find(const void* reader, int prec, std::size_t pos) const {
    return static_cast<const ReadResults<T>*>(findEntry(reader, prec, pos));
  }
  template <class T>
  const ReadResults<T>& store(const void* reader, int prec, std::size_t pos, ReadResults<T> rs) {
    auto p = std::make_shared<ReadResults<T>>(std::move(rs));
    const ReadResults<T>& ref = *p;
    storeEntry(reader, prec, pos, std::move(p));
    return ref;
  }

 private:
  // The entry stored for (reader, prec, pos), or null.
  const void* findEntry(const void* reader, int prec, std::size_t pos) const;
  // Stores (or replaces) the entry for (reader, prec, pos).
  void storeEntry(const void* reader, int prec, std::size_t pos, std::shared_ptr<void> entry);

  struct Table;  // a hash table (read.cpp), made at the first store
  std::string_view text_;
  std::unique_ptr<Table> table_;
};

inline thread_local ReadMemo* currentReadMemo = nullptr;

// The memo for s for the lifetime of this object: the current one when it reads s, else a new
// one made current.
class ReadMemoScope {
 public:
  explicit ReadMemoScope(std::string_view s);
  ~ReadMemoScope();
  ReadMemoScope(const ReadMemoScope&) = delete;
  ReadMemoScope& operator=(const ReadMemoScope&) = delete;
  ReadMemo& memo() const { return *currentReadMemo; }

 private:
  ReadMemo* saved_;
  std::unique_ptr<ReadMemo> own_;  // when this scope made the memo
};

// One address per reader (the value type and the body's type).
template <class T, class P>
inline constexpr char readerId = 0;

// The parses in inside that ")" follows, with the position after it.
template <class T>
void closed(std::string_view s, const ReadResults<T>& inside, ReadResults<T>& out) {
  for (const auto& [v, p] : inside) {
    std::size_t q = p;
    if (punct(s, q, ")")) out.emplace_back(v, q);
  }
}

// The value at pos in one or more pairs of parentheses: the run of "(" from pos is read in a
// loop, from the innermost pair out. Inside a pair, body(p, out, 0) reads at precedence 0.
// lookup(p) gives the parses at precedence 0 of a position already read (or null); keep(p, rs)
// records them and returns the record.
template <class T, class P, class Lookup, class Keep>
ReadResults<T> inParens(std::string_view s, std::size_t pos, P& body, Lookup lookup, Keep keep) {
  ReadResults<T> out;
  std::size_t q = pos;
  if (!punct(s, q, "(")) return out;
  // The positions after each "(" of the run, up to the first already read or opening no pair.
  std::vector<std::size_t> after{q};
  const ReadResults<T>* known = lookup(q);
  while (!known) {
    std::size_t r = after.back();
    if (!punct(s, r, "(")) break;
    after.push_back(r);
    known = lookup(r);
  }
  // Innermost first: a position's parses are its body's, then the next position's closed.
  std::size_t i = after.size();
  if (!known) {
    ReadResults<T> here;
    body(after.back(), here, 0);
    known = &keep(after.back(), std::move(here));
  }
  for (--i; i > 0; --i) {
    ReadResults<T> here;
    body(after[i - 1], here, 0);
    closed<T>(s, *known, here);
    known = &keep(after[i - 1], std::move(here));
  }
  closed<T>(s, *known, out);
  return out;
}

// inParens without a memo: every position of the run is read once.
template <class T, class P>
ReadResults<T> inParensOnce(std::string_view s, std::size_t pos, P& body) {
  std::vector<std::unique_ptr<ReadResults<T>>> kept;
  return inParens<T>(
      s, pos, body, [](std::size_t) -> const ReadResults<T>* { return nullptr; },
      [&](std::size_t, ReadResults<T> rs) -> const ReadResults<T>& {
        kept.push_back(std::make_unique<ReadResults<T>>(std::move(rs)));
        return *kept.back();
      });
}

// For the platform's Read instances: the parses of body at precedence d (body(p, out, -1)), or
// in parentheses. body's parses depend on the text, the position and the precedence only.
// Where "((" opens, both readings of each "(" may go on, so the parses there are remembered for
// the outermost read; a single "(" leaves at most one reading going on (with the platform's
// readers, a body starts with "(" or never does), which needs no memo.
template <class T, class P>
ReadResults<T> readParenAt(int d, std::string_view s, std::size_t pos, P body) {
  ReadResults<T> out;
  std::size_t q = pos;
  if (!punct(s, q, "(")) {
    body(pos, out, -1);
    return out;
  }
  if (!punct(s, q, "(")) {
    body(pos, out, -1);
    for (auto& r : inParensOnce<T>(s, pos, body)) out.push_back(std::move(r));
    return out;
  }
  ReadMemoScope scope(s);
  ReadMemo& memo = scope.memo();
  const void* id = &readerId<T, P>;
  if (const ReadResults<T>* hit = memo.find<T>(id, d, pos)) return *hit;
  body(pos, out, -1);
  ReadResults<T> wrapped = inParens<T>(
      s, pos, body, [&](std::size_t p) { return memo.find<T>(id, 0, p); },
      [&](std::size_t p, ReadResults<T> rs) -> const ReadResults<T>& {
        return memo.store<T>(id, 0, p, std::move(rs));
      });
  for (auto& r : wrapped) out.push_back(std::move(r));
  return memo.store<T>(id, d, pos, std::move(out));
}

// The one rule for numbers: an optional "-", read only at precedence 6 or less (so "Just -3"
// does not read and "Just (-3)" does), then one lexeme that conv(lexeme, negative) turns into
// a value, or nothing. In optional parentheses.
template <class T, class Conv>
ReadResults<T> readSigned(int d, std::string_view s, std::size_t pos, Conv conv) {
  return readParenAt<T>(d, s, pos, [&](std::size_t p, ReadResults<T>& out, int pd) {
    int prec = pd < 0 ? d : pd;
    bool negative = false;
    auto l = lexAt(s, p);
    if (l && l->kind == Lexeme::Punct && l->text == "-") {
      if (prec > 6) return;
      negative = true;
      l = lexAt(s, l->end);
    }
    if (!l) return;
    std::optional<T> v = conv(*l, negative);
    if (v) out.emplace_back(std::move(*v), l->end);
  });
}

// A record field's name and the "=" after it ("rootLabel ="), moving pos past both.
inline bool field(std::string_view s, std::size_t& pos, std::string_view name) {
  return ident(s, pos, name) && punct(s, pos, "=");
}

[[noreturn]] void failRead(std::string_view problem, const std::string& type, std::string_view input);

}  // namespace detail::read

// readParen(mandatory, s, pos, body): the parses of body, in parentheses when mandatory and in
// optional parentheses otherwise. body(pos, out) appends parses at the precedence it needs;
// inside parentheses the value may be written at any precedence, which body(pos, out, 0) reads.
// Any number of pairs reads in a loop.
template <class T, class P>
ReadResults<T> readParen(bool mandatory, std::string_view s, std::size_t pos, P body) {
  ReadResults<T> out;
  if (!mandatory) body(pos, out, -1);
  for (auto& r : detail::read::inParensOnce<T>(s, pos, body)) out.push_back(std::move(r));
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
  if (r.empty()) detail::read::failRead("no parse", typeName<T>(), s);
  if (r.size() > 1) detail::read::failRead("ambiguous parse", typeName<T>(), s);
  return std::move(r.front());
}

template <class T>
std::optional<T> readMaybe(std::string_view s) {
  std::vector<T> r = readAll<T>(s);
  if (r.size() != 1) return std::nullopt;
  return std::move(r.front());
}

// ---- the slots after readsPrec -----------------------------------------------------------------

// Every reading of a list of T ("[a,b,c]") at pos, through T's own readList: Read<T>::readList
// when the type gives one, else the default of ReadDefaults<T>.
template <class T>
ReadResults<std::vector<T>> readList(std::string_view s, std::size_t pos = 0);
// Every reading of a T at precedence d, through T's readPrec (by default its readsPrec).
template <class T>
ReadResults<T> readPrec(int d, std::string_view s, std::size_t pos = 0);
// Every reading of a list of T at precedence d, through T's readListPrec (by default readList).
template <class T>
ReadResults<std::vector<T>> readListPrec(int d, std::string_view s, std::size_t pos = 0);

namespace detail::read {

// Appends the readings of "[a,b,c]" at p (no enclosing parentheses), each element read by T's
// readsPrec at precedence 0. Partial lists are extended one element at a time, in a loop.
template <class T>
void listBody(std::string_view s, std::size_t p, ReadResults<std::vector<T>>& out) {
  if (!punct(s, p, "[")) return;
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
}

template <class T>
concept GivesReadList = requires(std::string_view s, std::size_t p) {
  { Read<T>::readList(s, p) } -> std::same_as<ReadResults<std::vector<T>>>;
};
template <class T>
concept GivesReadPrec = requires(std::string_view s, std::size_t p) {
  { Read<T>::readPrec(0, s, p) } -> std::same_as<ReadResults<T>>;
};
template <class T>
concept GivesReadListPrec = requires(std::string_view s, std::size_t p) {
  { Read<T>::readListPrec(0, s, p) } -> std::same_as<ReadResults<std::vector<T>>>;
};

}  // namespace detail::read

// The default bodies of the Read interface's slots after readsPrec, written once. A Read
// specialisation gives readsPrec, derives from ReadDefaults<T>, and declares any other slot it
// reads differently (Char's readList also reads a string literal), so every container of T
// reads its elements through T's slots.
template <class T>
struct ReadDefaults {
  // The reader as a precedence reader: readsPrec.
  static ReadResults<T> readPrec(int d, std::string_view s, std::size_t pos) { return Read<T>::readsPrec(d, s, pos); }
  // "[a,b,c]" in optional parentheses, each element read at precedence 0.
  static ReadResults<std::vector<T>> readList(std::string_view s, std::size_t pos) {
    return detail::read::readParenAt<std::vector<T>>(
        0, s, pos, [&](std::size_t p, ReadResults<std::vector<T>>& out, int) { detail::read::listBody<T>(s, p, out); });
  }
  // readList at any precedence (a list never needs parentheses).
  static ReadResults<std::vector<T>> readListPrec(int, std::string_view s, std::size_t pos) {
    return platform::readList<T>(s, pos);
  }
};

template <class T>
ReadResults<std::vector<T>> readList(std::string_view s, std::size_t pos) {
  if constexpr (detail::read::GivesReadList<T>)
    return Read<T>::readList(s, pos);
  else
    return ReadDefaults<T>::readList(s, pos);
}
template <class T>
ReadResults<T> readPrec(int d, std::string_view s, std::size_t pos) {
  if constexpr (detail::read::GivesReadPrec<T>)
    return Read<T>::readPrec(d, s, pos);
  else
    return ReadDefaults<T>::readPrec(d, s, pos);
}
template <class T>
ReadResults<std::vector<T>> readListPrec(int d, std::string_view s, std::size_t pos) {
  if constexpr (detail::read::GivesReadListPrec<T>)
    return Read<T>::readListPrec(d, s, pos);
  else
    return ReadDefaults<T>::readListPrec(d, s, pos);
}

// ---- instances --------------------------------------------------------------------------------

// Integral types (not bool and not the character types): decimal, "-" for negatives.
template <class T>
struct Read<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                !std::is_same_v<T, char32_t>>> : ReadDefaults<T> {
  static ReadResults<T> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readSigned<T>(d, s, pos, [](const Lexeme& l, bool negative) -> std::optional<T> {
      if (l.kind != Lexeme::Number || l.text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
      auto m = readDecimalU64(l.text);
      if (!m) return std::nullopt;
      std::uint64_t mag = *m;
      if (!negative) {
        if (mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(mag);
      }
      if constexpr (std::is_signed_v<T>) {
        if (mag > static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1) return std::nullopt;
        return static_cast<T>(-static_cast<std::int64_t>(mag - 1) - 1);
      } else {
        if (mag != 0) return std::nullopt;
        return T(0);
      }
    });
  }
};

template <>
struct Read<Integer> : ReadDefaults<Integer> {
  static ReadResults<Integer> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<double> : ReadDefaults<double> {
  static ReadResults<double> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<float> : ReadDefaults<float> {
  static ReadResults<float> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<bool> : ReadDefaults<bool> {
  static ReadResults<bool> readsPrec(int d, std::string_view s, std::size_t pos);
};
// A list of characters also reads as a string literal ("\"hi\"" as well as "['h','i']").
template <>
struct Read<Char> : ReadDefaults<Char> {
  static ReadResults<Char> readsPrec(int d, std::string_view s, std::size_t pos);
  static ReadResults<std::vector<Char>> readList(std::string_view s, std::size_t pos);
};
template <>
struct Read<std::string> : ReadDefaults<std::string> {
  static ReadResults<std::string> readsPrec(int d, std::string_view s, std::size_t pos);
};
template <>
struct Read<Unit> : ReadDefaults<Unit> {
  static ReadResults<Unit> readsPrec(int d, std::string_view s, std::size_t pos);
};

namespace detail::read {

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
  return readParenAt<Tup>(0, s, pos, [&](std::size_t p, ReadResults<Tup>& out, int) {
    if (!punct(s, p, "(")) return;
    readFieldsFrom<Tup>(s, p, std::tuple<>(), out);
  });
}

}  // namespace detail::read

// Lists and vectors: the element type's list reader.
template <class T>
struct Read<std::vector<T>> : ReadDefaults<std::vector<T>> {
  static ReadResults<std::vector<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return platform::readListPrec<T>(d, s, pos);
  }
};

template <class T>
struct Read<List<T>> : ReadDefaults<List<T>> {
  static ReadResults<List<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    ReadResults<List<T>> r;
    for (auto& [v, p] : platform::readListPrec<T>(d, s, pos)) r.emplace_back(fromVector(v), p);
    return r;
  }
};

// Pairs and triples (any tuple): "(a,b)", "(a,b,c)".
template <class A, class B>
struct Read<std::pair<A, B>> : ReadDefaults<std::pair<A, B>> {
  static ReadResults<std::pair<A, B>> readsPrec(int, std::string_view s, std::size_t pos) {
    ReadResults<std::pair<A, B>> r;
    for (auto& [t, p] : detail::read::readTuple<std::tuple<A, B>>(s, pos))
      r.emplace_back(std::pair<A, B>(std::move(std::get<0>(t)), std::move(std::get<1>(t))), p);
    return r;
  }
};
template <class... Ts>
struct Read<std::tuple<Ts...>> : ReadDefaults<std::tuple<Ts...>> {
  static ReadResults<std::tuple<Ts...>> readsPrec(int, std::string_view s, std::size_t pos) {
    return detail::read::readTuple<std::tuple<Ts...>>(s, pos);
  }
};

// "Nothing", or "Just x" (x at precedence 11), the latter in parentheses above precedence 10.
template <class T>
struct Read<std::optional<T>> : ReadDefaults<std::optional<T>> {
  static ReadResults<std::optional<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readParenAt<std::optional<T>>(d, s, pos,
                                                       [&](std::size_t p, ReadResults<std::optional<T>>& out, int pd) {
                                                         int prec = pd < 0 ? d : pd;
                                                         std::size_t q = p;
                                                         if (detail::read::ident(s, q, "Nothing")) {
                                                           out.emplace_back(std::nullopt, q);
                                                           return;
                                                         }
                                                         q = p;
                                                         if (prec > 10 || !detail::read::ident(s, q, "Just")) return;
                                                         for (auto& [x, after] : Read<T>::readsPrec(11, s, q))
                                                           out.emplace_back(std::optional<T>(std::move(x)), after);
                                                       });
  }
};

// "Left x" or "Right x", in parentheses above precedence 10.
template <class A, class B>
struct Read<Either<A, B>> : ReadDefaults<Either<A, B>> {
  static ReadResults<Either<A, B>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readParenAt<Either<A, B>>(d, s, pos,
                                                   [&](std::size_t p, ReadResults<Either<A, B>>& out, int pd) {
                                                     int prec = pd < 0 ? d : pd;
                                                     if (prec > 10) return;
                                                     std::size_t q = p;
                                                     if (detail::read::ident(s, q, "Left")) {
                                                       for (auto& [x, after] : Read<A>::readsPrec(11, s, q))
                                                         out.emplace_back(Either<A, B>::Left(std::move(x)), after);
                                                       return;
                                                     }
                                                     q = p;
                                                     if (detail::read::ident(s, q, "Right"))
                                                       for (auto& [x, after] : Read<B>::readsPrec(11, s, q))
                                                         out.emplace_back(Either<A, B>::Right(std::move(x)), after);
                                                   });
  }
};

}  // namespace platform
