/*
 * Checks the wire form of byte strings, an 8-byte big-endian length followed by the bytes, in both
 * directions. Strict and lazy values share that form, and input that is cut short or has a
 * negative length must give an error message in the left side of the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/serialize.hpp"

using namespace platform;

TEST(Serialize, ByteStringsAreLengthThenBytes) {
  // The explicit size 8 keeps the zero bytes, which would otherwise end the string at once.
  const std::string wire = std::string("\0\0\0\0\0\0\0\x03", 8) + "abc";
  EXPECT_EQ(serialize::encode(ByteString(std::string("abc"))).toString(), wire);
  EXPECT_EQ(serialize::encode(LazyByteString::fromChunks({ByteString(std::string("a")), ByteString(std::string("bc"))}))
                .toString(),
            wire);
  EXPECT_EQ(serialize::encode(ByteString()).toString(), std::string(8, '\0'));

  // Strict: a slice of the input, not a copy.
  ByteString in(wire + std::string(40, 'r'));
  auto s = serialize::decode<ByteString>(in);
  ASSERT_TRUE(s.isRight());
  EXPECT_EQ(s.right().toString(), "abc");
  EXPECT_EQ(s.right().data(), in.data() + 8);

  // Chunked, from input split at every position.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    // Cuts 0 to 8 fall in or at the edge of the length, later ones in the bytes.
    LazyByteString split = LazyByteString::fromChunks({ByteString(wire.substr(0, cut)), ByteString(wire.substr(cut))});
    EXPECT_EQ(serialize::decodeLazy<LazyByteString>(split).right().toString(), "abc") << cut;
    EXPECT_EQ(serialize::decodeLazy<ByteString>(split).right().toString(), "abc") << cut;
  }
}

TEST(Serialize, ShortOrNegativeLengthsFail) {
  const std::string wire = std::string("\0\0\0\0\0\0\0\x03", 8) + "abc";
  for (std::size_t n = 0; n < wire.size(); ++n)
    EXPECT_EQ(serialize::decode<ByteString>(ByteString(wire.substr(0, n))).left(), "not enough bytes") << n;
  // Read as a signed 64-bit number, these bytes are -2.
  const std::string negative("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8);
  EXPECT_EQ(serialize::decode<LazyByteString>(ByteString(negative)).left(), "negative byte-string length: -2");
}
