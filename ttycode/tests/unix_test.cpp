/*
 * Tests the terminal queries, reply parsers, output actions and support checks against
 * pseudo-terminals and pipes. For the queries, the Terminal fixture puts a pty's slave on
 * descriptor 0 while a responder thread on the master waits for the request and sends a scripted
 * reply; finish joins that thread and returns what the program wrote. The thread and the test
 * share the captured output under a lock, and a responder must be joined before the next one
 * starts. The parsers are compared with regular expressions on seeded random input, and the
 * actions are checked byte for byte through a pipe.
 */
#include <System/Console/ANSI.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
// GCC 12 warns about its own std::regex code under the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"
#include "platform/handle.hpp"

using namespace System::Console::ANSI;
using platform::BufferMode;
using platform::Handle;
using platform::IOError;
using platform::IOErrorKind;
using platform::IOMode;
using platform::stdinHandle;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Pos = std::pair<platform::Int, platform::Int>;
using RGB16 = RGB<std::uint16_t>;

namespace {

const std::string ESC = "\x1b";
const std::string BEL = "\x07";
const std::string ST = "\x1b\\";

// A short write fails the test like an error does. The ASSERT returns from this helper alone, so
// the caller carries on after a failure.
void writeFd(int fd, std::string_view s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

using test_support::drain;

// Compares the four flag words and the control characters. Line speeds are left out.
bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A step of a scripted terminal: wait, then send.
struct Step {
  // Counted from the end of the previous step, not from the request: delays of 0, 80 and 80 ms
  // send the third piece after about 160 ms.
  std::chrono::milliseconds delay;
  std::string bytes;
};

// A pseudo-terminal whose slave side is the process's standard input for the test. A
// responder thread on the master side plays the terminal: it waits for a request and answers
// with a script. Everything the program wrote to the terminal is kept in `seen`.
class Terminal : public ::testing::Test {
 protected:
  // Descriptor 0 is replaced by the slave for the test; savedStdin keeps the original so that
  // TearDown can put it back.
  int master = -1, slave = -1, savedStdin = -1;
  std::optional<Handle> tty;  // the program's output to the terminal
  // The state recorded in SetUp, which expectModesAsBefore holds the terminal to after each query.
  termios before{};
  BufferMode bufferingBefore{};
  std::thread responder;
  // Guards seen while the responder runs. The tests clear seen without it, which works because
  // they have joined the responder by then.
  std::mutex seenLock;
  std::string seen;

  void SetUp() override {
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    savedStdin = ::dup(0);
    ASSERT_GE(::dup2(slave, 0), 0);
    ::tcgetattr(0, &before);
    bufferingBefore = stdinHandle().getBuffering();
    // The handle gets its own duplicate, so closing it leaves slave and descriptor 0 open.
    tty.emplace(::dup(slave), "tty", IOMode::WriteMode);
  }

  void TearDown() override {
    // The thread uses master and seen, and destroying a joinable std::thread ends the process, so
    // it is joined before anything is closed.
    if (responder.joinable()) responder.join();
    // Unread replies are dropped while descriptor 0 is still the pty; once the original input is
    // back, this would eat that instead.
    withQueryModes(clearStdin);
    ::dup2(savedStdin, 0);
    ::close(savedStdin);
    tty.reset();
    ::close(master);
    ::close(slave);
  }

  // Answers the first time the program has written `request` (or at once when it is empty).
  void answer(std::string request, std::vector<Step> script) {
    // The request and script are captured by copy because answer returns while the thread is still
    // running. Assigning over a thread that has not been joined would terminate the process.
    responder = std::thread([this, request, script] {
      // When the request never shows up, the script is sent after 5 seconds anyway, so a failing
      // test ends instead of hanging in join.
      auto give_up = Clock::now() + 5s;
      for (;;) {
        std::string got = drain(master);
        std::lock_guard lock(seenLock);
        seen += got;
        // An empty request is found at position 0 on the first pass, which is what makes the
        // answer immediate.
        if (seen.find(request) != std::string::npos || Clock::now() > give_up) break;
        // The mutex is released by hand for the pause and must be taken again before the loop body
        // ends, since the lock_guard unlocks it there.
        seenLock.unlock();
        std::this_thread::sleep_for(1ms);
        seenLock.lock();
      }
      for (const Step& s : script) {
        std::this_thread::sleep_for(s.delay);
        // The negation and cast quiet the warning about an ignored result of write.
        if (!s.bytes.empty()) (void)!::write(master, s.bytes.data(), s.bytes.size());
      }
    });
  }

  std::string finish() {
    // Joining first leaves one reader on the master. The drain below then picks up what the
    // program wrote after the responder had matched the request.
    if (responder.joinable()) responder.join();
    std::lock_guard lock(seenLock);
    seen += drain(master);
    return seen;
  }

  void expectModesAsBefore() {
    termios now;
    ::tcgetattr(0, &now);
    EXPECT_TRUE(sameModes(now, before));
    EXPECT_EQ(stdinHandle().getBuffering(), bufferingBefore);
  }

  // The reply that getReport reads when `input` is already waiting, and how long it took.
  std::pair<std::string, Clock::duration> report(const std::string& input, const std::string& start,
                                                 const std::vector<std::string>& terminators) {
    // The input is written with the query modes already set, so it is neither echoed nor held back
    // until a newline. The clock starts after the write and times getReport alone.
    return withQueryModes([&] {
      writeFd(master, input);
      auto t0 = Clock::now();
      std::string r = getReport(start, terminators);
      return std::pair{r, Clock::now() - t0};
    });
  }
};

}  // namespace

// Checks where a reply ends. A character that does not fit the start sequence ends it at once and
// is included: ESC x [ against the start ESC [ returns ESC x. In the body, a terminator that
// breaks off becomes ordinary text, so ESC x inside a colour does not end it and the following ST
// does. An empty terminator ends nothing: zabc runs on to bc.
TEST_F(Terminal, GetReportMatchesStartBodyAndTerminator) {
  struct Case {
    std::string input, start;
    std::vector<std::string> terminators;
    std::string reply;
  } cases[] = {
      {ESC + "[24;80R", ESC + "[", {"R"}, ESC + "[24;80R"},
      {"x", ESC + "[", {"R"}, "x"},
      {ESC + "x[", ESC + "[", {"R"}, ESC + "x"},
      {ESC + "]11;rgb:0000/0000/0000" + BEL, ESC + "]11;rgb:", {BEL, ST}, ESC + "]11;rgb:0000/0000/0000" + BEL},
      {ESC + "]11;rgb:0000/0000/0000" + ST, ESC + "]11;rgb:", {BEL, ST}, ESC + "]11;rgb:0000/0000/0000" + ST},
      {ESC + "]11;rgb:1/2/3" + ESC + "x" + ST, ESC + "]11;rgb:", {BEL, ST}, ESC + "]11;rgb:1/2/3" + ESC + "x" + ST},
      // The second ESC breaks the match and is not a new start: only the BEL ends the reply.
      {ESC + "]11;rgb:1/2/3" + ESC + ST + "4" + BEL,
       ESC + "]11;rgb:",
       {BEL, ST},
       ESC + "]11;rgb:1/2/3" + ESC + ST + "4" + BEL},
      // Only the first terminator starting with "a" is ever tried.
      {"acxab", "", {"ab", "ac"}, "acxab"},
      {"zabc", "", {"", "bc"}, "zabc"},
      // Characters after the terminator stay unread; characters are code points.
      {ESC + "[\u00e9;\u20acRtail", ESC + "[", {"R"}, ESC + "[\u00e9;\u20acR"},
  };
  for (const Case& c : cases) {
    auto [reply, took] = report(c.input, c.start, c.terminators);
    EXPECT_EQ(reply, c.reply) << c.input;
    // Staying under 400 ms shows that a match ended the read, not the half-second limit.
    EXPECT_LT(took, 400ms) << c.input;
    // Drops what the case left unread. The third case leaves a "[", which would otherwise come
    // first in the fourth case's reply.
    withQueryModes(clearStdin);
  }
  expectModesAsBefore();
}

TEST_F(Terminal, GetReportGivesUpAfterHalfASecond) {
  struct Case {
    std::string input;
    std::vector<std::string> terminators;
  } cases[] = {
      {ESC + "[24;80", {"R"}},
      {ESC + "]11;rgb:1/2/3" + ESC + ST, {BEL, ST}},
      {"whatever", {"", ""}},
  };
  for (const Case& c : cases) {
    // The first two characters, such as ESC [, serve as the start, so these inputs get past it and
    // time out in the body. The case with empty terminators uses an empty start.
    std::string start = c.terminators[0].empty() ? "" : c.input.substr(0, 2);
    auto [reply, took] = report(c.input, start, c.terminators);
    EXPECT_EQ(reply, "") << c.input;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 3s);
    withQueryModes(clearStdin);
  }
  // The limit covers the whole read: a terminal that keeps sending never ends it later.
  auto [reply, took] = withQueryModes([&] {
    writeFd(master, ESC + "[");
    std::atomic<bool> stop{false};
    // A byte arrives every 50 ms, about ten within the limit. A timer restarted by each character
    // would never run out here.
    std::thread trickle([&] {
      while (!stop) {
        std::this_thread::sleep_for(50ms);
        (void)!::write(master, "1", 1);
      }
    });
    auto t0 = Clock::now();
    std::string r = getReport(ESC + "[", {"R"});
    auto d = Clock::now() - t0;
    // The thread holds a reference to stop, so it must be stopped and joined before this scope
    // ends.
    stop = true;
    trickle.join();
    return std::pair{r, d};
  });
  EXPECT_EQ(reply, "");
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 3s);
  expectModesAsBefore();
}

