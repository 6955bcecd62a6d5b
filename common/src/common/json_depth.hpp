#pragma once

#include <cstddef>
#include <string_view>

namespace korvani::common {

// Nesting allowed in JSON that comes from outside. Far above what the front end sends, and far
// below the depth at which copying or printing a parsed document (both recursive) would run out
// of stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether the arrays and objects of `text` nest at most `limit` levels deep. Reads the text
// once without recursion and without parsing it, so it is safe to run on hostile input before
// handing it to a parser; text that is not JSON at all passes and is left to the parser to refuse.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

}  // namespace korvani::common
