// Product<F, G, A>: an F-container and a G-container of the same elements side by side, built
// by Pair. Both parts are deferred fields. Its tables are built from the parts' tables.
#pragma once

#include <compare>
#include <string>
#include <utility>

#include "platform/applicative.hpp"
#include "platform/classes.hpp"
#include "platform/foldable.hpp"
#include "platform/functor.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/traversable.hpp"
#include "platform/with_index.hpp"

namespace platform {

// Holds two containers of one element type as deferred values and answers each operation through
// F's table for the first part and G's for the second. Mapping and toList copy the deferred parts
// into closures, so neither part is forced until the result is read. The other operations force
// parts as they need them and put the first part's contribution ahead of the second's. The indexed
// tables work the same way but tag each position with the part it came from.
template <class F, class G, class A>
class Product {
 public:
  using FA = Applied<F, A>;
  using GA = Applied<G, A>;

  Product(Lazy<FA> x, Lazy<GA> y) : first_(std::move(x)), second_(std::move(y)) {}

  // The parts, evaluated.
  const FA& firstPart() const { return first_.force(); }
  const GA& secondPart() const { return second_.force(); }
  // The stored deferred parts.
  const Lazy<FA>& lazyFirstPart() const { return first_; }
  const Lazy<GA>& lazySecondPart() const { return second_; }

  // Part by part, the first part first (through Eq and Ord of the parts).
  friend bool operator==(const Product& x, const Product& y) {
    // The && stops at a difference, so when the first parts differ the second parts are not forced
    // at all.
    return Eq<FA>::eq(x.firstPart(), y.firstPart()) && Eq<GA>::eq(x.secondPart(), y.secondPart());
  }
  friend std::weak_ordering operator<=>(const Product& x, const Product& y) {
    Ordering o = Ord<FA>::compare(x.firstPart(), y.firstPart());
    // The second parts decide only on a tie: first parts that compare LT give less whatever the
    // second parts hold, and those then stay unforced.
    if (o == Ordering::EQ) o = Ord<GA>::compare(x.secondPart(), y.secondPart());
    return o == Ordering::LT   ? std::weak_ordering::less
           : o == Ordering::GT ? std::weak_ordering::greater
                               : std::weak_ordering::equivalent;
  }

