// End-to-end layouts of a nested record at several widths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.hpp"

using namespace quillon_test;
using platform::Int;

namespace {

// The colour goes around the quotes as well, so the escape codes stand outside them.
Doc str(const std::string& s, bool colours) {
  Doc d = dquotes(text(s));
  return colours ? green(d) : d;
}

// "key =" then the value on the same line if it fits, else on the next line, two deeper.
Doc field(const std::string& key, Doc value) {
  // The softline forms a small group with nothing before it, so the choice between a space and a
  // line break is made separately for each field.
  return Doc::Cat(text(key + " ="), nest(2, catSoftline(empty(), std::move(value))));
}

Doc record(const std::string& name, const std::vector<Doc>& fields, bool colours) {
  Doc head = colours ? bold(text(name)) : text(name);
  // Puts the whole record on one line if it fits, otherwise the braces go below the name, two
  // deeper. The name is styled by itself, so its style ends before the break.
  return group(nest(2, catLine(head, encloseSep(text("{ "), text(" }"), text(", "), fields))));
}

Doc person(bool colours) {
  Doc home =
      record("Address", {field("city", str("Greater London", colours)), field("zip", str("N1", colours))}, colours);
  return record("Person",
                {field("name", str("Ada", colours)), field("age", int_(36)),
                 field("tags", list({text("math"), text("poetry")})), field("home", home)},
                colours);
}

// Joins with newlines and adds none at the end, as the rendered records have none either.
std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (std::size_t i = 0; i < ls.size(); ++i) out += (i ? "\n" : "") + ls[i];
  return out;
}

}  // namespace

TEST(Records, Width80) {
  const std::string want = lines({
      "Person",
      "  { name = \"Ada\"",
      "  , age = 36",
      "  , tags = [math,poetry]",
      "  , home = Address { city = \"Greater London\", zip = \"N1\" } }",
  });
  // On one line the record would take 111 columns, so the outer group breaks. The home line then
  // needs 60 of 80, so the address stays flat.
  EXPECT_EQ(render(person(false), 80, 1.0f), want);
  EXPECT_EQ(renderS(person(false), 80, 1.0f), want);
  // Removing the styles must give the layout of a document that never had any.
  EXPECT_EQ(render(plain(person(true)), 80, 1.0f), want);
}

TEST(Records, Width40) {
  const std::string want = lines({
      "Person",
      "  { name = \"Ada\"",
      "  , age = 36",
      "  , tags = [math,poetry]",
      "  , home = Address",
      "      { city = \"Greater London\"",
      "      , zip = \"N1\" } }",
  });
  // The home line of 60 columns no longer fits, so the address breaks as well. Its braces stand at
  // 2 + 2 + 2 = 6: the outer record, the field and the inner record each add two.
  EXPECT_EQ(render(person(false), 40, 1.0f), want);
  EXPECT_EQ(renderS(person(false), 40, 1.0f), want);
  // The default ribbon (32 of 80 columns) gives the same layout.
  EXPECT_EQ(platform::show(person(false)), want);
}

// The zip field breaks because the closing braces belong to its line: 6 + 8 + 4 + 4 = 22 columns
// of 20.
TEST(Records, Width20PrettyAndSmartDiffer) {
  // renderPretty keeps "Address" after "home =" because that line fits; renderSmart also
  // checks the deeper lines that follow, where "Greater London" no longer fits.
  EXPECT_EQ(render(person(false), 20, 1.0f), lines({
                                                 "Person",
                                                 "  { name = \"Ada\"",
                                                 "  , age = 36",
                                                 "  , tags = [math",
                                                 "           ,poetry]",
                                                 "  , home = Address",
                                                 "      { city =",
                                                 "        \"Greater London\"",
                                                 "      , zip =",
                                                 "        \"N1\" } }",
                                             }));
  // The city text ends at 8 + 16 = 24, past the page, so renderSmart rejects keeping Address after
  // the equals sign. The text can't be split and overruns in the fallback too. The tags keep their
  // place because the deeper line ends at 11 + 8 = 19.
  EXPECT_EQ(renderS(person(false), 20, 1.0f), lines({
                                                  "Person",
                                                  "  { name = \"Ada\"",
                                                  "  , age = 36",
                                                  "  , tags = [math",
                                                  "           ,poetry]",
                                                  "  , home =",
                                                  "    Address",
                                                  "      { city =",
                                                  "        \"Greater London\"",
                                                  "      , zip =",
                                                  "        \"N1\" } }",
                                              }));
}

TEST(Records, ColoursInTheTextForm) {
  const std::string b = "\x1b[1m", g = "\x1b[92m", r = "\x1b[0m";
  const std::string want = lines({
      b + "Person" + r,
      "  { name = " + g + "\"Ada\"" + r,
      "  , age = 36",
      "  , tags = [math,poetry]",
      "  , home = " + b + "Address" + r,
      "      { city = " + g + "\"Greater London\"" + r,
      "      , zip = " + g + "\"N1\"" + r + " } }",
  });
  // The lines break where they do without colours, since escape codes count for no width.
  EXPECT_EQ(platform::show(person(true)), want);
  // Styles nest: the inner restore returns to the enclosing colour.
  Doc nested = red(Doc::Cat(text("a"), Doc::Cat(bold(text("b")), text("c"))));
  // The reset and the colour that returns are written as one sequence, 0;91, where describe would
  // show two commands as 0,91.
  EXPECT_EQ(platform::show(nested), "\x1b[91ma\x1b[1mb\x1b[0;91mc\x1b[0m");
}
