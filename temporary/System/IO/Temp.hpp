// Temporary directories and files: created with names that do not collide with existing ones,
// and scoped forms that remove them when the action ends, by return or by exception.
#pragma once

#include <platform/error.hpp>
#include <platform/filesystem.hpp>
#include <platform/handle.hpp>
#include <platform/types.hpp>

#include <filesystem>  // paths given to callers are for std::filesystem too
#include <functional>
#include <type_traits>
#include <utility>

namespace System::IO::Temp {

using platform::FilePath;
using platform::Handle;
using platform::String;

// Creates parent/<template>-<16 lower-case hexadecimal digits> with mode 0700 (before the
// file-creation mask), drawing a new random part while the name exists already.
// Raises IOError for any failure other than a taken name (a missing parent, no permission).
FilePath createTempDirectory(const FilePath& parent, const String& tmpl);

// The system temporary directory, absolute and with symbolic links resolved.
FilePath getCanonicalTemporaryDirectory();

// A new, uniquely named file in parent (see platform::openNewTempFile), open for reading and
// writing. The caller closes and removes it.
std::pair<FilePath, Handle> openNewBinaryFile(const FilePath& parent, const String& tmpl);

// A new empty file in parent (or the system temporary directory); it stays on disk.
FilePath emptyTempFile(const FilePath& parent, const String& tmpl);
FilePath emptySystemTempFile(const String& tmpl);

// A new file holding content (as UTF-8, nothing added); it stays on disk.
FilePath writeTempFile(const FilePath& parent, const String& tmpl, const String& content);
FilePath writeSystemTempFile(const String& tmpl, const String& content);

namespace detail {

// Clean-up steps of the scoped forms. `quiet` (used while an exception is on its way out)
// discards every failure; otherwise only input/output failures of the removal are discarded.
void releaseDirectory(const FilePath& path, bool quiet);
void releaseFile(const Handle& handle, const FilePath& path, bool quiet);

// Releases through `release(quiet)` exactly once: by finish() after the action returned, or,
// quietly, by the destructor when the action raised.
template <class Release>
class Scope {
 public:
  explicit Scope(Release release) : release_(std::move(release)) {}
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope() {
    if (armed_) release_(true);
  }
  void finish() {
    armed_ = false;
    release_(false);
  }

 private:
  Release release_;
  bool armed_ = true;
};

template <class R, class Release, class F, class... Args>
R runScoped(Scope<Release>& scope, F& action, Args&... args) {
  if constexpr (std::is_void_v<R>) {
    std::invoke(action, args...);
    scope.finish();
  } else {
    R result = std::invoke(action, args...);
    scope.finish();
    if constexpr (std::is_reference_v<R>)
      return static_cast<R>(result);
    else
      return result;
  }
}

template <class F>
using DirectoryResult = std::invoke_result_t<F&, const FilePath&>;
template <class F>
using FileResult = std::invoke_result_t<F&, const FilePath&, const Handle&>;

}  // namespace detail

// Runs action(path) with a new temporary directory (as createTempDirectory) and removes the
// directory with all its contents afterwards, also when the action raises. Input/output
// failures of the removal (the action removed it itself, ...) are discarded.
template <class F>
detail::DirectoryResult<F> withTempDirectory(const FilePath& parent, const String& tmpl, F&& action) {
  const FilePath path = createTempDirectory(parent, tmpl);
  auto release = [&path](bool quiet) { detail::releaseDirectory(path, quiet); };
  detail::Scope<decltype(release)> scope(release);
  return detail::runScoped<detail::DirectoryResult<F>>(scope, action, path);
}

// The same in the system temporary directory (getCanonicalTemporaryDirectory).
template <class F>
detail::DirectoryResult<F> withSystemTempDirectory(const String& tmpl, F&& action) {
  return withTempDirectory(getCanonicalTemporaryDirectory(), tmpl, action);
}

// Runs action(path, handle) with a new temporary file (as openNewBinaryFile); afterwards the
// handle is closed (a failure to close propagates) and the file is unlinked (failures
// discarded), also when the action raises.
template <class F>
detail::FileResult<F> withTempFile(const FilePath& parent, const String& tmpl, F&& action) {
  const std::pair<FilePath, Handle> file = openNewBinaryFile(parent, tmpl);
  auto release = [&file](bool quiet) { detail::releaseFile(file.second, file.first, quiet); };
  detail::Scope<decltype(release)> scope(release);
  return detail::runScoped<detail::FileResult<F>>(scope, action, file.first, file.second);
}

// The same in the system temporary directory (getCanonicalTemporaryDirectory).
template <class F>
detail::FileResult<F> withSystemTempFile(const String& tmpl, F&& action) {
  return withTempFile(getCanonicalTemporaryDirectory(), tmpl, action);
}

}  // namespace System::IO::Temp
