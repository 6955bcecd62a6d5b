#pragma once

#include <cstddef>
#include <string_view>

namespace korvani::sql {

// Skips whitespace, ";" and SQL comments from `pos`; returns the position of the next
// token, or sql.size() when only such blanks remain.
std::size_t skip_blanks(std::string_view sql, std::size_t pos);

}  // namespace korvani::sql
