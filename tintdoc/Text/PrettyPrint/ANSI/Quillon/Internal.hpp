// Documents with colour and style annotations: the document model, width- and ribbon-bounded
// layout into a stream, output of the stream as text or to a handle, the combinators and the
// Pretty interface.
#pragma once

#include <System/Console/ANSI/Types.hpp>

#include <gmpxx.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/classes.hpp"
#include "platform/handle.hpp"
#include "platform/integer.hpp"
#include "platform/lazy.hpp"
#include "platform/list.hpp"
#include "platform/show.hpp"
#include "platform/types.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

using platform::Int;
using platform::Maybe;
using platform::String;
using System::Console::ANSI::Types::ColorIntensity;
using System::Console::ANSI::Types::ConsoleIntensity;
using System::Console::ANSI::Types::ConsoleLayer;
using System::Console::ANSI::Types::SGR;
using System::Console::ANSI::Types::Underlining;
using Colour8 = System::Console::ANSI::Types::Color;  // the eight terminal colours
using Rational = mpq_class;

struct DocNode;
struct DocThunk;
struct SNode;
struct DocsNode;
using DocPtr = std::shared_ptr<const DocNode>;
using SNodePtr = std::shared_ptr<const SNode>;

// The constructors of Doc, in order.
enum class DocKind : std::uint8_t {
  Fail,
  Empty,
  Char,
  Text,
  Line,
  FlatAlt,
  Cat,
  Nest,
  Union,
  Column,
  Columns,
  Nesting,
  Color,
  Intensify,
  Italicize,
  Underline,
  RestoreFormat,
};

// A foreground or background colour setting.
using ColourSetting = std::pair<ColorIntensity, Colour8>;

// The five format slots: what a RestoreFormat returns to.
struct Format {
  Maybe<ColourSetting> foreground;
  Maybe<ColourSetting> background;
  Maybe<ConsoleIntensity> intensity;
  Maybe<bool> italics;
  Maybe<Underlining> underlining;

  friend bool operator==(const Format&, const Format&) = default;
};

// A document: a handle to an immutable description that is either built or computed on first
// use (at most once). Copies share it.
class Doc {
 public:
  // The empty document.
  Doc();
  // A string literal: one Text, newlines kept inside it.
  Doc(const char* literal);

  // A document computed by f() (returning a Doc) when it is first needed.
  template <class F>
  static Doc defer(F f);

  // The constructors.
  static Doc Fail();
  static Doc Empty();
  static Doc Char(platform::Char c);
  static Doc Text(Int length, String text);
  static Doc Line();
  static Doc FlatAlt(Doc first, Doc second);
  static Doc Cat(Doc first, Doc second);
  static Doc Nest(Int indent, Doc doc);
  static Doc Union(Doc first, Doc second);
  static Doc Column(std::function<Doc(Int)> f);
  static Doc Columns(std::function<Doc(Maybe<Int>)> f);
  static Doc Nesting(std::function<Doc(Int)> f);
  static Doc Color(ConsoleLayer layer, ColorIntensity intensity, Colour8 colour, Doc doc);
  static Doc Intensify(ConsoleIntensity intensity, Doc doc);
  static Doc Italicize(bool on, Doc doc);
  static Doc Underline(Underlining underlining, Doc doc);
  static Doc RestoreFormat(Format format);

  // Evaluates the document to its outermost constructor.
  const DocNode& node() const { return *ptr(); }
  const DocPtr& ptr() const;
  DocKind kind() const;
  bool isEvaluated() const;

 private:
  explicit Doc(DocPtr p) : node_(std::move(p)) {}
  const DocPtr& forcePtr() const;
  friend struct DocAccess;

  DocPtr node_;  // a built node, or a DeferredNode
};

namespace detail {
// The constructor number of a node that stands for a deferred document (never seen through
// Doc::node, which gives the computed document).
inline constexpr DocKind kDeferred = static_cast<DocKind>(0xff);
}  // namespace detail

// An evaluated document: its constructor and, through the accessors, its fields. Asking for a
// field that the constructor does not have raises a fatal error.
struct DocNode {
  const DocKind kind;

  explicit DocNode(DocKind k) : kind(k) {}
  DocNode(const DocNode&) = delete;
  DocNode& operator=(const DocNode&) = delete;
  // Nodes are made and freed only through shared pointers made for their own type, so the
  // destructor needs no table (which keeps every node a pointer smaller).
  ~DocNode() = default;

