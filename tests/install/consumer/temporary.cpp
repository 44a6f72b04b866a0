// Calls temporary only.
#include <System/IO/Temp.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

int main() {
  std::string path = System::IO::Temp::writeSystemTempFile("consumer.txt", "hello");
  std::stringstream content;
  content << std::ifstream(path).rdbuf();
  // The content is already copied into the string stream, so the file can go before the
  // comparison, whether that passes or not.
  std::filesystem::remove(path);
  std::cout << path << ": " << content.str() << '\n';
  return content.str() == "hello" ? 0 : 1;
}
