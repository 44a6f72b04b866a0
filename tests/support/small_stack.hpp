// A runner on a thread with a small stack, for tests that a walk does not recurse per element.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <stdexcept>

namespace test_support {

// Runs f on a thread whose stack holds stackBytes and waits for it: a walk that recursed once
// per element would overflow such a stack long before a million elements. What f throws is
// thrown again here.
template <class F>
void onSmallStack(std::size_t stackBytes, F f) {
  struct Ctx {
    F* f;
    std::exception_ptr error;
  } ctx{&f, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("pthread_attr_init failed");
  if (pthread_attr_setstacksize(&attr, stackBytes) != 0) {
    pthread_attr_destroy(&attr);
    throw std::runtime_error("pthread_attr_setstacksize failed");
  }
  auto body = [](void* p) -> void* {
    auto* c = static_cast<Ctx*>(p);
    try {
      (*c->f)();
    } catch (...) {
      c->error = std::current_exception();
    }
    return nullptr;
  };
  pthread_t t;
  const int created = pthread_create(&t, &attr, body, &ctx);
  pthread_attr_destroy(&attr);
  if (created != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(t, nullptr);
  if (ctx.error) std::rethrow_exception(ctx.error);
}

}  // namespace test_support
