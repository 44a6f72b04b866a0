/*
 * Holds JSON arrays and objects in reference-counted blocks and encodes values as compact text.
 * The last release of a block passes it to Dismantle, which frees nested containers through a work
 * list. Objects are sorted and rid of repeated keys when built, and both lookup and equality
 * depend on that. Encoding runs through CompactSource, which walks the tree with its own stack and
 * can pause between elements, so one walk serves both the chunked builder and the plain string.
 */
#include "platform/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/error.hpp"
#include "platform/teardown.hpp"

namespace platform::json {

__extension__ typedef __int128 I128;

// Takes nested containers apart in a loop: each uniquely owned child container is moved to the
// per-thread work list before its parent goes, so destruction never recurses more than one level.
struct Dismantle {
  static Value& value(Value& v) { return v; }
  static Value& value(Member& m) { return m.second; }

  // A child with other owners is not queued, since dropping one reference to it normally just
  // lowers its count.
  static bool container(const Value& v) {
    if (auto* a = std::get_if<Array>(&v.rep_)) return a->unique();
    if (auto* o = std::get_if<Object>(&v.rep_)) return o->unique();
    return false;
  }
  template <class E>
  static void destroy(typename SharedElems<E>::Block* b) noexcept {
    using Work = platform::detail::Teardown<Value>;
    Work::run([b](Work& work) {
      E* elems = SharedElems<E>::elemsOf(b);
      std::size_t n = b->size;
      // Children have to be moved out before the destructors below run, or those would release
      // them in place and go down a level.
      for (std::size_t i = 0; i < n; ++i)
        if (container(value(elems[i]))) work.push(std::move(value(elems[i])));
      for (std::size_t i = 0; i < n; ++i) elems[i].~E();
      b->~Block();
      ::operator delete(static_cast<void*>(b));
    });
  }
};

template <class E>
void SharedElems<E>::release() noexcept {
  // fetch_sub returns the count before the subtraction, so 1 means the last owner is leaving. The
  // acq_rel order makes other threads' earlier use of the block complete before it is destroyed.
  // block_ must not be null here.
  if (block_->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) Dismantle::destroy<E>(block_);
}

template <class E>
SharedElems<E>::SharedElems(std::vector<E> elems) {
  // Header and elements share one allocation, hence the size check for alignment. Moves that
  // cannot throw mean a half-filled block never has to be undone.
  static_assert(std::is_nothrow_move_constructible_v<E> && sizeof(Block) % alignof(E) == 0);
  std::size_t n = elems.size();
  // An empty container allocates no block.
  if (n == 0) return;
  void* mem = ::operator new(sizeof(Block) + n * sizeof(E));
  Block* b = ::new (mem) Block{{1}, n};
  E* d = elemsOf(b);
  for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void*>(d + i)) E(std::move(elems[i]));
  block_ = b;
  elems_ = d;
  size_ = n;
}

// The member templates are defined in this source, so both element types are instantiated here for
// other sources to link against.
template class SharedElems<Value>;
template class SharedElems<Member>;

Array::Array(std::vector<Value> items) : SharedElems(std::move(items)) {}

const Value& Array::operator[](std::size_t i) const {
  if (i >= size())
    indexError("json::Array::operator[]", static_cast<std::int64_t>(i), static_cast<std::int64_t>(size()));
  return begin()[i];
}

namespace {
// Sorted by key; of several members with one key, the last one is kept.
std::vector<Member> sortedMembers(std::vector<Member> members) {
  // Stability keeps equal keys in their given order, so the last of a run is the last one given.
  // From b:1, a:2, b:3 the sort makes a:2, b:1, b:3; b:1 is skipped, b:3 moves to slot 1 and the
  // size becomes 2.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.first < b.first; });
  std::size_t w = 0;
  for (std::size_t r = 0; r < members.size(); ++r) {
    if (r + 1 < members.size() && members[r + 1].first == members[r].first) continue;
    if (w != r) members[w] = std::move(members[r]);
    ++w;
  }
  members.resize(w);
  return members;
}
}  // namespace

Object::Object(std::vector<Member> members) : SharedElems(sortedMembers(std::move(members))) {}
const Value* Object::lookup(std::string_view key) const {
  const Member* b = begin();
  const Member* e = end();
  // lower_bound gives the first key not less than the one sought, so equality still has to be
  // tested. The search needs the members sorted in the same order as their views. The returned
  // pointer leads into the block and lasts as long as the block does.
  const Member* it =
      std::lower_bound(b, e, key, [](const Member& m, std::string_view k) { return m.first.view() < k; });
  if (it != e && it->first.view() == key) return &it->second;
  return nullptr;
}

