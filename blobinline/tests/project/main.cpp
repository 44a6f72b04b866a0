/*
 * Prints the embedded values in a fixed line format, which expectedOutput() in the end-to-end test
 * rebuilds and compares exactly, so the two have to change together.
 */
#include <cstdio>
#include <string>

#include <platform/bytestring.hpp>
#include <platform/types.hpp>

#include "other/assets.hpp"
#include "src/assets.hpp"

int main() {
  std::printf("greeting=%s|\n", std::string(assets::greeting().view()).c_str());
  std::printf("text=%s|\n", assets::greetingText().c_str());
  std::printf("missing=%s\n", assets::missing() ? "Just" : "Nothing");
  // Unsigned arithmetic wraps on overflow, as in the test's own sum; bytes 1 and 2 give 1 * 31 + 2
  // = 33.
  unsigned sum = 0;
  for (auto b : assets::binary()) sum = sum * 31 + b;
  std::printf("binary=%zu %u\n", assets::binary().size(), sum);
  for (const auto& [path, bytes] : assets::tree())
    std::printf("tree %s=%s\n", path.c_str(), std::string(bytes.view()).c_str());
  for (const auto& path : assets::listing()) std::printf("listing %s\n", path.c_str());
  std::printf("space=%s|\n", std::string(assets::space().view()).c_str());
  for (const auto& [path, bytes] : other::odd())
    std::printf("odd [%s]=%s\n", path.c_str(), std::string(bytes.view()).c_str());
  return 0;
}
