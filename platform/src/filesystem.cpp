#include "platform/filesystem.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/error.hpp"
#include "platform/random.hpp"

namespace platform {

namespace {

// Paths are handed to C functions: an embedded NUL would silently cut them short.
void checkPath(const FilePath& path, const char* operation) {
  if (path.find('\0') != FilePath::npos)
    throw IOError(IOErrorKind::InvalidArgument, operation, path, 0, "path contains a NUL character");
}

std::string currentDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
    if (errno != ERANGE) throwErrno("getCurrentDirectory");
    buf.resize(buf.size() * 2);
  }
}

std::string realPath(const FilePath& path, int& err) {
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(path.c_str(), nullptr), &std::free);
  if (!r) {
    err = errno;
    return {};
  }
  err = 0;
  return std::string(r.get());
}

FilePath parentOf(const FilePath& absolute) {
  auto slash = absolute.find_last_of('/');
  return slash == 0 || slash == FilePath::npos ? FilePath("/") : absolute.substr(0, slash);
}

// Resolves the existing prefix with realpath and appends the rest, folding "." and "..".
FilePath canonicalize(const FilePath& path) {
  int err = 0;
  std::string r = realPath(path, err);
  if (err == 0) return r;
  if (err != ENOENT && err != ENOTDIR) throw IOError::fromErrno(err, "canonicalizePath", path);
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (dir == path) throw IOError::fromErrno(err, "canonicalizePath", path);
  FilePath base = canonicalize(dir);
  if (name.empty() || name == ".") return base;
  if (name == "..") return parentOf(base);
  return joinPath(base, name);
}

struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};
using DirStream = std::unique_ptr<DIR, DirCloser>;

// One directory on the way down: its name in its parent and its identity, which the way back
// up through ".." must meet again.
struct Level {
  std::string name;
  dev_t dev;
  ino_t ino;
};

// The path of `name` inside the deepest of `levels` (for error messages only).
FilePath pathBelow(const FilePath& top, const std::vector<Level>& levels, const char* name) {
  FilePath p = top;
  for (std::size_t i = 1; i < levels.size(); ++i) p = joinPath(p, levels[i].name);
  return name == nullptr ? p : joinPath(p, name);
}

[[noreturn]] void removalFailed(int err, const FilePath& path) {
  throw IOError::fromErrno(err, "removeDirectoryRecursive", path);
}
// The same for `name` inside the deepest of levels; err is taken before the path is built.
[[noreturn]] void removalFailedBelow(int err, const FilePath& top, const std::vector<Level>& levels, const char* name) {
  removalFailed(err, pathBelow(top, levels, name));
}

// The directory stream of fd, which it takes over.
DirStream streamOf(int fd, const FilePath& top, const std::vector<Level>& levels) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int err = errno;
    ::close(fd);
    removalFailed(err, pathBelow(top, levels, nullptr));
  }
  return DirStream(d);
}

