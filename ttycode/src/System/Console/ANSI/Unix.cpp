/*
 * Sends terminal control sequences to a handle and reads the terminal's answers back from standard
 * input. The writing functions hand a string from Codes to putStr, and the variants without a
 * handle argument delegate to them with stdoutHandle(). A query puts standard input into
 * unbuffered, non-echoing mode, drops waiting input, writes and flushes the request, collects the
 * raw reply through getReport and then runs a ReadP parser over it. The terminal size is measured
 * with the cursor query, while the support tests look at the handle and the environment.
 */
#include <System/Console/ANSI/Unix.hpp>

#include <chrono>
#include <limits>

#include "platform/environment.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace System::Console::ANSI::Unix {

using namespace System::Console::ANSI::Codes;
using platform::Char;
using platform::stdinHandle;
using platform::stdoutHandle;

// ---- Handle actions ------------------------------------------------------------------------

void hCursorUp(const Handle& h, Int n) { h.putStr(cursorUpCode(n)); }
// The count is not checked here: 0 writes the empty string, and a negative count goes into the
// sequence as it is.
void hCursorDown(const Handle& h, Int n) { h.putStr(cursorDownCode(n)); }
void hCursorForward(const Handle& h, Int n) { h.putStr(cursorForwardCode(n)); }
void hCursorBackward(const Handle& h, Int n) { h.putStr(cursorBackwardCode(n)); }
// Unlike the moves by cells, 0 still writes a sequence here, the one that goes to the first
// column.
void hCursorDownLine(const Handle& h, Int n) { h.putStr(cursorDownLineCode(n)); }
void hCursorUpLine(const Handle& h, Int n) { h.putStr(cursorUpLineCode(n)); }
void hSetCursorColumn(const Handle& h, Int column) { h.putStr(setCursorColumnCode(column)); }
void hSetCursorPosition(const Handle& h, Int row, Int column) { h.putStr(setCursorPositionCode(row, column)); }
void hSaveCursor(const Handle& h) { h.putStr(saveCursorCode()); }
void hRestoreCursor(const Handle& h) { h.putStr(restoreCursorCode()); }
// Sends only the request. The answer arrives on standard input and waits there until something
// such as getReportedCursorPosition reads it.
void hReportCursorPosition(const Handle& h) { h.putStr(reportCursorPositionCode()); }
void hClearFromCursorToScreenEnd(const Handle& h) { h.putStr(clearFromCursorToScreenEndCode()); }
void hClearFromCursorToScreenBeginning(const Handle& h) { h.putStr(clearFromCursorToScreenBeginningCode()); }
void hClearScreen(const Handle& h) { h.putStr(clearScreenCode()); }
void hClearFromCursorToLineEnd(const Handle& h) { h.putStr(clearFromCursorToLineEndCode()); }
void hClearFromCursorToLineBeginning(const Handle& h) { h.putStr(clearFromCursorToLineBeginningCode()); }
void hClearLine(const Handle& h) { h.putStr(clearLineCode()); }
void hScrollPageUp(const Handle& h, Int n) { h.putStr(scrollPageUpCode(n)); }
void hScrollPageDown(const Handle& h, Int n) { h.putStr(scrollPageDownCode(n)); }
void hUseAlternateScreenBuffer(const Handle& h) { h.putStr(useAlternateScreenBufferCode()); }
void hUseNormalScreenBuffer(const Handle& h) { h.putStr(useNormalScreenBufferCode()); }
void hReportLayerColor(const Handle& h, ConsoleLayer layer) { h.putStr(reportLayerColorCode(layer)); }
// An empty list still writes ESC[m, which terminals treat like a reset.
void hSetSGR(const Handle& h, const std::vector<SGR>& sgrs) { h.putStr(setSGRCode(sgrs)); }
void hHideCursor(const Handle& h) { h.putStr(hideCursorCode()); }
void hShowCursor(const Handle& h) { h.putStr(showCursorCode()); }
void hHyperlinkWithParams(const Handle& h, const std::vector<std::pair<String, String>>& params, const String& uri,
                          const String& linkText) {
  h.putStr(hyperlinkWithParamsCode(params, uri, linkText));
}
void hHyperlink(const Handle& h, const String& uri, const String& linkText) { h.putStr(hyperlinkCode(uri, linkText)); }
void hHyperlinkWithId(const Handle& h, const String& linkId, const String& uri, const String& linkText) {
  static const String idKey = "id";
  // The id travels as an ordinary one-element parameter list, so this form ends in the same
  // builder as the general one.
  hHyperlinkWithParams(h, {{idKey, linkId}}, uri, linkText);
}
// setTitleCode drops ESC and BEL from the title, so neither can end the sequence early.
void hSetTitle(const Handle& h, const String& title) { h.putStr(setTitleCode(title)); }

