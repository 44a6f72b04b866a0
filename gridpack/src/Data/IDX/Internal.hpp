// IDX arrays: the in-memory values, their views, and the readers and writers of the byte forms.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include <platform/binary.hpp>
#include <platform/error.hpp>
#include <platform/list.hpp>
#include <platform/show.hpp>
#include <platform/types.hpp>
#include <platform/unboxed.hpp>

namespace Data::IDX::Internal {

using platform::Get;
using platform::Int;
using platform::Put;
// Dimensions and integral contents are unboxed Int vectors; real contents unboxed doubles.
using IntVector = platform::UVector<Int>;
using DoubleVector = platform::UVector<double>;

// ---- element type ----------------------------------------------------------------------------

// The element type of an array, in constructor order.
enum class IDXContentType : std::uint8_t {
  IDXUnsignedByte,
  IDXSignedByte,
  IDXShort,
  IDXInt,
  IDXFloat,
  IDXDouble,
};
// The constructors as constants.
inline constexpr IDXContentType IDXUnsignedByte = IDXContentType::IDXUnsignedByte;
inline constexpr IDXContentType IDXSignedByte = IDXContentType::IDXSignedByte;
inline constexpr IDXContentType IDXShort = IDXContentType::IDXShort;
inline constexpr IDXContentType IDXInt = IDXContentType::IDXInt;
inline constexpr IDXContentType IDXFloat = IDXContentType::IDXFloat;
inline constexpr IDXContentType IDXDouble = IDXContentType::IDXDouble;

// The constructor's name ("IDXShort").
const char* contentTypeName(IDXContentType t) noexcept;
// The type code in the file (0x08 .. 0x0E).
std::uint8_t contentTypeCode(IDXContentType t) noexcept;

// ---- arrays and labels -------------------------------------------------------------------------

// One decoded array: IDXInts or IDXDoubles, each with the element type, the dimension sizes
// (outermost first) and the values, flat in row-major order. Nothing ties the fields together:
// any combination is a legal value.
class IDXData {
 public:
  enum class Constructor : std::uint8_t { IDXInts, IDXDoubles };

  // An integral or a real array, fields taken as given (no check that they agree).
  static IDXData ints(IDXContentType t, IntVector dims, IntVector values) {
    return IDXData(Constructor::IDXInts, t, std::move(dims), std::move(values), {});
  }
  static IDXData doubles(IDXContentType t, IntVector dims, DoubleVector values) {
    return IDXData(Constructor::IDXDoubles, t, std::move(dims), {}, std::move(values));
  }

  // Which constructor, the element type and the dimension sizes.
  Constructor constructor() const noexcept { return con_; }
  IDXContentType type() const noexcept { return type_; }
  const IntVector& dimensions() const noexcept { return dims_; }
  // Field 3 of an IDXInts value (nullptr for IDXDoubles), and of an IDXDoubles value.
  const IntVector* intValues() const noexcept { return con_ == Constructor::IDXInts ? &ints_ : nullptr; }
  const DoubleVector* doubleValues() const noexcept { return con_ == Constructor::IDXDoubles ? &doubles_ : nullptr; }

  // Constructor, type, dimensions, then values; doubles compare as IEEE numbers.
  friend bool operator==(const IDXData& a, const IDXData& b);

 private:
  IDXData(Constructor c, IDXContentType t, IntVector d, IntVector i, DoubleVector x)
      : con_(c), type_(t), dims_(std::move(d)), ints_(std::move(i)), doubles_(std::move(x)) {}

