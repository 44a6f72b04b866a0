// The state of a value computed at most once, on first use: the one lock-free machine behind
// every deferred value of the family.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>

#include "platform/stack_segments.hpp"

namespace platform {

[[noreturn]] void throwLazyLoop();

namespace detail {

// One word: Pending, then, while it runs, the computing thread's token (a multiple of 8, at
// least 8), then Ready or Failed for good. An uncontended computation costs one compare-and-swap
// to claim and a plain store to finish.
//
// Waking sleepers without a read-modify-write at the end. A thread that finds the word running
// counts itself in the word's stripe of onceSleepers, issues a process-wide memory barrier
// (membarrier: every running thread of the process passes a full fence), and only then reads the
// word again and sleeps on it while it still holds the token. The computing thread stores the
// end state and then reads the stripe, with nothing but a compiler fence between the two, and
// wakes the word's sleepers when the stripe is not zero. Either the finisher's store precedes the
// barrier in its thread, and the sleeper's read after the barrier sees the end state and does not
// sleep; or the store follows it, and so does the finisher's read of the stripe, which then sees
// the sleeper's count (made before the barrier): the finisher wakes it. The kernel's futex wait
// compares the word under its queue's lock, so a wake between the sleeper's read and its sleep
// is not lost. No sleeper depends on a timeout; only where the barrier is missing (not Linux, or
// the call refused) do sleeps end by a timeout growing from 50 us to 20 ms.
struct OnceWord {
  static constexpr std::uintptr_t Pending = 0;
  static constexpr std::uintptr_t Ready = 2;
  static constexpr std::uintptr_t Failed = 4;
  // Below this, the word is not a running token.
  static constexpr std::uintptr_t FirstToken = 8;
};

// Sleepers per stripe of state words (a word's stripe is picked by its address). Written only by
// threads that sleep; read by every finishing computation.
inline constexpr std::size_t kOnceStripes = 256;
extern std::atomic<std::uint32_t> onceSleepers[kOnceStripes];
[[gnu::always_inline]] inline std::atomic<std::uint32_t>& onceStripe(const void* w) noexcept {
  return onceSleepers[(reinterpret_cast<std::uintptr_t>(w) >> 4) % kOnceStripes];
}

// This thread's token: the address of one of its thread-local objects, unique among live
// threads (a computing thread is live until its computation ends).
[[gnu::always_inline]] inline std::uintptr_t onceToken() noexcept { return reinterpret_cast<std::uintptr_t>(&freeList); }

// Sleeps until the running word w, last seen as s, changes. Throws the loop error when this
// thread is the one computing, or when the computation it waits for needs, through other
// threads that wait, a value this thread is computing (a cycle of threads that would wait for
// ever): the thread that closes the cycle throws, and the others see its error in the values
// they wait for.
void onceWait(std::atomic<std::uintptr_t>& w, std::uintptr_t s);
// Wakes every thread sleeping on w.
void onceWake(std::atomic<std::uintptr_t>& w) noexcept;

// Ends a running computation with the state to (Ready, Failed, or Pending again).
[[gnu::always_inline]] inline void onceFinish(std::atomic<std::uintptr_t>& w, std::uintptr_t to) noexcept {
  w.store(to, std::memory_order_release);
  // Only the compiler must keep the store before the read: the sleeper's barrier does the rest.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (onceStripe(&w).load(std::memory_order_relaxed) != 0) [[unlikely]]
    onceWake(w);
}

// Returns once w is Ready or Failed (which of the two), running run(arg) in this thread if
// nobody has started. run computes, stores the value or the exception, and calls onceFinish; it
// must not throw. Throws the loop error, or std::bad_alloc when the stack is low and no fresh
// segment can be had (w is then Pending again). Computations that force others nest as deep as
// memory allows: on a low stack the next runs on a fresh segment.
inline std::uintptr_t onceSettle(std::atomic<std::uintptr_t>& w, void (*run)(void*) noexcept, void* arg) {
  for (;;) {
    std::uintptr_t s = w.load(std::memory_order_acquire);
    if (s == OnceWord::Pending) {
      if (!w.compare_exchange_strong(s, onceToken(), std::memory_order_acquire, std::memory_order_acquire))
        continue;
      if (stackRunningLow()) [[unlikely]] {
        if (!callWithStack(run, arg)) {
          onceFinish(w, OnceWord::Pending);
          throw std::bad_alloc();
        }
      } else {
        run(arg);
      }
      continue;
    }
    if (s == OnceWord::Ready || s == OnceWord::Failed) return s;
    onceWait(w, s);
  }
}

// The once-only state with a kept exception, for cells of their own layout. A cell derives from
// Once and gives Once access to two members: publish(), which computes the value and stores it
// in the cell (it may throw), and release() noexcept, which drops what the computation needed;
// release runs after publish, whether it threw or not.
class Once {
 public:
  bool ready() const noexcept { return state_.load(std::memory_order_acquire) == OnceWord::Ready; }
  bool failed() const noexcept { return state_.load(std::memory_order_acquire) == OnceWord::Failed; }
  bool pending() const noexcept { return state_.load(std::memory_order_acquire) == OnceWord::Pending; }

 protected:
  struct ReadyTag {};
  Once() = default;
  explicit Once(ReadyTag) noexcept : state_(OnceWord::Ready) {}
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  ~Once() = default;

  // Returns once the value is ready, computing it in this thread if nobody has started; throws
  // the computation's exception, the loop error, or std::bad_alloc (see onceSettle).
  template <class Cell>
  void settle(Cell* cell) {
    if (onceSettle(state_, &Once::run<Cell>, cell) == OnceWord::Failed) std::rethrow_exception(error_);
  }

 private:
  template <class Cell>
  static void run(void* p) noexcept {
    Cell* c = static_cast<Cell*>(p);
    Once& o = *c;
    std::uintptr_t to = OnceWord::Ready;
    try {
      c->publish();
    } catch (...) {
      o.error_ = std::current_exception();
      to = OnceWord::Failed;
    }
    c->release();
    onceFinish(o.state_, to);
  }

  std::exception_ptr error_{};
  std::atomic<std::uintptr_t> state_{OnceWord::Pending};
};

}  // namespace detail
}  // namespace platform
