/*
 * Exercises the path and directory functions, the latter on a real directory tree. The Paths tests
 * need only strings and the TMPDIR variable, while each Scratch test builds files, links and
 * directories under its own dir, calls the platform function and then inspects the disk. Expected
 * failures go through failureOf, whose result is compared with an IOErrorKind, so the tests pin
 * the kind of an error and not its text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "io_failure.hpp"
#include "test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/filesystem.hpp"

using namespace platform;
namespace fs = std::filesystem;

namespace {

class Scratch : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return dir + "/" + name; }
  // The temporary stream dies at the end of the statement, so the file is flushed and closed
  // before the caller goes on.
  static void touch(const std::string& p, const std::string& content = "x") { std::ofstream(p) << content; }
  test_support::ScratchDir scratch{"fs-test"};
  // Must stay below scratch: members are initialized in declaration order, and this initializer
  // calls scratch.path().
  std::string dir = scratch.path().string();
};

using test_support::failureOf;

}  // namespace

TEST(Paths, Join) {
  struct Case {
    const char *a, *b, *want;
  };
  // An absolute second part replaces the first, an empty part adds no separator, and a slash
  // already there is not doubled.
  for (auto c : {Case{"/tmp", "x", "/tmp/x"}, Case{"/tmp/", "x", "/tmp/x"}, Case{"a", "/abs", "/abs"},
                 Case{"", "x", "x"}, Case{"a", "", "a"}, Case{"/", "x", "/x"}, Case{"a/b", "c/d", "a/b/c/d"}})
    EXPECT_EQ(joinPath(c.a, c.b), c.want) << c.a << " + " << c.b;
}

TEST(Paths, SplitExtension) {
  struct Case {
    const char *path, *base, *ext;
  };
  // The last dot of the last component decides: dir/f.tar.gz splits before .gz, dir.d/file has no
  // extension, and .bashrc is all extension with an empty base.
  for (auto c : {Case{"file.txt", "file", ".txt"}, Case{"file", "file", ""}, Case{"a.b.c", "a.b", ".c"},
                 Case{".bashrc", "", ".bashrc"}, Case{"dir.d/file", "dir.d/file", ""},
                 Case{"dir/f.tar.gz", "dir/f.tar", ".gz"}, Case{"", "", ""}, Case{"x.", "x", "."}}) {
    auto [b, e] = splitExtension(c.path);
    EXPECT_EQ(b, c.base) << c.path;
    EXPECT_EQ(e, c.ext) << c.path;
    EXPECT_EQ(b + e, c.path);
  }
}

TEST(Paths, TemporaryDirectoryFollowsTMPDIR) {
  test_support::EnvGuard g("TMPDIR");
  ::setenv("TMPDIR", "/var/tmp/x", 1);
  EXPECT_EQ(getTemporaryDirectory(), "/var/tmp/x");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(getTemporaryDirectory(), "/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(getTemporaryDirectory(), "/tmp");
}

TEST_F(Scratch, CanonicalizeResolvesLinksDotsAndMissingTails) {
  // The scratch path may itself run through a link, so expected results start from its canonical
  // form.
  std::string real = fs::canonical(dir).string();
  fs::create_directory(at("d"));
  fs::create_directory_symlink(at("d"), at("link"));
  EXPECT_EQ(canonicalizePath(at("link")), real + "/d");
  EXPECT_EQ(canonicalizePath(at("link/./../d/")), real + "/d");
  EXPECT_EQ(canonicalizePath(at("link/missing/more")), real + "/d/missing/more");
  // The .. cancels the component before it even though that component does not exist.
  EXPECT_EQ(canonicalizePath(at("link/missing/../other")), real + "/d/other");
  // With a null buffer getcwd allocates the result, hence the free below. The working directory
  // belongs to the whole process, so it is put back before going on.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  EXPECT_EQ(canonicalizePath("link"), real + "/d");
  EXPECT_EQ(canonicalizePath(""), real);
  ASSERT_EQ(::chdir(cwd), 0);
  std::free(cwd);
  fs::create_symlink(at("loop"), at("loop"));
  EXPECT_EQ(failureOf([&] { canonicalizePath(at("loop")); }), IOErrorKind::InappropriateType);
}

TEST_F(Scratch, CreateDirectoryWithMode) {
  // The umask would clear bits of the requested mode; 077, for one, would turn 0751 into 0700.
  mode_t old = ::umask(0);
  createDirectory(at("a"), 0751);
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat(at("a").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(failureOf([&] { createDirectory(at("a"), 0700); }), IOErrorKind::AlreadyExists);
  EXPECT_EQ(failureOf([&] { createDirectory(at("none/a"), 0700); }), IOErrorKind::DoesNotExist);
  // A C string would end at the embedded NUL and name just "b", so the check that b does not exist
  // proves the path was refused whole.
  EXPECT_EQ(failureOf([&] { createDirectory(at("b") + std::string(1, '\0') + "c", 0700); }),
            IOErrorKind::InvalidArgument);
  EXPECT_FALSE(fs::exists(at("b")));
}

TEST_F(Scratch, RemoveFile) {
  touch(at("f"));
  removeFile(at("f"));
  EXPECT_FALSE(fs::exists(at("f")));
  EXPECT_EQ(failureOf([&] { removeFile(at("f")); }), IOErrorKind::DoesNotExist);
}

TEST_F(Scratch, RemoveRecursiveNeverFollowsLinks) {
  // Outside the tree: a directory and a file that links inside point to.
  fs::create_directory(at("outside"));
  touch(at("outside/keep"));
  fs::create_directories(at("tree/a/b/c"));
  touch(at("tree/f"));
  touch(at("tree/a/b/c/g"));
  fs::create_directory(at("tree/a/empty"));
  fs::create_directory_symlink(at("outside"), at("tree/a/dirlink"));
  fs::create_symlink(at("outside/keep"), at("tree/a/b/filelink"));
  fs::create_symlink(at("nowhere"), at("tree/dangling"));
  ::mkfifo(at("tree/a/fifo").c_str(), 0600);
  removeDirectoryRecursive(at("tree"));
  // symlink_status does not follow links, so even a leftover dangling link at this path would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(at("tree"))));
  EXPECT_TRUE(fs::exists(at("outside/keep")));

  // A path that is itself a link is refused, and its target stays.
  fs::create_directory_symlink(at("outside"), at("top"));
  EXPECT_EQ(failureOf([&] { removeDirectoryRecursive(at("top")); }), IOErrorKind::InappropriateType);
  EXPECT_TRUE(fs::exists(at("outside/keep")));
  EXPECT_TRUE(fs::is_symlink(at("top")));

  EXPECT_EQ(failureOf([&] { removeDirectoryRecursive(at("missing")); }), IOErrorKind::DoesNotExist);
  EXPECT_EQ(failureOf([&] { removeDirectoryRecursive(at("outside/keep")); }), IOErrorKind::InappropriateType);
}

TEST_F(Scratch, RemoveRecursiveDeepAndWide) {
  std::string p = at("deep");
  fs::create_directory(p);
  for (int i = 0; i < 300; ++i) {
    p += "/d";
    fs::create_directory(p);
    touch(p + "/f");
  }
  // These files sit beside the first d, so one directory holds 2001 entries on top of the 300
  // nested levels.
  for (int i = 0; i < 2000; ++i) touch(at("deep/w" + std::to_string(i)));
  removeDirectoryRecursive(at("deep"));
  EXPECT_FALSE(fs::exists(at("deep")));
}

TEST_F(Scratch, RemoveRecursiveReportsWhatItCannotRemove) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::create_directories(at("t/locked"));
  touch(at("t/locked/f"));
  // Without write permission the directory can still be listed and entered, but its entry f cannot
  // be unlinked.
  fs::permissions(at("t/locked"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(failureOf([&] { removeDirectoryRecursive(at("t")); }), IOErrorKind::PermissionDenied);
}
