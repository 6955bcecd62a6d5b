#pragma once

#include <sqlite3.h>

#include <string>

#include "bridge/command_error.hpp"

namespace korvani::sql {

// Codes of SQL failures, beside the generic ones of bridge::codes.
namespace codes {
inline constexpr const char* kSqliteError = "sqlite_error";  // details: {"sqliteCode"}
inline constexpr const char* kInvalidJson = "invalid_json";  // a JSON function met text that is not JSON
inline constexpr const char* kDuplicateColumn = "duplicate_column";  // ADD COLUMN of an existing column
inline constexpr const char* kNoRowChanged = "no_row_changed";  // a requireChange statement changed nothing
}  // namespace codes

// SQLite's name of a (possibly extended) result code, e.g. "SQLITE_CONSTRAINT_UNIQUE";
// an extended code it does not know is named by its primary code.
std::string sqlite_code_name(int code);

// The failure SQLite reports for the connection's last call: its message, and a code that
// tells the kinds the page acts on apart from the rest. SQLite gives those kinds only the
// generic SQLITE_ERROR, so its (stable, English) message is what tells them apart here, in
// the one place that talks to SQLite.
bridge::CommandError sqlite_failure(sqlite3* db);
bridge::CommandError sqlite_failure(int extended_code, const std::string& message);

}  // namespace korvani::sql
