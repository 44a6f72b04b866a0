#include <gtest/gtest.h>
#include <System/IO/Temp.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <platform/detail/sanitizers.hpp>
#include <platform/random.hpp>
#include "io_failure.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace System::IO::Temp;
using platform::IOError;
using platform::IOErrorKind;
using platform::SplitMix64;
namespace fs = std::filesystem;

namespace {

class Temp : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::vector<std::string> entries(const std::string& d) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> entries() const { return entries(dir); }
  test_support::ScratchDir scratch{"temp-test"};
  std::string dir = scratch.path().string();
};

// The random part as the C library formats it: "%.*x" with precision 16.
std::string hex16(std::uint64_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*" PRIx64, 16, n);
  return buf;
}

// s is before, "-", exactly 16 lower-case hexadecimal digits, then after.
bool shaped(const std::string& s, const std::string& before, const std::string& after = "") {
  if (s.size() != before.size() + 17 + after.size()) return false;
  if (s.compare(0, before.size(), before) != 0 || s[before.size()] != '-') return false;
  if (s.compare(s.size() - after.size(), after.size(), after) != 0) return false;
  return std::all_of(s.begin() + before.size() + 1, s.end() - after.size(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The next numbers the process-wide generator will hand out.
std::vector<std::uint64_t> nextDraws(int n) {
  SplitMix64 g = platform::detail::globalRandomState();
  std::vector<std::uint64_t> out;
  for (int i = 0; i < n; ++i) {
    auto [x, next] = g.next();
    out.push_back(x);
    g = next;
  }
  return out;
}

// How many draws the process-wide generator made since `before` (gamma is odd, so it has an
// inverse modulo 2^64).
std::uint64_t drawsSince(SplitMix64 before) {
  SplitMix64 now = platform::detail::globalRandomState();
  std::uint64_t g = before.gamma(), inv = g;
  for (int i = 0; i < 6; ++i) inv *= 2 - g * inv;
  return (now.seed() - before.seed()) * inv;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

struct UmaskGuard {
  explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
  ~UmaskGuard() { ::umask(old); }
  mode_t old;
};

using test_support::failureOf;

// Lowers the soft limit on open descriptors for its lifetime.
struct DescriptorLimit {
  explicit DescriptorLimit(rlim_t n) {
    ::getrlimit(RLIMIT_NOFILE, &old);
    rlimit lowered = old;
    lowered.rlim_cur = n;
    ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old); }
  rlimit old{};
  bool ok = false;
};

// Removes a path with rm -rf (not with the code under test): a test that fails must not leave
// a deep tree behind.
void rmRf(const std::string& path) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("rm", "rm", "-rf", "--", path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Makes a chain of `depth` directories called `name` below top, each holding a file "f",
// holding one descriptor at a time (the chain is far longer than a path may be). The deepest
// directory gets links to `outside` and to the file outside/keep. Returns false on a failure.
bool buildChain(const std::string& top, int depth, const std::string& name, const std::string& outside) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; fd >= 0 && i < depth; ++i) {
    int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0 || ::close(f) != 0 || ::mkdirat(fd, name.c_str(), 0700) != 0) break;
    int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
    if (i + 1 == depth) {
      bool linked = ::symlinkat(outside.c_str(), fd, "dir-link") == 0 &&
                    ::symlinkat((outside + "/keep").c_str(), fd, "file-link") == 0;
      ::close(fd);
      return linked;
    }
  }
  if (fd >= 0) ::close(fd);
  return false;
}

// A scratch directory in memory (/dev/shm) where the system has one, else under parent: deep
// trees are built and removed there in seconds instead of waiting for a busy disk's journal.
struct MemoryScratch {
  explicit MemoryScratch(const std::string& parent) {
    std::string t = "/dev/shm/temp-test-XXXXXX";
    path = ::access("/dev/shm", W_OK) == 0 && ::mkdtemp(t.data()) != nullptr ? t : parent + "/mem";
    if (path == parent + "/mem") fs::create_directory(path);
  }
  ~MemoryScratch() { rmRf(path); }
  std::string path;
};

}  // namespace

