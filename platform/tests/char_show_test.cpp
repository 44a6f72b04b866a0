// Every Char value prints as a literal that reads back as itself, code point or not.
#include <gtest/gtest.h>

#include <string>

#include "platform/read.hpp"
#include "platform/show.hpp"

using platform::Char;

TEST(CharShow, ValuesWithoutUtf8FormReadBack) {
  struct Case {
    Char c;
    const char* text;
  };
  for (const Case& k :
       {Case{0xD800, "'\\U0000d800'"}, Case{0xDFFF, "'\\U0000dfff'"}, Case{0x110000, "'\\U00110000'"},
        Case{0xFFFFFFFF, "'\\Uffffffff'"}, Case{0x10FFFF, "'\xf4\x8f\xbf\xbf'"}, Case{0xFFFD, "'\xef\xbf\xbd'"}}) {
    EXPECT_EQ(platform::show(k.c), k.text);
    EXPECT_EQ(platform::readMaybe<Char>(platform::show(k.c)), std::optional<Char>(k.c)) << k.text;
  }
  // Short or non-hexadecimal escapes do not read.
  for (const char* bad : {"'\\U0000d80'", "'\\U0000d80g'", "'\\U'"})
    EXPECT_FALSE(platform::readMaybe<Char>(bad)) << bad;
}
