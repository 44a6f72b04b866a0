/*
 * Converts between code points and UTF-8. Encoding substitutes U+FFFD for values that have no
 * encoding, so it cannot fail. Decoding rests on utf8DecodeOne, which rejects ill-formed input
 * with 0; the callers here then move on by one byte.
 */
#include "platform/utf8.hpp"

namespace platform {

void utf8Append(Char c, std::string& out) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte takes the high bits and each continuation byte six more: U+00E9 becomes C3 A9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8Encode(Char c) {
  std::string s;
  utf8Append(c, s);
  return s;
}

std::string utf8Encode(const std::u32string& s) {
  std::string out;
  // A lower bound, one byte per character; other than ASCII, the string may grow further.
  out.reserve(s.size());
  for (Char c : s) utf8Append(c, out);
  return out;
}

// c is meaningful only when the result is not 0, since a rejected sequence may already have
// changed it.
std::size_t utf8DecodeOne(std::string_view s, Char& c) {
  if (s.empty()) return 0;
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = b(0);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  std::size_t n;
  Char min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // min rejects overlong forms: C0 80 decodes to 0, below 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0, i = 0;
  Char c;
  while (i < s.size()) {
    std::size_t k = utf8DecodeOne(s.substr(i), c);
    // Counts a rejected byte as one character, matching the length of utf8DecodeLenient's result.
    i += k ? k : 1;
    ++n;
  }
  return n;
}

std::u32string utf8DecodeLenient(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    Char c;
    std::size_t k = utf8DecodeOne(s.substr(i), c);
    if (k == 0) {
      out += U'\uFFFD';
      ++i;
    } else {
      out += c;
      i += k;
    }
  }
  return out;
}

}  // namespace platform