TEST_F(Terminal, GetReportWithoutTerminatorsIsFatal) {
  writeFd(master, "abc");
  try {
    getReport(ESC + "[", {});
    FAIL() << "no error";
  } catch (const platform::FatalError& e) {
    EXPECT_EQ(e.message(), "getReport requires a list of terminating sequences.");
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->function, "error");
    // The error carries a fixed source location, compared in full here; the text of what() shows
    // just its starting line and column.
    EXPECT_EQ(e.callSite()->loc, (platform::SrcLoc{"ttycode-0.1.0", "System.Console.ANSI.Unix",
                                                   "src/System/Console/ANSI/Unix", 106, 18, 106, 23}));
    EXPECT_STREQ(e.what(),
                 "getReport requires a list of terminating sequences.\n"
                 "  at src/System/Console/ANSI/Unix:106:18 in ttycode-0.1.0 (System.Console.ANSI.Unix)");
  }
  // Nothing was read.
  auto [reply, took] = report("\n", "", {"c"});
  // These are the bytes written before the failed call. The terminator "c" ends the reply ahead of
  // the newline that report adds.
  EXPECT_EQ(reply, "abc");
}

// The terminal counts from one and the result from zero, so 24;80 becomes 23,79. A reply in three
// pieces over 160 ms still fits the limit, while one sent after 700 ms comes too late. A missing
// number, a stray character, a number of twenty digits or bytes ahead of the ESC give no position.
TEST_F(Terminal, CursorPositionQuery) {
  struct Case {
    std::vector<Step> script;
    std::optional<Pos> want;
  } cases[] = {
      {{{0ms, ESC + "[24;80R"}}, Pos{23, 79}},
      {{{0ms, ESC + "[1;1R"}}, Pos{0, 0}},
      {{{0ms, ESC + "[2"}, {80ms, "4;8"}, {80ms, "0R"}}, Pos{23, 79}},
      {{{0ms, ESC + "[24;80Rjunk"}}, Pos{23, 79}},
      {{{0ms, ESC + "[;80R"}}, std::nullopt},
      {{{0ms, ESC + "[24;R"}}, std::nullopt},
      {{{0ms, ESC + "[24;8x0R"}}, std::nullopt},
      {{{0ms, ESC + "[99999999999999999999;1R"}}, std::nullopt},
      {{{0ms, "hello"}}, std::nullopt},
      {{{0ms, "\xff\xfe" + ESC + "[1;2R"}}, std::nullopt},
      {{{700ms, ESC + "[24;80R"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    seen.clear();
    // The stale input is itself a valid reply, so a query that failed to clear it would return 8,8
    // instead of the expected value.
    writeFd(master, ESC + "[9;9R");  // stale input, cleared before the request
    answer(ESC + "[6n", c.script);
    auto t0 = Clock::now();
    auto got = hGetCursorPosition(*tty);
    auto took = Clock::now() - t0;
    EXPECT_EQ(got, c.want);
    EXPECT_LT(took, 3s);
    // The request went out once (around it: echoes of input outside the query).
    std::string out = finish();
    auto at = out.find(ESC + "[6n");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(out.find(ESC + "[6n", at + 1), std::string::npos);
    expectModesAsBefore();
    withQueryModes(clearStdin);
  }
}

// Each channel has one to four hex digits, the same number in all three, and they fill the 16-bit
// value from the top: f gives F000, ff gives FF00 and fFf gives FFF0. Unequal lengths, five
// digits, empty channels and other characters give no colour.
TEST_F(Terminal, LayerColorQuery) {
  struct Case {
    ConsoleLayer layer;
    std::string reply;
    std::optional<RGB16> want;
  } cases[] = {
      {ConsoleLayer::Foreground, ESC + "]10;rgb:ffff/8000/0000" + BEL, RGB16{0xFFFF, 0x8000, 0}},
      {ConsoleLayer::Foreground, ESC + "]10;rgb:ffff/8000/0000" + ST, RGB16{0xFFFF, 0x8000, 0}},
      {ConsoleLayer::Background, ESC + "]11;rgb:f/f/f" + BEL, RGB16{0xF000, 0xF000, 0xF000}},
      {ConsoleLayer::Background, ESC + "]11;rgb:ff/A0/1c" + BEL, RGB16{0xFF00, 0xA000, 0x1C00}},
      {ConsoleLayer::Foreground, ESC + "]10;rgb:fFf/AbC/000" + BEL, RGB16{0xFFF0, 0xABC0, 0}},
      {ConsoleLayer::Foreground, ESC + "]10;rgb:ff/f/ff" + BEL, std::nullopt},
      {ConsoleLayer::Foreground, ESC + "]10;rgb:fffff/fffff/fffff" + BEL, std::nullopt},
      {ConsoleLayer::Foreground, ESC + "]10;rgb://" + BEL, std::nullopt},
      {ConsoleLayer::Foreground, ESC + "]10;rgb:1/2/g" + BEL, std::nullopt},
  };
  for (const Case& c : cases) {
    seen.clear();
    std::string request = reportLayerColorCode(c.layer);
    answer(request, {{0ms, c.reply}});
    EXPECT_EQ(hGetLayerColor(*tty, c.layer), c.want) << c.reply;
    // The whole output must equal the request, which also shows that the reply was not echoed.
    EXPECT_EQ(finish(), request);
    expectModesAsBefore();
  }
  // A foreground reply to a background query: the reader stops at the "0", and the rest of
  // the reply is left on standard input.
  seen.clear();
  answer(reportLayerColorCode(ConsoleLayer::Background), {{0ms, ESC + "]10;rgb:1/2/3" + BEL}});
  EXPECT_EQ(hGetLayerColor(*tty, ConsoleLayer::Background), std::nullopt);
  // Waits until the whole reply has been sent, so that the read below finds its tail complete.
  responder.join();
  auto [rest, took] = report("", "", {BEL});
  EXPECT_EQ(rest, ";rgb:1/2/3" + BEL);
}

TEST_F(Terminal, ModesComeBackWhenTheQueryRaises) {
  // During the query standard input is unbuffered and silent.
  withQueryModes([&] {
    termios now;
    ::tcgetattr(0, &now);
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_lflag & ICANON);
    EXPECT_EQ(stdinHandle().getBuffering(), BufferMode::NoBuffering);
  });
  expectModesAsBefore();
  struct Boom {};
  // Boom is unrelated to std::exception, so the modes must be restored for whatever type is
  // thrown.
  EXPECT_THROW(withQueryModes([]() -> int { throw Boom{}; }), Boom);
  expectModesAsBefore();
  // The write to a closed handle raises the platform's error.
  Handle closed(::dup(slave), "closed", IOMode::WriteMode);
  closed.close();
  try {
    hGetCursorPosition(closed);
    FAIL() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(e.kind(), IOErrorKind::IllegalOperation);
  }
  expectModesAsBefore();
  Handle readOnly(::dup(slave), "ro", IOMode::ReadMode);
  EXPECT_THROW(hGetLayerColor(readOnly, ConsoleLayer::Foreground), IOError);
  EXPECT_THROW(hClearScreen(readOnly), IOError);
  expectModesAsBefore();
}

// A pipe with its write end closed delivers three bytes and then end of input. That raises
// EndOfFile, unlike a silent terminal, for which getReport returns an empty string.
TEST_F(Terminal, EndOfInputPassesOut) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  writeFd(fds[1], ESC + "[1");
  ::close(fds[1]);
  try {
    withQueryModes([] { return getReport(ESC + "[", {"R"}); });
    FAIL() << "no error";
  } catch (const IOError& e) {
    EXPECT_EQ(e.kind(), IOErrorKind::EndOfFile);
  }
  EXPECT_THROW(clearStdin(), IOError);
  // Buffering alone is compared, since a pipe has no terminal modes. The slave then goes back on
  // descriptor 0 because TearDown calls clearStdin, which would raise on the ended pipe.
  EXPECT_EQ(stdinHandle().getBuffering(), bufferingBefore);
  ::dup2(slave, 0);
}

// The size is found by saving the cursor, moving it far beyond any real corner and asking where it
// stopped. The one-based reply 24;80 is then the size itself. The cursor is restored even when the
// reply is garbage.
TEST_F(Terminal, TerminalSize) {
  answer(ESC + "[6n", {{0ms, ESC + "[24;80R"}});
  EXPECT_EQ(hGetTerminalSize(*tty), (Pos{24, 80}));
  EXPECT_EQ(finish(), ESC + "7" + ESC + "[10000;10000H" + ESC + "[6n" + ESC + "8");
  seen.clear();
  answer(ESC + "[6n", {{0ms, "garbage"}});
  EXPECT_EQ(hGetTerminalSize(*tty), std::nullopt);
  EXPECT_EQ(finish(), ESC + "7" + ESC + "[10000;10000H" + ESC + "[6n" + ESC + "8");
  expectModesAsBefore();
}

// Checks that any input ends the query in time and leaves the modes intact; the results are
// ignored. The fixed seed makes a failure repeatable.
TEST_F(Terminal, RepliesOfAnyShape) {
  std::mt19937 rng(1234);
  const std::string alphabet = "\x1b[];R0123456789rgb:/afAF\x07\\x\xff\xc3\n";
  for (int i = 0; i < 12; ++i) {
    std::string reply;
    std::size_t len = rng() % 40;
    for (std::size_t k = 0; k < len; ++k) reply += alphabet[rng() % alphabet.size()];
    // Every other reply gets the terminators of both queries, so that some reads end by a match
    // and others by the limit.
    if (i % 2 == 0) reply += "R" + BEL + ST;
    answer("", {{0ms, reply}});
    auto t0 = Clock::now();
    if (i % 3 == 0)
      (void)hGetLayerColor(*tty, ConsoleLayer::Background);
    else
      (void)hGetCursorPosition(*tty);
    EXPECT_LT(Clock::now() - t0, 3s);
    responder.join();
    expectModesAsBefore();
  }
}

namespace {

// A string made of random pieces.
template <std::size_t N>
std::string randomRun(std::mt19937& rng, const std::string (&pieces)[N], std::size_t maxLen) {
  std::string s;
  // The count runs from 0 to maxLen inclusive, so the run may be empty. It counts pieces, which
  // may be longer than one byte.
  for (std::size_t k = rng() % (maxLen + 1); k > 0; --k) s += pieces[rng() % N];
  return s;
}

// Replaces, inserts or deletes a few bytes at random.
std::string mutate(std::mt19937& rng, std::string s) {
  const std::string bytes = "\x1b[];R0159afAFg/:\x07\\x\xff";
  // Makes zero to two edits, so some strings come back unchanged.
  for (int n = rng() % 3; n > 0; --n) {
    // The check avoids a remainder by zero. On an empty string an insertion still works at
    // position 0, while replacing and deleting do nothing.
    std::size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 3) {
      case 0:
        if (!s.empty()) s[at] = bytes[rng() % bytes.size()];
        break;
      case 1: s.insert(s.begin() + at, bytes[rng() % bytes.size()]); break;
      default:
        if (!s.empty()) s.erase(at, 1);
    }
  }
  return s;
}

}  // namespace

