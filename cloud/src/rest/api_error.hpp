#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace korvani::cloud::rest {

// An error answer in the shape supabase clients read: {code, message, details, hint}.
struct ApiError {
  int status = 500;
  std::string code;
  std::string message;
  std::optional<std::string> details;
  std::optional<std::string> hint;

  std::string to_json() const;
};

// Carries an ApiError out of the parsing and planning layers.
class ApiException : public std::runtime_error {
 public:
  explicit ApiException(ApiError error) : std::runtime_error(error.message), error_(std::move(error)) {}
  const ApiError& error() const { return error_; }

 private:
  ApiError error_;
};

// The catalogue: every error this REST layer produces itself, with PostgREST's codes and texts.
namespace errors {

// A query parameter or header that does not follow the grammar, e.g. "failed to parse order (id.up)".
ApiError parse_failure(const std::string& what, const std::string& text, const std::string& details);
ApiError invalid_body(const std::string& details);
ApiError body_too_large(std::size_t limit);
ApiError range_not_satisfiable(const std::string& details);
ApiError unknown_schema(const std::string& schema);
ApiError unacceptable_media_type(const std::string& accept);
ApiError single_object_expected(long long rows);
ApiError unsupported_method(const std::string& method);
ApiError volatile_function_by_get(const std::string& name);
ApiError embedding_unsupported(const std::string& name);
ApiError function_not_found(const std::string& name, const std::string& argument_list);
ApiError table_not_found(const std::string& name);
ApiError column_not_found(const std::string& table, const std::string& column);
ApiError body_column_not_found(const std::string& table, const std::string& column);
ApiError too_complex(const std::string& details);
ApiError invalid_request(const std::string& message);
ApiError internal(const std::string& message);

}  // namespace errors
}  // namespace korvani::cloud::rest
