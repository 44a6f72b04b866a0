/*
 * Checks the default locale's names and formats against literals and the C library, then its text
 * form, its comparisons and the laziness of its fields. Variants are built by passing the shared
 * default's fields to the eight-argument constructor and changing the ones under test. Because
 * comparison goes in declaration order and stops at the first difference, the choice of changed
 * field determines how far a comparison runs.
 */
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <System/Locale.hpp>

#include <atomic>

using namespace System::Locale;

namespace {

// Takes seven fields from the default and replaces the last, so when two results are compared the
// first seven tie and t12 decides. Reading the fields through the accessors forces them here.
TimeLocale withTime12(const String& t12) {
  const TimeLocale& d = defaultTimeLocale();
  return TimeLocale(d.wDays(), d.months(), d.intervals(), d.amPm(), d.dateTimeFmt(), d.dateFmt(), d.timeFmt(), t12);
}

}  // namespace

TEST(TimeLocale, FormatStrings) {
  EXPECT_EQ(iso8601DateFormat(std::nullopt), "%Y-%m-%d");
  EXPECT_EQ(iso8601DateFormat(String("%H:%M:%S")), "%Y-%m-%dT%H:%M:%S");
  // An empty format still counts as given, so the "T" stays; nullopt is what leaves it out.
  EXPECT_EQ(iso8601DateFormat(String("")), "%Y-%m-%dT");
  EXPECT_EQ(rfc822DateFormat(), "%a, %_d %b %Y %H:%M:%S %Z");
  // Compares addresses, not text: repeated calls must return a reference to the same string.
  EXPECT_EQ(&rfc822DateFormat(), &rfc822DateFormat());
}

TEST(TimeLocale, DefaultFields) {
  const TimeLocale& l = defaultTimeLocale();
  ASSERT_EQ(l.months().size(), 12u);
  // Index 4 is the fifth month, whose full name is as short as its abbreviation.
  EXPECT_EQ(l.months()[4], std::make_pair(String("May"), String("May")));
  EXPECT_EQ(l.intervals()[4], std::make_pair(String("min"), String("mins")));
  EXPECT_EQ(l.intervals().back(), std::make_pair(String("usec"), String("usecs")));
  EXPECT_EQ(dateTimeFmt(l), "%a %b %e %H:%M:%S %Z %Y");
  EXPECT_EQ(dateFmt(l), "%m/%d/%y");
  EXPECT_EQ(timeFmt(l), "%H:%M:%S");
  EXPECT_EQ(time12Fmt(l), "%I:%M:%S %p");
}

