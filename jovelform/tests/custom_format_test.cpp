// A Custom number format without a function is a fatal error naming Custom, never
// std::bad_function_call.
#include <gtest/gtest.h>

#include <Data/Jovel/Encode/Pretty.hpp>

#include <string>
#include <vector>

using namespace Data::Jovel::Encode::Pretty;

namespace {

std::string fatalMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::FatalError& e) {
    return e.message();
  }
  return "no fatal error";
}

TEST(CustomFormat, EmptyFunctionIsAFatalError) {
  const std::string message = "Custom: the number format function is empty";
  EXPECT_EQ(fatalMessage([] { (void)Custom(nullptr); }), message);
  // Built around Custom: raised at the first number, not before.
  const Config c{Spaces(0), defConfig().confCompare, NumberFormat{NumberFormat::Tag::Custom, {}}, false};
  const platform::json::Value n = platform::json::Value::number(platform::Scientific(1, 0));
  EXPECT_EQ(encodePretty_(c, platform::json::Value::array(std::vector<platform::json::Value>{})).toString(), "[]");
  EXPECT_EQ(fatalMessage([&] { (void)encodePretty_(c, platform::json::Value::array({n})).toString(); }), message);
}

}  // namespace