TEST_F(Temp, DirectoryNameIsTemplateDashAnd16HexDigits) {
  // A state whose first draw has leading zero digits, so the padding shows.
  SplitMix64 s(0, 0x9e3779b97f4a7c15ULL);
  while (s.next().first >> 56 != 0) s = SplitMix64(s.seed() + 1, s.gamma());
  for (std::string tmpl : {"work", "", "a.b", "h\xc3\xa9llo", "-"}) {
    platform::detail::setGlobalRandomState(s);
    std::uint64_t n = nextDraws(1)[0];
    FilePath p = createTempDirectory(dir, tmpl);
    EXPECT_EQ(p, dir + "/" + tmpl + "-" + hex16(n));
    std::string name = fs::path(p).filename().string();
    EXPECT_TRUE(shaped(name, tmpl)) << name;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(p)));
    fs::remove(p);
  }
  EXPECT_EQ(hex16(s.next().first).substr(0, 2), "00");
  EXPECT_TRUE(entries().empty());
}

TEST(TempSystem, DirectoryInTmp) {
  FilePath p = createTempDirectory("/tmp", "work");
  EXPECT_TRUE(shaped(p, "/tmp/work")) << p;
  EXPECT_TRUE(fs::is_directory(p));
  fs::remove(p);
}

TEST_F(Temp, DirectoryMode0700BeforeTheMask) {
  struct Case {
    mode_t mask, want;
  };
  for (auto c : {Case{0, 0700}, Case{022, 0700}, Case{077, 0700}, Case{0277, 0500}}) {
    FilePath p;
    {
      UmaskGuard g(c.mask);
      p = createTempDirectory(dir, "m");
    }
    EXPECT_EQ(modeOf(p), c.want) << std::oct << c.mask;
    fs::remove(p);
  }
}

// The first drawn name is taken (by a directory, a file or a dangling link): a second number
// is drawn and its name created; what was there is left alone.
TEST_F(Temp, RetriesWhenTheNameExists) {
  enum Obstacle { Directory, File, DanglingLink };
  for (Obstacle o : {Directory, File, DanglingLink}) {
    platform::detail::setGlobalRandomState(SplitMix64(1000 + o, 0xbf58476d1ce4e5b9ULL));
    auto draws = nextDraws(2);
    std::string taken = at("t-" + hex16(draws[0]));
    if (o == Directory) {
      fs::create_directory(taken);
      std::ofstream(taken + "/keep") << "k";
    } else if (o == File) {
      std::ofstream(taken) << "k";
    } else {
      fs::create_symlink(at("nowhere"), taken);
    }
    SplitMix64 before = platform::detail::globalRandomState();
    FilePath p = createTempDirectory(dir, "t");
    EXPECT_EQ(p, at("t-" + hex16(draws[1])));
    EXPECT_EQ(drawsSince(before), 2u);
    EXPECT_TRUE(fs::is_directory(p));
    if (o == Directory) {
      EXPECT_EQ(slurp(taken + "/keep"), "k");
    } else if (o == File) {
      EXPECT_EQ(slurp(taken), "k");
    } else {
      EXPECT_FALSE(fs::exists(at("nowhere")));
    }
    fs::remove_all(p);
    fs::remove_all(taken);
  }
}

// Every failure but an existing name propagates at once as IOError (one draw, no retry) and
// leaves nothing behind.
TEST_F(Temp, CreationFailuresPropagateWithoutRetry) {
  std::ofstream(at("file")) << "x";
  struct Case {
    std::string parent, tmpl;
    IOErrorKind kind;
  };
  std::vector<Case> cases = {
      {at("missing"), "t", IOErrorKind::DoesNotExist},
      {at("missing/deeper"), "t", IOErrorKind::DoesNotExist},
      {at("file"), "t", IOErrorKind::InappropriateType},
      {dir, std::string(300, 'n'), IOErrorKind::InvalidArgument},
      {dir, std::string("a\0b", 3), IOErrorKind::InvalidArgument},
      {dir, "no/such/sub", IOErrorKind::DoesNotExist},
  };
  // A directory nobody may create entries in, where the system has one.
  if (::mkdir("/sys/temp-test-probe", 0700) != 0 && (errno == EPERM || errno == EACCES))
    cases.push_back({"/sys", "t", IOErrorKind::PermissionDenied});
  for (const auto& c : cases) {
    SplitMix64 before = platform::detail::globalRandomState();
    EXPECT_EQ(failureOf([&] { createTempDirectory(c.parent, c.tmpl); }), c.kind) << c.parent;
    EXPECT_EQ(drawsSince(before), 1u) << c.parent;
    EXPECT_EQ(entries(), std::vector<std::string>{"file"}) << c.parent;
  }
}