  platform::Char ch() const;                              // Char
  Int length() const;                                     // Text
  const String& text() const;                             // Text
  const Doc& first() const;                               // FlatAlt, Cat, Union, Nest, annotations
  const Doc& second() const;                              // FlatAlt, Cat, Union
  Int indent() const;                                     // Nest
  const std::function<Doc(Int)>& intFn() const;           // Column, Nesting
  const std::function<Doc(Maybe<Int>)>& widthFn() const;  // Columns
  ConsoleLayer layer() const;                             // Color
  ColorIntensity colourIntensity() const;                 // Color
  Colour8 colour() const;                                 // Color
  ConsoleIntensity intensity() const;                     // Intensify
  bool italics() const;                                   // Italicize
  Underlining underlining() const;                        // Underline
  const Format& format() const;                           // RestoreFormat

 private:
  friend struct DocAccess;
  std::uint8_t madeBy_ = 0;                        // which combinator made it, for the layout
  mutable std::atomic<std::uint32_t> learned_{0};  // the layout's measure of a union
};

// A deferred document. A pending flattenThunk records that it is flatten applied `count`
// times to `base`, so that stacked flattenings are counted instead of nested.
struct DocThunk {
  platform::Lazy<DocPtr> cell;
  Int flattenCount = 0;
  Doc base;
};

// The node behind a deferred document.
struct DeferredNode final : DocNode {
  DocThunk t;
  DeferredNode(platform::Lazy<DocPtr> cell, Int count, Doc base)
      : DocNode(detail::kDeferred), t{std::move(cell), count, std::move(base)} {}
  ~DeferredNode();
};

inline const DocPtr& Doc::ptr() const { return node_->kind != detail::kDeferred ? node_ : forcePtr(); }

template <class F>
Doc Doc::defer(F f) {
  return Doc(DocPtr(std::make_shared<DeferredNode>(
      // The result is kept as it comes (perhaps deferred itself): a chain of deferred documents
      // is computed by Doc::ptr one link at a time.
      platform::Lazy<DocPtr>::defer([f = std::move(f)]() mutable -> DocPtr { return Doc(f()).node_; }), 0,
      Doc(DocPtr()))));
}

// ---- the rendered stream ---------------------------------------------------------------------

enum class SimpleDocKind : std::uint8_t { SFail, SEmpty, SChar, SText, SLine, SSGR };

struct StreamCell;

// A stream of rendered elements; each element's rest is produced when it is first needed.
class SimpleDoc {
 public:
  static SimpleDoc SFail();
  static SimpleDoc SEmpty();
  static SimpleDoc SChar(platform::Char c, SimpleDoc rest);
  static SimpleDoc SText(Int length, String text, SimpleDoc rest);
  static SimpleDoc SLine(Int indent, SimpleDoc rest);
  static SimpleDoc SSGR(std::vector<SGR> sgrs, SimpleDoc rest);

  // A stream whose first element is computed by f() (returning an SNodePtr) on first use.
  template <class F>
  static SimpleDoc defer(F f);
  explicit SimpleDoc(SNodePtr p) : node_(std::move(p)) {}

  // Evaluates the first element.
  const SNode& node() const;
  SNodePtr ptr() const;
  SimpleDocKind kind() const;

 private:
  SimpleDoc() = default;
  explicit SimpleDoc(std::shared_ptr<StreamCell> c) : cell_(std::move(c)) {}
  friend struct DocAccess;
  friend struct SNode;
  SNodePtr node_;
  std::shared_ptr<StreamCell> cell_;
};

// One element of the stream. SChar: ch; SText: length, text(); SLine: length (the
// indentation); SSGR: sgrs; every element but SFail and SEmpty: rest.
struct SNode {
  SimpleDocKind kind;
  platform::Char ch = 0;
  Int length = 0;
  DocPtr textNode;  // the Text node holding the characters of an SText
  std::vector<SGR> sgrs;
  SimpleDoc rest;

  explicit SNode(SimpleDocKind k) : kind(k) {}
  SNode(SimpleDocKind k, SimpleDoc r) : kind(k), rest(std::move(r)) {}
  SNode(const SNode&) = delete;
  SNode& operator=(const SNode&) = delete;
  ~SNode();

  const String& text() const;
  Int indent() const { return length; }
};

