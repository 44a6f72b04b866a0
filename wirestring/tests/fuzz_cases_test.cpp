// The text fuzzer's seeds, written by the text encoders: the first byte gives the chunk size the
// fuzzer cuts the rest into.
#include <gtest/gtest.h>

#include <Data/Serialize/Text.hpp>

#include "fuzz_seeds.hpp"

using namespace platform;

namespace {

std::string seed(char step, const ByteString& wire) { return std::string(1, step) + wire.toString(); }

}  // namespace

TEST(FuzzSeeds, Text) {
  const Text mixed("h\xc3\xa9llo \xf0\x9f\x98\x80 \xe2\x82\xac");
  test_support::checkSeeds(
      test_support::corpusDir("text"),
      {{"ascii", seed(3, serialize::encode(Text("plain words")))},
       {"mixed", seed(1, serialize::encode(mixed))},
       {"empty", seed(5, serialize::encode(Text("")))},
       {"chunked", seed(2, serialize::encode(LazyText::fromChunks({Text("ab"), mixed, Text::singleton(0x10FFFF)})))},
       {"invalid", seed(4, serialize::encode(ByteString(std::string("ok\xed\xa0\x80\xc0\xaf"))))}});
}