  Constructor con_;
  IDXContentType type_;
  IntVector dims_;
  IntVector ints_;
  DoubleVector doubles_;
};

// The constructors as functions, as IDXData::ints and IDXData::doubles.
inline IDXData IDXInts(IDXContentType t, IntVector dims, IntVector values) {
  return IDXData::ints(t, std::move(dims), std::move(values));
}
inline IDXData IDXDoubles(IDXContentType t, IntVector dims, DoubleVector values) {
  return IDXData::doubles(t, std::move(dims), std::move(values));
}

// A label list, one label per item: built with IDXLabels{v}, taken apart with
// `auto [v] = labels;`.
struct IDXLabels {
  IntVector labels;
};

// ---- accessors and views -----------------------------------------------------------------------

// Which constructor a value has, its element type and its dimension sizes.
inline bool isIDXIntegral(const IDXData& d) noexcept { return d.constructor() == IDXData::Constructor::IDXInts; }
inline bool isIDXReal(const IDXData& d) noexcept { return d.constructor() == IDXData::Constructor::IDXDoubles; }
inline IDXContentType idxType(const IDXData& d) noexcept { return d.type(); }
inline const IntVector& idxDimensions(const IDXData& d) noexcept { return d.dimensions(); }

// The values as Int: reals rounded to the nearest integer, ties to even.
IntVector idxIntContent(const IDXData& d);
// The values as Double.
DoubleVector idxDoubleContent(const IDXData& d);

namespace detail {
// Product of the sizes in wrapping 64-bit arithmetic, starting from 1.
Int wrappingProduct(const IntVector& sizes) noexcept;
// Whether the header at the start of the size bytes at p (an array's, or a label list's) claims
// more elements than the bytes after it hold, so that decoding them can only end in Nothing;
// false when no header reads there. Lets a reader whose input size is known stop before
// decoding anything.
bool claimsMoreThanPresent(const std::uint8_t* p, std::size_t size) noexcept;
bool labelsClaimMoreThanPresent(const std::uint8_t* p, std::size_t size) noexcept;
inline Int floorDiv(Int a, Int b) noexcept {
  Int q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline Int floorMod(Int a, Int b) noexcept {
  Int r = a % b;
  return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}
inline Int wrappingMul(Int a, Int b) noexcept {
  return static_cast<Int>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
}  // namespace detail

// The contents split along the first dimension: item i is the slice [i*size, (i+1)*size) of
// view(d), where size is the product of all sizes divided by the first. The list and the items
// are built on demand; the items share the contents' storage. No dimensions, or an item outside
// the contents, is a fatal error (platform::indexError, sliceError) naming `operation`: the
// operation the caller called, a string literal (the list keeps the pointer).
template <class View>
auto partitionedData(View view, const IDXData& d, const char* operation = "partitionedData")
    -> platform::List<std::decay_t<std::invoke_result_t<View&, const IDXData&>>> {
  using V = std::decay_t<std::invoke_result_t<View&, const IDXData&>>;
  using L = platform::List<V>;
  return L::lazy([view, d, operation]() mutable -> L {
    const IntVector& dims = d.dimensions();
    Int n = dims.index(0, operation);
    if (n <= 0) return L();
    Int size = detail::floorDiv(detail::wrappingProduct(dims), n);
    auto content = platform::Lazy<V>::defer([view, d]() mutable -> V { return view(d); });
    struct Items {
      static L from(Int i, Int n, Int size, platform::Lazy<V> content, const char* operation) {
        if (i >= n) return L();
        auto item = platform::Lazy<V>::defer([i, size, content, operation]() -> V {
          return content.force().slice(detail::wrappingMul(i, size), size, operation);
        });
        return L::cons(std::move(item),
                       L::lazy([i, n, size, content, operation] { return from(i + 1, n, size, content, operation); }));
      }
    };
    return Items::from(0, n, size, std::move(content), operation);
  });
}

// ---- element readers ---------------------------------------------------------------------------

// A reader of one fixed-width element: called on a Get it reads one element; decode() reads one
// from `width` bytes at hand (the bulk path of the chunk readers).
template <class T, std::size_t W, T (*Decode)(const std::uint8_t*)>
struct ElementReader {
  using value_type = T;
  static constexpr std::size_t width = W;
  static T decode(const std::uint8_t* p) noexcept { return Decode(p); }
  T operator()(Get& in) const {
    if (in.available() >= W) [[likely]] {
      T v = Decode(in.cursor());
      in.advance(W);
      return v;
    }
    std::uint8_t b[W];
    for (std::size_t i = 0; i < W; ++i) b[i] = in.getWord8();
    return Decode(b);
  }
};

namespace detail {
inline std::uint64_t be(const std::uint8_t* p, int k) noexcept {
  std::uint64_t v = 0;
  for (int i = 0; i < k; ++i) v = (v << 8) | p[i];
  return v;
}
inline std::uint8_t decodeWord8(const std::uint8_t* p) noexcept { return p[0]; }
inline std::int8_t decodeInt8(const std::uint8_t* p) noexcept { return static_cast<std::int8_t>(p[0]); }
inline std::int16_t decodeInt16(const std::uint8_t* p) noexcept {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(be(p, 2)));
}
inline std::int32_t decodeInt32(const std::uint8_t* p) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(be(p, 4)));
}
inline float decodeFloat(const std::uint8_t* p) noexcept {
  return std::bit_cast<float>(static_cast<std::uint32_t>(be(p, 4)));
}
inline double decodeDouble(const std::uint8_t* p) noexcept { return std::bit_cast<double>(be(p, 8)); }
inline Int decodeSize(const std::uint8_t* p) noexcept { return decodeInt32(p); }

// The unsigned-byte element and the dimension size readers.
inline constexpr ElementReader<std::uint8_t, 1, decodeWord8> getWord8{};
inline constexpr ElementReader<Int, 4, decodeSize> getSize{};
}  // namespace detail

