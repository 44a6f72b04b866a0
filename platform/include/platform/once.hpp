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
// Stops the program: a deferred value's count of handles reached its limit (wrapping would free
// the value while handles remain).
[[noreturn]] void tooManyLazyHandles() noexcept;
}  // namespace detail

namespace detail {

// One word: Pending, then, while it runs, the computing thread's token (a multiple of 8, at
// least 8), then Ready or Failed for good. A computation is claimed once, and finished by a plain
// store.
//
// Claiming without a read-modify-write. A thread that forces what it made itself claims it with
// plain stores, and only other threads pay for an atomic claim. A cell starts Pending, or, when
// the making thread holds an owner record (OnceOwner), biased to it: the record's number and
// the Biased bit. The owner claims a cell biased to it by (a) announcing the word in its record's
// `claiming`, then (b) reading its record's `revoked`, and, when that is zero, (c) storing its
// token into the word and (d) clearing `claiming`. Another thread first revokes the record:
// (1) sets `revoked`, (2) issues the process barrier below, (3) marks the revocation done; then it
// waits while `claiming` holds the word and the word is still biased, and claims with a
// compare-and-swap. If the owner read zero at (b), its (a) came before the barrier in its thread
// (after it, (b) would have seen (1)), so a claimer sees (a), or (d) and with it (c): it waits for
// (c), or its compare-and-swap fails. If the owner read non-zero, it stores nothing and claims with
// a compare-and-swap like any other thread. A revoked record stays revoked: its owner makes
// Pending cells from then on.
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
  static constexpr std::uint32_t Pending = 0;
  static constexpr std::uint32_t Ready = 2;
  static constexpr std::uint32_t Failed = 4;
  // Below this, the word is not a running token.
  static constexpr std::uint32_t FirstToken = 8;
  // Set in a pending word that names its owner record (never in a token or an end state).
  static constexpr std::uint32_t Biased = 1;
};
// The state word: 32 bits, so that a cell's count and state share 8 bytes, and the futex sleeps
// on the word itself.
using OnceState = std::atomic<std::uint32_t>;

// True while nobody has claimed the computation.
[[gnu::always_inline]] inline bool oncePending(std::uint32_t s) noexcept {
  return s == OnceWord::Pending || (s & OnceWord::Biased) != 0;
}

// A thread's owner record (see above). Records live in a fixed table and are never freed, so any
// thread may read the record a word names; a live thread holds at most one, and a record belongs
// to one live thread at a time.
struct alignas(64) OnceOwner {
  std::atomic<const void*> claiming{nullptr};
  std::atomic<std::uint32_t> revoked{0};  // 0, 1 while revoking, 2 once revoked
};
// This thread's record; null when it has none (not yet, none left, or revoked). A pending word
// names record i of the table as ((i + 1) << 3) | Biased: onceBias, 0 while onceOwner is null.
extern constinit thread_local OnceOwner* onceOwner [[gnu::tls_model("initial-exec")]];
extern constinit thread_local std::uint32_t onceBias [[gnu::tls_model("initial-exec")]];

// The state of a cell made by this thread.
[[gnu::always_inline]] inline std::uint32_t onceFresh() noexcept { return onceBias; }

// Sleepers per stripe of state words (a word's stripe is picked by its address). Written only by
// threads that sleep; read by every finishing computation.
inline constexpr std::size_t kOnceStripes = 256;
extern std::atomic<std::uint32_t> onceSleepers[kOnceStripes];
[[gnu::always_inline]] inline std::atomic<std::uint32_t>& onceStripe(const void* w) noexcept {
  return onceSleepers[(reinterpret_cast<std::uintptr_t>(w) >> 4) % kOnceStripes];
}

// This thread's token: a multiple of 8, at least 8, unique among live threads (a computing
// thread is live until its computation ends); taken at first use, and not handed to another
// thread until all numbers have been (stack_segments.cpp). A thread that holds an owner record
// has its token.
extern constinit thread_local std::uint32_t onceTokenWord [[gnu::tls_model("initial-exec")]];
std::uint32_t onceTokenSlow();
[[gnu::always_inline]] inline std::uint32_t onceToken() {
  const std::uint32_t t = onceTokenWord;
  return t != 0 ? t : onceTokenSlow();
}

// Sleeps until the running word w, last seen as s, changes. Throws the loop error when this
// thread is the one computing, or when the computation it waits for needs, through other
// threads that wait, a value this thread is computing (a cycle of threads that would wait for
// ever): the thread that closes the cycle throws, and the others see its error in the values
// they wait for.
void onceWait(OnceState& w, std::uint32_t s);
// Wakes every thread sleeping on w.
void onceWake(OnceState& w) noexcept;

// Claims the pending word w, last seen as s, for this thread; false when another thread got it
// first. The slow part revokes the record a word is biased to, and gives this thread a record.
bool onceClaimSlow(OnceState& w, std::uint32_t s);
// The fast claim of a word biased to this thread (s == onceBias): false when its record is being
// revoked, and the slow claim must decide.
[[gnu::always_inline]] inline bool onceClaimBiased(OnceState& w) {
  OnceOwner* const o = onceOwner;
  o->claiming.store(&w, std::memory_order_release);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (o->revoked.load(std::memory_order_relaxed) == 0) [[likely]] {
    w.store(onceTokenWord, std::memory_order_relaxed);
    o->claiming.store(nullptr, std::memory_order_release);
    return true;
  }
  o->claiming.store(nullptr, std::memory_order_release);
  return false;
}
[[gnu::always_inline]] inline bool onceClaim(OnceState& w, std::uint32_t s) {
  if ((s & OnceWord::Biased) && s == onceBias && onceClaimBiased(w)) [[likely]]
    return true;
  return onceClaimSlow(w, s);
}

// Ends a running computation with the state to (Ready, Failed, or Pending again).
[[gnu::always_inline]] inline void onceFinish(OnceState& w, std::uint32_t to) noexcept {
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
[[gnu::noinline]] inline std::uint32_t onceSettleLoop(OnceState& w, void (*run)(void*) noexcept, void* arg) {
  for (;;) {
    std::uint32_t s = w.load(std::memory_order_acquire);
    if (oncePending(s)) {
      if (!onceClaim(w, s)) continue;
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
// The same, with s the word as the caller last read it. A cell this thread made, forced here
// while the stack has room, is claimed and run without entering the loop.
[[gnu::always_inline]] inline std::uint32_t onceSettle(OnceState& w, void (*run)(void*) noexcept, void* arg,
                                                       std::uint32_t s) {
  if ((s & OnceWord::Biased) && s == onceBias && !stackRunningLow() && onceClaimBiased(w)) [[likely]] {
    run(arg);
    return w.load(std::memory_order_relaxed);  // this thread's own end state
  }
  return onceSettleLoop(w, run, arg);
}
inline std::uint32_t onceSettle(OnceState& w, void (*run)(void*) noexcept, void* arg) {
  return onceSettle(w, run, arg, w.load(std::memory_order_acquire));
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
    std::uint32_t to = OnceWord::Ready;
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
  OnceState state_{OnceWord::Pending};
};

}  // namespace detail
}  // namespace platform
