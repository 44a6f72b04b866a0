// UTF-8 text: strict (validated, one shared buffer), chunked (a lazy list of strict chunks), a
// text builder that produces chunked text, and the UTF-8 encoder and strict decoder.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/bytestring.hpp"
#include "platform/error.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/types.hpp"

namespace platform {

// The strict UTF-8 decoder's error: the offending byte and its offset in the input.
class UnicodeException : public FatalError {
 public:
  UnicodeException(Word8 byte, std::size_t offset);
  Word8 byte() const { return byte_; }
  std::size_t offset() const { return offset_; }

 private:
  Word8 byte_;
  std::size_t offset_;
};

// Immutable text: always well-formed UTF-8. Copies share the buffer.
class Text {
 public:
  Text() = default;
  // Validate the bytes; UnicodeException when they are not well-formed UTF-8.
  Text(const char* s);
  Text(std::string s);
  Text(std::string_view s);
  // The characters themselves (surrogates and values past U+10FFFF become U+FFFD).
  static Text fromChars(const std::u32string& cs);
  static Text singleton(Char c);
  // Trusts the caller that the bytes are well-formed UTF-8.
  static Text unsafeFromUtf8(ByteString b) {
    Text t;
    t.bytes_ = std::move(b);
    return t;
  }

  // The UTF-8 bytes: a view (valid while the text lives), a copy, the shared buffer, their count.
  std::string_view view() const { return bytes_.view(); }
  std::string toString() const { return bytes_.toString(); }
  std::u32string toChars() const;
  const ByteString& utf8() const { return bytes_; }
  std::size_t sizeBytes() const { return bytes_.size(); }
  // Number of characters.
  std::size_t length() const;
  bool empty() const { return bytes_.empty(); }

  // Both texts in one new buffer (linear in their sizes).
  friend Text operator+(const Text& a, const Text& b) { return unsafeFromUtf8(append(a.bytes_, b.bytes_)); }
  // Code-point order, which is the byte order of UTF-8.
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) { return a.view() <=> b.view(); }

 private:
  ByteString bytes_;
};

// Chunked text: a lazy list of non-empty strict chunks.
class LazyText {
 public:
  LazyText() = default;
  explicit LazyText(List<Text> chunks);
  // One chunk (none for the empty text); the given chunks in order, empty ones dropped.
  static LazyText fromStrict(const Text& t);
  static LazyText fromChunks(const std::vector<Text>& chunks);

  // The chunks as a lazy list; null() forces at most the first cell.
  const List<Text>& chunks() const { return chunks_; }
  bool null() const { return chunks_.null(); }
  // Every chunk forced and joined; length() walks every chunk and counts characters.
  Text toStrict() const;
  std::string toString() const;
  std::size_t length() const;

  // Compared as the characters they hold, whatever the chunk boundaries.
  friend bool operator==(const LazyText& a, const LazyText& b);
  friend std::strong_ordering operator<=>(const LazyText& a, const LazyText& b);

 private:
  List<Text> chunks_;
};

// Builds text by appending pieces; runs into chunked text whose chunks hold at most the chunk
// size in bytes each and end on character boundaries, produced one at a time.
class TextBuilder {
 public:
  TextBuilder() = default;
  // Builders of one piece; the texts are shared, not copied.
  static TextBuilder fromText(const Text& t);
  static TextBuilder fromLazyText(const LazyText& t);
  // Validates like Text.
  static TextBuilder fromString(std::string_view s);
  static TextBuilder singleton(Char c);
  // A producer made afresh on each run; it must write well-formed UTF-8.
  static TextBuilder unsafeSource(std::function<std::unique_ptr<detail::ChunkSource>()> make);

  // Concatenation in constant time; a builder can run any number of times.
  friend TextBuilder operator+(const TextBuilder& a, const TextBuilder& b) {
    return TextBuilder(Builder::concatRope(a.rope_, b.rope_));
  }
  TextBuilder& operator+=(const TextBuilder& b) { return *this = *this + b; }

  // Runs the builder: chunked text produced on demand, or the whole text at once.
  LazyText toLazyText(std::size_t chunkSize = defaultChunkSize) const;
  Text toStrictText() const;
  std::string toString() const;
  // The same pieces as UTF-8 bytes.
  Builder utf8() const;
  const detail::BuildRope& rope() const { return rope_; }

 private:
  explicit TextBuilder(detail::BuildRope r) : rope_(std::move(r)) {}
  detail::BuildRope rope_;
};

// ---- UTF-8 ------------------------------------------------------------------------------------

// The offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t utf8InvalidOffset(std::string_view s);

ByteString encodeUtf8(const Text& t);          // shares the buffer
LazyByteString encodeUtf8(const LazyText& t);  // chunk by chunk, on demand

// Strict decoding: UnicodeException on the first ill-formed byte.
Text decodeUtf8(const ByteString& b);
Maybe<Text> decodeUtf8Maybe(const ByteString& b);
Either<UnicodeException, Text> decodeUtf8Either(const ByteString& b);
// Chunk by chunk, on demand: the error is raised when the chunk that holds it is first used. A
// character split across chunk boundaries is joined.
LazyText decodeUtf8(const LazyByteString& b);

// A string literal, as for std::string.
template <>
struct Show<Text> {
  static void showsPrec(int, const Text& t, std::string& out) { showStringLiteral(t.view(), out); }
};
template <>
struct Show<LazyText> {
  static void showsPrec(int, const LazyText& t, std::string& out) { showStringLiteral(t.toString(), out); }
};

}  // namespace platform
