/*
 * Takes a small IDX array through encoding, decoding and grouping by item, then pairs it with
 * labels and sends the labels through a temporary file. Decoding gives a Maybe, which is compared
 * with the original directly.
 */
#include <Data/IDX.hpp>

#include <cstdio>
#include <filesystem>

#include <platform/show.hpp>

#include "demo.hpp"

DEMO_SECTION("40", "gridpack: IDX arrays and labels") {
  using namespace Data::IDX;
  // Three 2x2 images of unsigned bytes and their labels.
  IDXData images = IDXInts(IDXUnsignedByte, IntVector{3, 2, 2}, IntVector{0, 255, 7, 1, 9, 9, 9, 9, 1, 2, 3, 4});
  // One label for each of the 3 images; the dimensions above give 3 * 2 * 2 = 12 values.
  IDXLabels labels{IntVector{5, 0, 9}};
  std::printf("value:   %s\n", platform::show(images).c_str());

  LazyByteString bytes = encodeIDX(images);
  std::string hex;
  // unsigned char keeps bytes such as FF from being sign-extended. Two digits, a blank and the
  // terminator fill b exactly.
  for (unsigned char c : bytes.toString()) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X ", c);
    hex += b;
  }
  std::printf("bytes:   %s\n", hex.c_str());
  Maybe<IDXData> back = decodeIDX(bytes);
  std::printf("decoded: %s (equal: %s)\n", platform::show(back).c_str(), back == images ? "yes" : "no");
  // An IDX header with three dimensions takes 4 + 3 * 4 = 16 bytes, so nine bytes end inside it.
  std::printf("short input decodes to %s\n",
              platform::show(decodeIDX(LazyByteString::fromStrict(bytes.toStrict().take(9)))).c_str());

  std::printf("items:   %s\n", platform::show(partitionedIntData(images)).c_str());
  std::printf("as reals: %s\n", platform::show(partitionedDoubleData(images)).c_str());
  std::printf("labelled: %s\n", platform::show(labeledIntData(labels, images)).c_str());

  // Through a file.
  std::string path = (std::filesystem::temp_directory_path() / "gridpack-demo-labels.idx").string();
  encodeIDXLabelsFile(labels, path);
  Maybe<IDXLabels> read = decodeIDXLabelsFile(path);
  std::filesystem::remove(path);
  std::printf("labels through %s: %s\n", path.c_str(), platform::show(read->labels).c_str());
}
