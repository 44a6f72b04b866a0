// The IDX fuzzer's seeds, written by the encoders: the first byte gives the chunk size the fuzzer
// cuts the rest into.
#include <gtest/gtest.h>

#include <Data/IDX.hpp>

#include "fuzz_seeds.hpp"

using namespace Data::IDX;

namespace {

// The step is stored as a raw byte and not as a digit: seed(3, ...) starts with the byte 3,
// followed directly by the encoding.
std::string seed(char step, const LazyByteString& encoded) { return std::string(1, step) + encoded.toString(); }

IntVector iv(std::initializer_list<Int> xs) { return IntVector(xs); }

}  // namespace

TEST(FuzzSeeds, Idx) {
  // The integer seeds hold the end values of their types. The steps differ so that cuts fall in
  // different places: the double seed has an 8-byte header, and step 4 cuts each of its 8-byte
  // values in two.
  test_support::checkSeeds(
      test_support::corpusDir("idx"),
      {{"ubyte", seed(3, encodeIDX(IDXInts(IDXUnsignedByte, iv({2, 3}), iv({0, 1, 2, 253, 254, 255}))))},
       {"sbyte", seed(1, encodeIDX(IDXInts(IDXSignedByte, iv({4}), iv({-128, -1, 0, 127}))))},
       {"short", seed(2, encodeIDX(IDXInts(IDXShort, iv({3, 2}), iv({-32768, -1, 0, 1, 255, 32767}))))},
       {"int", seed(5, encodeIDX(IDXInts(IDXInt, iv({1, 1, 2}), iv({-2147483648, 2147483647}))))},
       {"float", seed(7, encodeIDX(IDXDoubles(IDXFloat, iv({2}), DoubleVector{0.5, -1.5})))},
       {"double", seed(4, encodeIDX(IDXDoubles(IDXDouble, iv({2}), DoubleVector{0.1, 1e300})))},
       {"scalar", seed(1, encodeIDX(IDXInts(IDXInt, iv({}), iv({-7}))))},
       {"labels", seed(2, encodeIDXLabels(IDXLabels{iv({1, 2, 9, 0})}))}});
}
