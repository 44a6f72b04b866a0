// Helpers of the posfold tests: monoids that show how parts were combined, and a runner on a
// thread with a small stack.
#pragma once

#include <pthread.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include <platform/classes.hpp>
#include <platform/types.hpp>

namespace posfold_test {

using platform::Int;

// A combination that keeps its shape: "(a<>b)", with "e" for mempty. Not associative on
// purpose, so a result shows the order and nesting of the combinations.
struct Shape {
  std::string s;
  friend bool operator==(const Shape&, const Shape&) = default;
};
inline Shape leafShape(const std::string& s) { return Shape{s}; }

// Integer addition as a monoid.
struct Sum {
  Int v = 0;
  friend bool operator==(const Sum&, const Sum&) = default;
};

// Runs f on a thread whose stack holds 1 MiB: a walk that recursed once per element would
// overflow it long before a million elements.
template <class F>
void onSmallStack(F f) {
  struct Ctx {
    F* f;
    std::exception_ptr error;
  } ctx{&f, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 1 << 20);
  pthread_t t;
  auto body = [](void* p) -> void* {
    auto* c = static_cast<Ctx*>(p);
    try {
      (*c->f)();
    } catch (...) {
      c->error = std::current_exception();
    }
    return nullptr;
  };
  if (pthread_create(&t, &attr, body, &ctx) != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  if (ctx.error) std::rethrow_exception(ctx.error);
}

}  // namespace posfold_test

template <>
struct platform::Semigroup<posfold_test::Shape> {
  static posfold_test::Shape sappend(const posfold_test::Shape& a, const posfold_test::Shape& b) {
    return {"(" + a.s + "<>" + b.s + ")"};
  }
};
template <>
struct platform::Monoid<posfold_test::Shape> : platform::MonoidDefaults<posfold_test::Shape> {
  static posfold_test::Shape mempty() { return {"e"}; }
};
template <>
struct platform::Semigroup<posfold_test::Sum> {
  static posfold_test::Sum sappend(const posfold_test::Sum& a, const posfold_test::Sum& b) { return {a.v + b.v}; }
};
template <>
struct platform::Monoid<posfold_test::Sum> : platform::MonoidDefaults<posfold_test::Sum> {
  static posfold_test::Sum mempty() { return {}; }
};
