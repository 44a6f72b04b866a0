// What the two keyline variants share: the key's equality and hashing defaults, the bodies of
// the operations that read a map only through its iterator (it.key(), it.value()), its index and
// its builder, and the bodies of the interface tables. Each variant declares its own operations
// and forwards to these.
#pragma once

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Data/Keyline/Index.hpp>
#include <platform/classes.hpp>
#include <platform/deferred_args.hpp>
#include <platform/error.hpp>
#include <platform/foldable.hpp>
#include <platform/lazy.hpp>
#include <platform/list.hpp>
#include <platform/show.hpp>

namespace Data::Keyline::detail {

template <class E, class K>
using EqOf = std::conditional_t<std::is_void_v<E>, platform::Eq<K>, E>;
template <class H, class K>
using HashOf = std::conditional_t<std::is_void_v<H>, platform::Hashable<K>, H>;

template <class T>
struct Unlazy {
  using type = T;
};
template <class T>
struct Unlazy<Lazy<T>> {
  using type = T;
};
template <class T>
Lazy<typename Unlazy<std::decay_t<T>>::type> toLazy(T&& x) {
  return Lazy<typename Unlazy<std::decay_t<T>>::type>(std::forward<T>(x));
}

// The key and value types of a range of pairs (values plain or Lazy).
template <class R>
struct PairsOf {
  using P = std::decay_t<decltype(*std::begin(std::declval<const R&>()))>;
  using K = std::decay_t<typename P::first_type>;
  using V = typename Unlazy<std::decay_t<typename P::second_type>>::type;
};

// The index record of k in m, or null.
template <class E, class H, class M>
auto findIn(const M& m, const typename M::key_type& k) {
  using K = typename M::key_type;
  return m.keyIndex().template find<EqOf<E, K>>(HashOf<H, K>::hash(k), k);
}

// ---- bodies over a builder B (insert, insertNew, insertWith, finish) ----------------------------

// insertWith f pair by pair from an empty builder, f shared by every deferred value.
template <class B, class F, class R>
auto fromListWithBody(F f, const R& xs) {
  using V = typename PairsOf<R>::V;
  B b;
  auto fp = std::make_shared<const F>(std::move(f));
  auto g = [fp](const V& x, const V& y) { return (*fp)(x, y); };
  for (const auto& p : xs) b.insertWith(g, p.first, toLazy(p.second));
  return b.finish();
}
// m1 given to the builder, then m2's pairs in order: common keys get f(m1's, m2's) deferred.
template <class B, class F, class M1, class M2>
auto unionWithBody(F f, M1&& m1, const M2& m2) {
  using V = typename M2::mapped_type;
  B b(std::forward<M1>(m1));
  auto fp = std::make_shared<const F>(std::move(f));
  auto g = [fp](const V& nw, const V& old) { return (*fp)(old, nw); };
  for (auto it = m2.begin(); it != m2.end(); ++it) b.insertWith(g, it.key(), it.value());
  return b.finish();
}
// m1 given to the builder, then m2's keys not in it yet.
template <class B, class M1, class M2>
auto uniteBody(M1&& m1, const M2& m2) {
  B b(std::forward<M1>(m1));
  for (auto it = m2.begin(); it != m2.end(); ++it) b.insertNew(it.key(), it.value());
  return b.finish();
}
// Every map's pairs in order, a key's first occurrence kept.
template <class B, class R>
auto unionsBody(const R& ms) {
  B b;
  for (const auto& m : ms)
    for (auto it = m.begin(); it != m.end(); ++it) b.insertNew(it.key(), it.value());
  return b.finish();
}
// m1's pairs whose key is (Keep) or is not (!Keep) in m2, in m1's order.
template <class B, bool Keep, class E, class H, class M1, class M2>
auto byMembershipBody(const M1& m1, const M2& m2) {
  B b;
  for (auto it = m1.begin(); it != m1.end(); ++it)
    if ((findIn<E, H>(m2, it.key()) != nullptr) == Keep) b.insert(it.key(), it.value());
  return b.finish();
}
// For keys of m1 in m2, in m1's order: the value mk(m1's value, m2's value) (a Lazy<U>).
template <class B, class E, class H, class M1, class M2, class Make>
auto intersectionWithBody(const M1& m1, const M2& m2, Make mk) {
  B b;
  for (auto it = m1.begin(); it != m1.end(); ++it)
    if (const auto* e = findIn<E, H>(m2, it.key())) b.insert(it.key(), mk(it.value(), e->value));
  return b.finish();
}

// ---- reads ---------------------------------------------------------------------------------------

// A lazy list over m's walk, each cell's element proj(key, stored value) (a Lazy<T>); each cell
// advances one shared cursor when first used, so taking k elements walks k pairs. The list
// holds a copy of m, which keeps the nodes under the cursor alive.
template <class T, class M, class P>
platform::List<T> walkList(const M& m, P proj) {
  struct Walk {
    M map;
    typename M::const_iterator it;
    P proj;
  };
  auto w = std::make_shared<Walk>(Walk{m, {}, std::move(proj)});
  w->it = w->map.begin();
  struct Step {
    std::shared_ptr<Walk> w;
    platform::List<T> operator()() const {
      if (w->it == w->map.end()) return platform::List<T>();
      Lazy<T> x = w->proj(w->it.key(), w->it.value());
      ++w->it;
      return platform::List<T>::cons(std::move(x), platform::List<T>::lazy(Step{w}));
    }
  };
  return platform::List<T>::lazy(Step{std::move(w)});
}
// The pairs (each deferred), the keys, and the stored values of m's walk, on demand.
template <class M>
auto pairsList(const M& m) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  return walkList<std::pair<K, V>>(m, [](const K& k, const Lazy<V>& v) {
    return Lazy<std::pair<K, V>>::defer([k, v] { return std::pair<K, V>(k, v.force()); });
  });
}
template <class M>
auto keysList(const M& m) {
  using K = typename M::key_type;
  return walkList<K>(m, [](const K& k, const auto&) { return Lazy<K>(k); });
}
template <class M>
auto elemsList(const M& m) {
  using V = typename M::mapped_type;
  return walkList<V>(m, [](const auto&, const Lazy<V>& v) { return v; });
}

