/*
 * Encodes values with Put, decodes them with Get, and pins the exact big-endian bytes in between.
 * piecesOf feeds a Get its input in chosen chunks, and readHeader is the parser run over whole,
 * split and truncated inputs. The last test adds a Binary table for a local type and checks how
 * putList frames its elements.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/binary.hpp"
#include "platform/error.hpp"

using namespace platform;

namespace {

// A chunk source over pieces of a string, recording how many chunks were asked for.
ChunkFeed piecesOf(std::vector<std::string> pieces, int* asked = nullptr) {
  // The strings and the position live on the heap, so copies of the feed share one position. Each
  // chunk also carries the store as its owner, which keeps its bytes alive after the feed is gone.
  auto store = std::make_shared<std::vector<std::string>>(std::move(pieces));
  auto i = std::make_shared<std::size_t>(0);
  return [store, i, asked]() -> std::optional<ByteChunk> {
    if (*i == store->size()) return std::nullopt;
    if (asked) ++*asked;
    const std::string& s = (*store)[(*i)++];
    return ByteChunk{reinterpret_cast<const Word8*>(s.data()), s.size(), store};
  };
}

struct Header {
  std::uint16_t a;
  std::uint32_t b;
  Int c;
  std::string rest;
};

// Consumes 2 + 4 + 8 + 3 = 17 bytes, in this order.
Header readHeader(Get& in) {
  Header h;
  h.a = in.getWord16be();
  h.b = in.getWord32be();
  h.c = in.getInt64be();
  h.rest = in.getString(3);
  return h;
}

}  // namespace

TEST(Binary, PutWritesBigEndian) {
  std::string bytes = runPut([](Put& p) {
    p.putWord8(0xAB);
    p.putWord16be(0x0102);
    p.putWord32be(0x03040506);
    p.putInt64be(-2);
    p.putFloat32be(1.5f);
    p.putFloat64be(-0.0);
  });
  // The length 27 is 1 + 2 + 4 + 8 + 4 + 8, given explicitly because the literal contains zero
  // bytes.
  EXPECT_EQ(bytes, std::string("\xAB\x01\x02\x03\x04\x05\x06"
                               "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"
                               "\x3F\xC0\x00\x00"
                               "\x80\x00\x00\x00\x00\x00\x00\x00",
                               27));
  Get in(bytes);
  EXPECT_EQ(in.getWord8(), 0xAB);
  EXPECT_EQ(in.getWord16be(), 0x0102);
  EXPECT_EQ(in.getWord32be(), 0x03040506u);
  EXPECT_EQ(in.getInt64be(), -2);
  EXPECT_EQ(in.getFloat32be(), 1.5f);
  // Negative zero equals positive zero under ==, so the sign bit is tested instead.
  EXPECT_TRUE(std::signbit(in.getFloat64be()));
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.bytesRead(), 27);
}

TEST(Binary, SameResultForEverySplitOfTheInput) {
  const std::string bytes("\x00\x01\x00\x00\x01\x00\x80\x00\x00\x00\x00\x00\x00\x07xyzTAIL", 21);
  // The cuts run over every i <= j, so pieces may be empty and a field may span three chunks. An
  // empty chunk must not be taken for the end of input.
  for (std::size_t i = 0; i <= bytes.size(); ++i)
    for (std::size_t j = i; j <= bytes.size(); ++j) {
      Get in(piecesOf({bytes.substr(0, i), bytes.substr(i, j - i), bytes.substr(j)}));
      auto r = runGet(readHeader, in);
      ASSERT_TRUE(r.isRight()) << i << "," << j;
      EXPECT_EQ(r.right().a, 1);
      EXPECT_EQ(r.right().b, 256u);
      EXPECT_EQ(r.right().c, static_cast<Int>(0x8000000000000007ull));
      EXPECT_EQ(r.right().rest, "xyz");
      // The four bytes of TAIL stay unread.
      EXPECT_EQ(in.bytesRead(), 17);
    }
}

TEST(Binary, ShortInputFailsAndChunksAreFetchedOnlyWhenNeeded) {
  const std::string bytes("\x00\x01\x00\x00\x01\x00\x80\x00\x00\x00\x00\x00\x00\x07xyz", 17);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    auto r = runGet(readHeader, bytes.substr(0, n));
    ASSERT_TRUE(r.isLeft());
    EXPECT_EQ(r.left(), "not enough bytes");
  }
  int asked = 0;
  Get in(piecesOf({"ab", "cd", "ef"}, &asked));
  EXPECT_EQ(in.getWord8(), 'a');
  EXPECT_EQ(asked, 1);
  in.skip(2);
  // The skip takes 'b' from the first chunk and 'c' from the second, so "ef" is never requested.
  EXPECT_EQ(asked, 2);
  // A reader's own failure message, and fatal errors that pass through.
  auto own = runGet([](Get& g) -> int { g.fail("bad tag"); }, std::string_view("x"));
  EXPECT_EQ(own.left(), "bad tag");
  EXPECT_THROW(runGet([](Get&) -> int { error("boom"); }, std::string_view("")), FatalError);
  // A huge length in a short input is not allocated up front.
  auto big = runGet([](Get& g) { return g.getString(Int{1} << 40); }, std::string_view("abc"));
  EXPECT_EQ(big.left(), "not enough bytes");
}

namespace {
struct Pt {
  std::uint8_t x;
};
}  // namespace
template <>
struct platform::Binary<Pt> : BinaryDefaults<Pt> {
  static void put(Put& p, const Pt& v) { p.putWord8(v.x); }
  static Pt get(Get& g) { return Pt{g.getWord8()}; }
};

TEST(Binary, DefaultPutListWritesAnEightByteLengthThenTheElements) {
  std::string bytes = runPut([](Put& p) { putList<Pt>(p, std::vector<Pt>{{1}, {2}, {3}}); });
  EXPECT_EQ(bytes, std::string("\0\0\0\0\0\0\0\x03\x01\x02\x03", 11));
  // An empty list still writes its length.
  EXPECT_EQ(runPut([](Put& p) { putList<Pt>(p, std::vector<Pt>{}); }), std::string(8, '\0'));
  // Dropping the eight length bytes leaves 01 02 03, and one get reads the first.
  const std::string elements = bytes.substr(8);
  Get in(elements);
  EXPECT_EQ(get<Pt>(in).x, 1);
}
