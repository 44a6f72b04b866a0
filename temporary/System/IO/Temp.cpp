#include "System/IO/Temp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <platform/random.hpp>

namespace System::IO::Temp {

namespace {

// template, "-", and the number as exactly 16 lower-case hexadecimal digits.
String directoryName(const String& tmpl, std::uint64_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  String name;
  name.reserve(tmpl.size() + 17);
  name += tmpl;
  name += '-';
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(n >> shift) & 15];
  return name;
}

void discardFile(const FilePath& path) noexcept {
  try {
    platform::removeFile(path);
  } catch (...) {
  }
}

// Opens a new file, runs fill(handle), closes it; on any failure the file is closed and
// removed before the failure propagates.
template <class Fill>
FilePath makeFile(const FilePath& parent, const String& tmpl, Fill fill) {
  auto [path, handle] = openNewBinaryFile(parent, tmpl);
  try {
    fill(handle);
    handle.close();
  } catch (...) {
    try {
      handle.close();
    } catch (...) {
    }
    discardFile(path);
    throw;
  }
  return path;
}

// ---- removing a tree ------------------------------------------------------------------------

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
  for (std::size_t i = 1; i < levels.size(); ++i) p = platform::joinPath(p, levels[i].name);
  return name == nullptr ? p : platform::joinPath(p, name);
}

[[noreturn]] void removalFailed(int err, const FilePath& path) {
  throw platform::IOError::fromErrno(err, "removeDirectoryRecursive", path);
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

// Removes path and everything below it, depth first. Symbolic links are removed, never
// followed. At most two descriptors are open at any time, and the memory held is one entry
// name per level: the way back up is "..", checked against the directory that was entered.
void removeTree(const FilePath& path) {
  // Most temporary directories are empty by now: one system call.
  if (::rmdir(path.c_str()) == 0) return;
  if (errno != ENOTEMPTY && errno != EEXIST) removalFailed(errno, path);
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
          removalFailed(errno, pathBelow(path, levels, name));
        }
        isDir = S_ISDIR(st.st_mode);
      }
      if (::unlinkat(dirFd, name, isDir ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) continue;
      if (!isDir || (errno != ENOTEMPTY && errno != EEXIST)) removalFailed(errno, pathBelow(path, levels, name));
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
    if (errno != 0) removalFailed(errno, pathBelow(path, levels, nullptr));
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
      throw platform::IOError(platform::IOErrorKind::ResourceVanished, "removeDirectoryRecursive",
                              pathBelow(path, levels, nullptr), 0,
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

FilePath createTempDirectory(const FilePath& parent, const String& tmpl) {
  for (;;) {
    FilePath path = platform::joinPath(parent, directoryName(tmpl, platform::randomWord64()));
    try {
      platform::createDirectory(path, 0700);
      return path;
    } catch (const platform::IOError& e) {
      if (!e.isAlreadyExists()) throw;
    }
  }
}

FilePath getCanonicalTemporaryDirectory() {
  return platform::canonicalizePath(platform::getTemporaryDirectory());
}

std::pair<FilePath, Handle> openNewBinaryFile(const FilePath& parent, const String& tmpl) {
  return platform::openNewTempFile(parent, tmpl);
}

FilePath emptyTempFile(const FilePath& parent, const String& tmpl) {
  return makeFile(parent, tmpl, [](const Handle&) {});
}

FilePath emptySystemTempFile(const String& tmpl) {
  return emptyTempFile(getCanonicalTemporaryDirectory(), tmpl);
}

FilePath writeTempFile(const FilePath& parent, const String& tmpl, const String& content) {
  return makeFile(parent, tmpl, [&content](const Handle& h) { h.putStr(content); });
}

FilePath writeSystemTempFile(const String& tmpl, const String& content) {
  return writeTempFile(getCanonicalTemporaryDirectory(), tmpl, content);
}

namespace detail {

void releaseDirectory(const FilePath& path, bool quiet) {
  try {
    removeTree(path);
  } catch (const platform::IOError&) {
  } catch (...) {
    if (!quiet) throw;
  }
}

void releaseFile(const Handle& handle, const FilePath& path, bool quiet) {
  // The file is unlinked even when closing fails; that failure propagates afterwards.
  try {
    handle.close();
  } catch (...) {
    discardFile(path);
    if (quiet) return;
    throw;
  }
  try {
    platform::removeFile(path);
  } catch (const platform::IOError&) {
  } catch (...) {
    if (!quiet) throw;
  }
}

}  // namespace detail

}  // namespace System::IO::Temp
