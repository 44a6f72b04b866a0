// Insertion-ordered set: a Keyline (sequence variant) whose values are all the unit value.
// Elements list in the order they were first inserted; holes, compaction and rebuilds are the
// map's.
//
// Operations that hash or compare elements take the element's equality and hashing as their
// first two template parameters (default: platform::Eq<A> and platform::Hashable<A>).
#pragma once

#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <Data/Keyline/Seq.hpp>
#include <platform/list.hpp>
#include <platform/types.hpp>

namespace Data::KeylineSet {

using platform::Int;
using platform::Unit;
namespace KS = Data::Keyline::Seq;

// A persistent set that keeps its elements in first-insertion order: a Keyline map whose values are
// the unit value. Copies share structure; updates return a new set.
template <class A>
class KeylineSet {
 public:
  using value_type = A;
  using Map = KS::Keyline<A, Unit>;

  // The empty set, or the set of a map's keys.
  KeylineSet() = default;
  explicit KeylineSet(Map m) : map_(std::move(m)) {}

  // The underlying map; takeMap gives it up (the set is left empty).
  const Map& asMap() const { return map_; }
  Map takeMap() && { return std::move(map_); }

  // The number of elements (constant time) and whether there are none.
  [[nodiscard]] Int size() const { return map_.size(); }
  [[nodiscard]] bool empty() const { return map_.empty(); }

  // Walks the elements in insertion order; a forward iterator.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = A;
    using difference_type = std::ptrdiff_t;
    using reference = const A&;
    using pointer = const A*;
    const_iterator() = default;
    explicit const_iterator(typename Map::const_iterator it) : it_(std::move(it)) {}
    const A& operator*() const { return it_.slot().key(); }
    const A* operator->() const { return &it_.slot().key(); }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator r = *this;
      ++it_;
      return r;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }

   private:
    typename Map::const_iterator it_;
  };
  using iterator = const_iterator;
  const_iterator begin() const { return const_iterator(map_.begin()); }
  const_iterator end() const { return const_iterator(map_.end()); }

 private:
  Map map_;
};

// The unit value without end: each cell is made when reached and nothing refers back, so the
// list frees itself when dropped.
platform::List<Unit> units();

// The empty set.
template <class A>
[[nodiscard]] KeylineSet<A> empty() {
  return KeylineSet<A>();
}

// The set of x alone.
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> singleton(A x) {
  return KeylineSet<A>(KS::singleton<E, H, A, Unit>(std::move(x), Unit{}));
}

// A new element goes last; a present one keeps its place. The rvalue form changes in place
// what s alone holds: s = insert(x, std::move(s)).
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> insert(const std::type_identity_t<A>& x, const KeylineSet<A>& s) {
  return KeylineSet<A>(KS::insert<E, H>(x, Unit{}, s.asMap()));
}
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> insert(const std::type_identity_t<A>& x, KeylineSet<A>&& s) {
  return KeylineSet<A>(KS::insert<E, H>(x, Unit{}, std::move(s).takeMap()));
}

// The set without x, with the map's compaction rule. The rvalue form changes in place what s
// alone holds.
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> remove(const std::type_identity_t<A>& x, const KeylineSet<A>& s) {
  return KeylineSet<A>(KS::remove<E, H>(x, s.asMap()));
}
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> remove(const std::type_identity_t<A>& x, KeylineSet<A>&& s) {
  return KeylineSet<A>(KS::remove<E, H>(x, std::move(s).takeMap()));
}

// Whether x is in s: one index lookup.
template <class E = void, class H = void, class A>
[[nodiscard]] bool member(const std::type_identity_t<A>& x, const KeylineSet<A>& s) {
  return KS::member<E, H>(x, s.asMap());
}

// Whether s has no element.
template <class A>
[[nodiscard]] bool null(const KeylineSet<A>& s) {
  return KS::null(s.asMap());
}
// The number of live elements, in constant time.
template <class A>
[[nodiscard]] Int size(const KeylineSet<A>& s) {
  return KS::size(s.asMap());
}

// union: s1's elements in order, then s2's new elements in s2's order. The rvalue form changes
// in place what s1 alone holds.
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> unite(const KeylineSet<A>& s1, const std::type_identity_t<KeylineSet<A>>& s2) {
  return KeylineSet<A>(KS::unite<E, H>(s1.asMap(), s2.asMap()));
}
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> unite(KeylineSet<A>&& s1, const std::type_identity_t<KeylineSet<A>>& s2) {
  return KeylineSet<A>(KS::unite<E, H>(std::move(s1).takeMap(), s2.asMap()));
}

