#pragma once

#include <cstddef>

namespace korvani::cloud::rest::limits {

// Bounds on what one request may ask for. They are far above what the front end sends and keep
// hostile requests from building enormous statements or recursing deeply in the parsers.
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxQueryParameters = 200;
inline constexpr std::size_t kMaxConditions = 500;   // filters, counted through every or()/and()
inline constexpr std::size_t kMaxLogicDepth = 8;     // nesting of or()/and()
inline constexpr std::size_t kMaxListItems = 10000;  // elements of one in.(...) list
inline constexpr std::size_t kMaxSelectItems = 300;
inline constexpr std::size_t kMaxOrderTerms = 32;
inline constexpr std::size_t kMaxIdentifierBytes = 63;  // PostgreSQL's NAMEDATALEN - 1

}  // namespace korvani::cloud::rest::limits
