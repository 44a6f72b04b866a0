// Fixed-size blocks for the nodes of the persistent maps.
#pragma once

#include <cstddef>
#include <new>

#include "platform/detail/sanitizers.hpp"

#if PLATFORM_ASAN || PLATFORM_TSAN
#define PLATFORM_NODE_POOL 0
#else
#define PLATFORM_NODE_POOL 1
#endif

namespace platform::detail {

// The shared lists of free blocks, per block size, and the slabs: in the library, under one
// lock, never destroyed; used once per batch of blocks, never for a single block. A chain is
// linked through the first word of each block.

// Adds a chain of count blocks of size bytes.
void nodePoolGive(std::size_t size, void* head, std::size_t count);
// Takes a chain of blocks of size bytes into head and count; false when there is none.
bool nodePoolTake(std::size_t size, void*& head, std::size_t& count);
// Records a slab (so that it is never reported as lost).
void nodePoolKeepSlab(void* slab);

// Blocks of Size bytes. Each thread keeps its own list of free blocks, so that a node is taken
// and given back without a lock or an atomic operation (a persistent update makes and drops a
// node per level). Blocks are carved in order from 64 KiB slabs aligned to a cache line, so
// nodes made together lie together and a block of 64 bytes is exactly one line. A thread hands
// its surplus above 2 x 256 free blocks, and all its free blocks when it ends, to a shared
// list that threads draw from before they carve new slabs. Slabs live as long as the program:
// freed blocks are reused, not returned to the system. Under the address or thread sanitizer
// every block is its own allocation, so that the sanitizers see every use.
template <std::size_t Size>
class NodePool {
  static_assert(Size >= sizeof(void*) && Size % sizeof(void*) == 0);

 public:
  static void* allocate() {
#if PLATFORM_NODE_POOL
    Local& l = local();
    if (l.head) [[likely]] {
      Free* f = l.head;
      l.head = f->next;
      --l.count;
      return f;
    }
    return refill(l);
#else
    return ::operator new(Size);
#endif
  }

  static void deallocate(void* p) noexcept {
#if PLATFORM_NODE_POOL
    Local& l = local();
    Free* f = static_cast<Free*>(p);
    if (l.ended) [[unlikely]] {
      f->next = nullptr;
      giveBack(f, 1);
      return;
    }
    if (l.count == 0) [[unlikely]]
      enroll();
    f->next = l.head;
    l.head = f;
    if (++l.count > 2 * kBatch) [[unlikely]]
      spill(l);
#else
    ::operator delete(p);
#endif
  }

 private:
  static constexpr std::size_t kBatch = 256;
  static constexpr std::size_t kSlab = 64 * 1024;
  static constexpr std::size_t kLine = 64;

  struct Free {
    Free* next;
  };
  // Trivially destructible, so it stays usable while the thread's other objects are destroyed.
  struct Local {
    Free* head;
    std::size_t count;
    char* cur;
    char* end;
    bool ended;
  };
  static Local& local() {
    static constinit thread_local Local l{};
    return l;
  }

  // Gives the thread's blocks to the shared list when the thread ends; later frees on this
  // thread go there directly.
  struct Ender {
    ~Ender() {
      Local& l = local();
      while (l.cur != l.end) {
        Free* f = reinterpret_cast<Free*>(l.cur);
        l.cur += Size;
        f->next = l.head;
        l.head = f;
        ++l.count;
      }
      if (l.head) giveBack(l.head, l.count);
      l.head = nullptr;
      l.count = 0;
      l.ended = true;
    }
  };
  static void enroll() {
    static thread_local Ender ender;
    static_cast<void>(ender);
  }

  static void giveBack(Free* head, std::size_t count) { nodePoolGive(Size, head, count); }

  static void spill(Local& l) {
    Free* head = l.head;
    Free* last = head;
    for (std::size_t i = 1; i < kBatch; ++i) last = last->next;
    l.head = last->next;
    l.count -= kBatch;
    last->next = nullptr;
    giveBack(head, kBatch);
  }

  static void* refill(Local& l) {
    if (l.ended) return ::operator new(Size);
    enroll();
    if (l.cur == l.end) {
      void* head;
      std::size_t count;
      if (nodePoolTake(Size, head, count)) {
        Free* f = static_cast<Free*>(head);
        l.head = f->next;
        l.count = count - 1;
        return f;
      }
      char* slab = static_cast<char*>(::operator new(kSlab, std::align_val_t(kLine)));
      try {
        nodePoolKeepSlab(slab);
      } catch (...) {
        ::operator delete(slab, std::align_val_t(kLine));
        throw;
      }
      l.cur = slab;
      l.end = slab + kSlab / Size * Size;
    }
    void* p = l.cur;
    l.cur += Size;
    return p;
  }
};

// The block size for a node of n bytes: whole cache lines when it nearly fills one, so that
// no node straddles two.
constexpr std::size_t poolBlockSize(std::size_t n, std::size_t align) {
  if (n > 48 && n <= 64) return 64;
  std::size_t a = align < sizeof(void*) ? sizeof(void*) : align;
  return (n + a - 1) / a * a;
}

// Class-level allocation functions for a node type N.
template <class N>
struct PooledNode {
  static void* operator new(std::size_t) {
    static_assert(alignof(N) <= 64, "over-aligned node");
    return NodePool<poolBlockSize(sizeof(N), alignof(N))>::allocate();
  }
  static void operator delete(void* p) noexcept { NodePool<poolBlockSize(sizeof(N), alignof(N))>::deallocate(p); }
};

}  // namespace platform::detail
