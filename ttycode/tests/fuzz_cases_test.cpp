// The reply and report fuzzers' seeds, written by the sequence builders as a terminal would
// answer.
#include <gtest/gtest.h>

#include <System/Console/ANSI/Codes.hpp>
#include <System/Console/ANSI/Unix.hpp>

#include "fuzz_seeds.hpp"

using namespace System::Console::ANSI;

namespace {

std::string awaiting(char kind, const std::string& sent) { return std::string(1, kind) + sent; }

}  // namespace

TEST(FuzzSeeds, Replies) {
  test_support::checkSeeds(test_support::corpusDir("reply"),
                           {{"position", Codes::csi({24, 80}, "R")},
                            {"positionLarge", Codes::csi({9999, 10000}, "R") + "rest"},
                            {"foreground", Codes::osc("10", "rgb:ffff/8080/0000")},
                            {"background", Codes::osc("11", "rgb:1/a/f") + "\x1b[1;1R"},
                            {"bell", "\x1b]10;rgb:ab/cd/ef\x07"}});
}

// Seeds of the report reader's fuzzer: the reply awaited (0 position, 1 foreground, 2
// background, 3 a test's own terminators), then what the terminal sends.
TEST(FuzzSeeds, Reports) {
  test_support::checkSeeds(test_support::corpusDir("report"),
                           {{"position", awaiting(0, Codes::csi({24, 80}, "R"))},
                            {"foreground", awaiting(1, Codes::osc("10", "rgb:ffff/8080/0000"))},
                            {"background", awaiting(2, Codes::osc("11", "rgb:1/a/f"))},
                            {"garbled", awaiting(0, "\x1b[1\xe2\x82;\xf0R")},
                            {"own", awaiting(3, "xa\xc3\xa9")}});
}
