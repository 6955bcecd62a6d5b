/*
 * Parses and applies the postgres_changes part of a realtime channel join. parse_bindings walks
 * config.postgres_changes and checks each entry's event, schema, table and filter. The filter text
 * becomes an EqFilter through parse_filter and unquote. The first bad entry refuses the whole
 * join, returning one message and no bindings. event_matches and filter_matches test one change
 * against one binding.
 */
#include "realtime/binding.hpp"

namespace korvani::cloud::realtime {
namespace {

// A join with 101 or more entries is refused before any entry is read.
constexpr std::size_t kMaxBindings = 100;

ParsedFilter filter_failure(std::string reason) { return ParsedFilter{std::nullopt, std::move(reason)}; }
ParsedBindings bindings_failure(std::string reason) { return ParsedBindings{{}, std::move(reason)}; }

// PostgREST-style quoting lets a value hold reserved characters: eq."a,b".
std::optional<std::string> unquote(std::string_view value) {
  // Unquoted values, and a lone quote character, are returned unchanged.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // A backslash takes the next character literally, so "x\"y" reads as x"y. A backslash just
    // before the closing quote has nothing to escape and is kept, so "a\" reads as a\.
    if (value[i] == '\\' && i + 2 < value.size()) {
      out += value[++i];
    } else if (value[i] == '"') {
      // An unescaped quote inside the quotes, as in "a"b", makes the value invalid.
      return std::nullopt;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::optional<std::string> optional_text(const nlohmann::json& object, const char* name, std::string& error) {
  const auto found = object.find(name);
  // An absent field and a JSON null both count as not given.
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    // Each call overwrites error, so when several fields have the wrong type only the last one's
    // message is reported; the caller checks error after all four reads.
    error = std::string(name) + " must be a string";
    return std::nullopt;
  }
  return found->get<std::string>();
}

}  // namespace

ParsedFilter parse_filter(std::string_view text) {
  const std::size_t equals = text.find('=');
  // equals == 0 rejects an empty column, as in "=eq.1".
  if (equals == std::string_view::npos || equals == 0) {
    return filter_failure("Invalid filter \"" + std::string(text) + "\": expected column=eq.value");
  }
  const std::string_view column = text.substr(0, equals);
  // The text splits at the first '=', so "name=eq.a=b" gives the column name and the value a=b.
  const std::string_view rest = text.substr(equals + 1);
  if (!rest.starts_with("eq.")) {
    return filter_failure("Invalid filter \"" + std::string(text) + "\": only the eq operator is supported");
  }
  const auto value = unquote(rest.substr(3));
  if (!value) return filter_failure("Invalid filter \"" + std::string(text) + "\": unbalanced quotes");
  return ParsedFilter{EqFilter{std::string(column), *value}, {}};
}

ParsedBindings parse_bindings(const nlohmann::json& join_payload) {
  ParsedBindings parsed;
  if (!join_payload.is_object()) return bindings_failure("join payload must be an object");
  const auto config = join_payload.find("config");
  // With no config, or no postgres_changes below it, the result is an empty list with no error.
  if (config == join_payload.end() || config->is_null()) return parsed;
  if (!config->is_object()) return bindings_failure("config must be an object");
  const auto changes = config->find("postgres_changes");
  if (changes == config->end() || changes->is_null()) return parsed;
  if (!changes->is_array()) return bindings_failure("postgres_changes must be a list");
  if (changes->size() > kMaxBindings) return bindings_failure("too many postgres_changes entries");
  for (const auto& entry : *changes) {
    if (!entry.is_object()) return bindings_failure("each postgres_changes entry must be an object");
    std::string error;
    Binding binding;
    const auto event = optional_text(entry, "event", error);
    const auto schema = optional_text(entry, "schema", error);
    binding.table = optional_text(entry, "table", error);
    binding.filter_text = optional_text(entry, "filter", error);
    if (!error.empty()) return bindings_failure(error);
    // The event check is case-sensitive, so "insert" is refused.
    if (!event || (*event != "*" && *event != "INSERT" && *event != "UPDATE" && *event != "DELETE")) {
      return bindings_failure("event must be one of *, INSERT, UPDATE, DELETE");
    }
    // An empty schema counts as missing, while table gets no such check.
    if (!schema || schema->empty()) return bindings_failure("schema is required");
    binding.event = *event;
    binding.schema = *schema;
    if (binding.filter_text) {
      // A filter names a column, so it needs one specific table.
      if (!binding.table) return bindings_failure("a filter needs a table");
      ParsedFilter filter = parse_filter(*binding.filter_text);
      if (!filter.filter) return bindings_failure(filter.error);
      binding.filter = std::move(filter.filter);
    }
    parsed.bindings.push_back(std::move(binding));
  }
  return parsed;
}

bool event_matches(std::string_view event, ChangeType type) {
  // "*" matches every change type; otherwise the event must equal the type's name exactly.
  return event == "*" || event == change_type_name(type);
}

bool filter_matches(const EqFilter& filter, const nlohmann::json& row) {
  if (!row.is_object()) return false;
  const auto found = row.find(filter.column);
  if (found == row.end()) return false;
  // A column absent from the row never matches. The comparison uses the text that value_text
  // gives, and no text means no match.
  const auto text = value_text(*found);
  return text && *text == filter.value;
}

}  // namespace korvani::cloud::realtime
