// removeDirectoryRecursive at a depth far beyond the descriptors a process may open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/filesystem.hpp"
#include "test_support.hpp"

namespace {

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

// A chain of `depth` directories named `name` below top, each holding a file, built holding one
// descriptor at a time; the deepest one links to outside. False on a failure.
bool buildChain(const std::string& top, int depth, const std::string& name, const std::string& outside) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; fd >= 0 && i < depth; ++i) {
    int f = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (f < 0 || ::close(f) != 0 || ::mkdirat(fd, name.c_str(), 0700) != 0) break;
    int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = child;
  }
  const bool ok = fd >= 0 && ::symlinkat(outside.c_str(), fd, "link") == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

TEST(RemoveDirectoryRecursive, DeepTreeUnderFewDescriptors) {
  test_support::ScratchDir scratch("remove-tree");
  const std::string tree = scratch / "tree", outside = scratch / "outside";
  std::filesystem::create_directories(outside + "/keep");
  std::filesystem::create_directory(tree);
  // 300 levels of long names: a path of 60 KB, far more levels than 32 descriptors.
  ASSERT_TRUE(buildChain(tree, 300, std::string(200, 'd'), outside));
  {
    DescriptorLimit limit(32);
    ASSERT_TRUE(limit.ok);
    platform::removeDirectoryRecursive(tree);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
  EXPECT_TRUE(std::filesystem::exists(outside + "/keep"));
}

}  // namespace