// f(v, rest) and f(k, v, rest) over the walk, rest deferred.
template <class F, class Z, class M>
auto foldrBody(F f, Z z, const M& m) {
  using B = typename Unlazy<std::decay_t<Z>>::type;
  return platform::foldr<typename M::mapped_type, B>(std::move(f), Lazy<B>(std::move(z)), elemsList(m));
}
template <class F, class Z, class M>
auto foldrWithKeyBody(F f, Z z, const M& m) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  using B = typename Unlazy<std::decay_t<Z>>::type;
  return platform::foldr<std::pair<K, V>, B>(
      [f](const std::pair<K, V>& p, const Lazy<B>& rest) { return f(p.first, p.second, rest); }, Lazy<B>(std::move(z)),
      pairsList(m));
}

// The lookups through the index.
template <class E, class H, class M>
std::optional<typename M::mapped_type> lookupBody(const typename M::key_type& k, const M& m) {
  const auto* e = findIn<E, H>(m, k);
  if (!e) return std::nullopt;
  return e->value.force();
}
template <class E, class H, class M>
std::optional<Lazy<typename M::mapped_type>> lookupLazyBody(const typename M::key_type& k, const M& m) {
  const auto* e = findIn<E, H>(m, k);
  if (!e) return std::nullopt;
  return e->value;
}
template <class E, class H, class M>
typename M::mapped_type lookupDefaultBody(const typename M::mapped_type& def, const typename M::key_type& k,
                                          const M& m) {
  const auto* e = findIn<E, H>(m, k);
  return e ? e->value.force() : def;
}
// The value of k; notFound() (which raises) when k is absent.
template <class E, class H, class M, class NotFound>
const typename M::mapped_type& atBody(const M& m, const typename M::key_type& k, NotFound notFound) {
  const auto* e = findIn<E, H>(m, k);
  if (!e) notFound();
  return e->value.force();
}

template <class F, class B, class M>
B foldlBody(F& f, B z, const M& m) {
  for (auto it = m.begin(); it != m.end(); ++it) z = f(std::move(z), it.value().force());
  return z;
}
template <class F, class B, class M>
B foldlWithKeyBody(F& f, B z, const M& m) {
  for (auto it = m.begin(); it != m.end(); ++it) z = f(std::move(z), it.key(), it.value().force());
  return z;
}

// "fromList [(k,v),...]" in walk order; in parentheses above precedence 10.
template <class M>
void showBody(int d, const M& m, std::string& out) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  platform::showParen(d > 10, out, [&] {
    out += "fromList [";
    bool first = true;
    for (auto it = m.begin(); it != m.end(); ++it) {
      if (!first) out += ',';
      first = false;
      out += '(';
      platform::Show<K>::showsPrec(0, it.key(), out);
      out += ',';
      platform::Show<V>::showsPrec(0, it.value().force(), out);
      out += ')';
    }
    out += ']';
  });
}

// The values in walk order. The empty-structure errors arise only when no pair is left.
template <class Tag>
struct FoldableBody : platform::FoldableDefaults<Tag> {
  template <class M>
  static auto toList(const M& m) {
    return elemsList(m);
  }
  template <class F, class B, class M>
  static B foldr(F f, Lazy<B> z, const M& m) {
    return platform::foldr<typename M::mapped_type, B>(std::move(f), std::move(z), elemsList(m));
  }
  template <class F, class B, class M>
  static B foldr_(F f, B z, const M& m) {
    std::vector<Lazy<typename M::mapped_type>> vs;
    vs.reserve(static_cast<std::size_t>(m.size()));
    for (auto it = m.begin(); it != m.end(); ++it) vs.push_back(it.value());
    for (auto it = vs.rbegin(); it != vs.rend(); ++it) z = f(it->force(), std::move(z));
    return z;
  }
  template <class F, class B, class M>
  static B foldl(F f, B z, const M& m) {
    return foldlBody(f, std::move(z), m);
  }
  template <class F, class B, class M>
  static B foldl_(F f, B z, const M& m) {
    return foldlBody(f, std::move(z), m);
  }
  // Walks: true when no pair is there.
  template <class M>
  static bool null(const M& m) {
    return m.begin() == m.end();
  }
  // Counts the pairs walked.
  template <class M>
  static Int length(const M& m) {
    Int n = 0;
    for (auto it = m.begin(); it != m.end(); ++it) ++n;
    return n;
  }
  // The first of several greatest values.
  template <class M>
  static typename M::mapped_type maximum(const M& m) {
    using V = typename M::mapped_type;
    auto it = m.begin();
    if (it == m.end()) platform::error("maximum: empty structure");
    const Lazy<V>* best = &it.value();
    for (++it; it != m.end(); ++it)
      if (platform::Ord<V>::gt(it.value().force(), best->force())) best = &it.value();
    return best->force();
  }
};

}  // namespace Data::Keyline::detail