// The regular expression is an independent statement of the grammar. Where it matches, the parser
// must give exactly one result with the same numbers and the same unread rest; elsewhere it must
// give none. The parser keeps the numbers as sent: ESC [7;19Rx gives 7,19 with "x" left over,
// without the shift to zero that the query makes.
TEST(Parsers, CursorPositionAgreesWithAPattern) {
  const std::regex pattern("^\x1b\\[([0-9]+);([0-9]+)R");
  std::mt19937 rng(42);
  const std::string digits[] = {"0", "1", "7", "9"};
  const std::string tails[] = {"R", "x", "\x1b", "\xc3\xa9"};
  int matched = 0, rejected = 0;
  for (int i = 0; i < 4000; ++i) {
    // Digit runs may be empty, which makes some unmutated strings invalid. They are also short
    // enough for std::stoll not to overflow.
    std::string s =
        "\x1b[" + randomRun(rng, digits, 3) + ";" + randomRun(rng, digits, 3) + "R" + randomRun(rng, tails, 2);
    if (i % 2) s = mutate(rng, s);
    auto results = platform::readp::readP_to_S(cursorPosition(), s);
    std::smatch m;
    if (std::regex_search(s, m, pattern)) {
      ++matched;
      ASSERT_EQ(results.size(), 1u) << s;
      EXPECT_EQ(results[0].first, (Pos{std::stoll(m[1]), std::stoll(m[2])}));
      EXPECT_EQ(results[0].second, m.suffix().str());
    } else {
      ++rejected;
      EXPECT_TRUE(results.empty()) << s;
    }
  }
  // Guards the generator: if nearly all strings fell on one side, the comparison would prove
  // little.
  EXPECT_GT(matched, 500);
  EXPECT_GT(rejected, 500);
}

