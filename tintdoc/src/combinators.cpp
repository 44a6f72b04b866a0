// Combinators built from the documents, and the Pretty instances.
#include "document.hpp"

#include <System/Console/ANSI/Codes.hpp>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>

#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

// ---- combinators -------------------------------------------------------------------------------------

Doc catSpace(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(space(), std::move(y))); }
// The separator is paired with y first, so chains built this way lean to the right, just as
// joinWith nests its items.
Doc catLine(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(line(), std::move(y))); }
Doc catSoftline(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(softline(), std::move(y))); }
Doc catLinebreak(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(linebreak(), std::move(y))); }
Doc catSoftbreak(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(softbreak(), std::move(y))); }

namespace {
// x1 SEP (x2 SEP (... xn)), nested to the right.
Doc joinWith(const Doc& sepDoc, const std::vector<Doc>& ds) {
  // The empty check must come first, because back() on an empty vector is undefined and size() - 1
  // would wrap around.
  if (ds.empty()) return empty();
  Doc r = ds.back();
  // Builds from the last item forwards. With three items r starts as x3, becomes x2 SEP x3 at j =
  // 1, then x1 SEP (x2 SEP x3) at j = 0. A single item comes back without a separator.
  for (std::size_t j = ds.size() - 1; j-- > 0;) r = Doc::Cat(ds[j], Doc::Cat(sepDoc, std::move(r)));
  return r;
}
}  // namespace

Doc hsep(const std::vector<Doc>& ds) { return joinWith(space(), ds); }
Doc vsep(const std::vector<Doc>& ds) { return joinWith(line(), ds); }
// Each gap gets its own softline, so one gap can break while another stays a space. In sep a
// single group covers all the lines, and they are flattened together or not at all.
Doc fillSep(const std::vector<Doc>& ds) { return joinWith(softline(), ds); }
Doc vcat(const std::vector<Doc>& ds) { return joinWith(linebreak(), ds); }
Doc fillCat(const std::vector<Doc>& ds) { return joinWith(softbreak(), ds); }
Doc hcat(const std::vector<Doc>& ds) {
  if (ds.empty()) return empty();
  Doc r = ds.back();
  for (std::size_t j = ds.size() - 1; j-- > 0;) r = Doc::Cat(ds[j], std::move(r));
  return r;
}
Doc sep(const std::vector<Doc>& ds) { return group(vsep(ds)); }
Doc cat(const std::vector<Doc>& ds) { return group(vcat(ds)); }
// A right fold without a seed: three items give f(x1, f(x2, x3)), so f runs on the last pair
// first. With one item f isn't called, and with none the result is empty().
Doc fold(const std::function<Doc(Doc, Doc)>& f, const std::vector<Doc>& ds) {
  if (ds.empty()) return empty();
  Doc r = ds.back();
  for (std::size_t j = ds.size() - 1; j-- > 0;) r = f(ds[j], std::move(r));
  return r;
}
std::vector<Doc> punctuate(const Doc& p, const std::vector<Doc>& ds) {
  std::vector<Doc> out;
  out.reserve(ds.size());
  // p is attached to the item before it, and the last item stays bare: a, b, c become a p, b p, c.
  for (std::size_t j = 0; j < ds.size(); ++j) out.push_back(j + 1 < ds.size() ? Doc::Cat(ds[j], p) : ds[j]);
  return out;
}

Doc enclose(Doc l, Doc r, Doc x) { return Doc::Cat(std::move(l), Doc::Cat(std::move(x), std::move(r))); }
Doc parens(Doc x) { return enclose(lparen(), rparen(), std::move(x)); }
Doc angles(Doc x) { return enclose(langle(), rangle(), std::move(x)); }
Doc braces(Doc x) { return enclose(lbrace(), rbrace(), std::move(x)); }
Doc brackets(Doc x) { return enclose(lbracket(), rbracket(), std::move(x)); }
Doc squotes(Doc x) { return enclose(squote(), squote(), std::move(x)); }
Doc dquotes(Doc x) { return enclose(dquote(), dquote(), std::move(x)); }

// With two or more items, l is glued to the first and s to the front of each later one, so when
// the group breaks, the separators lead their lines. r sits outside the group, directly after the
// last item. The align makes those lines start at the column where l stands. Empty and single-item
// lists need neither group nor align.
Doc encloseSep(Doc l, Doc r, Doc s, const std::vector<Doc>& ds) {
  if (ds.empty()) return Doc::Cat(std::move(l), std::move(r));
  if (ds.size() == 1) return Doc::Cat(std::move(l), Doc::Cat(ds[0], std::move(r)));
  std::vector<Doc> items;
  items.reserve(ds.size());
  for (std::size_t j = 0; j < ds.size(); ++j) items.push_back(Doc::Cat(j == 0 ? l : s, ds[j]));
  Doc b = vcat(items);
  return align(Doc::Cat(group(std::move(b)), std::move(r)));
}
Doc list(const std::vector<Doc>& ds) { return encloseSep(lbracket(), rbracket(), comma(), ds); }
Doc tupled(const std::vector<Doc>& ds) { return encloseSep(lparen(), rparen(), comma(), ds); }
Doc semiBraces(const std::vector<Doc>& ds) { return encloseSep(lbrace(), rbrace(), semi(), ds); }

