// The dummy-space fuzzer's seeds (images laid out by the generator, filled by inject) and the
// inputs it found, kept as cases.
#include <gtest/gtest.h>
#include <Data/BlobInline.hpp>

#include <Data/BlobInline/Codegen.hpp>
#include <platform/error.hpp>

#include "fuzz_seeds.hpp"

using namespace Data::BlobInline;

namespace {

ByteString bs(std::string_view s) { return ByteString::copy(s); }

// The bytes the generator reserves for a dummy space.
std::string reserved(const ByteString& postfix, Int size) {
  platform::codegen::Printer p("P");
  (void)p.expression(dummySpaceWith(postfix, size));
  return p.blobs().at(0).bytes.toString();
}

// A seed: the first byte gives the payload's length (below 24) and the marker ("bqKZ" with the
// high bit, "bq" without), then the payload and the image.
std::string seed(bool kz, const std::string& payload, const std::string& image) {
  return std::string(1, static_cast<char>((kz ? 0x80 : 0) | payload.size())) + payload + image;
}

}  // namespace

TEST(FuzzSeeds, DummySpace) {
  const std::string space = reserved(bs("KZ"), 12);
  const std::string plain = reserved(bs(""), 4);
  const std::string filled = inject(bs("payload"), bs("\x7f"
                                                      "ELF" +
                                                      space + "tail"))
                                 ->toString();
  test_support::checkSeeds(test_support::corpusDir("space"), {{"fresh", seed(true, "hello",
                                                                             "\x7f"
                                                                             "ELF" +
                                                                                 space + "tail")},
                                                              {"filled", seed(true, "again", filled)},
                                                              {"tooSmall", seed(true, std::string(13, 'x'), space)},
                                                              {"plain", seed(false, "ab", "head" + plain)}});
}

// Images the fuzzer found: each is a corrupted space, never a larger image.
TEST(FuzzCases, InjectReportsCorruption) {
  const char* const images[] = {
      "\x0b-bqKZ0",  // the size field cut short by the end of the image
      "bqKZ0000000000000000000",
  };
  for (const char* image : images) {
    try {
      (void)inject(bs(""), bs(image));
      ADD_FAILURE() << "injected into " << image;
    } catch (const platform::FatalError& e) {
      EXPECT_NE(e.message().find("corrupted"), std::string::npos) << e.message();
    }
  }
}
