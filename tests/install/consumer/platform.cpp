// Calls the platform library only.
#include <platform/text.hpp>

#include <iostream>

int main() {
  platform::Text t("h\xc3\xa9llo");
  std::cout << t.view() << ": " << t.length() << " characters\n";
  return t.length() == 5 ? 0 : 1;
}
