// A second declaration file with the same stem as src/assets.cpp, in the same target.
#include <Data/BlobInline.hpp>

BLOBINLINE_SPLICE(odd, std::vector<std::pair<platform::FilePath, platform::ByteString>>) {
  return Data::BlobInline::embedDir("odd");
}
