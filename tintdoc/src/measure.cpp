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

// The flat count of the entry that closes the innermost span.
constexpr Int kEndSpan = -1;

// One measuring walk (see measureFit): its position in the documents, the room left, and its
// stacks. Each step gives what the walk does next.
class FitWalk {
 public:
  enum Step { kGoOn, kFailed, kFits, kLeave };

  FitWalk(const Producer& st, Int i, Int rw, bool smart, Int m, Scratch& s)
      : st_(st),
        env_(*st.env),
        smart_(smart),
        m_(m),
        local_(s.local),
        spans_(s.spans),
        choices_(s.choices),
        decided_(s.decided),
        topLeft_(st.top.size()),
        tail_(st.tail.get()),
        i_(i),
        rw_(rw),
        k_(st.k) {}

  [[gnu::always_inline]] int run(const PairNode& u, std::vector<std::uint8_t>& decidedOut) {
    switch (known(u, 0)) {
      case 0: return 0;
      case 1: break;
      default:
        open(u, 0);
        enterFirst(u);
        break;
    }
    for (;;) {
      Step s = d_ == nullptr ? takeEntry() : kGoOn;
      if (s == kGoOn) s = step();
      switch (s) {
        case kGoOn: continue;
        case kFits: decidedOut.swap(decided_); return 1;
        case kLeave: return -1;
        case kFailed:
          learnFailedSpans();
          if (!resume()) return 0;
          continue;
      }
    }
  }

 private:
  // Whether what is known of union x met under c flattenings lets the walk skip its first
  // alternative: 1 skips it (the width is added), 0 means it fails, -1 walks it.
  [[gnu::always_inline]] int known(const PairNode& x, Int c) {
    Learned l = readLearned(x);
    if (l.kind == kUnknown || c + l.slack < 1) return -1;
    if (l.kind == kFails) return 0;
    if (l.width > rw_) return 0;
    if (l.kind == kAtLeast) return -1;
    rw_ -= l.width;
    k_ = satAdd(k_, l.width);
    used_ = satAdd(used_, l.width);
    if (!spans_.empty()) {
      Span& b = spans_.edit();
      b.minFlat = std::min(b.minFlat, c + l.slack);
    }
    return 1;
  }

  // Opens the span of union x's first alternative, met under c flattenings.
  [[gnu::always_inline]] void open(const PairNode& x, Int c) {
    spans_.push_back(Span{&x, used_, c, kNoSlack + c, false});
    local_.push_back(WorkEntry{0, kEndSpan, nullptr});
  }

  // Walks on into union x's first alternative.
  [[gnu::always_inline]] void enterFirst(const PairNode& x) {
    if (const Doc* body = groupBody(x)) {
      d_ = body;
      cm_ = satAdd(cm_, 1);
    } else {
      d_ = &x.a;
    }
  }

  // A part that depends on flattening, met under cm flattenings.
  [[gnu::always_inline]] void depends() {
    if (spans_.empty()) return;
    if (cm_ == 0) {
      if (!spans_.back().dirty) spans_.edit().dirty = true;
    } else if (cm_ < spans_.back().minFlat) {
      spans_.edit().minFlat = cm_;
    }
  }

  // Learns the width of the span that closes and hands what it met on to the span around it.
  [[gnu::always_inline]] void closeSpan() {
    Span sp = spans_.back();
    spans_.pop_back();
    if (!sp.dirty) learn(*sp.u, kWide, sp.minFlat - sp.c, used_ - sp.start);
    if (!spans_.empty() && ((sp.dirty && !spans_.back().dirty) || sp.minFlat < spans_.back().minFlat)) {
      Span& b = spans_.edit();
      b.dirty = b.dirty || sp.dirty;
      b.minFlat = std::min(b.minFlat, sp.minFlat);
    }
  }

  // The next entry of the work list (the walk's own, then the layout's private and shared
  // ones) becomes the current document; at the end of the work list the walk fits if any room
  // is left.
  [[gnu::always_inline]] Step takeEntry() {
    for (;;) {
      WorkEntry e;
      if (!local_.empty()) {
        e = local_.back();
        local_.pop_back();
        if (!local_.empty() && local_.back().doc != nullptr) DocAccess::prefetch(*local_.back().doc);
        if (e.flat == kEndSpan) {
          closeSpan();
          continue;
        }
      } else if (topLeft_ > 0) {
        e = st_.top[--topLeft_];
      } else if (tail_ != nullptr) {
        e = tail_->e;
        tail_ = tail_->rest.get();
      } else {
        return rw_ >= 0 ? kFits : kFailed;
      }
      i_ = e.indent;
      cm_ = e.flat;
      d_ = e.doc;
      return kGoOn;
    }
  }

