// Calls blobinline only.
#include <Data/BlobInline.hpp>

#include <iostream>

int main() {
  using namespace Data::BlobInline;
  ByteString bytes = stringToBs("abc");
  std::cout << bytes.size() << " bytes\n";
  // Exit status 0 means success, so a wrong length or last byte fails the run.
  return bytes.size() == 3 && bytes.data()[2] == 'c' ? 0 : 1;
}
