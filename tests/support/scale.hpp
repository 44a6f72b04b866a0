// The size of the scale tests: full in the plain build; divided by FAMILY_TEST_SCALE_DIVISOR
// where the build sets it (the sanitizer build, where each step costs many times more).
#pragma once

#include <cstdint>

namespace test_support {

#ifdef FAMILY_TEST_SCALE_DIVISOR
inline constexpr std::int64_t kScaleDivisor = FAMILY_TEST_SCALE_DIVISOR;
#else
inline constexpr std::int64_t kScaleDivisor = 1;
#endif
static_assert(kScaleDivisor >= 1);

// n at full size, n / divisor where the build scales the tests down.
constexpr std::int64_t scaled(std::int64_t n) { return n / kScaleDivisor; }

}  // namespace test_support
