#include "Data/Jovel/Encode/Pretty.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <platform/error.hpp>

namespace Data::Jovel::Encode::Pretty {

using platform::json::Array;
using platform::json::Object;

namespace {

Ordering allEqual(const Text&, const Text&) { return Ordering::EQ; }

bool isAllEqual(const KeyCompare& f) {
  auto* p = f.target<Ordering (*)(const Text&, const Text&)>();
  return p && *p == &allEqual;
}

// A stable merge sort that stays in bounds and keeps every member whatever the comparison
// answers. The comparison gets the earlier member's key first; the later member moves ahead only
// when the answer is GT.
std::vector<Member> stableSortBy(const KeyCompare& cmp, std::vector<Member> xs) {
  std::size_t n = xs.size();
  if (n < 2) return xs;
  std::vector<Member> buf(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (cmp(xs[i].first, xs[j].first) == Ordering::GT)
          buf[k++] = std::move(xs[j++]);
        else
          buf[k++] = std::move(xs[i++]);
      }
      while (i < mid) buf[k++] = std::move(xs[i++]);
      while (j < hi) buf[k++] = std::move(xs[j++]);
    }
    xs.swap(buf);
  }
  return xs;
}

const platform::Scientific& genericBound() {
  static const platform::Scientific bound(platform::Integer("10000000000000000000"), 0);
  return bound;
}

std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The exponent form of digits (count nd) times 10^ex, ex being the exponent of the first digit.
char* exponentForm(const char* digits, int nd, std::int64_t ex, char* d) {
  *d++ = digits[0];
  *d++ = '.';
  if (nd == 1) {
    *d++ = '0';
  } else {
    std::memcpy(d, digits + 1, static_cast<std::size_t>(nd - 1));
    d += nd - 1;
  }
  *d++ = 'e';
  std::uint64_t u = static_cast<std::uint64_t>(ex);
  if (ex < 0) {
    *d++ = '-';
    u = 0 - u;
  }
  return std::to_chars(d, d + 24, u).ptr;
}

// Writes s as a JSON string at d, which has room for escapedSizeBound(s.size()) bytes. Strings that
// need no escape are copied here, in pieces of fixed size.
inline char* quote(std::string_view s, char* d) {
  using platform::json::detail::needsEscape16;
  std::size_t n = s.size();
  const char* p = s.data();
  if (n >= 8 && n <= 16) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + n - 8, 8);
    if (needsEscape16(lo, hi)) return platform::json::escapeStringInto(s, d);
    std::memcpy(d + 1, &lo, 8);
    std::memcpy(d + 1 + n - 8, &hi, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    std::uint64_t w = lo | std::uint64_t(hi) << 32;
    if (needsEscape16(w, w)) return platform::json::escapeStringInto(s, d);
    std::memcpy(d + 1, &lo, 4);
    std::memcpy(d + 1 + n - 4, &hi, 4);
  } else if (n > 0 && n < 4) {
    unsigned char a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[n / 2]),
                  c = static_cast<unsigned char>(p[n - 1]);
    std::uint64_t w = 0x2020202020000000ULL | a | std::uint64_t(b) << 8 | std::uint64_t(c) << 16;
    if (needsEscape16(w, w)) return platform::json::escapeStringInto(s, d);
    d[1] = static_cast<char>(a);
    d[1 + n / 2] = static_cast<char>(b);
    d[n] = static_cast<char>(c);
  } else if (n > 16) {
    if (!platform::json::detail::copyUnescaped(p, n, d + 1)) return platform::json::escapeStringInto(s, d);
  }
  d[0] = '"';
  d[n + 1] = '"';
  return d + n + 2;
}

#if defined(__SSE2__)
// The low n bits set, for n up to 16.
constexpr std::uint16_t lowBits[17] = {0,   1,    3,    7,    15,   31,    63,    127,  255,
                                       511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};

// One bit per byte of v that needs an escape in a JSON string.
inline unsigned escapeMask(__m128i v) {
  __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  __m128i special = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, special)));
}
#endif

