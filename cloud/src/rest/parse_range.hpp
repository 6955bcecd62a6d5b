#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "rest/api_request.hpp"

namespace korvani::cloud::rest {

// `limit=` and `offset=`: decimal digits only. "10" → 10; "-1", "1e3", "" and 20 digits are errors.
std::int64_t parse_row_count(std::string_view name, std::string_view text);

// The `Range` header of a read, in items: "0-9" → rows 0..9; "10-" → from row 10 on; the
// "items=0-9" form is accepted too. Malformed headers are ignored (none), as HTTP allows; a range
// whose end lies before its start is not satisfiable (416).
std::optional<RowRange> parse_range_header(std::string_view header);

// Rows that both the Range header and limit/offset ask for.
RowRange intersect(const RowRange& a, const RowRange& b);

}  // namespace korvani::cloud::rest