// A deferred stream element, computed at most once (threads that need it while another
// computes it wait). The element either lives inside the cell or is one built elsewhere.
struct StreamCell : platform::detail::Once {
  StreamCell() = default;
  StreamCell(const StreamCell&) = delete;
  StreamCell& operator=(const StreamCell&) = delete;
  virtual ~StreamCell();

  const SNode& get() {
    if (ready()) [[likely]]
      return value();
    settle(this);
    return value();
  }
  // Only once ready.
  const SNode& value() const { return shared_ ? *shared_ : *std::launder(reinterpret_cast<const SNode*>(&storage_)); }
  const SNodePtr& sharedValue() const { return shared_; }

 protected:
  // Sets the value with emplace or share.
  virtual void compute() = 0;
  // Drops what the computation needed, once it has run.
  virtual void release() noexcept = 0;

 public:
  // Builds the element inside the cell (during compute).
  SNode& emplace(SimpleDocKind k, SimpleDoc rest) {
    SNode* n = ::new (static_cast<void*>(&storage_)) SNode(k, std::move(rest));
    inline_ = true;
    return *n;
  }
  SNode& emplace(SimpleDocKind k) {
    SNode* n = ::new (static_cast<void*>(&storage_)) SNode(k);
    inline_ = true;
    return *n;
  }
  // Makes an element built elsewhere the value (during compute).
  void share(SNodePtr p) { shared_ = std::move(p); }

 private:
  friend class platform::detail::Once;
  void publish() { compute(); }

  bool inline_ = false;
  SNodePtr shared_;
  alignas(SNode) unsigned char storage_[sizeof(SNode)];
};

namespace detail {
template <class F>
struct FnStreamCell final : StreamCell {
  explicit FnStreamCell(F g) : f(std::move(g)) {}
  void compute() override { share((*f)()); }
  void release() noexcept override { f.reset(); }
  std::optional<F> f;
};
}  // namespace detail

template <class F>
SimpleDoc SimpleDoc::defer(F f) {
  return SimpleDoc(std::shared_ptr<StreamCell>(std::make_shared<detail::FnStreamCell<F>>(std::move(f))));
}
inline const SNode& SimpleDoc::node() const { return node_ ? *node_ : cell_->get(); }

// ---- the work list of the layout ---------------------------------------------------------------

// Pending documents, each with the indentation at which it is laid out.
class Docs {
 public:
  static Docs Nil() { return Docs(); }
  static Docs Cons(Int indent, Doc doc, Docs rest);

  bool null() const { return !node_; }
  Int indent() const;
  const Doc& doc() const;
  const Docs& rest() const;

 private:
  friend struct DocAccess;
  std::shared_ptr<const DocsNode> node_;
};

struct DocsNode {
  Int indent;
  Doc doc;
  Docs rest;
  Int flat = 0;  // how many times the layout flattens doc as it goes
  DocsNode(Int i, Doc d, Docs r, Int f = 0) : indent(i), doc(std::move(d)), rest(std::move(r)), flat(f) {}
  ~DocsNode();
};

// ---- primitive documents -----------------------------------------------------------------------

// The empty document (no width, no line).
const Doc& empty();
// One character; '\n' gives line().
Doc char_(platform::Char c);
// The UTF-8 text as it is, its width its number of code points; the caller keeps newlines out
// (string() turns them into lines).
Doc text(const String& s);
// The text with each '\n' turned into line().
Doc string(const String& s);
// A line break, or one space when the enclosing group fits on the line; linebreak() is the same but
// flattens to nothing; hardline() always breaks.
const Doc& line();
const Doc& linebreak();
const Doc& hardline();
// One space when the rest fits on the line, else a break (group(line())); softbreak() flattens to
// nothing instead (group(linebreak())).
const Doc& softline();
const Doc& softbreak();
// One space.
const Doc& space();
// x then y on the same line (x <> y).
Doc beside(Doc x, Doc y);
// x with the indentation of its line breaks increased by i (which may be negative).
Doc nest(Int i, Doc x);
// Documents that depend on the layout: f of the current column, of the page width (nothing in
// compact rendering), or of the current indentation. f runs during layout, maybe more than once.
Doc column(std::function<Doc(Int)> f);
Doc columns(std::function<Doc(Maybe<Int>)> f);
Doc nesting(std::function<Doc(Int)> f);
// x, but y wherever the document is flattened.
Doc flatAlt(Doc x, Doc y);
// x laid out on one line: line breaks become what they flatten to (a hardline cannot be, and fails
// the enclosing group).
Doc flatten(const Doc& x);
// x flattened onto the current line when it fits within the page and ribbon widths, x as it is
// otherwise.
Doc group(Doc x);

