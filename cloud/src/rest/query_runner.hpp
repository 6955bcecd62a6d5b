#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <optional>
#include <string>

#include "rest/api_error.hpp"
#include "rest/query_builder.hpp"

namespace korvani::cloud::rest {

struct QueryOutcome {
  std::optional<std::int64_t> total;  // exact count when asked for
  std::int64_t rows = 0;              // rows returned or affected
  std::string body;                   // JSON text (Rows and Value results)
};

// A failed statement, as PostgreSQL reported it.
struct DatabaseError {
  std::string sqlstate;  // empty when the server gave none (lost connection)
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::string> hint;
};

class DatabaseException : public std::runtime_error {
 public:
  explicit DatabaseException(DatabaseError error)
      : std::runtime_error(error.message), error_(std::move(error)) {}
  const DatabaseError& error() const { return error_; }

 private:
  DatabaseError error_;
};

// Runs the statement with its parameters as text. Throws DatabaseException.
QueryOutcome run_statement(PGconn* conn, const Statement& statement);

// The answer for a database error: PostgreSQL's code and texts with PostgREST's status.
ApiError to_api_error(const DatabaseError& error, bool anonymous);

}  // namespace korvani::cloud::rest
