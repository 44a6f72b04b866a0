// The process environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Every entry of the environment, as (name, value) pairs in the environment's own order. An
// entry without "=" has the whole entry as its name and an empty value.
std::vector<std::pair<std::string, std::string>> getEnvironment();

}  // namespace platform
