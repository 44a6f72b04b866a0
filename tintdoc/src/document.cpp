// Documents: the nodes, the primitive documents, flattening, the rendered stream and the work list.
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

// Each accessor tests kind before its static_cast, because the cast itself checks nothing. noField
// does not return, so a wrong kind never reaches the cast.
platform::Char DocNode::ch() const {
  if (kind != DocKind::Char) noField("ch");
  return static_cast<const CharNode*>(this)->c;
}
Int DocNode::length() const {
  if (kind != DocKind::Text) noField("length");
  return static_cast<const TextNode*>(this)->len;
}
const String& DocNode::text() const {
  if (kind != DocKind::Text) noField("text");
  return static_cast<const TextNode*>(this)->s;
}
// Serves both node shapes, since pairs and unary nodes each keep an inner document in their own
// field a. Other kinds end in noField, which is why no return follows it.
const Doc& DocNode::first() const {
  if (isPair(kind)) return static_cast<const PairNode*>(this)->a;
  if (isUnary(kind)) return static_cast<const UnaryNode*>(this)->a;
  noField("first");
}
const Doc& DocNode::second() const {
  if (!isPair(kind)) noField("second");
  return static_cast<const PairNode*>(this)->b;
}
// unary tests for the exact kind. A UnaryNode carries the fields of all its kinds, so asking an
// Italicize node for its indent raises an error instead of giving the default 0.
Int DocNode::indent() const { return unary(*this, DocKind::Nest, "indent").i; }
const std::function<Doc(Int)>& DocNode::intFn() const {
  if (kind != DocKind::Column && kind != DocKind::Nesting) noField("intFn");
  return static_cast<const IntFnNode*>(this)->f;
}
const std::function<Doc(Maybe<Int>)>& DocNode::widthFn() const {
  if (kind != DocKind::Columns) noField("widthFn");
  return static_cast<const WidthFnNode*>(this)->f;
}
ConsoleLayer DocNode::layer() const { return unary(*this, DocKind::Color, "layer").layer; }
ColorIntensity DocNode::colourIntensity() const { return unary(*this, DocKind::Color, "colourIntensity").ci; }
Colour8 DocNode::colour() const { return unary(*this, DocKind::Color, "colour").colour; }
ConsoleIntensity DocNode::intensity() const { return unary(*this, DocKind::Intensify, "intensity").intensity; }
bool DocNode::italics() const { return unary(*this, DocKind::Italicize, "italics").italics; }
Underlining DocNode::underlining() const { return unary(*this, DocKind::Underline, "underlining").underlining; }
const Format& DocNode::format() const {
  if (kind != DocKind::RestoreFormat) noField("format");
  return static_cast<const RestoreNode*>(this)->f;
}

// ---- Doc -------------------------------------------------------------------------------------------

namespace {
// The three kinds without fields share one node each. A kind other than Fail or Empty yields the
// Line node, so callers must pass one of these three. The statics keep a reference of their own,
// so dropping a handle to one of them never counts as freeing it.
const DocPtr& constantNode(DocKind k) {
  static const DocPtr fail = std::make_shared<DocNode>(DocKind::Fail);
  static const DocPtr emptyNode = std::make_shared<DocNode>(DocKind::Empty);
  static const DocPtr lineNode = std::make_shared<DocNode>(DocKind::Line);
  return k == DocKind::Fail ? fail : k == DocKind::Empty ? emptyNode : lineNode;
}
}  // namespace

Doc::Doc() : node_(constantNode(DocKind::Empty)) {}
// A null literal becomes the empty document. Other literals go through text, not string, so a
// newline inside one is not turned into a line break.
Doc::Doc(const char* literal) : Doc(literal == nullptr ? empty() : text(literal)) {}

