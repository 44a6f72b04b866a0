/*
 * Checks how documents become streams of elements and how those streams become text, on strings,
 * file handles and standard output. A Doc goes through renderPretty, renderSmart, renderFits or
 * renderCompact to a SimpleDoc, which is compared element by element through describe or written
 * out with displayS and displayIO. Several tests count runs of deferred parts, because laziness is
 * part of the tested behaviour: a part must run when its element is reached, and once. A seeded
 * generator compares two ways of deciding whether a group fits on a large set of documents. The
 * output tests work on temporary files, which they read back while a layout is still running.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "platform/handle.hpp"

using namespace quillon_test;
using platform::Int;

namespace {

Doc t(const char* s) { return text(s); }

// Returns the bytes that have reached the file so far; text still held in a handle's buffer is not
// among them. A file that can't be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Owns a fresh file for the lifetime of a test. mkstemp creates it, so later opens need no create
// flag, and the descriptor is closed at once because just the name is used.
struct TempPath {
  std::string path;
  TempPath() {
    // Must be a writable array, since mkstemp replaces the X characters in place.
    char tmpl[] = "/tmp/tintdoc-test-XXXXXX";
    int fd = mkstemp(tmpl);
    ::close(fd);
    path = tmpl;
  }
  ~TempPath() { std::remove(path.c_str()); }
};

}  // namespace

// Each case is a ribbon factor, a page width and the expected ribbon. The result stays between 0
// and the width: 1.5 of 80 gives 80, and a width of -5 gives 0. Halves go to the even neighbour:
// 2.5 becomes 2, 4.5 becomes 4 and 3.5 becomes 4. The last case guards the conversion back from
// floating point, where the largest Int rounds up to a value out of range.
TEST(Layout, RibbonWidth) {
  const std::vector<std::tuple<float, Int, Int>> cases = {
      {0.4f, 80, 32}, {1.5f, 80, 80}, {0.4f, -5, 0}, {0.25f, 10, 2}, {0.5f, 9, 4},
      {0.5f, 7, 4},   {1.0f, 10, 10}, {0.0f, 80, 0}, {-1.0f, 80, 0}, {1.0f, INT64_MAX, INT64_MAX},
  };
  for (const auto& [f, w, r] : cases) EXPECT_EQ(ribbonWidth(f, w), r) << f << " " << w;
}

TEST(Layout, StreamsOfTheParts) {
  EXPECT_EQ(describe(renderPretty(0.4f, 80, group(catLine(t("a"), t("b"))))), "SText 1 a|SChar  |SText 1 b|SEmpty");
  // 5 + 1 + 4 columns fill the page of 10 exactly, so the group stays flat; one more letter in the
  // next case makes 11 and the line breaks.
  EXPECT_EQ(describe(renderPretty(1.0f, 10, group(catLine(t("aaaaa"), t("bbbb"))))),
            "SText 5 aaaaa|SChar  |SText 4 bbbb|SEmpty");
  EXPECT_EQ(describe(renderPretty(1.0f, 10, group(catLine(t("aaaaa"), t("bbbbb"))))),
            "SText 5 aaaaa|SLine 0|SText 5 bbbbb|SEmpty");
  // A hard line break has no flat form, so the group must fall back to the broken one.
  EXPECT_EQ(describe(renderPretty(0.4f, 80, group(hardline()))), "SLine 0|SEmpty");
  EXPECT_EQ(describe(renderPretty(0.4f, 80, Doc::Fail())), "SFail");
  // Leaving bold can't switch off one attribute alone: it resets everything and then sets the
  // enclosing red again, hence 0,91. Leaving red has nothing to set again and gives a plain 0.
  EXPECT_EQ(describe(renderPretty(0.4f, 80, red(bold(t("a"))))), "SSGR 91|SSGR 1|SText 1 a|SSGR 0,91|SSGR 0|SEmpty");
  EXPECT_EQ(describe(renderPretty(0.4f, 80, Doc::Cat(underline(t("x")), t("y")))),
            "SSGR 4|SText 1 x|SSGR 0|SText 1 y|SEmpty");
  // Nesting adds up, 2 - 4 = -2, and the stream keeps the negative indentation; it is displayS
  // that writes no spaces for it.
  EXPECT_EQ(describe(renderPretty(0.4f, 80, nest(2, catLine(t("a"), nest(-4, catLine(t("b"), t("c"))))))),
            "SText 1 a|SLine 2|SText 1 b|SLine -2|SText 1 c|SEmpty");
  // Every format slot is restored, in field order.
  Doc all = Doc::Color(
      ConsoleLayer::Background, ColorIntensity::Dull, Colour8::Blue,
      Doc::Italicize(true, Doc::Underline(Underlining::TwinUnderline,
                                          Doc::Intensify(ConsoleIntensity::DimIntensity, green(ondullred(t("x")))))));
  // The styles open from the outside in as 44, 3, 21, 2, 92, 41, yet a restore lists them as
  // foreground, background, intensity, italics, underlining. Leaving the inner background
  // therefore gives 0,92,44,2,3,21, where 44 is the outer background coming back.
  EXPECT_EQ(describe(renderPretty(0.4f, 80, all)),
            "SSGR 44|SSGR 3|SSGR 21|SSGR 2|SSGR 92|SSGR 41|SText 1 x|SSGR 0,92,44,2,3,21|SSGR 0,44,2,3,21|"
            "SSGR 0,44,3,21|SSGR 0,44,3|SSGR 0,44|SSGR 0|SEmpty");
  // A RestoreFormat written by the caller acts where it stands.
  Format f;
  f.underlining = Underlining::SingleUnderline;
  EXPECT_EQ(describe(renderPretty(0.4f, 80, Doc::Cat(t("a"), Doc::RestoreFormat(f)))), "SText 1 a|SSGR 0,4|SEmpty");
}

TEST(Layout, FitsAtTheEdge) {
  // The remaining room is min(w - k, r - k + n); reaching exactly 0 still fits.
  for (Int extra : {0, 1}) {
    // The flat line takes 2 + 1 + 1 + 6 = 10 columns when extra is 0 and 11 when it is 1, so just
    // the second must contain a newline.
    std::string flat(static_cast<std::size_t>(8 + extra), 'x');
    Doc d = Doc::Cat(t("ab"), group(catLine(t("x"), text(flat.substr(2)))));
    std::string got = render(d, 10, 1.0f);
    EXPECT_EQ(got.find('\n') != std::string::npos, extra == 1) << got;
  }
  // The ribbon counts from the indentation: after a break to indentation 4, 32 columns of
  // text fit a ribbon of 32 and 33 do not.
  for (Int n : {32, 33}) {
    // The two halves and the space between them add up to n: 15 + 1 + 16 = 32, or 16 + 1 + 16 =
    // 33.
    std::string half(static_cast<std::size_t>(n - 1) / 2, 'a');
    std::string rest(static_cast<std::size_t>(n - 1) - half.size(), 'b');
    Doc g = group(catLine(text(half), text(rest)));
    std::string got = render(nest(4, catLine(t("head"), g)), 80, 0.4f);
    EXPECT_EQ(got, "head\n    " + half + (n == 32 ? " " : "\n    ") + rest);
  }
  // fits1 and fitsR directly.
  SimpleDoc s = SimpleDoc::SText(3, "abc", SimpleDoc::SLine(4, SimpleDoc::SText(20, "x", SimpleDoc::SEmpty())));
  // The first three arguments are the page width, the indentation that bounds the look-ahead and
  // the room left. Here abc uses up all 3 columns and the line break ends the test, so the text of
  // length 20 behind it doesn't count.
  EXPECT_TRUE(fits1(10, 0, 3, s));
  EXPECT_FALSE(fits1(10, 0, 2, s));
  // Negative room is refused even when nothing more is to be written.
  EXPECT_FALSE(fits1(10, 0, -1, SimpleDoc::SEmpty()));
  EXPECT_FALSE(fits1(10, 0, 5, SimpleDoc::SFail()));
  EXPECT_FALSE(fitsR(10, 0, 3, s));  // the deeper line does not fit the page
  // The deeper line starts at 4, which leaves 30 - 4 = 26 columns for a text of 20; on a page of
  // 10 just 6 were left.
  EXPECT_TRUE(fitsR(30, 0, 3, s));
  EXPECT_TRUE(fitsR(10, 4, 3, s));  // a line not deeper than m ends the look-ahead
  // Format changes take no columns, so they pass with no room left.
  EXPECT_TRUE(fits1(10, 0, 0, SimpleDoc::SSGR({}, SimpleDoc::SEmpty())));
}

TEST(Layout, SmartLooksAtDeeperLines) {
  // The first line of the first alternative fits; its following, deeper line does not.
  Doc u = Doc::Union(nest(2, vsep({t("ab"), t("0123456789"), t("z")})), t("alt"));
  // The second line needs 2 + 10 = 12 columns on a page of 10. renderPretty accepts the
  // alternative because it measures no further than ab, while renderSmart goes on to that line and
  // takes the other one.
  EXPECT_EQ(render(u, 10, 1.0f), "ab\n  0123456789\n  z");
  EXPECT_EQ(renderS(u, 10, 1.0f), "alt");
  Doc ok = Doc::Union(nest(2, vsep({t("ab"), t("012345"), t("z")})), t("alt"));
  // Now the deeper line ends at column 2 + 6 = 8, so both renderers would keep the first
  // alternative.
  EXPECT_EQ(renderS(ok, 10, 1.0f), "ab\n  012345\n  z");
  // A line that is not deeper than the union's start ends the look-ahead.
  Doc shallow = Doc::Cat(Doc::Union(t("ab"), t("alt")), catLine(empty(), t("0123456789xyz")));
  EXPECT_EQ(renderS(shallow, 10, 1.0f), "ab\n0123456789xyz");
}

TEST(Layout, ColumnsNestingAndColumn) {
  // Records each call of the three functions, in the order the layout reaches them; a function
  // called twice in one layout would leave an extra entry.
  std::vector<std::string> seen;
  Doc d = nest(3, Doc::Cat(t("abcde"), Doc::Cat(columns([&](Maybe<Int> w) {
                                                  seen.push_back(w ? std::to_string(*w) : "Nothing");
                                                  return empty();
                                                }),
                                                Doc::Cat(nesting([&](Int i) {
                                                           seen.push_back("n" + std::to_string(i));
                                                           return empty();
                                                         }),
                                                         column([&](Int k) {
                                                           seen.push_back("k" + std::to_string(k));
                                                           return empty();
                                                         })))));
  // The indentation of 3 reaches the nesting function but doesn't move text on the first line, so
  // the column is 5 and not 8.
  EXPECT_EQ(render(d, 33), "abcde");
  EXPECT_EQ(seen, (std::vector<std::string>{"33", "n3", "k5"}));
  seen.clear();
  // renderCompact has no page width to report and drops the indentation, but it still tracks the
  // column.
  EXPECT_EQ(displayS(renderCompact(d)), "abcde");
  EXPECT_EQ(seen, (std::vector<std::string>{"Nothing", "n0", "k5"}));
}

TEST(Layout, UnionReusesWhatTheFitTestBuilt) {
  std::atomic<int> forced{0};
  Doc counted = Doc::defer([&forced] {
    ++forced;
    return t("b");
  });
  Doc d = group(catLine(t("a"), counted));
  std::vector<SimpleDoc> tested;
  // Answers like fits1 but keeps every stream it is given, so that the result can be compared with
  // it by identity afterwards.
  FitTest recording = [&tested](Int p, Int m, Int rw, const SimpleDoc& s) {
    tested.push_back(s);
    return fits1(p, m, rw, s);
  };
  SimpleDoc out = renderFits(recording, 0.4f, 80, d);
  EXPECT_EQ(out.ptr(), out.ptr());
  ASSERT_EQ(tested.size(), 1u);
  // The chosen alternative is the very stream the test walked.
  EXPECT_EQ(out.ptr(), tested[0].ptr());
  EXPECT_EQ(displayS(out), "a b");
  // The part ran during the fit test; writing the text afterwards must reuse its result instead of
  // running it again.
  EXPECT_EQ(forced.load(), 1);
  // Rendering twice gives equal streams.
  EXPECT_EQ(describe(renderPretty(0.4f, 80, d)), describe(renderPretty(0.4f, 80, d)));
}

// Documents made from a seed, with deferred parts that count how often they are computed.
struct Generated {
  std::uint64_t state;
  std::atomic<int>* forced;
  // Advances a linear congruential generator, whose unsigned arithmetic wraps modulo 2^64, and
  // returns a value from 0 to n - 1. The low bits of such a generator repeat after short periods,
  // so the upper ones are used. n must be positive.
  int next(int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
  }
  // Builds a random tree that is at most depth choices deep, with a word or a single character at
  // the leaves. The words differ in length so that groups fall on both sides of the narrow page
  // widths.
  Doc make(int depth) {
    if (depth == 0) {
      static const char* const words[] = {"a", "bb", "ccc", "dddd", "eeeeeeeeeeee"};
      return next(8) == 0 ? char_(U'x') : t(words[next(5)]);
    }
    switch (next(15)) {
      case 0: return Doc::Cat(make(depth - 1), make(depth - 1));
      case 1: return catLine(make(depth - 1), make(depth - 1));
      case 2: return catSoftline(make(depth - 1), make(depth - 1));
      case 3: return group(make(depth - 1));
      case 4: return nest(next(5), make(depth - 1));
      case 5: return align(make(depth - 1));
      case 6: return red(make(depth - 1));
      case 7: return flatAlt(make(depth - 1), make(depth - 1));
      case 8:
        return Doc::Cat(make(depth - 1),
                        Doc::Cat(hardline(), Doc::Cat(t("ab"), align(catLine(make(depth - 1), make(depth - 1))))));
      // The digit shows the column in the output, so a layout that gets the column wrong changes
      // the text. The inner part is made in the capture, when the document is built; making it
      // inside the function would tie the random sequence to the layout.
      case 9: return column([d = make(depth - 1)](Int k) { return Doc::Cat(int_(k % 10), d); });
      case 10: {
        Doc inner = make(depth - 1);
        // The generator is a temporary that is gone by the time the part runs, so the lambda takes
        // a copy of the counter's pointer instead of capturing this.
        std::atomic<int>* f = forced;
        return Doc::defer([inner, f] {
          ++*f;
          return inner;
        });
      }
      // A failing part is kept rare, one in six of these cases, because it can end a whole stream
      // early.
      case 11: return next(6) == 0 ? Doc::Fail() : empty();
      case 12: return nesting([d = make(depth - 1)](Int i) { return Doc::Cat(int_(i % 10), d); });
      case 13: {
        // One part met at other columns, indentations and depths of flattening.
        Doc s = make(depth - 1);
        return Doc::Cat(s, catLine(group(Doc::Cat(s, group(s))), nest(3, catSoftline(t("ee"), s))));
      }
      default: return group(catLine(make(depth - 1), group(make(depth - 1))));
    }
  }
};

TEST(Layout, MeasuringMatchesTheElementBuildingFitTest) {
  for (std::uint64_t seed = 1; seed <= 4000; ++seed) {
    bool smart = seed % 2 == 0;
    FitTest builtin = smart ? FitTest(fitsR) : FitTest(fits1);
    // Gives the same verdicts as builtin, but from inside a lambda, so a layout that recognises
    // fits1 and fitsR can't do so here and has to call the test on a real stream.
    FitTest opaque = [smart](Int p, Int m, Int rw, const SimpleDoc& s) {
      return smart ? fitsR(p, m, rw, s) : fits1(p, m, rw, s);
    };
    std::atomic<int> forcedA{0};
    std::atomic<int> forcedB{0};
    // The document is built twice because a deferred part keeps its result: with a shared one, the
    // second layout would find the parts already computed and the counters would say nothing.
    Doc a = Generated{seed, &forcedA}.make(7);
    Doc b = Generated{seed, &forcedB}.make(7);
    // Widths run from 4 to 33. Since 30 is even, even seeds pair renderSmart's test with even
    // widths and odd seeds pair fits1 with odd ones.
    Int width = static_cast<Int>(seed % 30) + 4;
    SimpleDoc sa = renderFits(builtin, 0.6f, width, a);
    SimpleDoc sb = renderFits(opaque, 0.6f, width, b);
    // Element by element: the same stream, and the same deferred parts computed so far.
    for (int steps = 0;; ++steps) {
      // Bounds the walk, so that a stream that never ends fails the test instead of hanging it.
      ASSERT_LT(steps, 100000);
      const SNode& na = sa.node();
      const SNode& nb = sb.node();
      // Compared at every step and not just at the end: computing a part too early would give
      // equal totals once both streams are finished.
      ASSERT_EQ(forcedA.load(), forcedB.load()) << "seed " << seed << " step " << steps;
      ASSERT_EQ(na.kind, nb.kind) << "seed " << seed;
      if (na.kind == SimpleDocKind::SEmpty || na.kind == SimpleDocKind::SFail) break;
      // The limit of 1 prints this element without asking for the next, which would otherwise run
      // deferred parts ahead of the counter check.
      ASSERT_EQ(describe(sa, 1), describe(sb, 1)) << "seed " << seed;
      sa = na.rest;
      sb = nb.rest;
    }
    // Laid out again at other widths, a reads what its earlier layouts learned about its
    // groups; written out whole, it also takes the path that writes without building elements.
    for (Int w : {width / 2, width + 7}) {
      std::string expected = describe(renderFits(opaque, 0.6f, w, b), 100000);
      ASSERT_EQ(describe(renderFits(builtin, 0.6f, w, a), 100000), expected) << "seed " << seed << " width " << w;
      // displayS throws on a stream that ends in SFail, so those documents are compared by their
      // elements alone.
      if (expected.ends_with("SEmpty")) {
        ASSERT_EQ(displayS(renderFits(builtin, 0.6f, w, a)), displayS(renderFits(opaque, 0.6f, w, b)))
            << "seed " << seed;
      }
    }
  }
}

// A group met twice, where the width of its flat form depends on where it stands: what was
// measured the first time must not decide the second.
TEST(Layout, SharedGroupsWithColumnOrNestingParts) {
  // At the start of a line the function sees column 2 and the flat form is 3 wide. After xxxxxx it
  // sees column 8, so the flat line would need 6 + 1 + 1 + 11 = 19 of 12 columns; once broken, it
  // is called at column 0 and returns the short text again.
  Doc byColumn = group(catLine(t("a"), column([](Int k) { return k < 5 ? t("b") : t("bbbbbbbbbbb"); })));
  // Under an indentation of 6 the flat form needs 1 + 1 + 11 = 13 of 12 columns and breaks. The
  // indentation is still 6 then, so the long text stays although it overruns the page.
  Doc byNesting = group(catLine(t("a"), nesting([](Int i) { return i < 5 ? t("b") : t("bbbbbbbbbbb"); })));
  struct Case {
    Doc d;
    std::string expected;
  } cases[] = {
      {Doc::Cat(byColumn, Doc::Cat(hardline(), Doc::Cat(t("xxxxxx"), byColumn))), "a b\nxxxxxxa\nb"},
      {Doc::Cat(byNesting, Doc::Cat(hardline(), nest(6, byNesting))), "a b\na\n      bbbbbbbbbbb"},
  };
  for (const Case& c : cases) {
    // The second round lays out the same document objects again, after the first has had the
    // chance to store measurements in them.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(displayS(renderPretty(1.0f, 12, c.d)), c.expected);
      EXPECT_EQ(describe(renderPretty(1.0f, 12, c.d)), describe(renderSmart(1.0f, 12, c.d)));
    }
  }
}

TEST(Layout, StreamIsProducedOnDemand) {
  std::atomic<int> forced{0};
  Doc tail = Doc::defer([&forced] {
    ++forced;
    return t("tail");
  });
  SimpleDoc s = renderPretty(0.4f, 80, Doc::Cat(t("head"), Doc::Cat(hardline(), tail)));
  EXPECT_EQ(s.node().text(), "head");
  EXPECT_EQ(s.node().rest.kind(), SimpleDocKind::SLine);
  // Reading the line break's kind has built that element but not the one behind it, so the
  // deferred part has not run yet.
  EXPECT_EQ(forced.load(), 0);
  EXPECT_EQ(s.node().rest.node().rest.node().text(), "tail");
  EXPECT_EQ(forced.load(), 1);
}

TEST(Layout, FitTestStopsWithoutComputingPastTheWidth) {
  for (FitTest fits : {FitTest(fits1), FitTest(fitsR)}) {
    std::atomic<int> forced{0};
    Doc after = Doc::defer([&forced] {
      ++forced;
      return t("z");
    });
    // The group's text alone is too wide: the test decides before the next element exists.
    SimpleDoc s = renderFits(fits, 1.0f, 5, Doc::Cat(group(t("abcdefgh")), after));
    EXPECT_EQ(s.node().text(), "abcdefgh");
    EXPECT_EQ(forced.load(), 0);
    EXPECT_EQ(displayS(s), "abcdefghz");
    EXPECT_EQ(forced.load(), 1);
  }
}

TEST(Output, DisplayS) {
  // The second argument is put after the rendered text, behind the three spaces of the
  // indentation.
  EXPECT_EQ(displayS(SimpleDoc::SLine(3, SimpleDoc::SEmpty()), "x"), "\n   x");
  EXPECT_EQ(displayS(SimpleDoc::SLine(0, SimpleDoc::SEmpty())), "\n");
  EXPECT_EQ(displayS(SimpleDoc::SLine(-2, SimpleDoc::SEmpty())), "\n");
  EXPECT_EQ(displayS(SimpleDoc::SSGR({Reset{}}, SimpleDoc::SEmpty())), "\x1b[0m");
  EXPECT_EQ(displayS(SimpleDoc::SSGR({}, SimpleDoc::SEmpty())), "\x1b[m");
  // The stored length of 99 plays no part in the output; it matters to the layout alone.
  EXPECT_EQ(displayS(SimpleDoc::SChar(U'\u00e9', SimpleDoc::SText(99, "xy", SimpleDoc::SEmpty())), "!"), "\xc3\xa9xy!");
  try {
    displayS(SimpleDoc::SChar(U'a', SimpleDoc::SFail()));
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "@SFail@ can not appear uncaught in a rendered @SimpleDoc@");
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->function, "error");
    EXPECT_EQ(e.callSite()->loc, (platform::SrcLoc{"tintdoc-0.1.0", "Text.PrettyPrint.ANSI.Quillon.Internal",
                                                   "./Text/PrettyPrint/ANSI/Quillon/Internal", 1141, 31, 1141, 36}));
  }
  // The first element alone is available without the error.
  EXPECT_EQ(SimpleDoc::SChar(U'a', SimpleDoc::SFail()).node().ch, U'a');
}

TEST(Output, DisplayIOWritesEachElementBeforeComputingTheNext) {
  TempPath tmp;
  platform::Handle h = platform::Handle::openFile(tmp.path, platform::IOMode::WriteMode);
  // Without buffering, each write is in the file before the next step, which lets the deferred
  // part read the file and see exactly what came before it.
  h.setBuffering(platform::BufferMode::NoBuffering);
  std::string seenWhenForced;
  Doc later = Doc::defer([&] {
    seenWhenForced = readFile(tmp.path);
    return t("!");
  });
  // The Fail stands last on purpose: everything ahead of it must already be in the file when the
  // error is raised.
  Doc d = Doc::Cat(red(t("ab")), Doc::Cat(char_(U'c'), Doc::Cat(nest(2, catLine(empty(), later)), Doc::Fail())));
  try {
    displayIO(h, renderPretty(0.4f, 80, d));
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->loc.startLine, 1159);
    EXPECT_EQ(e.callSite()->loc.endLine, 1159);
    EXPECT_EQ(e.callSite()->loc.startCol, 31);
    EXPECT_EQ(e.callSite()->loc.endCol, 36);
  }
  h.close();
  // The line break and its two spaces are there, but not the exclamation mark that this very part
  // supplies.
  EXPECT_EQ(seenWhenForced, "\x1b[91mab\x1b[0mc\n  ");
  EXPECT_EQ(readFile(tmp.path), "\x1b[91mab\x1b[0mc\n  !");
  // The same characters as displayS.
  Doc styled = bold(Doc::Cat(t("x"), onblue(t("y"))));
  TempPath tmp2;
  platform::Handle h2 = platform::Handle::openFile(tmp2.path, platform::IOMode::WriteMode);
  hPutDoc(h2, styled);
  h2.close();
  EXPECT_EQ(readFile(tmp2.path), render(styled));
}

// The caller's code that runs during the layout (deferred parts, functions of the column) sees
// everything before it written, also to a buffered handle and when it writes to that handle.
TEST(Output, DisplayIOKeepsItsOrderWithTheCallersCode) {
  for (platform::BufferMode mode :
       {platform::BufferMode::BlockBuffering, platform::BufferMode::LineBuffering, platform::BufferMode::NoBuffering}) {
    TempPath tmp;
    platform::Handle h = platform::Handle::openFile(tmp.path, platform::IOMode::WriteMode);
    h.setBuffering(mode);
    std::vector<std::string> seen;
    // Writes through the same handle as the layout, so the mark lands behind all text emitted so
    // far, even text still in the buffer; the flush then makes both visible to readFile.
    auto look = [&](const std::string& mark) {
      h.putStr(mark);
      h.flush();
      seen.push_back(readFile(tmp.path));
    };
    Doc deferred = Doc::defer([&] {
      look("<d>");
      return t("b");
    });
    Doc inGroup = Doc::defer([&] {
      look("<g>");
      return t("y");
    });
    Doc d = Doc::Cat(
        t("a"), Doc::Cat(hardline(), Doc::Cat(deferred, Doc::Cat(column([&](Int k) {
                                                                   look("<c" + std::to_string(k) + ">");
                                                                   return t("c");
                                                                 }),
                                                                 Doc::Cat(group(Doc::Cat(t("x"), inGroup)), t("e"))))));
    displayIO(h, renderPretty(0.4f, 80, d));
    h.close();
    // The column is reported as 1 although the mark <d> stands on that line, because the layout
    // counts its own text and not what the caller writes. The mark <g> comes before x since the
    // group is measured as a whole before its first letter is written.
    EXPECT_EQ(readFile(tmp.path), "a\n<d>b<c1>c<g>xye");
    EXPECT_EQ(seen, (std::vector<std::string>{"a\n<d>", "a\n<d>b<c1>", "a\n<d>b<c1>c<g>"}));
  }
}

TEST(Output, PutDocWritesToStandardOutput) {
  TempPath tmp;
  // Output buffered earlier must leave through the real descriptor before it is replaced, or it
  // would end up in the file.
  platform::stdoutHandle().flush();
  int saved = ::dup(1);
  int fd = ::open(tmp.path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);
  putDoc(Doc::Cat(t("hi"), linebreak()));
  putDoc(t("hi"));
  // The last text has no newline and may still sit in the buffer, so it has to be flushed while
  // descriptor 1 points to the file.
  platform::stdoutHandle().flush();
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(readFile(tmp.path), "hi\nhi");
}

TEST(Output, RenderCompact) {
  // Every line break goes to column 0 and, as the next case shows, a group is not flattened even
  // where it would fit.
  EXPECT_EQ(describe(renderCompact(nest(4, catLine(t("a"), t("b"))))), "SText 1 a|SLine 0|SText 1 b|SEmpty");
  EXPECT_EQ(describe(renderCompact(group(catLine(t("a"), t("b"))))), "SText 1 a|SLine 0|SText 1 b|SEmpty");
  // Styles and restores leave no element behind, so the output carries no escape codes.
  EXPECT_EQ(describe(renderCompact(red(bold(Doc::Cat(t("a"), Doc::RestoreFormat(Format{})))))), "SText 1 a|SEmpty");
  EXPECT_EQ(describe(renderCompact(Doc::Cat(char_(U'x'), Doc::Cat(Doc::Fail(), t("never"))))), "SChar x|SFail");
  EXPECT_EQ(displayS(renderCompact(Doc::Cat(t("ab"), column([](Int k) { return int_(k); })))), "ab2");
  // Functions get no width and indentation 0; alignment, flattening and failures as written.
  auto widthOf = [](Maybe<Int> w) { return w ? int_(*w) : t("none"); };
  struct Case {
    Doc d;
    std::string expected;
  } cases[] = {
      {nest(3, Doc::Cat(columns(widthOf), nesting([](Int i) { return int_(i); }))), "none0"},
      {Doc::Cat(t("ab"), align(vsep({t("c"), t("d")}))), "abc\nd"},
      {hang(2, fillSep({t("a"), t("b"), t("c")})), "a\nb\nc"},
      {flatten(vsep({t("a"), t("b")})), "a b"},
      {underline(Doc::Cat(t("u"), Doc::Cat(linebreak(), dullred(t("v"))))), "u\nv"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayS(renderCompact(c.d)), c.expected);
  // Flattening turns the hard line break into a failure. renderCompact has no alternative to fall
  // back on, so the stream keeps y and then ends in SFail.
  EXPECT_EQ(describe(renderCompact(Doc::Cat(t("x"), flatten(Doc::Cat(t("y"), hardline()))))),
            "SText 1 x|SText 1 y|SFail");
  // Produced on demand.
  std::atomic<int> forced{0};
  Doc later = Doc::defer([&forced] {
    ++forced;
    return t("later");
  });
  SimpleDoc s = renderCompact(Doc::Cat(t("now"), Doc::Cat(hardline(), later)));
  EXPECT_EQ(s.node().text(), "now");
  EXPECT_EQ(s.node().rest.kind(), SimpleDocKind::SLine);
  EXPECT_EQ(forced.load(), 0);
  EXPECT_EQ(displayS(s), "now\nlater");
  EXPECT_EQ(forced.load(), 1);
}

TEST(Output, Plain) {
  // The colour node itself is gone from the structure, not merely skipped when rendering.
  EXPECT_EQ(describe(plain(red(t("a")))), "Text 1 \"a\"");
  EXPECT_EQ(describe(plain(Doc::RestoreFormat(Format{}))), "Empty");
  Doc styled = group(catLine(red(bold(t("a"))), ondullgreen(underline(nest(2, catLine(t("b"), t("c")))))));
  EXPECT_EQ(render(plain(styled)), "a b c");
  // The ribbon is 0.4 of 3, rounded to 1, so the group breaks, and the inner line keeps its
  // indentation of 2.
  EXPECT_EQ(render(plain(styled), 3), "a\nb\n  c");
  EXPECT_EQ(describe(renderPretty(0.4f, 80, plain(styled))).find("SSGR"), std::string::npos);
  // The function's result doesn't exist until the layout calls it, so plain has to strip the
  // colour from whatever it returns later.
  Doc col = plain(column([](Int k) { return blue(int_(k)); }));
  EXPECT_EQ(render(Doc::Cat(t("xy"), col)), "xy2");
}

TEST(Layout, ConcurrentRenderingsOfOneDocument) {
  // Threads share the document's deferred parts; each part is computed once and every
  // rendering is the same.
  std::atomic<int> forced{0};
  std::vector<Doc> items;
  for (int i = 0; i < 200; ++i)
    items.push_back(Doc::defer([&forced, i] {
      ++forced;
      return group(catLine(int_(i), list({text("x"), text("y")})));
    }));
  Doc d = group(nest(2, catLine(text("items"), list(items))));
  const std::string want = render(d, 40);
  // Rendering d for the reference has computed its parts already, so the counter restarts and the
  // threads get a new document with nothing computed.
  forced = 0;
  Doc fresh = group(nest(2, catLine(text("items"), list([&] {
                                      std::vector<Doc> again;
                                      for (int i = 0; i < 200; ++i)
                                        again.push_back(Doc::defer([&forced, i] {
                                          ++forced;
                                          return group(catLine(int_(i), list({text("x"), text("y")})));
                                        }));
                                      return again;
                                    }()))));
  // Each thread writes its own slot and the slots are read after the joins, so no lock is needed.
  // Odd threads use renderPretty and even ones renderSmart, and both must agree with the
  // reference.
  std::vector<std::string> got(4);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] { got[static_cast<std::size_t>(t)] = t % 2 ? render(fresh, 40) : renderS(fresh, 40); });
  for (auto& th : ts) th.join();
  for (const std::string& g : got) EXPECT_EQ(g, want);
  EXPECT_EQ(forced.load(), 200);
}
