/*
 * Reads row counts from limit=/offset= and from the Range header, and combines the two into one
 * RowRange. Both readers share digits, which accepts only unsigned decimals of at most 18
 * characters.
 */
#include "rest/parse_range.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "rest/api_error.hpp"

namespace korvani::cloud::rest {
namespace {

std::optional<std::int64_t> digits(std::string_view text) {
  // Eighteen digits stay below the int64 maximum of about 9.2e18, so from_chars cannot overflow
  // and the end-minus-start arithmetic below stays in range.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "1e3" stops at 'e' and fails, and a sign is refused explicitly.
  if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-' || text.front() == '+') {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::int64_t parse_row_count(std::string_view name, std::string_view text) {
  const auto value = digits(text);
  if (!value) {
    throw ApiException(errors::parse_failure(std::string(name) + " parameter", std::string(text),
                                             "expected a non-negative whole number"));
  }
  return *value;
}

std::optional<RowRange> parse_range_header(std::string_view header) {
  if (header.substr(0, 6) == "items=") header.remove_prefix(6);
  const std::size_t dash = header.find('-');
  // Malformed forms, including "-5" with no start, give nullopt so the header is ignored rather
  // than refused.
  if (dash == std::string_view::npos) return std::nullopt;
  const auto first = digits(header.substr(0, dash));
  if (!first) return std::nullopt;
  RowRange range;
  range.offset = *first;
  const std::string_view last_text = header.substr(dash + 1);
  if (last_text.empty()) return range;
  const auto last = digits(last_text);
  if (!last) return std::nullopt;
  if (*last < *first) {
    throw ApiException(errors::range_not_satisfiable("The end of the Range header lies before its start"));
  }
  // The end is inclusive: "0-9" gives offset 0 and limit 10.
  range.limit = *last - *first + 1;
  return range;
}

RowRange intersect(const RowRange& a, const RowRange& b) {
  RowRange out;
  out.offset = std::max(a.offset, b.offset);
  std::optional<std::int64_t> end;  // exclusive
  if (a.limit) end = a.offset + *a.limit;
  if (b.limit) end = end ? std::min(*end, b.offset + *b.limit) : b.offset + *b.limit;
  // Rows 0..9 (offset 0, limit 10) with offset 5, limit 20 give offset 5, ends 10 and 25, limit 5;
  // disjoint ranges clamp to limit 0, and with no limit on either side the result has none.
  if (end) out.limit = std::max<std::int64_t>(0, *end - out.offset);
  return out;
}

}  // namespace korvani::cloud::rest
