// Binary serialisation of UTF-8 text: the Serialize implementations for strict and chunked
// text. The wire form of a text is the interface's byte-string form of its UTF-8 bytes (for
// chunked text, the chunked byte-string form): an 8-byte big-endian byte count, then the bytes.
//
// Use the interface's entry points:
//   platform::serialize::encode(platform::Text("héllo"))
//   platform::serialize::decode<platform::Text>(bytes)   // Either<std::string, Lazy<Text>>
#pragma once

#include <platform/binary.hpp>
#include <platform/lazy.hpp>
#include <platform/serialize.hpp>
#include <platform/text.hpp>

// The module adds no operation of its own: everything is in the two implementations below.
namespace Data::Serialize::Text {}

// Strict text. Reading consumes the payload and gives a deferred text, Lazy<Text>: the payload
// is decoded with the strict UTF-8 decoder when the text is first used (force(), *, ->), so the
// read succeeds whatever the bytes, and bytes that are not well-formed UTF-8 raise the decoder's
// fatal error (platform::UnicodeException) at that use, and at every later one.
template <>
struct platform::Serialize<platform::Text> {
  static void put(Put& out, const platform::Text& t);
  static platform::Lazy<platform::Text> get(Get& in);
};

// Chunked text. Reading consumes the payload; it is decoded when the text is first used, and
// bytes that are not well-formed UTF-8 raise the decoder's fatal error then.
template <>
struct platform::Serialize<platform::LazyText> {
  static void put(Put& out, const platform::LazyText& t);
  static platform::LazyText get(Get& in);
};
