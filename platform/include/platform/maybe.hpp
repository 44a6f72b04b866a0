// Extracting the value of an optional that must hold one.
#pragma once

#include <optional>

#include "platform/error.hpp"

namespace platform {

// Raises the fatal error "fromJust: Nothing" with the call stack entry ("fromJust", loc).
[[noreturn]] void fromJustFailure(SrcLoc loc);

// The value of x; the fatal error above, recorded at loc, when x is empty.
template <class T>
const T& fromJust(const std::optional<T>& x, const SrcLoc& loc) {
  if (!x) fromJustFailure(loc);
  return *x;
}
template <class T>
T fromJust(std::optional<T>&& x, const SrcLoc& loc) {
  if (!x) fromJustFailure(loc);
  return std::move(*x);
}

}  // namespace platform
