#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/change.hpp"

// The postgres_changes entries of a channel join: which changes a subscriber asks for.
namespace korvani::cloud::realtime {

// `column=eq.value`, the one filter form served.
struct EqFilter {
  std::string column;
  std::string value;
};

struct Binding {
  std::string event;  // "*", "INSERT", "UPDATE" or "DELETE", as the client sent it
  std::string schema;
  std::optional<std::string> table;        // none: every published table of the schema
  std::optional<std::string> filter_text;  // echoed back in the join reply
  std::optional<EqFilter> filter;
};

struct ParsedFilter {
  std::optional<EqFilter> filter;
  std::string error;
};

ParsedFilter parse_filter(std::string_view text);

struct ParsedBindings {
  std::vector<Binding> bindings;
  std::string error;  // set when the join must be refused
};

// Reads config.postgres_changes of a phx_join payload (absent: no bindings). Checks the shape
// only; tables and columns are checked against the catalog by the caller.
ParsedBindings parse_bindings(const nlohmann::json& join_payload);

bool event_matches(std::string_view event, ChangeType type);

// Whether the row's column equals the filter value (compared as text; null never matches).
bool filter_matches(const EqFilter& filter, const nlohmann::json& row);

}  // namespace korvani::cloud::realtime
