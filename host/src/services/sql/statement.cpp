#include "services/sql/statement.hpp"

#include <memory>
#include <string>

#include "bridge/command_error.hpp"
#include "common/log.hpp"
#include "services/sql/sql_text.hpp"
#include "services/sql/sqlite_failure.hpp"
#include "services/sql/value_mapping.hpp"

namespace korvani::sql {
namespace {

using bridge::CommandError;

using Statement = PreparedStatement;

[[noreturn]] void fail(sqlite3* db) { throw sqlite_failure(db); }

}  // namespace

PreparedStatement prepare_statement(sqlite3* db, std::string_view sql) {
  // SQLite stops reading at a NUL, which would hide everything after it.
  if (sql.find('\0') != std::string_view::npos) throw CommandError("the query contains a NUL character");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) fail(db);
  Statement stmt(raw);
  if (!stmt) throw CommandError("the query holds no SQL statement");
  auto rest = static_cast<std::size_t>(tail - sql.data());
  if (skip_blanks(sql, rest) != sql.size()) {
    throw CommandError("the query holds more than one SQL statement; send one statement per call");
  }
  return stmt;
}

void bind_values(sqlite3* db, sqlite3_stmt* stmt, const json& values) {
  auto placeholders = static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt));
  if (values.size() > placeholders) {
    throw CommandError("the query has " + std::to_string(placeholders) + " placeholders but " +
                       std::to_string(values.size()) + " values were given");
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (bind_value(stmt, static_cast<int>(i + 1), values[i]) != SQLITE_OK) fail(db);
  }
}

namespace {

// Steps through the statement; `on_row` sees every row.
template <class OnRow>
void run(sqlite3* db, sqlite3_stmt* stmt, OnRow on_row) {
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail(db);
    on_row(stmt);
  }
}

// Rolls back a transaction the statement left open; returns whether there was one.
bool roll_back_open_transaction(sqlite3* db) {
  if (sqlite3_get_autocommit(db)) return false;
  if (sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
    common::log::error(std::string("[sql] rolling back a refused transaction failed: ") + sqlite3_errmsg(db));
  }
  return true;
}

// Runs the statement to its end and finalizes it, keeping the connection in autocommit mode.
template <class OnRow>
void run_to_end(sqlite3* db, Statement stmt, OnRow on_row) {
  try {
    run(db, stmt.get(), on_row);
  } catch (...) {
    stmt.reset();
    roll_back_open_transaction(db);
    throw;
  }
  stmt.reset();
  if (roll_back_open_transaction(db)) {
    throw CommandError("transactions are not supported: every statement commits on its own");
  }
}

Statement prepare_bound(sqlite3* db, std::string_view sql, const json& values) {
  auto stmt = prepare_statement(db, sql);
  bind_values(db, stmt.get(), values);
  return stmt;
}

json row_object(sqlite3_stmt* stmt) {
  json row = json::object();
  int columns = sqlite3_column_count(stmt);
  for (int i = 0; i < columns; ++i) row[sqlite3_column_name(stmt, i)] = column_value(stmt, i);
  return row;
}

}  // namespace

json execute_statement(sqlite3* db, std::string_view sql, const json& values) {
  auto stmt = prepare_bound(db, sql, values);
  // Both counters belong to the connection and would otherwise report an earlier
  // statement, possibly another caller's on the same pooled connection.
  sqlite3_set_last_insert_rowid(db, 0);
  auto changes_before = sqlite3_total_changes64(db);
  run_to_end(db, std::move(stmt), [](sqlite3_stmt*) {});
  auto rows_affected = sqlite3_total_changes64(db) != changes_before ? sqlite3_changes64(db) : 0;
  return json::array({rows_affected, sqlite3_last_insert_rowid(db)});
}

json select_rows(sqlite3* db, std::string_view sql, const json& values) {
  json rows = json::array();
  run_to_end(db, prepare_bound(db, sql, values), [&](sqlite3_stmt* s) { rows.push_back(row_object(s)); });
  return rows;
}

}  // namespace korvani::sql
