/*
 * Checks the document builders in two ways: describe spells out the node structure, and render
 * lays the document out and compares the text. Structure is compared where the exact nodes matter,
 * text where only the result counts. Comparing ptr() asks for the very same node, which shows that
 * a constant is shared or an argument is handed back untouched. Further cases count how often a
 * deferred part is computed, or expect a FatalError for input that has no result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "helpers.hpp"

using namespace quillon_test;
using platform::Int;

namespace {
Doc t(const char* s) { return text(s); }
}  // namespace

TEST(Primitives, Structure) {
  // The number in a Text node counts characters, not bytes: "h\xc3\xa9!" has four bytes but length
  // 3. text keeps a newline inside its node, while string splits there and puts in a line that
  // group can flatten; its chain ends in Empty.
  const std::vector<std::pair<Doc, std::string>> cases = {
      {text(""), "Empty"},
      {string(""), "Empty"},
      {text("ab"), "Text 2 \"ab\""},
      {text("h\xc3\xa9!"), "Text 3 \"h\xc3\xa9!\""},
      {text("a\nb"), "Text 3 \"a\nb\""},
      {string("a\nb"), "Cat(Text 1 \"a\",Cat(FlatAlt(Line,Char  ),Cat(Text 1 \"b\",Empty)))"},
      {string("\n"), "Cat(FlatAlt(Line,Char  ),Empty)"},
      {string("ab"), "Cat(Text 2 \"ab\",Empty)"},
      {string("a\n\nb\n"),
       "Cat(Text 1 \"a\",Cat(FlatAlt(Line,Char  ),Cat(FlatAlt(Line,Char  ),Cat(Text 1 \"b\","
       "Cat(FlatAlt(Line,Char  ),Empty)))))"},
      {char_(U'x'), "Char x"},
      {line(), "FlatAlt(Line,Char  )"},
      {linebreak(), "FlatAlt(Line,Empty)"},
      {hardline(), "Line"},
      {softline(), "Union(Char  ,FlatAlt(Line,Char  ))"},
      {softbreak(), "Union(Empty,FlatAlt(Line,Empty))"},
      {nest(2, t("a")), "Nest 2(Text 1 \"a\")"},
      {Doc("lit\neral"), "Text 8 \"lit\neral\""},
      {fromString("x\ny"), "Text 3 \"x\ny\""},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(describe(d), want);
  // Shared constants.
  EXPECT_EQ(char_(U'\n').ptr(), line().ptr());
  EXPECT_EQ(text("").ptr(), empty().ptr());
  EXPECT_EQ(Doc().ptr(), empty().ptr());
  EXPECT_EQ(space().ptr(), space().ptr());
}

TEST(Flatten, RemovesLineBreaks) {
  // A hard line has no flat form and becomes Fail. A FlatAlt gives its second part just as it
  // stands, which is why the Line inside Cat(Line, ...) survives. Styles and nesting stay, with
  // the flattening moved inside them.
  const std::vector<std::pair<Doc, std::string>> cases = {
      {flatten(hardline()), "Fail"},
      {flatten(line()), "Char  "},
      {flatten(linebreak()), "Empty"},
      {flatten(flatAlt(t("x"), Doc::Cat(hardline(), t("y")))), "Cat(Line,Text 1 \"y\")"},
      {flatten(Doc::Cat(t("a"), line())), "Cat(Text 1 \"a\",Char  )"},
      {flatten(nest(3, catLine(t("a"), t("b")))), "Nest 3(Cat(Text 1 \"a\",Cat(Char  ,Text 1 \"b\")))"},
      {flatten(red(bold(line()))), "Color Fg Vivid 1(Intensify 0(Char  ))"},
      {flatten(Doc::RestoreFormat(Format{})), "RestoreFormat"},
      {flatten(group(group(catLine(t("a"), t("b"))))), "Cat(Text 1 \"a\",Cat(Char  ,Text 1 \"b\"))"},
      // A flattened FlatAlt's second part is not flattened again, also under stacked flattenings.
      {flatten(flatten(flatAlt(t("x"), flatAlt(hardline(), t("z"))))), "Text 1 \"z\""},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(describe(d), want);
  EXPECT_EQ(flatten(line()).ptr(), space().ptr());
  Doc r = Doc::RestoreFormat(Format{});
  // A node that flattening cannot change comes back as itself, not as a copy.
  EXPECT_EQ(flatten(r).ptr(), r.ptr());
  // Functions are flattened after they are applied.
  Doc col = flatten(column([](Int k) { return catLine(int_(k), t("x")); }));
  // The function runs at column 2, after "ab", and builds "2", a line and "x"; flattening its
  // result turns the line into a space.
  EXPECT_EQ(render(Doc::Cat(t("ab"), col)), "ab2 x");
}

TEST(Flatten, NeverEvaluatesTheSecondAlternativeOrUnreachedParts) {
  // Declared before boom, whose function refers to it and so must not outlive it.
  std::atomic<int> forced{0};
  Doc boom = Doc::defer([&forced] {
    ++forced;
    return t("b");
  });
  // Flattening a Union goes into its first part only, so boom stays untouched.
  EXPECT_EQ(describe(flatten(Doc::Union(t("a"), boom))), "Text 1 \"a\"");
  EXPECT_EQ(forced.load(), 0);
  // group defers its flattening; a layout that never reaches a part never computes it.
  Doc g = group(catLine(t("x"), boom));
  // The first part of the group is the flattened form, still waiting to be computed.
  EXPECT_FALSE(g.node().first().isEvaluated());
  // The layout stops at Fail, so the group after it is not reached and the stream ends in SFail.
  SimpleDoc s = renderPretty(0.4f, 80, Doc::Cat(t("a"), Doc::Cat(Doc::Fail(), g)));
  EXPECT_EQ(describe(s), "SText 1 a|SFail");
  EXPECT_EQ(forced.load(), 0);
  // A deferred document is computed once however often it is laid out.
  Doc twice = Doc::Cat(boom, Doc::Cat(boom, group(boom)));
  EXPECT_EQ(render(twice), "bbb");
  EXPECT_EQ(forced.load(), 1);
}

TEST(Combinators, Joins) {
  Doc a = t("a"), b = t("b"), c = t("c");
  EXPECT_EQ(describe(hsep({})), "Empty");
  // A single part is returned as it is, with no node around it.
  EXPECT_EQ(hsep({a}).ptr(), a.ptr());
  EXPECT_EQ(describe(hsep({a, b, c})), "Cat(Text 1 \"a\",Cat(Char  ,Cat(Text 1 \"b\",Cat(Char  ,Text 1 \"c\"))))");
  EXPECT_EQ(describe(hcat({a, b})), "Cat(Text 1 \"a\",Text 1 \"b\")");
  EXPECT_EQ(vcat({a}).ptr(), a.ptr());
  EXPECT_EQ(describe(vsep({a, b})), "Cat(Text 1 \"a\",Cat(FlatAlt(Line,Char  ),Text 1 \"b\"))");
  // The fill joins are compared with their operators, so the test does not depend on how those are
  // built.
  EXPECT_EQ(describe(fillCat({a, b})), describe(catSoftbreak(a, b)));
  EXPECT_EQ(describe(fillSep({a, b})), describe(catSoftline(a, b)));
  EXPECT_EQ(describe(vcat({a, b, c})), describe(catLinebreak(a, catLinebreak(b, c))));
  EXPECT_EQ(render(sep({})), "");
  EXPECT_EQ(render(sep({a, b})), "a b");
  // "aaaa bbbb" needs 9 columns and the page has 6, so all the lines of the group break.
  EXPECT_EQ(render(sep({t("aaaa"), t("bbbb")}), 6, 1.0f), "aaaa\nbbbb");
  EXPECT_EQ(render(cat({a, b})), "ab");
  EXPECT_EQ(render(cat({t("aaaa"), t("bbbb")}), 6, 1.0f), "aaaa\nbbbb");
  // Each gap is decided by itself: "aa bb" takes 5 of 6 columns, and " cc" would make it 8. In the
  // next case "aabb" takes 4 of 5, and "cc" would make it 6.
  EXPECT_EQ(render(fillSep({t("aa"), t("bb"), t("cc"), t("dd")}), 6, 1.0f), "aa bb\ncc dd");
  EXPECT_EQ(render(fillCat({t("aa"), t("bb"), t("cc"), t("dd")}), 5, 1.0f), "aabb\nccdd");
  EXPECT_EQ(describe(fold(catSpace, {a, b, c})), describe(hsep({a, b, c})));
  EXPECT_EQ(describe(fold(catSpace, {})), "Empty");
  std::vector<Doc> p = punctuate(comma(), {a, b, c});
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(describe(p[0]), "Cat(Text 1 \"a\",Char ,)");
  EXPECT_EQ(describe(p[1]), "Cat(Text 1 \"b\",Char ,)");
  // The last part gets no separator and remains the same node.
  EXPECT_EQ(p[2].ptr(), c.ptr());
  EXPECT_TRUE(punctuate(comma(), {}).empty());
}

TEST(Combinators, Operators) {
  Doc a = t("a"), b = t("b");
  EXPECT_EQ(render(catSpace(a, b)), "a b");
  EXPECT_EQ(render(catLine(a, b)), "a\nb");
  // Only the group makes a line flat; without it the same document breaks even though it would
  // fit. A line flattens to a space, a linebreak to nothing.
  EXPECT_EQ(render(group(catLine(a, b))), "a b");
  EXPECT_EQ(render(catLinebreak(a, b)), "a\nb");
  EXPECT_EQ(render(group(catLinebreak(a, b))), "ab");
  EXPECT_EQ(render(catSoftline(a, b)), "a b");
  EXPECT_EQ(render(catSoftbreak(a, b)), "ab");
  EXPECT_EQ(describe(mappend(a, b)), "Cat(Text 1 \"a\",Text 1 \"b\")");
}

TEST(Combinators, Bracketing) {
  Doc x = t("x");
  EXPECT_EQ(render(parens(x)) + render(angles(x)) + render(braces(x)) + render(brackets(x)), "(x)<x>{x}[x]");
  EXPECT_EQ(render(squotes(x)) + render(dquotes(x)) + render(enclose(t("<<"), t(">>"), x)), "'x'\"x\"<<x>>");
  // With no parts the brackets stand directly side by side.
  EXPECT_EQ(describe(tupled({})), "Cat(Char (,Char ))");
  EXPECT_EQ(describe(tupled({x})), "Cat(Char (,Cat(Text 1 \"x\",Char )))");
  EXPECT_EQ(render(list({t("a"), t("b")})), "[a,b]");
  EXPECT_EQ(render(semiBraces({t("a"), t("b")})), "{a;b}");
  // On one line this needs 18 columns and only 12 are there. The bracket stands at column 5, so
  // the later lines begin there, each with its separator in front.
  EXPECT_EQ(render(Doc::Cat(t("xs = "), list({t("aaa"), t("bbb"), t("ccc")})), 12, 1.0f),
            "xs = [aaa\n     ,bbb\n     ,ccc]");
  std::string punct;
  for (const Doc* d : {&lparen(), &rparen(), &langle(), &rangle(), &lbrace(), &rbrace(), &lbracket(), &rbracket(),
                       &squote(), &dquote(), &semi(), &colon(), &comma(), &space(), &equals(), &backslash(), &dot()}) {
    ASSERT_EQ(d->kind(), DocKind::Char);
    punct += render(*d);
  }
  EXPECT_EQ(punct, "()<>{}[]'\";:, =\\.");
}

TEST(Combinators, ColumnRelative) {
  // fill pads up to the given width, here with 5 - 2 = 3 spaces, and adds nothing to text that is
  // already as wide or wider.
  EXPECT_EQ(render(fill(5, t("ab"))), "ab   ");
  EXPECT_EQ(render(Doc::Cat(fill(5, t("ab")), t("|"))), "ab   |");
  EXPECT_EQ(render(Doc::Cat(fill(2, t("abcd")), t("|"))), "abcd|");
  EXPECT_EQ(render(Doc::Cat(fill(0, empty()), t("|"))), "|");
  // Text of 4 columns is wider than 3, so fillBreak starts a new line indented by 3. At exactly 4
  // it neither breaks nor pads, and at 6 it pads with two spaces.
  EXPECT_EQ(render(Doc::Cat(fillBreak(3, t("abcd")), t("x"))), "abcd\n   x");
  EXPECT_EQ(render(Doc::Cat(fillBreak(4, t("abcd")), t("x"))), "abcdx");
  EXPECT_EQ(render(Doc::Cat(fillBreak(6, t("abcd")), t("x"))), "abcd  x");
  EXPECT_EQ(render(indent(0, t("a"))), "a");
  // A negative indentation acts like zero.
  EXPECT_EQ(render(indent(-1, t("a"))), "a");
  EXPECT_EQ(render(indent(2, catLine(t("a"), t("b")))), "  a\n  b");
  // hang counts from the current column: 3 after "abc", plus 2, puts "b" at column 5.
  EXPECT_EQ(render(Doc::Cat(t("abc"), hang(2, catLine(t("a"), t("b"))))), "abca\n     b");
  EXPECT_EQ(render(Doc::Cat(t("ab"), align(vsep({t("x"), t("y")})))), "abx\n  y");
  // align lays out as the column and nesting it is made of, also nested, grouped and flattened.
  auto spelledOut = [](Doc d) {
    // nest adds to the level in force, so k - i brings it to column k: at column 5 inside a
    // nesting of 3, it adds 2.
    return column([d](Int k) { return nesting([d, k](Int i) { return nest(k - i, d); }); });
  };
  auto shape = [](const std::function<Doc(Doc)>& al) {
    // Nested inside another align and wrapped in a group, so that the flat and the broken form of
    // align are both laid out.
    Doc inner = al(sep({t("alpha"), t("beta"), t("gamma")}));
    return nest(
        3, Doc::Cat(t("key: "), al(catLine(t("["), Doc::Cat(group(inner), flatten(al(catLine(t("x"), t("y")))))))));
  };
  // The inner group starts at column 5 and its flat text has 16 characters, ending at column 21:
  // too wide for 8 and 20, but not for 80.
  for (Int w : {8, 20, 80}) {
    EXPECT_EQ(render(shape(align), w), render(shape(spelledOut), w)) << w;
    EXPECT_EQ(renderS(shape(align), w, 1.0f), renderS(shape(spelledOut), w, 1.0f)) << w;
  }
  // The flattened part stays on one line as "x y" right after "gamma", though that line runs past
  // the width of 8.
  EXPECT_EQ(render(shape(align), 8), "key: [\n     alpha\n     beta\n     gammax y");
  // width receives the column after minus the column before, negative across lines.
  auto measure = [](Int w) { return Doc::Cat(t("="), int_(w)); };
  // Before "abc" the column is 5 and after it 8, which gives 3. In the next case "d" ends at
  // column 1 of a new line, and 1 - 5 = -4.
  EXPECT_EQ(render(Doc::Cat(t("....."), width(t("abc"), measure))), ".....abc=3");
  EXPECT_EQ(render(Doc::Cat(t("....."), width(catLine(t("abc"), t("d")), measure))), ".....abc\nd=-4");
  EXPECT_EQ(spaces(-3), "");
  EXPECT_EQ(spaces(3), "   ");
  EXPECT_EQ(indentation(2), "  ");
}

TEST(Combinators, Atoms) {
  // The smallest Int has no positive counterpart, so printing it by negating first would overflow.
  // A negative numerator is put in parentheses, and 6/8 is reduced to 3/4 before it is shown.
  const std::vector<std::pair<Doc, std::string>> cases = {
      {int_(-5), "Text 2 \"-5\""},
      {int_(INT64_MIN), "Text 20 \"-9223372036854775808\""},
      {integer(platform::Integer("-123456789012345678901234567890")), "Text 31 \"-123456789012345678901234567890\""},
      {bool_(true), "Text 4 \"True\""},
      {bool_(false), "Text 5 \"False\""},
      {double_(-0.1), "Text 4 \"-0.1\""},
      {double_(1e7), "Text 5 \"1.0e7\""},
      {float_(-2.5f), "Text 4 \"-2.5\""},
      {rational(Rational(-3, 4)), "Text 8 \"(-3) % 4\""},
      {rational(Rational(6, 8)), "Text 5 \"3 % 4\""},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(describe(d), want);
  Rational bad;
  // The zero is set after construction, so it is the call to rational that meets it and has to
  // refuse.
  bad.get_den() = 0;
  EXPECT_THROW(rational(bad), platform::FatalError);
}

TEST(Combinators, ColoursAndStyles) {
  Doc d = t("d");
  EXPECT_EQ(describe(red(d)), "Color Fg Vivid 1(Text 1 \"d\")");
  EXPECT_EQ(describe(ondullblue(d)), "Color Bg Dull 4(Text 1 \"d\")");
  EXPECT_EQ(describe(dullwhite(d)), "Color Fg Dull 7(Text 1 \"d\")");
  EXPECT_EQ(describe(oncyan(d)), "Color Bg Vivid 6(Text 1 \"d\")");
  // The pair holds the vivid function first and the dull one second; the background pair below has
  // the same order.
  auto [vivid, dull] = colorFunctions(Colour8::Green);
  EXPECT_EQ(describe(vivid(d)), "Color Fg Vivid 2(Text 1 \"d\")");
  EXPECT_EQ(describe(dull(d)), "Color Fg Dull 2(Text 1 \"d\")");
  auto [onVivid, onDull] = oncolorFunctions(Colour8::Black);
  EXPECT_EQ(describe(onVivid(d)), "Color Bg Vivid 0(Text 1 \"d\")");
  EXPECT_EQ(describe(onDull(d)), "Color Bg Dull 0(Text 1 \"d\")");
  EXPECT_EQ(describe(bold(d)), "Intensify 0(Text 1 \"d\")");
  EXPECT_EQ(describe(debold(d)), "Intensify 2(Text 1 \"d\")");
  EXPECT_EQ(describe(underline(d)), "Underline 0(Text 1 \"d\")");
  EXPECT_EQ(describe(deunderline(d)), "Underline 2(Text 1 \"d\")");
}

TEST(Combination, SemigroupAndMonoid) {
  Doc x = t("x");
  EXPECT_EQ(describe(mconcat({})), "Empty");
  EXPECT_EQ(mempty().ptr(), empty().ptr());
  // With nothing to add, the first document comes back as the same node.
  EXPECT_EQ(sconcat(x, {}).ptr(), x.ptr());
  EXPECT_EQ(describe(sconcat(x, {t("y"), t("z")})), "Cat(Text 1 \"x\",Cat(Text 1 \"y\",Text 1 \"z\"))");
  EXPECT_EQ(describe(mconcat({x, t("y")})), "Cat(Text 1 \"x\",Text 1 \"y\")");
  // Powers of two, odd numbers and mixtures of both are tried, so that a way of building the
  // result by doubling would be caught if it dropped or added a copy.
  for (Int n : {1, 2, 3, 5, 6, 7, 13, 64}) {
    std::string want;
    for (Int i = 0; i < n; ++i) want += "ab";
    EXPECT_EQ(render(stimes(n, t("ab"))), want) << n;
  }
  // Zero copies are refused, not answered with an empty document.
  EXPECT_THROW(stimes(0, x), platform::FatalError);
}

TEST(Pretty, Implementations) {
  using platform::Integer;
  EXPECT_EQ(describe(pretty(std::optional<platform::Char>(U'x'))), "Char x");
  EXPECT_EQ(describe(pretty(std::optional<platform::Char>())), "Empty");
  EXPECT_EQ(render(pretty(std::string("ab\ncd"))), "ab\ncd");
  // The newline in a string becomes a line, so group can turn it into a space; inside a Text node
  // it would have stayed.
  EXPECT_EQ(render(group(pretty(std::string("ab\ncd")))), "ab cd");
  EXPECT_EQ(render(pretty(std::vector<Int>{1, 2, 3})), "[1,2,3]");
  EXPECT_EQ(render(pretty(std::vector<Int>{})), "[]");
  EXPECT_EQ(render(pretty(std::pair<Int, bool>{1, true})), "(1,True)");
  EXPECT_EQ(render(pretty(std::tuple<Int, double, std::string>{-1, 0.5, "s"})), "(-1,0.5,s)");
  EXPECT_EQ(render(pretty(platform::unit)), "()");
  EXPECT_EQ(render(pretty(std::vector<std::vector<Int>>{{1}, {}, {2, 3}})), "[[1],[],[2,3]]");
  // A vector of characters is shown as a string and not as a bracketed list, and its newline
  // breaks the line.
  EXPECT_EQ(render(pretty(std::vector<platform::Char>{U'h', U'\n', U'i'})), "h\ni");
  EXPECT_EQ(render(pretty(std::vector<bool>{true})), "[True]");
  // A missing value prints as nothing, but its separators stay, hence the two commas.
  EXPECT_EQ(render(pretty(std::vector<std::optional<Int>>{1, std::nullopt, 3})), "[1,,3]");
  // The reset code comes directly after "b", so the closing bracket is no longer bold.
  EXPECT_EQ(render(pretty(std::vector<Doc>{t("a"), bold(t("b"))})), "[a,\x1b[1mb\x1b[0m]");
  EXPECT_EQ(render(pretty(Integer(-7))) + render(pretty(2.5f)) + render(pretty(false)), "-72.5False");
  Doc d = t("same");
  EXPECT_EQ(pretty(d).ptr(), d.ptr());
  EXPECT_EQ(pretty(platform::unit).ptr(), pretty(platform::unit).ptr());
}

TEST(Pretty, TextForm) {
  EXPECT_EQ(platform::show(catLine(t("a"), t("b"))), "a\nb");
  EXPECT_EQ(platform::show(group(catLine(t("a"), t("b")))), "a b");
  std::string out;
  // At precedence 11 a negative number would be put in parentheses; a document ignores the
  // precedence and prints its text alone.
  platform::showsPrec(11, t("-1"), out);
  EXPECT_EQ(out, "-1");
  EXPECT_EQ(platform::show(bold(t("x"))), "\x1b[1mx\x1b[0m");
  // The parts are joined as plain text, so "c" starts at column 0 and is not aligned under the
  // bracket.
  EXPECT_EQ(platform::showList(std::vector<Doc>{t("a"), catLine(t("b"), t("c"))}), "[a,b\nc]");
  // The failure shows up when the layout is written out as a string: its stream holds SFail, which
  // raises the error.
  EXPECT_THROW(platform::show(Doc::Fail()), platform::FatalError);
}