TEST_F(Temp, WithTempDirectoryRemovesOnReturn) {
  fs::create_directory(at("outside"));
  std::ofstream(at("outside/keep")) << "k";
  FilePath seen;
  int r = withTempDirectory(dir, "w", [&](const FilePath& p) {
    seen = p;
    fs::create_directories(p + "/a/b");
    std::ofstream(p + "/a/b/f") << "data";
    fs::create_directory_symlink(at("outside"), p + "/link");
    return 42;
  });
  EXPECT_EQ(r, 42);
  EXPECT_TRUE(shaped(seen, at("w")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(seen)));
  EXPECT_EQ(slurp(at("outside/keep")), "k");
  EXPECT_EQ(entries(), std::vector<std::string>{"outside"});
}

// 100,000 levels with 64 descriptors allowed: the tree is removed, the links in it are removed
// and not followed.
TEST_F(Temp, DeepTreeRemovedWithFewDescriptors) {
  MemoryScratch mem(dir);
  fs::create_directory(mem.path + "/outside");
  std::ofstream(mem.path + "/outside/keep") << "k";
  FilePath seen;
  bool built = false;
  {
    DescriptorLimit limit(64);
    ASSERT_TRUE(limit.ok);
    withTempDirectory(mem.path, "deep", [&](const FilePath& p) {
      seen = p;
      built = buildChain(p, 100000, "d", mem.path + "/outside");
    });
  }
  EXPECT_TRUE(built);
  EXPECT_FALSE(fs::exists(fs::symlink_status(seen)));
  EXPECT_EQ(slurp(mem.path + "/outside/keep"), "k");
  EXPECT_EQ(entries(mem.path), std::vector<std::string>{"outside"});
}