// The same for a Text. When its bytes are held inside the Text object itself (short strings), up to
// sixteen of them are tested and copied as one block of sixteen, with no branch on the length.
inline char* quote(const Text& t, char* d) {
#if defined(__SSE2__)
  const platform::ByteString& b = t.utf8();
  std::size_t n = b.inlineSize();
  if (n <= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.inlineBytes()));
    if ((escapeMask(v) & ((1u << n) - 1)) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1), v);
      d[0] = '"';
      d[n + 1] = '"';
      return d + n + 2;
    }
  }
#endif
  return quote(t.view(), d);
}

// Starts loading the cache line at p. An asm statement on x86: GCC 12 takes functions that only
// call __builtin_prefetch for pure ones and drops the calls.
inline void prefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
  __builtin_prefetch(p);
#endif
}

// Room a word-sized number needs at most.
constexpr std::size_t wordNumberRoom = 64;

// The Generic text of c * 10^e (c not zero): exponent form beyond plus or minus 10^19, the
// compact encoder's text otherwise.
char* genericWord(std::int64_t c, std::int64_t e, char* d) {
  std::uint64_t u = magnitude(c);
  char digits[24];
  int nd = static_cast<int>(std::to_chars(digits, digits + sizeof digits, u).ptr - digits);
  if (c < 0) *d++ = '-';
  std::int64_t m = nd + e;  // no overflow: nd is at most 20
  if (e >= 0) {
    // |x| >= 10^(m-1); exactly 10^19 when m is 20 and the digits are 1 then zeros.
    bool one = digits[0] == '1' && std::all_of(digits + 1, digits + nd, [](char ch) { return ch == '0'; });
    bool beyond = m > 20 || (m == 20 && !one);
    if (beyond) return exponentForm(digits, nd, m - 1, d);
    std::memcpy(d, digits, static_cast<std::size_t>(nd));
    d += nd;
    std::memset(d, '0', static_cast<std::size_t>(e));
    return d + e;
  }
  if (m < 0 || m > 7) return exponentForm(digits, nd, m - 1, d);
  if (m == 0) {
    *d++ = '0';
  } else {
    std::memcpy(d, digits, static_cast<std::size_t>(m));
    d += m;
  }
  *d++ = '.';
  std::memcpy(d, digits + m, static_cast<std::size_t>(nd - m));
  return d + (nd - m);
}

// The exponent form of c * 10^e (c not zero).
char* exponentWord(std::int64_t c, std::int64_t e, char* d) {
  char digits[24];
  int nd = static_cast<int>(std::to_chars(digits, digits + sizeof digits, magnitude(c)).ptr - digits);
  if (c < 0) *d++ = '-';
  return exponentForm(digits, nd, e + (nd - 1), d);
}

// Appends to a string through a pointer: room is made ahead in large steps, and the string is
// cut back to what was written when the writer goes.
class Out {
 public:
  Out(std::string& s, std::size_t hint) : s_(s) {
    // Writing stops at the first item that reaches hint: room past it for that item, so that the
    // string is seldom grown (and copied) near its end.
    constexpr std::size_t slack = 4096;
    std::size_t used = s.size();
    std::size_t want = std::max(used, hint) + slack;
    if (s.capacity() < want) s.reserve(want);
    // The string is lengthened (and so cleared) a step at a time, just ahead of the writing, so
    // that the cleared bytes are still in the nearest cache when they are written.
    s.resize(std::min(s.capacity(), used + step));
    base_ = s.data();
    cur_ = base_ + used;
    end_ = base_ + s.size();
  }
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { s_.resize(size()); }

  std::size_t size() const { return static_cast<std::size_t>(cur_ - base_); }
  char* cur() const { return cur_; }
  char* end() const { return end_; }
  char* base() const { return base_; }
  // Room for n more bytes at cur().
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  void advance(char* to) { cur_ = to; }
  void put(const char* p, std::size_t n) {
    room(n);
    std::memcpy(cur_, p, n);
    cur_ += n;
  }
  void put(std::string_view v) { put(v.data(), v.size()); }
  void put(char c) {
    room(1);
    *cur_++ = c;
  }
  void zeros(std::size_t n) {
    room(n);
    std::memset(cur_, '0', n);
    cur_ += n;
  }

