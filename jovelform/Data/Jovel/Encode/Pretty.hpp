// Pretty-printing of JSON values: indentation, key order, number format and trailing newline.
#pragma once

#include <functional>
#include <vector>

#include <platform/bytestring.hpp>
#include <platform/json.hpp>
#include <platform/lazy.hpp>
#include <platform/scientific.hpp>
#include <platform/text.hpp>
#include <platform/types.hpp>

namespace Data::Jovel::Encode::Pretty {

using platform::Int;
using platform::Lazy;
using platform::LazyByteString;
using platform::Ordering;
using platform::Text;
using platform::TextBuilder;
using platform::json::Value;

// ---- configuration ------------------------------------------------------------------------------

// Indentation unit: Spaces n or Tab. A tag outside these (made by a cast) is a fatal error
// (platform::FatalError) when the output first needs the indentation.
struct Indent {
  enum class Tag : unsigned char { Spaces, Tab };
  Tag tag;
  Lazy<Int> count;  // Spaces only
};
// n spaces per level; Spaces 0 writes the compact form (no newlines, ":" between key and value)
// and a negative count newlines without indentation. Tab is one tab per level.
inline Indent Spaces(Lazy<Int> n) { return Indent{Indent::Tag::Spaces, std::move(n)}; }
inline const Indent Tab{Indent::Tag::Tab, Int(0)};

// How numbers are written: Generic, Scientific, Decimal or Custom f. A Custom function's text is
// written as it is: whether it is valid JSON is the caller's responsibility. A tag outside these
// (made by a cast) is a fatal error (platform::FatalError) at the first number written.
struct NumberFormat {
  enum class Tag : unsigned char { Generic, Scientific, Decimal, Custom };
  Tag tag;
  std::function<TextBuilder(const platform::Scientific&)> custom;
};
// Generic: the compact encoder's number text (platform::json::numberText), but exponent form
// beyond plus or minus 10^19; Scientific: always exponent form; Decimal: always fixed form;
// Custom f: f's text for each number. An empty f (Custom(nullptr)) is a fatal error at once,
// "Custom: the number format function is empty"; a NumberFormat built with the Custom tag and
// an empty function raises the same at the first number written.
inline const NumberFormat Generic{NumberFormat::Tag::Generic, {}};
inline const NumberFormat Scientific{NumberFormat::Tag::Scientific, {}};
inline const NumberFormat Decimal{NumberFormat::Tag::Decimal, {}};
namespace detail {
[[noreturn]] void emptyCustomFormat();
}  // namespace detail
inline NumberFormat Custom(std::function<TextBuilder(const platform::Scientific&)> f) {
  if (!f) detail::emptyCustomFormat();
  return NumberFormat{NumberFormat::Tag::Custom, std::move(f)};
}

// How an object's members are ordered, by key; members the comparison calls EQ keep their stored
// order.
using KeyCompare = std::function<Ordering(const Text&, const Text&)>;

// The configuration record; every field is deferred, and the encoders force each one only when
// the output first needs it: the indentation at the first non-empty object or array, the
// comparison at the first object of two or more members (it gets the earlier member's key
// first), the number format at the first number, the trailing newline after the value.
struct Config {
  Lazy<Indent> confIndent;
  Lazy<KeyCompare> confCompare;
  Lazy<NumberFormat> confNumFormat;
  Lazy<bool> confTrailingNewline;
};
// The fields, forced.
inline const Indent& confIndent(const Config& c) { return c.confIndent.force(); }
inline const KeyCompare& confCompare(const Config& c) { return c.confCompare.force(); }
inline const NumberFormat& confNumFormat(const Config& c) { return c.confNumFormat.force(); }
inline bool confTrailingNewline(const Config& c) { return c.confTrailingNewline.force(); }

// Spaces 4, every pair of keys EQ, Generic, no trailing newline. Built once, on first use.
const Config& defConfig();

// Keys listed in ks first, in the order of ks; all other keys after them, equal among
// themselves.
Ordering keyOrder(const std::vector<Text>& ks, const Text& a, const Text& b);
KeyCompare keyOrder(std::vector<Text> ks);

// ---- render state -----------------------------------------------------------------------------

using Member = platform::json::Member;

// The rendering state at one level: the level, the indentation unit, the separators, the number
// format and the member sort.
struct PState {
  Int pLevel;
  TextBuilder pIndent;
  TextBuilder pNewline;
  TextBuilder pItemSep;
  TextBuilder pKeyValSep;
  NumberFormat pNumFormat;
  std::function<std::vector<Member>(std::vector<Member>)> pSort;
};
// The fields as functions.
inline Int pLevel(const PState& s) { return s.pLevel; }
inline const TextBuilder& pIndent(const PState& s) { return s.pIndent; }
inline const TextBuilder& pNewline(const PState& s) { return s.pNewline; }
inline const TextBuilder& pItemSep(const PState& s) { return s.pItemSep; }
inline const TextBuilder& pKeyValSep(const PState& s) { return s.pKeyValSep; }
inline const NumberFormat& pNumFormat(const PState& s) { return s.pNumFormat; }
inline const std::function<std::vector<Member>(std::vector<Member>)>& pSort(const PState& s) { return s.pSort; }

// ---- encoders -----------------------------------------------------------------------------------

// The value's text under config; toJSON runs when the builder runs.
TextBuilder encodePrettyToTextBuilder_(const Config& config, Lazy<Value> value);

// Any value with toJSON, converted when the builder runs (a Value is used as it is).
template <class T>
requires platform::json::HasToJSON<T> TextBuilder encodePrettyToTextBuilder_(const Config& config, const T& x) {
  if constexpr (std::is_same_v<T, Value>)
    return encodePrettyToTextBuilder_(config, Lazy<Value>(x));
  else
    return encodePrettyToTextBuilder_(config, Lazy<Value>::defer([x] { return platform::json::toJSON(x); }));
}

// The same under defConfig().
template <class T>
requires platform::json::HasToJSON<T> TextBuilder encodePrettyToTextBuilder(const T& x) {
  return encodePrettyToTextBuilder_(defConfig(), x);
}

// The UTF-8 bytes of the builder's text, produced chunk by chunk (chunks of at most 32 KiB).
// toString() and toStrict() of the result, asked for before any chunk, write the text straight
// into the one buffer.
LazyByteString encodePretty_(const Config& config, Lazy<Value> value);

// Any value with toJSON, as UTF-8 bytes.
template <class T>
requires platform::json::HasToJSON<T> LazyByteString encodePretty_(const Config& config, const T& x) {
  return encodePrettyToTextBuilder_(config, x).utf8().toLazyByteString();
}

// The same under defConfig().
template <class T>
requires platform::json::HasToJSON<T> LazyByteString encodePretty(const T& x) { return encodePretty_(defConfig(), x); }

}  // namespace Data::Jovel::Encode::Pretty
