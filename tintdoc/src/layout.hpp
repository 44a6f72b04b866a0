// The state of a layout, shared by the layout loop, the measuring walk and the output.
#pragma once

#include "document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

#pragma GCC visibility push(hidden)

// What every state of one layout shares: the fit test and the widths.
struct Env {
  FitTest fits;
  int measures = 0;  // fits is fits1 (1) or fitsR (2): a union's first alternative is measured in place
  Int w;
  Int r;
  bool compact = false;  // renderCompact's layout
};

// The loop refers to documents by plain pointers; a state owns what they point into through
// its anchors. An anchor holds a document that the layout entered (the document laid out, a
// computed deferred document, the result of a column, columns or nesting function, a format
// restore) from the height of the private work-list stack at which it was entered: the
// entries pushed since lie inside it. It is let go, at the next line break, once the stack has
// fallen below that height, or when another document is entered at that height or below, so
// the parts a layout has passed are freed as it goes. An anchor may also keep a whole earlier list of anchors (`keep`),
// for entries that moved to the shared work list.
struct Anchor {
  std::size_t height;
  Doc doc;
  std::shared_ptr<const Anchor> below;
  std::shared_ptr<const Anchor> keep;
  Anchor(std::size_t h, Doc d, std::shared_ptr<const Anchor> b, std::shared_ptr<const Anchor> k)
      : height(h), doc(std::move(d)), below(std::move(b)), keep(std::move(k)) {}
  Anchor(const Anchor&) = delete;
  Anchor& operator=(const Anchor&) = delete;
  ~Anchor() {
    if (!sole(below) && !sole(keep) && !DocAccess::frees(doc)) return;
    releaseChildren([this](FreeStack& st) {
      st.push(std::move(below));
      st.push(std::move(keep));
      DocAccess::take(doc, st);
    });
  }
};
using AnchorPtr = std::shared_ptr<const Anchor>;

// A pending entry of the work list: a document, its indentation, and how many times the
// layout flattens it as it goes.
struct WorkEntry {
  Int indent;
  Int flat;
  const Doc* doc;
};