const DocPtr& Doc::forcePtr() const {
  const DocPtr* p = &node_;
  // A computed value may itself be a deferred node, so the chain is followed until a built node is
  // reached. The reference returned points into this handle or into the last cell, and relies on
  // the handle keeping that chain alive.
  while ((*p)->kind == detail::kDeferred) {
    const DocThunk& t = static_cast<const DeferredNode&>(**p).t;
    // A count of 0 marks a computation that is not a flattening and may run the caller's code, so
    // gathered output is handed over first. An evaluated cell runs nothing and skips this.
    if (t.flattenCount == 0 && !t.cell.isEvaluated()) syncOutput();
    p = &t.cell.force();
  }
  return *p;
}
DocKind Doc::kind() const { return node().kind; }
bool Doc::isEvaluated() const {
  for (const DocPtr* p = &node_; (*p)->kind == detail::kDeferred;) {
    const DocThunk& t = static_cast<const DeferredNode&>(**p).t;
    if (!t.cell.isEvaluated()) return false;
    // The cell was just found evaluated, so force only reads its value here and the query starts
    // no computation.
    p = &t.cell.force();
  }
  return true;
}

Doc Doc::Fail() { return Doc(constantNode(DocKind::Fail)); }
Doc Doc::Empty() { return Doc(constantNode(DocKind::Empty)); }
Doc Doc::Line() { return Doc(constantNode(DocKind::Line)); }
Doc Doc::Char(platform::Char c) { return Doc(DocPtr(makeNode<CharNode>(c))); }
// The length is taken as given and not compared with the text. The layout advances its column by
// this number alone.
Doc Doc::Text(Int length, String text) { return Doc(DocPtr(makeNode<TextNode>(length, std::move(text)))); }
Doc Doc::FlatAlt(Doc first, Doc second) {
  return Doc(DocPtr(makeNode<PairNode>(DocKind::FlatAlt, std::move(first), std::move(second))));
}
Doc Doc::Cat(Doc first, Doc second) {
  return Doc(DocPtr(makeNode<PairNode>(DocKind::Cat, std::move(first), std::move(second))));
}
Doc Doc::Union(Doc first, Doc second) {
  return Doc(DocPtr(makeNode<PairNode>(DocKind::Union, std::move(first), std::move(second))));
}
Doc Doc::Nest(Int indent, Doc doc) {
  auto n = makeNode<UnaryNode>(DocKind::Nest, std::move(doc));
  n->i = indent;
  return Doc(DocPtr(std::move(n)));
}
Doc Doc::Column(std::function<Doc(Int)> f) { return Doc(DocPtr(makeNode<IntFnNode>(DocKind::Column, std::move(f)))); }
Doc Doc::Columns(std::function<Doc(Maybe<Int>)> f) { return Doc(DocPtr(makeNode<WidthFnNode>(std::move(f)))); }
Doc Doc::Nesting(std::function<Doc(Int)> f) { return Doc(DocPtr(makeNode<IntFnNode>(DocKind::Nesting, std::move(f)))); }
Doc Doc::Color(ConsoleLayer layer, ColorIntensity intensity, Colour8 colour, Doc doc) {
  auto n = makeNode<UnaryNode>(DocKind::Color, std::move(doc));
  n->layer = layer;
  n->ci = intensity;
  n->colour = colour;
  return Doc(DocPtr(std::move(n)));
}
Doc Doc::Intensify(ConsoleIntensity intensity, Doc doc) {
  auto n = makeNode<UnaryNode>(DocKind::Intensify, std::move(doc));
  n->intensity = intensity;
  return Doc(DocPtr(std::move(n)));
}
Doc Doc::Italicize(bool on, Doc doc) {
  auto n = makeNode<UnaryNode>(DocKind::Italicize, std::move(doc));
  n->italics = on;
  return Doc(DocPtr(std::move(n)));
}
Doc Doc::Underline(Underlining underlining, Doc doc) {
  auto n = makeNode<UnaryNode>(DocKind::Underline, std::move(doc));
  n->underlining = underlining;
  return Doc(DocPtr(std::move(n)));
}
Doc Doc::RestoreFormat(Format format) { return Doc(DocPtr(makeNode<RestoreNode>(std::move(format)))); }

