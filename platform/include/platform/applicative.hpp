// The Applicative interface (effect contexts of traversals), with the contexts for lists,
// optional values and Either, and the constant-monoid and state contexts.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/functor.hpp"

namespace platform {

// Slots, in order: the Functor superclass, pure(x), ap(gf, gx) (`<*>`), liftA2(f, ga, gb),
// seqRight(ga, gb) (`*>`, keeps the right result), seqLeft(ga, gb) (`<*`, keeps the left
// result). A table gives pure and liftA2; ApplicativeDefaults writes ap, seqRight and seqLeft.
// Effects combine left to right.
template <class G>
struct Applicative;

// ap, seqRight and seqLeft, each one liftA2.
template <class G>
struct ApplicativeDefaults : Functor<G> {
  template <class GF, class GA>
  static auto ap(const GF& gf, const GA& gx) {
    return Applicative<G>::liftA2([](const ArgOf<GF>& f, const ArgOf<GA>& x) { return f(x); }, gf, gx);
  }
  template <class GA, class GB>
  static GB seqRight(const GA& a, const GB& b) {
    return Applicative<G>::liftA2([](const ArgOf<GA>&, const ArgOf<GB>& y) { return y; }, a, b);
  }
  template <class GA, class GB>
  static GA seqLeft(const GA& a, const GB& b) {
    return Applicative<G>::liftA2([](const ArgOf<GA>& x, const ArgOf<GB>&) { return x; }, a, b);
  }
};

// Optional values: the first Nothing ends the computation.
template <>
struct Applicative<MaybeF> : ApplicativeDefaults<MaybeF> {
  template <class A>
  static std::optional<A> pure(A x) {
    return std::optional<A>(std::move(x));
  }
  template <class Fn, class A, class B>
  static std::optional<ResultOf<Fn, A, B>> liftA2(Fn f, const std::optional<A>& a, const std::optional<B>& b) {
    if (!a || !b) return std::nullopt;
    return std::optional<ResultOf<Fn, A, B>>(f(*a, *b));
  }
};

// Either: the first Left ends the computation and is the result.
template <class E>
struct Applicative<EitherF<E>> : ApplicativeDefaults<EitherF<E>> {
  template <class A>
  static Either<E, A> pure(A x) {
    return Either<E, A>::Right(std::move(x));
  }
  template <class Fn, class A, class B>
  static Either<E, ResultOf<Fn, A, B>> liftA2(Fn f, const Either<E, A>& a, const Either<E, B>& b) {
    using R = Either<E, ResultOf<Fn, A, B>>;
    if (a.isLeft()) return R::Left(a.left());
    if (b.isLeft()) return R::Left(b.left());
    return R::Right(f(a.right(), b.right()));
  }
};

// Lists: every combination, the first list's element varying slowest; built lazily.
template <>
struct Applicative<ListF> : ApplicativeDefaults<ListF> {
  template <class A>
  static List<A> pure(A x) {
    return List<A>::cons(Lazy<A>(std::move(x)), List<A>());
  }
  template <class Fn, class A, class B>
  static List<ResultOf<Fn, A, B>> liftA2(Fn f, const List<A>& xs, const List<B>& ys) {
    return platform::concat(
        platform::map([f, ys](const A& x) { return platform::map([f, x](const B& y) { return f(x, y); }, ys); }, xs));
  }
};

// ---- Apply: element-wise combination without pure -------------------------------------------------

// Slots, in order: the Functor superclass; apF(gf, gx) (`<.>`), each function applied to its
// argument; seqRightF(a, b) (`.>`), the right results; seqLeftF(a, b) (`<.`), the left
// results; liftF2(f, a, b), f applied to a's and b's elements. A table gives apF or liftF2;
// ApplyDefaults writes the rest once. An Applicative's table derives from ApplyFromApplicative,
// which takes every slot from the Applicative table.
template <class G>
struct Apply;

template <class G>
struct ApplyDefaults : Functor<G> {
  template <class GF, class GA>
  static auto apF(const GF& gf, const GA& gx) {
    return Apply<G>::liftF2([](const ArgOf<GF>& f, const ArgOf<GA>& x) { return f(x); }, gf, gx);
  }
  // The curried f mapped over a, then applied element-wise to b.
  template <class Fn, class GA, class GB>
  static auto liftF2(Fn f, const GA& a, const GB& b) {
    using B = ArgOf<GB>;
    return Apply<G>::apF(
        Functor<G>::fmap(
            [f](const ArgOf<GA>& x) {
              return std::function<ResultOf<Fn, ArgOf<GA>, B>(const B&)>([f, x](const B& y) { return f(x, y); });
            },
            a),
        b);
  }
  template <class GA, class GB>
  static GB seqRightF(const GA& a, const GB& b) {
    return Apply<G>::liftF2([](const ArgOf<GA>&, const ArgOf<GB>& y) { return y; }, a, b);
  }
  template <class GA, class GB>
  static GA seqLeftF(const GA& a, const GB& b) {
    return Apply<G>::liftF2([](const ArgOf<GA>& x, const ArgOf<GB>&) { return x; }, a, b);
  }
};

// Each Apply slot is the matching Applicative slot.
template <class G>
struct ApplyFromApplicative : Functor<G> {
  template <class GF, class GA>
  static auto apF(const GF& gf, const GA& gx) {
    return Applicative<G>::ap(gf, gx);
  }
  template <class GA, class GB>
  static GB seqRightF(const GA& a, const GB& b) {
    return Applicative<G>::seqRight(a, b);
  }
  template <class GA, class GB>
  static GA seqLeftF(const GA& a, const GB& b) {
    return Applicative<G>::seqLeft(a, b);
  }
  template <class Fn, class GA, class GB>
  static auto liftF2(Fn f, const GA& a, const GB& b) {
    return Applicative<G>::liftA2(std::move(f), a, b);
  }
};

// Optional values and lists combine as their Applicative does.
template <>
struct Apply<MaybeF> : ApplyFromApplicative<MaybeF> {};
template <>
struct Apply<ListF> : ApplyFromApplicative<ListF> {};

// ---- the constant-monoid context ----------------------------------------------------------------

// Const<M, A> holds an M and no A: traversing with it accumulates f's monoid values.
template <class M, class A>
struct Const {
  M value;
  friend bool operator==(const Const&, const Const&) = default;
};
// The tag of Const<M, _>.
template <class M>
struct ConstF {
  template <class A>
  using apply = Const<M, A>;
};
template <class M, class A>
struct Unapply<Const<M, A>> {
  using tag = ConstF<M>;
  using arg = A;
};
// The accumulated value.
template <class M, class A>
const M& getConst(const Const<M, A>& c) {
  return c.value;
}

// fmap keeps the value and never calls f; pure is mempty; liftA2 is sappend of the two values.
template <class M>
struct Functor<ConstF<M>> : FunctorDefaults<ConstF<M>> {
  template <class Fn, class A>
  static Const<M, ResultOf<Fn, A>> fmap(Fn, const Const<M, A>& c) {
    return {c.value};
  }
};
template <class M>
struct Applicative<ConstF<M>> : ApplicativeDefaults<ConstF<M>> {
  template <class A>
  static Const<M, A> pure(const A&) {
    return {Monoid<M>::mempty()};
  }
  template <class Fn, class A, class B>
  static Const<M, ResultOf<Fn, A, B>> liftA2(Fn, const Const<M, A>& a, const Const<M, B>& b) {
    return {Semigroup<M>::sappend(a.value, b.value)};
  }
};

// ---- the state context ------------------------------------------------------------------------

// State<S, A>: a computation that takes a state and gives a result and the next state.
template <class S, class A>
struct State {
  std::function<std::pair<A, S>(S)> run;
};
// The tag of State<S, _>.
template <class S>
struct StateF {
  template <class A>
  using apply = State<S, A>;
};
template <class S, class A>
struct Unapply<State<S, A>> {
  using tag = StateF<S>;
  using arg = A;
};

// Runs m from the state s: the result and the final state; the result alone; the final state alone.
template <class S, class A>
std::pair<A, S> runState(const State<S, A>& m, std::type_identity_t<S> s) {
  return m.run(std::move(s));
}
template <class S, class A>
A evalState(const State<S, A>& m, std::type_identity_t<S> s) {
  return m.run(std::move(s)).first;
}
template <class S, class A>
S execState(const State<S, A>& m, std::type_identity_t<S> s) {
  return m.run(std::move(s)).second;
}

// A State copies in constant time: each combination holds the states it combines by shared
// reference, so chains built step by step stay linear.
template <class S>
struct Functor<StateF<S>> : FunctorDefaults<StateF<S>> {
  template <class Fn, class A>
  static State<S, ResultOf<Fn, A>> fmap(Fn f, const State<S, A>& m) {
    using B = ResultOf<Fn, A>;
    auto pm = std::make_shared<const State<S, A>>(m);
    return {[f, pm](S s) {
      auto r = pm->run(std::move(s));
      return std::pair<B, S>(f(r.first), std::move(r.second));
    }};
  }
};
template <class S>
struct Applicative<StateF<S>> : ApplicativeDefaults<StateF<S>> {
  template <class A>
  static State<S, A> pure(A x) {
    return {[x](S s) { return std::pair<A, S>(x, std::move(s)); }};
  }
  // Runs a, then b on the state a leaves.
  template <class Fn, class A, class B>
  static State<S, ResultOf<Fn, A, B>> liftA2(Fn f, const State<S, A>& a, const State<S, B>& b) {
    using C = ResultOf<Fn, A, B>;
    auto pa = std::make_shared<const State<S, A>>(a);
    auto pb = std::make_shared<const State<S, B>>(b);
    return {[f, pa, pb](S s) {
      auto ra = pa->run(std::move(s));
      auto rb = pb->run(std::move(ra.second));
      return std::pair<C, S>(f(ra.first, rb.first), std::move(rb.second));
    }};
  }
};

// ---- running a sequence of effects ------------------------------------------------------------

// SequenceVector<G>::run(effects): the effects of a std::vector combined first to last, their
// results gathered into a vector in the context G (sequenceA on a vector). Every traversal goes
// through it, so its cost is the traversal's. The general version combines with liftA2 onto a
// shared snoc chain (one step per effect); the platform's contexts run the effects in a loop,
// without deepening the stack. A context of one's own may specialise it the same way.
template <class G, class Enable = void>
struct SequenceVector;

namespace detail::applicative {

// A persistent list grown at its end in constant time; dropping a long one does not recurse.
template <class B>
class SnocChain {
  struct Node {
    Node(B v, std::shared_ptr<const Node> p, std::size_t n) : value(std::move(v)), prev(std::move(p)), length(n) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    B value;
    mutable std::shared_ptr<const Node> prev;
    std::size_t length;
    ~Node() {
      std::shared_ptr<const Node> p = std::move(prev);
      // Unlinks the predecessors nobody else holds one by one.
      while (p && p.use_count() == 1) {
        std::shared_ptr<const Node> next = std::move(p->prev);
        p = std::move(next);
      }
    }
  };
  std::shared_ptr<const Node> last_;

