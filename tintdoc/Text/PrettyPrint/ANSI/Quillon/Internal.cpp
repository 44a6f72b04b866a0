#include "Text/PrettyPrint/ANSI/Quillon/Internal.hpp"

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

namespace Codes = System::Console::ANSI::Codes;
namespace Types = System::Console::ANSI::Types;

// ---- destruction without recursion ------------------------------------------------------------

namespace {

// Hands what displayIO has gathered to its handle: the caller's code is about to run.
void syncOutput();

// Nodes waiting to be freed: a few in place, more in a vector.
class FreeStack {
 public:
  // Only a pointer that is the last reference is kept; dropping any other one frees nothing.
  template <class T>
  void push(std::shared_ptr<T>&& p) {
    if (!p) return;
    if (p.use_count() != 1) {
      p.reset();
      return;
    }
    if (n_ < kInline)
      inline_[n_++] = std::move(p);
    else
      spill_.push_back(std::move(p));
  }
  bool pop(std::shared_ptr<const void>& out) {
    if (!spill_.empty()) {
      out = std::move(spill_.back());
      spill_.pop_back();
      return true;
    }
    if (n_ == 0) return false;
    out = std::move(inline_[--n_]);
    return true;
  }

 private:
  static constexpr std::size_t kInline = 8;
  std::shared_ptr<const void> inline_[kInline];
  std::size_t n_ = 0;
  std::vector<std::shared_ptr<const void>> spill_;
};

// While a stack is being drained, nodes that die hand their children to it instead of
// destroying them in place, so a long chain of nodes is freed in a loop.
// (The library is linked, not loaded late, so its per-thread data can use the fast model.)
#define QUILLON_TLS __attribute__((tls_model("initial-exec")))
thread_local FreeStack* pendingFrees QUILLON_TLS = nullptr;

template <class Take>
void releaseChildren(Take take) {
  if (pendingFrees != nullptr) {
    take(*pendingFrees);
    return;
  }
  FreeStack stack;
  pendingFrees = &stack;
  take(stack);
  std::shared_ptr<const void> p;
  while (stack.pop(p)) p.reset();
  pendingFrees = nullptr;
}

// Blocks of one size, recycled through a per-thread list: the layout makes and drops many small
// objects of a few kinds, often more at once than the general allocator keeps at hand.
thread_local bool poolsGone QUILLON_TLS = false;

template <std::size_t Size>
class BlockPool {
 public:
  static void* get() {
    List& l = list();
    if (l.head == nullptr) return ::operator new(Size);
    Block* b = l.head;
    l.head = b->next;
    --l.count;
    return b;
  }
  static void put(void* p) {
    if (poolsGone) {
      ::operator delete(p);
      return;
    }
    List& l = list();
    if (l.count >= kMax) {
      ::operator delete(p);
      return;
    }
    Block* b = ::new (p) Block{l.head};
    l.head = b;
    ++l.count;
  }

 private:
  struct Block {
    Block* next;
  };
  struct List {
    Block* head = nullptr;
    std::size_t count = 0;
    List() = default;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() {
      poolsGone = true;
      while (head != nullptr) {
        Block* n = head->next;
        ::operator delete(head);
        head = n;
      }
    }
  };
  static List& list() {
    thread_local List l QUILLON_TLS;
    return l;
  }
  static constexpr std::size_t kMax = 1 << 14;
};

template <class T>
struct PoolAllocator {
  using value_type = T;
  static constexpr std::size_t kSize = (sizeof(T) + 15) / 16 * 16;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (n != 1) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(BlockPool<kSize>::get());
  }
  void deallocate(T* p, std::size_t n) {
    if (n != 1) {
      ::operator delete(p);
      return;
    }
    BlockPool<kSize>::put(p);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const {
    return true;
  }
};

template <class T, class... A>
std::shared_ptr<T> makePooled(A&&... a) {
  return std::allocate_shared<T>(PoolAllocator<T>(), std::forward<A>(a)...);
}

// Document nodes are carved in order from per-thread 16 KiB slabs, one slab per block size:
// the parts of a document built one after the other lie one after the other in memory, and a
// node of 64 bytes (a concatenation with its counts) fills one cache line exactly. A slab
// counts its live blocks, plus one while a thread carves from it, and is freed when that count
// reaches zero; a block is not reused before its whole slab is freed.
constexpr std::size_t kSlabBytes = std::size_t(1) << 14;
constexpr std::size_t kSlabHeader = 64;
constexpr std::size_t kSlabLargest = 256;

struct Slab {
  std::atomic<std::size_t> live;
};

void releaseSlab(Slab* s) {
  if (s->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  s->~Slab();
  ::operator delete(static_cast<void*>(s), std::align_val_t(kSlabBytes));
}

Slab* newSlab(std::size_t refs) {
  void* mem = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes));
  return ::new (mem) Slab{refs};
}

struct SlabCursors {
  struct Cursor {
    Slab* slab = nullptr;
    char* next = nullptr;
    char* end = nullptr;
  };
  Cursor c[kSlabLargest / 16];
  SlabCursors() = default;
  SlabCursors(const SlabCursors&) = delete;
  SlabCursors& operator=(const SlabCursors&) = delete;
  ~SlabCursors();
};
thread_local bool slabCursorsGone QUILLON_TLS = false;
SlabCursors::~SlabCursors() {
  slabCursorsGone = true;
  for (Cursor& x : c)
    if (x.slab != nullptr) releaseSlab(x.slab);
}

void* slabAllocate(std::size_t n) {  // n: a multiple of 16, at most kSlabLargest
  if (slabCursorsGone) [[unlikely]] {  // the thread is ending: a slab of its own
    Slab* s = newSlab(1);
    return reinterpret_cast<char*>(s) + kSlabHeader;
  }
  thread_local SlabCursors cursors;
  SlabCursors::Cursor& c = cursors.c[n / 16 - 1];
  if (static_cast<std::size_t>(c.end - c.next) < n) {
    if (c.slab != nullptr) releaseSlab(c.slab);
    c.slab = newSlab(1);
    c.next = reinterpret_cast<char*>(c.slab) + kSlabHeader;
    c.end = reinterpret_cast<char*>(c.slab) + kSlabBytes;
  }
  void* p = c.next;
  c.next += n;
  c.slab->live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void slabFree(void* p) {
  releaseSlab(reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabBytes - 1)));
}

template <class T>
struct SlabAllocator {
  using value_type = T;
  static constexpr std::size_t kSize = (sizeof(T) + 15) / 16 * 16;
  SlabAllocator() = default;
  template <class U>
  SlabAllocator(const SlabAllocator<U>&) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= 16);
    if (n != 1 || kSize > kSlabLargest) return static_cast<T*>(::operator new(n * sizeof(T)));
    return static_cast<T*>(slabAllocate(kSize));
  }
  void deallocate(T* p, std::size_t n) {
    if (n != 1 || kSize > kSlabLargest) {
      ::operator delete(p);
      return;
    }
    slabFree(p);
  }
  template <class U>
  bool operator==(const SlabAllocator<U>&) const {
    return true;
  }
};

template <class T, class... A>
std::shared_ptr<T> makeNode(A&&... a) {
  return std::allocate_shared<T>(SlabAllocator<T>(), std::forward<A>(a)...);
}

Int satAdd(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
  return r;
}
Int satSub(Int a, Int b) {
  Int r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
  return r;
}

}  // namespace

template <class T>
bool sole(const std::shared_ptr<T>& p) {
  return p && p.use_count() == 1;
}

