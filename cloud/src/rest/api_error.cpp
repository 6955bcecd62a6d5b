/*
 * Serializes an ApiError into its JSON error body and builds each catalogued error with its HTTP
 * status, error code and text. Every function in errors only fills the five fields. Throwing is
 * left to ApiException.
 */
#include "rest/api_error.hpp"

#include <nlohmann/json.hpp>

namespace korvani::cloud::rest {

std::string ApiError::to_json() const {
  // details and hint are always present as keys and are null when unset.
  nlohmann::json body = {{"code", code}, {"message", message}, {"details", nullptr}, {"hint", nullptr}};
  if (details) body["details"] = *details;
  if (hint) body["hint"] = *hint;
  // The replace handler puts U+FFFD in place of invalid UTF-8 in client text, instead of throwing
  // while the error is reported.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace errors {

ApiError parse_failure(const std::string& what, const std::string& text, const std::string& details) {
  // The message is wrapped in literal double quotes. For example, ("order", "id.up", d) gives
  // "failed to parse order (id.up)" with the quotes kept.
  return {400, "PGRST100", "\"failed to parse " + what + " (" + text + ")\"", details, std::nullopt};
}

ApiError invalid_body(const std::string& details) {
  return {400, "PGRST102", "Empty or invalid json", details, std::nullopt};
}

ApiError body_too_large(std::size_t limit) {
  // A limit of 1048576 gives "The limit is 1048576 bytes". It shares code PGRST102 with
  // invalid_body but has status 413.
  return {413, "PGRST102", "Request body too large", "The limit is " + std::to_string(limit) + " bytes",
          std::nullopt};
}

ApiError range_not_satisfiable(const std::string& details) {
  return {416, "PGRST103", "Requested range not satisfiable", details, std::nullopt};
}

ApiError unknown_schema(const std::string& schema) {
  return {406, "PGRST106", "The schema must be one of the following: public", "Requested schema: " + schema,
          std::nullopt};
}

ApiError unacceptable_media_type(const std::string& accept) {
  return {406, "PGRST107", "None of these media types are available: " + accept, std::nullopt, std::nullopt};
}

// For example, 0 rows gives "The result contains 0 rows".
ApiError single_object_expected(long long rows) {
  return {406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
          "The result contains " + std::to_string(rows) + " rows", std::nullopt};
}

ApiError unsupported_method(const std::string& method) {
  return {405, "PGRST117", "Unsupported HTTP method: " + method, std::nullopt, std::nullopt};
}

ApiError volatile_function_by_get(const std::string& name) {
  return {405, "PGRST101", "The function " + name + " may change data and must be called with POST",
          std::nullopt, std::nullopt};
}

ApiError embedding_unsupported(const std::string& name) {
  return {400, "PGRST200", "Could not find a relationship for '" + name + "' in the schema cache",
          "Embedded resources are not supported by this service", std::nullopt};
}

ApiError function_not_found(const std::string& name, const std::string& argument_list) {
  // An empty argument_list gives "without parameters". The name f with "a, b" gives public.f(a, b)
  // in the message and "with parameters a, b" in the details.
  return {
      404, "PGRST202",
      "Could not find the function public." + name + "(" + argument_list + ") in the schema cache",
      "Searched for the function public." + name +
          (argument_list.empty() ? " without parameters" : " with parameters " + argument_list) +
          " or with a single unnamed json/jsonb parameter, but no matches were found in the schema cache.",
      std::nullopt};
}

ApiError table_not_found(const std::string& name) {
  return {404, "PGRST205", "Could not find the table 'public." + name + "' in the schema cache", std::nullopt,
          std::nullopt};
}

// Same text as PostgreSQL gives for a qualified column reference.
ApiError column_not_found(const std::string& table, const std::string& column) {
  // Uses SQLSTATE 42703 rather than a PGRST code. Table t and column x give "column t.x does not
  // exist".
  return {400, "42703", "column " + table + "." + column + " does not exist", std::nullopt, std::nullopt};
}

// Same text as PostgreSQL gives for an unknown column in an INSERT or UPDATE target list.
ApiError body_column_not_found(const std::string& table, const std::string& column) {
  return {400, "42703", "column \"" + column + "\" of relation \"" + table + "\" does not exist",
          std::nullopt, std::nullopt};
}

// Shares status 400 and code PGRST100 with parse_failure and invalid_request; only the message and
// details differ.
ApiError too_complex(const std::string& details) {
  return {400, "PGRST100", "Request too complex", details, std::nullopt};
}

ApiError invalid_request(const std::string& message) {
  return {400, "PGRST100", message, std::nullopt, std::nullopt};
}

// The only error in the catalogue with status 500.
ApiError internal(const std::string& message) {
  return {500, "PGRST000", message, std::nullopt, std::nullopt};
}

}  // namespace errors
}  // namespace korvani::cloud::rest
