#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Percent-encoding helpers for paths, query strings and URL fragments.
namespace korvani::common {

// The value of one hexadecimal digit of an escape, or -1 for any other character.
int hex_digit_value(char c);

// Decodes %XX escapes (and '+' as a blank when `plus_is_space`); malformed escapes stay as they are.
std::string percent_decode(std::string_view text, bool plus_is_space);

// Encodes everything except unreserved characters (RFC 3986), as URLSearchParams reads it back.
std::string percent_encode(std::string_view text);

// Parses "a=1&b=two" into decoded pairs; a repeated name keeps its first value.
std::map<std::string, std::string> parse_query(std::string_view query);

// Builds "a=1&b=two" with every name and value encoded.
std::string build_query(const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace korvani::common
