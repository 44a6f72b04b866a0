// Calls ttycode only.
#include <System/Console/ANSI.hpp>

#include <iostream>

int main() {
  using namespace System::Console::ANSI;
  std::string up = cursorUpCode(3);
  std::string red = setSGRCode({SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, Color::Red}});
  std::cout << up.size() << " and " << red.size() << " bytes\n";
  // ESC [ 3 A moves the cursor up three rows; SGR 91 is the vivid red foreground, where 31 would
  // be the dull one.
  return up == "\x1b[3A" && red == "\x1b[91m" ? 0 : 1;
}
