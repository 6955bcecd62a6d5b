#pragma once

#include <string>
#include <string_view>

#include "rest/api_request.hpp"

namespace korvani::cloud::rest {

// Whether a query key names a logic group: "or", "and", "not.or", "not.and".
bool is_logic_key(std::string_view key);

// A logic group parameter. Examples:
//   ("or", "(name.ilike.*milk*,barcode.eq.123)")
//   ("and", "(quantity.gt.0,or(deletedAt.is.null,status.eq.\"re,stored\"))")
//   ("not.or", "(a.eq.1,b.not.in.(2,3))")
// Groups nest up to limits::kMaxLogicDepth deep; `condition_count` adds every filter read, so that
// the caller can bound the total across all parameters.
Condition parse_logic(std::string_view key, std::string_view text, std::size_t& condition_count);

}  // namespace korvani::cloud::rest
