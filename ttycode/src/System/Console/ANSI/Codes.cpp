/*
 * Builds terminal escape sequences as strings and writes nothing itself. Numeric parameters are
 * framed by csi and text commands by osc, while cursor positions, titles and hyperlinks are
 * assembled piece by piece. Fixed sequences are function-local statics, built on the first call
 * and returned by reference, so they can be used while other globals are still being initialised.
 * Styles take a path of their own: each SGR value becomes a list of numbers, the lists are joined
 * in order, and setSGRCode frames the result as one sequence.
 */
#include "System/Console/ANSI/Codes.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>

#include "platform/utf8.hpp"

namespace System::Console::ANSI::Codes {

namespace {

const String& esc() {
  static const String s(1, '\x1b');
  return s;
}
// The string terminator, ESC and a backslash, which closes each OSC sequence built here.
const String& st() {
  static const String s = esc() + "\\";
  return s;
}

void appendInt(Int v, String& out) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
  // room. It adds no NUL; r.ptr marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The decimal text of v + 1, computed without overflow: the largest Int gives 2^63.
void appendSuccessor(Int v, String& out) {
  char buf[24];
  std::to_chars_result r;
  // For -1 the cast gives the largest unsigned value and adding 1 wraps to 0, so the text is "0".
  if (v >= -1) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(v) + 1);
  } else {
    buf[0] = '-';
    // Negating as unsigned is defined even for the smallest Int. For v = -5 the magnitude is 5 - 1
    // = 4, giving "-4".
    r = std::to_chars(buf + 1, buf + sizeof buf, -static_cast<std::uint64_t>(v) - 1);
  }
  out.append(buf, r.ptr);
}

// A relative move or scroll: nothing for a count of 0.
String relative(Int n, const char* final) {
  // Terminals read a parameter of 0 as 1 in these sequences, so sending it would still move by
  // one.
  if (n == 0) return String();
  return csi({n}, final);
}

const String& lineStartCode() {
  static const String s = csi({1}, "G");
  return s;
}

// Printable: not a control, format, surrogate, private-use or unassigned character, nor a line
// or paragraph separator.
bool isPrint(platform::Char c) {
  // The decision rests on the Unicode general category, so spaces and combining marks count as
  // printable.
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return false;
    default: return true;
  }
}

std::vector<Int> trueColorComponents(const Colour& c) {
  RGB<std::uint8_t> v = toSRGB24(c);
  return {Int{v.channelRed}, Int{v.channelGreen}, Int{v.channelBlue}};
}

// 38 and 48 open an extended colour; the caller must follow them with 2 and three components, or
// with 5 and a palette index.
Int layerBase(ConsoleLayer layer) { return layer == ConsoleLayer::Foreground ? 38 : 48; }

}  // namespace

// Joins the parameters with semicolons: {1, 31} with "m" gives ESC[1;31m. An empty list puts the
// final text right after the bracket, which is how private modes such as "?25l" are passed.
String csi(const std::vector<Int>& params, const String& final) {
  String out = esc();
  out += '[';
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i != 0) out += ';';
    appendInt(params[i], out);
  }
  out += final;
  return out;
}

String osc(const String& prefix, const String& command) {
  String out = esc();
  out += ']';
  out += prefix;
  out += ';';
  out += command;
  out += st();
  return out;
}

String cursorUpCode(Int n) { return relative(n, "A"); }
String cursorDownCode(Int n) { return relative(n, "B"); }
String cursorForwardCode(Int n) { return relative(n, "C"); }
String cursorBackwardCode(Int n) { return relative(n, "D"); }
// The E and F sequences also go to the first column, so a count of 0 keeps that effect by moving
// to the start of the current line.
String cursorDownLineCode(Int n) { return n == 0 ? lineStartCode() : csi({n}, "E"); }
String cursorUpLineCode(Int n) { return n == 0 ? lineStartCode() : csi({n}, "F"); }
String setCursorColumnCode(Int column) {
  String out = esc() + "[";
  appendSuccessor(column, out);
  out += 'G';
  return out;
}
// Positions count from 0 here and from 1 in the terminal: (0, 0) gives ESC[1;1H.
String setCursorPositionCode(Int row, Int column) {
  String out = esc() + "[";
  appendSuccessor(row, out);
  out += ';';
  appendSuccessor(column, out);
  out += 'H';
  return out;
}
String scrollPageUpCode(Int n) { return relative(n, "S"); }
String scrollPageDownCode(Int n) { return relative(n, "T"); }

// A question mark in place of a colour asks the terminal to report its current one, for the
// foreground (10) or background (11).
const String& reportLayerColorCode(ConsoleLayer layer) {
  static const String fg = esc() + "]10;?" + st();
  static const String bg = esc() + "]11;?" + st();
  return layer == ConsoleLayer::Foreground ? fg : bg;
}

// Drops unprintable characters, since an ESC or BEL inside the title would end the sequence early:
// "a", BEL, "b" becomes "ab".
String setTitleCode(const String& title) {
  String out = esc() + "]0;";
  std::string_view rest(title);
  while (!rest.empty()) {
    platform::Char c;
    std::size_t len = platform::utf8DecodeOne(rest, c);
    if (len == 0) {
      // A byte that is not UTF-8 is not a printable character.
      rest.remove_prefix(1);
      // c holds no decoded character here, so the printable test must be skipped.
      continue;
    }
    if (isPrint(c)) out.append(rest.substr(0, len));
    rest.remove_prefix(len);
  }
  out += st();
  return out;
}