 private:
  static constexpr std::size_t step = 8192;
  void grow(std::size_t n) {
    std::size_t used = size();
    if (used + n <= s_.capacity())
      s_.resize(std::min(s_.capacity(), used + std::max(n, step)));
    else
      s_.resize(std::max(s_.size() * 2, used + n + 512));
    base_ = s_.data();
    cur_ = base_ + used;
    end_ = base_ + s_.size();
  }
  std::string& s_;
  char* base_;
  char* cur_;
  char* end_;
};

// The renderer: walks the value with an explicit stack, so that it can stop whenever a chunk is
// full and resume later, and so that deep nesting does not recurse.
// Each field of the configuration is looked at when it is first needed: the indentation when the
// first container with items opens, the comparison at the first object of two or more members,
// the number format at the first number and the trailing newline once the value is written.
class PrettySource final : public platform::detail::ChunkSource {
 public:
  PrettySource(Config config, Lazy<Value> root) : config_(std::move(config)), root_(std::move(root)) {}

  bool fill(std::string& s, std::size_t limit) override {
    Out out(s, limit);
    if (!started_) {
      started_ = true;
      const Value& root = root_.force();
      if (!container(root, 0, out)) scalar(root, out);
    }
    for (;;) {
      if (pending_) {
        if (out.size() >= limit) return false;
        std::uint64_t k = std::min<std::uint64_t>(zeros_, limit - out.size() + 1);
        out.zeros(static_cast<std::size_t>(k));
        zeros_ -= k;
        if (zeros_ == 0) {
          out.put(tail_);
          tail_.clear();
          pending_ = false;
        }
        continue;
      }
      if (stack_.empty()) break;
      if (out.size() >= limit) return false;
      walk(limit, out);
    }
    if (!finished_) {
      finished_ = true;
      if (config_.confTrailingNewline.force()) out.put('\n');
    }
    return true;
  }

 private:
  struct Frame {
    bool isArray;
    bool sorted;  // the members are the last of sorted_
    Int level;
    const Value* arr;
    const Member* obj;
    std::size_t i, n;
    std::size_t leadLen;  // of the separator, line break and indentation before a later item
  };

  // What the item loop stopped at.
  enum class Step { Done, Opened, Stop };

  // Walks from the innermost open container: into child containers as they come and out of each
  // when it is done, until everything is written, a long number is left to finish or the chunk is
  // full.
  void walk(std::size_t limit, Out& out) {
    for (;;) {
      Frame& f = stack_.back();
      Step step = f.isArray ? items<true>(f, limit, out) : items<false>(f, limit, out);
      if (step == Step::Stop) return;
      if (step == Step::Done) {
        Int level = f.level;
        char close = f.isArray ? ']' : '}';
        if (f.sorted) sorted_.pop_back();
        stack_.pop_back();
        lead(level, out, close);
        if (stack_.empty()) return;
      }
      if (out.size() >= limit) return;
    }
  }

  // The line break and the indentation of level (for which lead_ is long enough), appended in
  // one go from lead_ (see copyLead). With a closing bracket after it when close is not zero.
  void lead(Int level, Out& out, char close = 0) {
    std::size_t levels = level > 0 ? static_cast<std::size_t>(level) : 0;
    const char* l = lead_.data() + itemSep_.size();
    std::size_t len = newline_.size() + levels * indent_.size();
    char* d = copyLead(out.room(len + leadPad + 1), l, len);
    if (close) *d++ = close;
    out.advance(d);
  }

  // Copies len bytes of a lead from l to d, which has room for len + leadPad bytes: pieces of up
  // to 64 bytes as 32 or 64 fixed bytes, lead_ being kept leadPad bytes longer than any piece.
  static constexpr std::size_t leadPad = 64;
  static char* copyLead(char* d, const char* l, std::size_t len) {
    if (len <= 32)
      std::memcpy(d, l, 32);
    else if (len <= 64)
      std::memcpy(d, l, 64);
    else
      std::memcpy(d, l, len);
    return d + len;
  }

  // The length of the separator, line break and indentation before an item at level.
  std::size_t sepLeadLen(Int level) const {
    return itemSep_.size() + newline_.size() + static_cast<std::size_t>(level > 0 ? level : 0) * indent_.size();
  }