// A left fold of unite over the sets, from the empty set.
template <class E = void, class H = void, class R>
[[nodiscard]] auto unions(const R& ss) {
  using S = std::decay_t<decltype(*std::begin(ss))>;
  S acc;
  for (const S& s : ss) acc = unite<E, H>(std::move(acc), s);
  return acc;
}

// s1's elements that s2 lacks, in s1's order.
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> difference(const KeylineSet<A>& s1, const std::type_identity_t<KeylineSet<A>>& s2) {
  return KeylineSet<A>(KS::difference<E, H>(s1.asMap(), s2.asMap()));
}

// s1's elements that s2 also has, in s1's order.
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> intersection(const KeylineSet<A>& s1, const std::type_identity_t<KeylineSet<A>>& s2) {
  return KeylineSet<A>(KS::intersection<E, H>(s1.asMap(), s2.asMap()));
}

// The elements in order, each paired with the unit value; a repeated element keeps its first
// position.
template <class E = void, class H = void, class R>
[[nodiscard]] auto fromList(const R& xs) {
  using A = std::decay_t<decltype(*std::begin(xs))>;
  std::vector<std::pair<A, platform::Lazy<Unit>>> ps;
  for (const auto& x : xs) ps.emplace_back(x, platform::Lazy<Unit>(Unit{}));
  return KeylineSet<A>(KS::detail::fromPairs<KS::detail::EqOf<E, A>, KS::detail::HashOf<H, A>, A, Unit>(ps));
}
template <class E = void, class H = void, class A>
[[nodiscard]] KeylineSet<A> fromList(std::initializer_list<A> xs) {
  return fromList<E, H, std::initializer_list<A>>(xs);
}

// The elements in order, produced on demand.
template <class A>
[[nodiscard]] platform::List<A> toList(const KeylineSet<A>& s) {
  return KS::keys(s.asMap());
}

// fromList of f applied to each element; E and H are the result type's. Elements that f sends
// to equal results merge at the first one's position.
template <class E = void, class H = void, class F, class A>
[[nodiscard]] auto map(F f, const KeylineSet<A>& s) {
  using B = std::decay_t<std::invoke_result_t<F&, const A&>>;
  std::vector<B> ys;
  ys.reserve(static_cast<std::size_t>(s.size()));
  for (const A& x : s) ys.push_back(f(x));
  return fromList<E, H>(ys);
}

// The elements satisfying p, in order, rebuilt from position 0.
template <class E = void, class H = void, class P, class A>
[[nodiscard]] KeylineSet<A> filter(P p, const KeylineSet<A>& s) {
  return KeylineSet<A>(KS::filterWithKey<E, H>([&p](const A& x, const Unit&) { return p(x); }, s.asMap()));
}

// Strict left fold over the elements: f(acc, x).
template <class F, class B, class A>
[[nodiscard]] B foldl_(F f, B z, const KeylineSet<A>& s) {
  for (const A& x : s) z = f(std::move(z), x);
  return z;
}

// Right fold over the elements: f(x, rest) with rest a deferred Lazy<B>.
template <class F, class Z, class A>
[[nodiscard]] auto foldr(F f, Z z, const KeylineSet<A>& s) {
  return KS::foldrWithKey([f](const A& x, const Unit&, const auto& rest) { return f(x, rest); }, std::move(z),
                          s.asMap());
}

}  // namespace Data::KeylineSet

namespace platform {

// "fromList " then the elements in the element type's own list form; in parentheses above
// precedence 10.
template <class A>
struct Show<Data::KeylineSet::KeylineSet<A>> {
  static void showsPrec(int d, const Data::KeylineSet::KeylineSet<A>& s, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "fromList ";
      std::vector<A> xs(s.begin(), s.end());
      platform::showList(xs.begin(), xs.end(), out);
    });
  }
};

template <class A>
struct NFData<Data::KeylineSet::KeylineSet<A>> {
  static void rnf(const Data::KeylineSet::KeylineSet<A>& s) {
    NFData<typename Data::KeylineSet::KeylineSet<A>::Map>::rnf(s.asMap());
  }
};

}  // namespace platform
