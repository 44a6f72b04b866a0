// The measuring walk: whether a union's first alternative fits, read from the documents.
#include "layout.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace Text::PrettyPrint::ANSI::Quillon::Internal {

namespace {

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

}  // namespace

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

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