TEST(Parsers, LayerColorAgreesWithAPattern) {
  std::mt19937 rng(7);
  const std::string hex[] = {"f", "0", "A", "9", "c"};
  const std::string ends[] = {"\x07", "\x1b\\", "\x1b", "", "\x07\x07"};
  int matched = 0, rejected = 0;
  for (ConsoleLayer layer : {ConsoleLayer::Foreground, ConsoleLayer::Background}) {
    std::string prefix = layer == ConsoleLayer::Foreground ? "\x1b]10;rgb:" : "\x1b]11;rgb:";
    // The prefix's first two characters are cut off and written out again because "]" is escaped
    // in the pattern.
    const std::regex pattern("^\x1b\\]" + prefix.substr(2) +
                             "([0-9a-fA-F]*)/([0-9a-fA-F]*)/([0-9a-fA-F]*)(\x07|\x1b\\\\)");
    for (int i = 0; i < 3000; ++i) {
      std::size_t len = rng() % 6;
      // Independent runs seldom agree in length, so every third round repeats one digit len times
      // per channel. Those equal lengths from 0 to 5 cover the accepted sizes and the ones just
      // outside.
      auto run = [&] { return i % 3 ? randomRun(rng, hex, 5) : std::string(len, hex[rng() % 5][0]); };
      std::string s = prefix + run() + "/" + run() + "/" + run() + ends[rng() % 5];
      if (i % 4 == 1) s = mutate(rng, s);
      auto results = platform::readp::readP_to_S(layerColor(layer), s);
      std::smatch m;
      bool ok = std::regex_search(s, m, pattern);
      std::size_t n = ok ? m[1].length() : 0;
      // The pattern accepts channels of any length; the rule of one to four digits, equal in all
      // three, is checked here.
      if (ok && n >= 1 && n <= 4 && std::size_t(m[2].length()) == n && std::size_t(m[3].length()) == n) {
        ++matched;
        ASSERT_EQ(results.size(), 1u) << s;
        // Shifts the digits to the top of 16 bits: with n = 2, A0 moves by 4 * (4 - 2) = 8 bits
        // and becomes A000.
        auto scale = [n](const std::string& r) {
          return static_cast<std::uint16_t>(std::stoul(r, nullptr, 16) << (4 * (4 - n)));
        };
        EXPECT_EQ(results[0].first, (RGB16{scale(m[1]), scale(m[2]), scale(m[3])}));
      } else {
        ++rejected;
        EXPECT_TRUE(results.empty()) << s;
      }
    }
    // The other layer's reply never parses.
    std::string other = layer == ConsoleLayer::Foreground ? "\x1b]11;rgb:1/2/3\x07" : "\x1b]10;rgb:1/2/3\x07";
    EXPECT_TRUE(platform::readp::readP_to_S(layerColor(layer), other).empty());
  }
  EXPECT_GT(matched, 500);
  EXPECT_GT(rejected, 500);
}

