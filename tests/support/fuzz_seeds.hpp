// The seed inputs of a fuzzer, written by the library's own encoders and committed under
// <library>/fuzz/corpus/<fuzzer>/ (FAMILY_FUZZ_CORPUS/<fuzzer>). checkSeeds compares the committed files with what the
// encoders write today; with FAMILY_WRITE_FUZZ_SEEDS set in the environment it writes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#ifndef FAMILY_FUZZ_CORPUS
#error "FAMILY_FUZZ_CORPUS is given by family_fuzzer() (cmake/Fuzz.cmake) to <library>_fuzz_cases_test"
#endif

namespace test_support {

using Seeds = std::vector<std::pair<std::string, std::string>>;

// The seed folder of `fuzzer` (the build gives the library's corpus folder as FAMILY_FUZZ_CORPUS).
inline std::filesystem::path corpusDir(const std::string& fuzzer) {
  return std::filesystem::path(FAMILY_FUZZ_CORPUS) / fuzzer;
}

inline void checkSeeds(const std::filesystem::path& dir, const Seeds& seeds) {
  const bool write = std::getenv("FAMILY_WRITE_FUZZ_SEEDS") != nullptr;
  if (write) std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : seeds) {
    const std::filesystem::path file = dir / ("seed-" + name);
    if (write) {
      std::ofstream(file, std::ios::binary) << bytes;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "missing seed " << file << " (FAMILY_WRITE_FUZZ_SEEDS=1 writes it)";
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(held, bytes) << "seed " << file << " is not what the encoder writes";
  }
}

}  // namespace test_support
