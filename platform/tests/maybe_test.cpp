/*
 * Checks that fromJust returns the held value, and that an empty optional raises FatalError with
 * its message, function name and the caller's location.
 */
#include "platform/maybe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform;

TEST(FromJust, GivesTheValue) {
  std::optional<std::string> x = "abc";
  EXPECT_EQ(fromJust(x, SrcLoc{}), "abc");
  EXPECT_EQ(fromJust(std::optional<int>(7), SrcLoc{}), 7);
}

TEST(FromJust, EmptyRaisesWithTheCallSite) {
  const SrcLoc loc{"pkg-0.1.0", "A.B", "src/A/B", 114, 22, 114, 30};
  try {
    (void)fromJust(std::optional<int>(), loc);
    // Reached only when fromJust returns instead of throwing.
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "fromJust: Nothing");
    ASSERT_TRUE(e.callSite().has_value());
    EXPECT_EQ(e.callSite()->function, "fromJust");
    EXPECT_EQ(e.callSite()->loc, loc);
  }
}
