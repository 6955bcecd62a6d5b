#include "common/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvani::common {
namespace {

// Only A-Z change, whatever the locale: bytes of UTF-8 text and punctuation stay as they are.
TEST(AsciiText, LowerCaseChangesOnlyAsciiLetters) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Content-Type", "content-type"},
      {"HTTPS://Shop.Example", "https://shop.example"},
      {"@[`{", "@[`{"},                            // the neighbours of A-Z and a-z
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // "ÉTÉ": only the T
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_lower(c.in), c.out) << c.in;
}

TEST(AsciiText, EqualityIgnoresOnlyTheCaseOfAsciiLetters) {
  EXPECT_TRUE(ascii_iequals("Retry-After", "retry-after"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("Retry-After", "retry-afte"));
  EXPECT_FALSE(ascii_iequals("@", "`"));                // 0x40 and 0x60 differ by the case bit only
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é are not ASCII
}

}  // namespace
}  // namespace korvani::common
