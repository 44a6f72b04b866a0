/*
 * Tests encoding and decoding through the public IDX functions, first on lazy byte strings in
 * memory, then on files, and last the views that cut decoded data into items and pair them with
 * labels. The in-memory tests cut, shorten and lengthen encoded bytes to show that the result
 * depends on the content and not on how it arrives in chunks. The file test runs several writes
 * over one path and compares the raw bytes on disk with the in-memory encoding.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include "chunked_input.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Data/IDX.hpp>
#include <platform/error.hpp>
#include <platform/show.hpp>

using namespace Data::IDX;
using platform::ByteString;

namespace {

// Appends one byte at a time, so zero bytes are kept, and the cast lets values above 127 such as
// 0xFF be given as plain ints.
std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s += static_cast<char>(b);
  return s;
}

LazyByteString lazy(const std::string& s) { return LazyByteString::fromStrict(ByteString(s)); }

using test_support::splitAt;

// Listing the directory opens a descriptor of its own, which is counted too, so only the
// comparison of two calls means anything, not the number itself.
int openFds() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
  return n;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// file() only forms a path. The Files test relies on that when it asks for a name that must not
// exist.
struct TempDir : test_support::ScratchDir {
  TempDir() : ScratchDir("gridpack") {}
  std::string file(const char* name) const { return *this / name; }
};

IntVector iv(std::initializer_list<Int> xs) { return IntVector(xs); }

// The values include both ends of the signed 16-bit range, and 255, whose two bytes differ, so a
// mistake in sign or byte order changes the result.
const IDXData sample = IDXInts(IDXShort, iv({3, 2}), iv({-32768, -1, 0, 1, 255, 32767}));

}  // namespace

TEST(IDXCodec, DecodesFromAnySplitOfTheInput) {
  const std::string enc = encodeIDX(sample).toString();
  // Four leading bytes, two sizes of 4 bytes and six values of 2 bytes: 24 in all.
  ASSERT_EQ(enc.size(), 4u + 8u + 12u);
  // With 24 bytes there are 25 + 24 + ... + 1 = 325 pairs of cuts, among them cuts inside a size
  // and inside an element.
  for (std::size_t i = 0; i <= enc.size(); ++i)
    for (std::size_t j = i; j <= enc.size(); ++j) {
      Maybe<IDXData> d = decodeIDX(splitAt(enc, {i, j}));
      ASSERT_TRUE(d.has_value()) << i << "," << j;
      ASSERT_EQ(*d, sample) << i << "," << j;
    }
  // One byte per chunk, also for the labels reader.
  std::vector<std::size_t> everyByte;
  // Cuts at 0 and at the end would separate nothing, so 23 cuts give 24 chunks of one byte.
  for (std::size_t i = 1; i < enc.size(); ++i) everyByte.push_back(i);
  EXPECT_EQ(decodeIDX(splitAt(enc, everyByte)), sample);
  const std::string lab = encodeIDXLabels(IDXLabels{iv({3, 1, 4, 1, 5})}).toString();
  for (std::size_t i = 0; i <= lab.size(); ++i) {
    auto l = decodeIDXLabels(splitAt(lab, {i}));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->labels, iv({3, 1, 4, 1, 5}));
  }
}

TEST(IDXCodec, BadOrShortInputGivesNothing) {
  EXPECT_FALSE(decodeIDX(LazyByteString()).has_value());
  // Seven bytes, one short of the label count's last byte.
  EXPECT_FALSE(decodeIDXLabels(lazy(bytes({0, 0, 8, 1, 0, 0, 0}))).has_value());
  // 0x0A names no element type; the rest of the input is complete, so the type alone causes the
  // failure.
  EXPECT_FALSE(decodeIDX(lazy(bytes({0, 0, 0x0A, 1, 0, 0, 0, 1, 1}))).has_value());
  const std::string enc = encodeIDX(sample).toString();
  for (std::size_t n = 0; n < enc.size(); ++n) EXPECT_FALSE(decodeIDX(lazy(enc.substr(0, n))).has_value()) << n;
  // Trailing bytes are ignored.
  EXPECT_EQ(decodeIDX(lazy(enc + std::string(100, '\x5A'))), sample);
  // Headers that promise far more than the input holds: Nothing, without allocating for it.
  EXPECT_FALSE(decodeIDX(lazy(bytes({0, 0, 0x0E, 3, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 9, 1})))
                   .has_value());
  EXPECT_FALSE(decodeIDXLabels(lazy(bytes({0, 0, 8, 1, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2}))).has_value());
}

TEST(IDXCodec, RoundTripsAndCrossReading) {
  // Integer values must fit their element type here, hence the % 256, because the writer keeps
  // only the low bits. {2, 0} has no elements, while an empty dimension list means exactly one.
  const std::vector<IDXData> values = {
      sample,
      IDXInts(IDXUnsignedByte, iv({70000}), IntVector::generate(70000, [](Int i) { return (i * 31) % 256; })),
      IDXInts(IDXSignedByte, iv({2, 0}), iv({})),
      IDXInts(IDXInt, iv({}), iv({-7})),
      IDXDoubles(IDXDouble, iv({5000}), DoubleVector::generate(5000, [](Int i) { return i / 3.0 - 100; })),
  };
  for (const IDXData& d : values) EXPECT_EQ(decodeIDX(encodeIDX(d)), d);
  // Floats come back as the nearest single-precision values.
  const IDXData f = IDXDoubles(IDXFloat, iv({2}), DoubleVector{0.1, 1.5});
  EXPECT_EQ(decodeIDX(encodeIDX(f)), IDXDoubles(IDXFloat, iv({2}), DoubleVector{static_cast<double>(0.1f), 1.5}));

  const IDXLabels labels{IntVector::generate(1234, [](Int i) { return i % 256; })};
  auto back = decodeIDXLabels(encodeIDXLabels(labels));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->labels, labels.labels);
  // A labels file is also a one-dimensional file of unsigned bytes, so each reader accepts what
  // the other writer produced.
  EXPECT_EQ(decodeIDX(encodeIDXLabels(IDXLabels{iv({1, 2})})), IDXInts(IDXUnsignedByte, iv({2}), iv({1, 2})));
  auto asLabels = decodeIDXLabels(encodeIDX(IDXInts(IDXUnsignedByte, iv({3}), iv({7, 8, 9}))));
  EXPECT_EQ(asLabels->labels, iv({7, 8, 9}));
}

TEST(IDXCodec, EncodingIsProducedOnDemand) {
  // Most of these values do not fit in a byte, which is harmless because only the chunk sizes are
  // checked.
  const IDXData big = IDXInts(IDXUnsignedByte, iv({100000}), IntVector::generate(100000, [](Int i) { return i; }));
  LazyByteString enc = encodeIDX(big);
  std::size_t chunks = 0, total = 0;
  for (const ByteString& c : enc.chunks()) {
    ++chunks;
    total += c.size();
    EXPECT_LE(c.size(), 64u * 1024);
  }
  // Two chunks of 65536 bytes could hold all 100008, so more than two shows that the output comes
  // in smaller parts.
  EXPECT_GT(chunks, 2u);
  EXPECT_EQ(total, 8u + 100000u);

  // The writer's fatal error comes when the part holding the first value is produced.
  LazyByteString bad = encodeIDX(IDXInts(IDXFloat, iv({1}), iv({1})));
  // The header is a chunk of its own and can be read without producing the one after it, where the
  // mismatched value fails.
  const platform::List<ByteString>& cs = bad.chunks();
  EXPECT_EQ(cs.head().toString(), bytes({0, 0, 0x0D, 1, 0, 0, 0, 1}));
  try {
    (void)cs.tail().head();
    ADD_FAILURE() << "no fatal error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "IDX.putIntegral IDXFloat");
  }
}

TEST(IDXCodec, Files) {
  TempDir dir;
  const std::string path = dir.file("a.idx");
  // Taken before the first file operation and compared at the end, so a descriptor left open by a
  // failing call shows up as well.
  const int fds = openFds();

  EXPECT_THROW(decodeIDXFile(dir.file("missing")), platform::IOError);
  try {
    (void)decodeIDXLabelsFile(dir.file("missing"));
  } catch (const platform::IOError& e) {
    EXPECT_TRUE(e.isDoesNotExist());
  }
  EXPECT_THROW(encodeIDXFile(sample, dir.file("no/such/dir.idx")), platform::IOError);

  { std::ofstream(path, std::ios::binary); }
  // An empty file opens and reads normally; it is bad content, so the result is Nothing and not an
  // IOError.
  EXPECT_FALSE(decodeIDXFile(path).has_value());

  // Over a longer file: exactly the new encoding afterwards.
  { std::ofstream(path, std::ios::binary) << std::string(1000, 'x'); }
  // Decoding alone would not reveal leftovers of the 1000 old bytes, since trailing input is
  // ignored, so the raw file is compared too.
  encodeIDXFile(sample, path);
  EXPECT_EQ(readFile(path), encodeIDX(sample).toString());
  EXPECT_EQ(decodeIDXFile(path), sample);

  const IDXLabels labels{iv({9, 8, 7})};
  encodeIDXLabelsFile(labels, path);
  EXPECT_EQ(readFile(path), bytes({0, 0, 8, 1, 0, 0, 0, 3, 9, 8, 7}));
  EXPECT_EQ(decodeIDXLabelsFile(path)->labels, labels.labels);

  // The writer's fatal error reaches the caller; the file holds the header and is closed.
  try {
    // Real values under an integer element type: the header can be written, but the first value
    // cannot.
    encodeIDXFile(IDXDoubles(IDXInt, iv({1}), DoubleVector{1.0}), path);
    ADD_FAILURE() << "no fatal error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "src/Data/IDX/Internal:(242,1)-(243,71)|function putReal");
  }
  EXPECT_EQ(readFile(path), bytes({0, 0, 0x0C, 1, 0, 0, 0, 1}));
  EXPECT_EQ(openFds(), fds);
}

TEST(IDXViews, PartitionedAndLabelled) {
  // Three items of 2 x 2 = 4 values each, cut from the twelve values in order.
  const IDXData d = IDXInts(IDXUnsignedByte, iv({3, 2, 2}), IntVector::generate(12, [](Int i) { return i; }));
  EXPECT_EQ(platform::show(partitionedIntData(d)), "[[0,1,2,3],[4,5,6,7],[8,9,10,11]]");
  EXPECT_EQ(platform::show(partitionedDoubleData(d)), "[[0.0,1.0,2.0,3.0],[4.0,5.0,6.0,7.0],[8.0,9.0,10.0,11.0]]");

  auto pairs = labeledIntData(IDXLabels{iv({7, 8, 9})}, d);
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(platform::show(*pairs), "[(7,[0,1,2,3]),(8,[4,5,6,7]),(9,[8,9,10,11])]");
  // The number of labels must equal the first dimension, here 3.
  EXPECT_FALSE(labeledIntData(IDXLabels{iv({7, 8})}, d).has_value());
  auto reals = labeledDoubleData(IDXLabels{iv({1, 2, 3})}, d);
  EXPECT_EQ(platform::show(platform::index(*reals, 2)), "(3,[8.0,9.0,10.0,11.0])");

  const IDXData empty = IDXInts(IDXUnsignedByte, iv({0, 5}), iv({}));
  // No labels for no items is a match, so the result is an empty list and not Nothing.
  EXPECT_EQ(platform::length(*labeledIntData(IDXLabels{iv({})}, empty)), 0);
  EXPECT_FALSE(labeledIntData(IDXLabels{iv({1})}, empty).has_value());
  EXPECT_FALSE(labeledDoubleData(IDXLabels{iv({1})}, IDXInts(IDXInt, iv({-2, 3}), iv({}))).has_value());

  // Without dimensions there is no first size to compare the labels with, and the call itself
  // raises the error.
  try {
    (void)labeledIntData(IDXLabels{iv({})}, IDXInts(IDXInt, iv({}), iv({1})));
    ADD_FAILURE() << "no fatal error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "labeledIntData: index 0 is out of range for length 0");
  }
  // Counting the items computes none: an item that does not fit fails only when used.
  auto partial = labeledIntData(IDXLabels{iv({1, 2})}, IDXInts(IDXInt, iv({2, 3}), iv({1, 2, 3})));
  // Two labels match the first size of 2, so the list exists although item 1 would need values 3
  // to 5 and only 0 to 2 are there.
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->head().second, iv({1, 2, 3}));
  EXPECT_THROW((void)platform::index(*partial, 1), platform::FatalError);
}
