// libFuzzer target: the binary reader (Get) and the byte-string forms of Serialize.
//
// The first byte chooses the chunk size the rest is cut into. The rest is read twice by the same
// program, whose operations come from the input itself: once as one block and once chunk by
// chunk; both readings must give the same values, positions and failure. Byte strings that
// decode must encode back to the bytes they came from.
#include <platform/binary.hpp>
#include <platform/serialize.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

using namespace platform;
using fuzz_support::check;

namespace {

// Every value read and every position, then the outcome.
struct Trace {
  std::vector<std::uint64_t> values;
  std::string outcome;
  bool operator==(const Trace&) const = default;
};

std::uint64_t digest(std::string_view s) {
  std::uint64_t h = 1469598103934665603ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h ^ s.size();
}

void program(Get& in, Trace& t) {
  while (!in.atEnd()) {
    const Word8 op = in.getWord8();
    switch (op % 14) {
      case 0: t.values.push_back(in.getWord8()); break;
      case 1: t.values.push_back(in.getWord16be()); break;
      case 2: t.values.push_back(in.getWord32be()); break;
      case 3: t.values.push_back(in.getWord64be()); break;
      case 4: t.values.push_back(static_cast<std::uint64_t>(in.getInt64be())); break;
      case 5: t.values.push_back(std::bit_cast<std::uint32_t>(in.getFloat32be())); break;
      case 6: t.values.push_back(std::bit_cast<std::uint64_t>(in.getFloat64be())); break;
      case 7: in.skip(in.getInt8()); break;
      case 8: in.skip(in.getInt64be()); break;
      case 9: {
        std::string s = in.getString(op & 0x80 ? in.getInt64be() : in.getInt8());
        t.values.push_back(digest(s));
        break;
      }
      case 10: {
        std::string s;
        in.getBytes(in.getInt8(),
                    [&](const Word8* p, std::size_t k) { s.append(reinterpret_cast<const char*>(p), k); });
        t.values.push_back(digest(s));
        break;
      }
      case 11: t.values.push_back(digest(Serialize<ByteString>::get(in).view())); break;
      case 12: t.values.push_back(digest(Serialize<LazyByteString>::get(in).toString())); break;
      default:
        if (op == 0xFF) in.fail("stop");
        break;
    }
    t.values.push_back(static_cast<std::uint64_t>(in.bytesRead()));
  }
}

Trace run(Get& in) {
  Trace t;
  auto r = runGet(
      [&](Get& g) {
        program(g, t);
        return g.bytesRead();
      },
      in);
  t.outcome = r.isRight() ? "read " + std::to_string(r.right()) : "failed: " + r.left();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 17 + 1;
  const std::uint8_t* body = data + 1;
  const std::size_t n = size - 1;
  const std::string_view flat(reinterpret_cast<const char*>(body), n);
  const LazyByteString pieces = fuzz_support::chunked(body, n, step);

  Get one(flat);
  Get many(pieces);
  check(run(one) == run(many), "one block and chunks read differently");

  // The byte-string forms: what decodes encodes back to the bytes read.
  auto strict = serialize::decode<ByteString>(ByteString(body, n));
  auto lazy = serialize::decodeLazy<LazyByteString>(pieces);
  check(strict.isRight() == lazy.isRight(), "strict and chunked byte strings disagree");
  if (strict.isRight()) {
    const ByteString& b = strict.right();
    check(lazy.right().toString() == b.toString(), "strict and chunked byte strings differ");
    const ByteString back = serialize::encode(b);
    check(back.size() <= n && std::memcmp(back.data(), body, back.size()) == 0, "byte string round trip");
    check(serialize::encode(lazy.right()).toString() == back.toString(), "chunked byte string round trip");
  } else {
    check(strict.left() == lazy.left(), "strict and chunked failures differ");
  }
  return 0;
}
