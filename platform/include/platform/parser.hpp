// Backtracking parser combinators over characters. A parser yields every way it succeeds on a
// prefix of its input, each as a value and the unconsumed rest.
//
//   using namespace platform::readp;
//   auto digits = munch1([](Char c) { return c >= '0' && c <= '9'; });
//   auto pair = digits.skip(char_(';')).bind([=](const std::string& a) {
//     return digits.map([a](const std::string& b) { return a + "/" + b; });
//   });
//   completeParses(pair, "12;5")  // {"12/5"}
//
// The input is UTF-8; each step takes one code point (a byte that starts no well-formed
// sequence is read as U+FFFD). The rests are views into the input, which must outlive the run;
// the runners below copy them out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/types.hpp"
#include "platform/utf8.hpp"

namespace platform {

// Every parse of a prefix: its value and the unconsumed rest of the input.
template <class T>
using Parses = std::vector<std::pair<T, std::string_view>>;

template <class T>
class ReadP;

namespace detail {

template <class P>
struct ReadPValue;
template <class T>
struct ReadPValue<ReadP<T>> {
  using type = T;
};

// The first character of s and its length in bytes; false when s is empty.
inline bool firstChar(std::string_view s, Char& c, std::size_t& len) {
  if (s.empty()) return false;
  len = utf8DecodeOne(s, c);
  if (len == 0) {
    c = 0xFFFD;
    len = 1;
  }
  return true;
}

}  // namespace detail

// A parser yielding T values. Copies share the parsing function; a parser can run any number of
// times.
template <class T>
class ReadP {
 public:
  using value_type = T;
  using Fn = std::function<void(std::string_view, Parses<T>&)>;

  // f appends every parse of a prefix of its input to the vector.
  explicit ReadP(Fn f) : f_(std::make_shared<const Fn>(std::move(f))) {}

  // Every parse of a prefix of in, appended to out, or returned as a new vector.
  void run(std::string_view in, Parses<T>& out) const { (*f_)(in, out); }
  Parses<T> operator()(std::string_view in) const {
    Parses<T> out;
    run(in, out);
    return out;
  }

  // Applies f to every result.
  template <class F>
  ReadP<std::decay_t<std::invoke_result_t<F&, const T&>>> map(F f) const {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    ReadP self = *this;
    return ReadP<U>([self, f](std::string_view in, Parses<U>& out) mutable {
      Parses<T> mid;
      self.run(in, mid);
      for (auto& [x, rest] : mid) out.emplace_back(f(x), rest);
    });
  }

  // Sequencing: every result x continues with the parser f(x).
  template <class F>
  auto bind(F f) const {
    using P = std::decay_t<std::invoke_result_t<F&, const T&>>;
    using U = typename detail::ReadPValue<P>::type;
    ReadP self = *this;
    return ReadP<U>([self, f](std::string_view in, Parses<U>& out) mutable {
      Parses<T> mid;
      self.run(in, mid);
      for (auto& [x, rest] : mid) f(x).run(rest, out);
    });
  }

  // This parser, then q; keeps q's result.
  template <class U>
  ReadP<U> then(const ReadP<U>& q) const {
    return bind([q](const T&) { return q; });
  }

  // This parser, then q; keeps this parser's result.
  template <class U>
  ReadP<T> skip(const ReadP<U>& q) const {
    return bind([q](const T& x) { return q.map([x](const U&) { return x; }); });
  }

  // Symmetric choice: the parses of both sides.
  friend ReadP operator|(const ReadP& a, const ReadP& b) {
    return ReadP([a, b](std::string_view in, Parses<T>& out) {
      a.run(in, out);
      b.run(in, out);
    });
  }

  // Left-biased choice: the parses of this parser, or those of q when it has none.
  ReadP orElse(const ReadP& q) const {
    ReadP self = *this;
    return ReadP([self, q](std::string_view in, Parses<T>& out) {
      std::size_t before = out.size();
      self.run(in, out);
      if (out.size() == before) q.run(in, out);
    });
  }

