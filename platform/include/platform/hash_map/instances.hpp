// HashMap's interface tables (Functor, Foldable, Traversable), NFData, Show and equality.
#pragma once

#include <string>

#include "platform/applicative.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/hash_map/operations.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"

namespace platform {

// The tag of the maps with key type K; the values are the elements.
template <class K>
struct HashMapF {
  template <class V>
  using apply = HashMap<K, V>;
};
template <class K, class V>
struct Unapply<HashMap<K, V>> {
  using tag = HashMapF<K>;
  using arg = V;
};

// fmap: the same keys, each value the deferred f(v), v passed deferred where f takes a Lazy
// (deferred_args.hpp).
template <class K>
struct Functor<HashMapF<K>> : FunctorDefaults<HashMapF<K>> {
  template <class F, class V>
  static auto fmap(F f, const HashMap<K, V>& m) {
    return mapWithKey(keyIgnored<K, V>(std::move(f)), m);
  }
};

// Values in node order.
template <class K>
struct Foldable<HashMapF<K>> : FoldableDefaults<HashMapF<K>> {
  template <class V>
  static List<V> toList(const HashMap<K, V>& m) {
    std::vector<Lazy<V>> v;
    m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) { v.push_back(l.value); });
    List<V> r;
    for (auto it = v.rbegin(); it != v.rend(); ++it) r = List<V>::cons(*it, std::move(r));
    return r;
  }
  template <class V>
  static Int length(const HashMap<K, V>& m) {
    return m.size();
  }
  template <class V>
  static bool null(const HashMap<K, V>& m) {
    return m.empty();
  }
};

// Effects in node order, in a loop; the result keeps the shape.
template <class K>
struct Traversable<HashMapF<K>> : TraversableDefaults<HashMapF<K>> {
  template <class F, class V>
  static auto traverse(F f, const HashMap<K, V>& m) {
    using G = TagOf<ResultOf<F, V>>;
    using B = ArgOf<ResultOf<F, V>>;
    auto gathered = detail::traversable::effectsInOrder<V>(
        f, [&m](auto visit) { m.forEachLeaf([&visit](Hash, const HashMapLeaf<K, V>& l) { visit(l.value.force()); }); });
    return Functor<G>::fmap(
        [m](const std::vector<B>& bs) {
          std::size_t i = 0;
          auto g = [&bs, &i](Hash, const HashMapLeaf<K, V>& l) { return HashMapLeaf<K, B>{l.key, Lazy<B>(bs[i++])}; };
          return detail::hash_map::Make::map<K, B>(detail::hash_map::rebuild<K, V, B>(m.root(), g), m.size());
        },
        gathered);
  }
};

// Forces every key and value.
template <class K, class V>
struct NFData<HashMap<K, V>> {
  static void rnf(const HashMap<K, V>& m) {
    m.forEachLeaf([](Hash, const HashMapLeaf<K, V>& l) {
      NFData<K>::rnf(l.key);
      NFData<V>::rnf(l.value.force());
    });
  }
};

// "fromList [(k,v),...]" in node order, in parentheses above precedence 10.
template <class K, class V>
struct Show<HashMap<K, V>> {
  static void showsPrec(int d, const HashMap<K, V>& m, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList [";
      bool first = true;
      m.forEachLeaf([&](Hash, const HashMapLeaf<K, V>& l) {
        if (!first) out += ',';
        first = false;
        out += '(';
        Show<K>::showsPrec(0, l.key, out);
        out += ',';
        Show<V>::showsPrec(0, l.value.force(), out);
        out += ')';
      });
      out += ']';
    });
  }
};

// Equal when they hold the same keys with equal values (whatever the order inside collisions).
template <class K, class V>
bool operator==(const HashMap<K, V>& a, const HashMap<K, V>& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.forEachLeaf([&](Hash h, const HashMapLeaf<K, V>& l) {
    if (!same) return;
    const Lazy<V>* y = detail::hash_map::find<Eq<K>, K, V>(h, l.key, b.root());
    same = y && Eq<V>::eq(l.value.force(), y->force());
  });
  return same;
}

}  // namespace platform