struct DocAccess {
  // Whether dropping the handle would free what it refers to (only then is freeing deferred).
  static bool frees(const Doc& d) { return sole(d.node_); }
  static bool frees(const SimpleDoc& s) { return sole(s.node_) || sole(s.cell_); }
  static void take(Doc& d, FreeStack& st) { st.push(std::move(d.node_)); }
  static void take(SimpleDoc& s, FreeStack& st) {
    st.push(std::move(s.node_));
    st.push(std::move(s.cell_));
  }
  static SimpleDoc fromCell(std::shared_ptr<StreamCell> c) { return SimpleDoc(std::move(c)); }
  static std::shared_ptr<StreamCell>& cellOf(SimpleDoc& s) { return s.cell_; }
  // The rest of the stream after its first element; taken out of the element when nothing
  // else refers to it, so that walking a stream that is let go costs no counting.
  static SimpleDoc next(const SimpleDoc& s) {
    const SNode& n = s.node();
    bool sole = s.cell_ ? s.cell_.use_count() == 1 && (!s.cell_->sharedValue() || s.cell_->sharedValue().use_count() == 1)
                        : s.node_.use_count() == 1;
    if (sole) return std::move(const_cast<SNode&>(n).rest);
    return n.rest;
  }
  static bool frees(const Docs& d) { return sole(d.node_); }
  static void take(Docs& d, FreeStack& st) {
    st.push(std::move(d.node_));
  }
  static Doc fromPtr(DocPtr p) { return Doc(std::move(p)); }
  static DocPtr takePtr(Doc& d) { return built(d) ? std::move(d.node_) : d.ptr(); }
  static bool present(const Doc& d) { return d.node_ != nullptr; }
  // Starts loading what the handle refers to, for a walk that reads it soon, and the memory
  // just before it: parts are built before the node that holds them, so in a slab the parts a
  // walk reads after a node mostly lie right before it.
  [[gnu::always_inline]] static void prefetch(const Doc& d) {
    std::uintptr_t p = reinterpret_cast<std::uintptr_t>(d.node_.get());
    for (std::uintptr_t back = 0; back <= 256; back += 64) __builtin_prefetch(reinterpret_cast<const void*>(p - back));
  }
  static void clear(Doc& d) {
    d.node_.reset();
  }
  static const DocThunk* thunk(const Doc& d) {
    return d.node_ && d.node_->kind == detail::kDeferred ? &static_cast<const DeferredNode&>(*d.node_).t : nullptr;
  }
  static bool built(const Doc& d) { return d.node_->kind != detail::kDeferred; }
  // Doc::isEvaluated, with the common case (a built node) decided inline.
  static bool evaluated(const Doc& d) { return built(d) || d.isEvaluated(); }
  // A union made by group (its first part flattens its second) or a column made by align: the
  // layout reads these without calling or forcing anything.
  static constexpr std::uint8_t kByGroup = 1, kByAlign = 2;
  static void mark(DocNode& n, std::uint8_t by) { n.madeBy_ = by; }
  static std::uint8_t marked(const DocNode& n) { return n.madeBy_; }
  // Of a union: what the layout has measured of its first alternative (see Learned).
  static std::atomic<std::uint32_t>& learned(const DocNode& n) { return n.learned_; }
  static Doc flattenThunk(Int count, Doc base);
  static const DocsNode* node(const Docs& d) { return d.node_.get(); }
  static Docs cons(Int indent, Int flat, Doc doc, Docs rest) {
    return make(std::make_shared<DocsNode>(indent, std::move(doc), std::move(rest), flat));
  }
  static Docs make(std::shared_ptr<const DocsNode> n) {
    Docs d;
    d.node_ = std::move(n);
    return d;
  }
};

// ---- document nodes ------------------------------------------------------------------------------

namespace {

struct CharNode final : DocNode {
  platform::Char c;
  explicit CharNode(platform::Char ch) : DocNode(DocKind::Char), c(ch) {}
};

struct TextNode final : DocNode {
  Int len;
  String s;
  TextNode(Int l, String t) : DocNode(DocKind::Text), len(l), s(std::move(t)) {}
};

struct PairNode final : DocNode {
  Doc a;
  Doc b;
  PairNode(DocKind k, Doc x, Doc y) : DocNode(k), a(std::move(x)), b(std::move(y)) {}
  ~PairNode() {
    if (!DocAccess::frees(a) && !DocAccess::frees(b)) return;
    releaseChildren([this](FreeStack& st) {
      DocAccess::take(a, st);
      DocAccess::take(b, st);
    });
  }
};

// Nest and the annotations: one inner document and small fields.
struct UnaryNode final : DocNode {
  Int i = 0;
  ConsoleLayer layer = ConsoleLayer::Foreground;
  ColorIntensity ci = ColorIntensity::Dull;
  Colour8 colour = Colour8::Black;
  ConsoleIntensity intensity = ConsoleIntensity::NormalIntensity;
  Underlining underlining = Underlining::NoUnderline;
  bool italics = false;
  Doc a;
  UnaryNode(DocKind k, Doc x) : DocNode(k), a(std::move(x)) {}
  ~UnaryNode() {
    if (!DocAccess::frees(a)) return;
    releaseChildren([this](FreeStack& st) { DocAccess::take(a, st); });
  }
};

// A function's captures may hold documents as deep as the caller likes: the function is handed
// to the freeing loop whole, in a box of its own.
template <class Fn>
void releaseFunction(Fn& f, FreeStack& st) {
  if (!f) return;
  auto box = std::make_shared<Fn>();
  box->swap(f);
  st.push(std::move(box));
}

struct IntFnNode final : DocNode {
  std::function<Doc(Int)> f;
  Doc aligned;  // made by align: the document f aligns
  IntFnNode(DocKind k, std::function<Doc(Int)> g) : DocNode(k), f(std::move(g)) {}
  ~IntFnNode() {
    if (!f && !DocAccess::frees(aligned)) return;
    releaseChildren([this](FreeStack& st) {
      releaseFunction(f, st);
      DocAccess::take(aligned, st);
    });
  }
};

struct WidthFnNode final : DocNode {
  std::function<Doc(Maybe<Int>)> f;
  explicit WidthFnNode(std::function<Doc(Maybe<Int>)> g) : DocNode(DocKind::Columns), f(std::move(g)) {}
  ~WidthFnNode() {
    if (!f) return;
    releaseChildren([this](FreeStack& st) { releaseFunction(f, st); });
  }
};

struct RestoreNode final : DocNode {
  Format f;
  explicit RestoreNode(Format g) : DocNode(DocKind::RestoreFormat), f(std::move(g)) {}
};

[[noreturn]] void noField(const char* field) {
  platform::error(std::string("Text.PrettyPrint.ANSI.Quillon: the document has no field ") + field);
}

bool isPair(DocKind k) { return k == DocKind::FlatAlt || k == DocKind::Cat || k == DocKind::Union; }
bool isUnary(DocKind k) {
  return k == DocKind::Nest || k == DocKind::Color || k == DocKind::Intensify || k == DocKind::Italicize ||
         k == DocKind::Underline;
}

const UnaryNode& unary(const DocNode& d, DocKind k, const char* field) {
  if (d.kind != k) noField(field);
  return static_cast<const UnaryNode&>(d);
}

}  // namespace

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
const Doc& DocNode::first() const {
  if (isPair(kind)) return static_cast<const PairNode*>(this)->a;
  if (isUnary(kind)) return static_cast<const UnaryNode*>(this)->a;
  noField("first");
}
const Doc& DocNode::second() const {
  if (!isPair(kind)) noField("second");
  return static_cast<const PairNode*>(this)->b;
}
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
const DocPtr& constantNode(DocKind k) {
  static const DocPtr fail = std::make_shared<DocNode>(DocKind::Fail);
  static const DocPtr emptyNode = std::make_shared<DocNode>(DocKind::Empty);
  static const DocPtr lineNode = std::make_shared<DocNode>(DocKind::Line);
  return k == DocKind::Fail ? fail : k == DocKind::Empty ? emptyNode : lineNode;
}
}  // namespace

Doc::Doc() : node_(constantNode(DocKind::Empty)) {}
Doc::Doc(const char* literal) : Doc(literal == nullptr ? empty() : text(literal)) {}

const DocPtr& Doc::forcePtr() const {
  const DocPtr* p = &node_;
  while ((*p)->kind == detail::kDeferred) {
    const DocThunk& t = static_cast<const DeferredNode&>(**p).t;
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
    p = &t.cell.force();
  }
  return true;
}

Doc Doc::Fail() { return Doc(constantNode(DocKind::Fail)); }
Doc Doc::Empty() { return Doc(constantNode(DocKind::Empty)); }
Doc Doc::Line() { return Doc(constantNode(DocKind::Line)); }
Doc Doc::Char(platform::Char c) { return Doc(DocPtr(makeNode<CharNode>(c))); }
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
Doc Doc::Column(std::function<Doc(Int)> f) {
  return Doc(DocPtr(makeNode<IntFnNode>(DocKind::Column, std::move(f))));
}
Doc Doc::Columns(std::function<Doc(Maybe<Int>)> f) { return Doc(DocPtr(makeNode<WidthFnNode>(std::move(f)))); }
Doc Doc::Nesting(std::function<Doc(Int)> f) {
  return Doc(DocPtr(makeNode<IntFnNode>(DocKind::Nesting, std::move(f))));
}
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

