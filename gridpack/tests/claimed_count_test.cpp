// A file whose header claims more elements than it holds decodes to Nothing without decoding
// the body: the peak memory grows by the file's bytes, not by the decoded elements.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <string>

#include <Data/IDX.hpp>

#include "test_support.hpp"

using namespace Data::IDX;

namespace {

long peakKilobytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(IDXClaimedCount, MoreThanTheFileHoldsIsNothingAtOnce) {
  test_support::ScratchDir dir("idx-claims");
  constexpr long bodyBytes = 16L << 20;
  // Unsigned bytes, 2^20 x 2^20 elements claimed; 16 MB present (8 bytes each once decoded).
  const std::string header("\0\0\x08\x02\x00\x10\x00\x00\x00\x10\x00\x00", 12);
  const std::string path = dir / "claims.idx";
  std::ofstream(path, std::ios::binary) << header << std::string(bodyBytes, '\x01');
  // Labels: 2^30 claimed, the same body.
  const std::string labelsPath = dir / "claims-labels.idx";
  std::ofstream(labelsPath, std::ios::binary)
      << std::string("\0\0\x08\x01\x40\x00\x00\x00", 8) << std::string(bodyBytes, '\x01');

  const long before = peakKilobytes();
  EXPECT_FALSE(decodeIDXFile(path).has_value());
  EXPECT_FALSE(decodeIDXLabelsFile(labelsPath).has_value());
  // The file buffer (16 MB) and little else; decoding the body would take 128 MB.
  EXPECT_LT(peakKilobytes() - before, 3 * bodyBytes / 1024);

  // A header whose count the body holds still decodes.
  std::ofstream(path, std::ios::binary) << std::string("\0\0\x08\x01\x00\x00\x00\x02", 8) << "ab";
  EXPECT_EQ(decodeIDXFile(path), IDXInts(IDXUnsignedByte, IntVector{2}, IntVector{'a', 'b'}));
}

}  // namespace
