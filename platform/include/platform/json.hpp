// The JSON value model, its conversion interface (toJSON) and its compact encoder.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bytestring.hpp"
#include "platform/integer.hpp"
#include "platform/list.hpp"
#include "platform/scientific.hpp"
#include "platform/text.hpp"

namespace platform::json {

class Value;

struct Dismantle;

// The shared, immutable elements of an array or an object, held in one block behind a count of
// owners: the block is allocated when the container is built, so containers built one after
// another lie one after another in memory. The address and count of the elements are held here
// too, so that walking reads no more than the elements. Copies share; a move leaves the source
// empty.
template <class E>
class SharedElems {
 public:
  SharedElems() = default;
  SharedElems(const SharedElems& o) noexcept : block_(o.block_), elems_(o.elems_), size_(o.size_) { retain(); }
  SharedElems& operator=(const SharedElems& o) noexcept {
    SharedElems t(o);
    swap(t);
    return *this;
  }
  SharedElems(SharedElems&& o) noexcept : block_(o.block_), elems_(o.elems_), size_(o.size_) { o.forget(); }
  SharedElems& operator=(SharedElems&& o) noexcept {
    SharedElems t(std::move(o));
    swap(t);
    return *this;
  }
  ~SharedElems() {
    if (block_) release();
  }

  // The elements in order; unique() tells whether this is the block's only owner.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const E* begin() const { return elems_; }
  const E* end() const { return elems_ + size_; }
  bool unique() const { return block_ && block_->owners.load(std::memory_order_acquire) == 1; }

 protected:
  explicit SharedElems(std::vector<E> elems);

 private:
  friend struct Dismantle;
  // The elements follow the header in the same allocation.
  struct Block {
    std::atomic<std::size_t> owners;
    std::size_t size;
  };
  static E* elemsOf(Block* b) { return reinterpret_cast<E*>(b + 1); }
  void swap(SharedElems& o) noexcept {
    std::swap(block_, o.block_);
    std::swap(elems_, o.elems_);
    std::swap(size_, o.size_);
  }
  void retain() const {
    if (block_) block_->owners.fetch_add(1, std::memory_order_relaxed);
  }
  // Drops this owner; the last one destroys the elements, taking nested containers apart in a
  // loop.
  void release() noexcept;
  void forget() {
    block_ = nullptr;
    elems_ = nullptr;
    size_ = 0;
  }
  Block* block_ = nullptr;
  const E* elems_ = nullptr;
  std::size_t size_ = 0;
};

// An immutable array; copies share the elements.
class Array : public SharedElems<Value> {
 public:
  Array() = default;
  explicit Array(std::vector<Value> items);
  const Value& operator[](std::size_t i) const;  // a fatal error when out of range
};

using Member = std::pair<Text, Value>;

// An immutable object: members held in ascending key order (code-point order), one per key.
class Object : public SharedElems<Member> {
 public:
  Object() = default;
  // From members in any order; of several members with one key, the last one is kept.
  explicit Object(std::vector<Member> members);
  // The value under key, or null when there is none.
  const Value* lookup(std::string_view key) const;
};

// The null value's representation.
struct Null {
  friend bool operator==(Null, Null) { return true; }
};

// A JSON value: object, array, string, number, boolean or null. Destroying a deeply nested value
// does not recurse once per level.
class Value {
 public:
  enum class Kind : unsigned char { Object, Array, String, Number, Bool, Null };

  // The constructors, one per kind; arrays and objects move the vector's elements into their
  // shared block (an object sorts its members and keeps the last of equal keys).
  Value() = default;  // null
  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(Rep(b)); }
  static Value number(Scientific n) { return Value(Rep(std::move(n))); }
  static Value string(Text t) { return Value(Rep(std::move(t))); }
  static Value array(Array a) { return Value(Rep(std::move(a))); }
  static Value object(Object o) { return Value(Rep(std::move(o))); }
  static Value array(std::vector<Value> items) { return array(Array(std::move(items))); }
  static Value object(std::vector<Member> members) { return object(Object(std::move(members))); }