 private:
  Lazy<FA> first_;
  Lazy<GA> second_;
};

// Pair(x, y): the product of two containers of one element type, tags taken from their types.
template <HasTag FA, HasTag GA>
requires std::is_same_v<ArgOf<FA>, ArgOf<GA>>
[[nodiscard]] Product<TagOf<FA>, TagOf<GA>, ArgOf<FA>> Pair(FA x, GA y) {
  // The arguments are already values here; a caller that needs a part to stay deferred has to use
  // the constructor, which takes Lazy parts.
  return {Lazy<FA>(std::move(x)), Lazy<GA>(std::move(y))};
}

// The tag that the tables below are keyed on. F and G are fixed and the element type stays open,
// so apply<A> can name the product again after a map changes the element type.
template <class F, class G>
struct ProductF {
  template <class A>
  using apply = Product<F, G, A>;
};
template <class F, class G, class A>
struct Unapply<Product<F, G, A>> {
  using tag = ProductF<F, G>;
  using arg = A;
};

// Each part mapped with its own table, on first use of that part.
template <class F, class G>
struct Functor<ProductF<F, G>> : FunctorDefaults<ProductF<F, G>> {
  template <class Fn, class A>
  static Product<F, G, ResultOf<Fn, A>> fmap(Fn f, const Product<F, G, A>& p) {
    using B = ResultOf<Fn, A>;
    // The closures may run after fmap has returned, when p may be gone, so they hold copies of the
    // deferred parts and not a reference to p.
    const auto x = p.lazyFirstPart();
    const auto y = p.lazySecondPart();
    return {Lazy<Applied<F, B>>::defer([f, x] { return Functor<F>::fmap(f, x.force()); }),
            Lazy<Applied<G, B>>::defer([f, y] { return Functor<G>::fmap(f, y.force()); })};
  }
};

// The first part's elements, then the second part's.
template <class F, class G>
struct Foldable<ProductF<F, G>> : FoldableDefaults<ProductF<F, G>> {
  template <class A>
  static List<A> toList(const Product<F, G, A>& p) {
    const auto x = p.lazyFirstPart();
    const auto y = p.lazySecondPart();
    return List<A>::lazy([x, y] {
      // The inner list is deferred as well, so passing it to append does not force the second
      // part. With parts [1, 2] and [3] the list reads 1, 2, 3.
      return platform::append(Foldable<F>::toList(x.force()),
                              List<A>::lazy([y] { return Foldable<G>::toList(y.force()); }));
    });
  }
  template <class Fn, class B, class A>
  static B foldr(Fn f, Lazy<B> z, const Product<F, G, A>& p) {
    const auto y = p.lazySecondPart();
    // The second part's fold is the start value of the first part's. With parts [1, 2] and [3],
    // addition and z = 0, the second gives 3 + 0 = 3 and the first 1 + (2 + 3) = 6. It is
    // deferred, so a first fold that never forces its start value leaves the second part
    // unevaluated.
    return Foldable<F>::foldr(f, Lazy<B>::defer([f, z, y] { return Foldable<G>::foldr(f, z, y.force()); }),
                              p.firstPart());
  }
  template <class A>
  static Int length(const Product<F, G, A>& p) {
    return Foldable<F>::length(p.firstPart()) + Foldable<G>::length(p.secondPart());
  }
  template <class A>
  static bool null(const Product<F, G, A>& p) {
    return Foldable<F>::null(p.firstPart()) && Foldable<G>::null(p.secondPart());
  }
};

// The first part's effects, then the second part's.
template <class F, class G>
struct Traversable<ProductF<F, G>> : TraversableDefaults<ProductF<F, G>> {
  template <class Fn, class A>
  static auto traverse(Fn f, const Product<F, G, A>& p) {
    using GB = ResultOf<Fn, A>;
    using H = TagOf<GB>;
    using B = ArgOf<GB>;
    // Both traversals are arguments, so both parts are forced before liftA2 is entered, and C++
    // does not fix which of the two calls runs first. The order of effects comes from the argument
    // order of liftA2, not from the order in which f is called.
    return Applicative<H>::liftA2(
        [](const Applied<F, B>& x, const Applied<G, B>& y) {
          return Product<F, G, B>(Lazy<Applied<F, B>>(x), Lazy<Applied<G, B>>(y));
        },
        Traversable<F>::traverse(f, p.firstPart()), Traversable<G>::traverse(f, p.secondPart()));
  }
};

// "Pair x y", in parentheses above precedence 10.
template <class F, class G, class A>
struct Show<Product<F, G, A>> {
  static void showsPrec(int d, const Product<F, G, A>& p, std::string& out) {
    showParen(d > 10, out, [&] {
      out += "Pair ";
      // Precedence 11 puts a part that is itself a product in parentheses, since 11 > 10: Pair
      // (Pair a b) c.
      Show<Applied<F, A>>::showsPrec(11, p.firstPart(), out);
      out += ' ';
      Show<Applied<G, A>>::showsPrec(11, p.secondPart(), out);
    });
  }
};

template <class F, class G, class A>
struct NFData<Product<F, G, A>> {
  static void rnf(const Product<F, G, A>& p) {
    NFData<Applied<F, A>>::rnf(p.firstPart());
    NFData<Applied<G, A>>::rnf(p.secondPart());
  }
};

// ---- indexed tables: index Either<I, J>, Left for the first part's positions -----------------

template <class F, class G>
struct FunctorWithIndex<ProductF<F, G>> : FunctorWithIndexDefaults<ProductF<F, G>> {
  using Index = Either<typename FunctorWithIndex<F>::Index, typename FunctorWithIndex<G>::Index>;
  template <class Fn, class A>
  static Product<F, G, IResultOf<Fn, Index, A>> imap(Fn f, const Product<F, G, A>& p) {
    using I = typename FunctorWithIndex<F>::Index;
    using J = typename FunctorWithIndex<G>::Index;
    using B = IResultOf<Fn, Index, A>;
    const auto x = p.lazyFirstPart();
    const auto y = p.lazySecondPart();
    return {Lazy<Applied<F, B>>::defer([f, x] {
              // The index is wrapped before f sees it, which keeps equal positions apart: if both
              // parts have a position 0, f gets Left(0) for one and Right(0) for the other.
              return FunctorWithIndex<F>::imap([f](const I& i, const A& a) { return f(Index::Left(i), a); }, x.force());
            }),
            Lazy<Applied<G, B>>::defer([f, y] {
              return FunctorWithIndex<G>::imap([f](const J& j, const A& a) { return f(Index::Right(j), a); },
                                               y.force());
            })};
  }
};

template <class F, class G>
struct FoldableWithIndex<ProductF<F, G>> : FoldableWithIndexDefaults<ProductF<F, G>> {
  using Index = Either<IndexOf<F>, IndexOf<G>>;
  template <class Fn, class B, class A>
  static B ifoldr(Fn f, Lazy<B> z, const Product<F, G, A>& p) {
    using I = IndexOf<F>;
    using J = IndexOf<G>;
    const auto y = p.lazySecondPart();
    Lazy<B> rest = Lazy<B>::defer([f, z, y] {
      return FoldableWithIndex<G>::ifoldr(
          [f](const J& j, const A& a, const Lazy<B>& r) { return f(Index::Right(j), a, r); }, z, y.force());
    });
    return FoldableWithIndex<F>::ifoldr(
        [f](const I& i, const A& a, const Lazy<B>& r) { return f(Index::Left(i), a, r); }, std::move(rest),
        p.firstPart());
  }
};

// The first part's effects, then the second part's.
template <class F, class G>
struct TraversableWithIndex<ProductF<F, G>> : TraversableWithIndexDefaults<ProductF<F, G>> {
  using Index = Either<IndexOf<F>, IndexOf<G>>;
  template <class Fn, class A>
  static auto itraverse(Fn f, const Product<F, G, A>& p) {
    using I = IndexOf<F>;
    using J = IndexOf<G>;
    using GB = IResultOf<Fn, Index, A>;
    using H = TagOf<GB>;
    using B = ArgOf<GB>;
    // Each part is traversed under its own index type, and the adapters lift that index into the
    // shared Either before calling f. The rebuilt product carries no index.
    return Applicative<H>::liftA2(
        [](const Applied<F, B>& x, const Applied<G, B>& y) {
          return Product<F, G, B>(Lazy<Applied<F, B>>(x), Lazy<Applied<G, B>>(y));
        },
        TraversableWithIndex<F>::itraverse([f](const I& i, const A& a) { return f(Index::Left(i), a); }, p.firstPart()),
        TraversableWithIndex<G>::itraverse([f](const J& j, const A& a) { return f(Index::Right(j), a); },
                                           p.secondPart()));
  }
};

}  // namespace platform