 public:
  SnocChain snoc(B b) const {
    SnocChain r;
    const std::size_t n = last_ ? last_->length + 1 : 1;
    r.last_ = std::make_shared<const Node>(std::move(b), last_, n);
    return r;
  }
  std::vector<B> toVector() const {
    std::vector<const B*> back;
    back.reserve(last_ ? last_->length : 0);
    for (const Node* p = last_.get(); p; p = p->prev.get()) back.push_back(&p->value);
    std::vector<B> out;
    out.reserve(back.size());
    for (auto it = back.rbegin(); it != back.rend(); ++it) out.push_back(**it);
    return out;
  }
};

}  // namespace detail::applicative

template <class G, class Enable>
struct SequenceVector {
  template <class B>
  static Applied<G, std::vector<B>> run(std::vector<Applied<G, B>> effects) {
    using Chain = detail::applicative::SnocChain<B>;
    Applied<G, Chain> acc = Applicative<G>::pure(Chain());
    for (auto& e : effects) acc = Applicative<G>::liftA2([](const Chain& c, const B& b) { return c.snoc(b); }, acc, e);
    return Functor<G>::fmap([](const Chain& c) { return c.toVector(); }, acc);
  }
};

// The first Nothing is the result.
template <>
struct SequenceVector<MaybeF> {
  template <class B>
  static std::optional<std::vector<B>> run(std::vector<std::optional<B>> effects) {
    std::vector<B> out;
    out.reserve(effects.size());
    for (auto& e : effects) {
      if (!e) return std::nullopt;
      out.push_back(std::move(*e));
    }
    return out;
  }
};

// The first Left is the result.
template <class E>
struct SequenceVector<EitherF<E>> {
  template <class B>
  static Either<E, std::vector<B>> run(std::vector<Either<E, B>> effects) {
    using R = Either<E, std::vector<B>>;
    std::vector<B> out;
    out.reserve(effects.size());
    for (auto& e : effects) {
      if (e.isLeft()) return R::Left(e.left());
      out.push_back(e.right());
    }
    return R::Right(std::move(out));
  }
};

// Every combination, the first effect's element varying slowest, produced on demand: a
// combination is a cursor into each list, advanced like an odometer.
template <>
struct SequenceVector<ListF> {
  template <class B>
  static List<std::vector<B>> run(std::vector<List<B>> effects) {
    for (const auto& l : effects)
      if (l.null()) return List<std::vector<B>>();
    auto lists = std::make_shared<const std::vector<List<B>>>(std::move(effects));
    return from(lists, *lists);
  }