// Compares the exact bytes of each action. Moving or scrolling by 0 writes nothing, yet moving
// down 0 lines still writes ESC [1G to return to the first column. Positions are passed from zero
// and sent from one. A title loses its newline and BEL, and a hyperlink is closed by a second
// sequence with an empty target.
TEST(HandleActions, WriteTheirSequences) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Handle h(fds[1], "pipe", IOMode::WriteMode);
  // Without buffering each action's bytes are in the pipe as soon as it returns, so every case can
  // be drained separately.
  h.setBuffering(BufferMode::NoBuffering);
  struct Case {
    std::function<void()> act;
    std::string bytes;
  } cases[] = {
      {[&] { hCursorUp(h, 0); }, ""},
      {[&] { hCursorUp(h, 3); }, ESC + "[3A"},
      {[&] { hCursorDown(h, 2); }, ESC + "[2B"},
      {[&] { hCursorForward(h, 0); }, ""},
      {[&] { hCursorForward(h, 1); }, ESC + "[1C"},
      {[&] { hCursorBackward(h, 4); }, ESC + "[4D"},
      {[&] { hCursorDownLine(h, 0); }, ESC + "[1G"},
      {[&] { hCursorUpLine(h, 2); }, ESC + "[2F"},
      {[&] { hSetCursorColumn(h, 0); }, ESC + "[1G"},
      {[&] { hSetCursorPosition(h, 0, 0); }, ESC + "[1;1H"},
      {[&] { hSaveCursor(h); }, ESC + "7"},
      {[&] { hRestoreCursor(h); }, ESC + "8"},
      {[&] { hReportCursorPosition(h); }, ESC + "[6n"},
      {[&] { hClearFromCursorToScreenEnd(h); }, ESC + "[0J"},
      {[&] { hClearFromCursorToScreenBeginning(h); }, ESC + "[1J"},
      {[&] { hClearScreen(h); }, ESC + "[2J"},
      {[&] { hClearFromCursorToLineEnd(h); }, ESC + "[0K"},
      {[&] { hClearFromCursorToLineBeginning(h); }, ESC + "[1K"},
      {[&] { hClearLine(h); }, ESC + "[2K"},
      {[&] { hScrollPageUp(h, 0); }, ""},
      {[&] { hScrollPageUp(h, 2); }, ESC + "[2S"},
      {[&] { hScrollPageDown(h, 1); }, ESC + "[1T"},
      {[&] { hUseAlternateScreenBuffer(h); }, ESC + "[?1049h"},
      {[&] { hUseNormalScreenBuffer(h); }, ESC + "[?1049l"},
      {[&] { hReportLayerColor(h, ConsoleLayer::Background); }, ESC + "]11;?" + ST},
      {[&] { hSetSGR(h, {}); }, ESC + "[m"},
      {[&] {
         // The settings are joined in the given order: 91 for vivid red, then 1 for bold.
         hSetSGR(h, {SetColor{ConsoleLayer::Foreground, ColorIntensity::Vivid, Color::Red},
                     SetConsoleIntensity{ConsoleIntensity::BoldIntensity}});
       },
       ESC + "[91;1m"},
      {[&] { hHideCursor(h); }, ESC + "[?25l"},
      {[&] { hShowCursor(h); }, ESC + "[?25h"},
      {[&] {
         hHyperlinkWithParams(h, {{"a", "1"}, {"b", "2"}}, "u", "t");
       },
       ESC + "]8;a=1:b=2;u" + ST + "t" + ESC + "]8;;" + ST},
      {[&] { hHyperlink(h, "u", "t"); }, ESC + "]8;;u" + ST + "t" + ESC + "]8;;" + ST},
      {[&] { hHyperlinkWithId(h, "i", "u", "t"); }, ESC + "]8;id=i;u" + ST + "t" + ESC + "]8;;" + ST},
      {[&] { hSetTitle(h, "a\nb\x07"); }, ESC + "]0;ab" + ST},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(drain(fds[0]), c.bytes);
  }
  // Block buffering holds the sequences until a flush; a newline does not flush.
  h.setBuffering(BufferMode::BlockBuffering);
  hClearScreen(h);
  hSetTitle(h, "t");
  h.putStr("\n");
  EXPECT_EQ(drain(fds[0]), "");
  h.flush();
  EXPECT_EQ(drain(fds[0]), ESC + "[2J" + ESC + "]0;t" + ST + "\n");
  h.close();
  EXPECT_THROW(hCursorUp(h, 1), IOError);
  ::close(fds[0]);
}

