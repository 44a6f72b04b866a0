// The name Integer alone, from <gmp.h> and GMP's own declaration of its C++ class template, for
// headers that only declare functions over it or pass it by reference. Values, arithmetic and
// the text form need platform/integer.hpp (which checks that both names agree).
#pragma once

#include <gmp.h>

template <class T, class U>
class __gmp_expr;

namespace platform {

// GMP's mpz_class; complete where platform/integer.hpp is included.
using Integer = __gmp_expr<mpz_t, mpz_t>;

}  // namespace platform