// ---- flattening ------------------------------------------------------------------------------------

namespace {

// Bounds how many forcings flattenTimes may nest on one thread. Past it, pending flattenings are
// merged even over a union or FlatAlt, which gives up sharing to keep the stack shallow.
constexpr int kMaxFlattenDepth = 256;
thread_local int flattenDepth = 0;
// The destructor restores the count even when forcing throws. Copying is deleted because a copy
// would decrement without having incremented.
struct DepthGuard {
  DepthGuard() { ++flattenDepth; }
  ~DepthGuard() { --flattenDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

// flatten applied m (>= 1) times to x, evaluated to its outermost constructor (except that a
// FlatAlt whose second part is reached by the last flattening returns that part itself).
Doc flattenTimes(Int m, Doc x) {
  for (;;) {
    // A pending flattening of x is merged into this one (m counts them) when that costs one
    // step: its base is a built node whose flattening is built at once. Over a union or a
    // FlatAlt it is forced instead, so that its result is shared with the others that need it,
    // unless too many are being forced one inside the other already.
    while (const DocThunk* t = DocAccess::thunk(x)) {
      // A count of 0 is some other deferred computation, which cannot be merged and is forced
      // below. An evaluated cell already holds its result, so merging would only repeat work.
      if (t->flattenCount <= 0 || t->cell.isEvaluated()) break;
      if (flattenDepth < kMaxFlattenDepth) {
        if (!t->base.isEvaluated()) break;
        DocKind bk = t->base.kind();
        if (bk == DocKind::Union || bk == DocKind::FlatAlt) break;
      }
      m += t->flattenCount;
      // t points into the node that x owns, so the base is copied out before x is overwritten,
      // which may free that node. The loop then fetches a new t.
      Doc base = t->base;
      x = std::move(base);
    }
    {
      // Forcing can re-enter flattenTimes through the cell. The braces end the guard before the
      // switch, so only nested forcing is counted.
      DepthGuard guard;
      x.ptr();
    }
    const DocNode& d = x.node();
    switch (d.kind) {
      case DocKind::Fail:
      case DocKind::Empty:
      case DocKind::Char:
      case DocKind::Text:
      case DocKind::RestoreFormat: return x;
      // A bare Line has no flat form. The resulting Fail makes the fit tests reject a group's flat
      // alternative that reaches it.
      case DocKind::Line: return Doc::Fail();
      case DocKind::FlatAlt: {
        Doc y = d.second();
        // One flattening is used up by choosing the second part. With FlatAlt(a, FlatAlt(b, c))
        // and m = 2, the first pass leaves m = 1 and x = FlatAlt(b, c), and the second returns c.
        // With m = 1, FlatAlt(b, c) comes back unflattened.
        if (--m == 0) return y;
        x = std::move(y);
        continue;
      }
      case DocKind::Union: {
        // Flattening a union keeps only its first alternative. m stays the same, as the
        // flattenings still have to be applied to that alternative. The copy is needed because d
        // lives in the node x holds.
        Doc a = d.first();
        x = std::move(a);
        continue;
      }
      // The parts are deferred rather than flattened here, so one call handles one level and does
      // not recurse through the whole document.
      case DocKind::Cat: return Doc::Cat(DocAccess::flattenThunk(m, d.first()), DocAccess::flattenThunk(m, d.second()));
      case DocKind::Nest: return Doc::Nest(d.indent(), DocAccess::flattenThunk(m, d.first()));
      // The wrappers hold the node (shared) rather than a copy of its function.
      case DocKind::Column:
        // The function's result is unknown until the layout supplies a column, so the flattening
        // is applied to what each call returns.
        return Doc::Column([m, node = x.ptr()](Int k) { return flattenTimes(m, node->intFn()(k)); });
      case DocKind::Nesting:
        return Doc::Nesting([m, node = x.ptr()](Int i) { return flattenTimes(m, node->intFn()(i)); });
      case DocKind::Columns:
        return Doc::Columns([m, node = x.ptr()](Maybe<Int> w) { return flattenTimes(m, node->widthFn()(w)); });
      case DocKind::Color:
        return Doc::Color(d.layer(), d.colourIntensity(), d.colour(), DocAccess::flattenThunk(m, d.first()));
      case DocKind::Intensify: return Doc::Intensify(d.intensity(), DocAccess::flattenThunk(m, d.first()));
      case DocKind::Italicize: return Doc::Italicize(d.italics(), DocAccess::flattenThunk(m, d.first()));
      case DocKind::Underline: return Doc::Underline(d.underlining(), DocAccess::flattenThunk(m, d.first()));
    }
    // x has been forced, so the deferred kind cannot arrive here, and the cases above each return
    // or continue.
    __builtin_unreachable();
  }
}

}  // namespace

Doc DocAccess::flattenThunk(Int count, Doc base) {
  // A part that is already built and that flattening leaves as it is needs no deferral.
  if (base.isEvaluated()) {
    // These are the kinds flattenTimes returns unchanged, and the two lists must agree. Line is
    // absent because flattening turns it into Fail.
    switch (base.kind()) {
      case DocKind::Fail:
      case DocKind::Empty:
      case DocKind::Char:
      case DocKind::Text:
      case DocKind::RestoreFormat: return base;
      default: break;
    }
  }
  // The count and base are stored beside the computation as well as captured by it. That lets
  // flattenTimes read and merge a pending flattening without running it.
  return Doc(DocPtr(makeNode<DeferredNode>(
      platform::Lazy<DocPtr>::defer([count, base]() -> DocPtr { return flattenTimes(count, base).ptr(); }), count,
      base)));
}

// ---- the stream and the work list -------------------------------------------------------------------

DeferredNode::~DeferredNode() {
  // The computed document, or the pending computation's captures, may be deep: both go to the
  // freeing loop. A pending flattening captures only its base, which t.base holds as well.
  if (t.cell.unique()) {
    if (DocPtr* v = platform::lazyMutableValue(t.cell)) {
      // A value that other handles share is left alone: dropping this reference frees nothing.
      if (sole(*v)) releaseChildren([v](FreeStack& st) { st.push(std::move(*v)); });
    } else if (t.flattenCount > 0) {
      // The local destroys the pending computation at the end of this branch, and with it the
      // captured copy of the base. Only then can t.base become the sole reference and pass the
      // frees test below. Otherwise a deep base would miss the freeing loop.
      platform::Lazy<DocPtr> pending = std::move(t.cell);
    } else {
      // The captures of any other computation are unknown, so the whole cell is boxed and given to
      // the loop.
      releaseChildren([this](FreeStack& st) { st.push(std::make_shared<platform::Lazy<DocPtr>>(std::move(t.cell))); });
    }
  }
  if (!DocAccess::frees(t.base)) return;
  releaseChildren([this](FreeStack& st) { DocAccess::take(t.base, st); });
}

SNode::~SNode() {
  // Shared parts only lose a reference, so the freeing loop is entered just when the rest or the
  // text node would really be freed. Through the loop, a long stream does not take a nested
  // destructor call per element.
  if (!DocAccess::frees(rest) && !sole(textNode)) return;
  releaseChildren([this](FreeStack& st) {
    DocAccess::take(rest, st);
    st.push(std::move(textNode));
  });
}

const String& SNode::text() const {
  if (kind != SimpleDocKind::SText) platform::error("Text.PrettyPrint.ANSI.Quillon: the stream element has no text");
  return textNode->text();
}

SimpleDocKind SimpleDoc::kind() const { return node().kind; }

SNodePtr SimpleDoc::ptr() const {
  if (node_) return node_;
  // get computes the element if needed and must come before sharedValue is consulted.
  const SNode& n = cell_->get();
  if (const SNodePtr& p = cell_->sharedValue()) return p;
  // The element lies inside the cell, so this pointer aliases it while owning the cell, which
  // keeps the storage alive.
  return SNodePtr(cell_, &n);
}

StreamCell::~StreamCell() {
  // The element was built in raw storage, so its destructor has to be called by hand, and only
  // when inline_ says one is there.
  if (inline_) std::launder(reinterpret_cast<SNode*>(&storage_))->~SNode();
}

const SNodePtr& sFailNode() {
  static const SNodePtr n = std::make_shared<SNode>(SimpleDocKind::SFail);
  return n;
}
const SNodePtr& sEmptyNode() {
  static const SNodePtr n = std::make_shared<SNode>(SimpleDocKind::SEmpty);
  return n;
}

namespace {
SNodePtr sChar(platform::Char c, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SChar, std::move(rest));
  n->ch = c;
  return n;
}
SNodePtr sText(const DocPtr& textNode, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SText, std::move(rest));
  n->length = textNode->length();
  // The stream shares the document's text node, so the string is not copied. The length is
  // duplicated in the element, where the fit tests read it directly.
  n->textNode = textNode;
  return n;
}
SNodePtr sLine(Int i, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SLine, std::move(rest));
  // For a line element, length holds the indentation. In fitsR with p = 80 and m = 2, a length of
  // 4 carries on with 76 columns, while a length of 2 ends the test successfully.
  n->length = i;
  return n;
}
SNodePtr sSGR(std::vector<SGR> sgrs, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SSGR, std::move(rest));
  n->sgrs = std::move(sgrs);
  return n;
}
}  // namespace