  // The separators, from the configured indentation.
  void separators() {
    const Indent& ind = config_.confIndent.force();
    bool compact = false;
    switch (ind.tag) {
      case Indent::Tag::Tab: indent_ = "\t"; break;
      case Indent::Tag::Spaces: {
        Int n = ind.count.force();
        compact = n == 0;
        if (n > 0) indent_.assign(static_cast<std::size_t>(n), ' ');
        break;
      }
      default:
        throw platform::FatalError("unknown Indent constructor (tag " + std::to_string(static_cast<int>(ind.tag)) +
                                   ")");
    }
    newline_ = compact ? "" : "\n";
    itemSep_ = ",";
    keyValSep_ = compact ? ":" : ": ";
    separatorsReady_ = true;
  }

  // lead_, long enough for level.
  const char* ensureLead(Int level) {
    if (!separatorsReady_) separators();
    std::size_t levels = level > 0 ? static_cast<std::size_t>(level) : 0;
    if (levels > leadLevels_ || lead_.empty()) {
      leadLevels_ = std::max(levels, 2 * leadLevels_);
      lead_ = itemSep_ + newline_;
      for (std::size_t j = 0; j < leadLevels_; ++j) lead_ += indent_;
      lead_.append(leadPad, ' ');
    }
    return lead_.data();
  }

  // Starts loading what writing v will read first when it is a container: its first element or
  // member.
  static void prefetch(const Value& v) {
    if (const Object* o = v.getObject()) {
      const char* p = reinterpret_cast<const char*>(o->begin());
      prefetchLine(p);
      prefetchLine(p + sizeof(Member) - 1);
    } else if (const Array* a = v.getArray()) {
      const char* p = reinterpret_cast<const char*>(a->begin());
      prefetchLine(p);
      prefetchLine(p + sizeof(Value) - 1);
    }
  }
  // One test for an object or an array.
  static bool isContainer(const Value& v) { return v.kind() <= Value::Kind::Array; }

  // Starts loading the memory of the first items of v when it is a container, by address alone:
  // those the item loop reads before its own look-ahead reaches them.
  static void prefetchSpan(const Value& v) {
    const char* p;
    std::size_t bytes;
    if (const Object* o = v.getObject()) {
      p = reinterpret_cast<const char*>(o->begin());
      bytes = std::min(o->size(), farDistance) * sizeof(Member);
    } else if (const Array* a = v.getArray()) {
      p = reinterpret_cast<const char*>(a->begin());
      bytes = std::min(a->size(), farDistance) * sizeof(Value);
    } else {
      return;
    }
    if (bytes == 0) return;
    for (std::size_t off = 0; off < bytes; off += 64) prefetchLine(p + off);
    prefetchLine(p + bytes - 1);
  }
  // The same for the first items of a container whose own items were asked for earlier.
  static void prefetchInside(const Value& v) {
    if (const Object* o = v.getObject()) {
      for (std::size_t j = 0; j < o->size() && j < innerPrefetch; ++j) prefetch(o->begin()[j].second);
    } else if (const Array* a = v.getArray()) {
      for (std::size_t j = 0; j < a->size() && j < innerPrefetch; ++j) prefetch(a->begin()[j]);
    }
  }

  // Writes an object or an array at level: an empty one whole, otherwise its opening bracket, the
  // line break and indentation of its first item, and pushes its frame. False for other values.
  bool container(const Value& v, Int level, Out& out) {
    if (const Object* o = v.getObject()) {
      if (o->empty()) {
        out.put("{}", 2);
        return true;
      }
      open('{', level, out);
      const Member* ms = o->begin();
      std::size_t n = o->size();
      bool sorted = n >= 2 && !sortIsIdentity();
      if (sorted) {
        sorted_.push_back(stableSortBy(config_.confCompare.force(), std::vector<Member>(o->begin(), o->end())));
        ms = sorted_.back().data();
        n = sorted_.back().size();
      }
      for (std::size_t j = 0; j < n && j < prefetchDistance; ++j) prefetch(ms[j].second);
      for (std::size_t j = 0; j < n && j < innerDistance; ++j) prefetchInside(ms[j].second);
      stack_.push_back(Frame{false, sorted, level, nullptr, ms, 0, n, sepLeadLen(level + 1)});
      return true;
    }
    if (const Array* a = v.getArray()) {
      if (a->empty()) {
        out.put("[]", 2);
        return true;
      }
      open('[', level, out);
      const Value* xs = a->begin();
      std::size_t n = a->size();
      for (std::size_t j = 0; j < n && j < prefetchDistance; ++j) prefetch(xs[j]);
      for (std::size_t j = 0; j < n && j < innerDistance; ++j) prefetchInside(xs[j]);
      stack_.push_back(Frame{true, false, level, xs, nullptr, 0, n, sepLeadLen(level + 1)});
      return true;
    }
    return false;
  }

