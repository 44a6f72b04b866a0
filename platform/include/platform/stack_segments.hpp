// Evaluation as deep as memory allows: code that may nest without bound (forcing a deferred
// value that needs another one) checks the room left on the stack and, when it runs low,
// continues on a fresh heap-allocated stack segment; deferred values are destroyed through a
// per-thread work list rather than by nested destructors.
#pragma once

#include <cstdint>

namespace platform::detail {

// Lowest stack address this thread may reach before the next nesting step moves to a fresh
// segment. Starts at the highest address, so the first check of a thread takes the slow path,
// which learns the thread's real stack bounds.
extern constinit thread_local std::uintptr_t stackFloor [[gnu::tls_model("initial-exec")]];

// True when the calling frame is below the floor: nest further through callWithStack.
[[gnu::always_inline]] inline bool stackRunningLow() noexcept {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stackFloor;
}

// Runs fn(arg), on a fresh stack segment when this thread's current stack is low (segments are
// reused from a small per-thread cache). fn must not throw. Returns false, without calling fn,
// only when no segment could be mapped.
[[nodiscard]] bool callWithStack(void (*fn)(void*), void* arg) noexcept;

// This thread's work list of deferred values waiting to be freed by the loop of the outermost
// free (lazy.hpp), and whether that loop is running.
struct FreeList {
  void* pending;
  bool draining;
};
extern constinit thread_local FreeList freeList [[gnu::tls_model("initial-exec")]];

}  // namespace platform::detail