constexpr int kMaxFlattenDepth = 256;
thread_local int flattenDepth = 0;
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
      if (t->flattenCount <= 0 || t->cell.isEvaluated()) break;
      if (flattenDepth < kMaxFlattenDepth) {
        if (!t->base.isEvaluated()) break;
        DocKind bk = t->base.kind();
        if (bk == DocKind::Union || bk == DocKind::FlatAlt) break;
      }
      m += t->flattenCount;
      Doc base = t->base;
      x = std::move(base);
    }
    {
      DepthGuard guard;
      x.ptr();
    }
    const DocNode& d = x.node();
    switch (d.kind) {
      case DocKind::Fail:
      case DocKind::Empty:
      case DocKind::Char:
      case DocKind::Text:
      case DocKind::RestoreFormat:
        return x;
      case DocKind::Line:
        return Doc::Fail();
      case DocKind::FlatAlt: {
        Doc y = d.second();
        if (--m == 0) return y;
        x = std::move(y);
        continue;
      }
      case DocKind::Union: {
        Doc a = d.first();
        x = std::move(a);
        continue;
      }
      case DocKind::Cat:
        return Doc::Cat(DocAccess::flattenThunk(m, d.first()), DocAccess::flattenThunk(m, d.second()));
      case DocKind::Nest:
        return Doc::Nest(d.indent(), DocAccess::flattenThunk(m, d.first()));
      // The wrappers hold the node (shared) rather than a copy of its function.
      case DocKind::Column:
        return Doc::Column([m, node = x.ptr()](Int k) { return flattenTimes(m, node->intFn()(k)); });
      case DocKind::Nesting:
        return Doc::Nesting([m, node = x.ptr()](Int i) { return flattenTimes(m, node->intFn()(i)); });
      case DocKind::Columns:
        return Doc::Columns([m, node = x.ptr()](Maybe<Int> w) { return flattenTimes(m, node->widthFn()(w)); });
      case DocKind::Color:
        return Doc::Color(d.layer(), d.colourIntensity(), d.colour(), DocAccess::flattenThunk(m, d.first()));
      case DocKind::Intensify:
        return Doc::Intensify(d.intensity(), DocAccess::flattenThunk(m, d.first()));
      case DocKind::Italicize:
        return Doc::Italicize(d.italics(), DocAccess::flattenThunk(m, d.first()));
      case DocKind::Underline:
        return Doc::Underline(d.underlining(), DocAccess::flattenThunk(m, d.first()));
    }
    __builtin_unreachable();
  }
}

}  // namespace

Doc DocAccess::flattenThunk(Int count, Doc base) {
  // A part that is already built and that flattening leaves as it is needs no deferral.
  if (base.isEvaluated()) {
    switch (base.kind()) {
      case DocKind::Fail:
      case DocKind::Empty:
      case DocKind::Char:
      case DocKind::Text:
      case DocKind::RestoreFormat:
        return base;
      default:
        break;
    }
  }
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
      if (sole(*v)) releaseChildren([v](FreeStack& st) { st.push(std::move(*v)); });
    } else if (t.flattenCount > 0) {
      platform::Lazy<DocPtr> pending = std::move(t.cell);
    } else {
      releaseChildren([this](FreeStack& st) { st.push(std::make_shared<platform::Lazy<DocPtr>>(std::move(t.cell))); });
    }
  }
  if (!DocAccess::frees(t.base)) return;
  releaseChildren([this](FreeStack& st) { DocAccess::take(t.base, st); });
}

SNode::~SNode() {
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
  const SNode& n = cell_->get();
  if (const SNodePtr& p = cell_->sharedValue()) return p;
  return SNodePtr(cell_, &n);
}

StreamCell::~StreamCell() {
  if (inline_) std::launder(reinterpret_cast<SNode*>(&storage_))->~SNode();
}

