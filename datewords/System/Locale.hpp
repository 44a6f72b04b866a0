// Date and time locale conventions: names of days and months, interval words, AM/PM markers
// and format strings, with the English default.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/lazy.hpp>
#include <platform/show.hpp>

namespace System::Locale {

using String = std::string;
// Pairs of names, such as (full name, abbreviation).
using NamePairs = std::vector<std::pair<String, String>>;

// Eight fields, each computed when first used.
class TimeLocale {
 public:
  // Keeps each field deferred as given; nothing is computed here.
  TimeLocale(platform::Lazy<NamePairs> wDays, platform::Lazy<NamePairs> months, platform::Lazy<NamePairs> intervals,
             platform::Lazy<std::pair<String, String>> amPm, platform::Lazy<String> dateTimeFmt,
             platform::Lazy<String> dateFmt, platform::Lazy<String> timeFmt, platform::Lazy<String> time12Fmt);

  // (full name, abbreviation), starting with Sunday in the default.
  const NamePairs& wDays() const { return wDays_.force(); }
  // (full name, abbreviation), starting with January in the default.
  const NamePairs& months() const { return months_.force(); }
  // (singular, plural), from year down to microsecond in the default.
  const NamePairs& intervals() const { return intervals_.force(); }
  // The AM and PM markers, and the strftime-style formats for date and time, date, time, and
  // 12-hour time.
  const std::pair<String, String>& amPm() const { return amPm_.force(); }
  const String& dateTimeFmt() const { return dateTimeFmt_.force(); }
  const String& dateFmt() const { return dateFmt_.force(); }
  const String& timeFmt() const { return timeFmt_.force(); }
  const String& time12Fmt() const { return time12Fmt_.force(); }

  // Field by field, in declaration order, stopping at the first difference.
  friend bool operator==(const TimeLocale& a, const TimeLocale& b);
  friend std::strong_ordering operator<=>(const TimeLocale& a, const TimeLocale& b);

 private:
  platform::Lazy<NamePairs> wDays_, months_, intervals_;
  platform::Lazy<std::pair<String, String>> amPm_;
  platform::Lazy<String> dateTimeFmt_, dateFmt_, timeFmt_, time12Fmt_;
};

// Selectors in function form.
inline const NamePairs& wDays(const TimeLocale& l) { return l.wDays(); }
inline const NamePairs& months(const TimeLocale& l) { return l.months(); }
inline const NamePairs& intervals(const TimeLocale& l) { return l.intervals(); }
inline const std::pair<String, String>& amPm(const TimeLocale& l) { return l.amPm(); }
inline const String& dateTimeFmt(const TimeLocale& l) { return l.dateTimeFmt(); }
inline const String& dateFmt(const TimeLocale& l) { return l.dateFmt(); }
inline const String& timeFmt(const TimeLocale& l) { return l.timeFmt(); }
inline const String& time12Fmt(const TimeLocale& l) { return l.time12Fmt(); }

// The English default.
const TimeLocale& defaultTimeLocale();

// "%Y-%m-%d", followed by "T" and the time format when one is given.
String iso8601DateFormat(const std::optional<String>& timeFmt);

// "%a, %_d %b %Y %H:%M:%S %Z"
const String& rfc822DateFormat();

// The same order as <=>, as an Ordering.
platform::Ordering compare(const TimeLocale& a, const TimeLocale& b);

}  // namespace System::Locale

// The record form "TimeLocale {wDays = ..., ...}", forcing every field; in parentheses above
// precedence 10.
template <>
struct platform::Show<System::Locale::TimeLocale> {
  static void showsPrec(int d, const System::Locale::TimeLocale& r, std::string& out);
};
