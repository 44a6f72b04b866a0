/*
 * Keeps text as UTF-8 bytes and checks them where they enter: the Text constructors and the
 * decoders run scan and report the first bad byte, and later steps wrap bytes through
 * unsafeFromUtf8 without another look. Lazy text is a list of strict chunks, whose encoding and
 * comparison map it to a list of byte chunks. Text builders hold the same rope as the byte builder
 * and are run by the same machinery. Decoding lazy input goes chunk by chunk and carries a
 * character cut at a boundary into the next step.
 */
#include "platform/text.hpp"

#include <cstring>

#include "platform/utf8.hpp"

namespace platform {

namespace {

// The shifts split the byte into two hex digits: 0xC3 at offset 5 is reported as '\xc3' at byte
// offset 5.
std::string decodeMessage(Word8 byte, std::size_t offset) {
  static const char hex[] = "0123456789abcdef";
  std::string m = "Cannot decode byte '\\x";
  m += hex[byte >> 4];
  m += hex[byte & 0xf];
  m += "': invalid UTF-8 at byte offset " + std::to_string(offset);
  return m;
}

// Length of the well-formed sequence at the start of s, 0 when ill-formed, or -1 when s is a
// proper prefix of a sequence that may still be completed.
int sequenceAt(const unsigned char* s, std::size_t n) {
  // Reads s[0] unconditionally, so n must be at least 1; scan calls it only while i < n.
  unsigned char b0 = s[0];
  if (b0 < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // After E0, a second byte below A0 would be an overlong form of a character under U+0800;
    // after ED, one above 9F would encode a surrogate, U+D800 to U+DFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    // After F0, a second byte below 90 would encode less than U+10000; after F4, one above 8F
    // would exceed U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int i = 1; i < len; ++i) {
    // The bytes present are checked before the end is noticed, so -1 means that they fit so far:
    // E2 82 gives -1, but E2 41 gives 0.
    if (static_cast<std::size_t>(i) >= n) return -1;
    unsigned char lo_i = i == 1 ? lo : 0x80, hi_i = i == 1 ? hi : 0xBF;
    if (s[i] < lo_i || s[i] > hi_i) return 0;
  }
  return len;
}

// Scans s; returns npos when it is all well-formed, else the offset of the first bad byte. With
// allowTruncated, an incomplete sequence at the very end is not an error: *complete is set to
// the length of the well-formed prefix.
std::size_t scan(std::string_view sv, bool allowTruncated, std::size_t* complete) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  std::size_t n = sv.size(), i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      // Copied with memcpy because s + i need not be aligned for a 64-bit read.
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      // A byte is ASCII when its top bit is clear, so one mask tests all eight, whatever the byte
      // order.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    // Here fewer than eight bytes remain or the next eight hold a non-ASCII byte. Single steps
    // lead up to that byte.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    int k = sequenceAt(s + i, n - i);
    if (k > 0) {
      i += static_cast<std::size_t>(k);
      continue;
    }
    // With allowTruncated set, complete must not be null. Without it, a cut sequence is reported
    // at its first byte like any other error.
    if (k < 0 && allowTruncated) {
      *complete = i;
      return std::string_view::npos;
    }
    return i;
  }
  if (complete) *complete = n;
  return std::string_view::npos;
}

}  // namespace

UnicodeException::UnicodeException(Word8 byte, std::size_t offset)
    : FatalError(decodeMessage(byte, offset)), byte_(byte), offset_(offset) {}

std::size_t utf8InvalidOffset(std::string_view s) { return scan(s, false, nullptr); }

// ---- strict text ------------------------------------------------------------------------------

namespace {

// base is added to the reported offset only; the index into s stays relative to s.
ByteString validated(std::string s, std::size_t base = 0) {
  std::size_t bad = utf8InvalidOffset(s);
  if (bad != std::string_view::npos) throw UnicodeException(static_cast<Word8>(s[bad]), base + bad);
  return ByteString(std::move(s));
}

}  // namespace

Text::Text(const char* s) : bytes_(validated(std::string(s))) {}
Text::Text(std::string s) : bytes_(validated(std::move(s))) {}
Text::Text(std::string_view s) : bytes_(validated(std::string(s))) {}

