#include "common/json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvani::common {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonDepth, CountsArraysAndObjectsButNotBracketsInStrings) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  };
  const Case cases[] = {
      {"", 1, true},
      {"42", 0, true},
      {nested(3), 3, true},
      {nested(4), 3, false},
      {R"({"a":{"b":[1,{"c":2}]}})", 4, true},
      {R"({"a":{"b":[1,{"c":2}]}})", 3, false},
      // Brackets inside strings, escaped quotes included, are text.
      {R"(["[[[[", "\"[[[[", "\\", [1]])", 2, true},
      {R"(["\\\"[[[["])", 1, true},
      // Closing more than was opened must not lend depth to what follows.
      {"]]]]" + nested(2), 2, true},
      {nested(100000), kMaxJsonDepth, false},
      {"{\"data\":" + nested(100000, '{', '}') + "}", kMaxJsonDepth, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text.substr(0, 60) << " limit " << c.limit;
  }
}

}  // namespace
}  // namespace korvani::common
