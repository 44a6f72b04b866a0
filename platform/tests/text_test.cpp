/*
 * Checks UTF-8 decoding and encoding, lazy text and the text builder on inputs written as raw
 * bytes. Strict decoding fails at once, while chunked decoding throws only when the bad chunk is
 * used. Builder output is joined again and compared with a plain string grown alongside it.
 */
#include <gtest/gtest.h>

#include "chunked_input.hpp"

#include "platform/text.hpp"

using namespace platform;

namespace {

ByteString bytes(std::string s) { return ByteString(std::move(s)); }

using test_support::splitAt;

}  // namespace

TEST(Utf8, StrictDecoderRejectsEveryIllFormedSequence) {
  // The offset is that of the first byte of the bad sequence, not of the byte that exposes it: for
  // 12345678\xc3( it is 8, the lead byte, though the mismatch is at 9.
  const std::vector<std::pair<std::string, std::size_t>> bad = {
      {"\xff", 0},              // never valid
      {"ab\x80", 2},            // stray continuation byte
      {"a\xc3", 1},             // truncated
      {"\xe2\x82", 0},          // truncated three-byte form
      {"\xc0\xaf", 0},          // overlong
      {"\xe0\x80\xaf", 0},      // overlong
      {"\xed\xa0\x80", 0},      // encoded surrogate
      {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
      {"12345678\xc3(", 8},     // bad continuation after an ASCII run
  };
  for (const auto& [in, off] : bad) {
    EXPECT_FALSE(decodeUtf8Maybe(bytes(in)).has_value()) << in;
    auto e = decodeUtf8Either(bytes(in));
    ASSERT_TRUE(e.isLeft());
    EXPECT_EQ(e.left().offset(), off);
    EXPECT_THROW(decodeUtf8(bytes(in)), UnicodeException);
    EXPECT_THROW(Text{in}, UnicodeException);
  }
  try {
    decodeUtf8(bytes("ok\xff"));
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Cannot decode byte '\\xff': invalid UTF-8 at byte offset 2");
  }
}

TEST(Utf8, RoundTripsWellFormedText) {
  std::string s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf";  // a é € 😀 U+FFFF
  Text t = decodeUtf8(bytes(s));
  EXPECT_EQ(t.length(), 5u);
  EXPECT_EQ(t.toChars(), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600, 0xFFFF}));
  EXPECT_EQ(encodeUtf8(t).view(), s);
  EXPECT_EQ(Text::fromChars(t.toChars()), t);
  EXPECT_EQ(Text::singleton(0x1F600).sizeBytes(), 4u);
  EXPECT_EQ(show(t), "\"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\"");
  // In UTF-16 the surrogate 0xD83D would sort U+1F600 before U+FFFF; UTF-8 bytes compared as
  // unsigned values, 0xEF against 0xF0, keep code-point order.
  EXPECT_LT(Text("\xef\xbf\xbf"), Text("\xf0\x9f\x98\x80"));  // code-point order
}

TEST(Utf8, ChunkedDecodingJoinsCharactersSplitAtAnyPosition) {
  std::string s = "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80y";
  for (std::size_t i = 0; i <= s.size(); ++i)
    for (std::size_t j = i; j <= s.size(); ++j) {
      LazyText t = decodeUtf8(splitAt(s, {i, j}));
      EXPECT_EQ(t.toString(), s);
      for (const Text& c : t.chunks()) EXPECT_FALSE(c.empty());
    }
}

TEST(Utf8, ChunkedDecodingFailsWhenTheBadChunkIsUsed) {
  // The literal is in two parts because b, a and d are hex digits and would otherwise be read into
  // the \x9f escape.
  LazyText t =
      decodeUtf8(splitAt("good\xf0\x9f"
                         "bad",
                         {4}));
  EXPECT_EQ(t.chunks().head().view(), "good");
  // Asking whether the tail is empty needs the second chunk decoded, and there b follows \xf0\x9f
  // where a continuation byte is required.
  EXPECT_THROW(t.chunks().tail().null(), UnicodeException);
  try {
    decodeUtf8(splitAt("abc\xe2\x82", {4})).toString();
    FAIL();
  } catch (const UnicodeException& e) {
    EXPECT_EQ(e.offset(), 3u);  // the truncated character at the end
  }
}

TEST(TextBuilder, ChunksEndOnCharacterBoundaries) {
  TextBuilder b;
  std::string expect;
  for (int i = 0; i < 3000; ++i) {
    Text t = i % 3 == 0 ? Text("\xf0\x9f\x98\x80") : i % 3 == 1 ? Text("\xc3\xa9") : Text("z");
    b += TextBuilder::fromText(t);
    expect += t.view();
  }
  b += TextBuilder::singleton(0x20AC) + TextBuilder::fromString("end");
  expect +=
      "\xe2\x82\xac"
      "end";
  // The pattern repeats after 4 + 2 + 1 = 7 bytes, so a limit can fall inside a character, and the
  // chunk must then end short of it. The whole is 7006 bytes, so even 4093 needs more than one
  // chunk.
  for (std::size_t size : {std::size_t(8), std::size_t(9), std::size_t(10), std::size_t(4093)}) {
    LazyText out = b.toLazyText(size);
    for (const Text& c : out.chunks()) {
      EXPECT_LE(c.sizeBytes(), size);
      EXPECT_EQ(utf8InvalidOffset(c.view()), std::string_view::npos);
    }
    EXPECT_EQ(out.toString(), expect);
    EXPECT_EQ(encodeUtf8(out).toString(), expect);
  }
  EXPECT_EQ(b.toStrictText().view(), expect);
  EXPECT_EQ(b.utf8().toStrict().view(), expect);
  EXPECT_THROW(TextBuilder::fromString("\xff"), UnicodeException);
}

TEST(LazyText, ComparesByContent) {
  // Neither the chunk boundaries nor the empty chunk may affect comparison, length or show.
  LazyText a = LazyText::fromChunks({Text("ab"), Text(""), Text("c")});
  LazyText b = LazyText::fromStrict(Text("abc"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.length(), 3u);
  EXPECT_LT(a, LazyText::fromStrict(Text("abd")));
  EXPECT_EQ(a.toStrict(), Text("abc"));
  EXPECT_EQ(show(a), "\"abc\"");
}
