// Test helpers: structural descriptions of documents and streams.
#pragma once

#include <System/Console/ANSI/Codes.hpp>
#include <Text/PrettyPrint/ANSI/Quillon.hpp>

#include "platform/utf8.hpp"

#include <string>

namespace quillon_test {

using namespace Text::PrettyPrint::ANSI::Quillon;
using System::Console::ANSI::Types::Reset;

// Recurses through d and writes one term per node, so a test can compare structure instead of
// rendered text. Column, Columns and Nesting hold functions, which have no structure until they
// are called with a value, so just the name is written.
inline std::string describe(const Doc& d) {
  const DocNode& n = d.node();
  switch (n.kind) {
    case DocKind::Fail: return "Fail";
    case DocKind::Empty: return "Empty";
    case DocKind::Char: return "Char " + platform::utf8Encode(n.ch());
    // The number is the length stored in the node, not the size of the string, so a test sees when
    // the two differ.
    case DocKind::Text: return "Text " + std::to_string(n.length()) + " \"" + n.text() + "\"";
    case DocKind::Line: return "Line";
    case DocKind::FlatAlt: return "FlatAlt(" + describe(n.first()) + "," + describe(n.second()) + ")";
    case DocKind::Cat: return "Cat(" + describe(n.first()) + "," + describe(n.second()) + ")";
    case DocKind::Nest: return "Nest " + std::to_string(n.indent()) + "(" + describe(n.first()) + ")";
    case DocKind::Union: return "Union(" + describe(n.first()) + "," + describe(n.second()) + ")";
    case DocKind::Column: return "Column";
    case DocKind::Columns: return "Columns";
    case DocKind::Nesting: return "Nesting";
    case DocKind::Color:
      return std::string("Color ") + (n.layer() == ConsoleLayer::Foreground ? "Fg " : "Bg ") +
             (n.colourIntensity() == ColorIntensity::Vivid ? "Vivid " : "Dull ") +
             std::to_string(static_cast<int>(n.colour())) + "(" + describe(n.first()) + ")";
    case DocKind::Intensify:
      return "Intensify " + std::to_string(static_cast<int>(n.intensity())) + "(" + describe(n.first()) + ")";
    case DocKind::Italicize:
      return std::string("Italicize ") + (n.italics() ? "True" : "False") + "(" + describe(n.first()) + ")";
    case DocKind::Underline:
      return "Underline " + std::to_string(static_cast<int>(n.underlining())) + "(" + describe(n.first()) + ")";
    case DocKind::RestoreFormat: return "RestoreFormat";
  }
  return "?";
}

// Joins the parameters of one SGR with semicolons, while describe puts commas between several
// SGRs: 0,91 stands for two commands.
inline std::string describeSgr(const SGR& s) {
  using namespace System::Console::ANSI::Codes;
  std::string out;
  for (auto p : sgrToCode(s)) out += (out.empty() ? "" : ";") + std::to_string(p);
  return out;
}

// "SText 1 a|SChar  |SLine 0|SSGR 0,91|SEmpty"
inline std::string describe(const SimpleDoc& s, std::size_t limit = 1000) {
  std::string out;
  SimpleDoc cur = s;
  // Prints at most limit elements, then three dots if no end was met. The element after the last
  // printed one is not asked for its node, so a limit of 1 computes nothing further.
  for (std::size_t i = 0; i < limit; ++i) {
    const SNode& n = cur.node();
    if (!out.empty()) out += "|";
    switch (n.kind) {
      case SimpleDocKind::SFail: return out + "SFail";
      case SimpleDocKind::SEmpty: return out + "SEmpty";
      case SimpleDocKind::SChar: out += "SChar " + platform::utf8Encode(n.ch); break;
      case SimpleDocKind::SText: out += "SText " + std::to_string(n.length) + " " + n.text(); break;
      case SimpleDocKind::SLine: out += "SLine " + std::to_string(n.length); break;
      case SimpleDocKind::SSGR: {
        out += "SSGR ";
        for (std::size_t j = 0; j < n.sgrs.size(); ++j) out += (j ? "," : "") + describeSgr(n.sgrs[j]);
        break;
      }
    }
    // Copied out first because n refers into the node that cur may be keeping alive; cur must not
    // be overwritten while its source is still being read.
    SimpleDoc next = n.rest;
    cur = next;
  }
  return out + "...";
}

// Takes the width before the ribbon, the reverse of renderPretty. Both are numbers that convert
// silently, so a swapped call would still compile. The defaults give a ribbon of 32 columns.
inline std::string render(const Doc& d, platform::Int w = 80, float ribbon = 0.4f) {
  return displayS(renderPretty(ribbon, w, d));
}
inline std::string renderS(const Doc& d, platform::Int w = 80, float ribbon = 0.4f) {
  return displayS(renderSmart(ribbon, w, d));
}

}  // namespace quillon_test
