// wirestring adds the serialisation of platform text, so its user reaches it through the
// platform's entry points.
#include <Data/Serialize/Text.hpp>

#include <iostream>

int main() {
  platform::Text t("h\xc3\xa9llo");
  platform::ByteString wire = platform::serialize::encode(t);
  std::cout << wire.size() << " bytes\n";
  return wire.size() == 8 + 6 ? 0 : 1;
}
