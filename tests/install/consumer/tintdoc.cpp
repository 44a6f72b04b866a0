// Calls tintdoc only.
#include <Text/PrettyPrint/ANSI/Quillon.hpp>

#include <iostream>

int main() {
  using namespace Text::PrettyPrint::ANSI::Quillon;
  // catSpace inserts a plain space, not a breakable line, so the widths cannot change the result.
  std::string out = displayS(renderPretty(0.4f, 80, catSpace(text("hello"), text("world"))));
  std::cout << out << '\n';
  return out == "hello world" ? 0 : 1;
}
