/*
 * Buffered text input and output over a file descriptor, with time limits that can cut short a
 * wait for input. Handle methods that touch changing state lock the mutex of the shared State,
 * then call its members, which expect the lock to be held. Output gathers in wbuf until a flush
 * passes it to writeAll; fill appends input to rbuf and getChar consumes it from rpos. On a
 * seekable file, reading first sends pending output and writing first gives back unread input. A
 * TimeLimitScope lists a deadline for its thread, and waitReadable throws TimeLimitReached when it
 * passes.
 */
#include "platform/handle.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/utf8.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBufferSize = 8192;

struct Limit {
  std::uint64_t id;
  Clock::time_point deadline;
};

// Kept per thread and without a lock, so a scope must end on the thread that created it, or its
// entry is not found.
thread_local std::vector<Limit> tLimits;
std::atomic<std::uint64_t> gNextLimitId{1};

// The earliest deadline of the running time limits of this thread, if any.
const Limit* nearestLimit() {
  // The strict comparison lets the first-added of two equal deadlines win. The result points into
  // tLimits and holds until a limit is added or removed.
  const Limit* best = nullptr;
  for (const Limit& l : tLimits)
    if (!best || l.deadline < best->deadline) best = &l;
  return best;
}

[[noreturn]] void illegal(const std::string& op, const std::string& name, const char* why) {
  throw IOError(IOErrorKind::IllegalOperation, op, name, 0, why);
}

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that a lead byte announces (1 for a byte that is no lead).
std::size_t sequenceLength(unsigned char b) {
  // 0xC0 and 0xC1 could only begin overlong forms, and bytes from 0xF5 up would exceed U+10FFFF,
  // so they count as 1, like a stray continuation byte. 0xE2 falls below 0xF0 and gives 3.
  if (b < 0xC2) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  if (b < 0xF5) return 4;
  return 1;
}

}  // namespace

namespace detail {

TimeLimitScope::TimeLimitScope(std::chrono::microseconds limit)
    : id_(gNextLimitId.fetch_add(1, std::memory_order_relaxed)) {
  tLimits.push_back(Limit{id_, Clock::now() + limit});
}

// Finds its entry by id instead of popping the last one, so scopes need not end in reverse order.
TimeLimitScope::~TimeLimitScope() {
  for (auto it = tLimits.begin(); it != tLimits.end(); ++it)
    if (it->id == id_) {
      tLimits.erase(it);
      break;
    }
}

}  // namespace detail

struct Handle::State {
  std::mutex m;
  int fd;
  std::string name;
  IOMode mode;
  // When false, closing flushes and marks the handle closed but leaves the descriptor open.
  bool owns;
  bool seekable;
  bool closed = false;
  BufferMode buffering;
  std::unique_ptr<char[]> wbuf;
  std::size_t wlen = 0;
  std::string rbuf;
  // Bytes of rbuf before rpos are already consumed.
  std::size_t rpos = 0;
  // The terminal's input state before NoBuffering turned its line editing off.
  std::optional<termios> savedInput;

  // The initializers probe the descriptor: a seek by zero fails on pipes and sockets, which clears
  // seekable, and a terminal starts line-buffered where anything else starts block-buffered.
  State(int f, std::string n, IOMode md, bool o)
      : fd(f),
        name(std::move(n)),
        mode(md),
        owns(o),
        seekable(::lseek(f, 0, SEEK_CUR) >= 0),
        buffering(::isatty(f) ? BufferMode::LineBuffering : BufferMode::BlockBuffering),
        wbuf(new char[kBufferSize]) {}

  // An exception must not leave a destructor, so a failed last flush is dropped here; a caller who
  // needs to know calls close() first.
  ~State() {
    if (closed) return;
    try {
      flushLocked("hClose");
    } catch (...) {
    }
    if (owns) ::close(fd);
  }

  bool readable() const { return mode == IOMode::ReadMode || mode == IOMode::ReadWriteMode; }
  bool writable() const { return mode != IOMode::ReadMode; }

  void checkOpen(const char* op) const {
    if (closed) illegal(op, name, "handle is closed");
  }
  void checkWritable(const char* op) const {
    checkOpen(op);
    if (!writable()) illegal(op, name, "handle is not open for writing");
  }
  void checkReadable(const char* op) const {
    checkOpen(op);
    if (!readable()) illegal(op, name, "handle is not open for reading");
  }