SimpleDoc SimpleDoc::SFail() { return SimpleDoc(sFailNode()); }
SimpleDoc SimpleDoc::SEmpty() { return SimpleDoc(sEmptyNode()); }
SimpleDoc SimpleDoc::SChar(platform::Char c, SimpleDoc rest) { return SimpleDoc(sChar(c, std::move(rest))); }
SimpleDoc SimpleDoc::SText(Int length, String text, SimpleDoc rest) {
  return SimpleDoc(sText(Doc::Text(length, std::move(text)).ptr(), std::move(rest)));
}
SimpleDoc SimpleDoc::SLine(Int indent, SimpleDoc rest) { return SimpleDoc(sLine(indent, std::move(rest))); }
SimpleDoc SimpleDoc::SSGR(std::vector<SGR> sgrs, SimpleDoc rest) {
  return SimpleDoc(sSGR(std::move(sgrs), std::move(rest)));
}

DocsNode::~DocsNode() {
  if (!DocAccess::frees(doc) && !DocAccess::frees(rest)) return;
  releaseChildren([this](FreeStack& st) {
    DocAccess::take(doc, st);
    DocAccess::take(rest, st);
  });
}

Docs Docs::Cons(Int indent, Doc doc, Docs rest) {
  return DocAccess::make(std::make_shared<const DocsNode>(indent, std::move(doc), std::move(rest)));
}
Int Docs::indent() const {
  // A null node_ is the empty list, so indent, doc and rest each check it before reading.
  if (!node_) platform::error("Text.PrettyPrint.ANSI.Quillon: empty work list");
  return node_->indent;
}
const Doc& Docs::doc() const {
  if (!node_) platform::error("Text.PrettyPrint.ANSI.Quillon: empty work list");
  return node_->doc;
}
const Docs& Docs::rest() const {
  if (!node_) platform::error("Text.PrettyPrint.ANSI.Quillon: empty work list");
  return node_->rest;
}

