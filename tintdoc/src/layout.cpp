// The layout: the loop that turns a document into the stream of its elements, and the fit tests.
#include "output.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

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

// The loop goes on into union u's first alternative, flattened once more (a group's body is
// read in place when it can be).
[[gnu::always_inline]] inline void enterFirstAlternative(Producer& st, const PairNode& u) {
  if (const Doc* body = groupBody(u)) {
    st.cm = satAdd(st.cm, 1);
    st.cur = body;
  } else {
    st.cur = &u.a;
  }
}

// A union whose choice the walk that accepted an earlier union made already: takes it and gives
// true; false when none is pending.
[[gnu::always_inline]] inline bool takeDecided(Producer& st, const PairNode& u) {
  if (st.nextDecided >= st.decided.size()) [[likely]]
    return false;
  bool first = st.decided[st.nextDecided++] != 0;
  if (st.nextDecided == st.decided.size()) {
    st.decided.clear();
    st.nextDecided = 0;
  }
  if (first)
    enterFirstAlternative(st, u);
  else
    st.cur = &u.b;
  return true;
}

// Whether union u's first alternative at indentation i fits, read from the documents when the
// fit test is one the measuring walk knows: 1, 0, or -1 when left to the element-building test.
[[gnu::always_inline]] inline int measureUnion(Producer& st, Int i, const PairNode& u) {
  if (st.env->measures == 0) return -1;
  const Env& env = *st.env;
  Int rw = std::min(satSub(env.w, st.k), satAdd(satSub(env.r, st.k), st.n));
  if (rw < 0) return 0;  // both tests reject at once, before looking at the first alternative
  Int m = std::min(st.n, st.k);
  return measureFit(st, i, u, rw, env.measures == 2, m, st.decided);
}

// The element-building test: the first alternative's layout, a state of its own sharing the
// rest of the work list, is the stream when the fit test accepts it (gives true: the loop
// stops); otherwise the loop goes on with the second.
template <class Out>
bool chooseByLayout(Producer& st, Int i, const PairNode& u, Out& out) {
  out.beforeCall();
  shareWork(st);
  SimpleDoc first = later(makePooled<Producer>(
      Producer{st.env, st.n, st.k, st.fmt, i, 0, &u.a, {}, st.tail, st.anchors, st.anchorHeight, {}, 0}));
  const Env& env = *st.env;
  Int m = std::min(st.n, st.k);
  Int rw = std::min(satSub(env.w, st.k), satAdd(satSub(env.r, st.k), st.n));
  if (env.fits(env.w, m, rw, first)) {
    out.stream(std::move(first));
    return true;
  }
  st.cur = &u.b;
  return false;
}

// A union met at indentation i: picks the alternative the loop goes on with. Gives true when
// the loop stops (the stream goes on as the first alternative's layout).
template <bool Compact, class Out>
[[gnu::always_inline]] inline bool layUnion(Producer& st, Int i, const PairNode& u, Out& out) {
  if (st.cm > 0) {  // a flattened union is its flattened first alternative
    enterFirstAlternative(st, u);
    return false;
  }
  if constexpr (Compact) {
    st.cur = &u.b;
    return false;
  } else {
    if (takeDecided(st, u)) return false;
    switch (measureUnion(st, i, u)) {
      case 1: enterFirstAlternative(st, u); return false;
      case 0: st.cur = &u.b; return false;
      default: return chooseByLayout(st, i, u, out);
    }
  }
}

// An annotation met at indentation i: emits its SGR and lays out the inner document followed
// by a restore of the format in force before it. Gives true when the loop stops.
template <class Out>
[[gnu::always_inline]] inline bool layAnnotation(Producer& st, Int i, const DocNode& dn, Out& out) {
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
  return out.sgr(std::vector<SGR>{std::move(sgr)});
}

// A line break at indentation i. Gives true when the loop stops.
template <class Out>
[[gnu::always_inline]] inline bool layLine(Producer& st, Int i, Out& out) {
  if (st.cm > 0) {
    out.end(sFailNode());
    return true;
  }
  st.n = i;
  st.k = i;
  if (st.top.size() < st.anchorHeight) [[unlikely]]  // what the lines before lay in
    dropAnchorsAbove(st, st.top.size());
  return out.line(i);
}

}  // namespace

// The layout loop: takes each document off the work list and dispatches on its kind until it
// puts out an element or the stream ends. Compact: renderCompact's walk (no width, no
// indentation, the second alternative of every union outside a flattening, no escape sequences).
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
      case DocKind::Fail: out.end(sFailNode()); return;
      case DocKind::Empty: continue;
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
        if (layLine(st, i, out)) return;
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
      case DocKind::Union:
        if (layUnion<Compact>(st, i, static_cast<const PairNode&>(dn), out)) return;
        continue;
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
      default:  // an annotation
        if constexpr (Compact) {
          st.cur = &static_cast<const UnaryNode&>(dn).a;
          continue;
        } else {
          if (layAnnotation(st, i, dn, out)) return;
          continue;
        }
    }
  }
}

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

// The loop for each place it puts what it produces (output.cpp reads layouts at once).
template void runLoop<false, CellOut>(Producer&, CellOut&);
template void runLoop<true, CellOut>(Producer&, CellOut&);
template void runLoop<false, TextOut>(Producer&, TextOut&);
template void runLoop<true, TextOut>(Producer&, TextOut&);
template void runLoop<false, HandleOut>(Producer&, HandleOut&);
template void runLoop<true, HandleOut>(Producer&, HandleOut&);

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

namespace {

// Walks the stream while room is left: fits1's test (Smart false: the first line break ends it)
// or fitsR's (a line break indented deeper than m goes on with p less that indentation).
template <bool Smart>
bool fitsWalk(Int p, Int m, Int rw, const SimpleDoc& s) {
  if (rw < 0) return false;      // decided without computing the first element
  const SNode* cur = &s.node();  // the caller holds the stream
  for (;;) {
    if (rw < 0) return false;
    switch (cur->kind) {
      case SimpleDocKind::SFail: return false;
      case SimpleDocKind::SEmpty: return true;
      case SimpleDocKind::SLine:
        if (Smart && m < cur->length) {
          rw = satSub(p, cur->length);
          break;
        }
        return true;
      case SimpleDocKind::SChar: rw = satSub(rw, 1); break;
      case SimpleDocKind::SText: rw = satSub(rw, cur->length); break;
      case SimpleDocKind::SSGR: break;
    }
    if (rw < 0) return false;  // decided without computing the next element
    cur = &cur->rest.node();
  }
}

}  // namespace

bool fits1(Int, Int, Int rw, const SimpleDoc& s) { return fitsWalk<false>(0, 0, rw, s); }
bool fitsR(Int p, Int m, Int rw, const SimpleDoc& s) { return fitsWalk<true>(p, m, rw, s); }

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