  void writeAll(const char* p, std::size_t n, const char* op) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        throwErrno(op, name);
      }
      // write may take fewer bytes than asked: if 5000 of 8192 went out, the next round sends the
      // remaining 3192.
      p += w;
      n -= static_cast<std::size_t>(w);
    }
  }

  void flushLocked(const char* op) {
    if (wlen == 0) return;
    std::size_t n = wlen;
    // Emptied before writing, so that after a failure a later flush or close does not send the
    // part already written a second time. The unsent rest is given up.
    wlen = 0;
    writeAll(wbuf.get(), n, op);
  }

  // On a file open both ways, input read ahead is given back before a write, so that the
  // write lands where the reader stands.
  void dropReadAhead() {
    if (!seekable || available() == 0) return;
    // With 8192 bytes read and 10 consumed, this seeks back by 8182. If the seek fails, the buffer
    // stays, so the input is not lost.
    if (::lseek(fd, -static_cast<off_t>(available()), SEEK_CUR) >= 0) {
      rbuf.clear();
      rpos = 0;
    }
  }

  void put(std::string_view s, const char* op) {
    checkWritable(op);
    if (mode == IOMode::ReadWriteMode) dropReadAhead();
    // Nothing waits in wbuf here, because setBuffering flushes before it changes the mode; writing
    // directly therefore keeps the output in order.
    if (buffering == BufferMode::NoBuffering) {
      writeAll(s.data(), s.size(), op);
      return;
    }
    if (wlen + s.size() <= kBufferSize) {
      std::memcpy(wbuf.get() + wlen, s.data(), s.size());
      wlen += s.size();
    } else {
      // With 8000 bytes waiting, 300 more would pass 8192: the 8000 go out first and the 300 start
      // a new buffer. A string of 8192 bytes or more skips the copy.
      flushLocked(op);
      if (s.size() >= kBufferSize) {
        writeAll(s.data(), s.size(), op);
      } else {
        std::memcpy(wbuf.get(), s.data(), s.size());
        wlen = s.size();
      }
    }
    // In line mode a newline anywhere in s sends the whole buffer, including the text after it.
    if (wlen == kBufferSize || (buffering == BufferMode::LineBuffering && s.find('\n') != std::string_view::npos))
      flushLocked(op);
  }

  std::size_t available() const { return rbuf.size() - rpos; }

  // Waits until the descriptor has input, up to `ms` milliseconds (negative: no limit of its
  // own) and the thread's time limit. False when `ms` passed; the time limit raises.
  bool waitReadable(int ms, const char* op) {
    Clock::time_point own = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
      const Limit* lim = nearestLimit();
      Clock::time_point now = Clock::now();
      // On a tie the time limit wins, so the caller gets the exception and not a plain false.
      bool limitFirst = lim && (ms < 0 || lim->deadline <= own);
      int wait = -1;
      if (limitFirst) {
        if (lim->deadline <= now) throw detail::TimeLimitReached{lim->id};
        // Rounded up, because 0.4 ms cut down to 0 would make the loop spin until the deadline.
        // The cap keeps the value within an int; a longer wait goes round again.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(lim->deadline - now).count();
        wait = static_cast<int>(std::min<long long>(left, 1 << 30));
      } else if (ms >= 0) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(own - now).count();
        wait = static_cast<int>(left < 0 ? 0 : std::min<long long>(left, 1 << 30));
      }
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        throwErrno(op, name);
      }
      // poll also reports a hang-up this way, so true means that a read will not block, not that
      // there are bytes to get.
      if (r > 0) return true;
      if (limitFirst) {
        if (Clock::now() >= lim->deadline) throw detail::TimeLimitReached{lim->id};
        continue;
      }
      if (Clock::now() >= own) return false;
    }
  }

  // Reads more input into the buffer, waiting as long as needed (within the thread's time
  // limit). False at the end of input.
  bool fill(const char* op) {
    // Pending output of a file open both ways goes out before reading on.
    if (seekable && wlen > 0) flushLocked(op);
    // Reset only when everything is consumed: getChar calls fill with an incomplete sequence still
    // at rpos, and the new bytes must follow it.
    if (rpos == rbuf.size()) {
      rbuf.clear();
      rpos = 0;
    }
    // The blocking read below knows nothing of time limits, so with one running the waiting is
    // done in poll first.
    if (!tLimits.empty()) waitReadable(-1, op);
    char tmp[kBufferSize];
    // Unbuffered input takes one byte per read and leaves the rest with the descriptor.
    std::size_t want = buffering == BufferMode::NoBuffering ? 1 : sizeof tmp;
    for (;;) {
      ssize_t r = ::read(fd, tmp, want);
      if (r < 0) {
        if (errno == EINTR) continue;
        throwErrno(op, name);
      }
      if (r == 0) return false;
      rbuf.append(tmp, static_cast<std::size_t>(r));
      return true;
    }
  }

  // rpos moves only after a character is decoded, so a time limit or read error in the middle of a
  // sequence leaves its bytes in rbuf for the next call.
  Char getChar(const char* op) {
    checkReadable(op);
    if (available() == 0 && !fill(op)) throw IOError(IOErrorKind::EndOfFile, op, name, 0, "end of file");
    unsigned char lead = static_cast<unsigned char>(rbuf[rpos]);
    std::size_t need = sequenceLength(lead);
    std::size_t have = 1;
    // Take continuation bytes only; a byte that breaks the sequence stays for the next read.
    while (have < need) {
      if (available() <= have && !fill(op)) break;
      if (!isContinuation(static_cast<unsigned char>(rbuf[rpos + have]))) break;
      ++have;
    }
    Char c = 0;
    std::size_t len = utf8DecodeOne(std::string_view(rbuf).substr(rpos, have), c);
    // A sequence the decoder rejects gives U+FFFD and uses up one byte. For the input E2 82 41,
    // have stops at 2; if E2 82 is rejected, E2 is replaced and the next call starts at 82.
    if (len == 0) {
      c = 0xFFFD;
      len = 1;
    }
    rpos += len;
    return c;
  }

  void close() {
    if (closed) return;
    // Set before anything can fail, so a close that throws is not repeated and a second call does
    // nothing.
    closed = true;
    std::exception_ptr failure;
    try {
      flushLocked("hClose");
    } catch (...) {
      failure = std::current_exception();
    }
    rbuf.clear();
    rpos = 0;
    // The descriptor is closed even when the flush failed, and the first failure is the one
    // rethrown.
    if (owns && ::close(fd) < 0 && !failure) {
      try {
        throwErrno("hClose", name);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
  }
};

Handle::Handle(int fd, std::string name, IOMode mode, bool ownsFd)
    : s_(std::make_shared<State>(fd, std::move(name), mode, ownsFd)) {}

Handle Handle::openFile(const FilePath& path, IOMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case IOMode::ReadMode: flags |= O_RDONLY; break;
    case IOMode::WriteMode: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case IOMode::AppendMode: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case IOMode::ReadWriteMode: flags |= O_RDWR | O_CREAT; break;
  }
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) throwErrno("openFile", path);
  struct stat st;
  // A directory can be opened read-only without an error, so it has to be caught here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw IOError(IOErrorKind::InappropriateType, "openFile", path, EISDIR, "is a directory");
  }
  return Handle(fd, path, mode, true);
}

