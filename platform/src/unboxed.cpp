#include "platform/unboxed.hpp"

#include <cstdlib>
#include <new>

#include "platform/error.hpp"

namespace platform {

void unboxedIndexError(Int index, Int length) {
  error("index out of bounds: index " + std::to_string(index) + ", length " + std::to_string(length));
}

void unboxedSliceError(Int start, Int count, Int length) {
  error("slice out of bounds: start " + std::to_string(start) + ", length " + std::to_string(count) +
        ", vector length " + std::to_string(length));
}

void* unboxedRealloc(void* p, std::size_t bytes) {
  void* q = std::realloc(p, bytes);
  if (!q && bytes > 0) throw std::bad_alloc();
  return q;
}

}  // namespace platform
