#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvani::cloud::rest {

// Decodes %XX escapes and '+' (a blank, as browsers' URLSearchParams writes it).
// Examples: "a%20b" → "a b"; "a+b" → "a b"; "%2C" → ","; "%zz" and "%4" are errors; "%00" is an error
// because no value may carry a NUL byte into PostgreSQL; so is a result that is not valid UTF-8
// ("%FF", "%C0%AF"), which PostgreSQL would refuse as well.
std::string percent_decode(std::string_view text);

// Splits a raw query string ("select=id&id=eq.5") into decoded key/value pairs in their order.
// A pair without '=' has an empty value; empty pairs ("a=1&&b=2") are skipped.
std::vector<std::pair<std::string, std::string>> parse_query_string(std::string_view query);

}  // namespace korvani::cloud::rest
