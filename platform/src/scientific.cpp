/*
 * Holds decimal numbers as a coefficient times a power of ten, compares them, converts them from
 * and to double and prints them. Construction strips trailing zeros from the coefficient; one that
 * fits in 64 bits sits in small_, and big_ is set only for larger ones. So a value has one form,
 * which equality relies on. Comparing works from the digit count plus the exponent, which gives
 * the order of magnitude without computing the power.
 */
#include "platform/scientific.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/error.hpp"

namespace platform {

__extension__ typedef __int128 I128;
__extension__ typedef unsigned __int128 U128;

namespace {

[[noreturn]] void exponentOverflow() { error("Data.Scientific: exponent out of range"); }

std::int64_t addExp(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) exponentOverflow();
  return r;
}

int digitsU64(std::uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

// Negates in unsigned arithmetic, so the smallest int64_t gives 2^63 with no signed overflow.
std::uint64_t absU64(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

Scientific::Scientific(std::int64_t c, std::int64_t e) {
  // Zero keeps the default members whatever e is; without this exit the loop below would not end
  // normally, as 0 % 10 stays 0. Other values lose their zeros there: 1200 with e = 0 becomes 12
  // with exponent 2.
  if (c == 0) return;
  while (c % 10 == 0) {
    c /= 10;
    e = addExp(e, 1);
  }
  small_ = c;
  exp_ = e;
}

Scientific::Scientific(const Integer& c, std::int64_t e) { normalise(c, e); }

void Scientific::normalise(const Integer& c, std::int64_t e) {
  if (sgn(c) == 0) return;
  if (mpz_fits_slong_p(c.get_mpz_t())) {
    *this = Scientific(static_cast<std::int64_t>(mpz_get_si(c.get_mpz_t())), e);
    return;
  }
  Integer m = c;
  // Strip trailing zeros: count them from the decimal digits once.
  std::string digits = m.get_str(10);
  std::size_t z = 0;
  while (z + 1 < digits.size() && digits[digits.size() - 1 - z] == '0') ++z;
  if (z > 0) {
    Integer p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, z);
    mpz_divexact(m.get_mpz_t(), m.get_mpz_t(), p.get_mpz_t());
    e = addExp(e, static_cast<std::int64_t>(z));
  }
  exp_ = e;
  // Stripping can bring a large value back into 64 bits: 5 * 10^20 becomes 5 with 20 added to the
  // exponent. It must then go to small_, or it would not equal the same number built from a small
  // coefficient.
  if (mpz_fits_slong_p(m.get_mpz_t())) {
    small_ = mpz_get_si(m.get_mpz_t());
  } else {
    small_ = 0;
    big_ = std::make_shared<const Integer>(std::move(m));
  }
}

Scientific Scientific::fromUInt(std::uint64_t v) {
  if (v <= static_cast<std::uint64_t>(INT64_MAX)) return Scientific(static_cast<std::int64_t>(v), 0);
  Integer i;
  mpz_import(i.get_mpz_t(), 1, 1, sizeof v, 0, 0, &v);
  return Scientific(i, 0);
}

Scientific Scientific::fromDouble(double d) {
  if (!std::isfinite(d)) error("Data.Scientific.fromDouble: not a finite number");
  if (d == 0) return Scientific();
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // buf holds [-]d[.ddd]e[+-]xx
  std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t epos = s.find('e');
  std::string digits;
  bool neg = false;
  for (char ch : s.substr(0, epos)) {
    if (ch == '-')
      neg = true;
    else if (ch != '.')
      digits += ch;
  }
  long long e = std::strtoll(std::string(s.substr(epos + 1)).c_str(), nullptr, 10);
  std::int64_t c = std::strtoll(digits.c_str(), nullptr, 10);  // at most 17 digits
  // Dropping the point scales the digits up, so the exponent goes down by the number of digits
  // after it: 1.5 is written as 1.5e+00, giving digits "15", e = 0 and so 15 * 10^-1.
  return Scientific(neg ? -c : c, e - static_cast<long long>(digits.size() - 1));
}

Integer Scientific::coefficient() const { return big_ ? *big_ : integerFromInt(small_); }

int Scientific::sign() const {
  if (big_) return sgn(*big_);
  return (small_ > 0) - (small_ < 0);
}

std::string Scientific::coefficientDigits() const {
  if (big_) {
    Integer a = abs(*big_);
    return a.get_str(10);
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, absU64(small_));
  return std::string(buf, r.ptr);
}

double Scientific::toDouble() const {
  if (isZero()) return 0.0;
  std::string s;
  if (sign() < 0) s += '-';
  s += coefficientDigits();
  s += 'e';
  s += std::to_string(exp_);
  // Exponents past what strtod takes in are out of any double's range.
  if (exp_ > 100000) return sign() < 0 ? -HUGE_VAL : HUGE_VAL;
  if (exp_ < -100000) return sign() < 0 ? -0.0 : 0.0;
  return std::strtod(s.c_str(), nullptr);
}

std::strong_ordering operator<=>(const Scientific& a, const Scientific& b) {
  int sa = a.sign(), sb = b.sign();
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  // Same sign: compare magnitudes, then flip for negatives.
  std::strong_ordering mag = std::strong_ordering::equal;
  if (!a.big_ && !b.big_) {
    std::uint64_t ca = absU64(a.small_), cb = absU64(b.small_);
    // Digit count plus exponent is the order of magnitude; 128 bits keep the sum from overflowing
    // near the ends of the exponent's range.
    I128 ma = static_cast<I128>(digitsU64(ca)) + a.exp_;
    I128 mb = static_cast<I128>(digitsU64(cb)) + b.exp_;
    if (ma != mb) {
      mag = ma <=> mb;
    } else {
      // Same order of magnitude: align the coefficients (the shift is under 20 digits).
      U128 xa = ca, xb = cb;
      // At most one of the two loops runs. For 12 * 10^1 against 125 * 10^0 both magnitudes are 3,
      // so 12 becomes 120 and compares below 125.
      for (std::int64_t k = a.exp_; k > b.exp_; --k) xa *= 10;
      for (std::int64_t k = b.exp_; k > a.exp_; --k) xb *= 10;
      mag = xa < xb   ? std::strong_ordering::less
            : xa > xb ? std::strong_ordering::greater
                      : std::strong_ordering::equal;
    }
  } else {
    std::string da = a.coefficientDigits(), db = b.coefficientDigits();
    I128 ma = static_cast<I128>(da.size()) + a.exp_;
    I128 mb = static_cast<I128>(db.size()) + b.exp_;
    if (ma != mb) {
      mag = ma <=> mb;
    } else {
      // Equal magnitude: the digit strings compare as decimal fractions.
      std::size_t n = std::max(da.size(), db.size());
      // As fractions "12" and "125" are 0.12 and 0.125, so the shorter is padded to "120" and
      // memcmp orders them digit by digit.
      da.resize(n, '0');
      db.resize(n, '0');
      int c = std::memcmp(da.data(), db.data(), n);
      mag = c <=> 0;
    }
  }
  // 0 <=> mag swaps less and greater: of two negative numbers the one with the larger magnitude is
  // smaller.
  return sa > 0 ? mag : 0 <=> mag;
}

bool operator==(const Scientific& a, const Scientific& b) {
  if (a.exp_ != b.exp_) return false;
  if (!a.big_ && !b.big_) return a.small_ == b.small_;
  if (a.big_ && b.big_) return *a.big_ == *b.big_;
  return false;  // normalised: a big coefficient never equals a small one
}

void Scientific::formatExponent(std::string& out) const {
  if (isZero()) {
    out += "0.0e0";
    return;
  }
  if (sign() < 0) out += '-';
  std::string d = coefficientDigits();
  out += d[0];
  out += '.';
  if (d.size() == 1)
    out += '0';
  else
    out.append(d, 1, std::string::npos);
  out += 'e';
  // One digit stands before the point, so 12345 * 10^-3 gives e = -3 + 5 - 1 = 1 and prints as
  // 1.2345e1.
  I128 e = static_cast<I128>(exp_) + static_cast<I128>(d.size()) - 1;
  if (e < 0) {
    out += '-';
    e = -e;
  }
  char buf[48];
  int n = 0;
  // Digits come out lowest first and are copied back to front. The test comes last so that an
  // exponent of 0 still prints one digit.
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(e % 10));
    e /= 10;
  } while (e > 0);
  while (n > 0) out += buf[--n];
}

