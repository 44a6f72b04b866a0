#pragma once
// Helpers shared by the zipwide tests: text of results, elements that fail when evaluated.
#include <platform/lazy.hpp>
#include <platform/list.hpp>
#include <platform/show.hpp>

#include <stdexcept>
#include <string>

namespace zwtest {

template <class T>
std::string render(const T& x) {
  return platform::show(x);
}

// A deferred value that throws when evaluated.
template <class T>
platform::Lazy<T> throwing() {
  return platform::Lazy<T>::defer([]() -> T { throw std::runtime_error("evaluated"); });
}

}  // namespace zwtest
