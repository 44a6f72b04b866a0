// The state of a value computed at most once, on first use: the one lock-free machine behind
// every deferred value of the family.
#pragma once

#include <atomic>
#include <exception>
#include <new>
// std::thread::id and std::this_thread::get_id, without the clocks and stop tokens that
// <thread> brings along (a tenth of a second of every user's compile) where the library allows.
#if __has_include(<bits/std_thread.h>)
#include <bits/std_thread.h>
#else
#include <thread>
#endif

#include "platform/stack_segments.hpp"

namespace platform {

[[noreturn]] void throwLazyLoop();

namespace detail {

// Pending, then Running in the one thread that computes, then Ready or Failed for good. A
// thread that needs the value while another computes it waits; the computing thread needing
// it again is a loop (throwLazyLoop). A failure is kept and thrown again on every later use.
//
// A cell derives from Once and gives Once access to two members: publish(), which computes
// the value and stores it in the cell (it may throw), and release() noexcept, which drops
// what the computation needed; release runs after publish, whether it threw or not.
class Once {
 public:
  bool ready() const noexcept { return state_.load(std::memory_order_acquire) == Ready; }
  bool failed() const noexcept { return state_.load(std::memory_order_acquire) == Failed; }
  bool pending() const noexcept { return state_.load(std::memory_order_acquire) == Pending; }

 protected:
  struct ReadyTag {};
  Once() = default;
  explicit Once(ReadyTag) noexcept : state_(Ready) {}
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  ~Once() = default;

  // Returns once the value is ready, computing it in this thread if nobody has started;
  // throws the computation's exception, the loop error, or std::bad_alloc when the stack is
  // low and no fresh segment can be had (the cell is then still pending). Computations that
  // force others nest as deep as memory allows: on a low stack the next runs on a fresh
  // segment.
  template <class Cell>
  void settle(Cell* cell) {
    for (;;) {
      unsigned char s = state_.load(std::memory_order_acquire);
      if (s == Ready) return;
      if (s == Failed) std::rethrow_exception(error_);
      if (s == Pending) {
        if (!state_.compare_exchange_strong(s, Running, std::memory_order_acq_rel)) continue;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        if (stackRunningLow()) [[unlikely]] {
          if (!callWithStack(&Once::run<Cell>, cell)) {
            state_.store(Pending, std::memory_order_release);
            state_.notify_all();
            throw std::bad_alloc();
          }
        } else {
          run<Cell>(cell);
        }
        state_.notify_all();
        continue;
      }
      // Running: in this thread it is a value that needs itself; elsewhere wait.
      if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) throwLazyLoop();
      state_.wait(Running, std::memory_order_acquire);
    }
  }

 private:
  enum : unsigned char { Pending, Running, Ready, Failed };

  // Computes and publishes the value or the exception; never throws, so that it can run on
  // another stack segment.
  template <class Cell>
  static void run(void* p) noexcept {
    Cell* c = static_cast<Cell*>(p);
    Once& o = *c;
    try {
      c->publish();
      c->release();
      o.state_.store(Ready, std::memory_order_release);
    } catch (...) {
      o.error_ = std::current_exception();
      c->release();
      o.state_.store(Failed, std::memory_order_release);
    }
  }

  std::atomic<std::thread::id> owner_{};
  std::exception_ptr error_{};
  // Last, so that a cell's own small fields can share the padding after it.
  std::atomic<unsigned char> state_{Pending};
};

}  // namespace detail
}  // namespace platform
