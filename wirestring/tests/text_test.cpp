/*
 * Pins the wire form of text and the moment at which bad bytes are reported. Expected bytes are
 * assembled by hand from the helpers, so the encoder is compared with something other than itself.
 * Later cases cut, truncate or corrupt such bytes and check what the strict and chunked readers
 * then do.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Data/Serialize/Text.hpp>

using namespace platform;

namespace {

// Takes ints so that values above 0x7F can be listed without a narrowing error; the cast then
// makes each one a single byte.
std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s += static_cast<char>(b);
  return s;
}

// The count alone, always eight bytes: lengthField(2) is seven zero bytes and then 0x02.
std::string lengthField(std::uint64_t n) {
  return runPut([n](Put& p) { p.putWord64be(n); });
}

// The cut must not exceed s.size(), or substr throws. A cut at either end passes one empty piece.
LazyByteString splitAt(const std::string& s, std::size_t cut) {
  return LazyByteString::fromChunks({ByteString(s.substr(0, cut)), ByteString(s.substr(cut))});
}

}  // namespace

TEST(TextWire, ByteCountThenUtf8Bytes) {
  struct Case {
    Text text;
    std::string wire;
  };
  // The count is of bytes, not characters: U+1F600 is one character but is written with a count of
  // 4.
  for (const Case& c : std::vector<Case>{
           {Text(""), lengthField(0)},
           {Text::singleton(0xE9), lengthField(2) + bytes({0xC3, 0xA9})},
           {Text::singleton(0x1F600), lengthField(4) + bytes({0xF0, 0x9F, 0x98, 0x80})},
           {Text("abc"), lengthField(3) + "abc"},
       }) {
    EXPECT_EQ(serialize::encode(c.text).toString(), c.wire);
    EXPECT_EQ(serialize::encode(LazyText::fromStrict(c.text)).toString(), c.wire);
    auto back = serialize::decode<Text>(ByteString(c.wire));
    ASSERT_TRUE(back.isRight());
    EXPECT_EQ(*back.right(), c.text);
    auto lazyBack = serialize::decode<LazyText>(ByteString(c.wire));
    EXPECT_EQ(lazyBack.right().toStrict(), c.text);
  }
}

TEST(TextWire, ChunkedTextRoundTripsAndReadsFromAnySplit) {
  std::vector<Text> pieces;
  // Indices divisible by 3 (334 of them) give a four-byte character, the other 666 a three-byte
  // piece: 1336 + 1998 = 3334 bytes.
  for (int i = 0; i < 1000; ++i) pieces.push_back(i % 3 ? Text("x\xc3\xa9") : Text::singleton(0x1F600));
  const LazyText many = LazyText::fromChunks(pieces);
  const std::string wire = serialize::encode(many).toString();
  // One count covers the whole text, not one per chunk, so the wire is 8 + 3334 = 3342 bytes.
  EXPECT_EQ(wire.size(), 8u + many.toStrict().sizeBytes());
  auto back = serialize::decodeLazy<LazyText>(LazyByteString::fromStrict(ByteString(wire)));
  EXPECT_EQ(back.right(), many);

  const Text t("h\xc3\xa9llo \xf0\x9f\x98\x80!");
  const std::string w = serialize::encode(t).toString();
  // The wire is 8 + 12 bytes. Cuts below 8 split the count itself, and cut 10 separates the two
  // bytes of the accented letter, so decoding must carry over a chunk boundary.
  for (std::size_t cut = 0; cut <= w.size(); ++cut) {
    EXPECT_EQ(*serialize::decodeLazy<Text>(splitAt(w, cut)).right(), t) << cut;
    EXPECT_EQ(serialize::decodeLazy<LazyText>(splitAt(w, cut)).right().toStrict(), t) << cut;
  }
}

TEST(TextWire, ShortInputFailsWithTheReaderMessage) {
  const std::string w = serialize::encode(Text("hello")).toString();
  // Below 8 bytes the count is incomplete; from 8 to 12 the count says 5 but the payload is short.
  // The full 13 bytes are excluded.
  for (std::size_t n = 0; n < w.size(); ++n) {
    auto s = serialize::decode<Text>(ByteString(w.substr(0, n)));
    ASSERT_TRUE(s.isLeft()) << n;
    EXPECT_EQ(s.left(), "not enough bytes");
    EXPECT_EQ(serialize::decode<LazyText>(ByteString(w.substr(0, n))).left(), "not enough bytes");
  }
  // A count far beyond the input.
  EXPECT_EQ(serialize::decode<LazyText>(ByteString(lengthField(1ull << 62) + "ab")).left(), "not enough bytes");
  // The largest 64-bit count, where adding the header size would wrap round; only failure is
  // required here, not a message.
  EXPECT_TRUE(serialize::decode<Text>(ByteString(lengthField(~0ull))).isLeft());
}

TEST(TextWire, InvalidUtf8) {
  const std::string w = lengthField(1) + bytes({0xFF});
  // Chunked: the read succeeds and consumes the payload; using the text raises the decode error.
  auto r = runGet(
      [](Get& in) {
        LazyText t = serialize::get<LazyText>(in);
        return std::pair<LazyText, Int>(t, in.bytesRead());
      },
      ByteString(w + "tail"));
  ASSERT_TRUE(r.isRight());
  // Eight count bytes plus one payload byte, so "tail" is left unread.
  EXPECT_EQ(r.right().second, 9);
  EXPECT_THROW((void)r.right().first.toStrict(), UnicodeException);
}

TEST(TextWire, InvalidStrictTextFailsOnFirstUseNotOnRead) {
  // A record of a text that is never used and a byte: it reads, and the byte is right after the
  // payload, whatever the payload's bytes.
  for (const std::string& payload : {bytes({0xFF}), bytes({0x80}), bytes({0xC3}), bytes({0xC0, 0xAF}),
                                     bytes({0xED, 0xA0, 0x80}), std::string("ok")}) {
    // The asterisk marks the position after the payload: with three payload bytes it sits at
    // offset 11, and reading anything else means the wrong number of bytes was consumed.
    const std::string w = lengthField(payload.size()) + payload + "*";
    auto r = runGet(
        [](Get& in) {
          (void)serialize::get<Text>(in);
          return in.getWord8();
        },
        ByteString(w));
    ASSERT_TRUE(r.isRight()) << show(payload);
    EXPECT_EQ(r.right(), '*');
  }
  // Using the text raises the decode error, at every use.
  auto bad = serialize::decode<Text>(ByteString(lengthField(1) + bytes({0xFF})));
  ASSERT_TRUE(bad.isRight());
  // The arrow forces the deferred text; the second pass shows that a failed decode leaves no
  // usable value behind.
  for (int use = 0; use < 2; ++use) EXPECT_THROW((void)bad.right()->sizeBytes(), UnicodeException);
}

TEST(TextWire, NextValueStartsAfterThePayload) {
  Put p;
  serialize::put(p, Text("\xc3\xa9t\xc3\xa9"));
  serialize::put(p, LazyText::fromChunks({Text("ab"), Text("c")}));
  p.putWord8(0x2A);
  ByteString all = std::move(p).toByteString();
  auto r = runGet(
      [](Get& in) {
        // The two texts are read in separate statements because function arguments have no fixed
        // evaluation order, and the reads must follow the order of the puts.
        Text a = *serialize::get<Text>(in);
        LazyText b = serialize::get<LazyText>(in);
        return std::tuple<Text, LazyText, Word8>(a, b, in.getWord8());
      },
      all);
  ASSERT_TRUE(r.isRight());
  EXPECT_EQ(std::get<0>(r.right()), Text("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(std::get<1>(r.right()).toString(), "abc");
  EXPECT_EQ(std::get<2>(r.right()), 0x2A);
}
