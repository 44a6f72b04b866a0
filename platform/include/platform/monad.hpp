// The Monad interface (effect contexts that sequence: the next action depends on the last
// result), its tables for the identity context and for a recording context that keeps a log.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/applicative.hpp"
#include "platform/functor.hpp"
#include "platform/identity.hpp"
#include "platform/types.hpp"

namespace platform {

// Slots, in order: the Applicative superclass, bind(m, f) (`>>=`: runs m, then the action
// f(result)), then_(ma, mb) (`>>`: runs ma, then mb, keeps mb's result), return_(x) (x with no
// effect). A table gives bind; MonadDefaults writes then_ and return_ (as pure).
template <class M>
struct Monad;

template <class M>
struct MonadDefaults : Applicative<M> {
  template <class A>
  static auto return_(A x) {
    return Applicative<M>::pure(std::move(x));
  }
  template <class MA, class MB>
  static MB then_(MA a, MB b) {
    return Monad<M>::bind(std::move(a), [b = std::move(b)](const ArgOf<MA>&) { return b; });
  }
};

// The identity context: bind is application.
template <>
struct Monad<IdentityF> : MonadDefaults<IdentityF> {
  template <class A, class Fn>
  static auto bind(Identity<A> m, Fn&& f) {
    return f(std::move(m.value));
  }
};

// bind(m, f): the table found from m's type.
template <HasTag MA, class Fn>
[[nodiscard]] auto bind(MA m, Fn&& f) {
  return Monad<TagOf<MA>>::bind(std::move(m), std::forward<Fn>(f));
}
// return_<M>(x): x in the context M, with no effect.
template <class M, class A>
[[nodiscard]] auto return_(A x) {
  return Monad<M>::return_(std::move(x));
}

// ---- the recording context ----------------------------------------------------------------------

// Recorded<A>: a result and the log of entries that computing it wrote, oldest first.
// Sequencing joins the logs in order; a log that is never written costs no allocation. Joining
// moves the shorter log into the longer one, so a chain of n sequenced actions costs O(n) for
// the logs however it is nested.
template <class A>
struct Recorded {
  A value;
  std::shared_ptr<std::deque<std::string>> log;  // null when empty

  // The entries, oldest first.
  [[nodiscard]] std::vector<std::string> entries() const {
    return log ? std::vector<std::string>(log->begin(), log->end()) : std::vector<std::string>();
  }
};
struct RecordedF {
  template <class A>
  using apply = Recorded<A>;
};
template <class A>
struct Unapply<Recorded<A>> {
  using tag = RecordedF;
  using arg = A;
};

namespace detail::recorded {
// The log of a then b. Logs are owned by one Recorded value at a time while they are joined.
std::shared_ptr<std::deque<std::string>> join(std::shared_ptr<std::deque<std::string>> a,
                                              std::shared_ptr<std::deque<std::string>> b);
}  // namespace detail::recorded

// The action that writes one entry and gives unit.
[[nodiscard]] Recorded<Unit> record(std::string entry);

template <>
struct Functor<RecordedF> : FunctorDefaults<RecordedF> {
  template <class Fn, class A>
  static Recorded<ResultOf<Fn, A>> fmap(Fn f, const Recorded<A>& m) {
    return {f(m.value), m.log};
  }
};

template <>
struct Applicative<RecordedF> : ApplicativeDefaults<RecordedF> {
  template <class A>
  static Recorded<A> pure(A x) {
    return {std::move(x), nullptr};
  }
  template <class Fn, class A, class B>
  static Recorded<ResultOf<Fn, A, B>> liftA2(Fn f, const Recorded<A>& a, const Recorded<B>& b) {
    return {f(a.value, b.value), detail::recorded::join(a.log, b.log)};
  }
};

template <>
struct Monad<RecordedF> : MonadDefaults<RecordedF> {
  template <class A, class Fn>
  static auto bind(Recorded<A> m, Fn&& f) {
    auto r = f(std::move(m.value));
    r.log = detail::recorded::join(std::move(m.log), std::move(r.log));
    return r;
  }
};

}  // namespace platform
