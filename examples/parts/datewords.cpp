/*
 * Prints the default locale's first week day, its two standard date formats and then the whole
 * record, which forces every field.
 */
#include <System/Locale.hpp>

#include <cstdio>

#include "demo.hpp"

DEMO_SECTION("80", "datewords: the default date and time locale") {
  using namespace System::Locale;
  const TimeLocale& l = defaultTimeLocale();
  std::printf("first week day: %s (%s)\n", l.wDays()[0].first.c_str(), l.wDays()[0].second.c_str());
  std::printf("ISO 8601 with time: %s\n", iso8601DateFormat(std::string("%H:%M:%S")).c_str());
  std::printf("RFC 822: %s\n", rfc822DateFormat().c_str());
  std::printf("%s\n", platform::show(l).c_str());
}
