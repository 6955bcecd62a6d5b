#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rest/api_request.hpp"
#include "rest/parse_text.hpp"

namespace korvani::cloud::rest {

// A top-level filter parameter `column=[not.]op.value`. The value runs to the end of the parameter
// and is taken literally. Examples:
//   ("id", "eq.5")                → id = '5'
//   ("name", "ilike.*milk*")      → name ILIKE '%milk%' ('*' is the wildcard, like '%')
//   ("deletedAt", "is.null")      → deletedAt IS NULL   (null, not_null, true, false, unknown)
//   ("branchId", "isdistinct.b1") → branchId IS DISTINCT FROM 'b1'
//   ("code", "match.^A[0-9]+$")   → code ~ '^A[0-9]+$'  (imatch: ~*, case-insensitive)
//   ("id", "in.(a,\"b,c\")")      → id IN ('a', 'b,c')
//   ("status", "not.eq.deleted")  → NOT (status = 'deleted')
Filter parse_filter(const std::string& column, std::string_view text);

// The `[not.]op.value` part of a filter at the cursor. Inside an or()/and() group (`in_group`) a value
// ends at a ',' or ')' outside parentheses and may be double-quoted; at top level it is the rest.
Filter filter_operation(Cursor& cursor, std::string column, bool in_group);

}  // namespace korvani::cloud::rest
