// Arbitrary-precision integers (GMP), with their text form (Show<Integer>). This header alone
// is where the platform brings in <gmpxx.h>; the other headers name Integer through
// platform/detail/integer_name.hpp, so using Integer values needs this header.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/detail/integer_name.hpp"
#include "platform/show.hpp"

namespace platform {

// Integers of any size (GMP): mpz_class.
static_assert(std::is_same_v<Integer, mpz_class>, "platform::Integer is GMP's mpz_class");

// Exact for every Int.
inline Integer integerFromInt(std::int64_t v) {
  Integer r;
  mpz_set_si(r.get_mpz_t(), static_cast<long>(v));
  return r;
}

// Whether v is within Int's range.
inline bool integerFitsInt(const Integer& v) { return mpz_fits_slong_p(v.get_mpz_t()) != 0; }
inline std::int64_t integerToInt(const Integer& v) { return mpz_get_si(v.get_mpz_t()); }
// Decimal digits, with a leading '-' for a negative number.
inline std::string integerToString(const Integer& v) { return v.get_str(10); }

// Decimal, in parentheses when negative at precedence above 6.
void showInteger(int d, const Integer& v, std::string& out);
// Decimal; a negative number in parentheses above precedence 6.
template <>
struct Show<Integer> {
  static void showsPrec(int d, const Integer& x, std::string& out) { showInteger(d, x, out); }
};

}  // namespace platform
