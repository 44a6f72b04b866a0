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
    throw IOError(IOErrorKind::InvalidArgument, operation, path, 0,
                  "path contains a NUL character");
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

struct Frame {
  std::unique_ptr<DIR, DirCloser> dir;
  std::string name;  // entry name in the parent (empty for the top)
  FilePath path;
};

[[noreturn]] void fail(int err, const FilePath& path) {
  throw IOError::fromErrno(err, "removeDirectoryRecursive", path);
}

bool isDirectoryEntry(int dirFd, const dirent* e, const FilePath& path) {
  if (e->d_type != DT_UNKNOWN) return e->d_type == DT_DIR;
  struct stat st;
  if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) fail(errno, path);
  return S_ISDIR(st.st_mode);
}

// Empties the directory open as fd, one open directory per level, without recursion and
// without following symbolic links.
void removeContents(int fd, const FilePath& top) {
  std::vector<Frame> stack;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    fail(err, top);
  }
  stack.push_back(Frame{std::unique_ptr<DIR, DirCloser>(d), {}, top});
  while (!stack.empty()) {
    Frame& f = stack.back();
    int dirFd = ::dirfd(f.dir.get());
    errno = 0;
    dirent* e = ::readdir(f.dir.get());
    if (!e) {
      if (errno != 0) fail(errno, f.path);
      Frame done = std::move(stack.back());
      stack.pop_back();
      done.dir.reset();
      if (!stack.empty() &&
          ::unlinkat(::dirfd(stack.back().dir.get()), done.name.c_str(), AT_REMOVEDIR) != 0 &&
          errno != ENOENT)
        fail(errno, done.path);
      continue;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    FilePath entry = joinPath(f.path, e->d_name);
    if (!isDirectoryEntry(dirFd, e, entry)) {
      if (::unlinkat(dirFd, e->d_name, 0) != 0 && errno != ENOENT) fail(errno, entry);
      continue;
    }
    if (::unlinkat(dirFd, e->d_name, AT_REMOVEDIR) == 0) continue;
    if (errno == ENOENT) continue;
    if (errno != ENOTEMPTY && errno != EEXIST) fail(errno, entry);
    int child = ::openat(dirFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) fail(errno, entry);
    DIR* cd = ::fdopendir(child);
    if (!cd) {
      int err = errno;
      ::close(child);
      fail(err, entry);
    }
    std::string name = e->d_name;
    stack.push_back(Frame{std::unique_ptr<DIR, DirCloser>(cd), std::move(name), std::move(entry)});
  }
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
  if (errno != ENOTEMPTY && errno != EEXIST) fail(errno, path);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) fail(errno, path);
  removeContents(fd, path);
  if (::rmdir(path.c_str()) != 0) fail(errno, path);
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
    throw IOError(IOErrorKind::InvalidArgument, "openNewTempFile", tmpl, 0,
                  "template contains a path separator");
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