// No lock is needed here or in mode(): both fields keep the values given at construction.
const std::string& Handle::name() const noexcept { return s_->name; }
IOMode Handle::mode() const noexcept { return s_->mode; }

int Handle::fd() const {
  std::lock_guard lock(s_->m);
  return s_->closed ? -1 : s_->fd;
}

bool Handle::isOpen() const {
  std::lock_guard lock(s_->m);
  return !s_->closed;
}

void Handle::putChar(Char c) const {
  char tmp[4];
  std::size_t n;
  if (c < 0x80) {
    tmp[0] = static_cast<char>(c);
    n = 1;
  } else {
    std::string e = utf8Encode(c);
    n = e.size();
    std::memcpy(tmp, e.data(), n);
  }
  std::lock_guard lock(s_->m);
  s_->put(std::string_view(tmp, n), "hPutChar");
}

void Handle::putStr(std::string_view utf8) const {
  std::lock_guard lock(s_->m);
  s_->put(utf8, "hPutStr");
}

// Hands the buffer to the kernel but does not force it to disk. On a read-only handle the buffer
// is empty and nothing happens.
void Handle::flush() const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hFlush");
  s_->flushLocked("hFlush");
}

void Handle::close() const {
  std::lock_guard lock(s_->m);
  s_->close();
}

Char Handle::getChar() const {
  std::lock_guard lock(s_->m);
  return s_->getChar("hGetChar");
}

bool Handle::waitForInput(int ms) const {
  std::lock_guard lock(s_->m);
  s_->checkReadable("hWaitForInput");
  // poll cannot see bytes already moved into rbuf, so they are checked first.
  if (s_->available() > 0) return true;
  if (!s_->waitReadable(ms, "hWaitForInput")) return false;
  // Read ahead so that the end of input shows as an error, as a read would.
  if (!s_->fill("hWaitForInput")) throw IOError(IOErrorKind::EndOfFile, "hWaitForInput", s_->name, 0, "end of file");
  return true;
}

