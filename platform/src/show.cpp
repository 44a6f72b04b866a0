/*
 * Appends the text form of numbers, characters and strings to out. Negative numbers get
 * parentheses when the precedence d is above 6, so -5 gives "-5" at 6 and "(-5)" at 7. showDouble
 * and showFloat share showReal, and the character and string functions share escapeChar, which
 * keeps the two kinds of literal alike but for the quote.
 */
#include "platform/show.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/integer.hpp"
#include "platform/utf8.hpp"

namespace platform {

void showInt(int d, std::int64_t v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  bool paren = v < 0 && d > 6;
  if (paren) out += '(';
  out.append(buf, r.ptr);
  if (paren) out += ')';
}

void showUInt(int, std::uint64_t v, std::string& out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void showInteger(int d, const Integer& v, std::string& out) {
  bool paren = sgn(v) < 0 && d > 6;
  if (paren) out += '(';
  out += v.get_str(10);
  if (paren) out += ')';
}

namespace {

// Shortest digits that read back exactly, in the form: fixed for 0.1 <= |x| < 10^7 (and zero),
// otherwise d.ddde<exp>; always with a decimal point.
template <class F>
void showReal(int d, F x, std::string& out) {
  // signbit also catches negative zero, which prints as -0.0; the sign of a NaN is ignored.
  bool neg = std::signbit(x) && !std::isnan(x);
  bool paren = neg && d > 6;
  if (paren) out += '(';
  if (std::isnan(x)) {
    out += "NaN";
  } else if (std::isinf(x)) {
    out += neg ? "-Infinity" : "Infinity";
  } else {
    if (neg) out += '-';
    F a = std::fabs(x);
    std::string digits;
    int e = 0;  // a = 0.digits * 10^e
    if (a == 0) {
      digits = "0";
      e = 0;
    } else {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
      const char* p = buf;
      const char* ePos = static_cast<const char*>(std::memchr(buf, 'e', r.ptr - buf));
      for (; p < ePos; ++p)
        if (*p != '.') digits += *p;
      int exp10 = 0;
      // from_chars takes a minus sign but not a plus, so a plus is stepped over.
      std::from_chars(ePos + 1 + (ePos[1] == '+'), r.ptr, exp10);
      // The point moves one place to the left of the first digit: 1234.5 is written as 1.2345e+03,
      // giving digits "12345" and e = 4.
      e = exp10 + 1;
      while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    }
    // 0.05 has e = -1 and prints as 5.0e-2.
    if (e < 0 || e > 7) {
      out += digits[0];
      out += '.';
      if (digits.size() == 1)
        out += '0';
      else
        out.append(digits, 1);
      out += 'e';
      out += std::to_string(e - 1);
    } else if (e == 0) {
      out += "0.";
      out += digits;
    } else {
      std::string ds = digits;
      // Zeros fill up to the point: 100 has digits "1" and e = 3, so it becomes "100" and prints
      // as 100.0.
      if (static_cast<int>(ds.size()) < e) ds.append(e - ds.size(), '0');
      out.append(ds, 0, e);
      out += '.';
      if (static_cast<int>(ds.size()) == e)
        out += '0';
      else
        out.append(ds, e);
    }
  }
  if (paren) out += ')';
}

void escapeChar(Char c, char quote, std::string& out) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  // Only the quote that surrounds the literal is escaped, so a single quote in a string stays as
  // it is.
  if (c == static_cast<Char>(quote)) {
    out += '\\';
    out += quote;
  } else if (c < 0x20 || c == 0x7f) {
    static const char hex[] = "0123456789abcdef";
    // Two digits are written even for small values, so a hexadecimal digit that follows can't be
    // taken as part of the escape.
    out += "\\x";
    out += hex[(c >> 4) & 0xf];
    out += hex[c & 0xf];
  } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    // No UTF-8 form: eight hexadecimal digits, which read back as the same value.
    static const char hex[] = "0123456789abcdef";
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xf];
  } else {
    utf8Append(c, out);
  }
}

}  // namespace

void showDouble(int d, double v, std::string& out) { showReal(d, v, out); }
void showFloat(int d, float v, std::string& out) { showReal(d, v, out); }

void showChar(Char c, std::string& out) {
  out += '\'';
  escapeChar(c, '\'', out);
  out += '\'';
}

void showStringLiteral(std::string_view s, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    Char c;
    std::size_t n = utf8DecodeOne(s.substr(i), c);
    // A byte that starts no valid UTF-8 character is written alone as \xHH and decoding resumes at
    // the next byte, so no byte is lost.
    if (n == 0) {
      static const char hex[] = "0123456789abcdef";
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xf];
      ++i;
    } else {
      escapeChar(c, '"', out);
      i += n;
    }
  }
  out += '"';
}

void showCharsLiteral(const std::u32string& s, std::string& out) {
  out += '"';
  for (Char c : s) escapeChar(c, '"', out);
  out += '"';
}

}  // namespace platform
