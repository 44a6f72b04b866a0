// Handles: a file descriptor with its own buffer, buffering mode and terminal controls, and a
// time limit on the reads of a thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/error.hpp"
#include "platform/types.hpp"

namespace platform {

// What a handle is open for.
enum class IOMode { ReadMode, WriteMode, AppendMode, ReadWriteMode };

// NoBuffering: every write goes out at once and reads take one byte at a time. LineBuffering:
// output goes out at each newline. BlockBuffering: output goes out when the buffer is full.
enum class BufferMode { NoBuffering, LineBuffering, BlockBuffering };

// A reference to an open (or closed) stream. Copies refer to the same stream; every operation
// locks the stream, so a handle may be used from several threads. Characters are written and
// read as UTF-8; a byte that does not start a well-formed UTF-8 sequence is read as U+FFFD.
// Failures raise IOError with the handle's name as the path ("<stdout>", a file's path, ...):
// a closed handle ("handle is closed"), a handle not open for the operation ("handle is not
// open for writing"), end of input, and the system's errors.
class Handle {
 public:
  // Takes over a descriptor opened by the caller. With ownsFd the descriptor is closed by
  // close() or when the last copy goes away; otherwise it is only flushed. A terminal starts
  // line-buffered, anything else block-buffered.
  Handle(int fd, std::string name, IOMode mode, bool ownsFd = true);
  // Opens a file: ReadMode must find it; WriteMode creates or truncates; AppendMode creates
  // or appends; ReadWriteMode creates if needed.
  static Handle openFile(const FilePath& path, IOMode mode);

  // The name given when opened (the path for a file) and the mode.
  const std::string& name() const noexcept;
  IOMode mode() const noexcept;
  // The descriptor, or -1 once closed.
  int fd() const;
  bool isOpen() const;
  bool isClosed() const { return !isOpen(); }

  // Write one character or a UTF-8 string into the buffer (sent out as the buffering mode says);
  // flush sends out what is pending. Raise IOError on a closed or read-only handle and on a failed
  // write.
  void putChar(Char c) const;
  void putStr(std::string_view utf8) const;
  void flush() const;
  // Flushes and closes; closing a closed handle does nothing.
  void close() const;

  // Reads one character, blocking; raises an end-of-file IOError at the end of input.
  Char getChar() const;
  // True when a character can be read at once, waiting up to `ms` milliseconds for one (a
  // negative time waits for ever). Raises an end-of-file IOError at the end of input.
  bool waitForInput(int ms) const;

  // The current buffering mode.
  BufferMode getBuffering() const;
  // Flushes pending output first. On a terminal open for reading, NoBuffering also turns the
  // terminal's line editing (canonical mode) off; going back to a buffered mode puts the
  // terminal's earlier input state back.
  void setBuffering(BufferMode mode) const;
  // Echo of typed characters; false and a no-op on a handle that is not a terminal.
  bool getEcho() const;
  void setEcho(bool on) const;

  // What the descriptor is: a terminal, open for writing, open for reading.
  bool isTerminalDevice() const;
  bool isWritable() const;
  bool isReadable() const;

  // Equal when both refer to the same stream (copies of one handle).
  friend bool operator==(const Handle& a, const Handle& b) noexcept { return a.s_ == b.s_; }

  struct State;

 private:
  explicit Handle(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// The process's standard streams (descriptors 0, 1 and 2), shared by every caller. Output
// pending on standard output and error is flushed at exit.
const Handle& stdinHandle();
const Handle& stdoutHandle();
const Handle& stderrHandle();

namespace detail {

// Raised inside a time limit when its deadline passes; caught by the timeout that set it.
struct TimeLimitReached {
  std::uint64_t id;
};

class TimeLimitScope {
 public:
  explicit TimeLimitScope(std::chrono::microseconds limit);
  ~TimeLimitScope();
  TimeLimitScope(const TimeLimitScope&) = delete;
  TimeLimitScope& operator=(const TimeLimitScope&) = delete;
  std::uint64_t id() const noexcept { return id_; }

 private:
  std::uint64_t id_;
};

}  // namespace detail

// Runs f under a time limit: Just its result, or Nothing when the limit passes first. The limit
// is a deadline on every wait for input that a Handle makes in this thread while f runs (what
// a handle has already buffered is read without waiting). A negative limit means no limit; a
// zero limit gives Nothing without running f. A void f gives Maybe<Unit>.
template <class F>
auto timeout(std::chrono::microseconds limit, F&& f) {
  using R = std::invoke_result_t<F&>;
  using V = std::conditional_t<std::is_void_v<R>, Unit, R>;
  auto call = [&]() -> V {
    if constexpr (std::is_void_v<R>) {
      f();
      return unit;
    } else {
      return f();
    }
  };
  if (limit.count() < 0) return Maybe<V>(call());
  if (limit.count() == 0) return Maybe<V>();
  detail::TimeLimitScope scope(limit);
  try {
    return Maybe<V>(call());
  } catch (const detail::TimeLimitReached& t) {
    if (t.id != scope.id()) throw;
    return Maybe<V>();
  }
}

}  // namespace platform