String hyperlinkWithParamsCode(const std::vector<std::pair<String, String>>& params, const String& uri,
                               const String& linkText) {
  String out = esc() + "]8;";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i != 0) out += ':';
    out += params[i].first;
    out += '=';
    out += params[i].second;
  }
  // Needed even without parameters, because the URI is the field after the second semicolon:
  // ESC]8;;uri.
  out += ';';
  out += uri;
  out += st();
  out += linkText;
  // A second OSC 8 with empty parameters and URI ends the link, so that later text is not part of
  // it.
  out += esc();
  out += "]8;;";
  out += st();
  return out;
}

String hyperlinkCode(const String& uri, const String& linkText) { return hyperlinkWithParamsCode({}, uri, linkText); }

// Terminals treat pieces of text with the same id and URI as one link, for example when it is
// split across lines.
String hyperlinkWithIdCode(const String& linkId, const String& uri, const String& linkText) {
  return hyperlinkWithParamsCode({{"id", linkId}}, uri, linkText);
}

// Commas in expr must lie within parentheses, as in csi({0}, "J"), or the preprocessor would split
// the argument.
#define TTY_CONSTANT(name, expr)  \
  const String& name() {          \
    static const String s = expr; \
    return s;                     \
  }
TTY_CONSTANT(saveCursorCode, esc() + "7")
TTY_CONSTANT(restoreCursorCode, esc() + "8")
TTY_CONSTANT(reportCursorPositionCode, csi({}, "6n"))
TTY_CONSTANT(clearFromCursorToScreenEndCode, csi({0}, "J"))
TTY_CONSTANT(clearFromCursorToScreenBeginningCode, csi({1}, "J"))
TTY_CONSTANT(clearScreenCode, csi({2}, "J"))
TTY_CONSTANT(clearFromCursorToLineEndCode, csi({0}, "K"))
TTY_CONSTANT(clearFromCursorToLineBeginningCode, csi({1}, "K"))
TTY_CONSTANT(clearLineCode, csi({2}, "K"))
TTY_CONSTANT(useAlternateScreenBufferCode, csi({}, "?1049h"))
TTY_CONSTANT(useNormalScreenBufferCode, csi({}, "?1049l"))
TTY_CONSTANT(hideCursorCode, csi({}, "?25l"))
TTY_CONSTANT(showCursorCode, csi({}, "?25h"))
TTY_CONSTANT(sgrFinal, "m")
#undef TTY_CONSTANT

Int colorToCode(Color c) { return static_cast<Int>(c); }

// Each alternative of the variant has its own overload, so adding one to SGR without extending
// Visit fails to compile. The result is a list because extended colours need several parameters.
std::vector<Int> sgrToCode(const SGR& sgr) {
  struct Visit {
    std::vector<Int> operator()(const Reset&) const { return {0}; }
    std::vector<Int> operator()(const SetConsoleIntensity& s) const {
      switch (s.intensity) {
        case ConsoleIntensity::BoldIntensity: return {1};
        case ConsoleIntensity::DimIntensity: return {2};
        case ConsoleIntensity::NormalIntensity: break;
      }
      // 22 switches off both bold and dim.
      return {22};
    }
    std::vector<Int> operator()(const SetItalicized& s) const { return {s.on ? 3 : 23}; }
    std::vector<Int> operator()(const SetUnderlining& s) const {
      switch (s.underlining) {
        case Underlining::SingleUnderline: return {4};
        case Underlining::TwinUnderline: return {21};
        case Underlining::NoUnderline: break;
      }
      return {24};
    }
    std::vector<Int> operator()(const SetBlinkRate& s) const {
      switch (s.blinkRate) {
        case BlinkRate::BlinkSlow: return {5};
        case BlinkRate::BlinkFast: return {6};
        case BlinkRate::BlinkOff: break;
      }
      return {25};
    }
    std::vector<Int> operator()(const SetVisibility& s) const { return {s.visible ? 28 : 8}; }
    std::vector<Int> operator()(const SetSwapColors& s) const { return {s.swapped ? 7 : 27}; }
    std::vector<Int> operator()(const SetColor& s) const {
      // The base depends on layer and intensity, and the colour's code is added: a vivid
      // background with code 1 gives 100 + 1 = 101.
      Int base = s.layer == ConsoleLayer::Foreground ? (s.intensity == ColorIntensity::Dull ? 30 : 90)
                                                     : (s.intensity == ColorIntensity::Dull ? 40 : 100);
      return {base + colorToCode(s.color)};
    }
    std::vector<Int> operator()(const SetTrueColor& s) const {
      std::vector<Int> out{layerBase(s.layer), 2};
      std::vector<Int> rgb = trueColorComponents(s.color);
      out.insert(out.end(), rgb.begin(), rgb.end());
      return out;
    }
    std::vector<Int> operator()(const SetPaletteIndex& s) const { return {layerBase(s.layer), 5, Int{s.index}}; }
    std::vector<Int> operator()(const SetDefaultLayerColor& s) const {
      return {s.layer == ConsoleLayer::Foreground ? 39 : 49};
    }
  };
  return std::visit(Visit{}, sgr);
}

// Order matters, as the terminal applies parameters from left to right: a Reset cancels what
// stands before it, and a later colour replaces an earlier one for the same layer.
std::vector<Int> sgrListToCode(const std::vector<SGR>& sgrs) {
  std::vector<Int> out;
  for (const SGR& s : sgrs) {
    std::vector<Int> p = sgrToCode(s);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// An empty list gives ESC[m, which terminals take as a reset.
String setSGRCode(const std::vector<SGR>& sgrs) { return csi(sgrListToCode(sgrs), sgrFinal()); }

}  // namespace System::Console::ANSI::Codes
