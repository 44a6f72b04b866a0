// UTF-8 encoding and decoding of single code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/types.hpp"

namespace platform {

// Appends the UTF-8 form of c (surrogates and values past U+10FFFF become U+FFFD).
void utf8Append(Char c, std::string& out);
std::string utf8Encode(Char c);
std::string utf8Encode(const std::u32string& s);

// Decodes one well-formed code point at the start of s into c and returns its length in
// bytes, or 0 when s does not start with one (empty, truncated, overlong, surrogate, ...).
std::size_t utf8DecodeOne(std::string_view s, Char& c);

// Number of code points in a UTF-8 string (each invalid byte counts as one).
std::size_t utf8Length(std::string_view s);

// Decodes a whole string; invalid bytes become U+FFFD.
std::u32string utf8DecodeLenient(std::string_view s);

}  // namespace platform