  // Reads the current document's node.
  [[gnu::always_inline]] Step step() {
    if (const DocThunk* t = readableFlattening(*d_)) {
      cm_ = satAdd(cm_, t->flattenCount);
      d_ = &t->base;
    }
    const DocNode& dn = d_->node();
    ahead_.step(&dn);
    d_ = nullptr;
    switch (dn.kind) {
      case DocKind::Fail: reachedFail_ = true; return kFailed;
      case DocKind::Empty: return kGoOn;
      case DocKind::Char: return advance(1);
      case DocKind::Text: return advance(static_cast<const TextNode&>(dn).len);
      case DocKind::Line: return lineBreak();
      case DocKind::FlatAlt:
        depends();
        if (cm_ > 0) {
          --cm_;
          d_ = &pairSecond(dn);
        } else {
          d_ = &pairFirst(dn);
        }
        return kGoOn;
      case DocKind::Cat:
        DocAccess::prefetch(pairSecond(dn));
        local_.push_back(WorkEntry{i_, cm_, &pairSecond(dn)});
        d_ = &pairFirst(dn);
        return kGoOn;
      case DocKind::Nest:
        i_ = satAdd(i_, static_cast<const UnaryNode&>(dn).i);
        d_ = &static_cast<const UnaryNode&>(dn).a;
        return kGoOn;
      case DocKind::Union: return meetUnion(static_cast<const PairNode&>(dn));
      case DocKind::Column:
        if (const Doc* a = alignBody(dn)) {
          i_ = satAdd(i_, satSub(k_, i_));
          d_ = a;
          return kGoOn;
        }
        return kLeave;
      case DocKind::Columns:
      case DocKind::Nesting: return kLeave;
      case DocKind::RestoreFormat: return rw_ < 0 ? kFailed : kGoOn;
      default:  // an annotation: its escape sequence, then the inner document
        if (rw_ < 0) return kFailed;
        d_ = &static_cast<const UnaryNode&>(dn).a;
        return kGoOn;
    }
  }

  // A character or a text of len columns.
  [[gnu::always_inline]] Step advance(Int len) {
    if (rw_ < 0) return kFailed;
    // The room does not shrink steadily across a text of negative length, so a width alone
    // cannot tell whether a span fits: such spans are not learned.
    if (len < 0 && !spans_.empty() && !spans_.back().dirty) spans_.edit().dirty = true;
    rw_ = satSub(rw_, len);
    k_ = satAdd(k_, len);
    used_ = satAdd(used_, len);
    return rw_ < 0 ? kFailed : kGoOn;
  }

  // A line break: the end of the test, or (fitsR) the walk goes on at the next line's room.
  [[gnu::always_inline]] Step lineBreak() {
    depends();
    if (cm_ > 0) {
      reachedFail_ = true;
      return kFailed;
    }
    if (rw_ < 0) return kFailed;
    if (!smart_ || m_ >= i_) return kFits;
    rw_ = satSub(env_.w, i_);
    k_ = i_;
    crossed_ = true;
    return rw_ < 0 ? kFailed : kGoOn;
  }

  // A union met on the walk. Outside a flattening it is decided in place: its failing resumes
  // at its second alternative.
  [[gnu::always_inline]] Step meetUnion(const PairNode& x) {
    depends();
    if (cm_ == 0) {
      // On the first line a union's own test is this walk from here on: the same room and, for
      // fitsR, the same least indentation. Elsewhere it is a test of its own.
      if (smart_ && (crossed_ || std::min(st_.n, k_) != m_)) return kLeave;
      Int own = std::min(satSub(env_.w, k_), satAdd(satSub(env_.r, k_), st_.n));
      if (own != rw_) return kLeave;
      Learned l = readLearned(x);
      if (l.kind != kUnknown && 0 + l.slack >= 1 && (l.kind == kFails || l.width > rw_)) {
        decided_.push_back(0);
        d_ = &x.b;  // its first alternative cannot fit
        return kGoOn;
      }
      choices_.push_back(
          Choice{local_.mark(), spans_.mark(), decided_.size(), topLeft_, tail_, &x.b, rw_, k_, i_, used_, crossed_});
      decided_.push_back(1);
    }
    switch (known(x, cm_)) {
      case 0: return kFailed;
      case 1: return kGoOn;
      default:
        open(x, cm_);
        enterFirst(x);
        return kGoOn;
    }
  }

  // Every span still open failed inside: it reaches a failure, or is at least as wide as what
  // was walked of it (all of which lies inside it). (Those that a pending choice keeps open are
  // learned when they close or fail again.)
  void learnFailedSpans() {
    bool dirty = false;
    Int minFlat = kNoSlack + 1000;
    std::size_t lowest = choices_.empty() ? 0 : choices_.back().spans.n;
    for (std::size_t j = spans_.size(); j-- > lowest;) {
      Span& sp = spans_[j];
      dirty = dirty || sp.dirty;
      minFlat = std::min(minFlat, sp.minFlat);
      if (!dirty) learn(*sp.u, reachedFail_ ? kFails : kAtLeast, minFlat - sp.c, used_ - sp.start);
    }
    reachedFail_ = false;
  }

  // Goes back to the latest pending choice, at its union's second alternative; false when none.
  bool resume() {
    if (choices_.empty()) return false;
    Choice& c = choices_.back();
    local_.undo(c.local);
    spans_.undo(c.spans);
    decided_.resize(c.decided);
    decided_.push_back(0);
    topLeft_ = c.topLeft;
    tail_ = c.tail;
    d_ = c.second;
    rw_ = c.rw;
    k_ = c.k;
    i_ = c.i;
    used_ = c.used;
    crossed_ = c.crossed;
    cm_ = 0;
    choices_.pop_back();
    return true;
  }

  const Producer& st_;
  const Env& env_;
  const bool smart_;
  const Int m_;
  TrailStack<WorkEntry>& local_;
  TrailStack<Span>& spans_;
  std::vector<Choice>& choices_;
  std::vector<std::uint8_t>& decided_;
  std::size_t topLeft_;
  const WorkNode* tail_;
  Int i_;
  Int rw_;
  Int k_;
  Int cm_ = 0;
  Int used_ = 0;  // the width walked so far
  bool reachedFail_ = false;
  bool crossed_ = false;  // the walk went on past a line break (fitsR)
  const Doc* d_ = nullptr;
  StreamAhead ahead_;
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
  ScratchLease lease;
  FitWalk walk(st, i, rw, smart, m, *lease.s);
  return walk.run(u, decidedOut);
}

}  // namespace Text::PrettyPrint::ANSI::Quillon::Internal
