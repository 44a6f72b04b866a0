// Calls gridpack only.
#include <Data/IDX.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

int main() {
  using namespace Data::IDX;
  // Unsigned bytes, one dimension of 3: 1, 2, 3.
  std::filesystem::path path = std::filesystem::temp_directory_path() / "use_gridpack.idx";
  // The length 11 is explicit because the data holds zero bytes; the temporary stream closes at
  // the end of this statement, so the file is complete before it is decoded.
  std::ofstream(path, std::ios::binary).write("\0\0\x08\x01\0\0\0\x03\x01\x02\x03", 11);
  Maybe<IDXData> data = decodeIDXFile(path.string());
  std::filesystem::remove(path);
  if (!data) return 1;
  IntVector values = idxIntContent(*data);
  std::cout << values.size() << " values, the last " << values[2] << '\n';
  return values.size() == 3 && values[2] == 3 ? 0 : 1;
}
