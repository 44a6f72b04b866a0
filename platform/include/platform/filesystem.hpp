// Paths, directories and files: the system temporary directory, canonicalisation, joining and
// splitting of paths, directory creation and removal, unlinking, and new temporary files.
// Every failure is an IOError.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

#include "platform/handle.hpp"
#include "platform/types.hpp"

namespace platform {

// The system temporary directory: $TMPDIR when set and not empty, otherwise "/tmp".
FilePath getTemporaryDirectory();

// The absolute path with every symbolic link, "." and ".." resolved. Components that do not
// exist (yet) are kept as they are, after the longest existing prefix has been resolved.
FilePath canonicalizePath(const FilePath& path);

// a joined with b: b when b is absolute or a is empty, a when b is empty, otherwise a and b
// with exactly one "/" added between them when a does not already end with one.
FilePath joinPath(const FilePath& a, const FilePath& b);

// The path split before the last "." of its last component: ("dir/name", ".ext"), or
// (path, "") when that component has no ".".
std::pair<FilePath, std::string> splitExtension(const FilePath& path);

// Creates one directory with the given permission bits (before the file-creation mask).
void createDirectory(const FilePath& path, mode_t mode);

// Removes a directory with everything in it. Symbolic links inside are removed, never
// followed; a path that is itself a symbolic link is refused (not a directory). Any depth, with
// at most two descriptors open and one entry name per level held (the way back up is "..",
// checked against the directory entered: a directory moved away meanwhile is an IOError).
void removeDirectoryRecursive(const FilePath& path);

// Removes one directory entry that is not a directory.
void removeFile(const FilePath& path);

// Opens a new file in dir, named <base>-<16 lower-case hexadecimal digits><ext> where
// (base, ext) = splitExtension(tmpl) and the digits come from the process-wide random
// generator. The file is created exclusively (never through an existing name or symbolic
// link; a taken name makes it draw again), with mode 0600 before the file-creation mask,
// close-on-exec, and returned open for reading and writing (bytes pass unchanged).
// A template holding "/" is refused (InvalidArgument).
std::pair<FilePath, Handle> openNewTempFile(const FilePath& dir, const std::string& tmpl);

}  // namespace platform
