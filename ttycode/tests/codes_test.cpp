/*
 * Compares the builders of Codes with expected sequences written out by hand. Most tests fill a
 * table of Case pairs and pass the result through spell, so that control characters appear as
 * readable names both in the table and in a failure message. The title test also compares raw
 * bytes where UTF-8 matters, and the SGR tests check the parameter lists before the finished
 * sequences. The remaining tests check that constants are shared, by address, and that colours
 * survive the conversion to 8 bits and back.
 */
#include <System/Console/ANSI/Codes.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace System::Console::ANSI::Codes;
using namespace System::Console::ANSI::Types;

namespace {

// Writes the control characters of a sequence as names: "\x1b[5A" is "ESC[5A".
std::string spell(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // This pair has to be tested before the lone ESC, or the terminator would come out as ESC and
    // a backslash. The bound check lets an ESC at the very end fall through to the next branch.
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '\\') {
      out += " ST";
      // Skips the backslash, which belongs to the terminator just written.
      ++i;
    } else if (s[i] == '\x1b') {
      out += "ESC";
    } else if (s[i] == '\a') {
      out += "BEL";
    } else {
      out += s[i];
    }
  }
  return out;
}

// Holds finished strings, so every builder in a table has already run before its first comparison.
struct Case {
  std::string got;
  std::string want;
};

}  // namespace

// The edges of the two generic builders: no parameters means no separator, an empty final adds
// nothing, and osc writes its ";" even between two empty strings. INT64_MIN has no positive
// counterpart in Int, so it shows that the number is not formatted by negating it.
TEST(Codes, GeneralBuilders) {
  const std::vector<Case> cases = {
      {csi({}, "6n"), "ESC[6n"},
      {csi({12, -3}, "H"), "ESC[12;-3H"},
      {csi({7}, ""), "ESC[7"},
      {csi({1, 2, 3}, "m"), "ESC[1;2;3m"},
      {csi({INT64_MIN}, "A"), "ESC[-9223372036854775808A"},
      {osc("52", "c;x"), "ESC]52;c;x ST"},
      {osc("", ""), "ESC]; ST"},
  };
  // EXPECT_EQ does not stop the test, so one wrong entry still lets the others be checked.
  for (const Case& c : cases) EXPECT_EQ(spell(c.got), c.want);
}

// Zero is the case to watch. Terminals commonly read a count of 0 as 1, so moves by cells and
// scrolling must give an empty string, while the line moves must still go to the first column.
// Positions grow by one, so (4, 9) becomes 5;10. The last hyperlink shows that separators inside
// values and the uri pass through unchanged.
TEST(Codes, BuildersWithArguments) {
  const std::vector<Case> cases = {
      {cursorUpCode(0), ""},
      {cursorUpCode(-2), "ESC[-2A"},
      {cursorUpCode(5), "ESC[5A"},
      {cursorDownCode(0), ""},
      {cursorDownCode(2), "ESC[2B"},
      {cursorForwardCode(0), ""},
      {cursorForwardCode(3), "ESC[3C"},
      {cursorBackwardCode(0), ""},
      {cursorBackwardCode(4), "ESC[4D"},
      {cursorDownLineCode(0), "ESC[1G"},
      {cursorUpLineCode(0), "ESC[1G"},
      {cursorDownLineCode(3), "ESC[3E"},
      {cursorUpLineCode(2), "ESC[2F"},
      {setCursorColumnCode(0), "ESC[1G"},
      {setCursorColumnCode(-1), "ESC[0G"},
      {setCursorPositionCode(0, 0), "ESC[1;1H"},
      {setCursorPositionCode(4, 9), "ESC[5;10H"},
      {scrollPageUpCode(0), ""},
      {scrollPageUpCode(2), "ESC[2S"},
      {scrollPageDownCode(0), ""},
      {scrollPageDownCode(1), "ESC[1T"},
      {reportLayerColorCode(ConsoleLayer::Foreground), "ESC]10;? ST"},
      {reportLayerColorCode(ConsoleLayer::Background), "ESC]11;? ST"},
      {hyperlinkCode("u", "t"), "ESC]8;;u STtESC]8;; ST"},
      {hyperlinkWithIdCode("i", "u", "t"), "ESC]8;id=i;u STtESC]8;; ST"},
      {hyperlinkWithParamsCode({{"a", "1"}, {"b", "2"}}, "u", "t"), "ESC]8;a=1:b=2;u STtESC]8;; ST"},
      {hyperlinkWithParamsCode({{"k", "x:y;z=w"}}, "a;b", "l"), "ESC]8;k=x:y;z=w;a;b STlESC]8;; ST"},
  };
  for (const Case& c : cases) EXPECT_EQ(spell(c.got), c.want);
}

