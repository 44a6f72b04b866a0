// The kind of I/O failure an action raises, for tables of failing cases.
#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"

namespace test_support {

// The kind of the platform::IOError that f() throws; nothing when it returns.
template <class F>
std::optional<platform::IOErrorKind> failureOf(F&& f) {
  try {
    f();
  } catch (const platform::IOError& e) {
    return e.kind();
  }
  return std::nullopt;
}

// The operation named by the platform::IOError that f() throws; "no IOError" when it returns.
template <class F>
std::string operationOf(F&& f) {
  try {
    f();
  } catch (const platform::IOError& e) {
    return e.operation();
  }
  return "no IOError";
}

}  // namespace test_support