// Needs no validation: utf8Encode replaces surrogates and values above U+10FFFF with U+FFFD, so
// its output is well-formed.
Text Text::fromChars(const std::u32string& cs) { return unsafeFromUtf8(ByteString(utf8Encode(cs))); }
Text Text::singleton(Char c) { return unsafeFromUtf8(ByteString(utf8Encode(c))); }

std::u32string Text::toChars() const { return utf8DecodeLenient(view()); }
std::size_t Text::length() const {
  std::size_t n = 0;
  // Counts the bytes that are not continuation bytes (10xxxxxx), one for each character in
  // well-formed text: C3 A9 counts once. The cost is linear in the bytes.
  for (unsigned char b : view()) n += (b & 0xC0) != 0x80;
  return n;
}

// ---- chunked text -----------------------------------------------------------------------------

namespace {

// Does nothing until the list is inspected, then steps over a run of empty chunks in a loop, so a
// long run does not nest calls. The chunks "", "a", "", "b" come out as "a", "b".
List<Text> dropEmptyText(List<Text> xs) {
  return List<Text>::lazy([xs = std::move(xs)]() -> List<Text> {
    const List<Text>* p = &xs;
    while (!p->null() && p->head().empty()) p = &p->tail();
    if (p->null()) return List<Text>();
    return List<Text>::cons(p->lazyHead(), dropEmptyText(p->tail()));
  });
}

List<ByteString> textChunksToBytes(const List<Text>& xs) {
  return map([](const Text& t) { return t.utf8(); }, xs);
}

List<Text> bytesChunksToText(const List<ByteString>& xs) {
  return map([](const ByteString& b) { return Text::unsafeFromUtf8(b); }, xs);
}

}  // namespace

// Filtering here keeps empty chunks out of chunks_, so a null list means empty text; toStrict
// relies on that. fromStrict builds its list directly and therefore makes the same test itself.
LazyText::LazyText(List<Text> chunks) : chunks_(dropEmptyText(std::move(chunks))) {}

LazyText LazyText::fromStrict(const Text& t) {
  LazyText r;
  if (!t.empty()) r.chunks_ = List<Text>::cons(t, List<Text>());
  return r;
}

LazyText LazyText::fromChunks(const std::vector<Text>& chunks) { return LazyText(fromVector(chunks)); }

// Walks the chunks twice, first for the total size and then to copy, so the string is allocated
// once. The whole list is forced.
std::string LazyText::toString() const {
  std::size_t n = 0;
  for (const Text& c : chunks_) n += c.sizeBytes();
  std::string s;
  s.reserve(n);
  for (const Text& c : chunks_) s.append(c.view());
  return s;
}

Text LazyText::toStrict() const {
  if (chunks_.null()) return Text();
  // A single chunk is returned as it is, without joining; finding that out forces the list as far
  // as its second cell.
  if (chunks_.tail().null()) return chunks_.head();
  return Text::unsafeFromUtf8(ByteString(toString()));
}

std::size_t LazyText::length() const {
  std::size_t n = 0;
  for (const Text& c : chunks_) n += c.length();
  return n;
}

bool operator==(const LazyText& a, const LazyText& b) {
  return LazyByteString(textChunksToBytes(a.chunks_)) == LazyByteString(textChunksToBytes(b.chunks_));
}
std::strong_ordering operator<=>(const LazyText& a, const LazyText& b) {
  return LazyByteString(textChunksToBytes(a.chunks_)) <=> LazyByteString(textChunksToBytes(b.chunks_));
}

// ---- text builder -----------------------------------------------------------------------------

TextBuilder TextBuilder::fromText(const Text& t) { return TextBuilder(Builder::byteString(t.utf8()).rope()); }

TextBuilder TextBuilder::fromLazyText(const LazyText& t) {
  return TextBuilder(Builder::lazyByteString(encodeUtf8(t)).rope());
}

// Goes through the checking Text constructor, so ill-formed input throws UnicodeException here and
// not when the builder runs.
TextBuilder TextBuilder::fromString(std::string_view s) { return fromText(Text(s)); }

TextBuilder TextBuilder::singleton(Char c) { return fromText(Text::singleton(c)); }