// Each generated function builds its document on the first call and then returns a reference to
// that same object, so repeated use of a bracket or comma constructs nothing new.
#define QUILLON_CHAR_CONSTANT(name, c) \
  const Doc& name() {                  \
    static const Doc d = Doc::Char(c); \
    return d;                          \
  }
QUILLON_CHAR_CONSTANT(lparen, U'(')
QUILLON_CHAR_CONSTANT(rparen, U')')
QUILLON_CHAR_CONSTANT(langle, U'<')
QUILLON_CHAR_CONSTANT(rangle, U'>')
QUILLON_CHAR_CONSTANT(lbrace, U'{')
QUILLON_CHAR_CONSTANT(rbrace, U'}')
QUILLON_CHAR_CONSTANT(lbracket, U'[')
QUILLON_CHAR_CONSTANT(rbracket, U']')
QUILLON_CHAR_CONSTANT(squote, U'\'')
QUILLON_CHAR_CONSTANT(dquote, U'"')
QUILLON_CHAR_CONSTANT(semi, U';')
QUILLON_CHAR_CONSTANT(colon, U':')
QUILLON_CHAR_CONSTANT(comma, U',')
QUILLON_CHAR_CONSTANT(equals, U'=')
QUILLON_CHAR_CONSTANT(backslash, U'\\')
QUILLON_CHAR_CONSTANT(dot, U'.')
#undef QUILLON_CHAR_CONSTANT

Doc align(Doc d) {
  // d is copied into AlignColumn here and moved into the aligned field only afterwards, so the
  // node holds the document both ways. The field and the kByAlign mark are set while n is still
  // accessible, before it is moved into the DocPtr.
  auto n = makeNode<IntFnNode>(DocKind::Column, AlignColumn{d});
  n->aligned = std::move(d);
  DocAccess::mark(*n, DocAccess::kByAlign);
  return DocAccess::fromPtr(DocPtr(std::move(n)));
}
// Nest lies inside align, so i counts from the column where d starts, not from the surrounding
// indentation: starting at column 10 with i = 4, later lines begin at column 14.
Doc hang(Int i, Doc d) { return align(Doc::Nest(i, std::move(d))); }
Doc indent(Int i, Doc d) {
  // Nest affects only lines after a break, so the first line needs its own i spaces. For i <= 0
  // there is no pad, but Nest still receives i.
  Doc pad = i <= 0 ? empty() : Doc::Text(i, spaces(i));
  return align(Doc::Nest(i, Doc::Cat(std::move(pad), std::move(d))));
}
Doc width(Doc d, std::function<Doc(Int)> f) {
  return Doc::Column([d = std::move(d), f = std::move(f)](Int k1) {
    // The outer Column sees the position before d, the inner one the position after it, and f gets
    // the difference: from column 10 to 15 it is 5. If d breaks and ends further left than it
    // began, the value is negative.
    return Doc::Cat(d, Doc::Column([f, k1](Int k2) { return f(satSub(k2, k1)); }));
  });
}
Doc fill(Int f, Doc d) {
  // With f = 8, a width of 5 adds three spaces, while 8 or more adds nothing. The padding count is
  // therefore positive whenever Text is built.
  return width(std::move(d), [f](Int w) { return w >= f ? empty() : Doc::Text(f - w, spaces(f - w)); });
}
Doc fillBreak(Int f, Doc d) {
  Doc nl = Doc::Nest(f, linebreak());
  return width(std::move(d), [f, nl](Int w) {
    // Content wider than f moves what follows to a new line, indented f further than the enclosing
    // nesting, instead of padding it.
    if (w > f) return nl;
    if (w == f) return empty();
    return Doc::Text(f - w, spaces(f - w));
  });
}

Doc int_(Int v) {
  std::string s;
  platform::showInt(0, v, s);
  return text(s);
}
Doc integer(const platform::Integer& v) {
  std::string s;
  platform::showInteger(0, v, s);
  return text(s);
}
Doc float_(float v) {
  std::string s;
  platform::showFloat(0, v, s);
  return text(s);
}
Doc double_(double v) {
  std::string s;
  platform::showDouble(0, v, s);
  return text(s);
}
Doc rational(const Rational& v0) {
  // Checked before canonicalize, which requires a nonzero denominator. The reduction works on a
  // copy, so 6/8 prints as 3 % 4 and the caller's value is unchanged.
  if (v0.get_den() == 0) platform::error("Ratio has zero denominator");
  Rational v = v0;
  v.canonicalize();
  std::string s;
  platform::showInteger(8, platform::Integer(v.get_num()), s);
  s += " % ";
  platform::showInteger(8, platform::Integer(v.get_den()), s);
  return text(s);
}
Doc bool_(bool v) {
  static const Doc t = text("True");
  static const Doc f = text("False");
  return v ? t : f;
}

