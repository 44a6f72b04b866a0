/*
 * Leaves framing to the byte-string implementations and adds only the UTF-8 step, which reading
 * postpones.
 */
#include "Data/Serialize/Text.hpp"

namespace platform {

void Serialize<Text>::put(Put& out, const Text& t) { Serialize<ByteString>::put(out, encodeUtf8(t)); }

Lazy<Text> Serialize<Text>::get(Get& in) {
  ByteString bytes = Serialize<ByteString>::get(in);
  // Captured by value, since the closure can run after get has returned and its locals are gone.
  return Lazy<Text>::defer([bytes] { return decodeUtf8(bytes); });
}

void Serialize<LazyText>::put(Put& out, const LazyText& t) { Serialize<LazyByteString>::put(out, encodeUtf8(t)); }

LazyText Serialize<LazyText>::get(Get& in) {
  LazyByteString bytes = Serialize<LazyByteString>::get(in);
  return LazyText(List<Text>::lazy([bytes] { return decodeUtf8(bytes).chunks(); }));
}

}  // namespace platform
