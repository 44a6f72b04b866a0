// The generator of the embedding benchmark: embeds the file named by BLOBINLINE_BENCH_FILE.
#include <Data/BlobInline.hpp>

#include <cstdlib>

BLOBINLINE_SPLICE(big, platform::ByteString) {
  const char* path = std::getenv("BLOBINLINE_BENCH_FILE");
  return Data::BlobInline::embedFile(path ? path : "");
}

int main(int argc, char** argv) { return platform::codegen::generatorMain(argc, argv); }
