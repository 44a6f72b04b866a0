// Writing control sequences to handles, reading terminal reports from standard input,
// querying the cursor position and layer colours, support tests and the terminal size.
#pragma once

#include <System/Console/ANSI/Codes.hpp>
#include <System/Console/ANSI/Types.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/handle.hpp"
#include "platform/parser.hpp"
#include "platform/types.hpp"

namespace System::Console::ANSI::Unix {

using platform::Handle;
using platform::Int;
using platform::Maybe;
using platform::String;
using namespace System::Console::ANSI::Types;

// Each hX writes the matching xCode sequence to the handle, without a newline and without
// flushing; X does the same on standard output.
void hCursorUp(const Handle& h, Int n);
void hCursorDown(const Handle& h, Int n);
void hCursorForward(const Handle& h, Int n);
void hCursorBackward(const Handle& h, Int n);
void hCursorDownLine(const Handle& h, Int n);
void hCursorUpLine(const Handle& h, Int n);
void hSetCursorColumn(const Handle& h, Int column);
void hSetCursorPosition(const Handle& h, Int row, Int column);
void hSaveCursor(const Handle& h);
void hRestoreCursor(const Handle& h);
void hReportCursorPosition(const Handle& h);
void hClearFromCursorToScreenEnd(const Handle& h);
void hClearFromCursorToScreenBeginning(const Handle& h);
void hClearScreen(const Handle& h);
void hClearFromCursorToLineEnd(const Handle& h);
void hClearFromCursorToLineBeginning(const Handle& h);
void hClearLine(const Handle& h);
void hScrollPageUp(const Handle& h, Int n);
void hScrollPageDown(const Handle& h, Int n);
void hUseAlternateScreenBuffer(const Handle& h);
void hUseNormalScreenBuffer(const Handle& h);
void hReportLayerColor(const Handle& h, ConsoleLayer layer);
void hSetSGR(const Handle& h, const std::vector<SGR>& sgrs);
void hHideCursor(const Handle& h);
void hShowCursor(const Handle& h);
void hHyperlinkWithParams(const Handle& h, const std::vector<std::pair<String, String>>& params, const String& uri,
                          const String& linkText);
void hHyperlink(const Handle& h, const String& uri, const String& linkText);
void hHyperlinkWithId(const Handle& h, const String& linkId, const String& uri, const String& linkText);
void hSetTitle(const Handle& h, const String& title);

// The same actions on standard output (platform::stdoutHandle()). Like every write to a handle,
// they raise platform::IOError when the handle is closed or the write fails.
void cursorUp(Int n);
void cursorDown(Int n);
void cursorForward(Int n);
void cursorBackward(Int n);
void cursorDownLine(Int n);
void cursorUpLine(Int n);
void setCursorColumn(Int column);
void setCursorPosition(Int row, Int column);
void saveCursor();
void restoreCursor();
void reportCursorPosition();
void clearFromCursorToScreenEnd();
void clearFromCursorToScreenBeginning();
void clearScreen();
void clearFromCursorToLineEnd();
void clearFromCursorToLineBeginning();
void clearLine();
void scrollPageUp(Int n);
void scrollPageDown(Int n);
void useAlternateScreenBuffer();
void useNormalScreenBuffer();
void reportLayerColor(ConsoleLayer layer);
void setSGR(const std::vector<SGR>& sgrs);
void hideCursor();
void showCursor();
void hyperlinkWithParams(const std::vector<std::pair<String, String>>& params, const String& uri,
                         const String& linkText);
void hyperlink(const String& uri, const String& linkText);
void hyperlinkWithId(const String& linkId, const String& uri, const String& linkText);
void setTitle(const String& title);

// Reads one reply from standard input within half a second: the start sequence (stopping at
// the first character that differs), then characters up to one of the terminators. Gives the
// characters read, or "" when the time runs out. An empty terminator list is a fatal error.
String getReport(const String& start, const std::vector<String>& terminators);
// Drops the input already waiting on standard input, without blocking.
void clearStdin();

namespace detail {
void withQueryModes(const std::function<void()>& action);
}

// Runs the action with standard input unbuffered and not echoing, and puts both modes back
// afterwards, also when the action raises.
template <class F>
auto withQueryModes(F&& action) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<R>) {
    detail::withQueryModes([&] { action(); });
  } else {
    std::optional<R> result;
    detail::withQueryModes([&] { result.emplace(action()); });
    return std::move(*result);
  }
}

// Parser of a cursor-position reply ESC[row;columnR, yielding (row, column) as sent.
platform::ReadP<std::pair<Int, Int>> cursorPosition();
// Parser of a colour reply ESC]10;rgb:r/g/b (or 11 for the background) ended by BEL or ST.
platform::ReadP<RGB<std::uint16_t>> layerColor(ConsoleLayer layer);

// The raw replies, read from standard input; nothing is sent and no mode is changed.
String getReportedCursorPosition();
String getReportedLayerColor(ConsoleLayer layer);

// Asks the terminal through h and reads its reply from standard input: Just (row, column)
// counted from 0, or Nothing when no valid reply comes within half a second.
Maybe<std::pair<Int, Int>> hGetCursorPosition(const Handle& h);
// The same through standard output.
Maybe<std::pair<Int, Int>> getCursorPosition();
Maybe<RGB<std::uint16_t>> hGetLayerColor(const Handle& h, ConsoleLayer layer);
Maybe<RGB<std::uint16_t>> getLayerColor(ConsoleLayer layer);

// Whether h takes the escape sequences: a terminal whose TERM is not "dumb".
bool hSupportsANSI(const Handle& h);
// As hSupportsANSI, and also a "dumb" TERM inside Emacs (INSIDE_EMACS set).
bool hSupportsANSIColor(const Handle& h);
// Always Just: h is writable and supports the sequences.
Maybe<bool> hSupportsANSIWithoutEmulation(const Handle& h);

// (rows, columns) of the terminal behind h, measured by moving the cursor to the far corner
// and asking where it is; Nothing when the terminal does not answer.
Maybe<std::pair<Int, Int>> hGetTerminalSize(const Handle& h);
// The same through standard output.
Maybe<std::pair<Int, Int>> getTerminalSize();

}  // namespace System::Console::ANSI::Unix
