// Arbitrary-precision integers (GMP).
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <string>

namespace platform {

using Integer = mpz_class;

inline Integer integerFromInt(std::int64_t v) {
  Integer r;
  mpz_set_si(r.get_mpz_t(), static_cast<long>(v));
  return r;
}

inline bool integerFitsInt(const Integer& v) { return mpz_fits_slong_p(v.get_mpz_t()) != 0; }
inline std::int64_t integerToInt(const Integer& v) { return mpz_get_si(v.get_mpz_t()); }
inline std::string integerToString(const Integer& v) { return v.get_str(10); }

}  // namespace platform
