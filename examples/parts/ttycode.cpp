/*
 * Prints escape sequences as readable text, parses sample terminal replies, and then uses styles
 * and a size query if the handles support them. Output goes through the platform handle
 * throughout, so its pieces keep their order and one flush at the end is enough.
 */
#include <System/Console/ANSI.hpp>

#include <platform/show.hpp>

#include <cstdio>
#include <string>

#include "demo.hpp"

DEMO_SECTION("10", "ttycode: terminal escape sequences, queries and support tests") {
  using namespace System::Console::ANSI;
  const platform::Handle& out = platform::stdoutHandle();
  auto line = [&](const std::string& s) { out.putStr(s + "\n"); };

  // show quotes the sequence and escapes its control characters, so the terminal displays it
  // instead of moving the cursor.
  line("cursorUpCode 3 = " + platform::show(cursorUpCode(3)));
  line("setCursorPositionCode 4 9 = " + platform::show(setCursorPositionCode(4, 9)));
  line("setSGRCode [vivid red, bold] = " +
       platform::show(setSGRCode({SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, Color::Red},
                                  SetConsoleIntensity{ConsoleIntensity::BoldIntensity}})));
  line("hyperlinkCode = " + platform::show(hyperlinkCode("https://example.org", "example")));

  // Replies are parsed with the platform's parser combinators.
  auto pos = platform::readp::readP_to_S(cursorPosition(), "\x1b[24;80R");
  // The parser yields a list of pairs of result and remaining input; at(0).first is the first
  // result, itself a pair of row and column.
  line("cursorPosition on ESC[24;80R: (" + std::to_string(pos.at(0).first.first) + ", " +
       std::to_string(pos.at(0).first.second) + ")");
  // Each channel is sent as four hexadecimal digits: ffff is the full 65535 and 8000 is 32768,
  // about half.
  auto colour = platform::readp::readP_to_S(layerColor(ConsoleLayer::Background), "\x1b]11;rgb:ffff/8000/0000\x07");
  line("layerColor Background on ESC]11;rgb:ffff/8000/0000 BEL: RGB " + std::to_string(colour.at(0).first.channelRed) +
       " " + std::to_string(colour.at(0).first.channelGreen) + " " + std::to_string(colour.at(0).first.channelBlue));

  const bool ansi = hSupportsANSI(out);
  line(std::string("standard output supports the sequences: ") + (ansi ? "yes" : "no") +
       ", colours: " + (hSupportsANSIColor(out) ? "yes" : "no"));
  // On an output that does not support them, these sequences would show up as stray characters.
  if (ansi) {
    out.putStr("styled: ");
    setSGR({SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, Color::Green}});
    out.putStr("green ");
    // Attributes add up, so this text is still green as well as bold and underlined.
    setSGR({SetConsoleIntensity{ConsoleIntensity::BoldIntensity}, SetUnderlining{Underlining::SingleUnderline}});
    out.putStr("bold underlined");
    // Resetting before the newline keeps the styles from spilling into later output.
    setSGR({Reset{}});
    line("");
  }
  // The terminal is only asked when both ends are one (a query reads standard input).
  if (ansi && platform::stdinHandle().isTerminalDevice()) {
    // The result is empty when no size is obtained, so it is tested before its two halves are
    // read.
    auto size = getTerminalSize();
    line("terminal size: " + (size ? std::to_string(size->first) + " rows, " + std::to_string(size->second) + " columns"
                                   : std::string("no answer")));
  } else {
    line("not asking the terminal for its size: standard input or output is not a terminal");
  }
  // The next stdio output must not overtake text still held by this handle.
  out.flush();
}
