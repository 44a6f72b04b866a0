// Queries answered by a real terminal: this program runs itself inside a tmux pane of a fixed
// size and reports what it measured through a file.
#include <System/Console/ANSI.hpp>

#include <gtest/gtest.h>

#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace System::Console::ANSI;

namespace {

// In the pane: measure, write the results to the file named by TTYCODE_PROBE_OUT and leave.
const bool probed = [] {
  // The variable is set just for the copy in the pane, so an ordinary test run leaves here with
  // false and measures nothing.
  const char* out = std::getenv("TTYCODE_PROBE_OUT");
  if (!out) return false;
  // Results go to a side file that is renamed once closed. The waiting test polls for the final
  // name and so cannot read a half-written report.
  std::ofstream f(std::string(out) + ".part");
  auto size = getTerminalSize();
  auto pos = getCursorPosition();
  setCursorPosition(3, 5);
  auto moved = getCursorPosition();
  f << (size ? std::to_string(size->first) + "x" + std::to_string(size->second) : "none") << "\n"
    << (pos ? "ok" : "none") << "\n"
    << (moved ? std::to_string(moved->first) + "," + std::to_string(moved->second) : "none") << "\n"
    << hSupportsANSI(platform::stdoutHandle()) << hSupportsANSIColor(platform::stdoutHandle()) << "\n";
  f.close();
  std::filesystem::rename(std::string(out) + ".part", out);
  // This runs during static initialisation. Leaving here keeps main, and with it the tests, from
  // starting in the pane.
  std::_Exit(0);
}();

std::string self() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

TEST(Tmux, SizeAndCursorFromARealTerminal) {
  ASSERT_FALSE(probed);
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string id = std::to_string(::getpid());
  std::string out = (std::filesystem::temp_directory_path() / ("ttycode-probe-" + id)).string();
  std::filesystem::remove(out);
  std::string socket = "ttycode-test-" + id;
  // A socket named after the process id and an empty configuration keep this server apart from the
  // user's own tmux.
  std::string cmd = "tmux -L " + socket + " -f /dev/null new-session -d -x 97 -y 31 " +
                    "\"env TTYCODE_PROBE_OUT=" + out + " " + self() + "\"";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // If the pane never reports, the loop ends after 20 seconds, and the comparison below fails on
  // an empty string.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::system(("tmux -L " + socket + " kill-server >/dev/null 2>&1").c_str());
  std::ifstream f(out);
  std::stringstream got;
  got << f.rdbuf();
  std::filesystem::remove(out);
  // Rows come first, so -x 97 -y 31 reads as 31x97. The position set as 3,5 must come back
  // unchanged, and 11 is both support checks answering true.
  EXPECT_EQ(got.str(), "31x97\nok\n3,5\n11\n");
}
