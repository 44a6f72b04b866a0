#include "platform/serialize.hpp"

#include <vector>

namespace platform {

namespace {

Int getLength(Get& in) {
  Int n = in.getInt64be();
  if (n < 0) in.fail("negative byte-string length: " + std::to_string(n));
  return n;
}

// One piece of the input as a byte string: shares the chunk's buffer when it has an owner.
ByteString piece(const Get& in, const Word8* p, std::size_t k) {
  if (in.chunkOwner()) return ByteString::fromShared(in.chunkOwner(), p, k);
  return ByteString(p, k);
}

}  // namespace

void Serialize<ByteString>::put(Put& out, const ByteString& b) {
  out.putInt64be(static_cast<Int>(b.size()));
  out.putBytes(b.data(), b.size());
}

ByteString Serialize<ByteString>::get(Get& in) {
  Int n = getLength(in);
  if (n == 0) return ByteString();
  // Within the chunk at hand: a slice of it, no copy.
  if (in.available() >= static_cast<std::size_t>(n)) {
    ByteString b = piece(in, in.cursor(), static_cast<std::size_t>(n));
    in.advance(static_cast<std::size_t>(n));
    return b;
  }
  // Across chunks: copied, growing only with the bytes actually present.
  return ByteString(in.getString(n));
}

void Serialize<LazyByteString>::put(Put& out, const LazyByteString& b) {
  out.putInt64be(static_cast<Int>(b.length()));
  for (const ByteString& c : b.chunks()) out.putBytes(c.data(), c.size());
}

LazyByteString Serialize<LazyByteString>::get(Get& in) {
  Int n = getLength(in);
  std::vector<ByteString> chunks;
  in.getBytes(n, [&](const Word8* p, std::size_t k) { chunks.push_back(piece(in, p, k)); });
  return LazyByteString::fromChunks(chunks);
}

}  // namespace platform
