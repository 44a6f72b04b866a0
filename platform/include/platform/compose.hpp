// Compose<F, G, A>: an F-container of G-containers of A, seen as one container of A. No box:
// the struct holds the outer container and nothing else. Its tables are built from the parts'.
#pragma once

#include <compare>
#include <string>
#include <utility>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"

namespace platform {

template <class F, class G, class A>
struct Compose {
  Applied<F, Applied<G, A>> value;
  friend bool operator==(const Compose&, const Compose&) = default;
  friend auto operator<=>(const Compose&, const Compose&) = default;
};

// The outer container.
template <class F, class G, class A>
[[nodiscard]] const Applied<F, Applied<G, A>>& getCompose(const Compose<F, G, A>& c) {
  return c.value;
}
// compose(x): x seen as one container, tags taken from its type.
template <HasTag FGA>
requires HasTag<ArgOf<FGA>>
[[nodiscard]] Compose<TagOf<FGA>, TagOf<ArgOf<FGA>>, ArgOf<ArgOf<FGA>>> compose(FGA x) { return {std::move(x)}; }

template <class F, class G>
struct ComposeF {
  template <class A>
  using apply = Compose<F, G, A>;
};
template <class F, class G, class A>
struct Unapply<Compose<F, G, A>> {
  using tag = ComposeF<F, G>;
  using arg = A;
};

// The outer mapping of the inner mapping.
template <class F, class G>
struct Functor<ComposeF<F, G>> : FunctorDefaults<ComposeF<F, G>> {
  template <class Fn, class A>
  static Compose<F, G, ResultOf<Fn, A>> fmap(Fn f, const Compose<F, G, A>& c) {
    return {Functor<F>::fmap([f](const Applied<G, A>& inner) { return Functor<G>::fmap(f, inner); }, c.value)};
  }
};

// The inner containers' elements in the outer order, each inner container in its own order. The
// other folds go through this list, which skips runs of empty inner containers in a loop.
template <class F, class G>
struct Foldable<ComposeF<F, G>> : FoldableDefaults<ComposeF<F, G>> {
  template <class A>
  static List<A> toList(const Compose<F, G, A>& c) {
    return platform::concat(platform::map([](const Applied<G, A>& inner) { return Foldable<G>::toList(inner); },
                                          Foldable<F>::toList(c.value)));
  }
};

template <class F, class G>
struct Traversable<ComposeF<F, G>> : TraversableDefaults<ComposeF<F, G>> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Compose<F, G, A>& c) {
    using GB = ResultOf<Fn, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap(
        [](const Applied<F, Applied<G, B>>& x) { return Compose<F, G, B>{x}; },
        Traversable<F>::traverse([f](const Applied<G, A>& inner) { return Traversable<G>::traverse(f, inner); },
                                 c.value));
  }
};

// "Compose x", in parentheses above precedence 10.
template <class F, class G, class A>
struct Show<Compose<F, G, A>> {
  static void showsPrec(int d, const Compose<F, G, A>& c, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "Compose ";
      Show<Applied<F, Applied<G, A>>>::showsPrec(11, c.value, out);
    });
  }
};

template <class F, class G, class A>
struct NFData<Compose<F, G, A>> {
  static void rnf(const Compose<F, G, A>& c) { NFData<Applied<F, Applied<G, A>>>::rnf(c.value); }
};

// ---- indexed tables: index (I, J), the outer position first --------------------------------

template <class F, class G>
struct FunctorWithIndex<ComposeF<F, G>> : FunctorWithIndexDefaults<ComposeF<F, G>> {
  using Index = std::pair<typename FunctorWithIndex<F>::Index, typename FunctorWithIndex<G>::Index>;
  template <class Fn, class A>
  static Compose<F, G, IResultOf<Fn, Index, A>> imap(Fn f, const Compose<F, G, A>& c) {
    using I = typename FunctorWithIndex<F>::Index;
    using J = typename FunctorWithIndex<G>::Index;
    return {FunctorWithIndex<F>::imap(
        [f](const I& i, const Applied<G, A>& inner) {
          return FunctorWithIndex<G>::imap([f, i](const J& j, const A& a) { return f(Index(i, j), a); }, inner);
        },
        c.value)};
  }
};

template <class F, class G>
struct FoldableWithIndex<ComposeF<F, G>> : FoldableWithIndexDefaults<ComposeF<F, G>> {
  using Index = std::pair<IndexOf<F>, IndexOf<G>>;
  // The inner containers' (index, element) pairs in the outer order; runs of empty inner
  // containers are skipped in a loop.
  template <class A>
  static List<std::pair<Index, A>> itoList(const Compose<F, G, A>& c) {
    using I = IndexOf<F>;
    using J = IndexOf<G>;
    using P = std::pair<Index, A>;
    return platform::concat(platform::map(
        [](const std::pair<I, Applied<G, A>>& outer) {
          const I i = outer.first;
          return platform::map([i](const std::pair<J, A>& inner) { return P(Index(i, inner.first), inner.second); },
                               FoldableWithIndex<G>::itoList(outer.second));
        },
        FoldableWithIndex<F>::itoList(c.value)));
  }
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Compose<F, G, A>& c) {
    using P = std::pair<Index, A>;
    return platform::foldr<P, B>([f](const P& p, const Lazy<B>& rest) { return f(p.first, p.second, rest); },
                                 std::move(z), itoList(c));
  }
};

template <class F, class G>
struct TraversableWithIndex<ComposeF<F, G>> : TraversableWithIndexDefaults<ComposeF<F, G>> {
  using Index = std::pair<IndexOf<F>, IndexOf<G>>;
  template <class Fn, class A>
  static auto itraverse(Fn f, const Compose<F, G, A>& c) {
    using I = IndexOf<F>;
    using J = IndexOf<G>;
    using GB = IResultOf<Fn, Index, A>;
    using B = ArgOf<GB>;
    return Functor<TagOf<GB>>::fmap([](const Applied<F, Applied<G, B>>& x) { return Compose<F, G, B>{x}; },
                                    TraversableWithIndex<F>::itraverse(
                                        [f](const I& i, const Applied<G, A>& inner) {
                                          return TraversableWithIndex<G>::itraverse(
                                              [f, i](const J& j, const A& a) { return f(Index(i, j), a); }, inner);
                                        },
                                        c.value));
  }
};

}  // namespace platform