// ---- primitive documents -------------------------------------------------------------------------

const Doc& empty() {
  static const Doc d = Doc::Empty();
  return d;
}
// A raw newline character would count as one column and leave the layout's column and indentation
// untouched, so it becomes a line document instead.
Doc char_(platform::Char c) { return c == U'\n' ? line() : Doc::Char(c); }
Doc text(const String& s) {
  if (s.empty()) return empty();
  // The width comes from utf8Length, not from s.size(), which counts bytes. Newlines in s are not
  // looked for, so text that may contain them belongs in string.
  return Doc::Text(static_cast<Int>(platform::utf8Length(s)), s);
}
Doc string(const String& s) {
  std::vector<Doc> pieces;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (s[pos] == '\n') {
      pieces.push_back(line());
      ++pos;
      continue;
    }
    std::size_t nl = s.find('\n', pos);
    if (nl == String::npos) nl = s.size();
    // s[pos] is not a newline here, so nl is greater than pos: the piece is never empty and the
    // loop advances. pos then rests on the newline, which the next pass turns into a line.
    // "a\n\nb" gives a, line, line, b.
    pieces.push_back(text(s.substr(pos, nl - pos)));
    pos = nl;
  }
  Doc r = empty();
  // Joining from the back nests to the right: Cat(a, Cat(line, ...)). The layout pushes the second
  // part and enters the first, so this shape keeps few entries pending, where left nesting would
  // stack one per piece.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) r = Doc::Cat(*it, std::move(r));
  return r;
}
const Doc& space() {
  static const Doc d = Doc::Char(U' ');
  return d;
}
const Doc& line() {
  // Flattening picks the second part: a space here, nothing for linebreak. hardline has no such
  // part and flattens to Fail.
  static const Doc d = Doc::FlatAlt(Doc::Line(), space());
  return d;
}
const Doc& linebreak() {
  static const Doc d = Doc::FlatAlt(Doc::Line(), empty());
  return d;
}
const Doc& hardline() {
  static const Doc d = Doc::Line();
  return d;
}
const Doc& softline() {
  // The same union that group(line()) would build, but without group's mark. The first alternative
  // is a space, the second a line break.
  static const Doc d = Doc::Union(DocAccess::flattenThunk(1, line()), line());
  return d;
}
const Doc& softbreak() {
  static const Doc d = Doc::Union(DocAccess::flattenThunk(1, linebreak()), linebreak());
  return d;
}
Doc beside(Doc x, Doc y) { return Doc::Cat(std::move(x), std::move(y)); }
Doc nest(Int i, Doc x) { return Doc::Nest(i, std::move(x)); }
Doc column(std::function<Doc(Int)> f) { return Doc::Column(std::move(f)); }
Doc columns(std::function<Doc(Maybe<Int>)> f) { return Doc::Columns(std::move(f)); }
Doc nesting(std::function<Doc(Int)> f) { return Doc::Nesting(std::move(f)); }
Doc flatAlt(Doc x, Doc y) { return Doc::FlatAlt(std::move(x), std::move(y)); }
// Works at once down to the outermost constructor, whereas group defers its flattening through
// flattenThunk.
Doc flatten(const Doc& x) { return flattenTimes(1, x); }
Doc group(Doc x) {
  Doc flat = DocAccess::flattenThunk(1, x);
  // flattenThunk hands back a built leaf such as Char itself, so there may be no pending
  // flattening. This must be read before flat is moved into the node.
  bool pending = DocAccess::thunk(flat) != nullptr;
  auto u = makeNode<PairNode>(DocKind::Union, std::move(flat), std::move(x));
  // The mark promises that the first part is the second flattened once, so the layout can read the
  // second in place with its flattening count raised. For group(line()) that fits, the count goes
  // from 0 to 1, and the FlatAlt then takes the space and returns it to 0.
  if (pending) DocAccess::mark(*u, DocAccess::kByGroup);
  return DocAccess::fromPtr(DocPtr(std::move(u)));
}

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
