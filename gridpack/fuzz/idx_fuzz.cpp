// libFuzzer target: the IDX data and labels decoders on arbitrary bytes.
// The first byte chooses the chunk size the rest is split into, so chunk boundaries fall
// everywhere. Decoders must give Nothing or a value, never crash, hang or allocate more than
// the input holds; a decoded value must encode back to the bytes it came from.
#include <Data/IDX.hpp>

#include <cstdlib>
#include <vector>

using namespace Data::IDX;
using platform::ByteString;

namespace {

LazyByteString chunked(const std::uint8_t* data, std::size_t size, std::size_t step) {
  std::vector<ByteString> cs;
  for (std::size_t i = 0; i < size; i += step) cs.push_back(ByteString(data + i, std::min(step, size - i)));
  return LazyByteString::fromChunks(cs);
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 17 + 1;
  const std::uint8_t* body = data + 1;
  const std::size_t n = size - 1;
  LazyByteString in = chunked(body, n, step);

  if (Maybe<IDXData> d = decodeIDX(in)) {
    // Same bytes as the input apart from the two magic bytes (single-precision NaNs may come
    // back quieted).
    std::string enc = encodeIDX(*d).toString();
    check(enc.size() <= n);
    std::size_t compared = idxType(*d) == IDXFloat ? 4 + 4 * idxDimensions(*d).size() : enc.size();
    check(enc.compare(2, compared - 2, reinterpret_cast<const char*>(body) + 2, compared - 2) == 0);
    check(decodeIDX(LazyByteString::fromStrict(ByteString(enc))).has_value());
  }
  if (Maybe<IDXLabels> l = decodeIDXLabels(in)) {
    for (Int x : l->labels) check(x >= 0 && x <= 255);
    check(static_cast<std::size_t>(l->labels.size()) + 8 <= n);
  }
  return 0;
}
