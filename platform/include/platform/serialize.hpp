// The second serialisation interface, Serialize<T>: a writer and a reader of one value, over
// the same Put and Get as Binary.
//
// Byte strings, strict and chunked, have one form: their length as an 8-byte big-endian signed
// integer, then the bytes. A negative length fails the read.
#pragma once

#include <string>
#include <utility>

#include "platform/binary.hpp"
#include "platform/bytestring.hpp"
#include "platform/types.hpp"

namespace platform {

// A specialisation gives
//   static void put(Put&, const T&);   the writer
//   static R get(Get&);                 the reader: R is T, or a type that stands for T (such as
//                                       a deferred T, Lazy<T>)
template <class T, class Enable = void>
struct Serialize;

// A negative length fails the read ("negative byte-string length: <n>"), and so does input that
// ends early ("not enough bytes").
template <>
struct Serialize<ByteString> {
  static void put(Put& out, const ByteString& b);
  static ByteString get(Get& in);
};

template <>
struct Serialize<LazyByteString> {
  static void put(Put& out, const LazyByteString& b);
  static LazyByteString get(Get& in);
};

namespace serialize {

// Write or read one T with its Serialize specialisation.
template <class T>
void put(Put& out, const T& x) {
  Serialize<T>::put(out, x);
}
template <class T>
auto get(Get& in) {
  return Serialize<T>::get(in);
}

// The bytes of one value.
template <class T>
ByteString encode(const T& x) {
  return runPutBytes([&](Put& p) { Serialize<T>::put(p, x); });
}
// The same bytes as one chunk.
template <class T>
LazyByteString encodeLazy(const T& x) {
  return LazyByteString::fromStrict(encode(x));
}

// One value read from the start of the bytes (bytes after it are ignored), or the reader's
// failure message.
template <class T>
auto decode(const ByteString& bytes) {
  return runGet([](Get& in) { return Serialize<T>::get(in); }, bytes);
}
// The same, reading chunked bytes chunk by chunk.
template <class T>
auto decodeLazy(const LazyByteString& bytes) {
  return runGet([](Get& in) { return Serialize<T>::get(in); }, bytes);
}

}  // namespace serialize

}  // namespace platform
