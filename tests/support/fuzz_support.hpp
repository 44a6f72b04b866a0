// Helpers of the libFuzzer targets: the input cut into chunks and a check that stops the run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/bytestring.hpp"

namespace fuzz_support {

// The bytes as a chunked byte string, cut every `step` bytes.
inline platform::LazyByteString chunked(const std::uint8_t* data, std::size_t size, std::size_t step) {
  std::vector<platform::ByteString> cs;
  for (std::size_t i = 0; i < size; i += step) cs.push_back(platform::ByteString(data + i, std::min(step, size - i)));
  return platform::LazyByteString::fromChunks(cs);
}

// A failed oracle: reported and the run stopped, so libFuzzer keeps the input.
inline void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz_support
