/*
 * Extracts the type name from a compiler's function signature and rewrites it so that different
 * compilers and library settings give the same short spelling. tidy cuts out the text bound to T
 * and then runs the rewriting helpers over it in a fixed order, since later patterns match only
 * what earlier steps have produced.
 */
#include "platform/type_name.hpp"

#include <cctype>
#include <initializer_list>
#include <utility>

namespace platform::detail::type_name {

namespace {
// The search resumes behind the inserted text, so a replacement is not itself rewritten. from must
// not be empty, or the search would keep matching.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Drops the template arguments ", <prefix><...>" (a default the compiler may spell out).
void dropArgument(std::string& s, std::string_view prefix) {
  // The pattern includes the opening bracket, which is why the depth below starts at 1. In
  // "std::vector<int, std::allocator<int>>" the erased part is ", std::allocator<int>", leaving
  // "std::vector<int>".
  std::string pattern = ", " + std::string(prefix) + "<";
  // After an erase the search goes on at the same position, where the next argument now begins.
  for (std::size_t at = s.find(pattern); at != std::string::npos; at = s.find(pattern, at)) {
    std::size_t i = at + pattern.size();
    for (int depth = 1; i < s.size() && depth > 0; ++i) depth += s[i] == '<' ? 1 : s[i] == '>' ? -1 : 0;
    s.erase(at, i - at);
  }
}

// Clang spells some built-in types and the anonymous namespace differently from GCC: one
// spelling, GCC's, whichever compiler built the caller.
void gccSpellings(std::string& s) {
  static const std::pair<std::string_view, std::string_view> words[] = {
      {"short", "short int"},         {"unsigned short", "short unsigned int"},
      {"long", "long int"},           {"unsigned long", "long unsigned int"},
      {"long long", "long long int"}, {"unsigned long long", "long long unsigned int"},
  };
  auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  auto isTypeWord = [](std::string_view w) {
    return w == "unsigned" || w == "signed" || w == "short" || w == "long" || w == "int" || w == "char" ||
           w == "double";
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Words are examined only at their start, and one that follows ':' is copied unchanged, as
    // part of a qualified name.
    if (!isWordChar(s[i]) || (i > 0 && (isWordChar(s[i - 1]) || s[i - 1] == ':'))) {
      out += s[i++];
      continue;
    }
    // A run of built-in type words separated by single spaces.
    std::size_t end = i, next = i;
    while (true) {
      std::size_t j = next;
      while (j < s.size() && isWordChar(s[j])) ++j;
      if (j == next || !isTypeWord(std::string_view(s).substr(next, j - next))) break;
      // end moves only past accepted type words: in "char const" the run is "char", and " const"
      // is copied later.
      end = j;
      if (j + 1 < s.size() && s[j] == ' ' && isWordChar(s[j + 1])) {
        next = j + 1;
      } else {
        break;
      }
    }
    if (end == i) {  // an identifier that is no built-in type
      while (i < s.size() && isWordChar(s[i])) out += s[i++];
      continue;
    }
    std::string_view run = std::string_view(s).substr(i, end - i);
    // The whole run is compared, so "unsigned long" becomes "long unsigned int", while "long
    // double" matches no entry and stays. No replacement equals a left-hand entry, so going on
    // after a match changes nothing.
    for (const auto& [clang, gcc] : words) {
      if (run == clang) run = gcc;
    }
    out += run;
    i = end;
  }
  replaceAll(out, "(anonymous namespace)", "{anonymous}");
  s = std::move(out);
}
}  // namespace

std::string tidy(std::string_view signature) {
  // Takes what lies between the first "T = " and the last ']': "[with T = int]" gives "int". A
  // signature without these marks is returned whole.
  std::size_t start = signature.find("T = ");
  std::size_t end = signature.rfind(']');
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
    return std::string(signature);
  }
  std::string name(signature.substr(start + 4, end - start - 4));
  static const std::pair<std::string_view, std::string_view> spellings[] = {
      {"std::basic_string<char>", "std::string"},
      {"std::basic_string<char32_t>", "std::u32string"},
      {"std::basic_string_view<char>", "std::string_view"},
      {"__gmp_expr<__mpz_struct [1], __mpz_struct [1]>", "platform::Integer"},
      {"__gmp_expr<mpz_t, mpz_t>", "platform::Integer"},
      {" >", ">"},
  };
  // Comes first because the patterns below are written with plain "std::". Default arguments go
  // before the final spellings, whose entries name the templates without them.
  replaceAll(name, "std::__cxx11::", "std::");
  gccSpellings(name);
  for (std::string_view d :
       {"std::char_traits", "std::allocator", "std::less", "std::hash", "std::equal_to", "std::default_delete"}) {
    dropArgument(name, d);
  }
  for (const auto& [from, to] : spellings) replaceAll(name, from, to);
  return name;
}

}  // namespace platform::detail::type_name