// Adding one to INT64_MAX within Int would overflow, which is undefined for signed numbers, so the
// expected text is a value that Int cannot hold. At the other end INT64_MIN plus one is
// -9223372036854775807. The two-argument cases put the extremes in both places, since row and
// column are each converted.
TEST(Codes, PositionsAtTheLimitsOfInt) {
  // One more than the position, in full, at both ends of the range.
  const std::vector<Case> cases = {
      {setCursorColumnCode(INT64_MAX), "ESC[9223372036854775808G"},
      {setCursorColumnCode(INT64_MAX - 1), "ESC[9223372036854775807G"},
      {setCursorColumnCode(INT64_MIN), "ESC[-9223372036854775807G"},
      {setCursorPositionCode(INT64_MAX, INT64_MIN), "ESC[9223372036854775808;-9223372036854775807H"},
      {setCursorPositionCode(INT64_MIN, INT64_MAX), "ESC[-9223372036854775807;9223372036854775808H"},
      {setCursorPositionCode(-2, INT64_MAX), "ESC[-1;9223372036854775808H"},
  };
  for (const Case& c : cases) EXPECT_EQ(spell(c.got), c.want);
}

TEST(Codes, TitleKeepsOnlyPrintableCharacters) {
  EXPECT_EQ(spell(setTitleCode("a\nb\ac")), "ESC]0;abc ST");
  EXPECT_EQ(spell(setTitleCode("")), "ESC]0; ST");
  // Only the ESC goes; the "[1m" behind it is printable and stays in the title as plain text.
  EXPECT_EQ(spell(setTitleCode("x\x1b[1my")), "ESC]0;x[1my ST");
  // Non-ASCII printable characters stay; a format character (U+200B), a line separator
  // (U+2028), DEL, a private-use character and invalid bytes go.
  EXPECT_EQ(setTitleCode("h\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5"), "\x1b]0;h\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\x1b\\");
  // The literal is split because a hex escape takes in every hex digit that follows: "\x8b"
  // directly before "b" would be read as one longer escape. The letters b to e are all hex digits,
  // so each starts a new piece.
  EXPECT_EQ(setTitleCode("a\xe2\x80\x8b"
                         "b\xe2\x80\xa8"
                         "c\x7f"
                         "d\xee\x80\x80"
                         "e\xff"),
            "\x1b]0;abcde\x1b\\");
}

TEST(Codes, ConstantSequences) {
  const std::vector<Case> cases = {
      {saveCursorCode(), "ESC7"},
      {restoreCursorCode(), "ESC8"},
      {reportCursorPositionCode(), "ESC[6n"},
      {clearFromCursorToScreenEndCode(), "ESC[0J"},
      {clearFromCursorToScreenBeginningCode(), "ESC[1J"},
      {clearScreenCode(), "ESC[2J"},
      {clearFromCursorToLineEndCode(), "ESC[0K"},
      {clearFromCursorToLineBeginningCode(), "ESC[1K"},
      {clearLineCode(), "ESC[2K"},
      {useAlternateScreenBufferCode(), "ESC[?1049h"},
      {useNormalScreenBufferCode(), "ESC[?1049l"},
      {hideCursorCode(), "ESC[?25l"},
      {showCursorCode(), "ESC[?25h"},
      {sgrFinal(), "m"},
  };
  for (const Case& c : cases) EXPECT_EQ(spell(c.got), c.want);
  // Equal addresses from two calls show that the function returns one stored string and does not
  // build a new one each time.
  EXPECT_EQ(&clearScreenCode(), &clearScreenCode());
}

TEST(Codes, ConstantsAreSharedAcrossThreads) {
  // Sized in advance, so each thread writes its own element and the vector is never resized while
  // they run.
  std::vector<const std::string*> seen(8);
  std::vector<std::thread> ts;
  // The index is captured by value because the loop changes i while earlier threads may still be
  // running.
  for (int i = 0; i < 8; ++i) ts.emplace_back([&seen, i] { seen[i] = &hideCursorCode(); });
  // Joining first makes the threads' writes visible to the reads below.
  for (auto& t : ts) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(spell(*seen[0]), "ESC[?25l");
}

TEST(Codes, ColorCodes) {
  // The order of this array is the expectation: a colour's index is its number.
  const Color all[] = {Color::Black, Color::Red,     Color::Green, Color::Yellow,
                       Color::Blue,  Color::Magenta, Color::Cyan,  Color::White};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(colorToCode(all[i]), i);
}