// Nothing checks what the source produces: the conversions to text wrap the builder's bytes
// unvalidated, so the caller must supply well-formed UTF-8.
TextBuilder TextBuilder::unsafeSource(std::function<std::unique_ptr<detail::ChunkSource>()> make) {
  return TextBuilder(Builder::source(std::move(make)).rope());
}

LazyText TextBuilder::toLazyText(std::size_t chunkSize) const {
  return LazyText(bytesChunksToText(detail::runChunks(rope_, chunkSize, true)));
}

std::string TextBuilder::toString() const {
  detail::BuildRunner r(rope_, defaultChunkSize, true);
  std::string out;
  r.drainInto(out);
  return out;
}

Text TextBuilder::toStrictText() const { return Text::unsafeFromUtf8(ByteString(toString())); }

Builder TextBuilder::utf8() const { return Builder(rope_); }

// ---- UTF-8 ------------------------------------------------------------------------------------

ByteString encodeUtf8(const Text& t) { return t.utf8(); }

LazyByteString encodeUtf8(const LazyText& t) { return LazyByteString(textChunksToBytes(t.chunks())); }

// Returns as Left the same exception, with the same byte and offset, that decodeUtf8 throws.
Either<UnicodeException, Text> decodeUtf8Either(const ByteString& b) {
  std::size_t bad = utf8InvalidOffset(b.view());
  if (bad != std::string_view::npos) return Either<UnicodeException, Text>::Left(UnicodeException(b.data()[bad], bad));
  return Either<UnicodeException, Text>::Right(Text::unsafeFromUtf8(b));
}

Text decodeUtf8(const ByteString& b) {
  std::size_t bad = utf8InvalidOffset(b.view());
  if (bad != std::string_view::npos) throw UnicodeException(b.data()[bad], bad);
  return Text::unsafeFromUtf8(b);
}

Maybe<Text> decodeUtf8Maybe(const ByteString& b) {
  if (utf8InvalidOffset(b.view()) != std::string_view::npos) return Nothing;
  return Text::unsafeFromUtf8(b);
}

namespace {

// Decodes chunk by chunk; `pending` holds the start of a character cut by the previous chunk
// boundary, `offset` the position of the first byte of `rest` in the whole input.
List<Text> decodeChunks(std::string pending, std::size_t offset, List<ByteString> rest) {
  // Each cell decodes only when forced, so an error in a later chunk surfaces when the reader gets
  // there, after earlier text has been delivered.
  return List<Text>::lazy([pending = std::move(pending), offset, rest = std::move(rest)]() -> List<Text> {
    // Position of the first pending byte in the whole input. It stays right while the loop runs,
    // because buf grows only at its end. For the chunks 61 C3 and A9, the second step has offset 2
    // and one pending byte, so base is 1.
    std::size_t base = offset - pending.size();
    const List<ByteString>* p = &rest;
    std::string buf = pending;
    std::size_t off = offset;
    while (!p->null()) {
      const ByteString& c = p->head();
      ByteString whole = buf.empty() ? c : ByteString(buf + c.toString());
      std::size_t complete = 0;
      std::size_t bad = scan(whole.view(), true, &complete);
      // A bad byte anywhere in whole throws before its well-formed prefix is delivered.
      if (bad != std::string_view::npos) throw UnicodeException(whole.data()[bad], base + bad);
      off += c.size();
      // An empty input chunk also comes this way and leaves buf unchanged.
      if (complete == 0) {  // only the start of a character so far
        buf = whole.toString();
        p = &p->tail();
        continue;
      }
      // scan has vouched for the first complete bytes. What is left is the start of one character,
      // at most three bytes, and becomes the next cell's pending.
      Text t = Text::unsafeFromUtf8(whole.take(complete));
      return List<Text>::cons(t, decodeChunks(whole.drop(complete).toString(), off, p->tail()));
    }
    // The input ended inside a character: the error names that character's first byte.
    if (!buf.empty()) throw UnicodeException(static_cast<Word8>(buf[0]), base);
    return List<Text>();
  });
}

}  // namespace

LazyText decodeUtf8(const LazyByteString& b) { return LazyText(decodeChunks(std::string(), 0, b.chunks())); }

}  // namespace platform
