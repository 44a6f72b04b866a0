/*
 * Drives Handle over real pipes, pseudo-terminals and temporary files, and checks the effect from
 * outside with raw descriptor calls or a second handle. A Handle closes the descriptor it was
 * given unless its fourth argument is false, so the tests close by hand only the ends that no
 * owning handle holds. Reads under a time limit, sharing between threads, the standard handles and
 * the environment listing are covered as well.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.hpp"
#include "platform/handle.hpp"
#include "platform/utf8.hpp"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Has no destructor on purpose of ownership: the ends are usually handed to owning Handles, and
// closing a number twice could hit a descriptor opened since.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    r = fds[0];
    w = fds[1];
  }
};

// Closes both ends itself, unlike Pipe, so tests give a Handle a dup of slave and never slave
// itself.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
};

using test_support::drain;

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper; the calling
// test runs on.
void writeFd(int fd, std::string_view s) { ASSERT_EQ(::write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

// The process id keeps test processes running at the same time out of each other's files.
std::filesystem::path tempPath(const char* stem) {
  return std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()));
}

// Everything left on a handle, up to the end of input.
std::string readAll(const Handle& h) {
  std::string s;
  try {
    // The loop has no exit of its own: the end of input arrives as an EndOfFile error, and other
    // errors are passed on.
    for (;;) utf8Append(h.getChar(), s);
  } catch (const IOError& e) {
    if (e.kind() != IOErrorKind::EndOfFile) throw;
  }
  return s;
}

template <class F>
IOError catchIO(F f) {
  try {
    f();
  } catch (const IOError& e) {
    return e;
  }
  ADD_FAILURE() << "no IOError";
  return IOError(IOErrorKind::OtherError, "", "");
}

}  // namespace

TEST(Handle, BufferingDecidesWhenOutputLeaves) {
  struct Case {
    BufferMode mode;
    const char* firstWrite;    // what is out after writing "ab"
    const char* afterNewline;  // after writing "c\nd" too
  } cases[] = {{BufferMode::NoBuffering, "ab", "abc\nd"},
               {BufferMode::LineBuffering, "", "abc\nd"},
               {BufferMode::BlockBuffering, "", ""}};
  // A newline under LineBuffering sends the whole buffer, including the "d" after it. Since drain
  // removes what it reads, out gathers the pieces and each check compares the total so far.
  for (const auto& c : cases) {
    Pipe p;
    Handle h(p.w, "pipe", IOMode::WriteMode);
    h.setBuffering(c.mode);
    EXPECT_EQ(h.getBuffering(), c.mode);
    std::string out;
    h.putStr("ab");
    out += drain(p.r);
    EXPECT_EQ(out, c.firstWrite);
    h.putStr("c\nd");
    out += drain(p.r);
    EXPECT_EQ(out, c.afterNewline);
    h.flush();
    out += drain(p.r);
    EXPECT_EQ(out, "abc\nd");
    h.close();
    ::close(p.r);
  }
}

TEST(Handle, BlockBufferingWritesLargeOutputInOrder) {
  auto path = tempPath("handle-large");
  std::string expect;
  {
    Handle h = Handle::openFile(path, IOMode::WriteMode);
    // Every seventh piece carries 9000 extra characters and the others only a few, so small writes
    // waiting in the buffer must leave before a large one that follows them.
    for (int i = 0; i < 5000; ++i) {
      std::string piece = std::to_string(i) + (i % 7 == 0 ? std::string(9000, 'x') : ",");
      h.putStr(piece);
      expect += piece;
    }
  }  // the last copy going away flushes and closes
  EXPECT_EQ(readAll(Handle::openFile(path, IOMode::ReadMode)), expect);
  std::filesystem::remove(path);
}

TEST(Handle, CharactersTravelAsUtf8) {
  Pipe p;
  Handle w(p.w, "w", IOMode::WriteMode), r(p.r, "r", IOMode::ReadMode);
  w.putChar(U'a');
  w.putChar(U'\u00e9');
  w.putStr("\u20ac\U0001F600");
  w.putChar(U'\U0010FFFF');
  w.flush();
  // These characters take 1, 2, 3, 4 and 4 bytes in UTF-8, which covers each sequence length.
  for (Char want : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) EXPECT_EQ(r.getChar(), want);
  // Bad bytes read as U+FFFD; a byte that breaks a sequence is read on its own.
  writeFd(p.w,
          "\xff"
          "\xe2\x82"
          "x"
          "\xc3");
  // Closing the last write end turns the final \xc3 into a sequence cut off by the end of input;
  // with the pipe open, the reader would wait for more.
  w.close();
  // \xff, \xe2 and \x82 give one U+FFFD each, x is read as itself, and the unfinished \xc3 gives
  // the last one.
  for (Char want : {Char(0xFFFD), Char(0xFFFD), Char(0xFFFD), Char('x'), Char(0xFFFD)}) EXPECT_EQ(r.getChar(), want);
  IOError eof = catchIO([&] { r.getChar(); });
  EXPECT_EQ(eof.kind(), IOErrorKind::EndOfFile);
  EXPECT_EQ(eof.operation(), "hGetChar");
}

TEST(Handle, UnbufferedReadsTakeOneByteAtATime) {
  Pipe p;
  Handle r(p.r, "r", IOMode::ReadMode);
  r.setBuffering(BufferMode::NoBuffering);
  writeFd(p.w, "xyz");
  EXPECT_EQ(r.getChar(), U'x');
  // The rest is still in the pipe, for any other reader of the descriptor.
  char buf[8];
  // Three bytes were written and one was taken. Had the handle read ahead and emptied the pipe,
  // this call would block, because the write end is still open.
  EXPECT_EQ(::read(p.r, buf, sizeof buf), 2);
  ::close(p.w);
}

TEST(Handle, WaitForInput) {
  Pipe p;
  Handle r(p.r, "r", IOMode::ReadMode);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(r.waitForInput(0));
  EXPECT_FALSE(r.waitForInput(60));
  // Only a lower bound is checked, since a busy machine may stretch the wait.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 60ms);
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    writeFd(p.w, "q");
  });
  // A negative limit waits until input comes, here from the thread after about 30 ms.
  EXPECT_TRUE(r.waitForInput(-1));
  late.join();
  EXPECT_TRUE(r.waitForInput(0));
  EXPECT_EQ(r.getChar(), U'q');
  ::close(p.w);
  // With no bytes left and no writer, the wait raises EndOfFile instead of returning false.
  EXPECT_EQ(catchIO([&] { r.waitForInput(0); }).kind(), IOErrorKind::EndOfFile);
}

TEST(Handle, ClosedAndWrongDirectionRaise) {
  Pipe p;
  Handle w(p.w, "pipe-w", IOMode::WriteMode), r(p.r, "pipe-r", IOMode::ReadMode);
  IOError e = catchIO([&] { w.getChar(); });
  EXPECT_EQ(e.kind(), IOErrorKind::IllegalOperation);
  EXPECT_EQ(e.description(), "handle is not open for reading");
  e = catchIO([&] { r.putStr("x"); });
  EXPECT_EQ(e.description(), "handle is not open for writing");
  EXPECT_EQ(std::string(e.what()), "pipe-r: hPutStr: illegal operation (handle is not open for writing)");
  EXPECT_FALSE(r.isWritable());
  EXPECT_TRUE(w.isWritable());

  // Copies share one state, so closing w also closes copy.
  Handle copy = w;
  w.close();
  w.close();  // closing twice is fine
  EXPECT_TRUE(copy.isClosed());
  EXPECT_EQ(copy.fd(), -1);
  // Even plain queries such as isWritable and getBuffering raise once the handle is closed, while
  // isClosed and fd still answer.
  std::vector<std::function<void()>> ops = {
      [&] { copy.putStr("x"); },    [&] { copy.putChar('x'); },
      [&] { copy.flush(); },        [&] { copy.isTerminalDevice(); },
      [&] { copy.isWritable(); },   [&] { copy.setBuffering(BufferMode::NoBuffering); },
      [&] { copy.getEcho(); },      [&] { copy.setEcho(false); },
      [&] { copy.getBuffering(); }, [&] { copy.getChar(); },
      [&] { copy.waitForInput(0); }};
  for (auto& op : ops) {
    IOError c = catchIO(op);
    EXPECT_EQ(c.kind(), IOErrorKind::IllegalOperation);
    EXPECT_EQ(c.description(), "handle is closed");
    EXPECT_EQ(c.path(), "pipe-w");
  }
  // The descriptor was ours to close.
  EXPECT_EQ(::fcntl(p.w, F_GETFD), -1);
}

TEST(Handle, DescriptorOwnership) {
  Pipe p;
  {
    // The last argument withholds ownership: the destructor still flushes "kept" into the pipe but
    // leaves the descriptor open.
    Handle h(p.w, "borrowed", IOMode::WriteMode, false);
    h.putStr("kept");
  }
  EXPECT_NE(::fcntl(p.w, F_GETFD), -1);
  EXPECT_EQ(drain(p.r), "kept");
  { Handle h(p.w, "owned", IOMode::WriteMode, true); }
  EXPECT_EQ(::fcntl(p.w, F_GETFD), -1);
  ::close(p.r);
}

TEST(Handle, OpenFileModes) {
  auto path = tempPath("handle-modes");
  std::filesystem::remove(path);
  EXPECT_EQ(catchIO([&] { Handle::openFile(path, IOMode::ReadMode); }).kind(), IOErrorKind::DoesNotExist);
  // The temporary handle is flushed and closed at the end of the statement, so the next open sees
  // its text.
  Handle::openFile(path, IOMode::WriteMode).putStr("one");
  Handle::openFile(path, IOMode::AppendMode).putStr("two");
  EXPECT_EQ(readAll(Handle::openFile(path, IOMode::ReadMode)), "onetwo");
  Handle::openFile(path, IOMode::WriteMode).putStr("3");
  EXPECT_EQ(readAll(Handle::openFile(path, IOMode::ReadMode)), "3");
  Handle rw = Handle::openFile(path, IOMode::ReadWriteMode);
  EXPECT_TRUE(rw.isReadable());
  EXPECT_TRUE(rw.isWritable());
  // Opening for both reading and writing does not truncate, so the 3 is still there.
  EXPECT_EQ(rw.getChar(), U'3');
  EXPECT_EQ(rw.name(), path.string());
  rw.close();
  // Reads and writes of a file open both ways follow one position.
  Handle::openFile(path, IOMode::WriteMode).putStr("abcdef");
  Handle both = Handle::openFile(path, IOMode::ReadWriteMode);
  // Reading a moves to offset 1, X replaces b, c is read at offset 2, and YZ replaces d and e,
  // leaving f. Input read ahead must not shift where a write lands.
  EXPECT_EQ(both.getChar(), U'a');
  both.putStr("X");
  EXPECT_EQ(both.getChar(), U'c');
  both.putStr("YZ");
  both.close();
  EXPECT_EQ(readAll(Handle::openFile(path, IOMode::ReadMode)), "aXcYZf");
  std::filesystem::remove(path);
  IOError dir = catchIO([&] { Handle::openFile(std::filesystem::temp_directory_path(), IOMode::ReadMode); });
  EXPECT_EQ(dir.kind(), IOErrorKind::InappropriateType);
}

TEST(Handle, TerminalTests) {
  Pty t;
  Pipe p;
  Handle tty(::dup(t.slave), "tty", IOMode::ReadWriteMode), pipe(p.r, "pipe", IOMode::ReadMode);
  EXPECT_TRUE(tty.isTerminalDevice());
  EXPECT_FALSE(pipe.isTerminalDevice());
  // The default mode depends on the device: lines for a terminal, blocks for a pipe.
  EXPECT_EQ(tty.getBuffering(), BufferMode::LineBuffering);
  EXPECT_EQ(pipe.getBuffering(), BufferMode::BlockBuffering);

  // Asks the terminal through the test's own descriptor, so the checks see the device's state and
  // not just the handle's answer.
  auto lflag = [&] {
    termios tio;
    ::tcgetattr(t.slave, &tio);
    return tio.c_lflag;
  };
  EXPECT_TRUE(tty.getEcho());
  tty.setEcho(false);
  EXPECT_FALSE(lflag() & ECHO);
  EXPECT_FALSE(tty.getEcho());
  tty.setEcho(true);
  EXPECT_TRUE(lflag() & ECHO);
  // Not a terminal: no echo, and setting it does nothing.
  EXPECT_FALSE(pipe.getEcho());
  pipe.setEcho(true);
  EXPECT_FALSE(pipe.getEcho());
  ::close(p.w);
}

TEST(Handle, UnbufferedTerminalInputLeavesLineEditingAndComesBack) {
  Pty t;
  termios odd;
  ::tcgetattr(t.slave, &odd);
  // Unusual values, so that a true restore can be told from a reset to defaults.
  odd.c_cc[VMIN] = 3;
  odd.c_cc[VTIME] = 7;
  ::tcsetattr(t.slave, TCSANOW, &odd);
  termios before;
  ::tcgetattr(t.slave, &before);

  Handle in(::dup(t.slave), "tty", IOMode::ReadMode);
  in.setBuffering(BufferMode::NoBuffering);
  termios raw;
  ::tcgetattr(t.slave, &raw);
  // Without ICANON the terminal delivers bytes as they come; VMIN 1 and VTIME 0 make a read wait
  // for one byte with no timer.
  EXPECT_FALSE(raw.c_lflag & ICANON);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // A character arrives without a newline.
  writeFd(t.master, "k");
  EXPECT_TRUE(in.waitForInput(1000));
  EXPECT_EQ(in.getChar(), U'k');

  in.setBuffering(BufferMode::LineBuffering);
  termios after;
  ::tcgetattr(t.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);

  // Line editing turned off by someone else stays off when the handle goes back to buffering.
  in.setBuffering(BufferMode::NoBuffering);
  termios mine = raw;
  mine.c_cc[VMIN] = 0;
  ::tcsetattr(t.slave, TCSANOW, &mine);
  in.setBuffering(BufferMode::BlockBuffering);
  ::tcgetattr(t.slave, &after);
  // Block buffering, too, brings back the settings from before unbuffered mode: VMIN is 3 again,
  // not the 0 set in between.
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_EQ(after.c_cc[VMIN], 3);
}

TEST(Handle, TimeLimitOnReads) {
  Pipe p;
  Handle r(p.r, "r", IOMode::ReadMode);
  auto t0 = std::chrono::steady_clock::now();
  auto none = timeout(80ms, [&] { return r.getChar(); });
  auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_FALSE(none.has_value());
  EXPECT_GE(took, 80ms);
  // A loose upper bound, to tolerate a loaded machine.
  EXPECT_LT(took, 2000ms);

  writeFd(p.w, "ab");
  // This read also brings b into the handle's buffer, which is why one microsecond is enough for
  // the next.
  EXPECT_EQ(timeout(1s, [&] { return r.getChar(); }), Maybe<Char>(U'a'));
  // Buffered input needs no wait.
  EXPECT_EQ(timeout(1us, [&] { return r.getChar(); }), Maybe<Char>(U'b'));

  // The nearer deadline wins, and only its own timeout catches it.
  bool innerReturned = false;
  // The outer limit expires first, and its signal passes through the inner timeout uncaught, so
  // the line setting innerReturned is not reached.
  auto outer = timeout(50ms, [&] {
    auto inner = timeout(10s, [&] { return r.getChar(); });
    innerReturned = true;
    return inner;
  });
  EXPECT_FALSE(outer.has_value());
  EXPECT_FALSE(innerReturned);
  // Here the inner limit expires and is caught by its own timeout: the outer result holds a value,
  // and that value is empty.
  auto nested = timeout(10s, [&] { return timeout(30ms, [&] { return r.getChar(); }); });
  ASSERT_TRUE(nested.has_value());
  EXPECT_FALSE(nested->has_value());

  int runs = 0;
  // A zero limit does not run the action at all, and a negative one means no limit, so runs ends
  // at 1. An action returning void yields unit.
  EXPECT_FALSE(timeout(0us, [&] { ++runs; }).has_value());
  EXPECT_EQ(timeout(-1us, [&] { ++runs; }), Maybe<Unit>(unit));
  EXPECT_EQ(runs, 1);
  // After the limits have gone, reads block without one.
  writeFd(p.w, "z");
  EXPECT_EQ(r.getChar(), U'z');
  ::close(p.w);
}

TEST(Handle, ThreadsShareAHandle) {
  auto path = tempPath("handle-threads");
  {
    Handle h = Handle::openFile(path, IOMode::WriteMode);
    h.setBuffering(BufferMode::LineBuffering);
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
      ts.emplace_back([h, t] {
        // Each call writes 50 equal letters and a newline, 51 bytes in one putStr, which must not
        // be mixed with another thread's text.
        for (int i = 0; i < 2000; ++i) h.putStr(std::string(50, char('a' + t)) + "\n");
      });
    for (auto& t : ts) t.join();
  }
  std::string all = readAll(Handle::openFile(path, IOMode::ReadMode));
  EXPECT_EQ(all.size(), 4u * 2000 * 51);
  std::string line;
  int lines[4] = {0, 0, 0, 0};
  for (char c : all) {
    if (c != '\n') {
      line += c;
      continue;
    }
    ASSERT_EQ(line.size(), 50u);
    // A line holding two different letters would mean that two calls interleaved.
    ASSERT_EQ(line, std::string(50, line[0]));
    ++lines[line[0] - 'a'];
    line.clear();
  }
  for (int n : lines) EXPECT_EQ(n, 2000);
  std::filesystem::remove(path);
}

TEST(Handle, StandardHandles) {
  EXPECT_EQ(stdinHandle().name(), "<stdin>");
  EXPECT_EQ(stdoutHandle().name(), "<stdout>");
  EXPECT_EQ(stderrHandle().name(), "<stderr>");
  EXPECT_EQ(stdoutHandle(), stdoutHandle());
  EXPECT_FALSE(stdinHandle().isWritable());
  EXPECT_TRUE(stdoutHandle().isWritable());
  EXPECT_EQ(stderrHandle().getBuffering(), BufferMode::NoBuffering);
}

TEST(Environment, ListsEveryEntry) {
  ::setenv("HANDLE_TEST_A", "x=y", 1);
  ::setenv("HANDLE_TEST_EMPTY", "", 1);
  auto env = getEnvironment();
  auto find = [&](const std::string& name) -> Maybe<std::string> {
    for (auto& [n, v] : env)
      if (n == name) return v;
    return Nothing;
  };
  // The entry is split at its first equals sign, so the value keeps its own.
  EXPECT_EQ(find("HANDLE_TEST_A"), Maybe<std::string>("x=y"));
  // An empty value is still an entry, distinct from an absent name.
  EXPECT_EQ(find("HANDLE_TEST_EMPTY"), Maybe<std::string>(""));
  EXPECT_EQ(find("HANDLE_TEST_NONE"), Nothing);
  std::size_t n = 0;
  // environ ends with a null pointer; equal counts show that no entry was dropped or added.
  for (char** e = environ; *e; ++e) ++n;
  EXPECT_EQ(env.size(), n);
  ::unsetenv("HANDLE_TEST_A");
  ::unsetenv("HANDLE_TEST_EMPTY");
}
