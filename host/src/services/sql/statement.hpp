#pragma once

#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "bridge/json.hpp"

namespace korvani::sql {

// Running one SQL statement on a connection. `sql` must hold exactly one statement;
// "?" placeholders are bound positionally from `values`. Fewer values than placeholders
// leave the rest NULL (SQLite's default for unbound parameters); more values than
// placeholders is refused, since a value would be silently dropped.
// A statement that leaves a transaction open (BEGIN, SAVEPOINT) is rolled back and
// refused: pooled connections run every statement in autocommit mode.
// Failures throw bridge::CommandError with SQLite's message.

// Returns [rows affected, last inserted row id], both 0 when the statement wrote no rows.
json execute_statement(sqlite3* db, std::string_view sql, const json& values);

// Returns the rows as objects keyed by column name, in column order.
json select_rows(sqlite3* db, std::string_view sql, const json& values);

struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Prepares `sql`, which must hold exactly one statement. Throws bridge::CommandError.
PreparedStatement prepare_statement(sqlite3* db, std::string_view sql);

// Binds `values` positionally, refusing more values than placeholders.
// Throws bridge::CommandError.
void bind_values(sqlite3* db, sqlite3_stmt* stmt, const json& values);

}  // namespace korvani::sql