 private:
  std::shared_ptr<const Fn> f_;
};

namespace readp {

// Succeeds with x, consuming nothing.
template <class T>
ReadP<std::decay_t<T>> pure(T&& x) {
  using V = std::decay_t<T>;
  return ReadP<V>([x = V(std::forward<T>(x))](std::string_view in, Parses<V>& out) { out.emplace_back(x, in); });
}

// Never succeeds.
template <class T>
ReadP<T> pfail() {
  return ReadP<T>([](std::string_view, Parses<T>&) {});
}

// Any one character.
inline ReadP<Char> get() {
  return ReadP<Char>([](std::string_view in, Parses<Char>& out) {
    Char c;
    std::size_t n;
    if (detail::firstChar(in, c, n)) out.emplace_back(c, in.substr(n));
  });
}

// The whole rest of the input, consuming nothing.
inline ReadP<std::string> look() {
  return ReadP<std::string>(
      [](std::string_view in, Parses<std::string>& out) { out.emplace_back(std::string(in), in); });
}

// One character for which p holds.
template <class Pred>
ReadP<Char> satisfy(Pred p) {
  return ReadP<Char>([p](std::string_view in, Parses<Char>& out) {
    Char c;
    std::size_t n;
    if (detail::firstChar(in, c, n) && p(c)) out.emplace_back(c, in.substr(n));
  });
}

// Exactly the character want.
inline ReadP<Char> char_(Char want) {
  return satisfy([want](Char c) { return c == want; });
}

// Exactly the characters of s (UTF-8); yields s.
inline ReadP<std::string> string(std::string s) {
  return ReadP<std::string>([s](std::string_view in, Parses<std::string>& out) {
    if (in.substr(0, s.size()) == s) out.emplace_back(s, in.substr(s.size()));
  });
}

// The longest run of characters that satisfy p (possibly empty); one parse only.
template <class Pred>
ReadP<std::string> munch(Pred p) {
  return ReadP<std::string>([p](std::string_view in, Parses<std::string>& out) {
    std::size_t pos = 0;
    Char c;
    std::size_t n;
    while (detail::firstChar(in.substr(pos), c, n) && p(c)) pos += n;
    out.emplace_back(std::string(in.substr(0, pos)), in.substr(pos));
  });
}

// As munch, but fails on an empty run.
template <class Pred>
ReadP<std::string> munch1(Pred p) {
  return ReadP<std::string>([p](std::string_view in, Parses<std::string>& out) {
    std::size_t pos = 0;
    Char c;
    std::size_t n;
    while (detail::firstChar(in.substr(pos), c, n) && p(c)) pos += n;
    if (pos > 0) out.emplace_back(std::string(in.substr(0, pos)), in.substr(pos));
  });
}

// The white space skipSpaces skips.
inline bool isSpaceChar(Char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0; }

// Skips all white space; one parse only.
inline ReadP<Unit> skipSpaces() {
  return munch(isSpaceChar).map([](const std::string&) { return unit; });
}

// Succeeds only at the end of the input.
inline ReadP<Unit> eof() {
  return ReadP<Unit>([](std::string_view in, Parses<Unit>& out) {
    if (in.empty()) out.emplace_back(unit, in);
  });
}

// The parses of every alternative.
template <class T>
ReadP<T> choice(std::vector<ReadP<T>> ps) {
  return ReadP<T>([ps = std::move(ps)](std::string_view in, Parses<T>& out) {
    for (const auto& p : ps) p.run(in, out);
  });
}

// p, or x without consuming anything (both when p succeeds).
template <class T>
ReadP<T> option(T x, const ReadP<T>& p) {
  return pure(std::move(x)) | p;
}

// p with its result dropped, or nothing at all.
template <class T>
ReadP<Unit> optional(const ReadP<T>& p) {
  return pure(unit) | p.map([](const T&) { return unit; });
}

// Zero or more p, in every possible number. A parse of p that consumes nothing ends the
// repetition, so a parser that can succeed on nothing does not repeat for ever.
template <class T>
ReadP<std::vector<T>> many(const ReadP<T>& p) {
  using V = std::vector<T>;
  return ReadP<V>([p](std::string_view in, Parses<V>& out) {
    Parses<V> frontier;
    frontier.emplace_back(V{}, in);
    while (!frontier.empty()) {
      Parses<V> next;
      for (auto& [acc, rest] : frontier) {
        Parses<T> step;
        p.run(rest, step);
        for (auto& [x, r] : step) {
          if (r.size() >= rest.size()) continue;
          V more = acc;
          more.push_back(std::move(x));
          next.emplace_back(std::move(more), r);
        }
        out.emplace_back(std::move(acc), rest);
      }
      frontier = std::move(next);
    }
  });
}

// One or more p, in every possible number.
template <class T>
ReadP<std::vector<T>> many1(const ReadP<T>& p) {
  return p.bind([p](const T& x) {
    return many(p).map([x](const std::vector<T>& xs) {
      std::vector<T> all;
      all.reserve(xs.size() + 1);
      all.push_back(x);
      all.insert(all.end(), xs.begin(), xs.end());
      return all;
    });
  });
}

// One or more p separated by sep.
template <class T, class S>
ReadP<std::vector<T>> sepBy1(const ReadP<T>& p, const ReadP<S>& sep) {
  return p.bind([p, sep](const T& x) {
    return many(sep.then(p)).map([x](const std::vector<T>& xs) {
      std::vector<T> all;
      all.reserve(xs.size() + 1);
      all.push_back(x);
      all.insert(all.end(), xs.begin(), xs.end());
      return all;
    });
  });
}

// Zero or more p separated by sep.
template <class T, class S>
ReadP<std::vector<T>> sepBy(const ReadP<T>& p, const ReadP<S>& sep) {
  return pure(std::vector<T>{}) | sepBy1(p, sep);
}

// open, then p, then close; keeps p's result.
template <class O, class C, class T>
ReadP<T> between(const ReadP<O>& open, const ReadP<C>& close, const ReadP<T>& p) {
  return open.then(p).skip(close);
}

// Exactly n of p.
template <class T>
ReadP<std::vector<T>> count(std::size_t n, const ReadP<T>& p) {
  using V = std::vector<T>;
  return ReadP<V>([n, p](std::string_view in, Parses<V>& out) {
    Parses<V> frontier;
    frontier.emplace_back(V{}, in);
    for (std::size_t i = 0; i < n && !frontier.empty(); ++i) {
      Parses<V> next;
      for (auto& [acc, rest] : frontier) {
        Parses<T> step;
        p.run(rest, step);
        for (auto& [x, r] : step) {
          V more = acc;
          more.push_back(std::move(x));
          next.emplace_back(std::move(more), r);
        }
      }
      frontier = std::move(next);
    }
    for (auto& pr : frontier) out.push_back(std::move(pr));
  });
}

// Every parse of a prefix of s, with its unconsumed rest, those that consumed less first.
template <class T>
std::vector<std::pair<T, std::string>> readP_to_S(const ReadP<T>& p, std::string_view s) {
  Parses<T> parses = p(s);
  std::stable_sort(parses.begin(), parses.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  std::vector<std::pair<T, std::string>> out;
  out.reserve(parses.size());
  for (auto& [x, rest] : parses) out.emplace_back(std::move(x), std::string(rest));
  return out;
}

// The results of every parse that consumes the whole of s.
template <class T>
std::vector<T> completeParses(const ReadP<T>& p, std::string_view s) {
  Parses<T> parses = p(s);
  std::vector<T> out;
  for (auto& [x, rest] : parses)
    if (rest.empty()) out.push_back(std::move(x));
  return out;
}

}  // namespace readp

}  // namespace platform
