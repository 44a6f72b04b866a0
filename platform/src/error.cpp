/*
 * Builds the exceptions and messages for two sorts of failure. FatalError carries a plain message,
 * with a source position when one is given, and is thrown by error, indexError, sliceError and
 * throwLazyLoop. IOError carries a kind, an operation, a path and an errno; throwErrno and
 * fromErrno derive the kind from the errno, while direct construction without one picks an errno
 * to suit the kind. The full message text is put together once, in the constructors.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/lazy.hpp"

namespace platform {

namespace {
std::string renderSite(const SrcLoc& l) {
  return "  at " + l.file + ":" + std::to_string(l.startLine) + ":" + std::to_string(l.startCol) + " in " + l.package +
         " (" + l.module + ")";
}

// The errno that stands for a kind of failure raised without one.
int errnoOfKind(IOErrorKind kind) noexcept {
  // Not an exact inverse of ioErrorKindFromErrno: SystemError gives EIO, which maps back to
  // HardwareFault.
  switch (kind) {
    case IOErrorKind::AlreadyExists: return EEXIST;
    case IOErrorKind::DoesNotExist: return ENOENT;
    case IOErrorKind::ResourceBusy: return EBUSY;
    case IOErrorKind::ResourceExhausted: return ENOMEM;
    case IOErrorKind::IllegalOperation: return EBADF;
    case IOErrorKind::PermissionDenied: return EACCES;
    case IOErrorKind::InvalidArgument: return EINVAL;
    case IOErrorKind::InappropriateType: return ENOTTY;
    case IOErrorKind::HardwareFault: return EIO;
    case IOErrorKind::UnsupportedOperation: return ENOTSUP;
    case IOErrorKind::TimeExpired: return ETIMEDOUT;
    case IOErrorKind::ResourceVanished: return EPIPE;
    case IOErrorKind::Interrupted: return EINTR;
    case IOErrorKind::ProtocolError: return EPROTO;
    case IOErrorKind::UnsatisfiedConstraints: return EINVAL;
    case IOErrorKind::SystemError: return EIO;
    // These kinds have no matching errno, so the error code stays 0.
    case IOErrorKind::EndOfFile:
    case IOErrorKind::UserError:
    case IOErrorKind::OtherError: return 0;
  }
  return 0;
}
}  // namespace

// full_ copies message_ rather than the parameter, which has been moved from by then; message_
// must therefore be declared first.
FatalError::FatalError(std::string message) : message_(std::move(message)), full_(message_) {}

FatalError::FatalError(std::string message, CallSite site) : message_(std::move(message)), site_(std::move(site)) {
  // The parameter site has been moved into site_, so the position is read from there. The result
  // is the message, then a line such as "  at a.src:3:5 in pkg (Mod)".
  full_ = message_ + "\n" + renderSite(site_->loc);
}

void error(std::string message) { throw FatalError(std::move(message)); }

void error(std::string message, SrcLoc loc) { throw FatalError(std::move(message), CallSite{"error", std::move(loc)}); }

void indexError(const char* operation, std::int64_t i, std::int64_t length) {
  std::string m = std::string(operation) + ": index " + std::to_string(i) + " is out of range";
  // A negative length means it is unknown, and the message leaves it out.
  if (length >= 0) m += " for length " + std::to_string(length);
  throw FatalError(std::move(m));
}

void sliceError(const char* operation, std::int64_t start, std::int64_t count, std::int64_t length) {
  throw FatalError(std::string(operation) + ": " + std::to_string(count) + " elements from " + std::to_string(start) +
                   " are out of range for length " + std::to_string(length));
}

void throwLazyLoop() { throw FatalError("a deferred value depends on itself"); }

void detail::tooManyLazyHandles() noexcept {
  // Being noexcept, this cannot report by throwing; it prints a fixed text, which needs no string
  // building, and ends the process.
  std::fputs("platform: a deferred value has more than 4294901760 handles; stopping\n", stderr);
  std::abort();
}

const char* describe(IOErrorKind kind) noexcept {
  // There is no default label, so compilers can warn when a new kind lacks a text; the return
  // after the switch covers values outside the enumeration.
  switch (kind) {
    case IOErrorKind::AlreadyExists: return "already exists";
    case IOErrorKind::DoesNotExist: return "does not exist";
    case IOErrorKind::ResourceBusy: return "resource busy";
    case IOErrorKind::ResourceExhausted: return "resource exhausted";
    case IOErrorKind::EndOfFile: return "end of file";
    case IOErrorKind::IllegalOperation: return "illegal operation";
    case IOErrorKind::PermissionDenied: return "permission denied";
    case IOErrorKind::UserError: return "user error";
    case IOErrorKind::UnsatisfiedConstraints: return "unsatisfied constraints";
    case IOErrorKind::SystemError: return "system error";
    case IOErrorKind::ProtocolError: return "protocol error";
    case IOErrorKind::OtherError: return "failed";
    case IOErrorKind::InvalidArgument: return "invalid argument";
    case IOErrorKind::InappropriateType: return "inappropriate type";
    case IOErrorKind::HardwareFault: return "hardware fault";
    case IOErrorKind::UnsupportedOperation: return "unsupported operation";
    case IOErrorKind::TimeExpired: return "timeout";
    case IOErrorKind::ResourceVanished: return "resource vanished";
    case IOErrorKind::Interrupted: return "interrupted";
  }
  return "failed";
}

IOErrorKind ioErrorKindFromErrno(int err) noexcept {
  switch (err) {
    case EEXIST:
    case ENOTEMPTY: return IOErrorKind::AlreadyExists;
    case ENOENT:
    case ENXIO:
    case ESRCH: return IOErrorKind::DoesNotExist;
    case EACCES:
    case EPERM:
    case EROFS: return IOErrorKind::PermissionDenied;
    case EBUSY:
    case ETXTBSY:
    case EDEADLK: return IOErrorKind::ResourceBusy;
    case ENOSPC:
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case EAGAIN:
    case EDQUOT:
    case ENOBUFS: return IOErrorKind::ResourceExhausted;
    case EBADF:
    case ENOTTY:
    case ESPIPE:
    case EXDEV:
    case EISDIR:
    case ENOTDIR:
    case ELOOP: return IOErrorKind::InappropriateType;
    case EINVAL:
    case ENAMETOOLONG:
    case EDOM:
    case ERANGE:
    case EILSEQ: return IOErrorKind::InvalidArgument;
    case EIO: return IOErrorKind::HardwareFault;
    case ENOSYS:
    // On Linux ENOTSUP has the same value, so a label of its own would be a duplicate case.
    case EOPNOTSUPP:
    case ENODEV: return IOErrorKind::UnsupportedOperation;
    case ETIMEDOUT: return IOErrorKind::TimeExpired;
    case EPIPE:
    case ECONNRESET: return IOErrorKind::ResourceVanished;
    case EINTR: return IOErrorKind::Interrupted;
    case EPROTO: return IOErrorKind::ProtocolError;
    default: return IOErrorKind::OtherError;
  }
}

// The base class gets a substitute errno when err is 0, while errno_ keeps the 0: DoesNotExist
// without an errno has code ENOENT but errno_ 0.
IOError::IOError(IOErrorKind kind, std::string operation, std::string path, int err, std::string description)
    : std::system_error(err != 0 ? err : errnoOfKind(kind), std::generic_category()),
      kind_(kind),
      operation_(std::move(operation)),
      path_(std::move(path)),
      errno_(err),
      description_(std::move(description)) {
  // For path a.txt and operation writeFile with ENOENT this yields "a.txt: writeFile: does not
  // exist (No such file or directory)"; an empty path or description drops its part.
  if (!path_.empty()) full_ = path_ + ": ";
  full_ += operation_ + ": " + describe(kind_);
  if (!description_.empty()) full_ += " (" + description_ + ")";
}

IOError IOError::fromErrno(int err, std::string operation, std::string path) {
  return IOError(ioErrorKindFromErrno(err), std::move(operation), std::move(path), err, std::strerror(err));
}

// errno is read here, so call this straight after the failing call, before cleanup such as close
// can change it.
void throwErrno(std::string operation, std::string path) {
  throw IOError::fromErrno(errno, std::move(operation), std::move(path));
}

}  // namespace platform