inline constexpr ElementReader<std::int8_t, 1, detail::decodeInt8> getInt8{};
inline constexpr ElementReader<std::int16_t, 2, detail::decodeInt16> getInt16{};
inline constexpr ElementReader<std::int32_t, 4, detail::decodeInt32> getInt32{};
inline constexpr ElementReader<float, 4, detail::decodeFloat> getFloat{};
inline constexpr ElementReader<double, 8, detail::decodeDouble> getDouble{};

// ---- chunked content reading -------------------------------------------------------------------

// A chunk reader built from an element reader: given c, a reader of a vector of c elements,
// each converted to Out. It also offers readInto, which decodes straight from the input into
// the destination (readContent prefers it).
template <class ER, class Out>
struct ElementChunks {
  using value_type = Out;
  static constexpr std::size_t width = ER::width;
  ER element;

  // Reads c elements into out[0..c).
  void readInto(Get& in, Int c, Out* out) const {
    Int i = 0;
    while (i < c) {
      std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(c - i), in.available() / ER::width);
      if (k == 0) {
        out[i++] = static_cast<Out>(element(in));
        continue;
      }
      const std::uint8_t* p = in.cursor();
      Out* o = out + i;
      for (std::size_t j = 0; j < k; ++j) o[j] = static_cast<Out>(ER::decode(p + j * ER::width));
      in.advance(k * ER::width);
      i += static_cast<Int>(k);
    }
  }
  // Room is made for what the input at hand holds, never for a count the input cannot back: a
  // count far beyond the input fails with the reader's "not enough bytes".
  auto operator()(Int c) const {
    return [self = *this, c](Get& in) -> platform::UVector<Out> {
      platform::unboxed::Builder<Out> b;
      for (Int i = 0; i < c;) {
        std::size_t left = static_cast<std::size_t>(c - i);
        std::size_t k = std::min(left, std::max<std::size_t>(in.available() / ER::width, 1));
        Out* o = b.grow(k);
        self.readInto(in, static_cast<Int>(k), o);
        b.commit(k);
        i += static_cast<Int>(k);
      }
      return std::move(b).freeze();
    };
  }
};

template <class Out, class ER>
ElementChunks<ER, Out> elementChunks(ER er) {
  return ElementChunks<ER, Out>{er};
}

namespace detail {
[[noreturn]] void divideByZero();

template <class CR>
concept BulkChunkReader = requires(const CR& cr, Get& in, Int c, typename CR::value_type* out) {
  cr.readInto(in, c, out);
  { CR::width } -> std::convertible_to<std::size_t>;
};
}  // namespace detail

// A reader of n elements read with chunkReader in chunks of s: first n mod s elements, then
// n div s chunks of s, concatenated in the order read. Memory grows with the elements actually
// read, never with n itself.
template <class CR>
auto readContent(CR chunkReader, Int s, Int n) {
  using V = std::decay_t<std::invoke_result_t<std::invoke_result_t<const CR&, Int>, Get&>>;
  using T = typename V::value_type;
  return [chunkReader = std::move(chunkReader), s, n](Get& in) -> V {
    if (n <= s) return chunkReader(n)(in);
    if (s == 0) detail::divideByZero();
    Int first = detail::floorMod(n, s);
    Int chunks = detail::floorDiv(n, s);
    platform::unboxed::Builder<T> b;
    auto readChunk = [&](Int c) {
      if constexpr (detail::BulkChunkReader<CR>) {
        if (c <= 0) return;
        if (b.capacity() - b.size() < static_cast<std::size_t>(c)) {
          // Room for what the input chunk at hand holds, and geometric growth over many small
          // chunks; never past n, and never more than half again what has been read.
          std::size_t left = static_cast<std::size_t>(n) - b.size();
          std::size_t atHand = std::min(in.available() / CR::width, left);
          std::size_t geometric = std::min(left, b.capacity() / 2);
          b.reserve(b.size() + std::max({static_cast<std::size_t>(c), atHand, geometric}));
        }
        T* o = b.grow(static_cast<std::size_t>(c));
        chunkReader.readInto(in, c, o);
        b.commit(static_cast<std::size_t>(c));
      } else {
        V piece = chunkReader(c)(in);
        b.append(piece.data(), static_cast<std::size_t>(piece.size()));
      }
    };
    readChunk(first);
    for (Int k = 0; k < chunks; ++k) readChunk(s);
    return std::move(b).freeze();
  };
}

