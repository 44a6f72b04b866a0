// The reply fuzzer's seeds, written by the sequence builders as a terminal would answer, and
// the replies the parsers take apart, kept as cases.
#include <gtest/gtest.h>

#include <System/Console/ANSI/Codes.hpp>
#include <System/Console/ANSI/Unix.hpp>

#include "fuzz_seeds.hpp"

using namespace System::Console::ANSI;

TEST(FuzzSeeds, Replies) {
  test_support::checkSeeds(test_support::corpusDir("reply"),
                           {{"position", Codes::csi({24, 80}, "R")},
                            {"positionLarge", Codes::csi({9999, 10000}, "R") + "rest"},
                            {"foreground", Codes::osc("10", "rgb:ffff/8080/0000")},
                            {"background", Codes::osc("11", "rgb:1/a/f") + "\x1b[1;1R"},
                            {"bell", "\x1b]10;rgb:ab/cd/ef\x07"}});
}