// ---- layout ---------------------------------------------------------------------------------------

// A fit test: page width, minimum indentation, remaining width, the stream to test.
using FitTest = std::function<bool(Int, Int, Int, const SimpleDoc&)>;

// The ribbon width for a page width and a fraction.
// The ribbon width: fraction * width rounded to the nearest integer, kept within 0..width (NaN
// gives 0).
Int ribbonWidth(float fraction, Int width);
// Lays x out within width columns, at most a ribbon of fraction * width characters per line besides
// indentation, choosing each group's layout with fits; the stream's elements are computed as they
// are read. renderPretty looks ahead to the end of the current line (fits1), renderSmart also at
// the lines that follow as long as they are indented deeper (fitsR).
SimpleDoc renderFits(FitTest fits, float fraction, Int width, Doc x);
SimpleDoc renderPretty(float fraction, Int width, Doc x);
SimpleDoc renderSmart(float fraction, Int width, Doc x);
// The two fit tests: whether the stream fits the rw columns left on the line; fitsR also looks at
// the following lines indented by more than m, within page width p.
bool fits1(Int p, Int m, Int rw, const SimpleDoc& s);
bool fitsR(Int p, Int m, Int rw, const SimpleDoc& s);

// ---- output ----------------------------------------------------------------------------------------

// The rendered characters followed by tail. An SFail in the stream raises the fatal error.
String displayS(SimpleDoc s, const String& tail = String());
// Writes each element to the handle before computing the next one.
void displayIO(const platform::Handle& h, SimpleDoc s);
// renderPretty 0.4 80 of d written to the handle (standard output for putDoc). Raises
// platform::IOError when writing fails.
void hPutDoc(const platform::Handle& h, const Doc& d);
void putDoc(const Doc& d);
// x without layout choices: no indentation, each group taken unflattened; fast, for machines.
SimpleDoc renderCompact(Doc x);
// x without its colours and styles.
Doc plain(const Doc& x);

// ---- combinators -------------------------------------------------------------------------------------

// x <+> y, x <$> y, x </> y, x <$$> y, x <//> y.
Doc catSpace(Doc x, Doc y);
Doc catLine(Doc x, Doc y);
Doc catSoftline(Doc x, Doc y);
Doc catLinebreak(Doc x, Doc y);
Doc catSoftbreak(Doc x, Doc y);

// The documents joined by spaces (hsep), lines (vsep), softlines (fillSep), linebreaks (vcat),
// softbreaks (fillCat) or nothing (hcat); sep and cat are vsep and vcat grouped, so all on one line
// when they fit.
Doc hsep(const std::vector<Doc>& ds);
Doc vsep(const std::vector<Doc>& ds);
Doc fillSep(const std::vector<Doc>& ds);
Doc vcat(const std::vector<Doc>& ds);
Doc fillCat(const std::vector<Doc>& ds);
Doc hcat(const std::vector<Doc>& ds);
Doc sep(const std::vector<Doc>& ds);
Doc cat(const std::vector<Doc>& ds);
// The documents combined with f from the right; empty() for none.
Doc fold(const std::function<Doc(Doc, Doc)>& f, const std::vector<Doc>& ds);
// p appended to every document but the last.
std::vector<Doc> punctuate(const Doc& p, const std::vector<Doc>& ds);

// l, x, r; the named forms enclose in ( ), < >, { }, [ ], ' ' and " ".
Doc enclose(Doc l, Doc r, Doc x);
Doc parens(Doc x);
Doc angles(Doc x);
Doc braces(Doc x);
Doc brackets(Doc x);
Doc squotes(Doc x);
Doc dquotes(Doc x);
// The documents between l and r, separated by s, aligned: all on one line when they fit, otherwise
// one per line with s leading each line after the first. list, tupled and semiBraces use [ , ], ( ,
// ) and { ; }.
Doc encloseSep(Doc l, Doc r, Doc s, const std::vector<Doc>& ds);
Doc list(const std::vector<Doc>& ds);
Doc tupled(const std::vector<Doc>& ds);
Doc semiBraces(const std::vector<Doc>& ds);

