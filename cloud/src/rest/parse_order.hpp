#pragma once

#include <string_view>
#include <vector>

#include "rest/api_request.hpp"

namespace korvani::cloud::rest {

// `order=` terms. Examples:
//   "name"                          → name ascending
//   "timestamp.desc"                → newest first
//   "createdAt.asc.nullslast,id"    → two terms; nulls last on the first
//   "price.nullsfirst"              → ascending, nulls first
std::vector<OrderTerm> parse_order(std::string_view text);

}  // namespace korvani::cloud::rest
