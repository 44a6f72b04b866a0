/*
 * Holds the element type codes, the conversions between integral and real contents, and the
 * readers and writers of the IDX layout. An array is a header (two skipped bytes, type code,
 * dimension count, big-endian sizes) followed by its elements; the product of the sizes tells the
 * reader how many to expect. The type code picks the element reader, while writing picks the width
 * from the type and checks that it suits the stored values. Two header checks repeat the readers'
 * first steps to spot impossible counts before decoding.
 */
#include "Data/IDX/Internal.hpp"

#include <cmath>
#include <limits>

namespace Data::IDX::Internal {

using platform::Word8;

const char* contentTypeName(IDXContentType t) noexcept {
  switch (t) {
    case IDXContentType::IDXUnsignedByte: return "IDXUnsignedByte";
    case IDXContentType::IDXSignedByte: return "IDXSignedByte";
    case IDXContentType::IDXShort: return "IDXShort";
    case IDXContentType::IDXInt: return "IDXInt";
    case IDXContentType::IDXFloat: return "IDXFloat";
    case IDXContentType::IDXDouble: return "IDXDouble";
  }
  return "?";
}

// Must stay the inverse of Binary<IDXContentType>::get below. The codes skip 0x0A, so they cannot
// be computed from the enumerator's position.
std::uint8_t contentTypeCode(IDXContentType t) noexcept {
  switch (t) {
    case IDXContentType::IDXUnsignedByte: return 0x08;
    case IDXContentType::IDXSignedByte: return 0x09;
    case IDXContentType::IDXShort: return 0x0B;
    case IDXContentType::IDXInt: return 0x0C;
    case IDXContentType::IDXFloat: return 0x0D;
    case IDXContentType::IDXDouble: return 0x0E;
  }
  return 0;
}

bool operator==(const IDXData& a, const IDXData& b) {
  if (a.con_ != b.con_ || a.type_ != b.type_ || !(a.dims_ == b.dims_)) return false;
  // Only the vector that the constructor uses is compared. A NaN among the doubles makes an array
  // unequal even to itself.
  return a.con_ == IDXData::Constructor::IDXInts ? a.ints_ == b.ints_ : a.doubles_ == b.doubles_;
}

namespace {
// Nearest integer, ties to even; NaN gives 0 and values beyond the Int range saturate.
Int roundToInt(double x) noexcept {
  // NaN fails both range tests below, and casting it to an integer is undefined, so it must be
  // caught first.
  if (std::isnan(x)) return 0;
  // Follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5 gives 4.
  double r = std::nearbyint(x);
  // The bound is 2^63, since the largest Int has no exact double; hence >= here. -2^63 is exact
  // and valid, hence < below.
  if (r >= 9223372036854775808.0) return std::numeric_limits<Int>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<Int>::min();
  return static_cast<Int>(r);
}
}  // namespace

IntVector idxIntContent(const IDXData& d) {
  if (const IntVector* v = d.intValues()) return *v;
  return platform::unboxed::map<Int>(roundToInt, *d.doubleValues());
}

DoubleVector idxDoubleContent(const IDXData& d) {
  if (const DoubleVector* v = d.doubleValues()) return *v;
  // Beyond 2^53 in magnitude an Int may have no exact double and is rounded.
  return platform::unboxed::map<double>([](Int x) { return static_cast<double>(x); }, *d.intValues());
}

namespace detail {
// No sizes give 1, a single element. Overflow wraps instead of being undefined: four sizes of
// 65536 give 2^64, which becomes 0.
Int wrappingProduct(const IntVector& sizes) noexcept {
  Int n = 1;
  for (Int s : sizes) n = wrappingMul(n, s);
  return n;
}
void divideByZero() { platform::error("divide by zero"); }
}  // namespace detail

// ---- writing -----------------------------------------------------------------------------------

namespace {
[[noreturn]] void putIntegralError(IDXContentType t) {
  platform::error(std::string("IDX.putIntegral ") + contentTypeName(t),
                  platform::SrcLoc{FAMILY_PACKAGE, "Data.IDX.Internal", "src/Data/IDX/Internal", 238, 33, 238, 38});
}
[[noreturn]] void putRealError() {
  throw platform::FatalError("src/Data/IDX/Internal:(242,1)-(243,71)|function putReal");
}
// Writes the low k bytes of v, last byte first, and drops the rest: 0x10203 with k = 2 stores 02
// 03. A negative Int cast to unsigned keeps its two's complement bytes.
void storeBE(Word8* p, std::uint64_t v, int k) noexcept {
  for (int i = k - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<Word8>(v & 0xFF);
}
int widthOf(IDXContentType t) noexcept {
  switch (t) {
    case IDXContentType::IDXUnsignedByte:
    case IDXContentType::IDXSignedByte: return 1;
    case IDXContentType::IDXShort: return 2;
    case IDXContentType::IDXInt:
    case IDXContentType::IDXFloat: return 4;
    case IDXContentType::IDXDouble: return 8;
  }
  return 0;
}
bool isRealType(IDXContentType t) noexcept { return t == IDXFloat || t == IDXDouble; }
}  // namespace

void putIntegral(Put& out, IDXContentType t, Int v) {
  // Checked before extend, so a refused value adds nothing to out.
  if (isRealType(t)) putIntegralError(t);
  int w = widthOf(t);
  storeBE(out.extend(static_cast<std::size_t>(w)), static_cast<std::uint64_t>(v), w);
}

void putReal(Put& out, IDXContentType t, double v) {
  if (t == IDXFloat)
    out.putFloat32be(static_cast<float>(v));
  else if (t == IDXDouble)
    out.putFloat64be(v);
  else
    putRealError();
}

// Takes 4 bytes plus 4 for each size, so three dimensions make 16 bytes.
void putHeader(Put& out, const IDXData& d) {
  out.putWord8(0);
  out.putWord8(0);
  platform::put(out, d.type());
  const IntVector& dims = d.dimensions();
  out.putWord8(static_cast<Word8>(dims.size() & 0xFF));
  for (Int s : dims) out.putWord32be(static_cast<std::uint32_t>(s));
}

// The caller keeps [from, to) within the values; nothing here checks it. An empty range returns
// before the type check, so an empty array with a mismatched type raises no error.
void putElements(Put& out, const IDXData& d, Int from, Int to) {
  if (to <= from) return;
  IDXContentType t = d.type();
  std::size_t count = static_cast<std::size_t>(to - from);
  if (const IntVector* v = d.intValues()) {
    if (isRealType(t)) putIntegralError(t);
    int w = widthOf(t);
    // Room for the whole range is claimed once, and the loops then fill it by position.
    Word8* p = out.extend(count * static_cast<std::size_t>(w));
    const Int* x = v->data() + from;
    switch (w) {
      case 1:
        for (std::size_t i = 0; i < count; ++i) p[i] = static_cast<Word8>(x[i]);
        break;
      case 2:
        for (std::size_t i = 0; i < count; ++i) storeBE(p + 2 * i, static_cast<std::uint64_t>(x[i]), 2);
        break;
      // Real types were refused above, which leaves IDXInt with its 4 bytes.
      default:
        for (std::size_t i = 0; i < count; ++i) storeBE(p + 4 * i, static_cast<std::uint64_t>(x[i]), 4);
        break;
    }
    return;
  }
  // intValues was null, so the doubles are present.
  const double* x = d.doubleValues()->data() + from;
  if (t == IDXFloat) {
    Word8* p = out.extend(count * 4);
    for (std::size_t i = 0; i < count; ++i)
      storeBE(p + 4 * i, std::bit_cast<std::uint32_t>(static_cast<float>(x[i])), 4);
  } else if (t == IDXDouble) {
    Word8* p = out.extend(count * 8);
    for (std::size_t i = 0; i < count; ++i) storeBE(p + 8 * i, std::bit_cast<std::uint64_t>(x[i]), 8);
  } else {
    // Doubles stored under an integral type cannot be encoded.
    putRealError();
  }
}

// The fixed head carries the code for unsigned bytes and a count of one dimension. Each label
// keeps only its low byte, so 300 is written as 44.
void putIDXLabels(Put& out, const IDXLabels& l) {
  const Word8 head[4] = {0x00, 0x00, 0x08, 0x01};
  out.putBytes(head, 4);
  out.putWord32be(static_cast<std::uint32_t>(l.labels.size()));
  Word8* p = out.extend(static_cast<std::size_t>(l.labels.size()));
  for (Int i = 0; i < l.labels.size(); ++i) p[i] = static_cast<Word8>(l.labels[i]);
}

// ---- reading -----------------------------------------------------------------------------------

IDXData getIDXData(Get& in) {
  // The two leading bytes are skipped unchecked.
  in.skip(2);
  IDXContentType t = platform::get<IDXContentType>(in);
  int k = in.getWord8();
  platform::unboxed::Builder<Int> b(static_cast<std::size_t>(k));
  for (int i = 0; i < k; ++i) b.push(detail::getSize(in));
  IntVector dims = std::move(b).freeze();
  // Sizes are read as signed, so n can be zero or negative; the content reader then reads no
  // elements.
  Int n = detail::wrappingProduct(dims);
  // The reader decides the sign: byte 0xFF becomes 255 through getWord8 and -1 through getInt8.
  switch (t) {
    case IDXContentType::IDXUnsignedByte: return buildIntResult(n, t, dims, detail::getWord8)(in);
    case IDXContentType::IDXSignedByte: return buildIntResult(n, t, dims, getInt8)(in);
    case IDXContentType::IDXShort: return buildIntResult(n, t, dims, getInt16)(in);
    case IDXContentType::IDXInt: return buildIntResult(n, t, dims, getInt32)(in);
    case IDXContentType::IDXFloat: return buildDoubleResult(n, t, dims, getFloat)(in);
    case IDXContentType::IDXDouble: return buildDoubleResult(n, t, dims, getDouble)(in);
  }
  in.fail("Unrecognized IDX content type");
}

// Walks the header exactly as getIDXData does, so a change to the layout there must be made here
// too.
bool detail::claimsMoreThanPresent(const std::uint8_t* p, std::size_t size) noexcept {
  try {
    Get in(p, size);
    in.skip(2);
    // get throws on an unknown code, so width is never 0 in the division below.
    const int width = widthOf(platform::get<IDXContentType>(in));
    const int k = in.getWord8();
    platform::unboxed::Builder<Int> b(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) b.push(detail::getSize(in));
    const Int n = detail::wrappingProduct(std::move(b).freeze());
    const std::size_t left = size - static_cast<std::size_t>(in.bytesRead());
    // Dividing avoids the overflow that n * width could cause. With 10 bytes left and width 4, two
    // elements fit and n = 3 is refused.
    return n > 0 && static_cast<std::uint64_t>(n) > left / static_cast<std::size_t>(width);
  } catch (...) {
    // A short header or unknown code is left for the real decoder to reject; catching it also
    // keeps the noexcept promise.
    return false;
  }
}

bool detail::labelsClaimMoreThanPresent(const std::uint8_t* p, std::size_t size) noexcept {
  try {
    Get in(p, size);
    in.skip(4);
    const Int m = detail::getSize(in);
    // Each label takes one byte, so the count is compared with the remaining bytes directly.
    return m > 0 && static_cast<std::uint64_t>(m) > size - static_cast<std::size_t>(in.bytesRead());
  } catch (...) {
    return false;
  }
}

IDXLabels getIDXLabels(Get& in) {
  in.skip(4);
  Int m = detail::getSize(in);
  // Reads in chunks of 500 with the remainder first: 1203 labels come as 203, 500 and 500.
  return IDXLabels{readContent(elementChunks<Int>(detail::getWord8), 500, m)(in)};
}

}  // namespace Data::IDX::Internal

using namespace Data::IDX::Internal;

IDXContentType platform::Binary<IDXContentType>::get(Get& in) {
  std::uint8_t b = in.getWord8();
  switch (b) {
    case 0x08: return IDXUnsignedByte;
    case 0x09: return IDXSignedByte;
    case 0x0B: return IDXShort;
    case 0x0C: return IDXInt;
    case 0x0D: return IDXFloat;
    case 0x0E: return IDXDouble;
    default: in.fail("Unrecognized IDX content type: " + std::to_string(b));
  }
}

// Precedence above 10 means the value is an argument of something else and needs parentheses. The
// fields are shown at 11 for the same reason.
void platform::Show<IDXData>::showsPrec(int d, const IDXData& x, std::string& out) {
  if (d > 10) out += '(';
  out += isIDXIntegral(x) ? "IDXInts " : "IDXDoubles ";
  out += contentTypeName(x.type());
  out += ' ';
  platform::showsPrec(11, x.dimensions(), out);
  out += ' ';
  if (const IntVector* v = x.intValues())
    platform::showsPrec(11, *v, out);
  else
    platform::showsPrec(11, *x.doubleValues(), out);
  if (d > 10) out += ')';
}
