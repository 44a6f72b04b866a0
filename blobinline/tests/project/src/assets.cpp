// Runs at build time, inside the generator.
#include <Data/BlobInline.hpp>

using namespace Data::BlobInline;

BLOBINLINE_SPLICE(greeting, platform::ByteString) { return embedFile(makeRelativeToProject("data/greeting.txt")); }
BLOBINLINE_SPLICE(greetingText, std::string) { return embedStringFile("data/greeting.txt"); }
// The end-to-end test never creates this file, so the value is Nothing.
BLOBINLINE_SPLICE(missing, platform::Maybe<platform::ByteString>) { return embedFileIfExists("data/missing.txt"); }
// The first candidate does not exist and the second is a directory, so the third is the one
// embedded.
BLOBINLINE_SPLICE(binary, platform::ByteString) {
  return embedOneFileOf({"data/absent.bin", "data", "data/binary.bin"});
}
BLOBINLINE_SPLICE(tree, std::vector<std::pair<platform::FilePath, platform::ByteString>>) { return embedDir("tree"); }
BLOBINLINE_SPLICE(listing, std::vector<platform::FilePath>) { return embedDirListing("tree"); }
// Reads as 64 '0' characters until filled; a payload of 65 bytes is refused.
BLOBINLINE_SPLICE(space, platform::ByteString) { return dummySpace(64); }
