// libFuzzer target: reading a terminal's reply from standard input (getReport), which here is a
// pipe the fuzzer writes each input into. The first byte chooses the reply awaited; the rest is
// what the terminal sends, followed by the reply's terminator so that a read that follows the
// input ends. The reply read is valid UTF-8, never longer than the input decoded, and, for input
// that is UTF-8, exactly the characters up to the first terminator after the start sequence.
#include <System/Console/ANSI/Unix.hpp>

#include <platform/handle.hpp>
#include <platform/utf8.hpp>

#include <unistd.h>

#include <string>
#include <vector>

#include "fuzz_support.hpp"

using namespace System::Console::ANSI;
using fuzz_support::check;
using platform::Char;

namespace {

int sender = -1;

struct Awaited {
  std::string start;
  std::vector<std::string> terminators;
  std::string closing;
};

const Awaited kAwaited[] = {
    {"\x1b[", {"R"}, "R"},
    {"\x1b]10;rgb:", {"\x07", "\x1b\\"}, "\x07\x07"},
    {"\x1b]11;rgb:", {"\x1b\\"}, "\x1b\\\x1b\\"},
    {"", {"ab", "b", "\xc3\xa9"}, "b"},
};

// The reply as getReport defines it, over characters that are all valid.
std::u32string expected(const Awaited& a, const std::u32string& in) {
  const std::u32string start = platform::utf8DecodeLenient(a.start);
  std::vector<std::u32string> ts;
  for (const auto& t : a.terminators) ts.push_back(platform::utf8DecodeLenient(t));
  std::size_t i = 0;
  for (Char e : start)
    if (in.at(i++) != e) return in.substr(0, i);
  for (;;) {
    const Char c = in.at(i++);
    const std::u32string* t = nullptr;
    for (const auto& cand : ts)
      if (cand[0] == c) {
        t = &cand;
        break;
      }
    if (!t) continue;
    bool matched = true;
    for (std::size_t k = 1; k < t->size(); ++k)
      if (in.at(i++) != (*t)[k]) {
        matched = false;
        break;
      }
    if (matched) return in.substr(0, i);
  }
}

bool isUtf8(std::string_view s) { return platform::utf8Encode(platform::utf8DecodeLenient(s)) == s; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fds[2];
  if (::pipe(fds) != 0 || ::dup2(fds[0], 0) < 0) std::abort();
  ::close(fds[0]);
  sender = fds[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Awaited& a = kAwaited[data[0] % (sizeof(kAwaited) / sizeof(kAwaited[0]))];
  const std::string sent = std::string(reinterpret_cast<const char*>(data + 1), size - 1) + a.closing;
  check(::write(sender, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size()), "pipe write");
  const std::string reply = Unix::getReport(a.start, a.terminators);
  Unix::clearStdin();

  // Every input holds a terminator, so the read ends before the time limit ("" is a time-out).
  check(!reply.empty(), "no reply");
  check(isUtf8(reply), "reply is not UTF-8");
  const std::u32string chars = platform::utf8DecodeLenient(sent);
  check(platform::utf8DecodeLenient(reply).size() <= chars.size(), "reply longer than the input");
  if (isUtf8(sent)) check(reply == platform::utf8Encode(expected(a, chars)), "reply differs");
  return 0;
}