Doc color(Colour8 c, Doc d) { return Doc::Color(ConsoleLayer::Foreground, ColorIntensity::Vivid, c, std::move(d)); }
Doc dullcolor(Colour8 c, Doc d) { return Doc::Color(ConsoleLayer::Foreground, ColorIntensity::Dull, c, std::move(d)); }
Doc oncolor(Colour8 c, Doc d) { return Doc::Color(ConsoleLayer::Background, ColorIntensity::Vivid, c, std::move(d)); }
Doc ondullcolor(Colour8 c, Doc d) {
  return Doc::Color(ConsoleLayer::Background, ColorIntensity::Dull, c, std::move(d));
}
std::pair<DocFunction, DocFunction> colorFunctions(Colour8 c) {
  // The vivid variant comes first and the dull one second; oncolorFunctions keeps the same order
  // for backgrounds.
  return {[c](Doc d) { return color(c, std::move(d)); }, [c](Doc d) { return dullcolor(c, std::move(d)); }};
}
std::pair<DocFunction, DocFunction> oncolorFunctions(Colour8 c) {
  return {[c](Doc d) { return oncolor(c, std::move(d)); }, [c](Doc d) { return ondullcolor(c, std::move(d)); }};
}
Doc bold(Doc d) { return Doc::Intensify(ConsoleIntensity::BoldIntensity, std::move(d)); }
Doc debold(Doc d) { return Doc::Intensify(ConsoleIntensity::NormalIntensity, std::move(d)); }
Doc underline(Doc d) { return Doc::Underline(Underlining::SingleUnderline, std::move(d)); }
Doc deunderline(Doc d) { return Doc::Underline(Underlining::NoUnderline, std::move(d)); }

// ---- combination -----------------------------------------------------------------------------------

Doc mappend(Doc x, Doc y) { return beside(std::move(x), std::move(y)); }
const Doc& mempty() { return empty(); }
Doc mconcat(const std::vector<Doc>& ds) { return hcat(ds); }
Doc sconcat(Doc x, const std::vector<Doc>& xs) {
  if (xs.empty()) return x;
  std::vector<Doc> all;
  all.reserve(xs.size() + 1);
  all.push_back(std::move(x));
  all.insert(all.end(), xs.begin(), xs.end());
  return hcat(all);
}
// Repetition by doubling, as the generic semigroup repetition does it.
Doc stimes(Int n, Doc x) {
  // The loops below rely on this: with y = 0 the even branch would halve zero forever.
  if (n <= 0) platform::error("stimes: positive multiplier expected");
  // f x y: x repeated y times.
  Int y = n;
  // Strips factors of two by doubling x, so a power of two finishes here without needing a
  // remainder z.
  for (;;) {
    if (y % 2 == 0) {
      x = mappend(x, x);
      y /= 2;
      continue;
    }
    if (y == 1) return x;
    break;
  }
  // g x y z: x repeated y times, followed by z.
  Doc z = x;
  // From here on, y copies of x followed by z make up the whole result. For n = 7, z holds 1 copy,
  // x 2 and y is 3; the next odd step gives z 3, x 4 and y 1, and the return joins 4 + 3.
  x = mappend(x, x);
  y /= 2;
  for (;;) {
    if (y % 2 == 0) {
      x = mappend(x, x);
      y /= 2;
    } else if (y == 1) {
      return mappend(x, z);
    } else {
      // z must take the current x before x is doubled; the truncating division then drops the copy
      // just moved into z.
      z = mappend(x, z);
      x = mappend(x, x);
      y /= 2;
    }
  }
}
Doc fromString(const String& s) { return text(s); }

// ---- Pretty ------------------------------------------------------------------------------------------

Doc Pretty<platform::Char>::prettyList(const std::vector<platform::Char>& cs) {
  // Characters become one encoded string rather than a bracketed, comma-separated list of
  // elements.
  return string(platform::utf8Encode(std::u32string(cs.begin(), cs.end())));
}
Doc Pretty<platform::Unit>::pretty(platform::Unit) {
  static const Doc d = text("()");
  return d;
}

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal

void platform::Show<::Text::PrettyPrint::ANSI::Quillon::Internal::Doc>::showsPrec(
    int, const ::Text::PrettyPrint::ANSI::Quillon::Internal::Doc& x, std::string& out) {
  using namespace Text::PrettyPrint::ANSI::Quillon::Internal;
  // The precedence argument is ignored, so no parentheses are added around the document. At width
  // 80, the ribbon fraction 0.4 allows 32 characters of text on a line, not counting indentation.
  out += displayS(renderPretty(0.4f, 80, x));
}
