/*
 * Tests the reading and writing functions beneath the IDX codec against literal bytes, and then
 * the equality, text form and item views of the data values. Reading tests compare a parsed value,
 * or the exact failure message, with the expected one; writing tests compare the bytes produced,
 * and the round trips join the two. Content is read in chunks with the remainder first, so several
 * tests use counts at and around multiples of 500. Fatal errors are caught and handed back as
 * values, which lets a test look at both message and call site.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Data/IDX/Internal.hpp>
#include <platform/error.hpp>
#include <platform/show.hpp>

using namespace Data::IDX::Internal;
using platform::FatalError;

namespace {

std::string bytes(std::initializer_list<int> bs) {
  std::string s;
  for (int b : bs) s += static_cast<char>(b);
  return s;
}

// Left holds the reader's message and Right the value. Input after the value is not an error.
platform::Either<std::string, IDXData> readData(const std::string& s) {
  return platform::runGet(getIDXData, std::string_view(s));
}

std::string writeData(const IDXData& d) {
  return platform::runPut([&](Put& p) { platform::put(p, d); });
}

// The fatal error's message raised by f, or "" when none is raised.
template <class F>
FatalError fatalOf(F f) {
  // Only FatalError is caught; an exception of another type passes through and fails the test by
  // itself.
  try {
    f();
  } catch (const FatalError& e) {
    return e;
  }
  // Records the failure without stopping, so the caller's check of the message still runs, on an
  // error with an empty message.
  ADD_FAILURE() << "no fatal error";
  return FatalError("");
}

IntVector iv(std::initializer_list<Int> xs) { return IntVector(xs); }

}  // namespace

// ---- reading ---------------------------------------------------------------------------------

TEST(IDXRead, ElementTypesAndSignExtension) {
  // The expected value is given as text, which covers the constructor, element type, dimensions
  // and values in one comparison.
  struct Case {
    std::string in;
    std::string shown;
  };
  // The third byte is the element type and the fourth the number of dimensions, while the first
  // two may hold anything, as the second case shows. FF 80 reads as -1, -128 or as 255, 128
  // depending on the type. The order matters: a check after the loop picks the zero-size case by
  // its index.
  const std::vector<Case> cases = {
      {bytes({0, 0, 8, 1, 0, 0, 0, 3, 0x0A, 0x0B, 0x0C}), "IDXInts IDXUnsignedByte [3] [10,11,12]"},
      {bytes({0x12, 0x34, 8, 1, 0, 0, 0, 3, 0x0A, 0x0B, 0x0C}), "IDXInts IDXUnsignedByte [3] [10,11,12]"},
      {bytes({0, 0, 9, 1, 0, 0, 0, 2, 0xFF, 0x80}), "IDXInts IDXSignedByte [2] [-1,-128]"},
      {bytes({0, 0, 8, 1, 0, 0, 0, 2, 0xFF, 0x80}), "IDXInts IDXUnsignedByte [2] [255,128]"},
      {bytes({0, 0, 0x0B, 1, 0, 0, 0, 1, 0x80, 0x00}), "IDXInts IDXShort [1] [-32768]"},
      {bytes({0, 0, 0x0C, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFE}), "IDXInts IDXInt [1] [-2]"},
      {bytes({0, 0, 0x0D, 1, 0, 0, 0, 1, 0x3F, 0xC0, 0, 0}), "IDXDoubles IDXFloat [1] [1.5]"},
      {bytes({0, 0, 0x0E, 1, 0, 0, 0, 1, 0xC0, 0x04, 0, 0, 0, 0, 0, 0}), "IDXDoubles IDXDouble [1] [-2.5]"},
      // No dimensions: one element.
      {bytes({0, 0, 0x0C, 0, 0, 0, 1, 0}), "IDXInts IDXInt [] [256]"},
      // A zero size reads no element; the byte after it is left alone.
      {bytes({0, 0, 8, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0x77}), "IDXInts IDXUnsignedByte [4,0] []"},
      // A negative product reads nothing; FF FF FF FF is -1.
      {bytes({0, 0, 8, 2, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}), "IDXInts IDXUnsignedByte [2,-1] []"},
  };
  for (const Case& c : cases) {
    auto r = readData(c.in);
    // The message after << is evaluated only when the assertion fails, so left() is not called on
    // a successful result.
    ASSERT_TRUE(r.isRight()) << c.shown << ": " << r.left();
    EXPECT_EQ(platform::show(r.right()), c.shown);
  }
  // Nothing after the value is read.
  platform::Get in(std::string_view(cases[9].in));
  (void)getIDXData(in);
  // That input has 13 bytes: 4 leading bytes and two sizes of 4 bytes are consumed, and the 0x77
  // remains.
  EXPECT_EQ(in.bytesRead(), 12);
}

TEST(IDXRead, FailuresCarryTheReaderMessages) {
  // The input is complete apart from the type code. The message shows the code in decimal and
  // unsigned, so 0xFF appears as 255.
  for (int code : {0x0A, 0x0F, 0x00, 0xFF}) {
    auto r = readData(bytes({0, 0, code, 1, 0, 0, 0, 1, 5}));
    ASSERT_TRUE(r.isLeft());
    EXPECT_EQ(r.left(), "Unrecognized IDX content type: " + std::to_string(code));
  }
  // A 1 x 2 array of 16-bit values takes 4 + 8 + 4 = 16 bytes. The prefixes of 0 to 15 bytes end
  // in each part of it, and all must give the same message.
  const std::string whole = bytes({0, 0, 0x0B, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0x12, 0x34, 0x56, 0x78});
  for (std::size_t n = 0; n < whole.size(); ++n) {
    auto r = readData(whole.substr(0, n));
    ASSERT_TRUE(r.isLeft()) << n;
    EXPECT_EQ(r.left(), "not enough bytes");
  }
  EXPECT_TRUE(readData(whole).isRight());
  // A header promising 2^31-1 elements in a short input fails after reading what is there.
  auto huge = readData(bytes({0, 0, 0x0E, 1, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
  EXPECT_EQ(huge.left(), "not enough bytes");
}

TEST(IDXRead, ChunkedContentKeepsFileOrder) {
  // The counts lie just below, at and above multiples of 500, where a chunk boundary could lose or
  // swap elements.
  for (Int n : {Int{499}, Int{500}, Int{501}, Int{1000}, Int{1001}, Int{1234}}) {
    // The count goes into the last two bytes of the size: 1234 becomes 4 and 210, as 4 * 256 + 210
    // = 1234.
    std::string in = bytes({0, 0, 0x0B, 1, 0, 0, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
    // Element i has the value i, so a chunk in the wrong place is found at its first element.
    for (Int i = 0; i < n; ++i) in += bytes({static_cast<int>((i >> 8) & 0xFF), static_cast<int>(i & 0xFF)});
    auto r = readData(in);
    ASSERT_TRUE(r.isRight());
    const IntVector& v = *r.right().intValues();
    ASSERT_EQ(v.size(), n);
    for (Int i = 0; i < n; ++i) ASSERT_EQ(v[i], i) << n;
  }
}

TEST(IDXRead, ElementChunksReserveOnlyWhatTheInputHolds) {
  // Counts far beyond three bytes of input fail as a short input does.
  for (Int c : {Int{2}, Int{1} << 36, Int{1} << 60, std::numeric_limits<Int>::max()}) {
    // Three bytes hold one 16-bit element and a half, so even a count of 2 fails.
    EXPECT_EQ(platform::runGet(elementChunks<Int>(getInt16)(c), std::string_view("\x01\x02\x03")).left(),
              "not enough bytes")
        << c;
    // 2^60 elements of 8 bytes would be 2^63 bytes, beyond a signed 64-bit number, so the count
    // cannot simply be multiplied out and reserved.
    EXPECT_EQ(platform::runGet(elementChunks<double>(getDouble)(c), std::string_view("\x01\x02\x03")).left(),
              "not enough bytes")
        << c;
  }
  // Elements that straddle the chunks of a chunked input are read whole, in order.
  std::string all;
  for (int i = 0; i < 1000; ++i) all += bytes({i >> 8, i & 0xFF});
  std::vector<platform::ByteString> pieces;
  // Seven is odd, so elements get split: element 3 occupies bytes 6 and 7, the last of the first
  // piece and the first of the second.
  for (std::size_t at = 0; at < all.size(); at += 7) pieces.emplace_back(all.substr(at, 7));
  auto r = platform::runGet(elementChunks<Int>(getInt16)(1000), platform::LazyByteString::fromChunks(pieces));
  ASSERT_TRUE(r.isRight());
  ASSERT_EQ(r.right().size(), 1000);
  for (Int i = 0; i < 1000; ++i) ASSERT_EQ(r.right()[i], i);
}

TEST(IDXRead, ReadContentCallsTheChunkReaderInOrder) {
  // A chunk reader that reports the counts it is asked for and tags each chunk.
  std::vector<Int> asked;
  auto chunkReader = [&asked](Int c) {
    // The count is recorded when the reader for a chunk is made, not when it runs.
    asked.push_back(c);
    // k is copied at that moment and starts at 1, so each element carries the number of the
    // request that produced it.
    return [c, k = asked.size()](platform::Get& in) {
      // Takes one input byte per element; a negative count must not move the position.
      in.skip(c > 0 ? c : 0);
      return IntVector::generate(c, [k](Int) { return static_cast<Int>(k); });
    };
  };
  std::string input(2000, 'x');
  auto r = platform::runGet(readContent(chunkReader, 500, 1234), std::string_view(input));
  // 1234 = 234 + 2 * 500, and the remainder is asked for first.
  EXPECT_EQ(asked, (std::vector<Int>{234, 500, 500}));
  ASSERT_EQ(r.right().size(), 1234);
  // Positions 233 and 234 are the two sides of the first boundary, so the chunks are joined in the
  // order they were requested.
  EXPECT_EQ(r.right()[233], 1);
  EXPECT_EQ(r.right()[234], 2);
  EXPECT_EQ(r.right()[1233], 3);
  asked.clear();
  (void)platform::runGet(readContent(chunkReader, 500, 1000), std::string_view(input));
  // An exact multiple still begins with a request for the remainder, here 0.
  EXPECT_EQ(asked, (std::vector<Int>{0, 500, 500}));
  asked.clear();
  (void)platform::runGet(readContent(chunkReader, 500, -7), std::string_view(input));
  // A negative count contains no full chunk, so a single request goes out with the sign kept.
  EXPECT_EQ(asked, (std::vector<Int>{-7}));
  EXPECT_EQ(fatalOf([&] { (void)platform::runGet(readContent(chunkReader, 0, 3), std::string_view(input)); }).message(),
            "divide by zero");
}

TEST(IDXRead, Labels) {
  struct Case {
    std::string in;
    std::vector<Int> labels;
  };
  // The labels reader does not check the first four bytes, as the second case shows. A count of FF
  // FF FF FF is -1 and gives no labels, just as 0 does.
  for (const Case& c : std::vector<Case>{
           {bytes({0, 0, 8, 1, 0, 0, 0, 3, 5, 0, 9}), {5, 0, 9}},
           {bytes({0x12, 0x34, 0x56, 0x78, 0, 0, 0, 3, 5, 0, 9}), {5, 0, 9}},
           {bytes({0, 0, 8, 1, 0, 0, 0, 0}), {}},
           {bytes({0, 0, 8, 1, 0xFF, 0xFF, 0xFF, 0xFF}), {}},
       }) {
    auto r = platform::runGet(getIDXLabels, std::string_view(c.in));
    ASSERT_TRUE(r.isRight());
    EXPECT_EQ(r.right().labels.toStdVector(), c.labels);
  }
  // Four labels are claimed and three are present.
  auto shortInput = platform::runGet(getIDXLabels, std::string_view(bytes({0, 0, 8, 1, 0, 0, 0, 4, 5, 0, 9})));
  EXPECT_EQ(shortInput.left(), "not enough bytes");
}

// ---- writing ---------------------------------------------------------------------------------

TEST(IDXWrite, BytesOfEachElementType) {
  // Only the low 8 bits are written: 256 becomes 0 and -1 becomes FF.
  EXPECT_EQ(writeData(IDXInts(IDXUnsignedByte, iv({2}), iv({256, -1}))), bytes({0, 0, 8, 1, 0, 0, 0, 2, 0, 0xFF}));
  // 300 is 0x12C, of which 0x2C is left.
  EXPECT_EQ(writeData(IDXInts(IDXSignedByte, iv({1}), iv({300}))), bytes({0, 0, 9, 1, 0, 0, 0, 1, 0x2C}));
  EXPECT_EQ(writeData(IDXInts(IDXShort, iv({1}), iv({-2}))), bytes({0, 0, 0x0B, 1, 0, 0, 0, 1, 0xFF, 0xFE}));
  // Sizes are written as they are, without a check against the values: -1 becomes FF FF FF FF,
  // just like the element after it.
  EXPECT_EQ(writeData(IDXInts(IDXInt, iv({1, -1}), iv({-1}))),
            bytes({0, 0, 0x0C, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(writeData(IDXDoubles(IDXFloat, iv({1}), DoubleVector{0.1})),
            bytes({0, 0, 0x0D, 1, 0, 0, 0, 1, 0x3D, 0xCC, 0xCC, 0xCD}));
  // Without dimensions the header is only four bytes and the single value follows at once.
  EXPECT_EQ(writeData(IDXDoubles(IDXDouble, iv({}), DoubleVector{1.0})),
            bytes({0, 0, 0x0E, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
  // A mismatched value without values writes its header only.
  EXPECT_EQ(writeData(IDXInts(IDXDouble, iv({0}), iv({}))), bytes({0, 0, 0x0E, 1, 0, 0, 0, 0}));
  // 0.1 comes back as the single-precision value, widened.
  auto back = readData(writeData(IDXDoubles(IDXFloat, iv({1}), DoubleVector{0.1})));
  EXPECT_EQ((*back.right().doubleValues())[0], static_cast<double>(0.1f));
}

TEST(IDXWrite, MismatchedTypesRaiseTheirFatalErrors) {
  // Integer values under a real element type. The constructor does not reject the combination; the
  // writer does, once it reaches a value.
  for (IDXContentType t : {IDXFloat, IDXDouble}) {
    FatalError e = fatalOf([&] { (void)writeData(IDXInts(t, iv({1}), iv({7}))); });
    EXPECT_EQ(e.message(), std::string("IDX.putIntegral ") + (t == IDXFloat ? "IDXFloat" : "IDXDouble"));
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->function, "error");
    // This position is part of the data the error carries and has nothing to do with where the
    // test raises it.
    EXPECT_EQ(e.callSite()->loc,
              (platform::SrcLoc{"gridpack-0.1.0", "Data.IDX.Internal", "src/Data/IDX/Internal", 238, 33, 238, 38}));
  }
  FatalError r = fatalOf([] { (void)writeData(IDXDoubles(IDXInt, iv({1}), DoubleVector{1.0})); });
  EXPECT_EQ(r.message(), "src/Data/IDX/Internal:(242,1)-(243,71)|function putReal");
  // Unlike the integer case above, this error comes without a call site.
  EXPECT_FALSE(r.callSite().has_value());
  // The header is out before the first value fails.
  Put p;
  // Uses a Put of its own because writeData would lose the partial output when the exception
  // leaves it.
  EXPECT_THROW(platform::put(p, IDXInts(IDXFloat, iv({1}), iv({7}))), FatalError);
  EXPECT_EQ(p.bytes(), bytes({0, 0, 0x0D, 1, 0, 0, 0, 1}));
}

TEST(IDXWrite, RoundTrips) {
  // Each integer fits its element type, since a larger one would be cut and not compare equal. The
  // doubles include the smallest positive value, 5e-324, and one far beyond single precision, and
  // the 1001 bytes leave a remainder of 1 after two chunks of 500.
  const std::vector<IDXData> values = {
      IDXInts(IDXUnsignedByte, iv({2, 3}), iv({0, 1, 2, 253, 254, 255})),
      IDXInts(IDXSignedByte, iv({3}), iv({-128, 0, 127})),
      IDXInts(IDXShort, iv({2}), iv({-32768, 32767})),
      IDXInts(IDXInt, iv({1, 1, 2}), iv({-2147483648LL, 2147483647})),
      IDXInts(IDXInt, iv({}), iv({42})),
      IDXDoubles(IDXDouble, iv({4}), DoubleVector{-0.0, 1e300, 5e-324, -INFINITY}),
      IDXInts(IDXUnsignedByte, iv({1001}), IntVector::generate(1001, [](Int i) { return i % 256; })),
  };
  for (const IDXData& d : values) {
    auto r = readData(writeData(d));
    ASSERT_TRUE(r.isRight());
    EXPECT_EQ(r.right(), d) << platform::show(d);
  }
  // NaN is unequal to itself, so it cannot go through the comparison in the loop above.
  auto nan = readData(writeData(IDXDoubles(IDXDouble, iv({1}), DoubleVector{std::nan("")})));
  EXPECT_TRUE(std::isnan((*nan.right().doubleValues())[0]));

  // Labels: low 8 bits written; 1001 labels keep their order; the bytes are also a data file.
  auto writeLabels = [](std::vector<Int> ls) {
    return platform::runPut([&](Put& p) { platform::put(p, IDXLabels{IntVector::fromStdVector(ls)}); });
  };
  EXPECT_EQ(writeLabels({5, 0, 9}), bytes({0, 0, 8, 1, 0, 0, 0, 3, 5, 0, 9}));
  EXPECT_EQ(writeLabels({300}), bytes({0, 0, 8, 1, 0, 0, 0, 1, 0x2C}));
  std::vector<Int> many;
  // 7 and 256 share no factor, so the values repeat only every 256 labels and chunks of 500 in the
  // wrong order would not look alike.
  for (Int i = 0; i < 1001; ++i) many.push_back((i * 7) % 256);
  auto back = platform::runGet(getIDXLabels, std::string_view(writeLabels(many)));
  EXPECT_EQ(back.right().labels.toStdVector(), many);
  EXPECT_EQ(platform::show(readData(writeLabels({5, 0, 9})).right()), "IDXInts IDXUnsignedByte [3] [5,0,9]");
}

// ---- the data model and views ----------------------------------------------------------------

TEST(IDXData, EqualityAccessorsAndTextForms) {
  const IDXData a = IDXInts(IDXInt, iv({1}), iv({3}));
  EXPECT_TRUE(a == IDXInts(IDXInt, iv({1}), iv({3})));
  // From here each comparison changes one part: element type, dimensions, values, and then the
  // constructor, which counts even when the numbers are equal.
  EXPECT_FALSE(a == IDXInts(IDXShort, iv({1}), iv({3})));
  EXPECT_FALSE(a == IDXInts(IDXInt, iv({1, 1}), iv({3})));
  EXPECT_FALSE(a == IDXInts(IDXInt, iv({1}), iv({4})));
  EXPECT_FALSE(a == IDXDoubles(IDXInt, iv({1}), DoubleVector{3.0}));
  EXPECT_TRUE(a != IDXDoubles(IDXInt, iv({1}), DoubleVector{3.0}));
  const IDXData nan = IDXDoubles(IDXDouble, iv({1}), DoubleVector{std::nan("")});
  // Elements compare as doubles and not as bits, so one NaN makes a value unequal to itself, while
  // 0.0 and -0.0 below are equal.
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(IDXDoubles(IDXDouble, iv({1}), DoubleVector{0.0}) == IDXDoubles(IDXDouble, iv({1}), DoubleVector{-0.0}));

  // The constructor and the element type are independent. Whether a value is integral follows from
  // the constructor, even with IDXFloat as its type.
  const IDXData odd = IDXInts(IDXFloat, iv({2}), iv({1, 2}));
  EXPECT_TRUE(isIDXIntegral(odd));
  EXPECT_FALSE(isIDXReal(odd));
  EXPECT_EQ(idxType(odd), IDXFloat);
  EXPECT_EQ(idxDimensions(odd), iv({2}));

  EXPECT_EQ(platform::show(IDXInts(IDXUnsignedByte, iv({2, 2}), iv({0, 255, 7, 1}))),
            "IDXInts IDXUnsignedByte [2,2] [0,255,7,1]");
  std::string s;
  // Precedence 11 is that of a function argument, so a constructor with fields gets parentheses
  // and a bare type name, shown below, gets none.
  platform::showsPrec(11, IDXDoubles(IDXFloat, iv({1}), DoubleVector{1.5}), s);
  EXPECT_EQ(s, "(IDXDoubles IDXFloat [1] [1.5])");
  std::string t;
  platform::showsPrec(11, IDXShort, t);
  EXPECT_EQ(t, "IDXShort");
  EXPECT_EQ(platform::showList(std::vector<IDXData>{a, IDXInts(IDXInt, iv({}), iv({-1}))}),
            "[IDXInts IDXInt [1] [3],IDXInts IDXInt [] [-1]]");
}

TEST(IDXData, ContentViews) {
  const IDXData d = IDXDoubles(IDXDouble, iv({6}), DoubleVector{0.5, 1.5, -0.5, 2.4999, 2.5, -2.5});
  // Halves go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2.
  EXPECT_EQ(idxIntContent(d), iv({0, 2, 0, 2, 2, -2}));
  EXPECT_EQ(idxDoubleContent(d).data(), d.doubleValues()->data());  // shared, not copied
  const IDXData i = IDXInts(IDXInt, iv({2}), iv({-3, (Int{1} << 53) + 1}));
  // 2^53 + 1 has no exact double and becomes 2^53 = 9007199254740992.
  EXPECT_EQ(idxDoubleContent(i), (DoubleVector{-3.0, 9007199254740992.0}));
  EXPECT_EQ(idxIntContent(i).data(), i.intValues()->data());
  // NaN becomes 0, and values beyond the range of Int stop at its limits.
  EXPECT_EQ(idxIntContent(IDXDoubles(IDXFloat, iv({}), DoubleVector{std::nan(""), 1e300, -1e300})),
            iv({0, INT64_MAX, INT64_MIN}));
}

TEST(IDXData, PartitionsAreLazySlices) {
  // The first size is the number of items and the product of the others their length, 2 * 2 = 4,
  // so item 1 starts at value 4.
  const IDXData d = IDXInts(IDXInt, iv({3, 2, 2}), IntVector::generate(12, [](Int i) { return i; }));
  auto items = partitionedData(&idxIntContent, d);
  ASSERT_EQ(platform::length(items), 3);
  EXPECT_EQ(platform::show(items), "[[0,1,2,3],[4,5,6,7],[8,9,10,11]]");
  // An item refers to the storage of the whole value, so cutting it out copies no elements.
  EXPECT_TRUE(platform::index(items, 1).sharesStorageWith(*d.intValues()));

  for (const IntVector& dims : {iv({0, 5}), iv({-2, 3})})
    EXPECT_TRUE(partitionedData(&idxIntContent, IDXInts(IDXInt, dims, iv({}))).null());

  // No dimensions: the index check fails when the list is examined.
  auto none = partitionedData(&idxIntContent, IDXInts(IDXInt, iv({}), iv({1})));
  // The call that builds the list succeeds; the error waits until null() asks whether there is a
  // first entry.
  EXPECT_EQ(fatalOf([&] { (void)none.null(); }).message(), "partitionedData: index 0 is out of range for length 0");

  // Size -3: two entries, both failing when used.
  auto neg = partitionedData(&idxIntContent, IDXInts(IDXInt, iv({2, -3}), iv({})));
  // Counting the entries does not compute them, so the bad length is not noticed yet.
  ASSERT_EQ(platform::length(neg), 2);
  EXPECT_EQ(fatalOf([&] { (void)neg.head(); }).message(),
            "partitionedData: -3 elements from 0 are out of range for length 0");
  // Entry i starts at i times the item length, so entry 1 starts at 1 * -3 = -3.
  EXPECT_EQ(fatalOf([&] { (void)platform::index(neg, 1); }).message(),
            "partitionedData: -3 elements from -3 are out of range for length 0");

  // Values shorter than the dimensions claim: the items that fit are usable.
  auto shortValues = partitionedData(&idxIntContent, IDXInts(IDXInt, iv({3, 2}), iv({1, 2, 3, 4, 5})));
  // The dimensions claim 3 * 2 = 6 values and five are there. Items 0 and 1 use the first four,
  // and item 2 would need two from position 4.
  EXPECT_EQ(shortValues.head(), iv({1, 2}));
  EXPECT_EQ(platform::index(shortValues, 1), iv({3, 4}));
  EXPECT_EQ(fatalOf([&] { (void)platform::index(shortValues, 2); }).message(),
            "partitionedData: 2 elements from 4 are out of range for length 5");

  // Real contents seen as Int are converted once for all items.
  auto real = partitionedData(&idxIntContent, IDXDoubles(IDXDouble, iv({2, 1}), DoubleVector{0.5, 3.5}));
  EXPECT_EQ(platform::show(real), "[[0],[4]]");
  // Both items are slices of the one converted vector; a conversion per item would give each its
  // own storage.
  EXPECT_TRUE(real.head().sharesStorageWith(platform::index(real, 1)));
}
