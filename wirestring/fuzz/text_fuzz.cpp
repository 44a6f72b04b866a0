// libFuzzer target: strict and chunked text read from arbitrary bytes.
//
// The first byte chooses the chunk size the rest is cut into. The strict reader (one block) and
// the chunked reader (chunk by chunk) must agree with each other and with a plain UTF-8 check
// of the payload: both decode it, or both raise UnicodeException. Text that decodes must encode
// back to the bytes it came from.
#include <Data/Serialize/Text.hpp>

#include <cstring>
#include <optional>
#include <string>

#include "fuzz_support.hpp"

using namespace platform;
using fuzz_support::check;

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool wellFormed(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else
      return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// The text, or nothing when forcing it raised UnicodeException.
template <class F>
std::optional<std::string> forced(F f) {
  try {
    return f();
  } catch (const UnicodeException&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 17 + 1;
  const std::uint8_t* body = data + 1;
  const std::size_t n = size - 1;
  const ByteString flat(body, n);
  const LazyByteString pieces = fuzz_support::chunked(body, n, step);

  auto strict = serialize::decode<Text>(flat);
  auto strictChunked = serialize::decodeLazy<Text>(pieces);
  auto lazy = serialize::decodeLazy<LazyText>(pieces);
  check(strict.isRight() == lazy.isRight() && strict.isRight() == strictChunked.isRight(), "readers disagree");
  if (!strict.isRight()) return 0;
  // The payload the byte-string form describes.
  const auto payload = serialize::decode<ByteString>(flat);
  check(payload.isRight(), "text read where its bytes do not");
  const std::string bytes = payload.right().toString();
  const bool valid = wellFormed(bytes);

  const auto a = forced([&] { return strict.right().force().toString(); });
  const auto b = forced([&] { return strictChunked.right().force().toString(); });
  const auto c = forced([&] { return lazy.right().toString(); });
  check(a.has_value() == valid && b.has_value() == valid && c.has_value() == valid, "validity differs");
  // A second use raises again, or gives the same text.
  check(forced([&] { return strict.right().force().toString(); }) == a, "second use differs");
  if (!valid) return 0;
  check(*a == bytes && *b == bytes && *c == bytes, "decoded text differs from its bytes");
  const ByteString back = serialize::encode(strict.right().force());
  check(back.size() <= n && std::memcmp(back.data(), body, back.size()) == 0, "text round trip");
  check(serialize::encode(lazy.right()).toString() == back.toString(), "chunked text round trip");
  return 0;
}
