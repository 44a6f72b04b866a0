/*
 * Feeds input to a Get one chunk at a time. chunkFeed pins each chunk's bytes and hands it out,
 * fetch moves p_ and e_ onto the next non-empty one, and skip crosses chunk borders by calling
 * fetch. Input that ends early throws GetFailure.
 */
#include "platform/binary.hpp"

namespace platform {

ByteChunk pinChunk(const ByteString& bytes) {
  if (bytes.owner()) return ByteChunk{bytes.data(), bytes.size(), bytes.owner()};
  // Small byte strings keep their bytes inside the object: hold a copy whose address is fixed.
  auto held = std::make_shared<const ByteString>(bytes);
  return ByteChunk{held->data(), held->size(), held};
}

ChunkFeed chunkFeed(const LazyByteString& bytes) {
  auto rest = std::make_shared<List<ByteString>>(bytes.chunks());
  return [rest]() -> std::optional<ByteChunk> {
    if (rest->null()) return std::nullopt;
    ByteChunk c = pinChunk(rest->head());
    // Copied out first, as assigning to *rest may free the cell that holds the tail.
    List<ByteString> tail = rest->tail();
    *rest = std::move(tail);
    return c;
  };
}

void Get::notEnough() { throw GetFailure("not enough bytes"); }

bool Get::fetch() {
  if (p_ != e_) return true;
  while (next_) {
    std::optional<ByteChunk> c = next_();
    if (!c) {
      next_ = nullptr;
      break;
    }
    if (c->size == 0) continue;
    // Counts the finished chunk before chunkStart_ and p_ move off it.
    consumedBefore_ += static_cast<Int>(p_ - chunkStart_);
    keep_ = std::move(c->keep);
    chunkStart_ = p_ = c->data;
    e_ = p_ + c->size;
    return true;
  }
  return false;
}

void Get::need(std::size_t) {
  if (!fetch()) notEnough();
}

void Get::skip(Int n) {
  while (n > 0) {
    if (p_ == e_ && !fetch()) notEnough();
    // With n = 10 and 4 bytes left, takes 4, then 6 from later chunks.
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), available());
    p_ += k;
    n -= static_cast<Int>(k);
  }
}

std::string Get::getString(Int n) {
  std::string s;
  // Capped by the current chunk, so a huge n reserves nothing beyond it.
  if (n > 0) s.reserve(std::min<std::size_t>(static_cast<std::size_t>(n), available()));
  getBytes(n, [&](const Word8* p, std::size_t k) { s.append(reinterpret_cast<const char*>(p), k); });
  return s;
}

}  // namespace platform