void cursorUp(Int n) { hCursorUp(stdoutHandle(), n); }
void cursorDown(Int n) { hCursorDown(stdoutHandle(), n); }
void cursorForward(Int n) { hCursorForward(stdoutHandle(), n); }
void cursorBackward(Int n) { hCursorBackward(stdoutHandle(), n); }
void cursorDownLine(Int n) { hCursorDownLine(stdoutHandle(), n); }
void cursorUpLine(Int n) { hCursorUpLine(stdoutHandle(), n); }
void setCursorColumn(Int column) { hSetCursorColumn(stdoutHandle(), column); }
void setCursorPosition(Int row, Int column) { hSetCursorPosition(stdoutHandle(), row, column); }
void saveCursor() { hSaveCursor(stdoutHandle()); }
void restoreCursor() { hRestoreCursor(stdoutHandle()); }
void reportCursorPosition() { hReportCursorPosition(stdoutHandle()); }
void clearFromCursorToScreenEnd() { hClearFromCursorToScreenEnd(stdoutHandle()); }
void clearFromCursorToScreenBeginning() { hClearFromCursorToScreenBeginning(stdoutHandle()); }
void clearScreen() { hClearScreen(stdoutHandle()); }
void clearFromCursorToLineEnd() { hClearFromCursorToLineEnd(stdoutHandle()); }
void clearFromCursorToLineBeginning() { hClearFromCursorToLineBeginning(stdoutHandle()); }
void clearLine() { hClearLine(stdoutHandle()); }
void scrollPageUp(Int n) { hScrollPageUp(stdoutHandle(), n); }
void scrollPageDown(Int n) { hScrollPageDown(stdoutHandle(), n); }
void useAlternateScreenBuffer() { hUseAlternateScreenBuffer(stdoutHandle()); }
void useNormalScreenBuffer() { hUseNormalScreenBuffer(stdoutHandle()); }
void reportLayerColor(ConsoleLayer layer) { hReportLayerColor(stdoutHandle(), layer); }
void setSGR(const std::vector<SGR>& sgrs) { hSetSGR(stdoutHandle(), sgrs); }
void hideCursor() { hHideCursor(stdoutHandle()); }
void showCursor() { hShowCursor(stdoutHandle()); }
void hyperlinkWithParams(const std::vector<std::pair<String, String>>& params, const String& uri,
                         const String& linkText) {
  hHyperlinkWithParams(stdoutHandle(), params, uri, linkText);
}
void hyperlink(const String& uri, const String& linkText) { hHyperlink(stdoutHandle(), uri, linkText); }
void hyperlinkWithId(const String& linkId, const String& uri, const String& linkText) {
  hHyperlinkWithId(stdoutHandle(), linkId, uri, linkText);
}
void setTitle(const String& title) { hSetTitle(stdoutHandle(), title); }

// ---- Reports -------------------------------------------------------------------------------

String getReport(const String& start, const std::vector<String>& terminators) {
  if (terminators.empty())
    platform::error(
        "getReport requires a list of terminating sequences.",
        platform::SrcLoc{FAMILY_PACKAGE, "System.Console.ANSI.Unix", "src/System/Console/ANSI/Unix", 106, 18, 106, 23});
  // Each non-empty terminator as its first character and the rest.
  std::vector<std::pair<Char, std::u32string>> candidates;
  // An empty terminator has no first character to look for, so it adds no candidate.
  for (const String& t : terminators) {
    std::u32string cs = platform::utf8DecodeLenient(t);
    if (!cs.empty()) candidates.emplace_back(cs[0], cs.substr(1));
  }
  // getChar delivers whole characters, not bytes, so the start sequence is decoded before the
  // comparison.
  const std::u32string expected = platform::utf8DecodeLenient(start);
  const Handle& in = stdinHandle();

  auto read = [&]() -> String {
    String reply;
    // Each character is stored before it is compared, so the reply also contains the one that
    // ended a match.
    auto next = [&] {
      Char c = in.getChar();
      platform::utf8Append(c, reply);
      return c;
    };
    // Returning at the first difference avoids waiting out the time limit on foreign input. With
    // start ESC[ and input ESC x, the reply is those two characters, which the parsers then
    // reject.
    for (Char e : expected)
      if (next() != e) return reply;
    for (;;) {
      Char c = next();
      const std::u32string* rest = nullptr;
      // The first terminator in list order with this first character is the one tried.
      for (const auto& cand : candidates)
        if (cand.first == c) {
          rest = &cand.second;
          break;
        }
      if (!rest) continue;
      bool matched = true;
      for (Char e : *rest)
        if (next() != e) {
          matched = false;
          break;
        }
      if (matched) return reply;
    }
  };
  // The limit of 500000 microseconds covers the whole reply, not each character. On a timeout the
  // partial reply is lost and the result is the empty string, which no parser here accepts.
  return platform::timeout(std::chrono::microseconds(500000), read).value_or(String());
}