  // Whether the comparison is the default one, which leaves every object in its order.
  bool sortIsIdentity() {
    if (sortKnown_ == 0) sortKnown_ = isAllEqual(config_.confCompare.force()) ? 1 : 2;
    return sortKnown_ == 1;
  }

  // An opening bracket, the line break and the indentation of the first item, at level.
  void open(char bracket, Int level, Out& out) {
    if (static_cast<std::size_t>(level + 1) > leadLevels_) ensureLead(level + 1);  // always at the first
    std::size_t len = newline_.size() + static_cast<std::size_t>(level + 1) * indent_.size();
    char* d = out.room(len + leadPad + 1);
    *d = bracket;
    out.advance(copyLead(d + 1, lead_.data() + itemSep_.size(), len));
  }

  // Writes a string, number, boolean or null.
  void scalar(const Value& v, Out& out) {
    if (const Text* t = v.getString()) {
      std::string_view sv = t->view();
      out.advance(quote(sv, out.room(platform::json::escapedSizeBound(sv.size()))));
    } else if (const platform::Scientific* x = v.getNumber()) {
      number(*x, out);
    } else if (const bool* b = v.getBool()) {
      if (*b)
        out.put("true", 4);
      else
        out.put("false", 5);
    } else {
      out.put("null", 4);
    }
  }

  // Writes the items of f, the innermost container, from f.i: until one of them opens a
  // container (Opened; f is not to be used after that), all are written (Done), or a long number
  // is left to finish or the chunk is full (Stop).
  template <bool IsArray>
  Step items(Frame& f, std::size_t limit, Out& out) {
    // Held in locals: the writes through char pointers below could otherwise alias them.
    const Int child = f.level + 1;
    const std::size_t n = f.n;
    const std::size_t depth = stack_.size();
    const Value* const arr = f.arr;
    const Member* const obj = f.obj;
    std::size_t i = f.i;
    // Valid until lead_ grows, which only opening a container does: the loop ends right then. The
    // container's opening made it long enough for its items.
    const char* const sepLead = lead_.data();
    const std::size_t sepLeadLen = f.leadLen;
    const std::size_t keyValSepLen = keyValSep_.size();
    char keyValSep[2];
    std::memcpy(keyValSep, keyValSep_.data(), 2);  // ":" is followed by its terminating zero
    Step step = Step::Done;
    // The write position and the room, held in locals too; out is brought up to date before it
    // is used and when the loop ends.
    char* d = out.cur();
    char* end = out.end();
    const char* stop = out.base() + limit;
    // Room for the lead, a short key and a short string value at once.
    const std::size_t shortNeed = sepLeadLen + leadPad + 2 * (16 + 2) + 2;
    while (i < n) {
      const Value* v = IsArray ? &arr[i] : &obj[i].second;
      // Start loading what later items read while this one is written. The item far ahead by its
      // address alone (which may lie past the end: it is only prefetched), so that its tag is at
      // hand when it is looked at nearer.
      {
        constexpr std::size_t size = IsArray ? sizeof(Value) : sizeof(Member);
        std::uintptr_t far = (IsArray ? reinterpret_cast<std::uintptr_t>(arr) : reinterpret_cast<std::uintptr_t>(obj)) +
                             (i + farDistance) * size;
        prefetchLine(reinterpret_cast<const void*>(far));
        prefetchLine(reinterpret_cast<const void*>(far + size - 1));
      }
      if (i + spanDistance < n) {
        const Value& w = IsArray ? arr[i + spanDistance] : obj[i + spanDistance].second;
        if (isContainer(w)) [[unlikely]]
          prefetchSpan(w);
      }
      if (i + innerDistance < n) {
        const Value& w = IsArray ? arr[i + innerDistance] : obj[i + innerDistance].second;
        if (isContainer(w)) [[unlikely]]
          prefetchInside(w);
      }
      ++i;
      const Text* t = v->getString();
#if defined(__SSE2__)
      // A string value and key (if any) of at most sixteen bytes held inline, none of which needs
      // an escape: each is tested and copied as one block of sixteen bytes.
      if (t) {
        const platform::ByteString& vb = t->utf8();
        std::size_t vn = vb.inlineSize();
        std::size_t kn = 0;
        if constexpr (!IsArray) kn = obj[i - 1].first.utf8().inlineSize();
        if (kn <= 16 && vn <= 16 && static_cast<std::size_t>(end - d) >= shortNeed) {
          __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(vb.inlineBytes()));
          unsigned bad = escapeMask(vv) & lowBits[vn];
          __m128i kv = vv;
          if constexpr (!IsArray) {
            kv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(obj[i - 1].first.utf8().inlineBytes()));
            bad |= escapeMask(kv) & lowBits[kn];
          }
          if (bad == 0) {
            if (i > 1) d = copyLead(d, sepLead, sepLeadLen);
            if constexpr (!IsArray) {
              d[0] = '"';
              _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1), kv);
              d[kn + 1] = '"';
              std::memcpy(d + kn + 2, keyValSep, 2);
              d += kn + 2 + keyValSepLen;
            }
            d[0] = '"';
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 1), vv);
            d[vn + 1] = '"';
            d += vn + 2;
            if (d >= stop) {
              step = Step::Stop;
              break;
            }
            continue;
          }
        }
      }
