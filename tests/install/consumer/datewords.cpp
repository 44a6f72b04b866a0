// Calls datewords only.
#include <System/Locale.hpp>

#include <iostream>

int main() {
  using namespace System::Locale;
  std::string iso = iso8601DateFormat(std::string("%H:%M:%S"));
  const std::string& rfc = rfc822DateFormat();
  std::cout << iso << " and " << rfc << '\n';
  // The time format passed in must come back unchanged after the date part and a literal T.
  return iso == "%Y-%m-%dT%H:%M:%S" && rfc == "%a, %_d %b %Y %H:%M:%S %Z" ? 0 : 1;
}
