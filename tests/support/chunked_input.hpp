// Byte strings cut into chunks at chosen places, for testing incremental readers.
#pragma once

#include <string>
#include <vector>

#include "platform/bytestring.hpp"

namespace test_support {

// s cut at the given ascending positions into chunks (some possibly empty).
inline platform::LazyByteString splitAt(const std::string& s, const std::vector<std::size_t>& cuts) {
  std::vector<platform::ByteString> cs;
  std::size_t from = 0;
  for (std::size_t c : cuts) {
    cs.push_back(platform::ByteString(s.substr(from, c - from)));
    from = c;
  }
  cs.push_back(platform::ByteString(s.substr(from)));
  return platform::LazyByteString::fromChunks(cs);
}

}  // namespace test_support