// Removes the non-empty directory path and everything below it, depth first. Symbolic links
// are removed, never followed. At most two descriptors are open at any time, and the memory
// held is one entry name per level: the way back up is "..", checked against the directory
// that was entered.
void removeTree(const FilePath& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) removalFailed(errno, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    removalFailed(err, path);
  }
  std::vector<Level> levels{Level{{}, st.st_dev, st.st_ino}};
  DirStream dir = streamOf(fd, path, levels);
  for (;;) {
    const int dirFd = ::dirfd(dir.get());
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (e != nullptr) {
      const char* name = e->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;
          removalFailedBelow(errno, path, levels, name);
        }
        isDir = S_ISDIR(st.st_mode);
      }
      if (::unlinkat(dirFd, name, isDir ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) continue;
      if (!isDir || (errno != ENOTEMPTY && errno != EEXIST)) removalFailedBelow(errno, path, levels, name);
      // A directory with contents: go down into it.
      int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || ::fstat(child, &st) != 0) {
        int err = errno;
        if (child >= 0) ::close(child);
        removalFailed(err, pathBelow(path, levels, name));
      }
      levels.push_back(Level{name, st.st_dev, st.st_ino});
      dir.reset();
      dir = streamOf(child, path, levels);
      continue;
    }
    if (errno != 0) removalFailedBelow(errno, path, levels, nullptr);
    // The directory is empty now.
    if (levels.size() == 1) break;
    int parent = ::openat(dirFd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (parent < 0 || ::fstat(parent, &st) != 0) {
      int err = errno;
      if (parent >= 0) ::close(parent);
      removalFailed(err, pathBelow(path, levels, ".."));
    }
    dir.reset();
    const Level& above = levels[levels.size() - 2];
    if (st.st_dev != above.dev || st.st_ino != above.ino) {
      ::close(parent);
      throw IOError(IOErrorKind::ResourceVanished, "removeDirectoryRecursive", pathBelow(path, levels, nullptr), 0,
                    "the directory was moved away while it was being removed");
    }
    if (::unlinkat(parent, levels.back().name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      int err = errno;
      ::close(parent);
      removalFailed(err, pathBelow(path, levels, nullptr));
    }
    levels.pop_back();
    // The parent is read again from its start: what was removed no longer shows.
    dir = streamOf(parent, path, levels);
  }
  dir.reset();
  if (::rmdir(path.c_str()) != 0) removalFailed(errno, path);
}

}  // namespace

FilePath getTemporaryDirectory() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? FilePath(t) : FilePath("/tmp");
}

FilePath canonicalizePath(const FilePath& path) {
  checkPath(path, "canonicalizePath");
  if (path.empty()) return canonicalize(currentDirectory());
  return canonicalize(path.front() == '/' ? path : joinPath(currentDirectory(), path));
}

FilePath joinPath(const FilePath& a, const FilePath& b) {
  if (a.empty() || (!b.empty() && b.front() == '/')) return b;
  if (b.empty()) return a;
  return a.back() == '/' ? a + b : a + "/" + b;
}

std::pair<FilePath, std::string> splitExtension(const FilePath& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == FilePath::npos || (slash != FilePath::npos && dot < slash)) return {path, {}};
  return {path.substr(0, dot), path.substr(dot)};
}

void createDirectory(const FilePath& path, mode_t mode) {
  checkPath(path, "createDirectory");
  if (::mkdir(path.c_str(), mode) != 0) throwErrno("createDirectory", path);
}

void removeDirectoryRecursive(const FilePath& path) {
  checkPath(path, "removeDirectoryRecursive");
  // Most temporary directories are empty by now: one system call.
  if (::rmdir(path.c_str()) == 0) return;
  if (errno != ENOTEMPTY && errno != EEXIST) removalFailed(errno, path);
  removeTree(path);
}

void removeFile(const FilePath& path) {
  checkPath(path, "removeFile");
  if (::unlink(path.c_str()) != 0) throwErrno("removeFile", path);
}

std::pair<FilePath, Handle> openNewTempFile(const FilePath& dir, const std::string& tmpl) {
  static constexpr char kDigits[] = "0123456789abcdef";
  checkPath(dir, "openNewTempFile");
  checkPath(tmpl, "openNewTempFile");
  if (tmpl.find('/') != std::string::npos)
    throw IOError(IOErrorKind::InvalidArgument, "openNewTempFile", tmpl, 0, "template contains a path separator");
  auto [base, ext] = splitExtension(tmpl);
  for (;;) {
    std::uint64_t n = randomWord64();
    std::string name = base + '-';
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(n >> shift) & 15];
    name += ext;
    FilePath path = joinPath(dir, name);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throwErrno("openNewTempFile", path);
    }
    try {
      return {path, Handle(fd, path, IOMode::ReadWriteMode)};
    } catch (...) {
      ::unlink(path.c_str());
      throw;
    }
  }
}

}  // namespace platform