#endif
      std::string_view k;
      if constexpr (!IsArray) k = obj[i - 1].first.view();
      // One reservation for the lead, the key and a string value.
      std::string_view sv = t ? t->view() : std::string_view();
      std::size_t leadLen = i > 1 ? sepLeadLen : 0;
      std::size_t need = leadLen + leadPad + (IsArray ? 0 : platform::json::escapedSizeBound(k.size()) + 2) +
                         (t ? platform::json::escapedSizeBound(sv.size()) : 0);
      if (static_cast<std::size_t>(end - d) < need) {
        out.advance(d);
        d = out.room(need);
        end = out.end();
        stop = out.base() + limit;
      }
      if (leadLen > 0) d = copyLead(d, sepLead, leadLen);
      if constexpr (!IsArray) {
        d = quote(obj[i - 1].first, d);
        std::memcpy(d, keyValSep, 2);
        d += keyValSepLen;
      }
      if (t) {
        d = quote(*t, d);
      } else {
        out.advance(d);
        if (v->getObject() || v->getArray()) {
          f.i = i;
          container(*v, child, out);
          if (stack_.size() != depth) return Step::Opened;
        } else {
          scalar(*v, out);
          if (pending_) {
            f.i = i;
            return Step::Stop;
          }
        }
        d = out.cur();
        end = out.end();
        stop = out.base() + limit;
      }
      if (d >= stop) {
        step = Step::Stop;
        break;
      }
    }
    out.advance(d);
    f.i = i;
    return step;
  }

  static constexpr std::size_t farDistance = 56;
  static constexpr std::size_t prefetchDistance = 12;
  static constexpr std::size_t spanDistance = 6;
  static constexpr std::size_t innerDistance = 3;
  static constexpr std::size_t innerPrefetch = 8;

  void number(const platform::Scientific& x, Out& out) {
    if (!numFormat_) numFormat_ = &config_.confNumFormat.force();
    const NumberFormat& format = *numFormat_;
    constexpr std::int64_t wordExponents = std::int64_t(1) << 62;  // keeps the arithmetic below in range
    const std::int64_t* c = x.wordCoefficient();
    std::int64_t e = x.base10Exponent();
    if (c && *c != 0 && e < wordExponents && e > -wordExponents) {
      if (format.tag == NumberFormat::Tag::Generic) {
        out.advance(genericWord(*c, e, out.room(wordNumberRoom)));
        return;
      }
      if (format.tag == NumberFormat::Tag::Scientific) {
        out.advance(exponentWord(*c, e, out.room(wordNumberRoom)));
        return;
      }
    }
    scratch_.clear();
    switch (format.tag) {
      case NumberFormat::Tag::Generic:
        if (x > genericBound() || x < negBound())
          x.formatExponent(scratch_);
        else
          platform::json::numberText(x, scratch_);
        break;
      case NumberFormat::Tag::Scientific: x.formatExponent(scratch_); break;
      case NumberFormat::Tag::Decimal: decimal(x, scratch_); break;
      case NumberFormat::Tag::Custom:
        if (!format.custom) detail::emptyCustomFormat();
        scratch_ = format.custom(x).toString();
        break;
      default:
        throw platform::FatalError("unknown NumberFormat constructor (tag " +
                                   std::to_string(static_cast<int>(format.tag)) + ")");
    }
    out.put(scratch_);
  }

  // Fixed form; a long run of zeros is written by fill a chunk at a time.
  void decimal(const platform::Scientific& x, std::string& out) {
    constexpr std::int64_t longRun = 4096;
    std::int64_t e = x.base10Exponent();
    if (x.isZero() || (e < longRun && e > -longRun)) {
      x.formatFixed(out);
      return;
    }
    std::string d = x.coefficientDigits();
    if (x.sign() < 0) out += '-';
    if (e > 0) {
      out += d;
      zeros_ = static_cast<std::uint64_t>(e);
      tail_ = ".0";
      pending_ = true;
      return;
    }
    std::uint64_t k = 0 - static_cast<std::uint64_t>(e);  // digits after the point
    if (d.size() > k) {
      out.append(d, 0, d.size() - k);
      out += '.';
      out.append(d, d.size() - k, std::string::npos);
      return;
    }
    out += "0.";
    zeros_ = k - d.size();
    tail_ = std::move(d);
    pending_ = true;
  }

  static const platform::Scientific& negBound() {
    static const platform::Scientific b(platform::Integer("-10000000000000000000"), 0);
    return b;
  }

  Config config_;
  std::string indent_, newline_, itemSep_, keyValSep_;  // set by separators()
  bool separatorsReady_ = false;
  std::string lead_;  // itemSep_, newline_, indent_ leadLevels_ times, leadPad blanks
  std::size_t leadLevels_ = 0;
  unsigned char sortKnown_ = 0;              // 0: not looked at yet; 1: the default comparison; 2: another
  const NumberFormat* numFormat_ = nullptr;  // once looked at; config_ keeps it alive
  Lazy<Value> root_;
  bool started_ = false;
  bool finished_ = false;  // the trailing newline is settled
  std::vector<Frame> stack_;
  std::vector<std::vector<Member>> sorted_;  // the reordered members of open objects, innermost last
  std::uint64_t zeros_ = 0;                  // zeros still to write inside a number
  std::string tail_;                         // what follows them
  bool pending_ = false;                     // zeros_ or tail_ are still to write
  std::string scratch_;                      // the text of one number
};

}  // namespace