// A stack of work entries whose pushes and pops stay inline; its room grows by doubling.
class EntryStack {
 public:
  EntryStack() = default;
  EntryStack(const EntryStack& o) : v_(o.begin(), o.end()), n_(o.n_), cap_(o.n_) {}
  EntryStack(EntryStack&& o) noexcept
      : v_(std::move(o.v_)), n_(std::exchange(o.n_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  EntryStack& operator=(const EntryStack& o) {
    if (this != &o) {
      v_.assign(o.begin(), o.end());
      n_ = o.n_;
      cap_ = o.n_;
    }
    return *this;
  }
  EntryStack& operator=(EntryStack&& o) noexcept {
    v_ = std::move(o.v_);
    n_ = std::exchange(o.n_, 0);
    cap_ = std::exchange(o.cap_, 0);
    return *this;
  }
  ~EntryStack() = default;

  [[gnu::always_inline]] void push_back(const WorkEntry& e) {
    if (n_ == cap_) [[unlikely]]
      grow();
    v_[n_++] = e;
  }
  void pop_back() { --n_; }
  const WorkEntry& back() const { return v_[n_ - 1]; }
  const WorkEntry& operator[](std::size_t j) const { return v_[j]; }
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  std::size_t capacity() const { return cap_; }
  void clear() { n_ = 0; }
  const WorkEntry* begin() const { return v_.data(); }
  const WorkEntry* end() const { return v_.data() + n_; }

 private:
  [[gnu::noinline]] void grow() {
    v_.resize(cap_ == 0 ? 32 : cap_ * 2);
    cap_ = v_.size();
  }
  std::vector<WorkEntry> v_;
  std::size_t n_ = 0;
  std::size_t cap_ = 0;  // v_.size(), kept to spare a division on every push
};

// The shared part of a work list: a persistent list, freed in a loop.
struct WorkNode {
  WorkEntry e;
  std::shared_ptr<const WorkNode> rest;
  AnchorPtr pin;  // what owns the documents of this entry and of those moved here with it
  WorkNode(WorkEntry x, std::shared_ptr<const WorkNode> r) : e(x), rest(std::move(r)) {}
  WorkNode(const WorkNode&) = delete;
  WorkNode& operator=(const WorkNode&) = delete;
  ~WorkNode() {
    std::shared_ptr<const WorkNode> r = std::move(rest);
    while (r && r.use_count() == 1) {
      std::shared_ptr<const WorkNode> next = std::move(const_cast<WorkNode&>(*r).rest);
      r = std::move(next);
    }
  }
};

// The loop's state, advanced in place by the one pending element that refers to it. The first
// entry of the work list is held unboxed (ci, cm, cur); a null cur means the entry has been
// used up. An entry may stand for its document flattened cm times: the loop then reads
// flatten's rules as it goes instead of building flattened copies. The rest of the work list
// is a stack private to this state (top, its head at the back) over a persistent list that
// may be shared (tail): a union moves the private entries onto the persistent list and gives
// its first alternative a state of its own that shares it.
struct Producer {
  std::shared_ptr<const Env> env;
  Int n;
  Int k;
  Format fmt;
  Int ci;
  Int cm;
  const Doc* cur;
  EntryStack top;
  std::shared_ptr<const WorkNode> tail;
  AnchorPtr anchors;
  std::size_t anchorHeight;  // of the first anchor (0 when none)
  // The choices of the next unions outside flattenings, decided by the walk that accepted the
  // union they follow (1: the first alternative).
  std::vector<std::uint8_t> decided;
  std::size_t nextDecided;
};

// Lets go of the anchors above `size`: nothing on the stack lies in them any more. (Anchors are
// kept sorted by height: hold and enter first let go of those above the stack.)
[[gnu::noinline]] inline void dropAnchorsAbove(Producer& st, std::size_t size) {
  while (st.anchors && st.anchors->height > size) {
    AnchorPtr b = st.anchors->below;
    st.anchors = std::move(b);
  }
  st.anchorHeight = st.anchors ? st.anchors->height : 0;
}

// Makes d, which replaces the current document, owned by the state; gives where it is held.
// The anchors entered at this height or above are let go: their entries are all used up and
// the current document is no longer theirs.
inline const Doc* enter(Producer& st, Doc d) {
  std::size_t h = st.top.size();
  while (st.anchors && st.anchors->height >= h) {
    AnchorPtr b = st.anchors->below;
    st.anchors = std::move(b);
  }
  st.anchors = makePooled<Anchor>(h, std::move(d), std::move(st.anchors), nullptr);
  st.anchorHeight = h;
  return &st.anchors->doc;
}

// Makes d, a document about to be pushed on the stack, owned by the state.
inline const Doc* hold(Producer& st, Doc d) {
  std::size_t h = st.top.size();
  if (h < st.anchorHeight) dropAnchorsAbove(st, h);
  st.anchors = makePooled<Anchor>(h, std::move(d), std::move(st.anchors), nullptr);
  st.anchorHeight = h;
  return &st.anchors->doc;
}

// A computed deferred document of the caller's becomes the current document, owned by the
// state, so that the deferred node and what lies before it can be let go. (Pending
// flattenings are the document's own parts: they need no anchor.)
const DocThunk* readableFlatteningOf(const Doc& d);

// A flattening that the loop reads in place is replaced by its base under one more count.
[[gnu::noinline]] inline void enterDeferred(Producer& st) {
  if (const DocThunk* f = readableFlatteningOf(*st.cur)) {
    st.cm = satAdd(st.cm, f->flattenCount);
    st.cur = &f->base;
    if (DocAccess::built(*st.cur)) return;
  }
  const DocThunk* t = DocAccess::thunk(*st.cur);
  if (t->flattenCount != 0) return;
  st.cur = enter(st, DocAccess::fromPtr(st.cur->ptr()));
}

struct CellOut;
template <bool Compact, class Out>
void runLoop(Producer& st, Out& out);
// The loop of the layout the state belongs to.
template <class Out>
void runLayout(Producer& st, Out& out) {
  if (st.env->compact)
    runLoop<true>(st, out);
  else
    runLoop<false>(st, out);
}

// The next element of a layout: running it advances the state and hands it on to the cell of
// the element after.
struct LayoutCell final : StreamCell {
  explicit LayoutCell(std::shared_ptr<Producer> p) : producer(std::move(p)) {}
  void compute() override;
  void release() noexcept override { producer.reset(); }
  std::shared_ptr<Producer> producer;
};

inline SimpleDoc later(std::shared_ptr<Producer>&& p) {
  return DocAccess::fromCell(makePooled<LayoutCell>(std::move(p)));
}

// Where the loop puts what it produces. Each method gives true when the loop stops there.
// CellOut builds the element in the pending cell and hands the state on to the cell after it.
struct CellOut {
  std::shared_ptr<Producer>& self;
  StreamCell& cell;
  bool chr(platform::Char c) {
    cell.emplace(SimpleDocKind::SChar, later(std::move(self))).ch = c;
    return true;
  }
  bool txt(const Doc& d, const DocNode&, Int len) {
    SNode& e = cell.emplace(SimpleDocKind::SText, later(std::move(self)));
    e.length = len;
    e.textNode = d.ptr();
    return true;
  }
  bool line(Int i) {
    cell.emplace(SimpleDocKind::SLine, later(std::move(self))).length = i;
    return true;
  }
  bool sgr(std::vector<SGR> sgrs) {
    cell.emplace(SimpleDocKind::SSGR, later(std::move(self))).sgrs = std::move(sgrs);
    return true;
  }
  // The stream ends with this element, or goes on as another stream.
  void end(const SNodePtr& e) { cell.share(e); }
  void stream(const SimpleDoc& s) { cell.share(s.ptr()); }
  // The loop is about to run the caller's code (a function of the document).
  void beforeCall() {}
};

inline void LayoutCell::compute() {
  CellOut out{producer, *this};
  runLayout(*producer, out);
}

bool nextShared(Producer& st);

[[gnu::always_inline]] inline bool nextEntry(Producer& st) {
  if (st.top.empty()) [[unlikely]]
    return nextShared(st);
  const WorkEntry& e = st.top.back();
  st.ci = e.indent;
  st.cm = e.flat;
  st.cur = e.doc;
  st.top.pop_back();
  if (!st.top.empty()) DocAccess::prefetch(*st.top.back().doc);  // the entry after this one
  return true;
}

inline bool nextShared(Producer& st) {
  WorkEntry e;
  if (st.tail) {
    e = st.tail->e;
    if (st.tail->pin) {  // the entry's documents, held from now on by the state
      st.anchors = makePooled<Anchor>(0, Doc(), nullptr, st.tail->pin);
      st.anchorHeight = 0;
    }
    std::shared_ptr<const WorkNode> rest =
        st.tail.use_count() == 1 ? std::move(const_cast<WorkNode&>(*st.tail).rest) : st.tail->rest;
    st.tail = std::move(rest);
  } else {
    return false;
  }
  st.ci = e.indent;
  st.cm = e.flat;
  st.cur = e.doc;
  return true;
}

inline void shareWork(Producer& st) {
  bool deepest = true;
  for (const WorkEntry& e : st.top) {
    auto n = makePooled<WorkNode>(e, std::move(st.tail));
    if (deepest) n->pin = st.anchors;  // taken last: it keeps what all of them lie in
    deepest = false;
    st.tail = std::move(n);
  }
  st.top.clear();
  // The current document (and the other alternative) lie in the anchors: kept whole.
  if (st.anchorHeight != 0) {
    st.anchors = makePooled<Anchor>(0, Doc(), nullptr, std::move(st.anchors));
    st.anchorHeight = 0;
  }
}

// A flattening whose base is built and is not a union or a FlatAlt is read in place by the
// loop, computed or not (it costs one step and leaves the deferred cell unread); others are
// forced, so that their results are shared.
inline const DocThunk* readableFlatteningOf(const Doc& d) {
  const DocThunk* t = DocAccess::thunk(d);
  if (t == nullptr || t->flattenCount <= 0 || !DocAccess::evaluated(t->base)) return nullptr;
  DocKind bk = t->base.node().kind;
  return bk == DocKind::Union || bk == DocKind::FlatAlt ? nullptr : t;
}
[[gnu::always_inline]] inline const DocThunk* readableFlattening(const Doc& d) {
  return DocAccess::built(d) ? nullptr : readableFlatteningOf(d);
}

inline std::vector<SGR> restoreList(const Format& f) {
  std::vector<SGR> out{Types::Reset{}};
  if (f.foreground) out.push_back(Types::SetColor{ConsoleLayer::Foreground, f.foreground->first, f.foreground->second});
  if (f.background) out.push_back(Types::SetColor{ConsoleLayer::Background, f.background->first, f.background->second});
  if (f.intensity) out.push_back(Types::SetConsoleIntensity{*f.intensity});
  if (f.italics) out.push_back(Types::SetItalicized{*f.italics});
  if (f.underlining) out.push_back(Types::SetUnderlining{*f.underlining});
  return out;
}

// The parts of a FlatAlt, Cat or Union, read without checking the constructor.
inline const Doc& pairFirst(const DocNode& d) { return static_cast<const PairNode&>(d).a; }
inline const Doc& pairSecond(const DocNode& d) { return static_cast<const PairNode&>(d).b; }

// The document that a group's first alternative flattens, when the loop reads that flattening
// in place (its second part is built and is not a union or a FlatAlt); null otherwise.
inline const Doc* groupBody(const PairNode& u) {
  if (DocAccess::marked(u) != DocAccess::kByGroup || !DocAccess::evaluated(u.b)) return nullptr;
  DocKind k = u.b.node().kind;
  return k == DocKind::Union || k == DocKind::FlatAlt ? nullptr : &u.b;
}

// The document that align aligns, for a Column made by align; null otherwise.
inline const Doc* alignBody(const DocNode& d) {
  const IntFnNode& f = static_cast<const IntFnNode&>(d);
  return DocAccess::marked(f) == DocAccess::kByAlign ? &f.aligned : nullptr;
}

// What a measuring walk learned about the first alternative of a union, kept in the union for
// later walks. Its width is a property of the document as long as the walk met no line break,
// FlatAlt or union outside a flattening (those depend on the flattening in force; none means
// the same walk happens under any flattening) and no column, columns or nesting function:
// kWide is the whole width, kAtLeast a lower bound (the walk ran out of room), kFails that it
// reaches a failure. The walk also records how deep in flattenings it met the parts that
// depend on flattening: the result holds when the union is met under at least `minFlat`
// flattenings. Kept in the node's `learned` word: kind in bits 0-1, slack + 32 in bits 2-7
// (a larger slack is kept as 31, which only asks for more), width above.
enum : std::uint32_t { kUnknown = 0, kWide = 1, kAtLeast = 2, kFails = 3 };
constexpr Int kNoSlack = 31;
constexpr Int kMaxCachedWidth = Int(1) << 24;

struct Learned {
  std::uint32_t kind;
  Int slack;  // the union is met under c flattenings: the result holds when c + slack >= 1
  Int width;
};

inline Learned readLearned(const PairNode& u) {
  std::uint32_t v = DocAccess::learned(u).load(std::memory_order_relaxed);
  return Learned{v & 3, static_cast<Int>((v >> 2) & 63) - 32, static_cast<Int>(v >> 8)};
}

inline void learn(const PairNode& u, std::uint32_t kind, Int slack, Int width) {
  if (slack < -32 || width < 0) return;
  if (width >= kMaxCachedWidth) {
    if (kind == kWide) return;
    width = kMaxCachedWidth - 1;
  }
  slack = std::min(slack, kNoSlack);
  std::uint32_t old = DocAccess::learned(u).load(std::memory_order_relaxed);
  if (kind == kAtLeast && (old & 3) != kUnknown && (old & 3) != kAtLeast) return;
  std::uint32_t v = kind | (static_cast<std::uint32_t>(slack + 32) << 2) | (static_cast<std::uint32_t>(width) << 8);
  DocAccess::learned(u).store(v, std::memory_order_relaxed);
}

// A union whose first alternative a measuring walk is in: the width used when it started, how
// deep in flattenings it was met, and the least depth at which a part depending on flattening
// was met inside it so far (dirty: one was met outside any flattening).

// Whether the first alternative of the union u, laid out at indentation i before the rest of
// st's work list, fits: 1, 0, or -1 when the walk leaves it to the element-building test
// (measure.cpp). When it fits, decidedOut receives the choices the walk made in place.
int measureFit(const Producer& st, Int i, const PairNode& u, Int rw, bool smart, Int m,
               std::vector<std::uint8_t>& decidedOut);

// The state of a layout whose next element is pending in a cell that nothing else refers to,
// taken out of that cell (which is dropped uncomputed); null otherwise.
std::shared_ptr<Producer> takeLayout(SimpleDoc& s);
// The stream of x laid out under env.
SimpleDoc startLayout(std::shared_ptr<Env> env, Doc x);

#pragma GCC visibility pop

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