// The punctuation characters as shared constants.
const Doc& lparen();
const Doc& rparen();
const Doc& langle();
const Doc& rangle();
const Doc& lbrace();
const Doc& rbrace();
const Doc& lbracket();
const Doc& rbracket();
const Doc& squote();
const Doc& dquote();
const Doc& semi();
const Doc& colon();
const Doc& comma();
const Doc& equals();
const Doc& backslash();
const Doc& dot();

// d with its indentation set to the current column; hang(i, d) is align(nest(i, d)) and indent(i,
// d) also puts i spaces in front of d.
Doc align(Doc d);
Doc hang(Int i, Doc d);
Doc indent(Int i, Doc d);
// d followed by f of d's width in columns (the change of column across d).
Doc width(Doc d, std::function<Doc(Int)> f);
// d padded with spaces to width f; fillBreak instead breaks the line (nested by f) when d is wider
// than f.
Doc fill(Int f, Doc d);
Doc fillBreak(Int f, Doc d);
// n spaces (none for n <= 0); indentation is the same.
String spaces(Int n);
String indentation(Int n);

// The value's text form (platform::show; a rational as "n % d" in lowest terms, raising "Ratio has
// zero denominator" for a zero denominator).
Doc int_(Int v);
Doc integer(const platform::Integer& v);
Doc float_(float v);
Doc double_(double v);
Doc rational(const Rational& v);
Doc bool_(bool v);

// d in the vivid or dull colour c, as foreground (color, dullcolor) or background (oncolor,
// ondullcolor); the colour in force before comes back after d. The named forms below are the same
// for each colour.
Doc color(Colour8 c, Doc d);
Doc dullcolor(Colour8 c, Doc d);
Doc oncolor(Colour8 c, Doc d);
Doc ondullcolor(Colour8 c, Doc d);
#define QUILLON_COLOUR(name, C)                                                \
  inline Doc name(Doc d) { return color(Colour8::C, std::move(d)); }           \
  inline Doc dull##name(Doc d) { return dullcolor(Colour8::C, std::move(d)); } \
  inline Doc on##name(Doc d) { return oncolor(Colour8::C, std::move(d)); }     \
  inline Doc ondull##name(Doc d) { return ondullcolor(Colour8::C, std::move(d)); }
QUILLON_COLOUR(black, Black)
QUILLON_COLOUR(red, Red)
QUILLON_COLOUR(green, Green)
QUILLON_COLOUR(yellow, Yellow)
QUILLON_COLOUR(blue, Blue)
QUILLON_COLOUR(magenta, Magenta)
QUILLON_COLOUR(cyan, Cyan)
QUILLON_COLOUR(white, White)
#undef QUILLON_COLOUR
using DocFunction = std::function<Doc(Doc)>;
// The vivid and dull forms as functions, for the foreground or the background.
std::pair<DocFunction, DocFunction> colorFunctions(Colour8 c);
std::pair<DocFunction, DocFunction> oncolorFunctions(Colour8 c);
// d in bold or underlined, or with bold or underline switched off; the previous setting comes back
// after d.
Doc bold(Doc d);
Doc debold(Doc d);
Doc underline(Doc d);
Doc deunderline(Doc d);

// ---- combination ---------------------------------------------------------------------------------

// x <> y.
Doc mappend(Doc x, Doc y);
// empty(), hcat of the documents, x then xs side by side, and x repeated n times (n below 1 raises
// "stimes: positive multiplier expected").
const Doc& mempty();
Doc mconcat(const std::vector<Doc>& ds);
// x :| xs
Doc sconcat(Doc x, const std::vector<Doc>& xs);
Doc stimes(Int n, Doc x);
// The string literal conversion: text(s).
Doc fromString(const String& s);

// ---- the Pretty interface ------------------------------------------------------------------------

// Specialise with `static Doc pretty(const T&)` and, optionally,
// `static Doc prettyList(const std::vector<T>&)`.
template <class T, class Enable = void>
struct Pretty;

// x's document through its Pretty specialisation.
template <class T>
Doc pretty(const T& x) {
  return Pretty<T>::pretty(x);
}

template <class T>
concept HasPrettyList = requires(const std::vector<T>& xs) {
  Pretty<T>::prettyList(xs);
};