void clearStdin() {
  // The zero wait only asks whether input is ready, so getChar is called just when there is
  // something to take.
  const Handle& in = stdinHandle();
  while (in.waitForInput(0)) in.getChar();
}

namespace detail {

void withQueryModes(const std::function<void()>& action) {
  const Handle& in = stdinHandle();
  // The two modes are saved and put back in nested order: buffering outside, echo inside. Whatever
  // raises, each mode that was already changed is restored before the exception travels on.
  const platform::BufferMode buffering = in.getBuffering();
  try {
    // Terminal replies do not end in a newline, so line-buffered input would hold them back.
    in.setBuffering(platform::BufferMode::NoBuffering);
    // Read inside the outer try, so a failure here still puts the buffering back.
    const bool echo = in.getEcho();
    try {
      in.setEcho(false);
      action();
    } catch (...) {
      in.setEcho(echo);
      throw;
    }
    // Outside the inner try, so a failure here goes straight to the outer handler, which restores
    // the buffering.
    in.setEcho(echo);
  } catch (...) {
    in.setBuffering(buffering);
    throw;
  }
  in.setBuffering(buffering);
}

}  // namespace detail

// ---- Reply parsers and queries -------------------------------------------------------------

namespace {

bool isDigit(Char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(Char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that isHexDigit accepts, since the last branch takes everything else for A
// to F. For example, 'f' gives 5 + 10 = 15.
unsigned hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// A run of decimal digits as an Int; runs past the range of Int do not parse.
platform::ReadP<Int> decimal() {
  using namespace platform::readp;
  return munch1(isDigit).bind([](const std::string& ds) {
    Int v = 0;
    for (char d : ds) {
      // Tests before multiplying, because signed overflow is undefined. With v =
      // 922337203685477580 a final digit 7 passes and gives exactly the largest Int, while 8
      // lowers the limit to 922337203685477579 and the parse fails.
      if (v > (std::numeric_limits<Int>::max() - (d - '0')) / 10) return pfail<Int>();
      v = v * 10 + (d - '0');
    }
    return pure(v);
  });
}

}  // namespace

platform::ReadP<std::pair<Int, Int>> cursorPosition() {
  using namespace platform::readp;
  // Both numbers need at least one digit and take no sign, so ESC[5;10R yields (5, 10) and
  // ESC[;10R yields nothing.
  static const auto parser = string("\x1b[").then(decimal()).bind([](Int row) {
    return char_(';').then(decimal()).skip(char_('R')).map([row](Int col) { return std::pair{row, col}; });
  });
  return parser;
}

platform::ReadP<RGB<std::uint16_t>> layerColor(ConsoleLayer layer) {
  using namespace platform::readp;
  using Triple = std::vector<std::string>;
  // Accepts empty runs too; the length check at the end of the parser turns them away.
  auto hex = munch(isHexDigit);
  // The lambdas capture by value because they run when the parser is applied, after this function
  // has returned.
  auto runs = hex.skip(char_('/')).bind([hex](const std::string& r) {
    return hex.skip(char_('/')).bind([hex, r](const std::string& g) {
      return hex.map([r, g](const std::string& b) { return Triple{r, g, b}; });
    });
  });
  auto ending = string("\x07").orElse(string("\x1b\\"));
  return string("\x1b]")
      .then(string(layer == ConsoleLayer::Foreground ? "10" : "11"))
      .then(string(";rgb:"))
      .then(runs)
      .skip(ending)
      .bind([](const Triple& t) {
        const std::size_t n = t[0].size();
        // The three runs must have the same length of 1 to 4 digits: ff/80/00 passes, ff/8/00 does
        // not.
        if (n < 1 || n > 4 || t[1].size() != n || t[2].size() != n) return pfail<RGB<std::uint16_t>>();
        auto scale = [n](const std::string& run) {
          unsigned v = 0;
          for (char c : run) v = v * 16 + hexValue(c);
          // Moves the digits to the top of the 16 bits and fills up with zeros: "ff" becomes
          // 0xff00, "f" becomes 0xf000, and four digits stay as they are.
          return static_cast<std::uint16_t>(v << (4 * (4 - n)));
        };
        return pure(RGB<std::uint16_t>{scale(t[0]), scale(t[1]), scale(t[2])});
      });
}

String getReportedCursorPosition() {
  static const std::vector<String> terminators{"R"};
  return getReport("\x1b[", terminators);
}

String getReportedLayerColor(ConsoleLayer layer) {
  // The reply may end in BEL or in ESC \, the same two endings that the layerColor parser accepts.
  static const std::vector<String> terminators{"\x07", "\x1b\\"};
  return getReport(layer == ConsoleLayer::Foreground ? "\x1b]10;rgb:" : "\x1b]11;rgb:", terminators);
}

namespace {

// Sends the request through h and reads the reply with the query modes on standard input;
// the reply's value when the parser finds exactly one.
template <class T, class Read>
Maybe<T> query(const Handle& h, const String& request, Read readReply, const platform::ReadP<T>& parser) {
  String reply = withQueryModes([&] {
    // Must come before the request: older input would otherwise be read as the start of the reply
    // and end getReport early.
    clearStdin();
    h.putStr(request);
    // putStr does not flush, so without this the request could sit in the buffer while the read
    // runs into its time limit.
    h.flush();
    return readReply();
  });
  // Parsing happens after the input modes are back. An empty or foreign reply gives no result and
  // so Nothing.
  auto results = parser(reply);
  if (results.size() != 1) return platform::Nothing;
  return std::move(results.front().first);
}

}  // namespace

Maybe<std::pair<Int, Int>> hGetCursorPosition(const Handle& h) {
  auto p = query(h, reportCursorPositionCode(), getReportedCursorPosition, cursorPosition());
  if (!p) return platform::Nothing;
  // The terminal counts from 1, callers from 0: the reply ESC[5;10R becomes (4, 9), which
  // setCursorPosition takes back to the same place.
  return std::pair<Int, Int>{p->first - 1, p->second - 1};
}

Maybe<std::pair<Int, Int>> getCursorPosition() { return hGetCursorPosition(stdoutHandle()); }

Maybe<RGB<std::uint16_t>> hGetLayerColor(const Handle& h, ConsoleLayer layer) {
  return query(
      h, reportLayerColorCode(layer), [layer] { return getReportedLayerColor(layer); }, layerColor(layer));
}

Maybe<RGB<std::uint16_t>> getLayerColor(ConsoleLayer layer) { return hGetLayerColor(stdoutHandle(), layer); }

// ---- Support tests and size ----------------------------------------------------------------

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The pointer leads into env and is valid only as long as env is. A variable set to an empty value
// still gives a non-null pointer.
const std::string* lookup(const Environment& env, const std::string& name) {
  for (const auto& [n, v] : env)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

bool hSupportsANSI(const Handle& h) {
  const bool terminal = h.isTerminalDevice();
  const Environment env = platform::getEnvironment();
  if (!terminal) return false;
  const std::string* term = lookup(env, "TERM");
  // A missing TERM counts as support; only the exact value "dumb" rules it out.
  return !term || *term != "dumb";
}

bool hSupportsANSIColor(const Handle& h) {
  const bool supported = hSupportsANSI(h);
  const Environment env = platform::getEnvironment();
  if (supported) return true;
  const std::string* term = lookup(env, "TERM");
  // This fallback looks at the environment alone, not at the handle, and needs TERM to be set.
  return lookup(env, "INSIDE_EMACS") != nullptr && term && *term == "dumb";
}

Maybe<bool> hSupportsANSIWithoutEmulation(const Handle& h) {
  const bool writable = h.isWritable();
  // Evaluated even when h is not writable, so an error raised by the terminal test still reaches
  // the caller.
  const bool supported = hSupportsANSI(h);
  return writable && supported;
}

Maybe<std::pair<Int, Int>> hGetTerminalSize(const Handle& h) {
  // Terminals stop the cursor at their last row and column, so a target beyond the screen lands in
  // its corner.
  static const String farCorner = csi({10000, 10000}, "H");
  // Uses the same sequence as hSaveCursor, so a position the caller saved earlier is replaced. The
  // flush inside the query sends this and the move along with the request.
  h.putStr(saveCursorCode());
  h.putStr(farCorner);
  Maybe<std::pair<Int, Int>> p = hGetCursorPosition(h);
  // Comes before the check of p, so the cursor returns even when the terminal did not answer; the
  // flush makes that visible at once.
  h.putStr(restoreCursorCode());
  h.flush();
  if (!p) return platform::Nothing;
  // Turns the 0-based corner back into counts: on 24 rows by 80 columns the position is (23, 79)
  // and the size (24, 80).
  return std::pair<Int, Int>{p->first + 1, p->second + 1};
}

Maybe<std::pair<Int, Int>> getTerminalSize() { return hGetTerminalSize(stdoutHandle()); }

}  // namespace System::Console::ANSI::Unix
