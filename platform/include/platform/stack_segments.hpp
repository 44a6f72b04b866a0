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

// A node that is freed through the per-thread work list: destroying one node whose members
// free further nodes frees those in a loop, one at a time, instead of recursively.
class DeferredFree {
 public:
  DeferredFree() = default;
  DeferredFree(const DeferredFree&) = delete;
  DeferredFree& operator=(const DeferredFree&) = delete;

 protected:
  virtual ~DeferredFree() = default;

 private:
  friend void freeDeferred(DeferredFree* node) noexcept;
  DeferredFree* nextFree_ = nullptr;
};

// This thread's work list: nodes waiting to be freed by the loop of the outermost
// freeDeferred, and whether that loop is running.
struct FreeList {
  DeferredFree* pending;
  bool draining;
};
extern constinit thread_local FreeList freeList [[gnu::tls_model("initial-exec")]];

// Deletes node now, or, when this thread is already freeing nodes, queues it for the loop of
// the outermost call.
inline void freeDeferred(DeferredFree* node) noexcept {
  FreeList& fl = freeList;
  if (fl.draining) {
    node->nextFree_ = fl.pending;
    fl.pending = node;
    return;
  }
  fl.draining = true;
  delete node;
  while (DeferredFree* next = fl.pending) {
    fl.pending = next->nextFree_;
    delete next;
  }
  fl.draining = false;
}

}  // namespace platform::detail
