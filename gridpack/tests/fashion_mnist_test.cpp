// Decoding the Fashion-MNIST files of the Debian package dataset-fashion-mnist.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include <Data/IDX.hpp>

using namespace Data::IDX;

namespace {

const char* const datasetDir = "/usr/share/datasets/fashion-mnist";

// The decompressed contents of a gzip file.
std::string gunzip(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string out;
  // 65536 bytes per read, so the output grows piece by piece and its size need not be known
  // beforehand.
  char buf[1 << 16];
  int k;
  while ((k = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(k));
  // gzread gives 0 at the end and a negative number on an error, and the loop stops on both.
  // Closing before k is examined releases the handle on the throwing path too.
  gzclose(f);
  if (k < 0) throw std::runtime_error("cannot decompress " + path);
  return out;
}

class FashionMnist : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both archives are checked before anything is created. A skip returns from SetUp at once,
    // which leaves dir_ empty.
    for (const char* name : {"train-images-idx3-ubyte.gz", "train-labels-idx1-ubyte.gz"})
      if (!std::filesystem::exists(std::string(datasetDir) + "/" + name))
        GTEST_SKIP() << "Fashion-MNIST is missing: " << datasetDir << "/" << name
                     << " not found; install the Debian package dataset-fashion-mnist (tools/setup)";
    // The process id keeps test processes that run at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("gridpack-mnist-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // This also runs after a skipped SetUp, when there is nothing to remove.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Decompresses name into the temporary directory; returns the path and keeps the raw bytes.
  std::string unpack(const std::string& name, std::string& raw) {
    raw = gunzip(std::string(datasetDir) + "/" + name + ".gz");
    std::string path = (dir_ / name).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the caller opens the path for reading.
    std::ofstream(path, std::ios::binary).write(raw.data(), static_cast<std::streamsize>(raw.size()));
    return path;
  }

  std::filesystem::path dir_;
};

}  // namespace

TEST_F(FashionMnist, TrainingImagesAndLabels) {
  // The decompressed bytes serve as a reference that has not passed through the decoder.
  std::string rawImages, rawLabels;
  Maybe<IDXData> images = decodeIDXFile(unpack("train-images-idx3-ubyte", rawImages));
  Maybe<IDXLabels> labels = decodeIDXLabelsFile(unpack("train-labels-idx1-ubyte", rawLabels));
  ASSERT_TRUE(images.has_value());
  ASSERT_TRUE(labels.has_value());

  EXPECT_EQ(idxType(*images), IDXUnsignedByte);
  EXPECT_EQ(idxDimensions(*images), (IntVector{60000, 28, 28}));
  ASSERT_EQ(images->intValues()->size(), 60000 * 784);
  ASSERT_EQ(labels->labels.size(), 60000);

  // Ten classes of 6000 images each.
  std::array<int, 10> perClass{};
  for (Int l : labels->labels) {
    // The range is asserted first because the label is used as an index into ten counters.
    ASSERT_GE(l, 0);
    ASSERT_LE(l, 9);
    ++perClass[static_cast<std::size_t>(l)];
  }
  for (int c : perClass) EXPECT_EQ(c, 6000);

  // Pixels and labels against the raw bytes (16- and 8-byte headers).
  auto pixel = [&](Int item, Int row, Int col) {
    // The header is 4 bytes plus three sizes of 4 bytes, so item 1, row 0, column 0 is at 16 + 784
    // = 800. The unsigned cast keeps pixels above 127 from turning negative where char is signed.
    return static_cast<Int>(
        static_cast<unsigned char>(rawImages[static_cast<std::size_t>(16 + item * 784 + row * 28 + col)]));
  };
  auto pairs = labeledIntData(*labels, *images);
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(platform::length(*pairs), 60000);
  // The first two items, one from the middle and the last, so a drift in the item offset would
  // show.
  for (Int item : {Int{0}, Int{1}, Int{12345}, Int{59999}}) {
    const auto& [label, img] = platform::index(*pairs, item);
    EXPECT_EQ(label, static_cast<unsigned char>(rawLabels[static_cast<std::size_t>(8 + item)]));
    ASSERT_EQ(img.size(), 784);
    for (auto [row, col] : {std::pair{0, 0}, std::pair{14, 14}, std::pair{20, 7}, std::pair{27, 27}})
      EXPECT_EQ(img[row * 28 + col], pixel(item, row, col)) << item << " " << row << " " << col;
    Int sum = 0, rawSum = 0;
    // The sums take in all 784 pixels, not just the four compared above; i = 29, for example, is
    // row 1, column 1.
    for (Int i = 0; i < 784; ++i) sum += img[i], rawSum += pixel(item, i / 28, i % 28);
    EXPECT_EQ(sum, rawSum);
    // Rules out that the two sums agree merely because both images are blank.
    EXPECT_GT(sum, 0);
  }
  // Re-encoding gives back the file's bytes.
  EXPECT_EQ(encodeIDX(*images).toString(), rawImages);
  EXPECT_EQ(encodeIDXLabels(*labels).toString(), rawLabels);
}
