// The document model shared by the parts of the library: node kinds, access to the handles' insides.
#pragma once

#include "Text/PrettyPrint/ANSI/Quillon/Internal.hpp"

#include <System/Console/ANSI/Codes.hpp>

#include <cstdint>
#include <limits>
#include <memory>

#include "memory.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

#pragma GCC visibility push(hidden)

namespace Codes = System::Console::ANSI::Codes;
namespace Types = System::Console::ANSI::Types;

// The elements that end a stream, shared by every stream.
const SNodePtr& sFailNode();
const SNodePtr& sEmptyNode();

inline Int satAdd(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
  return r;
}
inline Int satSub(Int a, Int b) {
  Int r;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
  return r;
}

// Hands what displayIO has gathered to its handle: the caller's code is about to run.
void syncOutput();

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
    bool sole = s.cell_
                    ? s.cell_.use_count() == 1 && (!s.cell_->sharedValue() || s.cell_->sharedValue().use_count() == 1)
                    : s.node_.use_count() == 1;
    if (sole) return std::move(const_cast<SNode&>(n).rest);
    return n.rest;
  }
  static bool frees(const Docs& d) { return sole(d.node_); }
  static void take(Docs& d, FreeStack& st) { st.push(std::move(d.node_)); }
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
  static void clear(Doc& d) { d.node_.reset(); }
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

[[noreturn]] inline void noField(const char* field) {
  platform::error(std::string("Text.PrettyPrint.ANSI.Quillon: the document has no field ") + field);
}

inline bool isPair(DocKind k) { return k == DocKind::FlatAlt || k == DocKind::Cat || k == DocKind::Union; }
inline bool isUnary(DocKind k) {
  return k == DocKind::Nest || k == DocKind::Color || k == DocKind::Intensify || k == DocKind::Italicize ||
         k == DocKind::Underline;
}

inline const UnaryNode& unary(const DocNode& d, DocKind k, const char* field) {
  if (d.kind != k) noField(field);
  return static_cast<const UnaryNode&>(d);
}

// align's function: at column k, the document nested to k. The layout recognises it and sets
// the indentation directly, which is what the nodes it returns would do.
struct AlignColumn {
  Doc d;
  Doc operator()(Int k) const {
    return Doc::Nesting([d = d, k](Int n) { return Doc::Nest(satSub(k, n), d); });
  }
};

#pragma GCC visibility pop

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
