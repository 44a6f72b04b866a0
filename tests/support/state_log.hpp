// An effect for checking the order in which a traversal runs its actions.
#pragma once

#include <utility>
#include <vector>

#include "platform/applicative.hpp"

namespace test_support {

// The keys or elements in the order their actions ran.
using Log = std::vector<platform::Int>;

// An action that appends x to the log and yields result.
inline platform::State<Log, platform::Int> record(platform::Int x, platform::Int result) {
  return {[x, result](Log s) {
    s.push_back(x);
    return std::pair<platform::Int, Log>(result, std::move(s));
  }};
}

}  // namespace test_support
