/*
 * Exercises strict byte strings, lazy chunked ones, the Builder that produces them and writeFile,
 * which consumes them. A ByteString may hold its bytes inline, share a counted buffer or point at
 * static memory, and the first tests check that slicing, copying and comparing behave alike for
 * each. The Builder tests then bound chunk sizes and check that chunks are made on demand.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/bytestring.hpp"
#include "platform/text.hpp"

using namespace platform;

TEST(ByteString, SlicesShareTheBufferAndCheckBounds) {
  // The first text has 11 bytes and fits inline; the second has 33 and needs a buffer.
  for (std::string text : {"hello world", "hello world, and a few more words"}) {
    ByteString b(text);
    ByteString s = b.slice(6, 5);
    EXPECT_EQ(s.view(), "world");
    // Up to 24 bytes are stored inside the object, so a slice of the short text has no buffer to
    // share.
    if (text.size() > 24) {
      EXPECT_EQ(s.data(), b.data() + 6);  // shared
      EXPECT_EQ(s.owner(), b.owner());
    }
    EXPECT_EQ(b.take(5).view(), "hello");
    EXPECT_EQ(b.drop(6).view(), text.substr(6));
    // take and drop clamp a count that is too large, while slice and indexing throw.
    EXPECT_EQ(b.take(99), b);
    EXPECT_TRUE(b.drop(99).empty());
    EXPECT_EQ(s[0], 'w');
    // Offset 7 is in range, but 7 plus the full size runs past the end.
    EXPECT_THROW(b.slice(7, text.size()), FatalError);
    EXPECT_THROW(b.slice(text.size() + 1, 0), FatalError);
    EXPECT_THROW((void)b[text.size()], FatalError);
    // An empty slice exactly at the end is allowed.
    EXPECT_NO_THROW(b.slice(text.size(), 0));
    // Copies and moves keep the bytes, whatever the representation.
    ByteString c = b;
    ByteString m = std::move(c);
    EXPECT_EQ(m.view(), text);
    // A moved-from string can be assigned again, and clearing m afterwards must leave c intact.
    c = m;
    m = ByteString();
    EXPECT_EQ(c.view(), text);
    EXPECT_TRUE(m.empty());
  }
}

TEST(ByteString, StaticBytesAreNeitherCopiedNorOwned) {
  static const Word8 image[] = {1, 2, 3, 0, 255};
  ByteString b = ByteString::unsafeFromStatic(image, sizeof image);
  EXPECT_EQ(b.data(), image);
  // With no owner, nothing keeps the array alive, so it must outlive each view of it; here it is
  // static.
  EXPECT_EQ(b.owner(), nullptr);
  EXPECT_EQ(b.slice(1, 3).data(), image + 1);
  EXPECT_EQ(b.toVector(), (std::vector<Word8>{1, 2, 3, 0, 255}));
}

TEST(ByteString, InlineBytesAreToldApartByTheirCount) {
  static const Word8 image[] = {'a', 'b', 'c'};
  ByteString big = ByteString::copy(std::string(40, 'x'));
  struct Case {
    ByteString b;
    bool inlined;
  };
  for (const Case& c : {Case{ByteString::copy("abc"), true}, Case{ByteString::copy(std::string(24, 'y')), true},
                        Case{ByteString::copy(std::string(25, 'y')), false}, Case{big.take(3), false},
                        Case{ByteString::unsafeFromStatic(image, 3), false}}) {
    if (c.inlined) {
      EXPECT_EQ(c.b.inlineSize(), c.b.size());
      EXPECT_EQ(c.b.inlineBytes(), c.b.data());
    } else {
      // An inlineSize above 24 marks bytes held elsewhere. big.take(3) is such a case: a slice of
      // a shared buffer stays shared even when it would fit inline.
      EXPECT_GT(c.b.inlineSize(), 24u);
    }
  }
}

TEST(ByteString, OrdersLexicographicallyAsUnsignedBytes) {
  auto bs = [](std::string s) { return ByteString(std::move(s)); };
  EXPECT_LT(bs("ab"), bs("abc"));
  EXPECT_LT(bs(""), bs("a"));
  // As signed char 0xFF would be -1 and sort before 'a'.
  EXPECT_LT(bs("a"), bs("\xff"));
  EXPECT_EQ(bs(std::string("a\0b", 3)), ByteString::copy(std::string_view("a\0b", 3)));
  // A trailing zero byte counts towards the value; it is no terminator.
  EXPECT_NE(bs("a"), bs(std::string("a\0", 2)));
}

TEST(ByteString, TextForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"ab\"\\", "\"ab\\\"\\\\\""},
      {std::string("\n\0\x7f", 3), "\"\\n\\x00\\x7f\""},
      {"\xe9", "\"\xc3\xa9\""},  // the byte 0xE9 is the character U+00E9
      {"\x85", "\"\xc2\x85\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(show(ByteString(in)), out) << out;
  EXPECT_EQ(show(LazyByteString::fromChunks({ByteString(std::string("a")), ByteString(std::string("\n"))})),
            "\"a\\n\"");
}

TEST(LazyByteString, EqualityIgnoresChunkBoundariesAndEmptyChunks) {
  auto lbs = [](std::vector<std::string> cs) {
    std::vector<ByteString> v;
    for (auto& c : cs) v.emplace_back(c);
    return LazyByteString::fromChunks(v);
  };
  LazyByteString a = lbs({"ab", "", "cd"});
  LazyByteString b = lbs({"a", "bcd"});
  EXPECT_EQ(a, b);
  EXPECT_EQ(length(a.chunks()), 2);  // the empty chunk is dropped
  // Compares "abc" with "abd", although the first chunk on the left ends before the difference.
  EXPECT_LT(lbs({"ab", "c"}), lbs({"abd"}));
  EXPECT_LT(lbs({"ab"}), lbs({"a", "bc"}));
  EXPECT_EQ(a.toStrict().view(), "abcd");
  EXPECT_EQ(a.length(), 4u);
  EXPECT_TRUE(lbs({"", ""}).null());
  EXPECT_EQ(append(a, b).toString(), "abcdabcd");
}

TEST(Builder, ChunksAreBoundedAndConcatenateToTheInput) {
  std::string expect;
  Builder b;
  for (int i = 0; i < 2000; ++i) {
    // Lengths cycle through 0 to 96, so empty pieces occur and must not become empty chunks.
    std::string piece(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
    expect += piece;
    b += Builder::string(piece);
    if (i % 500 == 0) {
      // Far longer than the 8 and 1000 byte limits below, so one appended string has to be split
      // over many chunks.
      std::string big(100000, 'Z');
      expect += big;
      b += Builder::byteString(ByteString(big));
    }
  }
  b += Builder::word8(7) + Builder::word64BE(0x0102030405060708ULL);
  expect += std::string("\x07\x01\x02\x03\x04\x05\x06\x07\x08", 9);
  // One builder is run at several sizes, so running it must not use it up.
  for (std::size_t size : {std::size_t(8), std::size_t(1000), defaultChunkSize}) {
    LazyByteString out = b.toLazyByteString(size);
    std::size_t total = 0;
    for (const ByteString& c : out.chunks()) {
      EXPECT_LE(c.size(), size);
      EXPECT_FALSE(c.empty());
      total += c.size();
    }
    EXPECT_EQ(total, expect.size());
    EXPECT_EQ(out.toString(), expect);
  }
  EXPECT_EQ(b.toStrict().toString(), expect);
}

TEST(Builder, ProducesChunksOnDemand) {
  // Appends to out until it holds limit bytes and returns true once its supply is exhausted. n
  // counts the bytes made so far, which shows when the work happens.
  struct Counting final : detail::ChunkSource {
    explicit Counting(int* n) : n(n) {}
    bool fill(std::string& out, std::size_t limit) override {
      while (out.size() < limit) {
        if (left == 0) return true;
        out += 'x';
        --left;
        ++*n;
      }
      return left == 0;
    }
    int* n;
    int left = 100000;
  };
  int produced = 0;
  // The factory gives each run of the builder a source of its own.
  Builder b = Builder::source([&] { return std::make_unique<Counting>(&produced); });
  LazyByteString out = b.toLazyByteString(1000);
  EXPECT_EQ(produced, 0);
  // Asking for the head forces the first chunk; length below forces the rest.
  EXPECT_EQ(out.chunks().head().size(), 1000u);
  EXPECT_LE(produced, 1000);
  EXPECT_EQ(out.length(), 100000u);
  EXPECT_EQ(produced, 100000);
}

TEST(WriteFile, WritesEveryChunk) {
  std::string path = ::testing::TempDir() + "bytes_write_test.bin";
  std::string expect;
  Builder b;
  for (int i = 0; i < 10000; ++i) {
    std::string s = std::to_string(i) + ",";
    expect += s;
    b += Builder::string(s);
  }
  // The text is 48890 bytes long, so at this limit the file is written from at least 489 chunks.
  writeFile(path, b.toLazyByteString(100));
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), expect);
  std::remove(path.c_str());
  // Opening the file fails even though there is nothing to write.
  EXPECT_THROW(writeFile("/nonexistent-dir/x", LazyByteString()), IOError);
}