namespace {
const SNodePtr& sFailNode() {
  static const SNodePtr n = std::make_shared<SNode>(SimpleDocKind::SFail);
  return n;
}
const SNodePtr& sEmptyNode() {
  static const SNodePtr n = std::make_shared<SNode>(SimpleDocKind::SEmpty);
  return n;
}
SNodePtr sChar(platform::Char c, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SChar, std::move(rest));
  n->ch = c;
  return n;
}
SNodePtr sText(const DocPtr& textNode, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SText, std::move(rest));
  n->length = textNode->length();
  n->textNode = textNode;
  return n;
}
SNodePtr sLine(Int i, SimpleDoc rest) {
  auto n = std::make_shared<SNode>(SimpleDocKind::SLine, std::move(rest));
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
SimpleDoc SimpleDoc::SSGR(std::vector<SGR> sgrs, SimpleDoc rest) { return SimpleDoc(sSGR(std::move(sgrs), std::move(rest))); }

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
Doc char_(platform::Char c) { return c == U'\n' ? line() : Doc::Char(c); }
Doc text(const String& s) {
  if (s.empty()) return empty();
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
    pieces.push_back(text(s.substr(pos, nl - pos)));
    pos = nl;
  }
  Doc r = empty();
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) r = Doc::Cat(*it, std::move(r));
  return r;
}
const Doc& space() {
  static const Doc d = Doc::Char(U' ');
  return d;
}
const Doc& line() {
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
Doc flatten(const Doc& x) { return flattenTimes(1, x); }
Doc group(Doc x) {
  Doc flat = DocAccess::flattenThunk(1, x);
  bool pending = DocAccess::thunk(flat) != nullptr;
  auto u = makeNode<PairNode>(DocKind::Union, std::move(flat), std::move(x));
  if (pending) DocAccess::mark(*u, DocAccess::kByGroup);
  return DocAccess::fromPtr(DocPtr(std::move(u)));
}

// ---- layout ---------------------------------------------------------------------------------------

Int ribbonWidth(float fraction, Int width) {
  float product = std::nearbyint(static_cast<float>(width) * fraction);
  Int r0;
  if (std::isnan(product))
    r0 = 0;
  else if (product >= 9.2e18f)
    r0 = std::numeric_limits<Int>::max();
  else if (product <= -9.2e18f)
    r0 = std::numeric_limits<Int>::min();
  else
    r0 = static_cast<Int>(product);
  return std::max<Int>(0, std::min(width, r0));
}

namespace {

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
// the parts a layout has passed are freed as it goes. An anchor may also keep a whole earlier list of anchors (`keep`), for entries
// that moved to the shared work list.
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
[[gnu::noinline]] void dropAnchorsAbove(Producer& st, std::size_t size) {
  while (st.anchors && st.anchors->height > size) {
    AnchorPtr b = st.anchors->below;
    st.anchors = std::move(b);
  }
  st.anchorHeight = st.anchors ? st.anchors->height : 0;
}

// Makes d, which replaces the current document, owned by the state; gives where it is held.
// The anchors entered at this height or above are let go: their entries are all used up and
// the current document is no longer theirs.
const Doc* enter(Producer& st, Doc d) {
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
const Doc* hold(Producer& st, Doc d) {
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
[[gnu::noinline]] void enterDeferred(Producer& st) {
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

SimpleDoc later(std::shared_ptr<Producer>&& p) { return DocAccess::fromCell(makePooled<LayoutCell>(std::move(p))); }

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

// A byte buffer for output, kept per thread between uses so that its pages are written again
// rather than fresh ones faulted in (a use that starts while another is running gets its own).
struct OutBuffer {
  std::unique_ptr<char[]> data;
  std::size_t cap = 0;
};
thread_local OutBuffer spareOut QUILLON_TLS;

// TextOut writes the characters of each element straight into a buffer, added to the string
// by finish when the loop stops (displayS of a layout that nothing else refers to); the loop stops only
// at the end or where it goes on as another stream, left in rest.
struct TextOut {
  String& s;
  std::size_t extra;  // room to leave in s after the text (for what the caller adds)
  OutBuffer b;
  char* at;     // where the next byte goes
  char* limit;  // the end of the buffer
  SimpleDoc rest = SimpleDoc::SEmpty();

  TextOut(String& out, std::size_t extraRoom) : s(out), extra(extraRoom), b(std::move(spareOut)) {
    spareOut.cap = 0;
    if (b.cap == 0) {
      b.cap = std::size_t(1) << 16;
      b.data = std::make_unique_for_overwrite<char[]>(b.cap);
    }
    at = b.data.get();
    limit = at + b.cap;
  }
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  ~TextOut() {
    constexpr std::size_t keep = std::size_t(1) << 24;
    if (b.cap <= keep && spareOut.cap == 0) spareOut = std::move(b);
  }
  // Adds what was written to the string (once the loop has stopped).
  void finish() {
    std::size_t n = static_cast<std::size_t>(at - b.data.get());
    s.reserve(s.size() + n + extra);
    s.append(b.data.get(), n);
  }

  [[gnu::always_inline]] char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit - at) < n) [[unlikely]]
      grow(n);
    char* p = at;
    at += n;
    return p;
  }
  [[gnu::noinline]] void grow(std::size_t n) {
    std::size_t used = static_cast<std::size_t>(at - b.data.get());
    std::size_t cap = std::max(b.cap * 2, used + n);
    auto d = std::make_unique_for_overwrite<char[]>(cap);
    std::memcpy(d.get(), b.data.get(), used);
    b.data = std::move(d);
    b.cap = cap;
    at = b.data.get() + used;
    limit = b.data.get() + cap;
  }
  void put(const String& t) {
    if (!t.empty()) std::memcpy(room(t.size()), t.data(), t.size());
  }
  bool chr(platform::Char c) {
    if (c < 0x80) {
      *room(1) = static_cast<char>(c);
    } else {
      String e;
      platform::utf8Append(c, e);
      put(e);
    }
    return false;
  }
  bool txt(const Doc&, const DocNode& dn, Int) {
    put(static_cast<const TextNode&>(dn).s);
    return false;
  }
  bool line(Int i) {
    std::size_t n = i > 0 ? static_cast<std::size_t>(i) : 0;
    char* p = room(n + 1);
    *p = '\n';
    std::memset(p + 1, ' ', n);
    return false;
  }
  bool sgr(const std::vector<SGR>& sgrs) {
    put(Codes::csi(Codes::sgrListToCode(sgrs), Codes::sgrFinal()));
    return false;
  }
  void end(const SNodePtr& e) { rest = SimpleDoc(e); }
  void stream(SimpleDoc r) { rest = std::move(r); }
  void beforeCall() {}
};

// HandleOut writes the characters of each element to a handle (displayIO of a layout that
// nothing else refers to). Whole elements are gathered and handed to the handle together, but
// always before the caller's code can run (a function of the document, the computation of a
// deferred part: see syncOutput) and before an error is raised, so nothing can tell the
// difference from writing each element at once; an unbuffered handle gets each element at once.
struct HandleOut {
  static constexpr std::size_t kRoom = std::size_t(1) << 16;
  const platform::Handle& h;
  std::size_t batch;  // bytes gathered before they are handed on (at most kRoom)
  std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(kRoom);
  char* at = data.get();
  SimpleDoc rest = SimpleDoc::SEmpty();
  HandleOut* outer;  // the syncOutput target this one stands in for

  HandleOut(const platform::Handle& handle, std::size_t batchBytes);
  HandleOut(const HandleOut&) = delete;
  HandleOut& operator=(const HandleOut&) = delete;
  ~HandleOut();

  void sync() {
    if (at == data.get()) return;
    std::string_view v(data.get(), static_cast<std::size_t>(at - data.get()));
    at = data.get();
    h.putStr(v);
  }
  // Room for n more bytes of the element being written; null when it cannot be gathered.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(data.get() + kRoom - at) < n) [[unlikely]] {
      sync();
      if (n > kRoom) return nullptr;
    }
    char* p = at;
    at += n;
    return p;
  }
  void put(const char* p, std::size_t n) {
    if (char* r = room(n))
      std::memcpy(r, p, n);
    else
      h.putStr(std::string_view(p, n));
  }
  void done() {
    if (static_cast<std::size_t>(at - data.get()) >= batch) sync();
  }
  bool chr(platform::Char c) {
    if (c < 0x80) {
      *room(1) = static_cast<char>(c);
    } else {
      String e;
      platform::utf8Append(c, e);
      put(e.data(), e.size());
    }
    done();
    return false;
  }
  bool txt(const Doc&, const DocNode& dn, Int) {
    const String& t = static_cast<const TextNode&>(dn).s;
    put(t.data(), t.size());
    done();
    return false;
  }
  bool line(Int i) {
    std::size_t n = i > 0 ? static_cast<std::size_t>(i) : 0;
    if (char* p = room(n + 1)) {
      *p = '\n';
      std::memset(p + 1, ' ', n);
    } else {
      String l(n + 1, ' ');
      l[0] = '\n';
      h.putStr(l);
    }
    done();
    return false;
  }
  bool sgr(const std::vector<SGR>& sgrs) {
    String code = Codes::setSGRCode(sgrs);
    put(code.data(), code.size());
    done();
    return false;
  }
  void end(const SNodePtr& e) { rest = SimpleDoc(e); }
  void stream(SimpleDoc r) { rest = std::move(r); }
  void beforeCall() { sync(); }
};

// The HandleOut of this thread whose gathered output goes out before a deferred part is computed.
thread_local HandleOut* syncTarget QUILLON_TLS = nullptr;

HandleOut::HandleOut(const platform::Handle& handle, std::size_t batchBytes)
    : h(handle), batch(std::min(batchBytes, kRoom)), outer(syncTarget) {
  syncTarget = this;
}
HandleOut::~HandleOut() { syncTarget = outer; }

