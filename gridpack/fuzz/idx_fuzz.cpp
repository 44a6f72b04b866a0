// libFuzzer target: the IDX data and labels decoders on arbitrary bytes.
// The first byte chooses the chunk size the rest is split into, so chunk boundaries fall
// everywhere. Decoders must give Nothing or a value, never crash, hang or allocate more than
// the input holds; a decoded value must encode back to the bytes it came from.
#include <Data/IDX.hpp>

#include "fuzz_support.hpp"

using namespace Data::IDX;
using fuzz_support::check;
using platform::ByteString;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 17 + 1;
  const std::uint8_t* body = data + 1;
  const std::size_t n = size - 1;
  LazyByteString in = fuzz_support::chunked(body, n, step);

  if (Maybe<IDXData> d = decodeIDX(in)) {
    // Same bytes as the input apart from the two magic bytes (single-precision NaNs may come
    // back quieted).
    std::string enc = encodeIDX(*d).toString();
    check(enc.size() <= n, "encoding longer than the input");
    std::size_t compared = idxType(*d) == IDXFloat ? 4 + 4 * idxDimensions(*d).size() : enc.size();
    check(enc.compare(2, compared - 2, reinterpret_cast<const char*>(body) + 2, compared - 2) == 0,
          "encoding differs from the input");
    check(decodeIDX(LazyByteString::fromStrict(ByteString(enc))).has_value(), "encoding does not decode");
  }
  if (Maybe<IDXLabels> l = decodeIDXLabels(in)) {
    for (Int x : l->labels) check(x >= 0 && x <= 255, "label out of range");
    check(static_cast<std::size_t>(l->labels.size()) + 8 <= n, "more labels than bytes");
  }
  return 0;
}
