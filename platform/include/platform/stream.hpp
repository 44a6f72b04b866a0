// Element streams: a step function in an effect context M and a current state. Stepping a state
// gives, in M, one of Yield (an element and the next state), Skip (the next state) or Done.
// Streams are values: a stream can be stepped again at any state it has handed out.
//
// Stream<M, A, S, F> keeps the state type S and the step function F in its type, so a chain of
// stream operations compiles to one loop with no allocation per step. Stream<M, A> (S and F
// left out) is the type-erased form, for storing streams of different origins in one place;
// every stream converts to it, and stepping it allocates its next state.
//
// Elements are plain values or deferred ones: a stream over a boxed vector or a list yields
// the stored Lazy<T> slots without evaluating them, and mapping such a stream defers the
// function's results; a stream of plain values (an unboxed vector's) maps at once.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/functor.hpp"
#include "platform/identity.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/monad.hpp"
#include "platform/stack_segments.hpp"
#include "platform/types.hpp"
#include "platform/unboxed.hpp"
#include "platform/vector.hpp"

namespace platform {

// ---- step results -------------------------------------------------------------------------------

// An element and the state to step next.
template <class A, class S>
struct Yield {
  A element;
  S state;
  friend bool operator==(const Yield&, const Yield&) = default;
};
// No element this time; the state to step next.
template <class S>
struct Skip {
  S state;
  friend bool operator==(const Skip&, const Skip&) = default;
};
// No more elements.
struct Done {
  friend bool operator==(Done, Done) = default;
};

// The result of one step, in constructor order Yield, Skip, Done.
template <class A, class S>
using Step = std::variant<Yield<A, S>, Skip<S>, Done>;

// A stream's stored element A, as the value it stands for: Lazy<T> stands for T.
template <class A>
struct SlotValueOf {
  using type = A;
};
template <class T>
struct SlotValueOf<Lazy<T>> {
  using type = T;
};
template <class A>
using SlotValue = typename SlotValueOf<A>::type;
template <class A>
inline constexpr bool isDeferred = !std::is_same_v<SlotValue<A>, A>;

// ---- the type-erased state ----------------------------------------------------------------------

// Any copyable state, shared behind a pointer.
class ErasedState {
 public:
  template <class S>
  [[nodiscard]] static ErasedState of(S s) {
    ErasedState e;
    e.p_ = std::make_shared<const S>(std::move(s));
    return e;
  }
  // The state held, which must be of type S.
  template <class S>
  [[nodiscard]] const S& as() const {
    return *static_cast<const S*>(p_.get());
  }

 private:
  std::shared_ptr<const void> p_;
};

template <class M, class A>
using ErasedStep = std::function<Applied<M, Step<A, ErasedState>>(const ErasedState&)>;

namespace detail::stream {
// g applied to the result inside the context's value; in the identity context directly, moving.
template <class M, class G, class MX>
auto mapIn(G&& g, MX&& mx) {
  if constexpr (std::is_same_v<M, IdentityF>) {
    using R = std::decay_t<decltype(g(std::move(mx.value)))>;
    return Identity<R>{g(std::move(mx.value))};
  } else {
    return Functor<M>::fmap(std::forward<G>(g), mx);
  }
}

// f(), continued on a fresh stack segment when this thread's stack runs low, so recursion
// through a context's bind nests as deep as memory allows.
template <class F>
auto nested(F& f) -> decltype(f()) {
  using R = decltype(f());
  if (!detail::stackRunningLow()) return f();
  struct Frame {
    F* f;
    std::optional<R> result;
    std::exception_ptr failure;
  } frame{&f, std::nullopt, nullptr};
  auto run = [](void* p) noexcept {
    auto* fr = static_cast<Frame*>(p);
    try {
      fr->result.emplace((*fr->f)());
    } catch (...) {
      fr->failure = std::current_exception();
    }
  };
  if (!detail::callWithStack(run, &frame)) throw std::bad_alloc();
  if (frame.failure) std::rethrow_exception(frame.failure);
  return std::move(*frame.result);
}
}  // namespace detail::stream

// ---- streams ------------------------------------------------------------------------------------

template <class M, class A, class S = ErasedState, class F = ErasedStep<M, A>>
class Stream {
 public:
  using context = M;
  using element_type = A;
  using state_type = S;
  using step_type = F;
  using result_type = Applied<M, Step<A, S>>;

  // A stream whose step function is step and whose current state is state.
  Stream(F step, S state) : step_(std::move(step)), state_(std::move(state)) {}

