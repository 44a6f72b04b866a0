// libFuzzer target: the dummy space in an arbitrary image (injection and the payload's reading).
//
// The first byte chooses the payload's length and the marker; then come the payload and the
// image. A space that cannot be read is the "corrupted" fatal error; an injection that succeeds
// keeps the image's size, reads back as the payload and, repeated, changes nothing.
#include <Data/BlobInline.hpp>

#include <platform/error.hpp>

#include <algorithm>
#include <string>

#include "fuzz_support.hpp"

using namespace Data::BlobInline;
using fuzz_support::check;

namespace {

template <class F>
auto orFatal(F f) -> Maybe<decltype(f())> {
  try {
    return f();
  } catch (const platform::FatalError&) {
    return platform::Nothing;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t len = std::min<std::size_t>(data[0] % 24, size - 1);
  const ByteString postfix(std::string(data[0] & 0x80 ? "KZ" : ""));
  const std::string marker = "bq" + postfix.toString();
  const ByteString payload(data + 1, len);
  const ByteString image(data + 1 + len, size - 1 - len);

  // The payload of a space read from anywhere in the image: a part of what follows the field.
  for (std::size_t from : {std::size_t{0}, image.size() / 2}) {
    if (auto inner = orFatal([&] { return getInner(image.drop(from)); }))
      check(inner->size() + std::min<std::size_t>(20, image.size() - from) <= image.size() - from,
            "payload past the image");
  }

  const auto injected = orFatal([&] { return injectWith(postfix, payload, image); });
  const std::size_t at = image.view().find(marker);
  if (at == std::string_view::npos) check(!injected, "injected without a marker");
  if (!injected || !*injected) return 0;
  const ByteString& out = **injected;
  check(out.size() == image.size(), "the image changed size");
  check(out.view().find(marker) == at, "the marker moved");
  check(out.take(at) == image.take(at), "bytes before the space changed");
  check(getInner(out.drop(at + marker.size())) == payload, "the payload does not read back");
  const auto twice = injectWith(postfix, payload, out);
  check(twice && *twice == out, "a second injection changed the image");
  return 0;
}
