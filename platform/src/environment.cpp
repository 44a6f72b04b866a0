/*
 * Copies the process environment into name and value pairs, splitting each entry at its first '='
 * so that any later ones stay in the value.
 */
#include "platform/environment.hpp"

#include <cstring>

extern char** environ;

namespace platform {

std::vector<std::pair<std::string, std::string>> getEnvironment() {
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; e && *e; ++e) {
    const char* entry = *e;
    const char* eq = std::strchr(entry, '=');
    if (eq)
      out.emplace_back(std::string(entry, eq), std::string(eq + 1));
    else
      out.emplace_back(std::string(entry), std::string());
  }
  return out;
}

}  // namespace platform
