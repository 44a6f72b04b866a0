// Terminal control sequences as strings: cursor movement, erasing, scrolling, screen buffers,
// cursor visibility, reports, titles, hyperlinks and select graphic rendition (SGR).
#pragma once

#include <System/Console/ANSI/Types.hpp>

#include <string>
#include <utility>
#include <vector>

#include "platform/types.hpp"

namespace System::Console::ANSI::Codes {

using platform::Int;
using platform::String;
using namespace System::Console::ANSI::Types;

// ESC "[" params (joined by ";") final.
String csi(const std::vector<Int>& params, const String& final);
// ESC "]" prefix ";" command ESC "\".
String osc(const String& prefix, const String& command);

// Relative moves by n cells or lines: CSI n A/B/C/D, and E/F to the start of a line n lines down or
// up (n = 0: to the start of the current line). The moves by cells give "" for n = 0.
String cursorUpCode(Int n);
String cursorDownCode(Int n);
String cursorForwardCode(Int n);
String cursorBackwardCode(Int n);
String cursorDownLineCode(Int n);
String cursorUpLineCode(Int n);
// Positions are counted from 0; the sequence carries the position plus one, written in full even
// for the largest Int (9223372036854775808).
String setCursorColumnCode(Int column);
String setCursorPositionCode(Int row, Int column);
// Scroll by n lines ("" for n = 0).
String scrollPageUpCode(Int n);
String scrollPageDownCode(Int n);
// OSC 10 (foreground) or 11 (background) with "?": asks the terminal for the layer's colour.
const String& reportLayerColorCode(ConsoleLayer layer);
// Drops the characters that are not printable.
String setTitleCode(const String& title);
// OSC 8 with the parameters (key=value, joined by ":") and the uri, then the link text, then the
// closing OSC 8. Nothing is escaped.
String hyperlinkWithParamsCode(const std::vector<std::pair<String, String>>& params, const String& uri,
                               const String& linkText);
// Without parameters, or with the single parameter id=linkId.
String hyperlinkCode(const String& uri, const String& linkText);
String hyperlinkWithIdCode(const String& linkId, const String& uri, const String& linkText);

// Constant sequences, built once on first use.
const String& saveCursorCode();
const String& restoreCursorCode();
const String& reportCursorPositionCode();
const String& clearFromCursorToScreenEndCode();
const String& clearFromCursorToScreenBeginningCode();
const String& clearScreenCode();
const String& clearFromCursorToLineEndCode();
const String& clearFromCursorToLineBeginningCode();
const String& clearLineCode();
const String& useAlternateScreenBufferCode();
const String& useNormalScreenBufferCode();
const String& hideCursorCode();
const String& showCursorCode();

// SGR parameters.
// colorToCode: the colour's number (0 for Black to 7 for White); sgrToCode: the parameters of one
// SGR (true colours gamma-encoded to 8-bit sRGB); sgrListToCode: those of every SGR in order (an
// empty list gives no parameters).
Int colorToCode(Color c);
std::vector<Int> sgrToCode(const SGR& sgr);
std::vector<Int> sgrListToCode(const std::vector<SGR>& sgrs);
// "m", the final character of every SGR sequence.
const String& sgrFinal();
// ESC "[" the parameters of the list joined by ";" "m".
String setSGRCode(const std::vector<SGR>& sgrs);

}  // namespace System::Console::ANSI::Codes
