/*
 * Holds the names and format strings used to write dates, with equality, ordering and a textual
 * form for them. Both comparisons and the printer go through the same eight fields in constructor
 * order, so a new field has to be added to each of them. defaultTimeLocale() supplies a shared
 * English locale, and two helpers give ISO 8601 and RFC 822 style format strings.
 */
#include "System/Locale.hpp"

namespace System::Locale {

// The arguments are taken by value and moved into the members, so a caller that passes temporaries
// pays for no copy here.
TimeLocale::TimeLocale(platform::Lazy<NamePairs> wDays, platform::Lazy<NamePairs> months,
                       platform::Lazy<NamePairs> intervals, platform::Lazy<std::pair<String, String>> amPm,
                       platform::Lazy<String> dateTimeFmt, platform::Lazy<String> dateFmt,
                       platform::Lazy<String> timeFmt, platform::Lazy<String> time12Fmt)
    : wDays_(std::move(wDays)),
      months_(std::move(months)),
      intervals_(std::move(intervals)),
      amPm_(std::move(amPm)),
      dateTimeFmt_(std::move(dateTimeFmt)),
      dateFmt_(std::move(dateFmt)),
      timeFmt_(std::move(timeFmt)),
      time12Fmt_(std::move(time12Fmt)) {}

// The && chain stops at the first difference, so the getters of later fields are not called.
bool operator==(const TimeLocale& a, const TimeLocale& b) {
  return a.wDays() == b.wDays() && a.months() == b.months() && a.intervals() == b.intervals() && a.amPm() == b.amPm() &&
         a.dateTimeFmt() == b.dateTimeFmt() && a.dateFmt() == b.dateFmt() && a.timeFmt() == b.timeFmt() &&
         a.time12Fmt() == b.time12Fmt();
}

// Lexicographic over the fields: the first that differs decides. Locales that differ in both
// months and dateFmt are ordered by months alone.
std::strong_ordering operator<=>(const TimeLocale& a, const TimeLocale& b) {
  // std::string compares by unsigned byte value, which for UTF-8 is code-point order.
  if (auto c = a.wDays() <=> b.wDays(); c != 0) return c;
  if (auto c = a.months() <=> b.months(); c != 0) return c;
  if (auto c = a.intervals() <=> b.intervals(); c != 0) return c;
  if (auto c = a.amPm() <=> b.amPm(); c != 0) return c;
  if (auto c = a.dateTimeFmt() <=> b.dateTimeFmt(); c != 0) return c;
  if (auto c = a.dateFmt() <=> b.dateFmt(); c != 0) return c;
  if (auto c = a.timeFmt() <=> b.timeFmt(); c != 0) return c;
  return a.time12Fmt() <=> b.time12Fmt();
}

platform::Ordering compare(const TimeLocale& a, const TimeLocale& b) { return platform::toOrdering(a <=> b); }

// Built on the first call and kept for the rest of the program, so the reference stays valid; C++
// makes this initialisation thread-safe. Days start at Sunday and pair the full name with the
// short one, while intervals pair singular with plural.
const TimeLocale& defaultTimeLocale() {
  static const TimeLocale locale(NamePairs{{"Sunday", "Sun"},
                                           {"Monday", "Mon"},
                                           {"Tuesday", "Tue"},
                                           {"Wednesday", "Wed"},
                                           {"Thursday", "Thu"},
                                           {"Friday", "Fri"},
                                           {"Saturday", "Sat"}},
                                 NamePairs{{"January", "Jan"},
                                           {"February", "Feb"},
                                           {"March", "Mar"},
                                           {"April", "Apr"},
                                           {"May", "May"},
                                           {"June", "Jun"},
                                           {"July", "Jul"},
                                           {"August", "Aug"},
                                           {"September", "Sep"},
                                           {"October", "Oct"},
                                           {"November", "Nov"},
                                           {"December", "Dec"}},
                                 NamePairs{{"year", "years"},
                                           {"month", "months"},
                                           {"day", "days"},
                                           {"hour", "hours"},
                                           {"min", "mins"},
                                           {"sec", "secs"},
                                           {"usec", "usecs"}},
                                 std::pair<String, String>("AM", "PM"), String("%a %b %e %H:%M:%S %Z %Y"),
                                 String("%m/%d/%y"), String("%H:%M:%S"), String("%I:%M:%S %p"));
  return locale;
}

// With "%H:%M" the result is "%Y-%m-%dT%H:%M"; with nullopt it is the date alone. A present but
// empty string still adds the "T".
String iso8601DateFormat(const std::optional<String>& timeFmt) {
  String r = "%Y-%m-%d";
  if (timeFmt) r += "T" + *timeFmt;
  return r;
}

const String& rfc822DateFormat() {
  static const String fmt = "%a, %_d %b %Y %H:%M:%S %Z";
  return fmt;
}

}  // namespace System::Locale

// Appends record syntax to out, leaving what is already there in place.
void platform::Show<System::Locale::TimeLocale>::showsPrec(int d, const System::Locale::TimeLocale& r,
                                                           std::string& out) {
  // The name argument carries the punctuation before the value as well. Values are shown at
  // precedence 0 because the commas and braces already delimit them.
  auto field = [&](const char* name, const auto& v) {
    out += name;
    platform::showsPrec(0, v, out);
  };
  // 11 is one above the precedence of operators, the level at which a constructor's argument is
  // shown: d = 10 prints bare, d = 11 in parentheses.
  platform::showParen(d >= 11, out, [&] {
    field("TimeLocale {wDays = ", r.wDays());
    field(", months = ", r.months());
    field(", intervals = ", r.intervals());
    field(", amPm = ", r.amPm());
    field(", dateTimeFmt = ", r.dateTimeFmt());
    field(", dateFmt = ", r.dateFmt());
    field(", timeFmt = ", r.timeFmt());
    field(", time12Fmt = ", r.time12Fmt());
    out += '}';
  });
}
