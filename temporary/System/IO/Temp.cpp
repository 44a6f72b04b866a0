/*
 * Creates uniquely named temporary directories and files, and supplies the clean-up behind the
 * header's scoped templates. Directory names are built here from a random 64-bit word, while file
 * naming is left to platform::openNewTempFile. The helpers that return just a file path go through
 * makeFile, so their handle is already closed when the caller gets the path. The release functions
 * run after a scoped action, with quiet set when an exception is already under way.
 */
#include "System/IO/Temp.hpp"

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
  // Starts at the top four bits, so leading zeros are kept: n = 0x2a gives fourteen '0' digits,
  // then "2a".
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
    // Closing inside the try makes a failed close remove the file too, just as a failed fill does.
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

}  // namespace

FilePath createTempDirectory(const FilePath& parent, const String& tmpl) {
  for (;;) {
    FilePath path = platform::joinPath(parent, directoryName(tmpl, platform::randomWord64()));
    try {
      // Creation itself is the test for a taken name, which leaves no gap between a check and the
      // use.
      platform::createDirectory(path, 0700);
      return path;
    } catch (const platform::IOError& e) {
      if (!e.isAlreadyExists()) throw;
    }
  }
}

FilePath getCanonicalTemporaryDirectory() { return platform::canonicalizePath(platform::getTemporaryDirectory()); }

std::pair<FilePath, Handle> openNewBinaryFile(const FilePath& parent, const String& tmpl) {
  return platform::openNewTempFile(parent, tmpl);
}

FilePath emptyTempFile(const FilePath& parent, const String& tmpl) {
  return makeFile(parent, tmpl, [](const Handle&) {});
}

FilePath emptySystemTempFile(const String& tmpl) { return emptyTempFile(getCanonicalTemporaryDirectory(), tmpl); }

FilePath writeTempFile(const FilePath& parent, const String& tmpl, const String& content) {
  return makeFile(parent, tmpl, [&content](const Handle& h) { h.putStr(content); });
}

FilePath writeSystemTempFile(const String& tmpl, const String& content) {
  return writeTempFile(getCanonicalTemporaryDirectory(), tmpl, content);
}

namespace detail {

void releaseDirectory(const FilePath& path, bool quiet) {
  try {
    platform::removeDirectoryRecursive(path);
  } catch (const platform::IOError&) {
  } catch (...) {
    // Scope's destructor passes quiet as true, because an exception escaping a destructor would
    // terminate the program.
    if (!quiet) throw;
  }
}

void releaseFile(const Handle& handle, const FilePath& path, bool quiet) {
  // The file is unlinked even when closing fails; that failure propagates afterwards.
  try {
    handle.close();
  } catch (...) {
    // discardFile swallows its own failures, so the rethrow below still carries the one from
    // close.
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