TEST(HandleActions, StandardOutputForms) {
  // Both output layers are emptied first, or earlier test output still waiting in them would end
  // up in the pipe.
  std::fflush(stdout);
  platform::stdoutHandle().flush();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  setSGR({});
  cursorUp(3);
  cursorUp(0);
  setCursorPosition(4, 9);
  hyperlinkWithId("i", "u", "t");
  clearLine();
  // Must come before descriptor 1 is switched back, or buffered sequences would go to the real
  // output. The comparison also waits until then, so a failure message is not lost in the pipe.
  platform::stdoutHandle().flush();
  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  EXPECT_EQ(drain(fds[0]),
            ESC + "[m" + ESC + "[3A" + ESC + "[5;10H" + ESC + "]8;id=i;u" + ST + "t" + ESC + "]8;;" + ST + ESC + "[2K");
  ::close(fds[0]);
}

namespace {

// Sets or removes environment variables for one scope.
class Env {
 public:
  // Both values are saved before either is changed. An empty optional removes the variable, which
  // differs from setting it to an empty string.
  Env(std::optional<std::string> term, std::optional<std::string> emacs) {
    save("TERM");
    save("INSIDE_EMACS");
    set("TERM", term);
    set("INSIDE_EMACS", emacs);
  }
  ~Env() {
    for (auto& [name, value] : saved_) set(name, value);
  }