const Config& defConfig() {
  static const Config c{Spaces(4), KeyCompare(&allEqual), Generic, false};
  return c;
}

Ordering keyOrder(const std::vector<Text>& ks, const Text& a, const Text& b) {
  constexpr Int none = std::numeric_limits<Int>::max();
  auto pos = [&](const Text& k) -> Int {
    for (std::size_t i = 0; i < ks.size(); ++i)
      if (ks[i] == k) return static_cast<Int>(i);
    return none;
  };
  Int ia = pos(a), ib = pos(b);
  if (ib == none) return ia == none ? Ordering::EQ : Ordering::LT;
  return platform::compare(ia, ib);
}

void detail::emptyCustomFormat() { platform::error("Custom: the number format function is empty"); }

KeyCompare keyOrder(std::vector<Text> ks) {
  return [ks = std::move(ks)](const Text& a, const Text& b) { return keyOrder(ks, a, b); };
}

TextBuilder encodePrettyToTextBuilder_(const Config& config, Lazy<Value> value) {
  Config c = config;
  return TextBuilder::unsafeSource([c, value] { return std::make_unique<PrettySource>(c, value); });
}

LazyByteString encodePretty_(const Config& config, Lazy<Value> value) {
  return encodePrettyToTextBuilder_(config, std::move(value)).utf8().toLazyByteString();
}

}  // namespace Data::Jovel::Encode::Pretty