// Removing 3,000 levels of 255-character names (a path of 768,000 bytes) needs memory for the
// names, not for the path of every level: the peak grows by far less than 64 MiB.
TEST_F(Temp, DeepTreeRemovalMemoryStaysSmall) {
#if PLATFORM_ASAN
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine, so the peak measures it";
#endif
  MemoryScratch mem(dir);
  const std::string dir = mem.path;
  auto at = [&](const std::string& name) { return dir + "/" + name; };
  fs::create_directory(at("outside"));
  std::ofstream(at("outside/keep")) << "k";
  auto peakKiB = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
  };
  pid_t pid = ::fork();
  if (pid == 0) {
    long before = -1;
    withTempDirectory(dir, "long", [&](const FilePath& p) {
      if (buildChain(p, 3000, std::string(255, 'n'), at("outside"))) before = peakKiB();
    });
    ::_exit(before < 0 ? 2 : peakKiB() - before < 64 * 1024 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the tree could not be built, 3: the removal took 64 MiB or more";
  EXPECT_EQ(slurp(at("outside/keep")), "k");
  EXPECT_EQ(entries(dir), std::vector<std::string>{"outside"});
}

TEST_F(Temp, WithTempDirectoryRemovesOnException) {
  FilePath seen;
  try {
    withTempDirectory(dir, "x", [&](const FilePath& p) {
      seen = p;
      std::ofstream(p + "/f") << "data";
      throw std::runtime_error("boom");
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(entries().empty());
  // An input/output failure of the action propagates as well.
  EXPECT_EQ(
      failureOf([&] { withTempDirectory(dir, "y", [&](const FilePath& p) { platform::removeFile(p + "/no"); }); }),
      IOErrorKind::DoesNotExist);
  EXPECT_TRUE(entries().empty());
}

TEST_F(Temp, ActionMayRemoveTheDirectoryItself) {
  std::string r = withTempDirectory(dir, "gone", [&](const FilePath& p) {
    fs::remove_all(p);
    return std::string("done");
  });
  EXPECT_EQ(r, "done");
  // An action that swaps its directory for a link elsewhere: the link is not followed.
  fs::create_directory(at("elsewhere"));
  std::ofstream(at("elsewhere/keep")) << "k";
  withTempDirectory(dir, "swap", [&](const FilePath& p) {
    fs::remove(p);
    fs::create_directory_symlink(at("elsewhere"), p);
  });
  EXPECT_EQ(slurp(at("elsewhere/keep")), "k");
  for (auto& e : entries()) fs::remove_all(at(e));
  // Void, move-only and reference results.
  int calls = 0;
  withTempDirectory(dir, "v", [&](const FilePath&) { ++calls; });
  EXPECT_EQ(calls, 1);
  auto up = withTempDirectory(dir, "u", [](const FilePath&) { return std::make_unique<int>(7); });
  EXPECT_EQ(*up, 7);
  int& ref = withTempDirectory(dir, "r", [&](const FilePath&) -> int& { return calls; });
  EXPECT_EQ(&ref, &calls);
  EXPECT_TRUE(entries().empty());
}

TEST_F(Temp, SystemFormsUseTheCanonicalTemporaryDirectory) {
  fs::create_directory(at("real"));
  fs::create_directory_symlink(at("real"), at("link"));
  test_support::EnvGuard env("TMPDIR");
  ::setenv("TMPDIR", at("link/").c_str(), 1);
  std::string real = fs::canonical(at("real")).string();
  EXPECT_EQ(getCanonicalTemporaryDirectory(), real);
  FilePath seenDir, seenFile;
  withSystemTempDirectory("s", [&](const FilePath& p) { seenDir = p; });
  withSystemTempFile("f.txt", [&](const FilePath& p, const Handle&) { seenFile = p; });
  EXPECT_EQ(fs::path(seenDir).parent_path().string(), real);
  EXPECT_EQ(fs::path(seenFile).parent_path().string(), real);
  FilePath e = emptySystemTempFile("e");
  FilePath w = writeSystemTempFile("w", "hi");
  EXPECT_EQ(fs::path(e).parent_path().string(), real);
  EXPECT_EQ(slurp(w), "hi");
  std::vector<std::string> left{fs::path(e).filename().string(), fs::path(w).filename().string()};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(entries(real), left);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(getCanonicalTemporaryDirectory(), fs::canonical("/tmp").string());
}

TEST_F(Temp, FileNamesAndPermissions) {
  struct Case {
    const char *tmpl, *before, *after;
  };
  for (auto c : {Case{"out.txt", "out", ".txt"}, Case{"plain", "plain", ""}, Case{"", "", ""}, Case{".rc", "", ".rc"},
                 Case{"a.tar.gz", "a.tar", ".gz"}}) {
    FilePath p;
    {
      UmaskGuard g(0);
      p = emptyTempFile(dir, c.tmpl);
    }
    EXPECT_EQ(fs::path(p).parent_path().string(), dir);
    EXPECT_TRUE(shaped(fs::path(p).filename().string(), c.before, c.after)) << p;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    EXPECT_EQ(fs::file_size(p), 0u);
    EXPECT_EQ(modeOf(p), 0600u);
    fs::remove(p);
  }
  // Descriptors are closed on exec.
  auto [p, h] = openNewBinaryFile(dir, "x");
  EXPECT_TRUE(::fcntl(h.fd(), F_GETFD) & FD_CLOEXEC);
  h.close();
  fs::remove(p);
}

TEST_F(Temp, WriteTempFileContent) {
  for (std::string content : {std::string(), std::string("hello"), std::string("two\nlines\n"),
                              std::string("nul\0byte \xe2\x82\xac", 13), std::string(100000, 'z')}) {
    FilePath p = writeTempFile(dir, "w.dat", content);
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(slurp(p), content);
    fs::remove(p);
  }
  EXPECT_TRUE(entries().empty());
}

TEST_F(Temp, WithTempFileClosesAndRemoves) {
  Handle kept = platform::stdinHandle();
  FilePath seen;
  std::string inside = withTempFile(dir, "f.log", [&](const FilePath& p, const Handle& h) {
    seen = p;
    kept = h;
    h.putStr("abc");
    h.flush();
    return slurp(p);
  });
  EXPECT_EQ(inside, "abc");
  EXPECT_TRUE(kept.isClosed());
  EXPECT_FALSE(fs::exists(seen));

  EXPECT_THROW(withTempFile(dir, "g",
                            [&](const FilePath& p, const Handle& h) {
                              seen = p;
                              kept = h;
                              throw std::logic_error("inside");
                            }),
               std::logic_error);
  EXPECT_TRUE(kept.isClosed());
  EXPECT_FALSE(fs::exists(seen));

  // The action closes and removes the file itself.
  withTempFile(dir, "h", [&](const FilePath& p, const Handle& h) {
    h.close();
    fs::remove(p);
  });
  EXPECT_TRUE(entries().empty());
}

// A link planted at the name about to be drawn is never followed: the service moves on to the
// next name, and the link and its target stay as they were.
TEST_F(Temp, PlantedLinkNeverRedirectsAFile) {
  std::ofstream(at("victim")) << "v";
  for (std::string target : {at("victim"), at("absent")}) {
    platform::detail::setGlobalRandomState(SplitMix64(77, 0x94d049bb133111ebULL));
    auto draws = nextDraws(2);
    std::string planted = at("f-" + hex16(draws[0]) + ".txt");
    fs::create_symlink(target, planted);
    auto [p, h] = openNewBinaryFile(dir, "f.txt");
    EXPECT_EQ(p, at("f-" + hex16(draws[1]) + ".txt"));
    h.putStr("new");
    h.close();
    EXPECT_EQ(slurp(p), "new");
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(fs::read_symlink(planted).string(), target);
    EXPECT_EQ(slurp(at("victim")), "v");
    EXPECT_FALSE(fs::exists(at("absent")));
    fs::remove(p);
    fs::remove(planted);
  }
}

TEST_F(Temp, FileCreationFailuresLeaveNothing) {
  std::ofstream(at("file")) << "x";
  struct Case {
    std::string parent, tmpl;
    IOErrorKind kind;
  };
  std::vector<Case> cases = {
      {at("missing"), "t", IOErrorKind::DoesNotExist},
      {at("file"), "t", IOErrorKind::InappropriateType},
      {dir, "sub/t", IOErrorKind::InvalidArgument},
      {dir, std::string("a\0b", 3), IOErrorKind::InvalidArgument},
      {dir, std::string(300, 'n') + ".txt", IOErrorKind::InvalidArgument},
  };
  if (::mkdir("/sys/temp-test-probe", 0700) != 0 && (errno == EPERM || errno == EACCES))
    cases.push_back({"/sys", "t", IOErrorKind::PermissionDenied});
  bool ran = false;
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { openNewBinaryFile(c.parent, c.tmpl); }), c.kind) << c.parent;
    EXPECT_EQ(failureOf([&] { emptyTempFile(c.parent, c.tmpl); }), c.kind) << c.parent;
    EXPECT_EQ(failureOf([&] { writeTempFile(c.parent, c.tmpl, "content"); }), c.kind);
    EXPECT_EQ(failureOf([&] { withTempFile(c.parent, c.tmpl, [&](const FilePath&, const Handle&) { ran = true; }); }),
              c.kind);
    EXPECT_EQ(entries(), std::vector<std::string>{"file"}) << c.parent;
  }
  EXPECT_FALSE(ran);
}

// 16 threads each create and remove 1000 directories: every name is new, the generator moved
// exactly once per directory, and nothing is left.
TEST_F(Temp, ConcurrentDirectoriesNeverCollide) {
  constexpr int kThreads = 16, kEach = 1000;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> ts;
  SplitMix64 before = platform::detail::globalRandomState();
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        withTempDirectory(dir, "c", [&](const FilePath& p) {
          std::ofstream(p + "/f") << t;
          names[t].push_back(p);
        });
    });
  for (auto& t : ts) t.join();
  std::vector<std::string> all;
  for (auto& v : names) all.insert(all.end(), v.begin(), v.end());
  ASSERT_EQ(all.size(), std::size_t{kThreads} * kEach);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(drawsSince(before), std::uint64_t{kThreads} * kEach);
  EXPECT_TRUE(entries().empty());
}