// A reader of the IDXInts value of type t and sizes dims whose n values are read with the
// element reader er (each widened to Int), in chunks of 500.
template <class ER>
auto buildIntResult(Int n, IDXContentType t, IntVector dims, ER er) {
  return [n, t, dims = std::move(dims), er](Get& in) -> IDXData {
    return IDXInts(t, dims, readContent(elementChunks<Int>(er), 500, n)(in));
  };
}
// The same for a real element reader: an IDXDoubles value.
template <class ER>
auto buildDoubleResult(Int n, IDXContentType t, IntVector dims, ER er) {
  return [n, t, dims = std::move(dims), er](Get& in) -> IDXData {
    return IDXDoubles(t, dims, readContent(elementChunks<double>(er), 500, n)(in));
  };
}

// ---- element writers ---------------------------------------------------------------------------

// Writes v as an element of integral type t (its low bits, big-endian); a fatal error for a
// real type.
void putIntegral(Put& out, IDXContentType t, Int v);
// Writes v as an element of real type t; a fatal error for an integral type.
void putReal(Put& out, IDXContentType t, double v);

// Writes values [from, to) of d's values with putIntegral or putReal of d's type.
void putElements(Put& out, const IDXData& d, Int from, Int to);
// The header: magic, type code, count and sizes.
void putHeader(Put& out, const IDXData& d);

// Reads the data and labels layouts.
IDXData getIDXData(Get& in);
IDXLabels getIDXLabels(Get& in);
void putIDXLabels(Put& out, const IDXLabels& l);

}  // namespace Data::IDX::Internal

// ---- interface implementations ---------------------------------------------------------------

template <>
struct platform::Binary<Data::IDX::Internal::IDXContentType>
    : platform::BinaryDefaults<Data::IDX::Internal::IDXContentType> {
  static void put(Put& out, Data::IDX::Internal::IDXContentType t) {
    out.putWord8(Data::IDX::Internal::contentTypeCode(t));
  }
  static Data::IDX::Internal::IDXContentType get(Get& in);
};

template <>
struct platform::Binary<Data::IDX::Internal::IDXData> : platform::BinaryDefaults<Data::IDX::Internal::IDXData> {
  static void put(Put& out, const Data::IDX::Internal::IDXData& d) {
    Data::IDX::Internal::putHeader(out, d);
    Int n = d.intValues() ? d.intValues()->size() : d.doubleValues()->size();
    Data::IDX::Internal::putElements(out, d, 0, n);
  }
  static Data::IDX::Internal::IDXData get(Get& in) { return Data::IDX::Internal::getIDXData(in); }
};

template <>
struct platform::Binary<Data::IDX::Internal::IDXLabels> : platform::BinaryDefaults<Data::IDX::Internal::IDXLabels> {
  static void put(Put& out, const Data::IDX::Internal::IDXLabels& l) { Data::IDX::Internal::putIDXLabels(out, l); }
  static Data::IDX::Internal::IDXLabels get(Get& in) { return Data::IDX::Internal::getIDXLabels(in); }
};

template <>
struct platform::Show<Data::IDX::Internal::IDXContentType> {
  static void showsPrec(int, Data::IDX::Internal::IDXContentType t, std::string& out) {
    out += Data::IDX::Internal::contentTypeName(t);
  }
};

template <>
struct platform::Show<Data::IDX::Internal::IDXData> {
  static void showsPrec(int d, const Data::IDX::Internal::IDXData& x, std::string& out);
};
