// Readers of the persistent containers: each reads exactly what the container's Show writes,
// its elements through their own list reader (so a Seq<Char> reads "fromList \"ab\"").
// Apart from the container headers so that a container's users do not pay for the reader.
//
//   Seq, Map, IntMap, HashMap   "fromList [...]", in parentheses above precedence 10
//   Vector                      "[a,b,c]"
//   NonEmpty                    "x :| [y,z]", both sides at precedence 6, in parentheses above 5
//   Tree                        "Node {rootLabel = x, subForest = [...]}", in parentheses above 11
//   Identity                    "Identity x", x at precedence 11, in parentheses above 10
//
// The maps are built by fromList, so a key written twice keeps its last value. Trees nest as
// deep as memory allows: a reader that runs low on stack continues on a fresh segment.
#pragma once

#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hash_map.hpp"
#include "platform/identity.hpp"
#include "platform/int_map.hpp"
#include "platform/list.hpp"
#include "platform/map.hpp"
#include "platform/non_empty.hpp"
#include "platform/read.hpp"
#include "platform/seq.hpp"
#include "platform/stack_segments.hpp"
#include "platform/tree.hpp"
#include "platform/vector.hpp"

namespace platform {

namespace readdetail {

// "fromList [...]" at precedence d: the list read by T's list reader, each reading passed
// through build.
template <class C, class T, class Build>
ReadResults<C> readFromList(int d, std::string_view s, std::size_t pos, Build build) {
  return readParenAt<C>(d, s, pos, [&](std::size_t p, ReadResults<C>& out, int pd) {
    int prec = pd < 0 ? d : pd;
    if (prec > 10 || !ident(s, p, "fromList")) return;
    for (auto& [xs, after] : platform::readListPrec<T>(11, s, p)) out.emplace_back(build(std::move(xs)), after);
  });
}

// f(), on a fresh stack segment when this thread's stack runs low.
template <class R, class F>
R withStack(F& f) {
  if (!platform::detail::stackRunningLow()) return f();
  struct Call {
    F* f;
    std::optional<R> result;
    std::exception_ptr failure;
  };
  Call call{&f, std::nullopt, nullptr};
  bool ran = platform::detail::callWithStack(
      [](void* arg) {
        auto* c = static_cast<Call*>(arg);
        try {
          c->result.emplace((*c->f)());
        } catch (...) {
          c->failure = std::current_exception();
        }
      },
      &call);
  if (!ran) throw std::bad_alloc();
  if (call.failure) std::rethrow_exception(call.failure);
  return std::move(*call.result);
}

}  // namespace readdetail

template <class T>
struct Read<Seq<T>> : ReadDefaults<Seq<T>> {
  static ReadResults<Seq<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readdetail::readFromList<Seq<T>, T>(d, s, pos, [](std::vector<T> xs) { return Seq<T>::fromVector(xs); });
  }
};

template <class K, class V, class C>
struct Read<Map<K, V, C>> : ReadDefaults<Map<K, V, C>> {
  static ReadResults<Map<K, V, C>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readdetail::readFromList<Map<K, V, C>, std::pair<K, V>>(
        d, s, pos, [](std::vector<std::pair<K, V>> xs) { return Map<K, V, C>::fromList(xs); });
  }
};

template <class V>
struct Read<IntMap<V>> : ReadDefaults<IntMap<V>> {
  static ReadResults<IntMap<V>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readdetail::readFromList<IntMap<V>, std::pair<Int, V>>(
        d, s, pos, [](std::vector<std::pair<Int, V>> xs) { return IntMap<V>::fromList(xs); });
  }
};

template <class K, class V>
struct Read<HashMap<K, V>> : ReadDefaults<HashMap<K, V>> {
  static ReadResults<HashMap<K, V>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readdetail::readFromList<HashMap<K, V>, std::pair<K, V>>(
        d, s, pos, [](std::vector<std::pair<K, V>> xs) { return HashMap<K, V>::fromList(xs); });
  }
};

template <class T>
struct Read<Vector<T>> : ReadDefaults<Vector<T>> {
  static ReadResults<Vector<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    ReadResults<Vector<T>> r;
    for (auto& [xs, p] : platform::readListPrec<T>(d, s, pos)) r.emplace_back(Vector<T>::fromStdVector(xs), p);
    return r;
  }
};

template <class T>
struct Read<NonEmpty<T>> : ReadDefaults<NonEmpty<T>> {
  static ReadResults<NonEmpty<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readdetail::readParenAt<NonEmpty<T>>(d, s, pos, [&](std::size_t p, ReadResults<NonEmpty<T>>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      if (prec > 5) return;
      for (auto& [x, q] : Read<T>::readsPrec(6, s, p)) {
        if (!readdetail::punct(s, q, ":|")) continue;
        for (auto& [xs, after] : platform::readListPrec<T>(6, s, q))
          out.emplace_back(NonEmpty<T>(Lazy<T>(x), fromVector(xs)), after);
      }
    });
  }
};

template <class T>
struct Read<Tree<T>> : ReadDefaults<Tree<T>> {
  static ReadResults<Tree<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    auto read = [&] {
      return readdetail::readParenAt<Tree<T>>(d, s, pos, [&](std::size_t p, ReadResults<Tree<T>>& out, int pd) {
        int prec = pd < 0 ? d : pd;
        if (prec > 11 || !readdetail::ident(s, p, "Node") || !readdetail::punct(s, p, "{") ||
            !readdetail::field(s, p, "rootLabel"))
          return;
        for (auto& [x, q] : Read<T>::readsPrec(0, s, p)) {
          if (!readdetail::punct(s, q, ",") || !readdetail::field(s, q, "subForest")) continue;
          for (auto& [ts, r] : platform::readListPrec<Tree<T>>(0, s, q)) {
            std::size_t after = r;
            if (readdetail::punct(s, after, "}")) out.emplace_back(Tree<T>(Lazy<T>(x), fromVector(ts)), after);
          }
        }
      });
    };
    return readdetail::withStack<ReadResults<Tree<T>>>(read);
  }
};

template <class A>
struct Read<Identity<A>> : ReadDefaults<Identity<A>> {
  static ReadResults<Identity<A>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return readdetail::readParenAt<Identity<A>>(d, s, pos, [&](std::size_t p, ReadResults<Identity<A>>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      if (prec > 10 || !readdetail::ident(s, p, "Identity")) return;
      for (auto& [x, after] : Read<A>::readsPrec(11, s, p)) out.emplace_back(Identity<A>{std::move(x)}, after);
    });
  }
};

}  // namespace platform
