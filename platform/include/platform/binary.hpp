// Binary reading and writing.
//
// Get is an incremental reader: it is fed its input one chunk at a time by a chunk source and
// asks for the next chunk only when the current one is used up. A read that needs more bytes
// than the input holds fails with "not enough bytes"; a reader may also fail with a message of
// its own (Get::fail). runGet turns such failures into Left messages; other exceptions (fatal
// errors) pass through.
//
// Put writes bytes into a growing buffer (the byte builder) with big-endian primitives.
//
// Binary<T> is the first serialisation interface: put (writer), get (reader), putList.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/bytestring.hpp"
#include "platform/types.hpp"

namespace platform {

// A reader's failure: its message ("not enough bytes", or the reader's own).
class GetFailure : public std::exception {
 public:
  explicit GetFailure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// One piece of input: the bytes and whatever keeps them alive.
struct ByteChunk {
  const Word8* data = nullptr;
  std::size_t size = 0;
  std::shared_ptr<const void> keep;
};

// Gives the next chunk of input, or nothing at the end.
using ChunkFeed = std::function<std::optional<ByteChunk>()>;

// The bytes of a strict byte string with something that keeps them alive and in place.
ByteChunk pinChunk(const ByteString& bytes);

// The chunks of a chunked byte string, one at a time, forced only when asked for.
ChunkFeed chunkFeed(const LazyByteString& bytes);

// A byte reader over one block or a stream of chunks. Every read that finds the input ended throws
// GetFailure("not enough bytes"); runGet turns it into a Left. Not copyable: it owns its position.
class Get {
 public:
  // Input from a chunk source, read on demand.
  explicit Get(ChunkFeed next) : next_(std::move(next)) {}
  // Input held in one block (the caller keeps it alive while reading).
  Get(const void* data, std::size_t size) : p_(static_cast<const Word8*>(data)), e_(p_ + size), chunkStart_(p_) {}
  explicit Get(std::string_view bytes) : Get(bytes.data(), bytes.size()) {}
  Get(std::string&&) = delete;  // would read a temporary that is gone
  // Input from a strict byte string (kept alive while reading) or a chunked one (read on demand).
  explicit Get(const ByteString& bytes) : Get(pinChunk(bytes)) {}
  explicit Get(const LazyByteString& bytes) : Get(chunkFeed(bytes)) {}
  Get(const Get&) = delete;
  Get& operator=(const Get&) = delete;

 private:
  explicit Get(ByteChunk c) : keep_(std::move(c.keep)), p_(c.data), e_(p_ + c.size), chunkStart_(p_) {}

 public:
  // Fixed-size reads, big-endian, signed ones in two's complement, floats bit for bit.
  Word8 getWord8() {
    if (p_ == e_) [[unlikely]]
      need(1);
    return *p_++;
  }
  std::uint16_t getWord16be() { return static_cast<std::uint16_t>(getBE(2)); }
  std::uint32_t getWord32be() { return static_cast<std::uint32_t>(getBE(4)); }
  std::uint64_t getWord64be() { return getBE(8); }
  std::int8_t getInt8() { return static_cast<std::int8_t>(getWord8()); }
  std::int16_t getInt16be() { return static_cast<std::int16_t>(getWord16be()); }
  std::int32_t getInt32be() { return static_cast<std::int32_t>(getWord32be()); }
  Int getInt64be() { return static_cast<Int>(getWord64be()); }
  float getFloat32be() { return std::bit_cast<float>(getWord32be()); }
  double getFloat64be() { return std::bit_cast<double>(getWord64be()); }

  // Skips n bytes (nothing for n <= 0).
  void skip(Int n);
  // Reads n bytes (none for n <= 0), handing them to sink(const Word8*, size_t) in one or more
  // pieces, in order; fails with "not enough bytes" when the input ends first.
  template <class Sink>
  void getBytes(Int n, Sink&& sink) {
    while (n > 0) {
      if (p_ == e_ && !fetch()) notEnough();
      std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), static_cast<std::size_t>(e_ - p_));
      sink(p_, k);
      p_ += k;
      n -= static_cast<Int>(k);
    }
  }
  // n bytes as a std::string.
  std::string getString(Int n);

  // The unread bytes of the current chunk, for bulk readers; advance() consumes them.
  const Word8* cursor() const noexcept { return p_; }
  std::size_t available() const noexcept { return static_cast<std::size_t>(e_ - p_); }
  void advance(std::size_t k) noexcept { p_ += k; }
  // When the current chunk is used up, loads the next non-empty one; false at the end of input.
  bool fetch();
  // True when no byte is left.
  bool atEnd() { return p_ == e_ && !fetch(); }
  // What keeps the current chunk alive (null for input the caller keeps alive).
  const std::shared_ptr<const void>& chunkOwner() const noexcept { return keep_; }
  // Bytes consumed so far.
  Int bytesRead() const noexcept { return consumedBefore_ + static_cast<Int>(p_ - chunkStart_); }

  // A reader's own failure: throws GetFailure with the message; notEnough() throws "not enough
  // bytes".
  [[noreturn]] void fail(std::string message) { throw GetFailure(std::move(message)); }
  [[noreturn]] static void notEnough();

