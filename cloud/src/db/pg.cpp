/*
 * Wraps libpq calls so that failures become DbError with a readable message and, when the server
 * sent one, its SQLSTATE. exec binds parameters as text and returns an owned Result, while
 * exec_script runs multi-statement text and turns the server's error position into a line number.
 * Transaction sends BEGIN on construction and, unless commit ran, rolls back in its destructor
 * through rollback_quietly, which logs failures instead of throwing.
 */
#include "db/pg.hpp"

#include <algorithm>

#include "common/log.hpp"

namespace korvani::cloud::db {
namespace {

std::string trimmed_message(const char* text) {
  std::string message = text == nullptr ? "" : text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message.empty() ? "database error" : message;
}

std::string field(const PGresult* result, int code) {
  const char* value = result == nullptr ? nullptr : PQresultErrorField(result, code);
  return value == nullptr ? "" : value;
}

bool succeeded(const PGresult* result) {
  const auto status = PQresultStatus(result);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// 1-based line of a 1-based character position in `sql`.
int line_of(const std::string& sql, const std::string& position) {
  std::size_t offset = 0;
  try {
    offset = std::stoul(position);
  } catch (const std::exception&) {
    return 0;
  }
  offset = std::min(offset, sql.size());
  return 1 +
         static_cast<int>(std::count(sql.begin(), sql.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

}  // namespace

Result exec(PGconn* conn, const std::string& sql, const std::vector<Param>& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  // A nullopt Param becomes a null pointer, which PQexecParams sends as SQL NULL. The pointers
  // stay valid because params outlives the call.
  for (const auto& param : params) values.push_back(param ? param->c_str() : nullptr);
  // Null type, length and format arrays let the server infer the types from text parameters; the
  // final 0 asks for text results.
  Result result(PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                             nullptr, nullptr, 0));
  // A null result means libpq could not send the query or allocate a result, so the connection's
  // own message explains it.
  if (!result) throw DbError(trimmed_message(PQerrorMessage(conn)));
  if (!succeeded(result.get())) {
    // The primary message field is preferred over the full error text, which carries extra lines
    // such as DETAIL.
    const std::string primary = field(result.get(), PG_DIAG_MESSAGE_PRIMARY);
    throw DbError(trimmed_message(primary.empty() ? PQresultErrorMessage(result.get()) : primary.c_str()),
                  field(result.get(), PG_DIAG_SQLSTATE));
  }
  return result;
}

void exec_script(PGconn* conn, const std::string& sql) {
  Result result(PQexec(conn, sql.c_str()));
  if (!result) throw DbError(trimmed_message(PQerrorMessage(conn)));
  if (!succeeded(result.get())) {
    std::string message = trimmed_message(PQresultErrorField(result.get(), PG_DIAG_MESSAGE_PRIMARY));
    const std::string position = field(result.get(), PG_DIAG_STATEMENT_POSITION);
    if (!position.empty()) message = "line " + std::to_string(line_of(sql, position)) + ": " + message;
    throw DbError(message, field(result.get(), PG_DIAG_SQLSTATE));
  }
}

std::optional<std::string> get(const Result& result, int row, int column) {
  if (PQgetisnull(result.get(), row, column)) return std::nullopt;
  return std::string(PQgetvalue(result.get(), row, column),
                     static_cast<std::size_t>(PQgetlength(result.get(), row, column)));
}

std::string get_text(const Result& result, int row, int column) {
  return get(result, row, column).value_or("");
}

int rows(const Result& result) { return PQntuples(result.get()); }

Transaction::Transaction(PGconn* conn) : conn_(conn) { exec(conn_, "BEGIN"); }

Transaction::~Transaction() {
  // Runs when the scope ends by an exception or an early return before commit.
  if (open_) rollback_quietly(conn_);
}

void Transaction::commit() {
  // Cleared before COMMIT, so a COMMIT that throws does not make the destructor try a second
  // rollback.
  open_ = false;
  exec(conn_, "COMMIT");
}

void rollback_quietly(PGconn* conn) {
  // With no transaction open there is nothing to roll back, so the round trip is skipped.
  if (PQtransactionStatus(conn) == PQTRANS_IDLE) return;
  Result result(PQexec(conn, "ROLLBACK"));
  if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    common::log::warn("rollback failed: " + trimmed_message(PQerrorMessage(conn)));
  }
}

}  // namespace korvani::cloud::db