BufferMode Handle::getBuffering() const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hGetBuffering");
  return s_->buffering;
}

void Handle::setBuffering(BufferMode mode) const {
  State& s = *s_;
  std::lock_guard lock(s.m);
  s.checkOpen("hSetBuffering");
  if (s.writable()) s.flushLocked("hSetBuffering");
  // A repeated request for the current mode leaves the terminal alone; otherwise a second
  // NoBuffering would save the changed settings as the ones to restore.
  if (s.readable() && mode != s.buffering && ::isatty(s.fd)) {
    if (mode == BufferMode::NoBuffering) {
      termios t;
      if (::tcgetattr(s.fd, &t) < 0) throwErrno("hSetBuffering", s.name);
      termios raw = t;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      // With ICANON off, these two make read return as soon as one byte is there, with no timer.
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (::tcsetattr(s.fd, TCSANOW, &raw) < 0) throwErrno("hSetBuffering", s.name);
      s.savedInput = t;
    } else if (s.buffering == BufferMode::NoBuffering) {
      // Starts from the current settings and puts back just ICANON, VMIN and VTIME, so a change
      // made through setEcho in the meantime survives.
      termios t;
      if (::tcgetattr(s.fd, &t) < 0) throwErrno("hSetBuffering", s.name);
      if (s.savedInput) {
        t.c_lflag =
            (t.c_lflag & ~static_cast<tcflag_t>(ICANON)) | (s.savedInput->c_lflag & static_cast<tcflag_t>(ICANON));
        t.c_cc[VMIN] = s.savedInput->c_cc[VMIN];
        t.c_cc[VTIME] = s.savedInput->c_cc[VTIME];
      } else {
        t.c_lflag |= ICANON;
      }
      if (::tcsetattr(s.fd, TCSANOW, &t) < 0) throwErrno("hSetBuffering", s.name);
      s.savedInput.reset();
    }
  }
  s.buffering = mode;
}

bool Handle::getEcho() const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hGetEcho");
  if (!::isatty(s_->fd)) return false;
  termios t;
  if (::tcgetattr(s_->fd, &t) < 0) throwErrno("hGetEcho", s_->name);
  return (t.c_lflag & ECHO) != 0;
}

void Handle::setEcho(bool on) const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hSetEcho");
  if (!::isatty(s_->fd)) return;
  termios t;
  if (::tcgetattr(s_->fd, &t) < 0) throwErrno("hSetEcho", s_->name);
  if (on)
    t.c_lflag |= ECHO;
  else
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (::tcsetattr(s_->fd, TCSANOW, &t) < 0) throwErrno("hSetEcho", s_->name);
}

bool Handle::isTerminalDevice() const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hIsTerminalDevice");
  return ::isatty(s_->fd) != 0;
}

bool Handle::isWritable() const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hIsWritable");
  return s_->writable();
}

bool Handle::isReadable() const {
  std::lock_guard lock(s_->m);
  s_->checkOpen("hIsReadable");
  return s_->readable();
}

namespace {

// The standard handles live for the whole process; their output is flushed at exit.
Handle* makeStandard(int fd, const char* name, IOMode mode, std::optional<BufferMode> buffering) {
  auto* h = new Handle(fd, name, mode, false);
  if (buffering) h->setBuffering(*buffering);
  return h;
}

void flushStandardAtExit();

const Handle& standardOut() {
  static Handle* h = [] {
    Handle* p = makeStandard(1, "<stdout>", IOMode::WriteMode, std::nullopt);
    // Registered once, since this initializer runs a single time, and after the handle exists.
    // Standard error is unbuffered and needs no such flush.
    std::atexit(flushStandardAtExit);
    return p;
  }();
  return *h;
}

const Handle& standardErr() {
  static Handle* h = makeStandard(2, "<stderr>", IOMode::WriteMode, BufferMode::NoBuffering);
  return *h;
}

void flushStandardAtExit() {
  // An exception leaving an exit handler would end the process through std::terminate, so a failed
  // flush is dropped. A closed handle is skipped because flush would throw on it.
  try {
    const Handle& h = standardOut();
    if (h.isOpen()) h.flush();
  } catch (...) {
  }
}

}  // namespace

const Handle& stdinHandle() {
  static Handle* h = makeStandard(0, "<stdin>", IOMode::ReadMode, std::nullopt);
  return *h;
}

const Handle& stdoutHandle() { return standardOut(); }
const Handle& stderrHandle() { return standardErr(); }

}  // namespace platform
