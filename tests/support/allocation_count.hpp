// Counts the allocations made through operator new on each thread. Replaces the program's
// operator new and delete: include it in one source file of a test program only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace test_support {
inline thread_local long allocations = 0;
}

[[gnu::noinline]] void* operator new(std::size_t n) {
  ++test_support::allocations;
  // 16 bytes in front keep the alignment and the pairing of new and delete plain to see.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  return static_cast<char*>(p) + 16;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p) std::free(static_cast<char*>(p) - 16);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