void Scientific::formatFixed(std::string& out) const {
  if (isZero()) {
    out += "0.0";
    return;
  }
  if (sign() < 0) out += '-';
  std::string d = coefficientDigits();
  if (exp_ >= 0) {
    out += d;
    out.append(static_cast<std::size_t>(exp_), '0');
    out += ".0";
    return;
  }
  std::uint64_t k = 0 - static_cast<std::uint64_t>(exp_);  // digits after the point
  // With k = 3, "12345" is cut into 12.345, while "5" needs two zeros first and becomes 0.005.
  if (d.size() > k) {
    out.append(d, 0, d.size() - k);
    out += '.';
    out.append(d, d.size() - k, std::string::npos);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(k - d.size()), '0');
    out += d;
  }
}

std::string Scientific::toExponentString() const {
  std::string s;
  formatExponent(s);
  return s;
}

std::string Scientific::toFixedString() const {
  std::string s;
  formatFixed(s);
  return s;
}

void Show<Scientific>::showsPrec(int d, const Scientific& x, std::string& out) {
  showParen(d > 6 && x.sign() < 0, out, [&] {
    I128 m = static_cast<I128>(x.coefficientDigits().size()) + x.base10Exponent();
    // m is the number of digits before the point, so sizes from 0.1 up to but not including 10^7
    // are printed in fixed form.
    if (x.isZero() || (m >= 0 && m <= 7))
      x.formatFixed(out);
    else
      x.formatExponent(out);
  });
}

}  // namespace platform