bool operator==(const Array& a, const Array& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
// Both sides are sorted, so the order in which members were given does not matter.
bool operator==(const Object& a, const Object& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }
bool operator==(const Value& a, const Value& b) { return a.rep_ == b.rep_; }

namespace {
[[noreturn]] void wrongKind(const char* want) { error(std::string("Data.Aeson: expected a JSON ") + want); }
}  // namespace

bool Value::asBool() const {
  if (auto* b = getBool()) return *b;
  wrongKind("boolean");
}
const Scientific& Value::asNumber() const {
  if (auto* n = getNumber()) return *n;
  wrongKind("number");
}
const Text& Value::asString() const {
  if (auto* s = getString()) return *s;
  wrongKind("string");
}
const Array& Value::asArray() const {
  if (auto* a = getArray()) return *a;
  wrongKind("array");
}
const Object& Value::asObject() const {
  if (auto* o = getObject()) return *o;
  wrongKind("object");
}

// ---- compact encoder --------------------------------------------------------------------------

namespace {

// 0: copy; 1: backslash and the character itself; 2: \u00XX.
struct EscapeTable {
  unsigned char kind[256]{};
  char shortForm[32]{};
  // Control characters first get the long form, then five of them switch to their short one. Bytes
  // from 0x80 up stay 0, so UTF-8 passes through unchanged.
  EscapeTable() {
    for (int c = 0; c < 32; ++c) kind[c] = 2;
    kind[static_cast<unsigned char>('"')] = kind[static_cast<unsigned char>('\\')] = 1;
    const std::pair<int, char> shorts[] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'}, {'\r', 'r'}};
    for (auto [c, s] : shorts) {
      kind[c] = 1;
      shortForm[c] = s;
    }
  }
};
const EscapeTable escapes;

}  // namespace

using detail::needsEscape;

// Grows out to the worst case, writes in place and trims the rest. s must not point into out,
// because the resize may move its storage.
void escapeString(std::string_view s, std::string& out) {
  std::size_t n = out.size();
  out.resize(n + escapedSizeBound(s.size()));
  char* e = escapeStringInto(s, out.data() + n);
  out.resize(static_cast<std::size_t>(e - out.data()));
}

// d needs room for six bytes per input byte plus two quotes. Blocks without escapes are copied
// whole; from the first block that has one, the byte loop at the end finishes the string.
char* escapeStringInto(std::string_view s, char* d) {
  const char* p = s.data();
  const char* e = p + s.size();
  *d++ = '"';
  // On false, p and d have not moved, so the loops below start over and overwrite anything already
  // copied.
  if (e - p >= 16 && detail::copyUnescaped(p, s.size(), d)) {
    d += s.size();
    *d++ = '"';
    return d;
  }
  while (e - p >= 16) {
    std::uint64_t lo, hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 8);
    if (detail::needsEscape16(lo, hi)) break;
    std::memcpy(d, p, 16);
    p += 16;
    d += 16;
  }
  while (e - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (needsEscape(w)) break;
    std::memcpy(d, p, 8);
    p += 8;
    d += 8;
  }
  if (p != e && e - p < 8) {
    // The last 1 to 7 bytes, read and written as overlapping pieces of fixed size.
    std::size_t n = static_cast<std::size_t>(e - p);
    // For n = 5, lo covers bytes 0 to 3 and hi bytes 1 to 4; the overlap is written twice with the
    // same content.
    if (n >= 4) {
      std::uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, e - 4, 4);
      if (!needsEscape(lo | std::uint64_t(hi) << 32)) {
        std::memcpy(d, &lo, 4);
        std::memcpy(d + n - 4, &hi, 4);
        d += n;
        p = e;
      }
    } else {
      unsigned char a = static_cast<unsigned char>(p[0]), b = static_cast<unsigned char>(p[n / 2]),
                    c = static_cast<unsigned char>(p[n - 1]);
      // The indices are 0, 0, 0 for n = 1, then 0, 1, 1 for n = 2 and 0, 1, 2 for n = 3. The five
      // spare bytes hold spaces, since zeros would count as control characters.
      std::uint64_t w = 0x2020202020000000ULL | a | std::uint64_t(b) << 8 | std::uint64_t(c) << 16;
      if (!needsEscape(w)) {
        d[0] = static_cast<char>(a);
        d[n / 2] = static_cast<char>(b);
        d[n - 1] = static_cast<char>(c);
        d += n;
        p = e;
      }
    }
  }
  while (p != e) {
    unsigned char c = static_cast<unsigned char>(*p++);
    unsigned char k = escapes.kind[c];
    if (k == 0) [[likely]] {
      *d++ = static_cast<char>(c);
    } else if (k == 1) {
      *d++ = '\\';
      *d++ = c < 32 ? escapes.shortForm[c] : static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      std::memcpy(d, "\\u00", 4);
      d[4] = hex[c >> 4];
      d[5] = hex[c & 0xf];
      d += 6;
    }
  }
  *d++ = '"';
  return d;
}

