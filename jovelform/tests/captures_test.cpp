// The encoders own what the configuration holds: a key comparison or a number format made of a
// temporary function object whose state dies before the output is produced.
#include <Data/Jovel/Encode/Pretty.hpp>

#include <captures.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace Data::Jovel::Encode::Pretty;
namespace P = platform;
using test_support::holding;

namespace {

Value members() {
  return Value::object({{"a", Value::number(P::Scientific(1, 0))}, {"b", Value::number(P::Scientific(2, 0))}});
}
// Reverse key order, or the keys listed in `first` first.
Ordering reversed(const std::string& tag, const Text& a, const Text& b) {
  return tag.empty() ? Ordering::EQ : b < a ? Ordering::LT : a < b ? Ordering::GT : Ordering::EQ;
}
TextBuilder bracketed(const std::string& open, const P::Scientific& x) {
  return TextBuilder::fromString(open + x.toFixedString() + ">");
}

// The builder is made from a temporary configuration and value; the text is produced after both
// are gone.
template <class MakeConfig>
std::string encodeLater(MakeConfig make) {
  TextBuilder b = encodePrettyToTextBuilder_(make(), members());
  LazyByteString bytes = encodePretty_(make(), members());
  const std::string text = b.utf8().toLazyByteString().toString();
  EXPECT_EQ(bytes.toString(), text);
  return text;
}

TEST(JovelformCaptures, ConfigurationFunctions) {
  test_support::runCaptureCases({
      {"key comparison",
       [] {
         return encodeLater([] {
           return Config{Spaces(0), KeyCompare(holding(std::string("rev"), reversed)), Generic, false};
         });
       },
       "{\"b\":2,\"a\":1}"},
      {"deferred key comparison",
       [] {
         return encodeLater([] {
           auto make =
               holding(std::string("rev"), [](const std::string& tag) { return KeyCompare(holding(tag, reversed)); });
           return Config{Spaces(0), Lazy<KeyCompare>::defer(std::move(make)), Generic, false};
         });
       },
       "{\"b\":2,\"a\":1}"},
      {"keyOrder", [] { return encodeLater([] {
                          return Config{Spaces(0), keyOrder({"b"}), Generic, false};
                        }); },
       "{\"b\":2,\"a\":1}"},
      {"custom number format",
       [] {
         return encodeLater([] {
           return Config{Spaces(0), defConfig().confCompare, Custom(holding(std::string("<"), bracketed)), false};
         });
       },
       "{\"a\":<1.0>,\"b\":<2.0>}"},
  });
}

}  // namespace