  // The type-erased form of any other stream of the same context whose elements convert to A.
  template <class A2, class S2, class F2>
  requires(std::is_same_v<S, ErasedState>&& std::is_same_v<F, ErasedStep<M, A>> &&
           !std::is_same_v<Stream<M, A2, S2, F2>, Stream> && std::is_convertible_v<A2, A>)
      Stream(Stream<M, A2, S2, F2> s)
      : step_(erasedStep<A2, S2>(std::move(s.step_))), state_(erase(std::move(s.state_))) {}

  // Runs the step function on s.
  [[nodiscard]] result_type step(const S& s) const { return step_(s); }
  // The state the stream starts from.
  [[nodiscard]] const S& state() const { return state_; }
  // The step function.
  [[nodiscard]] const F& stepper() const { return step_; }

 private:
  template <class M2, class A2, class S2, class F2>
  friend class Stream;

  template <class S2>
  static ErasedState erase(S2 s) {
    if constexpr (std::is_same_v<S2, ErasedState>)
      return s;
    else
      return ErasedState::of(std::move(s));
  }
  template <class A2, class S2, class F2>
  static F erasedStep(F2 step) {
    return [step = std::move(step)](const ErasedState& e) {
      auto at = [&]() -> decltype(auto) {
        if constexpr (std::is_same_v<S2, ErasedState>)
          return (e);
        else
          return e.as<S2>();
      };
      return detail::stream::mapIn<M>(
          [](auto&& r) -> Step<A, ErasedState> {
            if (auto* y = std::get_if<0>(&r))
              return Yield<A, ErasedState>{A(std::move(y->element)), erase(std::move(y->state))};
            if (auto* k = std::get_if<1>(&r)) return Skip<ErasedState>{erase(std::move(k->state))};
            return Done{};
          },
          step(at()));
    };
  }
  F step_;
  S state_;
};

template <class T>
struct IsStream : std::false_type {};
template <class M, class A, class S, class F>
struct IsStream<Stream<M, A, S, F>> : std::true_type {};
template <class T>
concept AnyStream = IsStream<std::decay_t<T>>::value;

// The stream with the given step function and start state; the context and the element type
// come from the step function's result type, Applied<M, Step<A, S>>.
template <class S, class F>
[[nodiscard]] auto makeStream(F step, S state) {
  using R = std::decay_t<std::invoke_result_t<const F&, const S&>>;
  using M = TagOf<R>;
  using A = std::decay_t<decltype(std::get<0>(std::declval<ArgOf<R>&>()).element)>;
  static_assert(std::is_same_v<ArgOf<R>, Step<A, S>>, "a step function gives Step<A, S> in its context");
  return Stream<M, A, S, F>(std::move(step), std::move(state));
}

// The slots of a boxed vector, first to last, not evaluated. The state is the next index.
template <class M = IdentityF, class T>
[[nodiscard]] auto stream(const Vector<T>& v) {
  auto step = [v](const Int& i) {
    using R = Step<Lazy<T>, Int>;
    return Monad<M>::return_(i < v.size() ? R(Yield<Lazy<T>, Int>{unsafeIndexM(v, i), i + 1}) : R(Done{}));
  };
  return Stream<M, Lazy<T>, Int, decltype(step)>(std::move(step), 0);
}

// The values of an unboxed vector, first to last. The state is the next index.
template <class M = IdentityF, class T>
[[nodiscard]] auto stream(const UVector<T>& v) {
  auto step = [v](const Int& i) {
    using R = Step<T, Int>;
    return Monad<M>::return_(i < v.size() ? R(Yield<T, Int>{v[i], i + 1}) : R(Done{}));
  };
  return Stream<M, T, Int, decltype(step)>(std::move(step), 0);
}

// The elements of a list, not evaluated; each step evaluates one cell of the spine. The state
// is the rest of the list, so an infinite list gives an infinite stream.
template <class M = IdentityF, class T>
[[nodiscard]] auto stream(const List<T>& xs) {
  auto step = [](const List<T>& l) {
    using R = Step<Lazy<T>, List<T>>;
    return Monad<M>::return_(l.null() ? R(Done{}) : R(Yield<Lazy<T>, List<T>>{l.lazyHead(), l.tail()}));
  };
  return Stream<M, Lazy<T>, List<T>, decltype(step)>(std::move(step), xs);
}

namespace detail::stream {
// f over one element: deferred for a deferred element (the result shares f), at once for a
// plain one.
template <class Fn, class A>
auto applyTo(const std::shared_ptr<const Fn>& f, const A& x) {
  if constexpr (isDeferred<A>) {
    using B = std::decay_t<std::invoke_result_t<const Fn&, const SlotValue<A>&>>;
    return Lazy<B>::defer([f, x]() -> B { return (*f)(x.force()); });
  } else {
    return (*f)(x);
  }
}
template <class Fn, class A>
using Mapped = decltype(applyTo(std::declval<const std::shared_ptr<const Fn>&>(), std::declval<const A&>()));
}  // namespace detail::stream

// The stream of f over the elements, stepping as s steps. Over deferred elements the results
// are deferred (f runs when an element is examined); over plain ones f runs at each Yield.
template <class Fn, class M, class A, class S, class F>
[[nodiscard]] auto fmap(Fn f, const Stream<M, A, S, F>& s) {
  using B = detail::stream::Mapped<Fn, A>;
  auto step = [f = std::make_shared<const Fn>(std::move(f)), inner = s.stepper()](const S& st) {
    auto over = [](const std::shared_ptr<const Fn>& fn, auto&& r) -> Step<B, S> {
      if (auto* y = std::get_if<0>(&r))
        return Yield<B, S>{detail::stream::applyTo(fn, y->element), std::move(y->state)};
      if (auto* k = std::get_if<1>(&r)) return Skip<S>{std::move(k->state)};
      return Done{};
    };
    // The identity context applies the function at once; another context may keep it in the
    // step's result, which then shares f.
    if constexpr (std::is_same_v<M, IdentityF>)
      return detail::stream::mapIn<M>([&f, &over](auto&& r) { return over(f, r); }, inner(st));
    else
      return detail::stream::mapIn<M>([f, over](auto&& r) { return over(f, r); }, inner(st));
  };
  return Stream<M, B, S, decltype(step)>(std::move(step), s.state());
}

namespace detail::stream {
template <class V, class A, class S, class F>
List<V> lazyList(std::shared_ptr<const F> step, S s) {
  return List<V>::lazy([step = std::move(step), s = std::move(s)]() -> List<V> {
    S cur = s;
    for (;;) {
      auto next = std::visit(
          [&](auto&& r) -> std::optional<List<V>> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Done>) {
              return List<V>();
            } else if constexpr (std::is_same_v<R, Skip<S>>) {
              cur = std::move(r.state);
              return std::nullopt;
            } else {
              return List<V>::cons(Lazy<V>(std::move(r.element)), lazyList<V, A>(step, std::move(r.state)));
            }
          },
          (*step)(cur).value);
      if (next) return std::move(*next);
    }
  });
}

