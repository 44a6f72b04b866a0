// Each library's part of the demonstration registers itself with DEMO_SECTION.
#pragma once

#include <functional>
#include <string>

namespace demo {

struct Section {
  Section(const char* order, const char* title, std::function<void()> run);
};

}  // namespace demo

#define DEMO_CONCAT2(a, b) a##b
#define DEMO_CONCAT(a, b) DEMO_CONCAT2(a, b)
// DEMO_SECTION("20", "title") { ...body... }  -- sections run in order of their first argument.
#define DEMO_SECTION(order, title)                                                                           \
  static void DEMO_CONCAT(demoBody, __LINE__)();                                                             \
  static ::demo::Section DEMO_CONCAT(demoSection, __LINE__)(order, title, &DEMO_CONCAT(demoBody, __LINE__)); \
  static void DEMO_CONCAT(demoBody, __LINE__)()
