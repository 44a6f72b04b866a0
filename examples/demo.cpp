// Runs every library's section of the demonstration, in order.
#include "demo.hpp"

#include <cstdio>
#include <map>
#include <utility>

namespace demo {

// Section objects in other source files register during static initialization, whose order across
// files is unspecified. A static inside the function exists from its first use, whichever file
// comes first.
static std::multimap<std::string, std::pair<std::string, std::function<void()>>>& sections() {
  static std::multimap<std::string, std::pair<std::string, std::function<void()>>> s;
  return s;
}

Section::Section(const char* order, const char* title, std::function<void()> run) {
  sections().emplace(order, std::make_pair(std::string(title), std::move(run)));
}

}  // namespace demo

int main() {
  // Keys compare as text, so "05" runs before "10".
  for (auto& [order, section] : demo::sections()) {
    std::printf("== %s ==\n", section.first.c_str());
    // Sections may write through another output handle; flushing keeps the title ahead of their
    // text.
    std::fflush(stdout);
    section.second();
    std::printf("\n");
  }
  return 0;
}
