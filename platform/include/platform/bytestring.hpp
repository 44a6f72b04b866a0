// Byte strings: strict (one shared buffer, sliced without copying), chunked (a lazy list of
// strict chunks) and a builder that produces chunks of bounded size on demand.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/types.hpp"

namespace platform {

// An immutable byte string. Copies and slices share one buffer; strings of up to 24 bytes that
// the byte string owns are held inline instead.
class ByteString {
 public:
  // The empty string. Copies share the buffer (a reference count); a moved-from string is empty.
  ByteString() : heap_() {}
  ByteString(const ByteString& o) { copyFrom(o); }
  ByteString(ByteString&& o) noexcept { moveFrom(std::move(o)); }
  ByteString& operator=(const ByteString& o) {
    if (this != &o) {
      destroy();
      copyFrom(o);
    }
    return *this;
  }
  ByteString& operator=(ByteString&& o) noexcept {
    if (this != &o) {
      destroy();
      moveFrom(std::move(o));
    }
    return *this;
  }
  ~ByteString() { destroy(); }

  // Takes over the string's buffer (no copy of the bytes, beyond the inline size).
  explicit ByteString(std::string s);
  explicit ByteString(std::vector<Word8> v);
  // Copies n bytes from p.
  ByteString(const Word8* p, std::size_t n);
  // The bytes of s, copied.
  static ByteString copy(std::string_view s);
  // Bytes that live as long as the program (its image, a static table): neither owned nor copied.
  static ByteString unsafeFromStatic(const Word8* p, std::size_t n);
  // n bytes at p kept alive by owner.
  static ByteString fromShared(std::shared_ptr<const void> owner, const Word8* p, std::size_t n);

  // The length in bytes and the bytes themselves (valid while this string or a copy lives).
  std::size_t size() const { return len_ & ~inlineFlag; }
  bool empty() const { return size() == 0; }
  const Word8* data() const { return (len_ & inlineFlag) ? small_ : heap_.ptr; }
  const Word8* begin() const { return data(); }
  const Word8* end() const { return data() + size(); }
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }
  // For bytes held inline, their count, and inlineBytes() is where they start, with 24 bytes
  // readable from there whatever the count. For other bytes a count above 24. One test of the
  // count tells short inline bytes apart.
  std::size_t inlineSize() const { return len_ ^ inlineFlag; }
  const Word8* inlineBytes() const { return small_; }
  // The bytes copied out.
  std::string toString() const { return std::string(view()); }
  std::vector<Word8> toVector() const { return {begin(), end()}; }
  // What keeps the buffer alive: empty for static and inline bytes.
  const std::shared_ptr<const void>& owner() const;

  // The byte at i; a fatal error when i is out of range.
  Word8 index(std::size_t i) const;
  Word8 operator[](std::size_t i) const { return index(i); }
  // n bytes from off, sharing the buffer; a fatal error when the range is not inside.
  ByteString slice(std::size_t off, std::size_t n) const;
  // The first n bytes / all but the first n bytes (clamped to the length).
  ByteString take(std::size_t n) const;
  ByteString drop(std::size_t n) const;

  // Byte-wise equality and lexicographic order of unsigned bytes.
  friend bool operator==(const ByteString& a, const ByteString& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const ByteString& a, const ByteString& b) { return a.view() <=> b.view(); }

 private:
  static constexpr std::size_t inlineCapacity = 24;
  static constexpr std::size_t inlineFlag = std::size_t(1) << (sizeof(std::size_t) * 8 - 1);
  struct Heap {
    std::shared_ptr<const void> owner;
    const Word8* ptr = nullptr;
  };
  static ByteString makeInline(const char* p, std::size_t n);
  void destroy() noexcept {
    if (!(len_ & inlineFlag)) heap_.~Heap();
  }
  void copyFrom(const ByteString& o) {
    len_ = o.len_;
    if (len_ & inlineFlag)
      std::memcpy(small_, o.small_, inlineCapacity);
    else
      ::new (&heap_) Heap(o.heap_);
  }
  void moveFrom(ByteString&& o) noexcept {
    len_ = o.len_;
    if (len_ & inlineFlag) {
      std::memcpy(small_, o.small_, inlineCapacity);
    } else {
      ::new (&heap_) Heap(std::move(o.heap_));
      o.heap_.ptr = nullptr;
      o.len_ = 0;
    }
  }

  union {
    Heap heap_;
    Word8 small_[inlineCapacity];
  };
  std::size_t len_ = 0;  // the length, with inlineFlag set for inline bytes
};

// The two strings in one new buffer (linear); an empty side gives the other one back, shared.
ByteString append(const ByteString& a, const ByteString& b);

// A chunked byte string: a lazy list of non-empty strict chunks, produced on demand.
class LazyByteString {
 public:
  LazyByteString() = default;
  // Empty chunks are dropped as the list is walked.
  explicit LazyByteString(List<ByteString> chunks);
  // One chunk (none for the empty string); the given chunks, in order.
  static LazyByteString fromStrict(const ByteString& b);
  static LazyByteString fromChunks(const std::vector<ByteString>& chunks);

