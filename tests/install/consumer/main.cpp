/*
 * Prints a date format built around a time format, then the number of months in the default
 * locale.
 */
#include <System/Locale.hpp>

#include <iostream>

int main() {
  using namespace System::Locale;
  std::cout << iso8601DateFormat(std::string("%H:%M:%S")) << '\n'
            << months(defaultTimeLocale()).size() << " months\n";
  return 0;
}
