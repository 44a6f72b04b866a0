#pragma once
// Helpers shared by the zipwide tests: text of results, values and list cells that fail when
// evaluated.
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

// A list whose first cell throws `what` when examined.
template <class T>
platform::List<T> failingCells(std::string what) {
  return platform::List<T>::lazy([what]() -> platform::List<T> { throw std::runtime_error(what); });
}

}  // namespace zwtest