  // The chunks as a lazy list; null() forces at most the first cell.
  const List<ByteString>& chunks() const { return chunks_; }
  bool null() const { return chunks_.null(); }
  // Walks every chunk.
  std::size_t length() const;
  // All the bytes in one buffer, allocated once for the chunks' total.
  ByteString toStrict() const;
  // All the bytes in one std::string.
  std::string toString() const;

  // Compared as the bytes they hold, whatever the chunk boundaries; stops at the first difference.
  friend bool operator==(const LazyByteString& a, const LazyByteString& b);
  friend std::strong_ordering operator<=>(const LazyByteString& a, const LazyByteString& b);

 private:
  friend class Builder;
  List<ByteString> chunks_;
};

// a's chunks then b's, on demand: constant time.
LazyByteString append(const LazyByteString& a, const LazyByteString& b);

// Writes every chunk to the file at path (created or truncated), chunk by chunk. Pass the
// string by value (moved) so that written chunks are freed while later ones are produced.
// Raises IOError (operation "writeFile") when the file cannot be opened, written or closed.
void writeFile(const FilePath& path, LazyByteString bytes);

// ---- builders ---------------------------------------------------------------------------------

// The chunk size of a builder run: 32 KiB less an allocator's overhead.
inline constexpr std::size_t defaultChunkSize = 32 * 1024 - 64;

namespace detail {

// A resumable producer of bytes. fill appends to out and should stop soon after out.size()
// reaches limit; it returns true once it has written everything.
struct ChunkSource {
  virtual ~ChunkSource() = default;
  virtual bool fill(std::string& out, std::size_t limit) = 0;
};

struct BuildNode;
using BuildRope = std::shared_ptr<const BuildNode>;

// An immutable rope of byte pieces, appended pieces and producers.
struct BuildNode {
  enum Kind : unsigned char { Bytes, Append, Source };
  Kind kind;
  ByteString bytes;
  mutable BuildRope left, right;  // mutable only so that the destructor can unlink in a loop
  std::function<std::unique_ptr<ChunkSource>()> make;

  BuildNode(Kind k) : kind(k) {}
  ~BuildNode();
};

// Walks a rope, filling chunks of at most `limit` bytes. With utf8 set, a chunk never ends
// inside a UTF-8 sequence.
class BuildRunner {
 public:
  BuildRunner(BuildRope root, std::size_t limit, bool utf8);
  // The next chunk, or nothing when the rope is exhausted.
  std::optional<std::string> next();
  // Appends everything that is left to out.
  void drainInto(std::string& out);

 private:
  bool fillBuffer(std::string& out, std::size_t limit);
  BuildRope root_;
  std::size_t limit_;
  bool utf8_;
  std::vector<const BuildNode*> stack_;
  std::size_t bytesOffset_ = 0;
  std::unique_ptr<ChunkSource> source_;
  std::string carry_;
  bool done_ = false;
};

List<ByteString> runChunks(BuildRope root, std::size_t limit, bool utf8);

}  // namespace detail

// A byte builder: pieces appended in constant time, run into a chunked byte string whose chunks
// are produced one at a time and hold at most the chunk size each.
class Builder {
 public:
  Builder() = default;
  explicit Builder(detail::BuildRope r) : rope_(std::move(r)) {}
  // Builders of one piece: bytes shared, not copied, except string() which copies; word64BE writes
  // 8 bytes, most significant first.
  static Builder byteString(const ByteString& b);
  static Builder lazyByteString(const LazyByteString& b);
  static Builder string(std::string_view s);  // copies
  static Builder word8(Word8 w);
  static Builder word64BE(std::uint64_t w);
  // A producer made afresh on each run.
  static Builder source(std::function<std::unique_ptr<detail::ChunkSource>()> make);

  // Concatenation in constant time; a builder can run any number of times.
  friend Builder operator+(const Builder& a, const Builder& b) { return Builder(concatRope(a.rope_, b.rope_)); }
  Builder& operator+=(const Builder& b) { return *this = *this + b; }

  // Runs the builder: chunks of at most chunkSize bytes, each produced when the list reaches it;
  // toStrict runs it into one buffer.
  LazyByteString toLazyByteString(std::size_t chunkSize = defaultChunkSize) const;
  ByteString toStrict() const;

  const detail::BuildRope& rope() const { return rope_; }
  static detail::BuildRope concatRope(const detail::BuildRope& a, const detail::BuildRope& b);

 private:
  detail::BuildRope rope_;
};

// Text forms: the bytes as characters (byte b is the character U+00bb) in a string literal.
template <>
struct Show<ByteString> {
  static void showsPrec(int d, const ByteString& b, std::string& out);
};
template <>
struct Show<LazyByteString> {
  static void showsPrec(int d, const LazyByteString& b, std::string& out);
};

}  // namespace platform
