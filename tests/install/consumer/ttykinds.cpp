// Uses the terminal value types only (a header-only library).
#include <System/Console/ANSI/Types.hpp>

#include <iostream>

int main() {
  using namespace System::Console::ANSI::Types;
  SGR a = SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, Color::Red};
  SGR b = SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, Color::Red};
  std::cout << "equal: " << (a == b) << '\n';
  return a == b && !(a == SGR(Reset{})) ? 0 : 1;
}