 private:
  void save(const char* name) {
    // The value is copied into a string because the pointer from getenv may not survive a later
    // setenv.
    const char* v = ::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  static void set(const std::string& name, const std::optional<std::string>& v) {
    if (v)
      ::setenv(name.c_str(), v->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

// ANSI support needs a terminal and a TERM other than exactly "dumb"; "Dumb", an empty value and
// an unset one pass. Colour is also granted when TERM is dumb and INSIDE_EMACS is set, even to an
// empty string and even on a pipe. INSIDE_EMACS with xterm on a pipe does not help.
TEST(Support, TerminalsPipesAndEnvironments) {
  int master, slave, fds[2];
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::pipe(fds), 0);
  Handle tty(::dup(slave), "tty", IOMode::WriteMode);
  Handle pipe(fds[1], "pipe", IOMode::WriteMode);
  Handle readOnlyTty(::dup(slave), "ro", IOMode::ReadMode);
  using S = std::optional<std::string>;
  struct Case {
    const Handle* h;
    S term, emacs;
    bool ansi, color;
  } cases[] = {
      {&tty, std::nullopt, std::nullopt, true, true},  {&tty, S("xterm"), std::nullopt, true, true},
      {&tty, S("dumb"), std::nullopt, false, false},   {&tty, S("dumb"), S(""), false, true},
      {&tty, S("Dumb"), std::nullopt, true, true},     {&tty, S(""), std::nullopt, true, true},
      {&pipe, S("xterm"), std::nullopt, false, false}, {&pipe, std::nullopt, S("29.1"), false, false},
      {&pipe, S("dumb"), S("29.1"), false, true},      {&pipe, S("xterm"), S("29.1"), false, false},
  };
  for (const Case& c : cases) {
    Env env(c.term, c.emacs);
    EXPECT_EQ(hSupportsANSI(*c.h), c.ansi) << c.h->name() << " " << c.term.value_or("-");
    EXPECT_EQ(hSupportsANSIColor(*c.h), c.color) << c.h->name() << " " << c.term.value_or("-");
    EXPECT_EQ(hSupportsANSIWithoutEmulation(*c.h), std::optional<bool>(c.ansi));
  }
  {
    Env env(S("xterm"), std::nullopt);
    // The two checks differ for a handle that cannot be written: this one says no, while
    // hSupportsANSI still accepts the terminal.
    EXPECT_EQ(hSupportsANSIWithoutEmulation(readOnlyTty), std::optional<bool>(false));
    EXPECT_TRUE(hSupportsANSI(readOnlyTty));
  }
  tty.close();
  // The unary plus turns each lambda into a plain function pointer, giving the list a single
  // element type. All three checks must raise on a closed handle instead of answering false.
  for (auto f :
       {+[](const Handle& h) { (void)hSupportsANSI(h); }, +[](const Handle& h) { (void)hSupportsANSIColor(h); },
        +[](const Handle& h) { (void)hSupportsANSIWithoutEmulation(h); }})
    EXPECT_THROW(f(tty), IOError);
  ::close(master);
  ::close(slave);
  ::close(fds[0]);
}
