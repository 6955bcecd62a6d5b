/*
 * Executes a built Statement through libpq and reads its result according to the statement's
 * ResultKind, or turns a failure into a DatabaseException. The PGresult is owned by a unique_ptr
 * with PQclear, so it is freed on both the return path and the throw path. to_api_error then maps
 * a DatabaseError to an HTTP answer, treating a missing SQLSTATE as a connection failure.
 */
#include "rest/query_runner.hpp"

#include <memory>

#include "rest/sqlstate_status.hpp"

namespace korvani::cloud::rest {
namespace {

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::optional<std::string> field(const PGresult* result, int code) {
  const char* value = PQresultErrorField(result, code);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

DatabaseError error_of(PGconn* conn, const PGresult* result) {
  DatabaseError error;
  if (result != nullptr) {
    // Missing code and message fields become empty strings, while detail and hint stay absent.
    error.sqlstate = field(result, PG_DIAG_SQLSTATE).value_or("");
    error.message = field(result, PG_DIAG_MESSAGE_PRIMARY).value_or("");
    error.detail = field(result, PG_DIAG_MESSAGE_DETAIL);
    error.hint = field(result, PG_DIAG_MESSAGE_HINT);
  }
  // With no primary message, as with a null result, the connection's error message is used
  // instead. Trailing newlines are trimmed from whichever message is kept.
  if (error.message.empty()) error.message = PQerrorMessage(conn);
  while (!error.message.empty() && error.message.back() == '\n') error.message.pop_back();
  return error;
}

// Parses a value from row 0 as a 64-bit integer.
std::int64_t number(const PGresult* result, int column) { return std::stoll(PQgetvalue(result, 0, column)); }

}  // namespace

QueryOutcome run_statement(PGconn* conn, const Statement& statement) {
  std::vector<const char*> values;
  values.reserve(statement.params.size());
  for (const std::string& p : statement.params) values.push_back(p.c_str());
  // All parameters are sent as text, with null type and format arrays, and results are requested
  // as text (final argument 0).
  ResultPtr result(PQexecParams(conn, statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0),
                   &PQclear);
  // A null result is treated as a fatal error.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    throw DatabaseException(error_of(conn, result.get()));
  }

  QueryOutcome outcome;
  switch (statement.kind) {
    case ResultKind::Rows:
      // A Rows result has a single row: column 0 is total (NULL unless counted), column 1 is
      // page_count and column 2 is body.
      if (!PQgetisnull(result.get(), 0, 0)) outcome.total = number(result.get(), 0);
      outcome.rows = number(result.get(), 1);
      outcome.body = PQgetvalue(result.get(), 0, 2);
      break;
    case ResultKind::Value:
      outcome.rows = PQntuples(result.get());
      // The body is read only when a row came back.
      if (outcome.rows > 0) outcome.body = PQgetvalue(result.get(), 0, 0);
      break;
    case ResultKind::Command: {
      const char* affected = PQcmdTuples(result.get());
      // PQcmdTuples gives an empty string for commands without a count, which is read as 0.
      outcome.rows = *affected ? std::stoll(affected) : 0;
      break;
    }
    case ResultKind::Nothing:
      break;
  }
  return outcome;
}

ApiError to_api_error(const DatabaseError& error, bool anonymous) {
  if (error.sqlstate.empty()) {
    return {503, "PGRST001", "Database connection error: " + error.message, std::nullopt, std::nullopt};
  }
  // The status comes from the SQLSTATE mapping, which also receives the anonymous flag.
  return {http_status_for_sqlstate(error.sqlstate, anonymous), error.sqlstate, error.message, error.detail,
          error.hint};
}

}  // namespace korvani::cloud::rest
