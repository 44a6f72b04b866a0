// Memory of the document model: per-thread block pools and node slabs, and freeing without recursion.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/teardown.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

#pragma GCC visibility push(hidden)

// Nodes waiting to be freed. While one is being emptied, nodes that die hand their children
// to it instead of destroying them in place, so a long chain of nodes is freed in a loop.
using FreeStack = platform::detail::Teardown<std::shared_ptr<const void>>;

template <class Take>
void releaseChildren(Take take) {
  FreeStack::run(take);
}

// (The library is linked, not loaded late, so its per-thread data can use the fast model.)
#define QUILLON_TLS __attribute__((tls_model("initial-exec")))

// Blocks of one size, recycled through a per-thread list: the layout makes and drops many small
// objects of a few kinds, often more at once than the general allocator keeps at hand.
constinit inline thread_local bool poolsGone QUILLON_TLS = false;

template <std::size_t Size>
class BlockPool {
 public:
  static void* get() {
    List& l = list();
    if (l.head == nullptr) return ::operator new(Size);
    Block* b = l.head;
    l.head = b->next;
    --l.count;
    return b;
  }
  static void put(void* p) {
    if (poolsGone) {
      ::operator delete(p);
      return;
    }
    List& l = list();
    if (l.count >= kMax) {
      ::operator delete(p);
      return;
    }
    Block* b = ::new (p) Block{l.head};
    l.head = b;
    ++l.count;
  }

 private:
  struct Block {
    Block* next;
  };
  struct List {
    Block* head = nullptr;
    std::size_t count = 0;
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() {
      poolsGone = true;
      while (head != nullptr) {
        Block* n = head->next;
        ::operator delete(head);
        head = n;
      }
    }
  };
  static List& list() {
    thread_local List l QUILLON_TLS;
    return l;
  }
  static constexpr std::size_t kMax = 1 << 14;
};

template <class T>
struct PoolAllocator {
  using value_type = T;
  static constexpr std::size_t kSize = (sizeof(T) + 15) / 16 * 16;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(BlockPool<kSize>::get());
  }
  void deallocate(T* p, std::size_t n) {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    BlockPool<kSize>::put(p);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }
};

template <class T, class... A>
std::shared_ptr<T> makePooled(A&&... a) {
  return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<A>(a)...);
}

// Document nodes are carved in order from per-thread 16 KiB slabs, one slab per block size:
// the parts of a document built one after the other lie one after the other in memory, and a
// node of 64 bytes (a concatenation with its counts) fills one cache line exactly. A slab
// counts its live blocks, plus one while a thread carves from it, and is freed when that count
// reaches zero; a block is not reused before its whole slab is freed.
constexpr std::size_t kSlabBytes = std::size_t(1) << 14;
constexpr std::size_t kSlabHeader = 64;
constexpr std::size_t kSlabLargest = 256;

struct Slab {
  std::atomic<std::size_t> live;
};

inline void releaseSlab(Slab* s) {
  if (s->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  s->~Slab();
  ::operator delete(static_cast<void*>(s), std::align_val_t(kSlabBytes));
}

// A fresh slab whose count starts at refs.
Slab* newSlab(std::size_t refs);

struct SlabCursors {
  struct Cursor {
    Slab* slab = nullptr;
    char* next = nullptr;
    char* end = nullptr;
  };
  Cursor c[kSlabLargest / 16];
  SlabCursors() = default;
  SlabCursors(const SlabCursors&) = delete;
  SlabCursors& operator=(const SlabCursors&) = delete;
  ~SlabCursors();
};
constinit inline thread_local bool slabCursorsGone QUILLON_TLS = false;

inline void* slabAllocate(std::size_t n) {  // n: a multiple of 16, at most kSlabLargest
  if (slabCursorsGone) [[unlikely]] {       // the thread is ending: a slab of its own
    Slab* s = newSlab(1);
    return reinterpret_cast<char*>(s) + kSlabHeader;
  }
  thread_local SlabCursors cursors;
  SlabCursors::Cursor& c = cursors.c[n / 16 - 1];
  if (static_cast<std::size_t>(c.end - c.next) < n) {
    if (c.slab != nullptr) releaseSlab(c.slab);
    c.slab = newSlab(1);
    c.next = reinterpret_cast<char*>(c.slab) + kSlabHeader;
    c.end = reinterpret_cast<char*>(c.slab) + kSlabBytes;
  }
  void* p = c.next;
  c.next += n;
  c.slab->live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

inline void slabFree(void* p) {
  releaseSlab(reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabBytes - 1)));
}

template <class T>
struct SlabAllocator {
  using value_type = T;
  static constexpr std::size_t kSize = (sizeof(T) + 15) / 16 * 16;
  SlabAllocator() = default;
  template <class U>
  SlabAllocator(const SlabAllocator<U>&) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 16);
    if (n != 1 || kSize > kSlabLargest) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(slabAllocate(kSize));
  }
  void deallocate(T* p, std::size_t n) {
    if (n != 1 || kSize > kSlabLargest) {
      ::operator delete(p);
      return;
    }
    slabFree(p);
  }
  template <class U>
  bool operator==(const SlabAllocator<U>&) const {
    return true;
  }
};

template <class T, class... A>
std::shared_ptr<T> makeNode(A&&... a) {
  return std::allocate_shared<T>(SlabAllocator<T>(), std::forward<A>(a)...);
}

#pragma GCC visibility pop

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