TEST(Codes, SgrParameters) {
  using V = std::vector<platform::Int>;
  using CL = ConsoleLayer;
  // Colour parameters are a base plus the colour's number: vivid red in the foreground is 90 + 1 =
  // 91, dull green in the background 40 + 2 = 42, vivid cyan in the background 100 + 6 = 106. The
  // flag of SetVisibility runs opposite to the other switches: false gives the low code 8 and true
  // the code 28.
  const std::vector<std::pair<SGR, V>> cases = {
      {Reset{}, {0}},
      {SetConsoleIntensity{ConsoleIntensity::BoldIntensity}, {1}},
      {SetConsoleIntensity{ConsoleIntensity::DimIntensity}, {2}},
      {SetConsoleIntensity{ConsoleIntensity::NormalIntensity}, {22}},
      {SetItalicized{true}, {3}},
      {SetItalicized{false}, {23}},
      {SetUnderlining{Underlining::SingleUnderline}, {4}},
      {SetUnderlining{Underlining::TwinUnderline}, {21}},
      {SetUnderlining{Underlining::NoUnderline}, {24}},
      {SetBlinkRate{BlinkRate::BlinkSlow}, {5}},
      {SetBlinkRate{BlinkRate::BlinkFast}, {6}},
      {SetBlinkRate{BlinkRate::BlinkOff}, {25}},
      {SetVisibility{false}, {8}},
      {SetVisibility{true}, {28}},
      {SetSwapColors{true}, {7}},
      {SetSwapColors{false}, {27}},
      {SetColor{CL::Foreground, ColorIntensity::Dull, Color::Black}, {30}},
      {SetColor{CL::Foreground, ColorIntensity::Dull, Color::White}, {37}},
      {SetColor{CL::Foreground, ColorIntensity::Vivid, Color::Red}, {91}},
      {SetColor{CL::Background, ColorIntensity::Dull, Color::Green}, {42}},
      {SetColor{CL::Background, ColorIntensity::Vivid, Color::Cyan}, {106}},
      {SetTrueColor{CL::Foreground, sRGB24(255, 0, 0)}, {38, 2, 255, 0, 0}},
      {SetTrueColor{CL::Foreground, sRGB24(0, 0, 0)}, {38, 2, 0, 0, 0}},
      {SetTrueColor{CL::Background, sRGB24(18, 52, 86)}, {48, 2, 18, 52, 86}},
      {SetPaletteIndex{CL::Background, 200}, {48, 5, 200}},
      {SetPaletteIndex{CL::Background, 0}, {48, 5, 0}},
      {SetPaletteIndex{CL::Foreground, 255}, {38, 5, 255}},
      {SetDefaultLayerColor{CL::Foreground}, {39}},
      {SetDefaultLayerColor{CL::Background}, {49}},
  };
  // The index of the variant's alternative tells in a failure message which kind of SGR went
  // wrong.
  for (const auto& [sgr, want] : cases) EXPECT_EQ(sgrToCode(sgr), want) << "constructor " << sgr.index();
  // The extra parentheses keep the comma inside V{23, 21} from splitting the macro's arguments.
  EXPECT_EQ(sgrListToCode({SetItalicized{false}, SetUnderlining{Underlining::TwinUnderline}}), (V{23, 21}));
  EXPECT_EQ(sgrListToCode({}), V{});
}

TEST(Codes, SetSgrCode) {
  using CL = ConsoleLayer;
  // An empty list gives no parameter at all, unlike Reset, which writes an explicit 0, and
  // repeated entries are not merged. Entries with several parameters are joined flat: the true
  // colour gives 38;2;1;2;3 and the palette index follows with 48;5;9.
  const std::vector<Case> cases = {
      {setSGRCode({}), "ESC[m"},
      {setSGRCode({Reset{}}), "ESC[0m"},
      {setSGRCode({Reset{}, Reset{}}), "ESC[0;0m"},
      {setSGRCode({SetColor{CL::Foreground, ColorIntensity::Vivid, Color::Red},
                   SetConsoleIntensity{ConsoleIntensity::BoldIntensity}}),
       "ESC[91;1m"},
      {setSGRCode({SetColor{CL::Background, ColorIntensity::Dull, Color::White}}), "ESC[47m"},
      {setSGRCode({SetColor{CL::Background, ColorIntensity::Vivid, Color::White}}), "ESC[107m"},
      {setSGRCode({SetTrueColor{CL::Foreground, sRGB24(1, 2, 3)}, SetPaletteIndex{CL::Background, 9}}),
       "ESC[38;2;1;2;3;48;5;9m"},
  };
  for (const Case& c : cases) EXPECT_EQ(spell(c.got), c.want);
  // The SGR sequence is csi over the parameter list and the final "m".
  std::vector<SGR> l{SetBlinkRate{BlinkRate::BlinkFast}, SetSwapColors{true}};
  EXPECT_EQ(setSGRCode(l), csi(sgrListToCode(l), sgrFinal()));
}

TEST(Codes, TrueColourConversionRoundTripsEveryByte) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int v = 0; v < 256; ++v) {
    auto b = static_cast<std::uint8_t>(v);
    // Green runs against red and blue, and v never equals 255 - v, so mixing up green with a
    // neighbour shows for every value.
    RGB<std::uint8_t> got = toSRGB24(sRGB24(b, static_cast<std::uint8_t>(255 - v), b));
    EXPECT_EQ(got, (RGB<std::uint8_t>{b, static_cast<std::uint8_t>(255 - v), b})) << v;
  }
  // Out-of-range and NaN components are clamped.
  EXPECT_EQ(toSRGB24(Colour{2.0f, -1.0f, std::nanf("")}), (RGB<std::uint8_t>{255, 0, 0}));
  // Builds the colour directly rather than through sRGB24. Gamma encoding leaves 0 and 1 where
  // they are, so the result must be exactly 0 and 255.
  EXPECT_EQ(sgrToCode(SetTrueColor{ConsoleLayer::Foreground, Colour{1.0f, 0.0f, 0.0f}}),
            (std::vector<platform::Int>{38, 2, 255, 0, 0}));
}
