/*
 * Forwards index and slice errors to the shared reporters and wraps realloc so that failure
 * throws.
 */
#include "platform/unboxed.hpp"

#include <cstdlib>
#include <new>

#include "platform/error.hpp"

namespace platform {

void unboxedIndexError(const char* operation, Int index, Int length) { indexError(operation, index, length); }

void unboxedSliceError(const char* operation, Int start, Int count, Int length) {
  sliceError(operation, start, count, length);
}

void* unboxedRealloc(void* p, std::size_t bytes) {
  void* q = std::realloc(p, bytes);
  // Null for zero bytes is accepted; when this throws, p is still allocated.
  if (!q && bytes > 0) throw std::bad_alloc();
  return q;
}

}  // namespace platform
