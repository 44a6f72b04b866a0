// Fatal errors (broken preconditions, with an optional call-site record) and input/output
// exceptions (built from errno).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// Where a fatal error was raised: the deliverable's package identifier, the module, the source
// file (without extension) and the span of the call.
struct SrcLoc {
  std::string package;
  std::string module;
  std::string file;
  int startLine = 0;
  int startCol = 0;
  int endLine = 0;
  int endCol = 0;

  bool operator==(const SrcLoc&) const = default;
};

// One entry of a call stack: the function called ("error", "fromJust", ...) and where.
struct CallSite {
  std::string function;
  SrcLoc loc;

  bool operator==(const CallSite&) const = default;
};

// A broken precondition or an impossible state. what() is the message, followed, when there is
// a call-site record, by one line naming it:
//   <message>
//     at <file>:<line>:<column> in <package> (<module>)
// The record itself is callSite(), as raised.
class FatalError : public std::exception {
 public:
  // A fatal error with its message only, or with the call site it was raised at.
  explicit FatalError(std::string message);
  FatalError(std::string message, CallSite site);

  // The message alone, the call-site record as raised (none when built without one), and the full
  // text.
  const std::string& message() const noexcept { return message_; }
  const std::optional<CallSite>& callSite() const noexcept { return site_; }
  const char* what() const noexcept override { return full_.c_str(); }

 private:
  std::string message_;
  std::optional<CallSite> site_;
  std::string full_;
};

// error(message, site): raise a FatalError whose call stack names "error".
[[noreturn]] void error(std::string message);
[[noreturn]] void error(std::string message, SrcLoc loc);

// The fatal errors of a position outside a container, one wording for every container, naming
// the operation the caller called:
//   "<operation>: index <i> is out of range for length <n>"
//   "<operation>: <count> elements from <start> are out of range for length <n>"
// A negative length stands for one not known (an index below 0 into a list that may not end):
// the text then stops after the index.
[[noreturn]] void indexError(const char* operation, std::int64_t i, std::int64_t length);
[[noreturn]] void sliceError(const char* operation, std::int64_t start, std::int64_t count, std::int64_t length);

// The kinds of input/output failure, as classified from errno.
enum class IOErrorKind {
  AlreadyExists,
  DoesNotExist,
  ResourceBusy,
  ResourceExhausted,
  EndOfFile,
  IllegalOperation,
  PermissionDenied,
  UserError,
  UnsatisfiedConstraints,
  SystemError,
  ProtocolError,
  OtherError,
  InvalidArgument,
  InappropriateType,
  HardwareFault,
  UnsupportedOperation,
  TimeExpired,
  ResourceVanished,
  Interrupted,
};

// The text of a kind: "already exists", "does not exist", "permission denied", ...
const char* describe(IOErrorKind kind) noexcept;
// The kind an errno value stands for (OtherError for one it does not know).
IOErrorKind ioErrorKindFromErrno(int err) noexcept;

// An input/output failure: kind, the operation, the path (may be empty), errno (0 if none) and a
// description. what() reads "<path>: <operation>: <kind text> (<description>)". code() is the
// errno in std::generic_category(); a failure that had no errno gets the one that stands for its
// kind (EINVAL for InvalidArgument, EBADF for IllegalOperation, ...), or 0 where none does
// (EndOfFile, OtherError, UserError).
class IOError : public std::system_error {
 public:
  // A failure of a known kind; err 0 when there is no errno; an empty description is left out
  // of what().
  IOError(IOErrorKind kind, std::string operation, std::string path, int err = 0, std::string description = {});
  // From errno: the kind and the description follow the error number.
  static IOError fromErrno(int err, std::string operation, std::string path = {});

  // The parts as given: kind, operation, path, errno (0 if none), description; what() the full
  // text.
  IOErrorKind kind() const noexcept { return kind_; }
  const std::string& operation() const noexcept { return operation_; }
  const std::string& path() const noexcept { return path_; }
  int errnum() const noexcept { return errno_; }
  const std::string& description() const noexcept { return description_; }
  const char* what() const noexcept override { return full_.c_str(); }

  // Kind tests for the three failures callers most often tell apart.
  bool isDoesNotExist() const noexcept { return kind_ == IOErrorKind::DoesNotExist; }
  bool isAlreadyExists() const noexcept { return kind_ == IOErrorKind::AlreadyExists; }
  bool isPermission() const noexcept { return kind_ == IOErrorKind::PermissionDenied; }

 private:
  IOErrorKind kind_;
  std::string operation_;
  std::string path_;
  int errno_;
  std::string description_;
  std::string full_;
};

// Throws IOError::fromErrno(errno, operation, path).
[[noreturn]] void throwErrno(std::string operation, std::string path = {});

}  // namespace platform