void LayoutCell::compute() {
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

bool nextShared(Producer& st) {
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

void shareWork(Producer& st) {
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
const DocThunk* readableFlatteningOf(const Doc& d) {
  const DocThunk* t = DocAccess::thunk(d);
  if (t == nullptr || t->flattenCount <= 0 || !DocAccess::evaluated(t->base)) return nullptr;
  DocKind bk = t->base.node().kind;
  return bk == DocKind::Union || bk == DocKind::FlatAlt ? nullptr : t;
}
[[gnu::always_inline]] inline const DocThunk* readableFlattening(const Doc& d) {
  return DocAccess::built(d) ? nullptr : readableFlatteningOf(d);
}

std::vector<SGR> restoreList(const Format& f) {
  std::vector<SGR> out{Types::Reset{}};
  if (f.foreground) out.push_back(Types::SetColor{ConsoleLayer::Foreground, f.foreground->first, f.foreground->second});
  if (f.background) out.push_back(Types::SetColor{ConsoleLayer::Background, f.background->first, f.background->second});
  if (f.intensity) out.push_back(Types::SetConsoleIntensity{*f.intensity});
  if (f.italics) out.push_back(Types::SetItalicized{*f.italics});
  if (f.underlining) out.push_back(Types::SetUnderlining{*f.underlining});
  return out;
}

}  // namespace

// align's function: at column k, the document nested to k. The layout recognises it and sets
// the indentation directly, which is what the nodes it returns would do.
struct AlignColumn {
  Doc d;
  Doc operator()(Int k) const {
    return Doc::Nesting([d = d, k](Int n) { return Doc::Nest(satSub(k, n), d); });
  }
};

namespace {

// The parts of a FlatAlt, Cat or Union, read without checking the constructor.
const Doc& pairFirst(const DocNode& d) { return static_cast<const PairNode&>(d).a; }
const Doc& pairSecond(const DocNode& d) { return static_cast<const PairNode&>(d).b; }

// The document that a group's first alternative flattens, when the loop reads that flattening
// in place (its second part is built and is not a union or a FlatAlt); null otherwise.
const Doc* groupBody(const PairNode& u) {
  if (DocAccess::marked(u) != DocAccess::kByGroup || !DocAccess::evaluated(u.b)) return nullptr;
  DocKind k = u.b.node().kind;
  return k == DocKind::Union || k == DocKind::FlatAlt ? nullptr : &u.b;
}

// The document that align aligns, for a Column made by align; null otherwise.
const Doc* alignBody(const DocNode& d) {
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

Learned readLearned(const PairNode& u) {
  std::uint32_t v = DocAccess::learned(u).load(std::memory_order_relaxed);
  return Learned{v & 3, static_cast<Int>((v >> 2) & 63) - 32, static_cast<Int>(v >> 8)};
}

void learn(const PairNode& u, std::uint32_t kind, Int slack, Int width) {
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
struct Span {
  const PairNode* u;
  Int start;
  Int c;
  Int minFlat;
  bool dirty;
};

// A walk meets the nodes it has not read yet mostly in falling addresses, a line or two apart
// (parts are built before the nodes that hold them): this keeps the lines from each node read
// down to a fixed distance below it requested, each line once while the walk goes down.
struct StreamAhead {
  static constexpr std::uintptr_t kDistance = 512;
  std::uintptr_t low = 0;  // the lowest line requested
  [[gnu::always_inline]] void step(const void* node) {
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(node) & ~std::uintptr_t(63);
    if (low > a || low + 2 * kDistance < a) low = a;  // a jump: start again from here
    while (low > a - kDistance) {
      low -= 64;
      __builtin_prefetch(reinterpret_cast<const void*>(low));
    }
  }
};

// A stack that can go back to an earlier state: what a mark protects (the entries below its
// height) is logged before it is overwritten, and undo restores it. Saving a state costs
// nothing, however deep the stack.
template <class T>
class TrailStack {
 public:
  struct Mark {
    std::size_t n;
    std::size_t log;
    std::size_t protect;
  };
  [[gnu::always_inline]] void push_back(const T& x) {
    if (n_ - protect_ >= free_) [[unlikely]]  // below a mark, or full
      slowPush();
    v_[n_++] = x;
  }
  [[gnu::always_inline]] void pop_back() { --n_; }
  [[gnu::always_inline]] const T& back() const { return v_[n_ - 1]; }
  // The top entry, to be changed.
  [[gnu::always_inline]] T& edit() {
    if (n_ - 1 < protect_) [[unlikely]]
      log_.push_back(Logged{n_ - 1, v_[n_ - 1]});
    return v_[n_ - 1];
  }
  T& operator[](std::size_t j) { return v_[j]; }
  bool empty() const { return n_ == 0; }
  std::size_t size() const { return n_; }
  std::size_t capacity() const { return v_.size(); }
  void clear() {
    n_ = 0;
    protect_ = 0;
    free_ = v_.size();
    log_.clear();
  }
  Mark mark() {
    Mark m{n_, log_.size(), protect_};
    protect_ = std::max(protect_, n_);
    free_ = v_.size() - protect_;
    return m;
  }
  void undo(const Mark& m) {
    while (log_.size() > m.log) {
      v_[log_.back().j] = log_.back().old;
      log_.pop_back();
    }
    n_ = m.n;
    protect_ = m.protect;
    free_ = v_.size() - protect_;
  }

 private:
  [[gnu::noinline]] void slowPush() {
    if (n_ < protect_) log_.push_back(Logged{n_, v_[n_]});
    if (n_ == v_.size()) {
      v_.resize(v_.empty() ? 32 : v_.size() * 2);
      free_ = v_.size() - protect_;
    }
  }
  struct Logged {
    std::size_t j;
    T old;
  };
  std::vector<T> v_;
  std::size_t n_ = 0;
  std::size_t protect_ = 0;
  std::size_t free_ = 0;  // v_.size() - protect_: a push at n_ is plain while n_ - protect_ < free_
  std::vector<Logged> log_;
};

// Where a measuring walk resumes when the first alternative of a union it met fails.
struct Choice {
  TrailStack<WorkEntry>::Mark local;
  TrailStack<Span>::Mark spans;
  std::size_t decided;
  std::size_t topLeft;
  const WorkNode* tail;
  const Doc* second;
  Int rw;
  Int k;
  Int i;
  Int used;
  bool crossed;
};

// The stacks of a measuring walk, kept per thread between walks so that their room is reused
// (a walk that forces a deferred part may lay out another document meanwhile: it gets its own).
// `decided` holds, in order, the choice of each union the walk decided in place (1: first).
struct Scratch {
  TrailStack<WorkEntry> local;
  TrailStack<Span> spans;
  std::vector<Choice> choices;
  std::vector<std::uint8_t> decided;
};
thread_local std::unique_ptr<Scratch> spareScratch QUILLON_TLS;

struct ScratchLease {
  std::unique_ptr<Scratch> s;
  ScratchLease() : s(spareScratch ? std::move(spareScratch) : std::make_unique<Scratch>()) {
    s->local.clear();
    s->spans.clear();
    s->choices.clear();
    s->decided.clear();
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  ~ScratchLease() {
    constexpr std::size_t keep = 4096;
    if (spareScratch || s->local.capacity() > keep || s->spans.capacity() > keep || s->choices.capacity() > keep ||
        s->decided.capacity() > keep)
      return;
    spareScratch = std::move(s);
  }
};

// fits1 (or, when smart, fitsR with m) of the layout of the union u's first alternative at
// indentation i followed by the rest of st's work list, read from the documents without
// building the elements: 1 when it fits, 0 when it does not, -1 when the walk meets something
// it leaves to the element-building test (a column, columns or nesting function; for fitsR, a
// union outside a flattening past the first line). It stops where the test stops, so it
// computes no deferred part that test would not compute. A union met on the way (for fitsR,
// on the first line) is decided by the same test
// with the same budget, so it is walked in place: its first alternative fitting decides this
// test too; its failing resumes at the second alternative. Each union's first alternative that
// the walk crosses is measured on the way (see Learned), and a union whose width is known is
// decided or stepped over without walking it again. When it fits, `decided` receives the
// choices of the unions outside flattenings that the walk decided in place, in order: the
// layout meets exactly these before the line where the walk stopped. The walk keeps its
// pending choices on its own stacks, so nesting costs no call depth.
int measureFit(const Producer& st, Int i, const PairNode& u, Int rw, bool smart, Int m,
               std::vector<std::uint8_t>& decidedOut) {
  constexpr Int kEndSpan = -1;  // the flat count of the entry that closes the innermost span
  const Env& env = *st.env;
  ScratchLease lease;
  TrailStack<WorkEntry>& local = lease.s->local;
  TrailStack<Span>& spans = lease.s->spans;
  std::vector<Choice>& choices = lease.s->choices;
  std::vector<std::uint8_t>& decided = lease.s->decided;
  std::size_t topLeft = st.top.size();
  const WorkNode* tail = st.tail.get();
  Int k = st.k;
  Int cm = 0;
  Int used = 0;  // the width walked so far
  bool reachedFail = false;
  bool crossed = false;  // the walk went on past a line break (fitsR)
  const Doc* d = nullptr;
  StreamAhead ahead;

  // Whether what is known of union x met under c flattenings lets the walk skip its first
  // alternative: 1 skips it (the width is added), 0 means it fails, -1 walks it.
  auto known = [&](const PairNode& x, Int c) __attribute__((always_inline)) -> int {
    Learned l = readLearned(x);
    if (l.kind == kUnknown || c + l.slack < 1) return -1;
    if (l.kind == kFails) return 0;
    if (l.width > rw) return 0;
    if (l.kind == kAtLeast) return -1;
    rw -= l.width;
    k = satAdd(k, l.width);
    used = satAdd(used, l.width);
    if (!spans.empty()) {
      Span& b = spans.edit();
      b.minFlat = std::min(b.minFlat, c + l.slack);
    }
    return 1;
  };
  auto open = [&](const PairNode& x, Int c) __attribute__((always_inline)) {
    spans.push_back(Span{&x, used, c, kNoSlack + c, false});
    local.push_back(WorkEntry{0, kEndSpan, nullptr});
  };
  // Walks on into union x's first alternative.
  auto enterFirst = [&](const PairNode& x) __attribute__((always_inline)) {
    if (const Doc* body = groupBody(x)) {
      d = body;
      cm = satAdd(cm, 1);
    } else {
      d = &x.a;
    }
  };
  // A part that depends on flattening, met under cm flattenings.
  auto depends = [&]() __attribute__((always_inline)) {
    if (spans.empty()) return;
    if (cm == 0) {
      if (!spans.back().dirty) spans.edit().dirty = true;
    } else if (cm < spans.back().minFlat) {
      spans.edit().minFlat = cm;
    }
  };

  switch (known(u, 0)) {
    case 0:
      return 0;
    case 1:
      break;
    default:
      open(u, 0);
      enterFirst(u);
      break;
  }
  for (;;) {
    if (d == nullptr) {
      WorkEntry e;
      if (!local.empty()) {
        e = local.back();
        local.pop_back();
        if (!local.empty() && local.back().doc != nullptr) DocAccess::prefetch(*local.back().doc);
        if (e.flat == kEndSpan) {
          Span sp = spans.back();
          spans.pop_back();
          if (!sp.dirty) learn(*sp.u, kWide, sp.minFlat - sp.c, used - sp.start);
          if (!spans.empty() && ((sp.dirty && !spans.back().dirty) || sp.minFlat < spans.back().minFlat)) {
            Span& b = spans.edit();
            b.dirty = b.dirty || sp.dirty;
            b.minFlat = std::min(b.minFlat, sp.minFlat);
          }
          continue;
        }
      } else if (topLeft > 0) {
        e = st.top[--topLeft];
      } else if (tail != nullptr) {
        e = tail->e;
        tail = tail->rest.get();
      } else {
        if (rw >= 0) {
          decidedOut.swap(decided);
          return 1;
        }
        goto failed;
      }
      i = e.indent;
      cm = e.flat;
      d = e.doc;
    }
    if (const DocThunk* t = readableFlattening(*d)) {
      cm = satAdd(cm, t->flattenCount);
      d = &t->base;
    }
    {
      const DocNode& dn = d->node();
      ahead.step(&dn);
      d = nullptr;
      switch (dn.kind) {
        case DocKind::Fail:
          reachedFail = true;
          goto failed;
        case DocKind::Empty:
          continue;
        case DocKind::Char:
        case DocKind::Text: {
          if (rw < 0) goto failed;
          Int len = dn.kind == DocKind::Char ? 1 : static_cast<const TextNode&>(dn).len;
          // The room does not shrink steadily across a text of negative length, so a width
          // alone cannot tell whether a span fits: such spans are not learned.
          if (len < 0 && !spans.empty() && !spans.back().dirty) spans.edit().dirty = true;
          rw = satSub(rw, len);
          k = satAdd(k, len);
          used = satAdd(used, len);
          if (rw < 0) goto failed;
          continue;
        }
        case DocKind::Line:
          depends();
          if (cm > 0) {
            reachedFail = true;
            goto failed;
          }
          if (rw < 0) goto failed;
          if (!smart || m >= i) {
            decidedOut.swap(decided);
            return 1;
          }
          rw = satSub(env.w, i);
          k = i;
          crossed = true;
          if (rw < 0) goto failed;
          continue;
        case DocKind::FlatAlt:
          depends();
          if (cm > 0) {
            --cm;
            d = &pairSecond(dn);
          } else {
            d = &pairFirst(dn);
          }
          continue;
        case DocKind::Cat:
          DocAccess::prefetch(pairSecond(dn));
          local.push_back(WorkEntry{i, cm, &pairSecond(dn)});
          d = &pairFirst(dn);
          continue;
        case DocKind::Nest:
          i = satAdd(i, static_cast<const UnaryNode&>(dn).i);
          d = &static_cast<const UnaryNode&>(dn).a;
          continue;
        case DocKind::Union: {
          const PairNode& x = static_cast<const PairNode&>(dn);
          depends();
          if (cm == 0) {
            // On the first line a union's own test is this walk from here on: the same room
            // and, for fitsR, the same least indentation. Elsewhere it is a test of its own.
            if (smart && (crossed || std::min(st.n, k) != m)) return -1;
            Int own = std::min(satSub(env.w, k), satAdd(satSub(env.r, k), st.n));
            if (own != rw) return -1;
            Learned l = readLearned(x);
            if (l.kind != kUnknown && 0 + l.slack >= 1 && (l.kind == kFails || l.width > rw)) {
              decided.push_back(0);
              d = &x.b;  // its first alternative cannot fit
              continue;
            }
            choices.push_back(
                Choice{local.mark(), spans.mark(), decided.size(), topLeft, tail, &x.b, rw, k, i, used, crossed});
            decided.push_back(1);
          }
          switch (known(x, cm)) {
            case 0:
              goto failed;
            case 1:
              continue;
            default:
              open(x, cm);
              enterFirst(x);
              continue;
          }
        }
        case DocKind::Column:
          if (const Doc* a = alignBody(dn)) {
            i = satAdd(i, satSub(k, i));
            d = a;
            continue;
          }
          return -1;
        case DocKind::Columns:
        case DocKind::Nesting:
          return -1;
        case DocKind::RestoreFormat:
          if (rw < 0) goto failed;
          continue;
        default:  // an annotation: its escape sequence, then the inner document
          if (rw < 0) goto failed;
          d = &static_cast<const UnaryNode&>(dn).a;
          continue;
      }
    }
  failed:
    // Every span still open failed inside: it reaches a failure, or is at least as wide as
    // what was walked of it (all of which lies inside it).
    // (Those that a pending choice keeps open are learned when they close or fail again.)
    {
      bool dirty = false;
      Int minFlat = kNoSlack + 1000;
      std::size_t lowest = choices.empty() ? 0 : choices.back().spans.n;
      for (std::size_t j = spans.size(); j-- > lowest;) {
        Span& sp = spans[j];
        dirty = dirty || sp.dirty;
        minFlat = std::min(minFlat, sp.minFlat);
        if (!dirty) learn(*sp.u, reachedFail ? kFails : kAtLeast, minFlat - sp.c, used - sp.start);
      }
    }
    reachedFail = false;
    if (choices.empty()) return 0;
    {
      Choice& c = choices.back();
      local.undo(c.local);
      spans.undo(c.spans);
      decided.resize(c.decided);
      decided.push_back(0);
      topLeft = c.topLeft;
      tail = c.tail;
      d = c.second;
      rw = c.rw;
      k = c.k;
      i = c.i;
      used = c.used;
      crossed = c.crossed;
      cm = 0;
      choices.pop_back();
    }
  }
}

// The layout loop. Compact: renderCompact's walk (no width, no indentation, the second
// alternative of every union outside a flattening, no escape sequences).
template <bool Compact, class Out>
void runLoop(Producer& st, Out& out) {
  for (;;) {
    if (st.cur == nullptr && !nextEntry(st)) {
      out.end(sEmptyNode());
      return;
    }
    if (!DocAccess::built(*st.cur)) [[unlikely]]
      enterDeferred(st);
    const Int i = st.ci;
    const Doc& d = *st.cur;
    st.cur = nullptr;
    const DocNode& dn = d.node();
    switch (dn.kind) {
      case DocKind::Fail:
        out.end(sFailNode());
        return;
      case DocKind::Empty:
        continue;
      case DocKind::Char:
        st.k = satAdd(st.k, 1);
        if (out.chr(static_cast<const CharNode&>(dn).c)) return;
        continue;
      case DocKind::Text: {
        Int len = static_cast<const TextNode&>(dn).len;
        st.k = satAdd(st.k, len);
        if (out.txt(d, dn, len)) return;
        continue;
      }
      case DocKind::Line:
        if (st.cm > 0) {
          out.end(sFailNode());
          return;
        }
        st.n = i;
        st.k = i;
        if (st.top.size() < st.anchorHeight) [[unlikely]]  // what the lines before lay in
          dropAnchorsAbove(st, st.top.size());
        if (out.line(i)) return;
        continue;
      case DocKind::FlatAlt:
        if (st.cm > 0) {
          --st.cm;  // the second part, not flattened further by this flattening
          st.cur = &pairSecond(dn);
        } else {
          st.cur = &pairFirst(dn);
        }
        continue;
      case DocKind::Cat:
        DocAccess::prefetch(pairSecond(dn));
        st.top.push_back(WorkEntry{i, st.cm, &pairSecond(dn)});
        st.cur = &pairFirst(dn);
        continue;
      case DocKind::Nest:
        if constexpr (!Compact) st.ci = satAdd(i, static_cast<const UnaryNode&>(dn).i);
        st.cur = &static_cast<const UnaryNode&>(dn).a;
        continue;
      case DocKind::Union: {
        if (st.cm > 0) {  // a flattened union is its flattened first alternative
          if (const Doc* body = groupBody(static_cast<const PairNode&>(dn))) {
            st.cm = satAdd(st.cm, 1);
            st.cur = body;
          } else {
            st.cur = &pairFirst(dn);
          }
          continue;
        }
        if constexpr (Compact) {
          st.cur = &pairSecond(dn);
          continue;
        }
        if (st.nextDecided < st.decided.size()) [[unlikely]] {
          bool first = st.decided[st.nextDecided++] != 0;
          if (st.nextDecided == st.decided.size()) {
            st.decided.clear();
            st.nextDecided = 0;
          }
          if (!first) {
            st.cur = &pairSecond(dn);
          } else if (const Doc* body = groupBody(static_cast<const PairNode&>(dn))) {
            st.cm = 1;
            st.cur = body;
          } else {
            st.cur = &pairFirst(dn);
          }
          continue;
        }
        if (st.env->measures != 0) {
          const Env& env = *st.env;
          Int rw = std::min(satSub(env.w, st.k), satAdd(satSub(env.r, st.k), st.n));
          if (rw < 0) {  // both tests reject at once, before looking at the first alternative
            st.cur = &pairSecond(dn);
            continue;
          }
          Int m = std::min(st.n, st.k);
          int verdict = measureFit(st, i, static_cast<const PairNode&>(dn), rw, st.env->measures == 2, m, st.decided);
          if (verdict == 1) {
            if (const Doc* body = groupBody(static_cast<const PairNode&>(dn))) {
              st.cm = 1;
              st.cur = body;
            } else {
              st.cur = &pairFirst(dn);
            }
            continue;
          }
          if (verdict == 0) {
            st.cur = &pairSecond(dn);
            continue;
          }
        }
        out.beforeCall();
        shareWork(st);
        SimpleDoc first = later(makePooled<Producer>(Producer{st.env, st.n, st.k, st.fmt, i, 0, &pairFirst(dn), {}, st.tail, st.anchors, st.anchorHeight, {}, 0}));
        const Env& env = *st.env;
        Int m = std::min(st.n, st.k);
        Int rw = std::min(satSub(env.w, st.k), satAdd(satSub(env.r, st.k), st.n));
        if (env.fits(env.w, m, rw, first)) {
          out.stream(std::move(first));
          return;
        }
        st.cur = &pairSecond(dn);
        continue;
      }
      case DocKind::Column:
        if (const Doc* a = alignBody(dn)) {
          if constexpr (!Compact) st.ci = satAdd(i, satSub(st.k, i));
          st.cur = a;
          continue;
        }
        out.beforeCall();
        st.cur = enter(st, dn.intFn()(st.k));
        continue;
      case DocKind::Columns:
        out.beforeCall();
        st.cur = enter(st, dn.widthFn()(Compact ? Maybe<Int>() : Maybe<Int>(st.env->w)));
        continue;
      case DocKind::Nesting:
        out.beforeCall();
        st.cur = enter(st, dn.intFn()(i));
        continue;
      case DocKind::RestoreFormat: {
        if constexpr (Compact) continue;
        st.fmt = dn.format();
        if (out.sgr(restoreList(st.fmt))) return;
        continue;
      }
      default:
        break;
    }
    // An annotation: emit its SGR and lay out the inner document followed by a restore of the
    // format in force before it.
    if constexpr (Compact) {
      st.cur = &static_cast<const UnaryNode&>(dn).a;
      continue;
    }
    SGR sgr = Types::Reset{};
    Format next = st.fmt;
    switch (dn.kind) {
      case DocKind::Color: {
        ColourSetting c{dn.colourIntensity(), dn.colour()};
        (dn.layer() == ConsoleLayer::Foreground ? next.foreground : next.background) = c;
        sgr = Types::SetColor{dn.layer(), dn.colourIntensity(), dn.colour()};
        break;
      }
      case DocKind::Intensify:
        next.intensity = dn.intensity();
        sgr = Types::SetConsoleIntensity{dn.intensity()};
        break;
      case DocKind::Italicize:
        next.italics = dn.italics();
        sgr = Types::SetItalicized{dn.italics()};
        break;
      default:
        next.underlining = dn.underlining();
        sgr = Types::SetUnderlining{dn.underlining()};
        break;
    }
    const Doc* restore = hold(st, Doc::RestoreFormat(st.fmt));
    st.top.push_back(WorkEntry{i, 0, restore});
    st.cur = &static_cast<const UnaryNode&>(dn).a;
    st.fmt = next;
    if (out.sgr(std::vector<SGR>{std::move(sgr)})) return;
  }
}

// The state of a layout whose next element is pending in a cell that nothing else refers to,
// taken out of that cell (which is dropped uncomputed); null otherwise.
std::shared_ptr<Producer> takeLayout(SimpleDoc& s) {
  std::shared_ptr<StreamCell>& c = DocAccess::cellOf(s);
  if (!c || c.use_count() != 1 || !c->pending()) return nullptr;
  auto* lc = dynamic_cast<LayoutCell*>(c.get());
  if (lc == nullptr || lc->producer.use_count() != 1) return nullptr;
  std::shared_ptr<Producer> p = std::move(lc->producer);
  c.reset();
  return p;
}

SimpleDoc startLayout(std::shared_ptr<Env> env, Doc x) {
  AnchorPtr anchors = makePooled<Anchor>(0, std::move(x), nullptr, nullptr);
  const Doc* root = &anchors->doc;
  return later(std::make_shared<Producer>(
      Producer{std::move(env), 0, 0, Format{}, 0, 0, root, {}, nullptr, std::move(anchors), 0, {}, 0}));
}

}  // namespace

SimpleDoc renderFits(FitTest fits, float fraction, Int width, Doc x) {
  auto env = std::make_shared<Env>();
  env->fits = std::move(fits);
  using FitFn = bool (*)(Int, Int, Int, const SimpleDoc&);
  const FitFn* fn = env->fits.target<FitFn>();
  env->measures = fn == nullptr ? 0 : *fn == &fits1 ? 1 : *fn == &fitsR ? 2 : 0;
  env->w = width;
  env->r = ribbonWidth(fraction, width);
  return startLayout(std::move(env), std::move(x));
}
SimpleDoc renderPretty(float fraction, Int width, Doc x) { return renderFits(fits1, fraction, width, std::move(x)); }
SimpleDoc renderSmart(float fraction, Int width, Doc x) { return renderFits(fitsR, fraction, width, std::move(x)); }

bool fits1(Int, Int, Int rw, const SimpleDoc& s) {
  if (rw < 0) return false;  // decided without computing the first element
  const SNode* cur = &s.node();  // the caller holds the stream
  for (;;) {
    if (rw < 0) return false;
    switch (cur->kind) {
      case SimpleDocKind::SFail:
        return false;
      case SimpleDocKind::SEmpty:
      case SimpleDocKind::SLine:
        return true;
      case SimpleDocKind::SChar:
        rw = satSub(rw, 1);
        break;
      case SimpleDocKind::SText:
        rw = satSub(rw, cur->length);
        break;
      case SimpleDocKind::SSGR:
        break;
    }
    if (rw < 0) return false;  // decided without computing the next element
    cur = &cur->rest.node();
  }
}

bool fitsR(Int p, Int m, Int rw, const SimpleDoc& s) {
  if (rw < 0) return false;  // decided without computing the first element
  const SNode* cur = &s.node();  // the caller holds the stream
  for (;;) {
    if (rw < 0) return false;
    switch (cur->kind) {
      case SimpleDocKind::SFail:
        return false;
      case SimpleDocKind::SEmpty:
        return true;
      case SimpleDocKind::SLine:
        if (m < cur->length) {
          rw = satSub(p, cur->length);
          break;
        }
        return true;
      case SimpleDocKind::SChar:
        rw = satSub(rw, 1);
        break;
      case SimpleDocKind::SText:
        rw = satSub(rw, cur->length);
        break;
      case SimpleDocKind::SSGR:
        break;
    }
    if (rw < 0) return false;  // decided without computing the next element
    cur = &cur->rest.node();
  }
}

// ---- output -----------------------------------------------------------------------------------------

namespace {

const std::string& sFailMessage() {
  static const std::string m = "@SFail@ can not appear uncaught in a rendered @SimpleDoc@";
  return m;
}

platform::FatalError sFailError(int line) {
  return platform::FatalError(
      sFailMessage(),
      platform::CallSite{"error", platform::SrcLoc{FAMILY_PACKAGE, "Text.PrettyPrint.ANSI.Quillon.Internal",
                                                   "./Text/PrettyPrint/ANSI/Quillon/Internal", line, 31, line, 36}});
}

[[noreturn]] void failDisplayS() {
  static const platform::FatalError e = sFailError(1141);
  throw e;
}

}  // namespace

namespace {
[[noreturn]] void failDisplayIO() {
  static const platform::FatalError e = sFailError(1159);
  throw e;
}
}  // namespace

String spaces(Int n) { return n <= 0 ? String() : String(static_cast<std::size_t>(n), ' '); }
String indentation(Int n) { return spaces(n); }

String displayS(SimpleDoc s, const String& tail) {
  String out;
  SimpleDoc cur = std::move(s);  // elements are let go once they are written
  for (;;) {
    // A layout that only this call reads writes its elements here without building them.
    if (std::shared_ptr<Producer> p = takeLayout(cur)) {
      TextOut direct(out, tail.size());
      runLayout(*p, direct);
      direct.finish();
      cur = std::move(direct.rest);
      continue;
    }
    const SNode& e = cur.node();
    switch (e.kind) {
      case SimpleDocKind::SFail:
        failDisplayS();
      case SimpleDocKind::SEmpty:
        out += tail;
        return out;
      case SimpleDocKind::SChar:
        if (e.ch < 0x80)
          out += static_cast<char>(e.ch);
        else
          platform::utf8Append(e.ch, out);
        break;
      case SimpleDocKind::SText:
        out += e.text();
        break;
      case SimpleDocKind::SLine:
        out += '\n';
        if (e.length > 0) out.append(static_cast<std::size_t>(e.length), ' ');
        break;
      case SimpleDocKind::SSGR:
        out += Codes::csi(Codes::sgrListToCode(e.sgrs), Codes::sgrFinal());
        break;
    }
    SimpleDoc next = DocAccess::next(cur);
    cur = std::move(next);
  }
}

void displayIO(const platform::Handle& h, SimpleDoc s) {
  SimpleDoc cur = std::move(s);  // only the element being written is held
  std::string buf;
  const std::size_t batch = h.getBuffering() == platform::BufferMode::NoBuffering ? 0 : std::size_t(1) << 15;
  for (;;) {
    // A layout that only this call reads writes its elements to the handle as it goes.
    if (std::shared_ptr<Producer> p = takeLayout(cur)) {
      HandleOut direct(h, batch);
      try {
        runLayout(*p, direct);
      } catch (...) {
        try {
          direct.sync();  // what was laid out before the error
        } catch (...) {
        }
        throw;
      }
      direct.sync();
      cur = std::move(direct.rest);
      continue;
    }
    const SNode& e = cur.node();
    switch (e.kind) {
      case SimpleDocKind::SFail:
        failDisplayIO();
      case SimpleDocKind::SEmpty:
        return;
      case SimpleDocKind::SChar:
        h.putChar(e.ch);
        break;
      case SimpleDocKind::SText:
        h.putStr(e.text());
        break;
      case SimpleDocKind::SLine:
        buf.assign(1, '\n');
        if (e.length > 0) buf.append(static_cast<std::size_t>(e.length), ' ');
        h.putStr(buf);
        break;
      case SimpleDocKind::SSGR:
        h.putStr(Codes::setSGRCode(e.sgrs));
        break;
    }
    SimpleDoc next = DocAccess::next(cur);
    cur = std::move(next);
  }
}

namespace {
void syncOutput() {
  if (syncTarget != nullptr) syncTarget->sync();
}
}  // namespace

void hPutDoc(const platform::Handle& h, const Doc& d) { displayIO(h, renderPretty(0.4f, 80, d)); }
void putDoc(const Doc& d) { hPutDoc(platform::stdoutHandle(), d); }

namespace {

Doc plainLater(const Doc& d) {
  return Doc::defer([d] { return plain(d); });
}

}  // namespace

SimpleDoc renderCompact(Doc x) {
  auto env = std::make_shared<Env>();
  env->w = 0;
  env->r = 0;
  env->compact = true;
  return startLayout(std::move(env), std::move(x));
}

Doc plain(const Doc& x0) {
  Doc x = x0;
  for (;;) {
    const DocNode& d = x.node();
    switch (d.kind) {
      case DocKind::Fail:
      case DocKind::Empty:
      case DocKind::Char:
      case DocKind::Text:
      case DocKind::Line:
        return x;
      case DocKind::FlatAlt:
        return Doc::FlatAlt(plainLater(d.first()), plainLater(d.second()));
      case DocKind::Cat:
        return Doc::Cat(plainLater(d.first()), plainLater(d.second()));
      case DocKind::Union:
        return Doc::Union(plainLater(d.first()), plainLater(d.second()));
      case DocKind::Nest:
        return Doc::Nest(d.indent(), plainLater(d.first()));
      case DocKind::Column:
        return Doc::Column([node = x.ptr()](Int k) { return plain(node->intFn()(k)); });
      case DocKind::Nesting:
        return Doc::Nesting([node = x.ptr()](Int i) { return plain(node->intFn()(i)); });
      case DocKind::Columns:
        return Doc::Columns([node = x.ptr()](Maybe<Int> w) { return plain(node->widthFn()(w)); });
      case DocKind::Color:
      case DocKind::Intensify:
      case DocKind::Italicize:
      case DocKind::Underline: {
        Doc a = d.first();
        x = std::move(a);
        continue;
      }
      case DocKind::RestoreFormat:
        return empty();
    }
    __builtin_unreachable();
  }
}

// ---- combinators -------------------------------------------------------------------------------------

Doc catSpace(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(space(), std::move(y))); }
Doc catLine(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(line(), std::move(y))); }
Doc catSoftline(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(softline(), std::move(y))); }
Doc catLinebreak(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(linebreak(), std::move(y))); }
Doc catSoftbreak(Doc x, Doc y) { return Doc::Cat(std::move(x), Doc::Cat(softbreak(), std::move(y))); }

namespace {
// x1 SEP (x2 SEP (... xn)), nested to the right.
Doc joinWith(const Doc& sepDoc, const std::vector<Doc>& ds) {
  if (ds.empty()) return empty();
  Doc r = ds.back();
  for (std::size_t j = ds.size() - 1; j-- > 0;) r = Doc::Cat(ds[j], Doc::Cat(sepDoc, std::move(r)));
  return r;
}
}  // namespace

Doc hsep(const std::vector<Doc>& ds) { return joinWith(space(), ds); }
Doc vsep(const std::vector<Doc>& ds) { return joinWith(line(), ds); }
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
Doc fold(const std::function<Doc(Doc, Doc)>& f, const std::vector<Doc>& ds) {
  if (ds.empty()) return empty();
  Doc r = ds.back();
  for (std::size_t j = ds.size() - 1; j-- > 0;) r = f(ds[j], std::move(r));
  return r;
}
std::vector<Doc> punctuate(const Doc& p, const std::vector<Doc>& ds) {
  std::vector<Doc> out;
  out.reserve(ds.size());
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
  auto n = makeNode<IntFnNode>(DocKind::Column, AlignColumn{d});
  n->aligned = std::move(d);
  DocAccess::mark(*n, DocAccess::kByAlign);
  return DocAccess::fromPtr(DocPtr(std::move(n)));
}
Doc hang(Int i, Doc d) { return align(Doc::Nest(i, std::move(d))); }
Doc indent(Int i, Doc d) {
  Doc pad = i <= 0 ? empty() : Doc::Text(i, spaces(i));
  return align(Doc::Nest(i, Doc::Cat(std::move(pad), std::move(d))));
}
Doc width(Doc d, std::function<Doc(Int)> f) {
  return Doc::Column([d = std::move(d), f = std::move(f)](Int k1) {
    return Doc::Cat(d, Doc::Column([f, k1](Int k2) { return f(satSub(k2, k1)); }));
  });
}
Doc fill(Int f, Doc d) {
  return width(std::move(d), [f](Int w) { return w >= f ? empty() : Doc::Text(f - w, spaces(f - w)); });
}
Doc fillBreak(Int f, Doc d) {
  Doc nl = Doc::Nest(f, linebreak());
  return width(std::move(d), [f, nl](Int w) {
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
  if (n <= 0) platform::error("stimes: positive multiplier expected");
  // f x y: x repeated y times.
  Int y = n;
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
  x = mappend(x, x);
  y /= 2;
  for (;;) {
    if (y % 2 == 0) {
      x = mappend(x, x);
      y /= 2;
    } else if (y == 1) {
      return mappend(x, z);
    } else {
      z = mappend(x, z);
      x = mappend(x, x);
      y /= 2;
    }
  }
}
Doc fromString(const String& s) { return text(s); }

// ---- Pretty ------------------------------------------------------------------------------------------

Doc Pretty<platform::Char>::prettyList(const std::vector<platform::Char>& cs) {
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
  out += displayS(renderPretty(0.4f, 80, x));
}