  // Which kind of value this is.
  Kind kind() const { return static_cast<Kind>(5 - rep_.index()); }
  bool isNull() const { return std::holds_alternative<Null>(rep_); }
  // Each a fatal error when the value is of another kind.
  bool asBool() const;
  const Scientific& asNumber() const;
  const Text& asString() const;
  const Array& asArray() const;
  const Object& asObject() const;
  // Without the check.
  const Object* getObject() const { return std::get_if<Object>(&rep_); }
  const Array* getArray() const { return std::get_if<Array>(&rep_); }
  const Text* getString() const { return std::get_if<Text>(&rep_); }
  const Scientific* getNumber() const { return std::get_if<Scientific>(&rep_); }
  const bool* getBool() const { return std::get_if<bool>(&rep_); }

  // Structural equality: same kind, equal numbers, texts, elements and members.
  friend bool operator==(const Value& a, const Value& b);

 private:
  // Index order is the reverse of Kind.
  using Rep = std::variant<Null, bool, Scientific, Text, Array, Object>;
  explicit Value(Rep r) : rep_(std::move(r)) {}
  friend struct Dismantle;
  Rep rep_;
};

// Element by element, and member by member in key order.
bool operator==(const Array& a, const Array& b);
bool operator==(const Object& a, const Object& b);

// ---- conversion -------------------------------------------------------------------------------

// Specialise ToJSON<T> with `static Value toJSON(const T&)`.
template <class T, class Enable = void>
struct ToJSON;

// Types with a ToJSON specialisation.
template <class T>
concept HasToJSON = requires(const T& x) {
  { ToJSON<T>::toJSON(x) } -> std::same_as<Value>;
};

// The JSON value of x through its ToJSON specialisation.
template <class T>
Value toJSON(const T& x) {
  return ToJSON<T>::toJSON(x);
}

// Values as they are; booleans; integers and Integer as exact numbers.
template <>
struct ToJSON<Value> {
  static Value toJSON(const Value& v) { return v; }
};
template <>
struct ToJSON<bool> {
  static Value toJSON(bool b) { return Value::boolean(b); }
};
template <class T>
struct ToJSON<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>>> {
  static Value toJSON(T v) {
    if constexpr (std::is_signed_v<T>)
      return Value::number(Scientific::fromInt(v));
    else
      return Value::number(Scientific::fromUInt(v));
  }
};
template <>
struct ToJSON<Integer> {
  static Value toJSON(const Integer& v) { return Value::number(Scientific::fromInteger(v)); }
};
template <>
struct ToJSON<Scientific> {
  static Value toJSON(const Scientific& v) { return Value::number(v); }
};
// NaN and the infinities have no JSON number: they become null.
template <class T>
struct ToJSON<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Value toJSON(T v) {
    double d = static_cast<double>(v);
    if (d != d || d - d != 0) return Value::null();
    return Value::number(Scientific::fromDouble(d));
  }
};
template <>
struct ToJSON<Text> {
  static Value toJSON(const Text& t) { return Value::string(t); }
};
// Standard strings are validated as UTF-8 (UnicodeException otherwise).
template <>
struct ToJSON<std::string> {
  static Value toJSON(const std::string& s) { return Value::string(Text(s)); }
};
template <>
struct ToJSON<std::string_view> {
  static Value toJSON(std::string_view s) { return Value::string(Text(s)); }
};
template <>
struct ToJSON<const char*> {
  static Value toJSON(const char* s) { return Value::string(Text(s)); }
};
template <std::size_t N>
struct ToJSON<char[N]> {
  static Value toJSON(const char (&s)[N]) { return Value::string(Text(s)); }
};
// nullptr and an empty optional are null; a deferred value is converted forced.
template <>
struct ToJSON<std::nullptr_t> {
  static Value toJSON(std::nullptr_t) { return Value::null(); }
};
template <class T>
struct ToJSON<std::optional<T>> {
  static Value toJSON(const std::optional<T>& x) { return x ? json::toJSON(*x) : Value::null(); }
};
template <class T>
struct ToJSON<Lazy<T>> {
  static Value toJSON(const Lazy<T>& x) { return json::toJSON(x.force()); }
};
// Vectors and lists become arrays (a list is walked in full).
template <class T>
struct ToJSON<std::vector<T>> {
  static Value toJSON(const std::vector<T>& xs) {
    std::vector<Value> v;
    v.reserve(xs.size());
    for (const T& x : xs) v.push_back(json::toJSON(x));
    return Value::array(std::move(v));
  }
};
template <class T>
struct ToJSON<List<T>> {
  static Value toJSON(const List<T>& xs) {
    std::vector<Value> v;
    for (const T& x : xs) v.push_back(json::toJSON(x));
    return Value::array(std::move(v));
  }
};
template <class K, class T, class C, class A>
requires std::is_same_v<K, std::string> || std::is_same_v<K, Text>
struct ToJSON<std::map<K, T, C, A>> {
  static Value toJSON(const std::map<K, T, C, A>& m) {
    std::vector<Member> v;
    v.reserve(m.size());
    for (const auto& [k, x] : m) v.emplace_back(Text(k), json::toJSON(x));
    return Value::object(std::move(v));
  }
};
template <>
struct ToJSON<Array> {
  static Value toJSON(const Array& a) { return Value::array(a); }
};
template <>
struct ToJSON<Object> {
  static Value toJSON(const Object& o) { return Value::object(o); }
};