 private:
  // Reads k <= 8 bytes as a big-endian number.
  std::uint64_t getBE(int k) {
    if (available() >= static_cast<std::size_t>(k)) [[likely]] {
      std::uint64_t v = 0;
      for (int i = 0; i < k; ++i) v = (v << 8) | p_[i];
      p_ += k;
      return v;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < k; ++i) v = (v << 8) | getWord8();
    return v;
  }
  void need(std::size_t k);

  ChunkFeed next_;
  std::shared_ptr<const void> keep_;
  const Word8* p_ = nullptr;
  const Word8* e_ = nullptr;
  const Word8* chunkStart_ = p_;
  Int consumedBefore_ = 0;
};

// Runs reader(Get&) over the input: Right its result, or Left the failure message.
template <class R>
auto runGet(R&& reader, Get& in) -> Either<std::string, std::decay_t<std::invoke_result_t<R&, Get&>>> {
  using T = std::decay_t<std::invoke_result_t<R&, Get&>>;
  try {
    return Either<std::string, T>::Right(reader(in));
  } catch (const GetFailure& f) {
    return Either<std::string, T>::Left(f.message());
  }
}
// The same over a block (kept alive by the caller), a strict byte string or a chunked one.
template <class R>
auto runGet(R&& reader, std::string_view bytes) {
  Get in(bytes);
  return runGet(reader, in);
}
template <class R>
auto runGet(R&& reader, const ByteString& bytes) {
  Get in(bytes);
  return runGet(reader, in);
}
template <class R>
auto runGet(R&& reader, const LazyByteString& bytes) {
  Get in(bytes);
  return runGet(reader, in);
}

// A byte writer: appends to a growing buffer.
class Put {
 public:
  Put() = default;
  explicit Put(std::size_t reserve) { buf_.reserve(reserve); }

  // Fixed-size writes, big-endian, floats bit for bit; putBytes appends the bytes as they are.
  void putWord8(Word8 b) { buf_.push_back(static_cast<char>(b)); }
  void putWord16be(std::uint16_t v) { putBE(v, 2); }
  void putWord32be(std::uint32_t v) { putBE(v, 4); }
  void putWord64be(std::uint64_t v) { putBE(v, 8); }
  void putInt64be(Int v) { putBE(static_cast<std::uint64_t>(v), 8); }
  void putFloat32be(float v) { putBE(std::bit_cast<std::uint32_t>(v), 4); }
  void putFloat64be(double v) { putBE(std::bit_cast<std::uint64_t>(v), 8); }
  void putBytes(const void* p, std::size_t n) { buf_.append(static_cast<const char*>(p), n); }
  void putBytes(std::string_view s) { buf_.append(s); }
  // Room for k more bytes at the end, to be filled in by the caller.
  Word8* extend(std::size_t k) {
    std::size_t old = buf_.size();
    buf_.resize(old + k);
    return reinterpret_cast<Word8*>(buf_.data() + old);
  }

  // The number of bytes written and the bytes themselves (taken over from an rvalue).
  std::size_t size() const noexcept { return buf_.size(); }
  const std::string& bytes() const& noexcept { return buf_; }
  std::string bytes() && noexcept { return std::move(buf_); }
  // What was written so far, as a byte string (the buffer is handed over).
  ByteString toByteString() && { return ByteString(std::move(buf_)); }
  // Hands over what was written so far and starts again with an empty buffer.
  std::string take() {
    std::string r = std::move(buf_);
    buf_.clear();
    return r;
  }

 private:
  void putBE(std::uint64_t v, int k) {
    char b[8];
    for (int i = k - 1; i >= 0; --i, v >>= 8) b[i] = static_cast<char>(v & 0xFF);
    buf_.append(b, static_cast<std::size_t>(k));
  }
  std::string buf_;
};

// Runs writer(Put&) and gives the bytes written.
template <class W>
std::string runPut(W&& writer) {
  Put p;
  writer(p);
  return std::move(p).bytes();
}

// Runs writer(Put&) and gives the bytes as a byte string.
template <class W>
ByteString runPutBytes(W&& writer) {
  Put p;
  writer(p);
  return std::move(p).toByteString();
}

// The Binary interface. A specialisation gives
//   static void put(Put&, const T&);   the writer
//   static T get(Get&);                 the reader
// and inherits putList from BinaryDefaults<T> unless it writes its own.
template <class T, class Enable = void>
struct Binary;

template <class T>
struct BinaryDefaults {
  // The list's length as an 8-byte big-endian signed integer, then each element's put.
  template <class Range>
  static void putList(Put& out, const Range& xs) {
    Int n = 0;
    for (const auto& x : xs) (void)x, ++n;
    out.putInt64be(n);
    for (const auto& x : xs) Binary<T>::put(out, x);
  }
};

// Write or read one T, or write a list of T, through its Binary specialisation.
template <class T>
void put(Put& out, const T& x) {
  Binary<T>::put(out, x);
}
template <class T>
T get(Get& in) {
  return Binary<T>::get(in);
}
template <class T, class Range>
void putList(Put& out, const Range& xs) {
  Binary<T>::putList(out, xs);
}

}  // namespace platform