 private:
  template <class B>
  static List<std::vector<B>> from(std::shared_ptr<const std::vector<List<B>>> lists, std::vector<List<B>> cursors) {
    using V = std::vector<B>;
    Lazy<V> here = Lazy<V>::defer([cursors]() -> V {
      V v;
      v.reserve(cursors.size());
      for (const auto& c : cursors) v.push_back(c.head());
      return v;
    });
    List<V> rest = List<V>::lazy([lists, cursors]() mutable -> List<V> {
      for (std::size_t i = cursors.size(); i > 0; --i) {
        List<B> next = cursors[i - 1].tail();
        if (!next.null()) {
          cursors[i - 1] = std::move(next);
          return from(std::move(lists), std::move(cursors));
        }
        cursors[i - 1] = (*lists)[i - 1];
      }
      return List<V>();
    });
    return List<V>::cons(std::move(here), std::move(rest));
  }
};

// The monoid values combined pairwise in rounds (associativity allows it): n - 1 combinations
// in log n rounds, so that a monoid whose combination copies (strings, vectors) stays n log n.
template <class M>
struct SequenceVector<ConstF<M>> {
  template <class B>
  static Const<M, std::vector<B>> run(std::vector<Const<M, B>> effects) {
    if (effects.empty()) return {Monoid<M>::mempty()};
    std::vector<M> round;
    round.reserve(effects.size());
    for (auto& e : effects) round.push_back(std::move(e.value));
    while (round.size() > 1) {
      std::vector<M> next;
      next.reserve(round.size() / 2 + 1);
      for (std::size_t i = 0; i + 1 < round.size(); i += 2)
        next.push_back(Semigroup<M>::sappend(round[i], round[i + 1]));
      if (round.size() % 2 == 1) next.push_back(std::move(round.back()));
      round = std::move(next);
    }
    return {std::move(round.front())};
  }
};

// One function that runs the effects in a loop, each on the state the previous one left.
template <class S>
struct SequenceVector<StateF<S>> {
  template <class B>
  static State<S, std::vector<B>> run(std::vector<State<S, B>> effects) {
    auto es = std::make_shared<const std::vector<State<S, B>>>(std::move(effects));
    return {[es](S s) {
      std::vector<B> out;
      out.reserve(es->size());
      for (const auto& e : *es) {
        auto r = e.run(std::move(s));
        out.push_back(std::move(r.first));
        s = std::move(r.second);
      }
      return std::pair<std::vector<B>, S>(std::move(out), std::move(s));
    }};
  }
};

// ---- free functions ---------------------------------------------------------------------------

// pure<G>(x): x in the context named by the tag G.
template <class G, class A>
auto pure(A&& x) {
  return Applicative<G>::pure(std::decay_t<A>(std::forward<A>(x)));
}
// The Applicative table of the arguments' context (the tag of the second): each function applied
// to each argument, the effects combined left to right.
template <HasTag GF, HasTag GA>
auto ap(const GF& gf, const GA& gx) {
  return Applicative<TagOf<GA>>::ap(gf, gx);
}
// f applied to the results of a and b, a's effect first.
template <class Fn, HasTag GA, HasTag GB>
auto liftA2(Fn f, const GA& a, const GB& b) {
  return Applicative<TagOf<GA>>::liftA2(std::move(f), a, b);
}
// Both effects, a's first; the result of b (seqRight) or of a (seqLeft).
template <HasTag GA, HasTag GB>
GB seqRight(const GA& a, const GB& b) {
  return Applicative<TagOf<GA>>::seqRight(a, b);
}
template <HasTag GA, HasTag GB>
GA seqLeft(const GA& a, const GB& b) {
  return Applicative<TagOf<GA>>::seqLeft(a, b);
}

// The Apply table of the arguments' container.
template <HasTag GF, HasTag GA>
[[nodiscard]] auto apF(const GF& gf, const GA& gx) {
  return Apply<TagOf<GA>>::apF(gf, gx);
}
// Both, element-wise; the right results (seqRightF) or the left ones (seqLeftF).
template <HasTag GA, HasTag GB>
[[nodiscard]] GB seqRightF(const GA& a, const GB& b) {
  return Apply<TagOf<GA>>::seqRightF(a, b);
}
template <HasTag GA, HasTag GB>
[[nodiscard]] GA seqLeftF(const GA& a, const GB& b) {
  return Apply<TagOf<GA>>::seqLeftF(a, b);
}
// f applied to a's and b's elements, element-wise.
template <class Fn, HasTag GA, HasTag GB>
[[nodiscard]] auto liftF2(Fn f, const GA& a, const GB& b) {
  return Apply<TagOf<GA>>::liftF2(std::move(f), a, b);
}

}  // namespace platform