// ---- compact encoder --------------------------------------------------------------------------

namespace detail {
// Whether any of the eight bytes of w is below 0x20, a double quote or a backslash.
inline bool needsEscape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  std::uint64_t below = (w - ones * 0x20) & ~w & highs;
  return (below | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'))) != 0;
}
#if defined(__SSE2__)
// Whether any of the sixteen bytes of v needs escape.
inline bool needsEscapeBlock(__m128i v) {
  __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) != 0;
}
#endif
// The same for sixteen bytes, lo then hi.
inline bool needsEscape16(std::uint64_t lo, std::uint64_t hi) {
#if defined(__SSE2__)
  return needsEscapeBlock(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
#else
  return needsEscape(lo) || needsEscape(hi);
#endif
}
// Copies the n bytes (n at least 16) at p to d when none needs escape, in pieces of sixteen bytes
// (the last one overlapping the one before); false, with d written only partly, otherwise.
inline bool copyUnescaped(const char* p, std::size_t n, char* d) {
#if defined(__SSE2__)
  std::size_t i = 0;
  for (; i + 16 < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (needsEscapeBlock(v)) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
  }
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
  if (needsEscapeBlock(v)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), v);
  return true;
#else
  std::size_t i = 0;
  for (; i + 8 < n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (needsEscape(w)) return false;
    std::memcpy(d + i, &w, 8);
  }
  std::uint64_t w;
  std::memcpy(&w, p + n - 8, 8);
  if (needsEscape(w)) return false;
  std::memcpy(d + n - 8, &w, 8);
  return true;
#endif
}
}  // namespace detail

// Appends s (well-formed UTF-8) as a JSON string: in double quotes, with `"` and `\` escaped by
// a backslash, the control characters U+0000..U+001F as \b \t \n \f \r or \u00XX (lower-case
// hexadecimal), every other character kept as UTF-8.
void escapeString(std::string_view s, std::string& out);
// The same into a buffer of at least escapedSizeBound(s.size()) bytes; returns the end.
inline constexpr std::size_t escapedSizeBound(std::size_t n) { return 6 * n + 2; }
char* escapeStringInto(std::string_view s, char* out);
// The default text of a number: integers whose digits number at most 1024 in full ("0", "-12",
// "1000"); other numbers with 0.1 <= |x| < 10^7 in fixed form ("0.5", "123.25"); the rest in
// exponent form ("1.0e-2", "1.5e300").
void numberText(const Scientific& x, std::string& out);
// Appends null, true, false, a number or a string as the compact encoder writes it; objects and
// arrays in compact form too.
void encodeInto(const Value& v, std::string& out);

// The compact text: no blanks, members in ascending key order. Produced on demand.
// encode gives UTF-8 bytes chunk by chunk; encodeToString the whole text at once.
TextBuilder encodeToTextBuilder(const Value& v);
LazyByteString encode(const Value& v);
std::string encodeToString(const Value& v);

}  // namespace platform::json

namespace platform {
// The text form of a value is its compact encoding.
template <>
struct Show<json::Value> {
  static void showsPrec(int, const json::Value& v, std::string& out) { json::encodeInto(v, out); }
};
}  // namespace platform