void numberText(const Scientific& x, std::string& out) {
  if (x.isZero()) {
    out += '0';
    return;
  }
  std::int64_t e = x.base10Exponent();
  std::string d;
  if (e >= 0 && e <= 1024) {
    d = x.coefficientDigits();
    // Coefficient 12 with exponent 3 is written as 12000. The bound of 1024 digits keeps a short
    // number with a huge exponent from growing into a huge string.
    if (static_cast<std::int64_t>(d.size()) + e <= 1024) {
      if (x.sign() < 0) out += '-';
      out += d;
      out.append(static_cast<std::size_t>(e), '0');
      return;
    }
  }
  if (d.empty()) d = x.coefficientDigits();
  // m is where the decimal point falls: 125 with exponent -2 gives 3 - 2 = 1 and the fixed form, 1
  // with exponent -5 gives -4 and the exponent form. The wide type keeps the sum from overflowing
  // near the 64-bit limits.
  I128 m = static_cast<I128>(d.size()) + e;
  if (m >= 0 && m <= 7)
    x.formatFixed(out);
  else
    x.formatExponent(out);
}

namespace {

// A resumable compact writer: an explicit stack of open containers.
class CompactSource final : public platform::detail::ChunkSource {
 public:
  explicit CompactSource(Value v) : root_(std::move(v)) {}

  bool fill(std::string& out, std::size_t limit) override {
    if (!started_) {
      started_ = true;
      value(root_, out);
    }
    while (!stack_.empty()) {
      // The limit counts everything in out, including what was there before. It is tested between
      // elements, so a long string can carry out past it.
      if (out.size() >= limit) return false;
      Frame& f = stack_.back();
      if (f.isArray) {
        if (f.i == f.n) {
          out += ']';
          stack_.pop_back();
          continue;
        }
        if (f.i) out += ',';
        // The index advances before value() runs, because value() may push a frame and leave f
        // dangling. v refers to the tree, not to the stack, and stays valid.
        const Value& v = f.arr[f.i++];
        value(v, out);
      } else {
        if (f.i == f.n) {
          out += '}';
          stack_.pop_back();
          continue;
        }
        if (f.i) out += ',';
        const Member& m = f.obj[f.i++];
        escapeString(m.first.view(), out);
        out += ':';
        value(m.second, out);
      }
    }
    return true;
  }

 private:
  // The pointers lead into blocks that root_ keeps alive. isArray tells which of arr and obj is
  // set.
  struct Frame {
    bool isArray;
    const Value* arr;
    const Member* obj;
    std::size_t i, n;
  };
  void value(const Value& v, std::string& out) {
    if (auto* a = v.getArray()) {
      out += '[';
      stack_.push_back({true, a->begin(), nullptr, 0, a->size()});
    } else if (auto* o = v.getObject()) {
      out += '{';
      stack_.push_back({false, nullptr, o->begin(), 0, o->size()});
    } else {
      encodeScalar(v, out);
    }
  }
  static void encodeScalar(const Value& v, std::string& out) {
    if (auto* s = v.getString())
      escapeString(s->view(), out);
    else if (auto* n = v.getNumber())
      numberText(*n, out);
    else if (auto* b = v.getBool())
      out += *b ? "true" : "false";
    else
      out += "null";
  }

  Value root_;
  bool started_ = false;
  std::vector<Frame> stack_;
};

}  // namespace

TextBuilder encodeToTextBuilder(const Value& v) {
  // The lambda holds its own copy of v, so the tree outlives the caller's value, and each call
  // starts a fresh walk.
  return TextBuilder::unsafeSource([v] { return std::make_unique<CompactSource>(v); });
}

LazyByteString encode(const Value& v) { return encodeToTextBuilder(v).utf8().toLazyByteString(); }

void encodeInto(const Value& v, std::string& out) {
  CompactSource s(v);
  // The limit moves along with out, so every round can add another chunk until fill reports the
  // end.
  while (!s.fill(out, out.size() + defaultChunkSize)) {
  }
}

std::string encodeToString(const Value& v) {
  std::string out;
  encodeInto(v, out);
  return out;
}

}  // namespace platform::json