// The context's bind may keep its continuation past this call, so the continuation shares the
// step function.
template <class M, class V, class A, class S, class F>
Applied<M, List<V>> listIn(const std::shared_ptr<const F>& step, const S& s) {
  auto go = [&] {
    return Monad<M>::bind((*step)(s), [step](Step<A, S> r) -> Applied<M, List<V>> {
      if (auto* y = std::get_if<0>(&r)) {
        Lazy<V> x(std::move(y->element));
        return Functor<M>::fmap([x](const List<V>& rest) { return List<V>::cons(x, rest); },
                                listIn<M, V, A>(step, y->state));
      }
      if (auto* k = std::get_if<1>(&r)) return listIn<M, V, A>(step, k->state);
      return Monad<M>::return_(List<V>());
    });
  };
  return nested(go);
}
}  // namespace detail::stream

// The elements as a list, in the stream's context. In the identity context the list is lazy:
// each cell steps the stream when it is reached (Skips in a loop), so an infinite stream gives
// an infinite list. In another context the whole stream is run, its effects in step order.
// Deferred elements stay deferred.
template <class M, class A, class S, class F>
[[nodiscard]] Applied<M, List<SlotValue<A>>> toList(const Stream<M, A, S, F>& s) {
  using V = SlotValue<A>;
  if constexpr (std::is_same_v<M, IdentityF>) {
    return Identity<List<V>>{detail::stream::lazyList<V, A>(std::make_shared<const F>(s.stepper()), s.state())};
  } else {
    return detail::stream::listIn<M, V, A>(std::make_shared<const F>(s.stepper()), s.state());
  }
}

// ---- interface tables ---------------------------------------------------------------------------

template <class M>
struct StreamF {
  template <class A>
  using apply = Stream<M, A>;
};
template <class M, class A, class S, class F>
struct Unapply<Stream<M, A, S, F>> {
  using tag = StreamF<M>;
  using arg = A;
};

// Mapping, as fmap above.
template <class M>
struct Functor<StreamF<M>> : FunctorDefaults<StreamF<M>> {
  template <class Fn, class A, class S, class F>
  static auto fmap(Fn f, const Stream<M, A, S, F>& s) {
    return platform::fmap(std::move(f), s);
  }
};

}  // namespace platform