// The default list form: `list` of each element's document.
template <class T>
Doc prettyListDefault(const std::vector<T>& xs) {
  std::vector<Doc> ds;
  ds.reserve(xs.size());
  for (const T& x : xs) ds.push_back(Pretty<T>::pretty(x));
  return list(ds);
}

// A list of T: Pretty<T>::prettyList when it has one, else prettyListDefault.
template <class T>
Doc prettyList(const std::vector<T>& xs) {
  if constexpr (HasPrettyList<T>)
    return Pretty<T>::prettyList(xs);
  else
    return prettyListDefault(xs);
}

template <>
struct Pretty<Doc> {
  static Doc pretty(const Doc& d) { return d; }
};
template <>
struct Pretty<platform::Char> {
  static Doc pretty(platform::Char c) { return char_(c); }
  static Doc prettyList(const std::vector<platform::Char>& cs);
};
// A String is a list of characters.
template <>
struct Pretty<String> {
  static Doc pretty(const String& s) { return string(s); }
};
template <>
struct Pretty<platform::Unit> {
  static Doc pretty(platform::Unit);
};
template <>
struct Pretty<bool> {
  static Doc pretty(bool b) { return bool_(b); }
};
template <>
struct Pretty<Int> {
  static Doc pretty(Int v) { return int_(v); }
};
template <>
struct Pretty<platform::Integer> {
  static Doc pretty(const platform::Integer& v) { return integer(v); }
};
template <>
struct Pretty<float> {
  static Doc pretty(float v) { return float_(v); }
};
template <>
struct Pretty<double> {
  static Doc pretty(double v) { return double_(v); }
};
template <class T>
struct Pretty<std::optional<T>> {
  static Doc pretty(const std::optional<T>& m) { return m ? Pretty<T>::pretty(*m) : empty(); }
};
template <class T>
struct Pretty<std::vector<T>> {
  static Doc pretty(const std::vector<T>& xs) { return prettyList(xs); }
};
template <class A, class B>
struct Pretty<std::pair<A, B>> {
  static Doc pretty(const std::pair<A, B>& p) {
    return encloseSep(lparen(), rparen(), comma(), {Pretty<A>::pretty(p.first), Pretty<B>::pretty(p.second)});
  }
};
template <class A, class B, class C>
struct Pretty<std::tuple<A, B, C>> {
  static Doc pretty(const std::tuple<A, B, C>& t) {
    return encloseSep(
        lparen(), rparen(), comma(),
        {Pretty<A>::pretty(std::get<0>(t)), Pretty<B>::pretty(std::get<1>(t)), Pretty<C>::pretty(std::get<2>(t))});
  }
};

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal

// The text form of a document is its rendering at ribbon fraction 0.4 and width 80.
template <>
struct platform::Show<::Text::PrettyPrint::ANSI::Quillon::Internal::Doc> {
  static void showsPrec(int d, const ::Text::PrettyPrint::ANSI::Quillon::Internal::Doc& x, std::string& out);
};

// Documents combine by concatenation; the empty document is the unit.
template <>
struct platform::Semigroup<::Text::PrettyPrint::ANSI::Quillon::Internal::Doc> {
  using Doc = ::Text::PrettyPrint::ANSI::Quillon::Internal::Doc;
  static Doc sappend(const Doc& a, const Doc& b) { return ::Text::PrettyPrint::ANSI::Quillon::Internal::mappend(a, b); }
  static Doc sconcat(const Doc& x, const std::vector<Doc>& xs) {
    return ::Text::PrettyPrint::ANSI::Quillon::Internal::sconcat(x, xs);
  }
  static Doc stimes(platform::Int n, const Doc& x) {
    return ::Text::PrettyPrint::ANSI::Quillon::Internal::stimes(n, x);
  }
};
template <>
struct platform::Monoid<::Text::PrettyPrint::ANSI::Quillon::Internal::Doc>
    : platform::MonoidDefaults<::Text::PrettyPrint::ANSI::Quillon::Internal::Doc> {
  using Doc = ::Text::PrettyPrint::ANSI::Quillon::Internal::Doc;
  static Doc mempty() { return ::Text::PrettyPrint::ANSI::Quillon::Internal::mempty(); }
  // (A template only so that its body is compiled where it is used.)
  template <class = void>
  static Doc mconcat(const platform::List<Doc>& ds) {
    return ::Text::PrettyPrint::ANSI::Quillon::Internal::mconcat(ds.toVector());
  }
};
