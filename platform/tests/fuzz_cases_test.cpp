// The fuzzers' seeds (written by the encoders and Show) and the inputs the fuzzers found, kept as
// cases.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "fuzz_seeds.hpp"
#include "platform/binary.hpp"
#include "platform/integer.hpp"
#include "platform/read.hpp"
#include "platform/read_containers.hpp"
#include "platform/serialize.hpp"
#include "platform/show.hpp"

using namespace platform;

namespace {

std::string bytes(const ByteString& b) { return b.toString(); }

// A seed of the reader's fuzzer: the type's place in the fuzzer's table, then the text.
template <class T>
std::pair<std::string, std::string> readSeed(const std::string& name, char kind, const T& x) {
  // The count constructor keeps kind 0 as a real NUL byte, so readSeed("int", 0, Int{-42}) yields
  // four bytes: NUL followed by "-42".
  return {name, std::string(1, kind) + show(x)};
}

}  // namespace

TEST(FuzzSeeds, BinaryReader) {
  // Each line writes a selector byte and then the operand that goes with it. For selectors 7 and
  // 10 the operand is itself a count followed by that many bytes: 3 and "abc", 2 and "xy".
  const std::string prims = runPut([](Put& p) {
    p.putWord8(0), p.putWord8(200);
    p.putWord8(1), p.putWord16be(0xBEEF);
    p.putWord8(2), p.putWord32be(0xDEADBEEF);
    p.putWord8(3), p.putWord64be(0x0123456789ABCDEFull);
    p.putWord8(5), p.putFloat32be(1.5f);
    p.putWord8(6), p.putFloat64be(-2.25);
    p.putWord8(7), p.putWord8(3), p.putBytes("abc");
    p.putWord8(10), p.putWord8(2), p.putBytes("xy");
    p.putWord8(11), serialize::put(p, ByteString(std::string("chunk")));
  });
  // The leading byte is joined as a C string literal, which works only because it is not zero:
  // "\x00" would count as empty and vanish. Zero bytes inside prims survive because it is a
  // std::string.
  test_support::checkSeeds(test_support::corpusDir("binary"),
                           {{"bytes", "\x03" + bytes(serialize::encode(ByteString(std::string("hello, world"))))},
                            {"empty", "\x07" + bytes(serialize::encode(ByteString()))},
                            {"chunks", "\x02" + bytes(serialize::encode(LazyByteString::fromChunks(
                                                    {ByteString(std::string("ab")), ByteString(std::string("cde"))})))},
                            {"prims", "\x01" + prims}});
}

TEST(FuzzSeeds, Reader) {
  using Pairs = std::vector<std::pair<Integer, NonEmpty<Char>>>;
  // The numbers must stay in step with the fuzzer's table, or a seed's text would be read as
  // another type. Container values are parsed by read and printed again by show, so these seeds
  // pass through both. The integer in the last seed is above the signed 64-bit maximum.
  test_support::checkSeeds(
      test_support::corpusDir("read"),
      {readSeed("int", 0, Int{-42}), readSeed("double", 2, 3.25),
       readSeed("string", 5, std::string("h\xc3\xa9\n\"x\x01")), readSeed("vector", 8, std::vector<Int>{1, -2, 3}),
       readSeed("tuple", 11, std::tuple<Int, double, std::string>{7, 0.5, "t"}),
       readSeed("either", 13, Either<std::string, Int>::Right(5)),
       readSeed("map", 15, read<Map<Int, std::string>>("fromList [(1,\"a\"),(2,\"b\")]")),
       readSeed("nonempty", 19, read<NonEmpty<Int>>("1 :| [2,3]")),
       readSeed("tree", 20,
                read<Tree<Int>>("Node {rootLabel = 1, subForest = [Node {rootLabel = 2, subForest = []}]}")),
       readSeed("identity", 21, read<Identity<Maybe<Int>>>("Identity (Just (-3))")),
       readSeed("pairs", 26, read<Pairs>("[(12345678901234567890,'a' :| \"bc\")]"))});
}