// The names agree with the C library's "C" locale, which this project did not write.
TEST(TimeLocale, AgreesWithCLocale) {
  // The _l calls below take this locale object explicitly, so the process's own locale neither
  // affects the result nor gets changed. It is released with freelocale at the end.
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  ASSERT_NE(c, nullptr);
  const TimeLocale& l = defaultTimeLocale();
  // The constants are spelled out, so the loop does not depend on their values being consecutive.
  // DAY_1 is Sunday, which matches the order of wDays.
  const nl_item day[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  const nl_item abday[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  // An assertion, not an expectation: the loop indexes up to 6, and a shorter vector would be read
  // past its end.
  ASSERT_EQ(l.wDays().size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(l.wDays()[i].first, nl_langinfo_l(day[i], c));
    EXPECT_EQ(l.wDays()[i].second, nl_langinfo_l(abday[i], c));
  }
  const nl_item mon[] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6, MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  const nl_item abmon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                           ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(l.months()[i].first, nl_langinfo_l(mon[i], c));
    EXPECT_EQ(l.months()[i].second, nl_langinfo_l(abmon[i], c));
  }
  EXPECT_EQ(l.amPm().first, nl_langinfo_l(AM_STR, c));
  EXPECT_EQ(l.amPm().second, nl_langinfo_l(PM_STR, c));
  freelocale(c);
}

TEST(TimeLocale, TextForm) {
  std::string s = platform::show(defaultTimeLocale());
  // rfind with start position 0 can match at index 0 and nowhere else, so a result of 0 means that
  // s begins with this text.
  EXPECT_EQ(s.rfind("TimeLocale {wDays = [(\"Sunday\",\"Sun\"),(\"Monday\",\"Mon\"),", 0), 0u);
  const std::string tail = ", time12Fmt = \"%I:%M:%S %p\"}";
  // Sizes are unsigned, so the subtraction below would wrap around if s were shorter than tail.
  ASSERT_GE(s.size(), tail.size());
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
  EXPECT_NE(s.find(", amPm = (\"AM\",\"PM\"), dateTimeFmt = "), std::string::npos);

  std::string at11, at10;
  // Parentheses appear above precedence 10, so 11 and 10 test the two sides of that limit.
  platform::showsPrec(11, defaultTimeLocale(), at11);
  platform::showsPrec(10, defaultTimeLocale(), at10);
  EXPECT_EQ(at11, "(" + s + ")");
  EXPECT_EQ(at10, s);

  // The value holds two quotes, a backslash and a newline; each must come out escaped, the newline
  // as a backslash and an n.
  auto odd = withTime12("say \"hi\"\\\n");
  std::string o = platform::show(odd);
  EXPECT_NE(o.find("time12Fmt = \"say \\\"hi\\\"\\\\\\n\"}"), std::string::npos) << o;
  EXPECT_EQ(platform::showList(std::vector<TimeLocale>{odd, odd}), "[" + o + "," + o + "]");
}

TEST(TimeLocale, EqualityAndOrdering) {
  const TimeLocale& d = defaultTimeLocale();
  EXPECT_TRUE(d == d);
  EXPECT_EQ(compare(d, d), platform::Ordering::EQ);

  // A copy, so changing April's abbreviation at index 3 leaves the shared default as it was.
  NamePairs ms = d.months();
  ms[3].second = "APR";
  TimeLocale changed(d.wDays(), ms, d.intervals(), d.amPm(), d.dateTimeFmt(), d.dateFmt(), d.timeFmt(), d.time12Fmt());
  EXPECT_FALSE(d == changed);
  EXPECT_TRUE(d != changed);

  // Differing only in the last field: that field decides.
  EXPECT_LT(withTime12("A"), withTime12("B"));
  EXPECT_EQ(compare(withTime12("B"), withTime12("A")), platform::Ordering::GT);
  EXPECT_LT(withTime12("A"), withTime12("AB"));  // a proper prefix is smaller
  EXPECT_EQ(std::max(withTime12("A"), withTime12("B")), withTime12("B"));
  EXPECT_EQ(std::min(withTime12("A"), withTime12("B")), withTime12("A"));

  // A proper prefix of wDays is smaller, whatever the later fields hold.
  NamePairs fewer(d.wDays().begin(), d.wDays().end() - 1);
  // "~" sorts after the "%" that starts each default format, and "zzz" after "January". If a later
  // field were consulted, prefix would come out greater, so the result has to come from wDays.
  const String t = "~";
  TimeLocale prefix(fewer, NamePairs{{"zzz", "zzz"}}, d.intervals(), d.amPm(), t, t, t, t);
  EXPECT_LT(prefix, d);
  EXPECT_GT(d, prefix);
}

TEST(TimeLocale, FieldsAreDeferredAndStopAtFirstDifference) {
  std::atomic<int> computed{0};
  // Makes a format that counts its own computation. The string is captured by value because the
  // function runs after lazyFmt has returned; the counter is captured by reference and must
  // outlive the locales.
  auto lazyFmt = [&](String s) {
    return platform::Lazy<String>::defer([&computed, s] {
      ++computed;
      return s;
    });
  };
  const TimeLocale& d = defaultTimeLocale();
  // The two locales already differ in wDays, the first field, so neither comparison may reach the
  // deferred fifth field; hence the count of 0 below.
  TimeLocale a(NamePairs{{"a", "a"}}, d.months(), d.intervals(), d.amPm(), lazyFmt("x"), d.dateFmt(), d.timeFmt(),
               d.time12Fmt());
  TimeLocale b(NamePairs{{"b", "b"}}, d.months(), d.intervals(), d.amPm(), lazyFmt("y"), d.dateFmt(), d.timeFmt(),
               d.time12Fmt());
  EXPECT_FALSE(a == b);
  EXPECT_LT(a, b);
  EXPECT_EQ(computed.load(), 0);
  EXPECT_EQ(a.dateTimeFmt(), "x");
  // The second read must reuse the value kept by the first. With b's format still not computed,
  // the counter ends at 1.
  EXPECT_EQ(a.dateTimeFmt(), "x");
  EXPECT_EQ(computed.load(), 1);
}
