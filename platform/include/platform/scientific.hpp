// Scientific numbers: an arbitrary-precision coefficient and a base-10 exponent, kept
// normalised (no trailing zero digits in the coefficient). Coefficients that fit a machine word
// are held without GMP.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/integer.hpp"
#include "platform/show.hpp"
#include "platform/types.hpp"

namespace platform {

// A decimal number of any size: coefficient * 10^exponent, the exponent an Int. Copies share a
// large coefficient.
class Scientific {
 public:
  // Zero.
  Scientific() = default;
  // coefficient * 10^exponent. A fatal error when normalising moves the exponent out of range.
  Scientific(std::int64_t coefficient, std::int64_t exponent);
  Scientific(const Integer& coefficient, std::int64_t exponent);
  // Exact conversions of integers.
  static Scientific fromInt(std::int64_t v) { return Scientific(v, 0); }
  static Scientific fromUInt(std::uint64_t v);
  static Scientific fromInteger(const Integer& v) { return Scientific(v, 0); }
  // The shortest decimal digits that read back as d. A fatal error for NaN and infinities.
  static Scientific fromDouble(double d);

  // The normalised coefficient and exponent.
  Integer coefficient() const;
  // The coefficient when it fits a machine word, else null.
  const std::int64_t* wordCoefficient() const { return big_ ? nullptr : &small_; }
  std::int64_t base10Exponent() const { return exp_; }
  // -1, 0 or 1.
  int sign() const;
  // Zero; a whole number (no digits after the point once normalised).
  bool isZero() const { return !big_ && small_ == 0; }
  bool isInteger() const { return exp_ >= 0; }
  // The decimal digits of the coefficient's magnitude.
  std::string coefficientDigits() const;
  // The nearest double (infinite when out of range).
  double toDouble() const;

  // Numeric equality and order (exact, whatever the exponents).
  friend bool operator==(const Scientific& a, const Scientific& b);
  friend std::strong_ordering operator<=>(const Scientific& a, const Scientific& b);

  // Exponent form: "d.ddd" then "e" and the exponent ("1.5e-2", "1.0e3", "0.0e0").
  void formatExponent(std::string& out) const;
  // Fixed form, every digit written ("0.015", "1000.0", "0.0").
  void formatFixed(std::string& out) const;
  // The two forms as new strings.
  std::string toExponentString() const;
  std::string toFixedString() const;

 private:
  void normalise(const Integer& c, std::int64_t e);
  std::int64_t small_ = 0;              // the coefficient, when big_ is empty
  std::shared_ptr<const Integer> big_;  // coefficients that do not fit a machine word
  std::int64_t exp_ = 0;
};

// The text form: fixed form for 0.1 <= |x| < 10^7 and zero, exponent form otherwise; negative
// numbers in parentheses above precedence 6.
template <>
struct Show<Scientific> {
  static void showsPrec(int d, const Scientific& x, std::string& out);
};

}  // namespace platform
