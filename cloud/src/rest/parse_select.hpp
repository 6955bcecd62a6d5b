#pragma once

#include <string_view>
#include <vector>

#include "rest/api_request.hpp"

namespace korvani::cloud::rest {

// `select=` list. Examples:
//   "*"                          → all columns
//   "id,name"                    → two columns
//   "total:totalAmount"          → column totalAmount, returned under the key "total"
//   "amount::text"               → column amount cast to text (casts from a fixed list of types)
//   "id, \"unit price\""         → blanks around items are ignored; quoted names keep theirs
// Embedded resources ("branches(*)") and JSON paths ("data->x") are refused.
std::vector<SelectItem> parse_select(std::string_view text);

// The SQL type name for a cast written in a select list, or empty when the cast is not allowed.
// Example: "int" → "integer", "float8" → "double precision", "regclass" → "".
std::string_view canonical_cast_type(std::string_view name);

}  // namespace korvani::cloud::rest
