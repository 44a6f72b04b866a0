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
// deep as memory allows: the tree reader keeps its own stack.
#pragma once

#include <cstddef>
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
#include "platform/tree.hpp"
#include "platform/vector.hpp"

namespace platform {

namespace detail::read {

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

}  // namespace detail::read

template <class T>
struct Read<Seq<T>> : ReadDefaults<Seq<T>> {
  static ReadResults<Seq<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readFromList<Seq<T>, T>(d, s, pos, [](std::vector<T> xs) { return Seq<T>::fromVector(xs); });
  }
};

template <class K, class V, class C>
struct Read<Map<K, V, C>> : ReadDefaults<Map<K, V, C>> {
  static ReadResults<Map<K, V, C>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readFromList<Map<K, V, C>, std::pair<K, V>>(
        d, s, pos, [](std::vector<std::pair<K, V>> xs) { return Map<K, V, C>::fromList(xs); });
  }
};

template <class V>
struct Read<IntMap<V>> : ReadDefaults<IntMap<V>> {
  static ReadResults<IntMap<V>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readFromList<IntMap<V>, std::pair<Int, V>>(
        d, s, pos, [](std::vector<std::pair<Int, V>> xs) { return IntMap<V>::fromList(xs); });
  }
};

template <class K, class V>
struct Read<HashMap<K, V>> : ReadDefaults<HashMap<K, V>> {
  static ReadResults<HashMap<K, V>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readFromList<HashMap<K, V>, std::pair<K, V>>(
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
    return detail::read::readParenAt<NonEmpty<T>>(d, s, pos, [&](std::size_t p, ReadResults<NonEmpty<T>>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      if (prec > 5) return;
      for (auto& [x, q] : Read<T>::readsPrec(6, s, p)) {
        if (!detail::read::punct(s, q, ":|")) continue;
        for (auto& [xs, after] : platform::readListPrec<T>(6, s, q))
          out.emplace_back(NonEmpty<T>(Lazy<T>(x), fromVector(xs)), after);
      }
    });
  }
};

// A tree is read with an explicit stack of the nodes whose children are being read, so depth
// costs heap, not stack. Every reading of a label is followed (a reading after the first copies
// the stack). Parentheses around a tree or a child list are counted: neither starts with "(".
template <class T>
struct Read<Tree<T>> : ReadDefaults<Tree<T>> {
  static ReadResults<Tree<T>> readsPrec(int d, std::string_view s, std::size_t pos) {
    using detail::read::field;
    using detail::read::ident;
    using detail::read::punct;
    // A node whose children are being read: its label, the children so far, and the number of
    // "(" around the node and around its child list.
    struct Open {
      Lazy<T> label;
      std::vector<Tree<T>> kids;
      std::size_t nodeParens;
      std::size_t listParens;
    };
    // One way of reading on: at pos, either a tree starts, or (when done is set) a tree has just
    // been read as the next child of the innermost open node (or as the whole value).
    struct Reading {
      std::size_t pos;
      std::vector<Open> open;
      std::optional<Tree<T>> done;
    };
    // After the "]" of a node's children: the ")" around the list, "}", the ")" around the node.
    auto close = [&](std::size_t& p, const Open& o) {
      for (std::size_t i = 0; i < o.listParens; ++i)
        if (!punct(s, p, ")")) return false;
      if (!punct(s, p, "}")) return false;
      for (std::size_t i = 0; i < o.nodeParens; ++i)
        if (!punct(s, p, ")")) return false;
      return true;
    };
    ReadResults<Tree<T>> out;
    std::vector<Reading> pending;
    pending.push_back(Reading{pos, {}, std::nullopt});
    while (!pending.empty()) {
      Reading r = std::move(pending.back());
      pending.pop_back();
      for (;;) {
        if (r.done) {
          if (r.open.empty()) {
            out.emplace_back(std::move(*r.done), r.pos);
            break;
          }
          Open& top = r.open.back();
          top.kids.push_back(std::move(*r.done));
          r.done.reset();
          if (punct(s, r.pos, ",")) continue;
          if (!punct(s, r.pos, "]") || !close(r.pos, top)) break;
          r.done.emplace(std::move(top.label), fromVector(top.kids));
          r.open.pop_back();
          continue;
        }
        // A tree at r.pos: at precedence d when it is the whole value, else 0.
        std::size_t p = r.pos, nodeParens = 0;
        while (punct(s, p, "(")) ++nodeParens;
        if (nodeParens == 0 && r.open.empty() && d > 11) break;
        if (!ident(s, p, "Node") || !punct(s, p, "{") || !field(s, p, "rootLabel")) break;
        auto labels = Read<T>::readsPrec(0, s, p);
        // Each reading of the label but the last goes on from a copy.
        for (std::size_t k = 0; k + 1 < labels.size(); ++k) {
          Reading copy{labels[k].second, r.open, std::nullopt};
          if (startChildren(s, copy, std::move(labels[k].first), nodeParens, close)) pending.push_back(std::move(copy));
        }
        if (labels.empty()) break;
        r.pos = labels.back().second;
        if (!startChildren(s, r, std::move(labels.back().first), nodeParens, close)) break;
      }
    }
    return out;
  }

 private:
  // After a node's label at r.pos: ", subForest = [", then either "]" (the node is done) or the
  // node opens and its first child starts. False when the text does not go on so.
  template <class Reading, class Close>
  static bool startChildren(std::string_view s, Reading& r, T label, std::size_t nodeParens, Close& close) {
    using detail::read::punct;
    if (!punct(s, r.pos, ",") || !detail::read::field(s, r.pos, "subForest")) return false;
    std::size_t listParens = 0;
    while (punct(s, r.pos, "(")) ++listParens;
    if (!punct(s, r.pos, "[")) return false;
    typename decltype(r.open)::value_type node{Lazy<T>(std::move(label)), {}, nodeParens, listParens};
    std::size_t q = r.pos;
    if (punct(s, q, "]")) {
      if (!close(q, node)) return false;
      r.pos = q;
      r.done.emplace(std::move(node.label), List<Tree<T>>());
      return true;
    }
    r.open.push_back(std::move(node));
    return true;
  }
};

template <class A>
struct Read<Identity<A>> : ReadDefaults<Identity<A>> {
  static ReadResults<Identity<A>> readsPrec(int d, std::string_view s, std::size_t pos) {
    return detail::read::readParenAt<Identity<A>>(d, s, pos, [&](std::size_t p, ReadResults<Identity<A>>& out, int pd) {
      int prec = pd < 0 ? d : pd;
      if (prec > 10 || !detail::read::ident(s, p, "Identity")) return;
      for (auto& [x, after] : Read<A>::readsPrec(11, s, p)) out.emplace_back(Identity<A>{std::move(x)}, after);
    });
  }
};

}  // namespace platform
