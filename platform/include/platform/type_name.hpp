// The name of a type as C++ source writes it, for messages: "long int", "std::string",
// "std::vector<std::pair<long int, double>>", "platform::Integer".
#pragma once

#include <string>
#include <string_view>

namespace platform {

namespace detail::type_name {
template <class T>
constexpr const char* signature() {
  return __PRETTY_FUNCTION__;  // "... signature() [with T = <name>]" (GCC), "[T = <name>]" (Clang)
}
// The name inside a signature, with the standard library's internal spellings tidied.
std::string tidy(std::string_view signature);
}  // namespace detail::type_name

template <class T>
std::string typeName() {
  return detail::type_name::tidy(detail::type_name::signature<T>());
}

}  // namespace platform
