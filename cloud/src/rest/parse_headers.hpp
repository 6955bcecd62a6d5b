#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rest/api_request.hpp"

namespace korvani::cloud::rest {

// The `Prefer` header: comma-separated preferences, unknown ones ignored. Examples:
//   "return=representation"                       → representation
//   "return=minimal, count=exact"                 → minimal, exact count
//   "resolution=merge-duplicates,missing=default" → upsert merging, defaults for missing keys
// count=planned and count=estimated are answered with the exact count.
Preferences parse_prefer(std::string_view header);

struct MediaChoice {
  bool single_object = false;  // one JSON object rather than an array
  bool strip_nulls = false;    // leave out keys whose value is null
};

// What the `Accept` header asks for. Answers with errors::unacceptable_media_type when it accepts
// no JSON form. Examples: "application/vnd.pgrst.object+json" → object;
// "application/vnd.pgrst.array+json;nulls=stripped" → array without nulls; "application/json",
// "*/*", "" → array; "text/csv" → 406.
MediaChoice parse_accept(std::string_view header);

// A column list of `columns=` or `on_conflict=`: names, optionally double-quoted.
// Examples: "businessId,entity_table" → 2 names; "\"id\",\"name\"" → id, name.
std::vector<std::string> parse_column_list(std::string_view parameter, std::string_view text);

}  // namespace korvani::cloud::rest
